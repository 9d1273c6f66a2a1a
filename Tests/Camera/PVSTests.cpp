/*
 * Checks visibility data at two levels: as a decoded stream queried directly, and as part of a
 * scene that is loaded and culled. Layouts are built in memory, encoded to bytes and decoded
 * again, so a test can change one field and see whether the decoder accepts it. Most tests share a
 * two-cell layout split at x = 0, and its object numbers are also positions in the scene's array
 * of references. In a scene, the data must be set before the load callback, which makes the
 * decoder, and the static list appears only at the first cull after that.
 */
#include "Tests/Camera/CullingTestSupport.h"
#include "Tests/Camera/PVSEncoder.h"

namespace camera_tests
{
namespace
{
typedef std::vector<std::string> Strings;

// Two cells split at x = 0 (cell 0 on the left); objects 0..2 in columns
// 0..2, object 3 without a column; cell 0 sees objects 0 and 1, cell 1 sees
// object 2. Targets: boxes left of x = 0 are object 0, right of it object 2.
PVSStreamLayout TwoCells()
{
    PVSStreamLayout layout;
    layout.width = 3;
    layout.height = 2;
    layout.cells = {0, 1};
    layout.objects = {0, 1, 2, -1};
    layout.ids = {0, 1, 2, 3};
    layout.visible = {{0, 0}, {1, 0}, {2, 1}};
    // Entries 0 to 2 hold the minimum corner and 3 to 5 the maximum, giving a cube from -50 to 50.
    for (int axis = 0; axis < 3; ++axis)
    {
        layout.bounds[axis] = -50.0f;
        layout.bounds[axis + 3] = 50.0f;
    }
    // A split names its two children by index, then the axis and the position. x = -5 goes to
    // entry 1 and so to cell 0; x = 5 goes to entry 2 and cell 1. In the target tree below, the
    // leaves name objects instead of cells.
    layout.cellTree = {PVSTreeEntry::Split(1, 2, 0, 0.0f), PVSTreeEntry::Leaf(0), PVSTreeEntry::Leaf(1)};
    layout.targetTree = {PVSTreeEntry::Split(1, 2, 0, 0.0f), PVSTreeEntry::Leaf(0), PVSTreeEntry::Leaf(2)};
    return layout;
}

// The encoded bytes are gone when this returns, so every query made on the result also relies on
// the decoded data not pointing into them.
PVSDataPtr Decode(const PVSStreamLayout& layout)
{
    const std::vector<uint8_t> bytes = layout.Encode();
    return DecodePVSData(bytes.data(), bytes.size());
}

TEST(PVSData, CellsObjectsAndBoxesFromAnEncodedStream)
{
    PVSDataPtr pvs = Decode(TwoCells());
    ASSERT_TRUE(pvs);
    EXPECT_EQ(pvs->FindCell(Vector3f(-5, 0, 0)), 0);
    EXPECT_EQ(pvs->FindCell(Vector3f(5, 0, 0)), 1);
    EXPECT_EQ(pvs->FindCell(Vector3f(50, 50, -50)), 1) << "on the boundary is inside";
    EXPECT_EQ(pvs->FindCell(Vector3f(50.01f, 0, 0)), -1);
    // Rows are objects and columns are cells. The last row is false twice because object 3 has no
    // matrix column.
    const bool expected[4][2] = {{true, false}, {true, false}, {false, true}, {false, false}};
    for (int object = 0; object < 4; ++object)
        for (int cell = 0; cell < 2; ++cell)
            EXPECT_EQ(pvs->IsVisible(object, cell), expected[object][cell]) << object << " " << cell;
    // One past the last object answers false instead of reading beyond the table.
    EXPECT_FALSE(pvs->IsVisible(4, 0));
    EXPECT_EQ(pvs->CountVisibleObjects(0), 2u);
    // All four IDs count here, even object 3, which neither cell sees.
    EXPECT_EQ(pvs->CountVisibleObjects(-1), 4u) << "outside: everything";
    uint32_t ids[4] = {};
    ASSERT_EQ(pvs->GetVisibleObjects(1, ids), 1u);
    EXPECT_EQ(ids[0], 2u);
    const Vector3f extent(1, 1, 1);
    const Vector3f left(-5, 0, 0);
    const Vector3f right(5, 0, 0);
    EXPECT_TRUE(pvs->IsBoxVisible(0, left - extent, left + extent));
    // The box spans x from 4 to 6, so the target tree gives object 2, which cell 0 does not see.
    EXPECT_FALSE(pvs->IsBoxVisible(0, right - extent, right + extent));
    EXPECT_FALSE(pvs->IsBoxVisible(1, left - extent, left + extent));
    // By the tree alone this box would be object 0 and hidden from cell 1. It reaches x = -60,
    // past the bound at -50, so the data cannot rule it out and it counts as visible.
    EXPECT_TRUE(pvs->IsBoxVisible(1, Vector3f(-60, 0, 0), Vector3f(-40, 1, 1))) << "partly outside the bounds";
}

// A 4 x 4 matrix from one block of size 4 whose digits say: quadrant (2, 2)
// full, (0, 2) empty, (2, 0) decoded as a 2 x 2 block, (0, 0) empty; that
// block's symbol sets bits 1 and 2, i.e. (3, 0) and (2, 1).
TEST(PVSData, QuadTreeDigitsAndTwoByTwoBitsSetTheMatrix)
{
    PVSStreamLayout layout;
    layout.width = layout.height = 4;
    layout.cells = {0, 1, 2, 3};
    layout.objects = {0, 1, 2, 3};
    layout.rawMatrix = true;
    layout.rawTrees[0].symbols = {6};
    // The digits are base 3, lowest first, in the quadrant order given above: 19 = 1 + 0 x 3 + 2 x
    // 9 + 0 x 27, where 1 is full, 0 empty and 2 decoded further. The 2 x 2 symbol 6 is plain
    // binary, 2 + 4, hence bits 1 and 2.
    layout.rawTrees[1].symbols = {19};
    // Pairs of tree number and symbol in reading order: the 4 x 4 block from tree 1 comes first,
    // then the 2 x 2 block that its digit 2 calls for, from tree 0.
    layout.rawSymbols = {{1, 19}, {0, 6}};
    PVSDataPtr pvs = Decode(layout);
    ASSERT_TRUE(pvs);
    const std::set<std::pair<int, int>> set = {{2, 2}, {3, 2}, {2, 3}, {3, 3}, {3, 0}, {2, 1}};
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
            EXPECT_EQ(pvs->IsVisible(x, y), set.count({x, y}) == 1) << x << " " << y;

    // Without the tree for 4 x 4 blocks the block decodes to 0: nothing set.
    layout.rawTrees[1].symbols.clear();
    // With the block at 0 all four digits say empty, so no 2 x 2 block is read and the symbols
    // left over from the first half have to go as well.
    layout.rawSymbols.clear();
    pvs = Decode(layout);
    ASSERT_TRUE(pvs);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
            EXPECT_FALSE(pvs->IsVisible(x, y));
}

// Each case changes a fresh copy of the two-cell layout, encodes it and expects no decoded data
// back.
TEST(PVSData, StreamsThatCannotBeTrustedAreRefused)
{
    struct Case
    {
        const char* name;
        std::function<void(PVSStreamLayout&)> change;
        // Zero leaves the stream whole; any other value cuts the bytes after encoding, which a
        // change to the layout could not do.
        size_t truncateTo = 0;
    };
    // The two-cell trees have entries 0 to 2, so child 3 is the first index past the end. The
    // cycle case keeps every index in range but points entry 2 back at the root.
    const Case cases[] = {
        {"version 4", [](PVSStreamLayout& s) { s.version = 4; }},
        {"cut short", [](PVSStreamLayout&) {}, 20},
        {"ID width 33", [](PVSStreamLayout& s) { s.idBits = 33; }},
        {"ID count beyond the stream", [](PVSStreamLayout& s) { s.idCountOverride = 100000000; }},
        {"decoded size past 64 MiB",
         [](PVSStreamLayout& s) {
             s.countBits = 16;
             // Even at one bit per pair, 30000 x 30000 pairs need 112,500,000 bytes, against
             // 67,108,864 in 64 MiB.
             s.width = s.height = 30000;
             s.rawMatrix = true; // no blocks to write: the header alone is refused
         }},
        {"cell tree child out of range", [](PVSStreamLayout& s) { s.cellTree[0].second = 3; }},
        {"target tree child out of range", [](PVSStreamLayout& s) { s.targetTree[0].first = 7; }},
        {"cell tree cycle", [](PVSStreamLayout& s) { s.cellTree[2] = PVSTreeEntry::Split(0, 1, 0, 0.0f); }},
        {"split axis 3", [](PVSStreamLayout& s) { s.cellTree[0].axis = 3; }},
        {"target tree deeper than 1024",
         [](PVSStreamLayout& s) {
             s.targetTree.clear();
             // Each split's first child is the next entry, so that path passes 1100 splits before
             // it reaches the leaf at index 1100.
             for (uint32_t i = 0; i < 1100; ++i)
                 s.targetTree.push_back(PVSTreeEntry::Split(i + 1, 0, 0, 0.0f));
             s.targetTree.push_back(PVSTreeEntry::Leaf(0));
         }},
        {"symbol tree of 599 nodes",
         [](PVSStreamLayout& s) {
             s.rawMatrix = true;
             // A binary tree with 300 leaves has 299 inner nodes, 599 in all. Symbols wrap at 256
             // and repeat, but it is the number of leaves that sets the size.
             for (int i = 0; i < 300; ++i)
                 s.rawTrees[0].symbols.push_back(uint8_t(i));
         }},
    };
    for (const Case& c : cases)
    {
        PVSStreamLayout layout = TwoCells();
        c.change(layout);
        std::vector<uint8_t> bytes = layout.Encode();
        if (c.truncateTo)
            bytes.resize(c.truncateTo);
        EXPECT_FALSE(DecodePVSData(bytes.data(), bytes.size())) << c.name;
    }
    // The unchanged layout decodes, so the refusals above come from the changes and not from the
    // base.
    const std::vector<uint8_t> good = TwoCells().Encode();
    EXPECT_TRUE(DecodePVSData(good.data(), good.size()));
}

// A scene that matches the two-cell layout: s0 and s1 on the left and s2 on the right are listed
// in the reference array, in the order of the stream's objects. dynLeft and dynRight are not
// listed, so they can be hidden only through their boxes.
class PVSSceneTest : public CullingTest
{
protected:
    void SetUp() override
    {
        CullingTest::SetUp();
        for (int i = 0; i < 3; ++i)
        {
            TestRenderer& r = MakeRenderer(("s" + std::to_string(i)).c_str());
            r.box.GetCenter().x = i == 2 ? 5.0f : -5.0f;
            // Moving the test box does not move the scene's copy of the bounds; this call passes
            // the change on.
            scene->UpdateNodeBounds(r.GetSceneNode());
            statics.push_back(&r);
            scene->GetPVSObjectsArray().push_back(PPtr<PVSRendererReference>(r.GetInstanceID()));
        }
        // Not loaded: stays empty.
        scene->GetPVSObjectsArray().push_back(PPtr<PVSRendererReference>(987654));
        TestRenderer& left = MakeRenderer("dynLeft");
        left.box.GetCenter().x = -5.0f;
        scene->UpdateNodeBounds(left.GetSceneNode());
        TestRenderer& right = MakeRenderer("dynRight");
        right.box.GetCenter().x = 5.0f;
        scene->UpdateNodeBounds(right.GetSceneNode());
        scene->SetPVSData(TwoCells().Encode());
        scene->AfterLoad(kAfterLoadFromFile);
    }

