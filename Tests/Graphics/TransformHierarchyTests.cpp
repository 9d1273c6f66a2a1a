// The transform hierarchy: local values and scale kinds, change messages and
// their masks, re-parenting, path lookups, repair after loading, after-load
// messages, the serialized form, and walks over damaged hierarchies.
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/ObjectStream.h"
#include "Tests/Graphics/TransformTestSupport.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace
{
// Non-finite inputs stand in for damaged data: NaN goes into the scale cases, and both values go
// into the repair test.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Builds the text the tests expect for one received message: Changed("r", 11) gives "r
// TransformChanged 11". Every expected event list that names a mask is built from it, so its
// format has to match what TakeEvents returns.
std::string Changed(const char* name, int mask)
{
    return std::string(name) + " TransformChanged " + std::to_string(mask);
}
} // namespace

// ---- Scale kinds

TEST_F(TransformTest, LocalScaleKinds)
{
    // The kind is a set of bits. 1 means all ones within the tolerance, 2 means equal and
    // positive, 4 means anything else, and bit 8 is added when a component is zero or negative. So
    // (1, -1, 1) gives 4 + 8 = 12. Equal components do not help a non-positive scale: (-2, -2, -2)
    // is 12 as well, not 2.
    const struct
    {
        Vector3f scale;
        int32_t kind;
    } cases[] = {
        {Vector3f(1, 1, 1), 1},        {Vector3f(1, 1.00005f, 1), 1},
        {Vector3f(1, 1, 1.00009f), 1}, // inside the tolerance
        {Vector3f(1, 1, 1.0001f), 4}, // just outside it
        {Vector3f(2, 2, 2), 2},        {Vector3f(-1, -1, -1), 12},
        {Vector3f(-2, -2, -2), 12},    {Vector3f(0, 0, 0), 12},
        {Vector3f(1, 2, 3), 4},        {Vector3f(1, -1, 1), 12},
        {Vector3f(1, 0, 1), 12},       {Vector3f(kNaN, 1, 1), 4}, // NaN is never equal and never sets bit 8 by itself
    };
    Transform* t = MakeBare();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.scale.x << ", " << c.scale.y << ", " << c.scale.z);
        t->SetLocalScale(c.scale);
        // The setter has to store the same kind that the static classifier computes, so both are
        // checked against one table.
        EXPECT_EQ(t->GetLocalScaleKind(), c.kind);
        EXPECT_EQ(Transform::ClassifyScale(c.scale), c.kind);
    }
}

// ---- Change messages

TEST_F(TransformTest, EveryLocalSetterSendsItsMaskAndDescendantsGetBitOneAdded)
{
    Transform* root = Make("r");
    Transform* child = Make("c", root);
    Make("g", child);
    // Bit 1 is position, bit 2 rotation, and a scale change sends 11 = 8 + 2 + 1. Descendants get
    // the mask with bit 1 added, because turning or scaling an ancestor also moves them: 2 becomes
    // 3 and 64 becomes 65, while 11 already contains the bit. The cases run in order on the same
    // root, so each starts from the values the previous one left.
    const struct
    {
        const char* name;
        std::function<void()> change;
        int self;
        int descendants;
    } cases[] = {
        {"position", [&] { root->SetLocalPosition(Vector3f(1, 2, 3)); }, 1, 1},
        {"rotation", [&] { root->SetLocalRotation(Quaternionf(0, 0, 2, 0)); }, 2, 3},
        {"raw rotation", [&] { root->SetLocalRotationRaw(Quaternionf(0, 0, 0, 1)); }, 2, 3},
        {"euler", [&] { root->SetLocalEulerAngles(Vector3f(0, 90, 0)); }, 2, 3},
        {"local axis", [&] { root->RotateAroundLocalAxis(Vector3f(0, 2, 0), 0.5f); }, 2, 3},
        {"world axis", [&] { root->RotateAroundWorldAxis(Vector3f(0, 0, 3), 0.5f); }, 2, 3},
        {"scale", [&] { root->SetLocalScale(Vector3f(2, 2, 2)); }, 11, 11},
        {"trs", [&] { root->SetLocalTRS(Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1), Vector3f(1, 1, 1)); }, 11, 11},
        {"world position", [&] { root->SetPosition(Vector3f(4, 0, 0)); }, 1, 1},
        {"world rotation", [&] { root->SetRotation(Quaternionf(0, 1, 0, 0)); }, 2, 3},
        {"world both", [&] { root->SetPositionAndRotation(Vector3f(0, 1, 0), Quaternionf(0, 0, 0, 1)); }, 3, 3},
        {"rotation and scale", [&] { root->SetRotationAndScale(Matrix3x3f::identity); }, 11, 11},
        {"animation bits", [&] { root->SendTransformChanged(64); }, 64, 65},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.change();
        // The exact list also fixes the order, father before child before grandchild, with one
        // message for each. Taking the events empties the record, so the next case sees nothing
        // but its own.
        EXPECT_EQ(TakeEvents(),
                  (Strings{Changed("r", c.self), Changed("c", c.descendants), Changed("g", c.descendants)}));
    }

    // Zero axes rotate nothing and say nothing.
    const Quaternionf before = root->GetLocalRotation();
    // An axis need not have unit length, as (0, 2, 0) above shows, but one as short as 0.001
    // counts as zero. The rotation must then stay exactly as it was, and no message may go out.
    root->RotateAroundLocalAxis(Vector3f(0.001f, 0, 0), 1.0f);
    root->RotateAroundWorldAxis(Vector3f(0, 0, 0), 1.0f);
    EXPECT_EQ(root->GetLocalRotation(), before);
    EXPECT_TRUE(TakeEvents().empty());
}

// A game object that handles no messages must not stop the walk. If the sender gave up on a mask
// of 0, the listening child would miss the change and keep an outdated world matrix.
TEST_F(TransformTest, ChangeReachesDescendantsThroughGameObjectsWithoutHandlers)
{
    Transform* root = Make("quiet", nullptr, /*listen*/ false);
    Transform* child = Make("c", root);
    EXPECT_EQ(root->GetGameObject()->GetSupportedMessageMask(), 0);
    (void)child->GetLocalToWorldMatrix();
    (void)root->GetLocalToWorldMatrix();

    // Both world matrices were read just before, so their caches are filled and the checks for
    // cleared caches below prove something.
    root->SetLocalPosition(Vector3f(1, 0, 0));
    EXPECT_EQ(TakeEvents(), (Strings{Changed("c", 1)}));
    // The quiet root receives no message, yet its own cache is cleared too. Invalidation therefore
    // cannot depend on a handler being present.
    EXPECT_FALSE(root->IsWorldMatrixCacheValid());
    EXPECT_FALSE(child->IsWorldMatrixCacheValid());
    EXPECT_EQ(child->GetLocalToWorldMatrix().GetPosition(), Vector3f(1, 0, 0));
}

// A supported-message mask of -1 marks one that has not been computed. Sending has to work it out
// first and store it, which the last two checks observe on the game object and through the
// transform.
TEST_F(TransformTest, StaleMessageMaskIsRecomputedBeforeSending)
{
    Transform* t = Make("sleeper", nullptr, true, /*active*/ false);
    EXPECT_EQ(t->GetGameObject()->GetSupportedMessageMask(), -1);
    t->SetLocalPosition(Vector3f(0, 1, 0));
    EXPECT_EQ(TakeEvents(), (Strings{Changed("sleeper", 1)}));
    EXPECT_EQ(t->GetGameObject()->GetSupportedMessageMask(), Velto::kTransformChangedMessage);
    EXPECT_EQ(t->GetMessageMask(), Velto::kTransformChangedMessage);
}

// In the modes that send, AfterLoad classifies the scale and then announces 11 to the subtree. In
// the two file modes it does neither, but the world matrix caches are cleared in all five.
TEST_F(TransformTest, AfterLoadSendsElevenUnlessReadFromAFile)
{
    const struct
    {
        int32_t mode;
        bool sends;
    } cases[] = {
        {kAfterLoadAttachedInactive, true}, {kAfterLoadFromFile, false}, {kAfterLoadFromLoadingThread, false},
        {kAfterLoadCreatedAtRuntime, true}, {kAfterLoadActivated, true},
    };
    Transform* root = Make("r");
    Transform* child = Make("c", root);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        (void)child->GetLocalToWorldMatrix();
        // Writing through the internal reference bypasses the setter, so the stored kind stays 1
        // until something classifies the scale again. That is how the kind check below can tell
        // whether AfterLoad did it: 2 for (3, 3, 3) if so, the old 1 if not.
        root->GetLocalScaleInternal() = Vector3f(3, 3, 3); // as a read would leave it
        root->AfterLoad(c.mode);
        EXPECT_FALSE(root->IsWorldMatrixCacheValid());
        EXPECT_FALSE(child->IsWorldMatrixCacheValid());
        EXPECT_EQ(TakeEvents(), c.sends ? (Strings{Changed("r", 11), Changed("c", 11)}) : Strings{});
        EXPECT_EQ(root->GetLocalScaleKind(), c.sends ? 2 : 1);
        // Puts scale and kind back to 1, since the next case relies on starting from a kind that
        // does not fit (3, 3, 3).
        root->GetLocalScaleInternal() = Vector3f(1, 1, 1);
        root->ClassifyLocalScale();
    }
}