    // Names come back in list order, so the expectations also pin that static renderers precede
    // dynamic ones.
    Strings CullFrom(const Vector3f& position)
    {
        CullWith(culler, out, ~0u, nullptr, 0, true, position);
        return Names(out);
    }

    std::vector<TestRenderer*> statics;
    Culler culler;
    VisibleNodeList out;
};

TEST_F(PVSSceneTest, TheStaticListIsRebuiltAtTheFirstCullAndCulledByCell)
{
    ASSERT_TRUE(scene->GetPVSDecoder());
    EXPECT_EQ(scene->GetStaticCount(), 0u) << "not before the first cull";
    // s2 is missing because cell 0 does not see object 2; dynRight is missing because its box
    // falls on that same object in the target tree.
    EXPECT_EQ(CullFrom(Vector3f(-5, 0, 0)), (Strings{"s0", "s1", "dynLeft"}));
    ASSERT_EQ(scene->GetStaticNodes().size(), 4u);
    EXPECT_EQ(scene->GetStaticNodes()[3], nullptr);
    EXPECT_EQ(statics[1]->GetSceneNode().pvsIndex, 1);
    EXPECT_EQ(CullFrom(Vector3f(5, 0, 0)), (Strings{"s2", "dynRight"}));
    // Outside the bounds: frustum and layers only.
    EXPECT_EQ(CullFrom(Vector3f(0, 0, 60)), (Strings{"s0", "s1", "s2", "dynLeft", "dynRight"}));

    scene->RemoveRenderer(statics[1]->GetSceneNode());
    // The slot is emptied rather than closed up, since later renderers are found by their
    // position: s2 must stay at 2.
    EXPECT_EQ(scene->GetStaticNodes()[1], nullptr);
    EXPECT_EQ(CullFrom(Vector3f(-5, 0, 0)), (Strings{"s0", "dynLeft"}));

    // A second load hands the static nodes back to the dynamic list first.
    scene->AfterLoad(kAfterLoadFromFile);
    EXPECT_EQ(scene->GetStaticCount(), 0u);
    // Four, not five: s0, s2 and the two dynamic renderers, as s1 was removed above.
    EXPECT_EQ(scene->GetDynamicCount(), 4u);
    EXPECT_EQ(statics[0]->GetSceneNode().pvsIndex, -1);
    // A stream that fails to decode leaves no decoder: no visibility culling.
    PVSStreamLayout bad = TwoCells();
    bad.version = 4;
    scene->SetPVSData(bad.Encode());
    scene->AfterLoad(kAfterLoadFromFile);
    EXPECT_FALSE(scene->GetPVSDecoder());
    EXPECT_EQ(CullFrom(Vector3f(-5, 0, 0)), (Strings{"s0", "s2", "dynLeft", "dynRight"}));
}

TEST_F(PVSSceneTest, IntermediateRenderersAreCulledByCellAsDynamicOnesAre)
{
    // One on each side of the split, in the scene's list and in the camera's.
    auto at = [](float x) {
        Matrix4x4f matrix;
        matrix.SetTranslate(Vector3f(x, 0.0f, -10.0f));
        return IntermediateRenderer::Create(matrix, nullptr, PPtr<Velto::Material>(), 0, 0);
    };
    IntermediateRendererList cameraList;
    scene->GetIntermediateRenderers().Add(at(-5.0f));
    scene->GetIntermediateRenderers().Add(at(5.0f));
    cameraList.Add(at(-5.0f));
    cameraList.Add(at(5.0f));
    // Intermediate renderers are recognised by the addresses of their visible nodes.
    const VisibleNode* sceneLeft = scene->GetIntermediateRenderers()[0]->GetSceneNode().visibleNode;
    const VisibleNode* sceneRight = scene->GetIntermediateRenderers()[1]->GetSceneNode().visibleNode;
    const VisibleNode* cameraLeft = cameraList[0]->GetSceneNode().visibleNode;
    const VisibleNode* cameraRight = cameraList[1]->GetSceneNode().visibleNode;
    auto intermediatesFrom = [&](const Vector3f& position) {
        // One distance per layer, all zero. Zero does not cut: from (0, 0, 60) the renderers are
        // about 70 away and are still expected.
        static const float kNone[32] = {};
        out.clear();
        culler.Cull(position, Frustum(), ~0u, kNone, &cameraList, out, true, 0);
        std::vector<const VisibleNode*> listed;
        // The list also holds the fixture's own renderers; the filter drops those and keeps the
        // order of the rest.
        for (const VisibleNode* node : out)
            if (node == sceneLeft || node == sceneRight || node == cameraLeft || node == cameraRight)
                listed.push_back(node);
        return listed;
    };
    typedef std::vector<const VisibleNode*> Nodes;
    EXPECT_EQ(intermediatesFrom(Vector3f(-5, 0, 0)), (Nodes{sceneLeft, cameraLeft}));
    EXPECT_EQ(intermediatesFrom(Vector3f(5, 0, 0)), (Nodes{sceneRight, cameraRight}));
    // Outside the data's bounds: frustum and layers only.
    EXPECT_EQ(intermediatesFrom(Vector3f(0, 0, 60)), (Nodes{sceneLeft, sceneRight, cameraLeft, cameraRight}));
    // The list points at nodes owned by the intermediate renderers, so it is emptied before they
    // are destroyed.
    out.clear();
    scene->ClearIntermediateRenderers();
}

// An animation that culls by its bounds, standing in for the animation library.
struct TestAnimation : CullingAnimation
{
    AABB GetCullingWorldAABB() override { return box; }
    int32_t GetCullingLayer() override { return 0; }
    // Keeps every notification in order, so a repeated call shows up as an extra entry.
    void SetCullingVisible(bool visible) override { calls.push_back(visible); }
    AABB box = AABB(Vector3f(-5, 0, -10), Vector3f(1, 1, 1));
    std::vector<bool> calls;
};

TEST_F(PVSSceneTest, AnimationsAreSeenOncePerFrameAndToldWhenUnseen)
{
    TestAnimation animation;
    AnimationCullingRecord record;
    record.animation = &animation;
    scene->AddAnimation(record);
    CullFrom(Vector3f(-5, 0, 0));
    CullFrom(Vector3f(-5, 0, 0));
    // Two culls without an expiry between them give a single call.
    EXPECT_EQ(animation.calls, (std::vector<bool>{true}));
    // The first expiry only clears the mark, because the animation was seen; it is told false at
    // the next expiry, after a cull that did not see it.
    scene->ExpireVisibility(0);
    EXPECT_FALSE(record.seen);
    // Seen from the right cell? The box is left: the visibility data hides it.
    CullFrom(Vector3f(5, 0, 0));
    scene->ExpireVisibility(0);
    EXPECT_EQ(animation.calls, (std::vector<bool>{true, false}));
    // The record is on this stack and linked into the scene's list, so it must be unlinked before
    // it goes out of scope.
    record.link.RemoveFromList();
}
} // namespace
} // namespace camera_tests