// ---- Re-parenting

TEST_F(TransformTest, SetParentRefusesItselfAndDescendantsSilently)
{
    Transform* root = Make("r");
    Transform* child = Make("c", root);
    Transform* grandchild = Make("g", child);
    // A transform placed under itself or its own descendant would close a loop. SetParent has to
    // detect this before it touches any link: it returns false, and the checks below find links,
    // root and depth unchanged and no message sent, whichever of the two modes was asked for.
    EXPECT_FALSE(root->SetParent(root, kWorldPositionStays));
    EXPECT_FALSE(root->SetParent(child, kLocalValuesStay));
    EXPECT_FALSE(root->SetParent(grandchild, kWorldPositionStays));
    EXPECT_FALSE(child->SetParent(child, kLocalValuesStay));
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_EQ(root->GetParent(), nullptr);
    ASSERT_EQ(root->GetChildrenCount(), 1);
    EXPECT_EQ(root->GetChild(0), child);
    EXPECT_EQ(child->GetChild(0), grandchild);
    EXPECT_EQ(grandchild->GetRoot(), root);
    EXPECT_EQ(grandchild->GetDepth(), 2);
    // The first argument is the possible descendant and the second the possible ancestor. The
    // relation includes the transform itself but does not hold the other way round.
    EXPECT_TRUE(IsChildOrSameTransform(*grandchild, *root));
    EXPECT_TRUE(IsChildOrSameTransform(*grandchild, *grandchild));
    EXPECT_FALSE(IsChildOrSameTransform(*root, *grandchild));
}

// Mask 43 is the parent bit 32 plus 11 for position, rotation and scale: with the local values
// kept, all world values may change. Bit 1 is already in it, so descendants get the same 43.
TEST_F(TransformTest, ReparentingKeepingLocalValuesSends43ToTheWholeSubtree)
{
    Transform* a = Make("a");
    Transform* b = Make("b");
    Transform* moved = Make("m", a);
    Make("k", moved);
    Transform* sibling = Make("s", a);
    b->SetLocalPosition(Vector3f(10, 0, 0));
    moved->SetLocalPosition(Vector3f(1, 2, 3));
    // Drops the messages caused by the setup, so the comparisons below see those of SetParent
    // alone.
    TakeEvents();

    EXPECT_TRUE(moved->SetParent(b, kLocalValuesStay));
    EXPECT_EQ(TakeEvents(), (Strings{Changed("m", 43), Changed("k", 43)}));
    EXPECT_EQ(moved->GetParent(), b);
    ASSERT_EQ(a->GetChildrenCount(), 1);
    // The sibling moves up to index 0, so removing a child closes the gap in the father's list.
    EXPECT_EQ(a->GetChild(0), sibling);
    ASSERT_EQ(b->GetChildrenCount(), 1);
    EXPECT_EQ(b->GetChild(0), moved);
    EXPECT_EQ(moved->GetLocalPosition(), Vector3f(1, 2, 3));
    // The new father is at x = 10 with no rotation or scale, so the local (1, 2, 3) ends up at
    // (11, 2, 3) in the world.
    EXPECT_EQ(moved->GetPosition(), Vector3f(11, 2, 3));

    // To a root; the old father forgets it.
    EXPECT_TRUE(moved->SetParent(nullptr, kLocalValuesStay));
    EXPECT_EQ(TakeEvents(), (Strings{Changed("m", 43), Changed("k", 43)}));
    EXPECT_EQ(b->GetChildrenCount(), 0);
    EXPECT_EQ(moved->GetParent(), nullptr);
}

// Keeping the world values means computing new local ones under the new father. They are set one
// after another, and each step sends its own message to the subtree: 2 for rotation, 1 for
// position, 11 for scale and finally 32 for the parent. The child sees 3, 1, 11 and 33. Listeners
// therefore get four messages here where the other mode sends one.
TEST_F(TransformTest, ReparentingKeepingWorldValuesSendsRotationPositionScaleThenParent)
{
    Transform* oldFather = Make("o");
    // The scales are all uniform. A rotated father with unequal scales could produce shear, which
    // a local position, rotation and scale cannot express, and the world values could then not be
    // kept.
    oldFather->SetLocalTRS(Vector3f(1, 2, 3), EulerToQuaternion(Vector3f(0.3f, 0.2f, 0.1f)), Vector3f(2, 2, 2));
    Transform* newFather = Make("n");
    newFather->SetLocalTRS(Vector3f(-4, 0, 1), EulerToQuaternion(Vector3f(-0.5f, 1.0f, 0.25f)),
                           Vector3f(0.5f, 0.5f, 0.5f));
    Transform* moved = Make("m", oldFather);
    moved->SetLocalTRS(Vector3f(0.5f, -1, 2), EulerToQuaternion(Vector3f(0.1f, 0.7f, -0.2f)),
                       Vector3f(1.5f, 1.5f, 1.5f));
    Transform* child = Make("k", moved);
    child->SetLocalPosition(Vector3f(0, 1, 0));
    TakeEvents();

    // Recorded before the move, as these are the values that have to survive it. The child is
    // included because its own local position is not touched and its world position must still
    // hold.
    const Vector3f position = moved->GetPosition();
    const Quaternionf rotation = moved->GetRotation();
    const Matrix3x3f rotationAndScale = moved->GetRotationAndScale();
    const Vector3f childPosition = child->GetPosition();

    EXPECT_TRUE(moved->SetParent(newFather, kWorldPositionStays));
    EXPECT_EQ(TakeEvents(), (Strings{Changed("m", 2), Changed("k", 3), Changed("m", 1), Changed("k", 1),
                                     Changed("m", 11), Changed("k", 11), Changed("m", 32), Changed("k", 33)}));
    ExpectNear(moved->GetPosition(), position);
    const Quaternionf after = moved->GetRotation();
    // A quaternion and its negative describe the same rotation, so the absolute value of the dot
    // product is compared with 1 instead of the components.
    EXPECT_NEAR(std::fabs(Dot(after, rotation)), 1.0f, 1e-5f);
    ExpectNear(moved->GetRotationAndScale(), rotationAndScale);
    ExpectNear(child->GetPosition(), childPosition);
    // The world scale was 2 * 1.5 = 3, and under a father of scale 0.5 that takes a local scale of
    // 3 / 0.5 = 6.
    ExpectNear(moved->GetLocalScale(), Vector3f(6, 6, 6), 1e-3f);
    ExpectNear(child->GetLocalToWorldMatrix().GetPosition(), childPosition);
}

// RemoveFromParent erases the entry in the father's list and leaves the child's own reference
// upwards in place. A caller that wants both ends undone needs SetParent(nullptr, ...) instead.
TEST_F(TransformTest, RemoveFromParentLeavesTheFatherReference)
{
    Transform* root = Make("r");
    Transform* first = Make("1", root);
    Transform* last = Make("2", root);
    last->RemoveFromParent();
    first->RemoveFromParent();
    EXPECT_EQ(root->GetChildrenCount(), 0);
    EXPECT_EQ(first->GetParent(), root);
    first->RemoveFromParent(); // not listed any more: nothing to erase
    EXPECT_EQ(root->GetChildrenCount(), 0);
    // A transform that is not listed yields end(), and GetChild answers an index outside the list,
    // negative ones included, with null.
    EXPECT_EQ(root->FindChild(first), root->end());
    EXPECT_EQ(root->GetChild(0), nullptr);
    EXPECT_EQ(root->GetChild(-1), nullptr);
}

// ---- Path lookups

TEST_F(TransformTest, FindByPathTakesTheFirstChildOfEachName)
{
    Transform* root = Make("root", nullptr, false);
    Transform* a1 = Make("a", root, false);
    Transform* b = Make("b", a1, false);
    Transform* a2 = Make("a", root, false);
    Make("c", a2, false);
    Transform* x = Make("x", root, false);
    Transform* dots = Make("..b", root, false);

    // The lookup does not backtrack: "a/c" fails although the second "a" has a child "c". ".."
    // goes to the father and fails at a root, while "..b" is an ordinary name that begins with
    // dots. A leading slash starts at the top of the hierarchy, whose name is the first part of
    // the path, so "/root/x" also works from b. A trailing slash makes the lookup fail.
    const struct
    {
        const Transform* from;
        const char* path;
        const Transform* found;
    } cases[] = {
        {root, "a", a1},         {root, "a/b", b},        {root, "a/c", nullptr}, // only the first "a" is tried
        {root, "x", x},          {a1, "../x", x},         {a1, "..", root},       {root, "a/../x", x},
        {root, "..", nullptr},   {root, "../a", nullptr}, {root, "..b", dots},    {root, "y", nullptr},
        {root, "a/b/", nullptr}, {root, "/root/a/b", b},  {b, "/root/x", x},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.from->FindByPath(c.path), c.found);
    }
}

TEST_F(TransformTest, FindTransformByPathOverActiveGameObjects)
{
    Transform* root = Make("root", nullptr, false);
    Transform* a = Make("a", root, false);
    Transform* b = Make("b", a, false);
    // An inactive game object is left out of this search, so "/root/a/z" finds nothing although
    // the path exists.
    Transform* sleeper = Make("z", a, false, /*active*/ false);

    EXPECT_EQ(FindTransformByPath("/root/a/b"), b);
    EXPECT_EQ(FindTransformByPath("root/a/b"), b);
    EXPECT_EQ(FindTransformByPath("/root"), root);
    EXPECT_EQ(FindTransformByPath("a/b"), b); // root-relative: any active game object may start it
    EXPECT_EQ(FindTransformByPath("/a/b"), nullptr); // absolute: only roots
    EXPECT_EQ(FindTransformByPath("/root/a/z"), nullptr);
    EXPECT_EQ(FindTransformByPath("/"), nullptr);
    EXPECT_EQ(FindTransformByPath(""), nullptr);
    // A name has to match in full; the beginning of "root" is not enough.
    EXPECT_EQ(FindTransformByPath("/ro"), nullptr);
    (void)sleeper;

    // Tagged game objects come first.
    Transform* untaggedDup = Make("dup", nullptr, false);
    Transform* untaggedChild = Make("k", untaggedDup, false);
    Transform* taggedDup = Make("dup", nullptr, false);
    Transform* taggedChild = Make("k", taggedDup, false);
    // With equal names and no tags, the one made first wins. Tagging the second changes the order
    // of the search and with it the result for the same path.
    EXPECT_EQ(FindTransformByPath("/dup/k"), untaggedChild);
    taggedDup->GetGameObject()->SetTag(5);
    EXPECT_EQ(FindTransformByPath("/dup/k"), taggedChild);
}

// A path may have up to 2000 parts. The chain has 2002 transforms, index 0 to 2001, so a target
// for 2001 parts does exist and the null result comes from the limit.
TEST_F(TransformTest, PathLookupsGiveUpBeyondTwoThousandLevels)
{
    Transform* root = Make("n0", nullptr, false);
    Transform* deepest = root;
    std::vector<Transform*> chain{root};
    for (int i = 0; i < 2001; ++i)
    {
        deepest = Make("n", deepest, false);
        chain.push_back(deepest);
    }
    // One part here and 1999 from the loop make 2000, which leads from the root to chain[2000].
    std::string path = "n";
    for (int i = 1; i < 2000; ++i)
        path += "/n";
    EXPECT_EQ(root->FindByPath(path), chain[2000]);
    EXPECT_EQ(root->FindByPath(path + "/n"), nullptr);
    // The limit counts the steps of the lookup, not the depth in the hierarchy: starting one level
    // lower, the same 2000 parts reach chain[2001]. The lookup also follows one that gave up, so a
    // counter left standing would make it fail.
    EXPECT_EQ(chain[1]->FindByPath(path), chain[2001]);
    // The counter is back at zero after every exit.
    EXPECT_EQ(root->FindByPath(path), chain[2000]);
}

// ---- Repair after loading

TEST_F(TransformTest, CheckConsistencyRepairsValuesAndLinks)
{
    Transform* father = MakeBare();
    Transform* t = MakeBare();
    Transform* ownChild = MakeBare();
    Transform* strayChild = MakeBare();
    Transform* otherFather = MakeBare();
    t->GetParentReference() = father; // the father does not list it
    Link(ownChild, t);
    Link(strayChild, otherFather);
    Transform::TransformReference missing;
    missing.SetUnresolvedInstanceID(-999998);
    // Replaces the list with one entry of each sort: a child whose father is another transform, a
    // reference that cannot be resolved, and a proper child. The first two have to go, and the
    // third has to survive at index 0.
    t->GetChildrenInternal() = {Transform::TransformReference(strayChild), missing,
                                Transform::TransformReference(ownChild)};
    t->GetLocalPositionInternal() = Vector3f(kNaN, 2, kInfinity);
    t->GetLocalRotationInternal() = Quaternionf(kNaN, 0, 0, 0);
    t->GetLocalScaleInternal() = Vector3f(kNaN, 1, 1);
    // Stores kind 4 for the scale with NaN. The 12 expected after the repair thus shows that the
    // kind is computed again from the repaired (0, 1, 1).
    t->ClassifyLocalScale();

    LogCapture log;
    t->RepairAfterLoad();
    // Position and scale are repaired by component, so the finite 2 stays and NaN and infinity
    // become 0. A rotation with a NaN is replaced as a whole by the identity, since zeroing one
    // component here would leave no valid rotation.
    EXPECT_EQ(t->GetLocalPosition(), Vector3f(0, 2, 0));
    EXPECT_EQ(t->GetLocalRotation(), Quaternionf(0, 0, 0, 1));
    EXPECT_EQ(t->GetLocalScale(), Vector3f(0, 1, 1));
    EXPECT_EQ(t->GetLocalScaleKind(), 12);
    ASSERT_EQ(father->GetChildrenCount(), 1);
    // The link is completed from the child's side: the father did not list t, and the repair adds
    // it.
    EXPECT_EQ(father->GetChild(0), t);
    ASSERT_EQ(t->GetChildrenCount(), 1);
    EXPECT_EQ(t->GetChild(0), ownChild);
    EXPECT_EQ(log.Count("CheckConsistency: Transform child has another parent"), 1);
    EXPECT_EQ(log.Count("CheckConsistency: Transform child can't be loaded"), 1);
    // Two messages in all: the dropped children are reported, while mended values and the added
    // link are not.
    EXPECT_EQ(log.Size(), 2u);

    // Repairing again finds nothing to do and does not list the transform twice.
    t->CheckConsistency();
    EXPECT_EQ(father->GetChildrenCount(), 1);
    EXPECT_EQ(log.Size(), 2u);
}

// ---- Serialized form

namespace
{
template <class T>
T At(const std::vector<uint8_t>& bytes, size_t offset)
{
    T value;
    // Copies the bytes because the offset need not be aligned for T. The caller has to keep offset
    // + sizeof(T) within the buffer, as nothing is checked here.
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}
} // namespace

TEST_F(TransformTest, TypeTreeNamesTypesAndMetaFlags)
{
    Transform* t = MakeBare();
    TypeTree tree;
    GenerateTypeTreeForObject(*t, &tree);
    EXPECT_EQ(tree.m_Name, "Base");
    EXPECT_EQ(tree.m_Type, "Transform");
    std::vector<std::string> names;
    for (const TypeTree& child : tree.m_Children)
        names.push_back(child.m_Name);
    // The order counts as well as the names, because the fields are written to the stream in this
    // order.
    EXPECT_EQ(names, (Strings{"m_GameObject", "m_LocalRotation", "m_LocalPosition", "m_LocalScale", "m_Children",
                              "m_Father"}));
    const struct
    {
        const char* path;
        const char* type;
        TransferMetaFlags flags;
    } fields[] = {
        {"m_LocalRotation", "Quaternionf", 0x800},
        {"m_LocalPosition", "Vector3f", 0x800},
        {"m_LocalScale", "Vector3f", 0x800},
        {"m_Children", "vector", 0x10061},
        {"m_Children.Array.data", "PPtr<Transform>", 0x10061},
        {"m_Father", "PPtr<Transform>", 0x10081},
        {"m_Father.m_PathID", "SInt32", 0x10081},
    };
    for (const auto& field : fields)
    {
        SCOPED_TRACE(field.path);
        const TypeTree* node = TypeTree::FindByPath(tree, field.path);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->m_Type, field.type);
        // Tests that the listed bits are set; further bits in the node's flags are accepted.
        EXPECT_EQ(node->m_MetaFlag & field.flags, field.flags);
    }
    // The animation binder addresses fields by their offset in the object.
    const TypeTree* x = TypeTree::FindByPath(tree, "m_LocalPosition.x");
    ASSERT_NE(x, nullptr);
    // x is the first member of the vector, so its offset equals the distance from the start of the
    // object to the position itself.
    EXPECT_EQ(x->m_ByteOffset, static_cast<int32_t>(reinterpret_cast<const uint8_t*>(&t->GetLocalPosition()) -
                                                    reinterpret_cast<const uint8_t*>(t)));
}

TEST_F(TransformTest, StreamRoundTripRecomputesTheScaleKind)
{
    Transform* t = MakeBare();
    // The internal references take the values as they are, without setters, messages or
    // classification. The negative ids refer to no loaded object, so the references stay
    // unresolved and must pass through the stream by id.
    t->GetLocalRotationInternal() = Quaternionf(0, 0.6f, 0, 0.8f);
    t->GetLocalPositionInternal() = Vector3f(1, 2, 3);
    t->GetLocalScaleInternal() = Vector3f(-2, -2, -2);
    t->GetParentReference().SetUnresolvedInstanceID(-40);
    t->GetChildrenInternal().resize(2);
    t->GetChildrenInternal()[0].SetUnresolvedInstanceID(-42);
    t->GetChildrenInternal()[1].SetUnresolvedInstanceID(-44);

    const std::vector<uint8_t> bytes = WriteObject(*t);
    // Game object (id, 0), rotation, position, scale, count and two children, father.
    ASSERT_EQ(bytes.size(), 8u + 16u + 12u + 12u + 4u + 16u + 8u);
    // The game object takes bytes 0 to 7 and the rotation starts at 8, so its y is at 12. Position
    // starts at 24, scale at 36, the child count at 48, the children at 52 and 60, and the father
    // at 68, for 76 bytes in all.
    EXPECT_EQ(At<float>(bytes, 12), 0.6f);
    EXPECT_EQ(At<float>(bytes, 24), 1.0f);
    EXPECT_EQ(At<float>(bytes, 36), -2.0f);
    EXPECT_EQ(At<int32_t>(bytes, 48), 2);
    EXPECT_EQ(At<int32_t>(bytes, 52), -42);
    EXPECT_EQ(At<int32_t>(bytes, 60), -44);
    EXPECT_EQ(At<int32_t>(bytes, 68), -40);
    EXPECT_EQ(At<int32_t>(bytes, 72), 0);

    Transform* copy = MakeBare();
    EXPECT_EQ(ReadObject(*copy, bytes), bytes.size());
    // The 76 bytes hold no scale kind, so reading has to derive it: (-2, -2, -2) gives 12, where a
    // kind left from before the read would be wrong.
    EXPECT_EQ(copy->GetLocalScaleKind(), 12);
    EXPECT_EQ(copy->GetLocalPosition(), Vector3f(1, 2, 3));
    EXPECT_FALSE(copy->GetParentReference().IsResolved());
    EXPECT_EQ(copy->GetParentReference().GetInstanceID(), -40);
    ASSERT_EQ(copy->GetChildrenCount(), 2);
    EXPECT_EQ(copy->GetChildrenInternal()[1].GetInstanceID(), -44);
    // Writing the copy gives identical bytes, so unresolved ids are kept and not turned into null.
    EXPECT_EQ(WriteObject(*copy), bytes);
}

TEST_F(TransformTest, ReferencePassVisitsGameObjectChildrenAndFather)
{
    // Records the id and flags of each reference it is handed and answers with the id minus 100.
    // This shows both the order of the visits and that the answers are stored: -40 becomes -140.
    struct Collect : GenerateIDFunctor
    {
        int32_t GenerateInstanceID(int32_t instanceID, TransferMetaFlags metaFlags) override
        {
            seen.emplace_back(instanceID, metaFlags);
            return instanceID - 100;
        }
        std::vector<std::pair<int32_t, TransferMetaFlags>> seen;
    } functor;
    Transform* t = MakeBare();
    t->GetGameObjectReference().SetUnresolvedInstanceID(-50);
    t->GetParentReference().SetUnresolvedInstanceID(-40);
    t->GetChildrenInternal().resize(1);
    t->GetChildrenInternal()[0].SetUnresolvedInstanceID(-42);
    ReferenceRemapper remapper(0, true);
    remapper.SetGenerateIDFunctor(&functor);
    t->VirtualRemapReferences(remapper);
    EXPECT_EQ(functor.seen,
              (std::vector<std::pair<int32_t, TransferMetaFlags>>{{-50, 0x10061}, {-42, 0x10061}, {-40, 0x10081}}));
    EXPECT_FALSE(t->GetParentReference().IsResolved());
    EXPECT_EQ(t->GetParentReference().GetInstanceID(), -140);
    EXPECT_EQ(t->GetChildrenInternal()[0].GetInstanceID(), -142);
    // Clears the made-up id again, so the transform does not end the test with a reference to a
    // game object that does not exist.
    t->GetGameObjectReference() = nullptr;
}

// ---- Damaged hierarchies: every walk ends

TEST_F(TransformTest, CyclesOfFathersAndChildrenDoNotHangAnyWalk)
{
    Transform* a = Make("a");
    Transform* b = Make("b");
    Transform* self = Make("s");
    // a and b are each other's father and child, and the third transform is its own. Link is used
    // because SetParent would refuse to build such loops.
    Link(a, b);
    Link(b, a);
    Link(self, self);
    // No walk that visits a transform at most once can send more messages than there are live
    // transforms, so this count is the upper bound below.
    const int32_t live = Transform::GetLiveTransformCount();

    for (Transform* t : {a, self})
    {
        t->SendTransformChanged(1);
        EXPECT_LE(static_cast<int32_t>(TakeEvents().size()), live);
        // Without this a filled cache could answer at once, and the walk up the loop of fathers
        // would not be exercised.
        t->InvalidateWorldMatrixCache();
        (void)t->GetPosition();
        (void)t->GetRotation();
        (void)t->TransformPoint(Vector3f(1, 1, 1));
        (void)t->InverseTransformPoint(Vector3f(1, 1, 1));
        (void)t->GetLossyScale();
        (void)t->GetWorldToLocalMatrix();
        Matrix4x4f m;
        float scale;
        (void)t->CalculateLocalToWorldMatrixAndScale(m, scale);
        (void)t->GetWorldTRMatrixAndScaleKind(m);
        (void)t->GetLocalToWorldMatrixCachedRecursive(m);
        t->InvalidateWorldMatrixCache();
        (void)t->GetLocalToWorldMatrix();
        // Even in a loop the matrix calculation has to finish with a valid cache, or later reads
        // would start over each time.
        EXPECT_TRUE(t->IsWorldMatrixCacheValid());
        (void)t->GetRoot();
        (void)t->GetDepth();
        MessageData none;
        t->SendMessageToHierarchy(kOnLayersChanged, none);
        EXPECT_LE(static_cast<int32_t>(TakeEvents().size()), live);
    }
    EXPECT_EQ(a->FindByPath("b/a/b/a/b/a/c"), nullptr);
    // Four steps up go from a to b, a, b and back to a, whose child b is then found. The number of
    // parts in the path bounds the lookup, so a loop does not make it endless.
    EXPECT_EQ(a->FindByPath("../../../../b"), b); // up the cycle and down again
    EXPECT_TRUE(IsChildOrSameTransform(*a, *b));

    // Re-parenting a member of the cycle under a healthy transform breaks it.
    Transform* healthy = Make("h");
    // Allowed because the new father is not below a. The old father b loses its entry for a, and
    // b, still a child of a, now reaches the healthy root.
    EXPECT_TRUE(a->SetParent(healthy, kLocalValuesStay));
    EXPECT_EQ(b->GetChildrenCount(), 0);
    EXPECT_EQ(b->GetRoot(), healthy);
}

TEST_F(TransformTest, ChildrenListedTwiceAtEveryLevelAreVisitedBoundedly)
{
    // Each level lists its child twice: followed naively, 2^40 visits.
    std::vector<Transform*> chain{Make("top")};
    for (int i = 0; i < 40; ++i)
    {
        Transform* next = Make("d");
        Link(next, chain.back());
        // Link has already listed the child once; this adds the second entry for the same
        // transform.
        chain.back()->GetChildrenInternal().push_back(Transform::TransformReference(next));
        chain.push_back(next);
    }
    chain.front()->SendTransformChanged(2);
    const Strings events = TakeEvents();
    EXPECT_LE(static_cast<int32_t>(events.size()), Transform::GetLiveTransformCount());
    // The limit must not cut the walk short either: at least as many messages as the 41 members of
    // the chain have to arrive.
    EXPECT_GE(events.size(), chain.size());
    chain.front()->InvalidateWorldMatrixCache();

    // Moving one away takes every entry out of the old father.
    EXPECT_TRUE(chain[5]->SetParent(nullptr, kLocalValuesStay));
    EXPECT_EQ(chain[4]->GetChildrenCount(), 0);
}

TEST_F(TransformTest, VeryDeepHierarchiesNeedNoDeepStack)
{
    // Recursion over this many levels would overflow the stack.
    constexpr int kDepth = 100000;
    std::vector<Transform*> chain{MakeBare()};
    chain.reserve(kDepth);
    for (int i = 1; i < kDepth; ++i)
    {
        Transform* next = MakeBare();
        // All but the first transform add 1 in x, so the deepest ends up at 99999. Floats hold
        // whole numbers of this size exactly, which allows the exact comparisons below.
        next->GetLocalPositionInternal() = Vector3f(1, 0, 0);
        Link(next, chain.back());
        chain.push_back(next);
    }
    Transform* deepest = chain.back();
    EXPECT_EQ(deepest->GetLocalToWorldMatrix().GetPosition(), Vector3f(kDepth - 1, 0, 0));
    // Computing the deepest matrix also fills the cache of the topmost ancestor, so later reads
    // along the chain can use it.
    EXPECT_TRUE(chain.front()->IsWorldMatrixCacheValid());
    chain.front()->SendTransformChanged(1);
    // The change message has to clear the caches all the way down, and that walk must manage the
    // depth without recursion too.
    EXPECT_FALSE(deepest->IsWorldMatrixCacheValid());
    EXPECT_EQ(deepest->GetPosition(), Vector3f(kDepth - 1, 0, 0));
    EXPECT_EQ(deepest->InverseTransformPoint(Vector3f(kDepth - 1, 0, 0)), Vector3f(0, 0, 0));
    // The inverse moves the other way: 1 - 100000 = -99999.
    EXPECT_EQ(deepest->GetWorldToLocalMatrix().GetPosition(), Vector3f(1 - kDepth, 0, 0));
    EXPECT_EQ(deepest->GetDepth(), kDepth - 1);
    Matrix4x4f m;
    chain.front()->InvalidateWorldMatrixCache();
    // Despite its name, this call has to cope with the full depth as well.
    deepest->GetLocalToWorldMatrixCachedRecursive(m);
    EXPECT_EQ(m.GetPosition(), Vector3f(kDepth - 1, 0, 0));
}
