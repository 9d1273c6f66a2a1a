// The skinned mesh renderer on the recording device: its stored form, the
// per-frame skinning into its buffer's stream, the failures that leave the
// buffer alone and zero the bounds, visibility and the skin list, bounds in
// the renderer's own space, and the uploads an unchanged mesh does not need.
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Shaders/ChannelAssigns.h"
#include "Tests/Common/ObjectStream.h"
#include "Tests/Filters/SkinnedMeshTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace skinned_tests
{
namespace
{
const char* const kBindPoseMessage = "Number of bind poses doesn't match number of bones in skinned mesh.";
const char* const kNoSkinMessage = "SkinnedMeshRenderer requires a mesh with skinning information.";

void ExpectNearVector(const Vector3f& a, const Vector3f& b, const char* what)
{
    EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

void ExpectBoxBetween(const AABB& box, const Vector3f& min, const Vector3f& max)
{
    ExpectNearVector(box.GetMin(), min, "min");
    ExpectNearVector(box.GetMax(), max, "max");
}

// Draws once with positions: the renderer is seen and drawn.
void Draw(SkinnedMeshRenderer& renderer)
{
    renderer.Render(0, PositionChannels());
}
} // namespace

TEST_F(SkinnedFixture, StoredFieldsFollowTheRendererFieldsAtVersionTwo)
{
    SkinnedBar bar = NewBar("stored");
    TypeTree tree;
    GenerateTypeTreeForObject(*bar.renderer, &tree);
    EXPECT_EQ(tree.m_Version, 2);
    std::vector<std::string> names;
    for (const TypeTree& child : tree.m_Children)
        names.push_back(child.m_Name);
    const std::vector<std::string> tail(names.end() - 6, names.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"m_Quality", "m_UpdateWhenOffscreen", "m_Mesh", "m_Bones", "m_AABB",
                                              "m_DirtyAABB"}));
    const TypeTree* quality = TypeTree::FindByPath(tree, "m_Quality");
    ASSERT_NE(quality, nullptr);
    EXPECT_EQ(quality->m_MetaFlag & 0x800, 0x800u);
    const TypeTree* bones = TypeTree::FindByPath(tree, "m_Bones");
    ASSERT_NE(bones, nullptr);
    EXPECT_EQ(bones->m_Type, "vector");
    EXPECT_EQ(bones->m_MetaFlag & 1, 1u);
    ASSERT_FALSE(bones->m_Children.empty());
    ASSERT_FALSE(bones->m_Children.front().m_Children.empty());
    EXPECT_EQ(bones->m_Children.front().m_Children.back().m_Type, "PPtr<Transform>");

    // Round trip into a fresh renderer.
    bar.renderer->SetQuality(2);
    bar.renderer->SetUpdateWhenOffscreen(true);
    bar.renderer->SetStoredAABB(AABB(Vector3f(1, 2, 3), Vector3f(4, 5, 6)));
    bar.renderer->SetAABBDirty(false);
    const std::vector<uint8_t> bytes = WriteObject(*bar.renderer);
    Velto::GameObject& other = NewObject("read", {"SkinnedMeshRenderer"});
    auto& read = *other.QueryComponent<SkinnedMeshRenderer>();
    ASSERT_EQ(ReadObject(read, bytes), bytes.size());
    EXPECT_EQ(read.GetQuality(), 2);
    EXPECT_TRUE(read.GetUpdateWhenOffscreen());
    EXPECT_EQ(read.GetSharedMesh(), bar.mesh);
    EXPECT_EQ(read.GetBones(), bar.renderer->GetBones());
    EXPECT_EQ(read.GetStoredAABB(), AABB(Vector3f(1, 2, 3), Vector3f(4, 5, 6)));
    EXPECT_FALSE(read.IsAABBDirty());

    // Defaults leave the stale-bounds flag alone.
    read.SetAABBDirty(true);
    read.ResetToDefaults();
    EXPECT_EQ(read.GetQuality(), 0);
    EXPECT_FALSE(read.GetUpdateWhenOffscreen());
    EXPECT_EQ(read.GetStoredAABB(), AABB::zero);
    EXPECT_TRUE(read.IsAABBDirty());
    read.SetStoredAABB(AABB::zero);
    read.SetAABBDirty(false);
    read.SetUpdateWhenOffscreen(false);
    read.UpdateSkinListMembership(false);
}

TEST_F(SkinnedFixture, AFrameSkinsTheBentBarIntoTheStreamAndTheBoundsHoldIt)
{
    SkinnedBar bar = NewBar("bent");
    bar.renderer->SetUpdateWhenOffscreen(true);
    bar.renderer->UpdateSkinListMembership(true);
    Draw(*bar.renderer);
    BendBar(bar);
    SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
    for (int v = 0; v < bar.mesh->GetVertexCount(); ++v)
        ExpectNearVector(bar.StreamPosition(v), BentPosition(*bar.mesh, v), "vertex");
    // The exact box of the skinned positions (the renderer sits at the origin).
    ExpectBoxBetween(bar.renderer->GetStoredAABB(), Vector3f(0, 0, 0), Vector3f(1, 1, 0));
    EXPECT_GE(bar.VBO().draws, 1);
}

TEST_F(SkinnedFixture, QualityZeroFollowsTheLevelsBlendWeightsAndOddValuesCountAsZero)
{
    SkinnedBar bar = NewBar("quality");
    bar.renderer->SetUpdateWhenOffscreen(true);
    bar.renderer->UpdateSkinListMembership(true);
    Draw(*bar.renderer);
    BendBar(bar);
    // Vertex 2 sits at x 1, shared half and half: one bone leaves it at
    // bone 0's place, two bones average both.
    SetBlendWeights(quality->GetCurrentIndex(), 1);
    SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
    ExpectNearVector(bar.StreamPosition(2), Vector3f(1, 0, 0), "one bone");

    SetBlendWeights(3, 2);
    SetQualityLevel(3);
    EXPECT_EQ(bar.renderer->GetBonesPerVertex(), 2);
    SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
    // Bone 1 turned: the vertex at its origin stays, so both agree at x 1;
    // the upper one (y 0.2) is averaged: (1, 0.2) and (0.8, 0).
    ExpectNearVector(bar.StreamPosition(7), Vector3f(0.9f, 0.1f, 0), "two bones");

    for (int32_t stored : {3, -1, 7})
    {
        bar.renderer->SetQuality(stored);
        EXPECT_EQ(bar.renderer->GetBonesPerVertex(), 2) << stored;
    }
    bar.renderer->SetQuality(4);
    EXPECT_EQ(bar.renderer->GetBonesPerVertex(), 4);
}

TEST_F(SkinnedFixture, AMeshWithoutSkinLogsOnEveryDrawAndDrawsNothing)
{
    SkinnedBar bar = NewBar("unskinned");
    auto* plain = static_cast<Mesh*>(Object::CreateByClassID(CLASS_Mesh, 0, nullptr, kCreateObjectDefault));
    objects.push_back(plain->GetInstanceID());
    const std::vector<Vector3f>& vertices = bar.mesh->GetVertices();
    ASSERT_TRUE(plain->SetVertices(vertices.data(), int(vertices.size())));
    const uint32_t indices[] = {0, 1, 5};
    ASSERT_TRUE(plain->SetTriangles(indices, 3, 0, false));
    bar.renderer->SetAABBDirty(true);
    bar.renderer->SetSharedMesh(plain);
    const int drawsBefore = bar.VBO().draws;
    SkinnedLogLines log;
    Draw(*bar.renderer);
    Draw(*bar.renderer);
    const std::vector<SkinnedLogLines::Line> lines = log.Take();
    EXPECT_EQ(SkinnedLogLines::Count(lines, kNoSkinMessage), 2);
    EXPECT_EQ(bar.VBO().draws, drawsBefore);
    EXPECT_EQ(bar.renderer->GetStoredAABB(), AABB::zero);
}

// Each failure: no skinning (the stream is not uploaded again and keeps its
// last contents), bounds zero, and the message only where one is due.
TEST_F(SkinnedFixture, FailuresLeaveTheStreamAndZeroTheBounds)
{
    struct Case
    {
        const char* name;
        void (*breakIt)(SkinnedFixture&, SkinnedBar&);
        bool message;
    };
    const Case cases[] = {
        {"ten bind poses for twelve bones",
         [](SkinnedFixture&, SkinnedBar& bar) {
             std::vector<PPtr<Transform>> bones(12, PPtr<Transform>(&bar.BoneTransform(0)));
             bar.renderer->SetBones(bones);
             const std::vector<Matrix4x4f> poses(10, Matrix4x4f::identity);
             bar.mesh->SetBindPoses(poses.data(), 10);
         },
         true},
        {"a bone index past the bones",
         [](SkinnedFixture&, SkinnedBar& bar) {
             std::vector<BoneInfluence> skin = bar.mesh->GetSkin();
             skin[4].boneIndex[0] = 2;
             ASSERT_TRUE(bar.mesh->SetBoneWeights(skin.data(), int(skin.size())));
         },
         true},
        {"a negative bone index",
         [](SkinnedFixture&, SkinnedBar& bar) {
             std::vector<BoneInfluence> skin = bar.mesh->GetSkin();
             skin[4].boneIndex[0] = -1;
             ASSERT_TRUE(bar.mesh->SetBoneWeights(skin.data(), int(skin.size())));
         },
         true},
        {"every bone gone",
         [](SkinnedFixture&, SkinnedBar& bar) {
             DestroyGameObjectHierarchy(*bar.bones[0]);
             DestroyGameObjectHierarchy(*bar.bones[1]);
         },
         false},
        {"the stream refused", [](SkinnedFixture&, SkinnedBar& bar) { bar.VBO().refuseMap = true; }, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SkinnedBar bar = NewBar(c.name);
        bar.renderer->SetUpdateWhenOffscreen(true);
        bar.renderer->UpdateSkinListMembership(true);
        Draw(*bar.renderer);
        SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
        ASSERT_NE(bar.renderer->GetStoredAABB(), AABB::zero);
        c.breakIt(*this, bar);
        // A mesh edit uploads the mesh again; the skinning step is what is watched.
        SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
        bar.renderer->SetStoredAABB(AABB(Vector3f(5, 5, 5), Vector3f(1, 1, 1)));
        const std::vector<uint8_t> before = bar.VBO().stream;
        const int uploads = bar.VBO().streamUploads;
        SkinnedLogLines log;
        SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
        const std::vector<SkinnedLogLines::Line> lines = log.Take();
        EXPECT_EQ(bar.renderer->GetStoredAABB(), AABB::zero);
        EXPECT_EQ(bar.VBO().streamUploads, uploads);
        EXPECT_EQ(bar.VBO().stream, before);
        EXPECT_FALSE(bar.VBO().IsMapped());
        if (c.message)
        {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].message, kBindPoseMessage);
            EXPECT_EQ(lines[0].context, bar.renderer->GetInstanceID());
        }
        else
            EXPECT_TRUE(lines.empty());
        bar.renderer->SetUpdateWhenOffscreen(false);
        bar.renderer->UpdateSkinListMembership(false);
    }
}

TEST_F(SkinnedFixture, ADestroyedBoneContributesTheIdentityWhileTheOtherDeforms)
{
    SkinnedBar bar = NewBar("one bone gone");
    bar.renderer->SetUpdateWhenOffscreen(true);
    bar.renderer->UpdateSkinListMembership(true);
    Draw(*bar.renderer);
    bar.BoneTransform(0).SetLocalPosition(Vector3f(0, 3, 0));
    BendBar(bar);
    DestroyGameObjectHierarchy(*bar.bones[1]);
    SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
    // Bone 0's vertices move up by 3; bone 1's get identity x bind pose, a
    // shift by -1 in x.
    ExpectNearVector(bar.StreamPosition(0), Vector3f(0, 3, 0), "bone 0");
    ExpectNearVector(bar.StreamPosition(4), Vector3f(1, 0, 0), "bone 1 gone");
}

// A bone named by an identifier nothing holds yet (a part of the scene still
// to load) counts as missing; once an object is made under that identifier,
// the next frame finds it, though nothing was destroyed in between.
TEST_F(SkinnedFixture, ABoneMadeLaterUnderItsIdentifierIsFoundTheNextFrame)
{
    constexpr int32_t kLaterBone = 70002;
    ASSERT_EQ(Object::LookupInstanceID(kLaterBone), nullptr);
    SkinnedBar bar = NewBar("bone made later");
    bar.renderer->SetBones({PPtr<Transform>(&bar.BoneTransform(0)), PPtr<Transform>(kLaterBone)});
    bar.renderer->SetUpdateWhenOffscreen(true);
    bar.renderer->UpdateSkinListMembership(true);
    Draw(*bar.renderer);
    SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
    ExpectNearVector(bar.StreamPosition(4), Vector3f(1, 0, 0), "bone 1 missing: the identity");

    const uint64_t destroyed = Object::GetDestroyedObjectCount();
    const char* const noComponents[] = {nullptr};
    Velto::GameObject* later = CreateGameObjectWithComponents("later bone", noComponents);
    ASSERT_NE(later, nullptr);
    objects.push_back(later->GetInstanceID());
    auto* bone =
        static_cast<Transform*>(Object::CreateByClassID(CLASS_Transform, kLaterBone, nullptr, kCreateObjectDefault));
    ASSERT_NE(bone, nullptr);
    bone->ResetToDefaults();
    later->AddComponentInternal(bone);
    bone->AfterLoad(kAfterLoadCreatedAtRuntime);
    bone->SetLocalPosition(Vector3f(1, 5, 0));
    ASSERT_EQ(Object::LookupInstanceID(kLaterBone), bone);
    ASSERT_EQ(Object::GetDestroyedObjectCount(), destroyed);
    SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
    ExpectNearVector(bar.StreamPosition(0), Vector3f(0, 0, 0), "vertex 0 on bone 0");
    ExpectNearVector(bar.StreamPosition(4), Vector3f(2, 5, 0), "vertex 4 on the bone made later");
}

// The bones a frame found are kept for the next; a new list takes effect at once.
TEST_F(SkinnedFixture, BonesSetAfterAFrameAreTheOnesTheNextFrameUses)
{
    SkinnedBar bar = NewBar("bones swapped");
    bar.renderer->SetUpdateWhenOffscreen(true);
    bar.renderer->UpdateSkinListMembership(true);
    Draw(*bar.renderer);
    SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
    ExpectNearVector(bar.StreamPosition(0), Vector3f(0, 0, 0), "vertex 0 on bone 0");
    bar.renderer->SetBones({PPtr<Transform>(&bar.BoneTransform(1)), PPtr<Transform>(&bar.BoneTransform(0))});
    SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
    // Vertex 0 now follows bone 1 (at x 1); the far end follows bone 0 (at
    // the origin) through bone 1's bind pose, a shift by -1 in x.
    ExpectNearVector(bar.StreamPosition(0), Vector3f(1, 0, 0), "vertex 0 on bone 1");
    ExpectNearVector(bar.StreamPosition(4), Vector3f(1, 0, 0), "vertex 4 on bone 0");
}

TEST_F(SkinnedFixture, AnUnseenRendererIsNotSkinnedUntilItBecomesVisible)
{
    SkinnedBar bar = NewBar("offscreen");
    Draw(*bar.renderer);
    EXPECT_FALSE(bar.renderer->IsInSkinList());
    const AABB straight = bar.renderer->GetStoredAABB();
    const int uploads = bar.VBO().streamUploads;
    BendBar(bar);
    SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
    EXPECT_EQ(bar.VBO().streamUploads, uploads);
    EXPECT_EQ(bar.renderer->GetStoredAABB(), straight);

    // Seen: it joins the list and is due; the next frame skins it, and the
    // bounds follow once they are stale.
    bar.renderer->SetAABBDirty(true);
    bar.renderer->OnBecameVisible();
    EXPECT_TRUE(bar.renderer->IsVisible());
    EXPECT_TRUE(bar.renderer->IsSkinDue());
    EXPECT_TRUE(bar.renderer->IsInSkinList());
    SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
    EXPECT_EQ(bar.VBO().streamUploads, uploads + 1);
    ExpectNearVector(bar.StreamPosition(4), BentPosition(*bar.mesh, 4), "skinned when seen");
    ExpectBoxBetween(bar.renderer->GetStoredAABB(), Vector3f(0, 0, 0), Vector3f(1, 1, 0));

    bar.renderer->OnBecameInvisible();
    EXPECT_FALSE(bar.renderer->IsInSkinList());
}

TEST_F(SkinnedFixture, ARendererNeverDrawnSkinsPositionsAsideForItsBoundsThenLeavesTheList)
{
    // Read from a file: no bounds at once, nothing held in the buffer yet,
    // so all three wait in the skin list.
    SkinnedBar first = NewBar("first", 0, true);
    SkinnedBar bar = NewBar("never drawn", 0, true);
    SkinnedBar last = NewBar("last", 0, true);
    EXPECT_EQ(SkinnedMeshRenderer::GetSkinList(),
              (std::vector<SkinnedMeshRenderer*>{first.renderer, bar.renderer, last.renderer}));
    EXPECT_EQ(bar.renderer->GetCurrentChannels(), 0u);
    BendBar(bar);
    const size_t vertexUploads = bar.VBO().vertexUploads.size();
    const int streamUploads = bar.VBO().streamUploads;
    const std::vector<uint8_t> stream = bar.VBO().stream;
    // Each leaves the list while it is prepared; the walk still reaches all.
    SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
    for (SkinnedBar* b : {&first, &bar, &last})
    {
        EXPECT_FALSE(b->renderer->IsInSkinList());
        EXPECT_FALSE(b->renderer->IsAABBDirty());
    }
    ExpectBoxBetween(bar.renderer->GetStoredAABB(), Vector3f(0, 0, 0), Vector3f(1, 1, 0));
    EXPECT_EQ(bar.VBO().vertexUploads.size(), vertexUploads);
    EXPECT_EQ(bar.VBO().streamUploads, streamUploads);
    EXPECT_EQ(bar.VBO().stream, stream);

    // Seen again, it rejoins at the end of the list.
    last.renderer->SetUpdateWhenOffscreen(true);
    last.renderer->UpdateSkinListMembership(true);
    bar.renderer->OnBecameVisible();
    EXPECT_EQ(SkinnedMeshRenderer::GetSkinList(), (std::vector<SkinnedMeshRenderer*>{last.renderer, bar.renderer}));
    bar.renderer->OnBecameInvisible();
    last.renderer->SetUpdateWhenOffscreen(false);
    last.renderer->UpdateSkinListMembership(false);
}

TEST_F(SkinnedFixture, TheBufferIsFilledOnceForAnUnchangedMeshAndAgainOnlyWhenItMustBe)
{
    SkinnedBar bar = NewBar("uploads", (1u << kVertexChannelNormal) | (1u << kVertexChannelTexCoord0));
    bar.renderer->SetUpdateWhenOffscreen(true);
    bar.renderer->UpdateSkinListMembership(true);
    Draw(*bar.renderer);
    const size_t base = bar.VBO().vertexUploads.size();
    const size_t capacity = bar.renderer->GetSourceCapacity();
    for (int frame = 0; frame < 10; ++frame)
    {
        SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
        Draw(*bar.renderer);
    }
    EXPECT_EQ(bar.VBO().vertexUploads.size(), base);
    // The per-frame stream upload is separate.
    EXPECT_GE(bar.VBO().streamUploads, 10);

    // A script edit: uploaded again before the next skinning, which then
    // skins the new vertices.
    std::vector<Vector3f> moved = bar.mesh->GetVertices();
    for (Vector3f& v : moved)
        v.z += 1.0f;
    ASSERT_TRUE(bar.mesh->SetVertices(moved.data(), int(moved.size())));
    SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
    EXPECT_EQ(bar.VBO().vertexUploads.size(), base + 1);
    EXPECT_FLOAT_EQ(bar.StreamPosition(0).z, 1.0f);

    // A pass asking for a channel not held yet.
    ChannelAssigns lit = PositionChannels();
    lit.Bind(kVertexChannelNormal, kShaderInputNormal);
    lit.Bind(kVertexChannelTexCoord0, kShaderInputTexCoord0);
    bar.renderer->Render(0, lit);
    EXPECT_EQ(bar.VBO().vertexUploads.size(), base + 2);
    EXPECT_EQ(bar.VBO().vertexUploads.back().channelMask, 0xbu);
    EXPECT_EQ(bar.renderer->GetSourceStride(), 32);
    bar.renderer->Render(0, PositionChannels());
    SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
    EXPECT_EQ(bar.VBO().vertexUploads.size(), base + 2);
    // The copy never shrinks.
    EXPECT_GE(bar.renderer->GetSourceCapacity(), capacity);
}

TEST_F(SkinnedFixture, SettingAMeshOnARendererMadeAtRunTimeGivesBoundsAtOnce)
{
    SkinnedBar bar = NewBar("script");
    // NewBar sets the bones, then the mesh: the bounds came with the mesh.
    EXPECT_FALSE(bar.renderer->IsAABBDirty());
    ExpectBoxBetween(bar.renderer->GetStoredAABB(), Vector3f(0, 0, 0), Vector3f(2, 0.2f, 0));
    Mesh* other = NewBarMesh(0);
    std::vector<Vector3f> shifted = other->GetVertices();
    for (Vector3f& v : shifted)
        v.y -= 1.0f;
    ASSERT_TRUE(other->SetVertices(shifted.data(), int(shifted.size())));
    bar.renderer->SetAABBDirty(true);
    bar.renderer->SetSharedMesh(other);
    ExpectBoxBetween(bar.renderer->GetStoredAABB(), Vector3f(0, -1, 0), Vector3f(2, -0.8f, 0));
}

TEST_F(SkinnedFixture, BoundsUnderScaleAndRotationAreInTheRenderersOwnSpace)
{
    SkinnedBar bar = NewBar("scaled");
    BendBar(bar);
    Transform& own = bar.OwnTransform();
    own.SetLocalScale(Vector3f(2, 2, 2));
    own.SetLocalRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), 0.5f));
    own.SetLocalPosition(Vector3f(3, -1, 2));
    bar.renderer->SetAABBDirty(true);
    AABB world;
    bar.renderer->GetWorldAABB(world);

    // The root-space box of the world positions, brought into local space.
    Matrix4x4f root;
    own.GetWorldToLocalMatrixNoScale(root);
    MinMaxBox rootBox;
    for (int v = 0; v < bar.mesh->GetVertexCount(); ++v)
        rootBox.EncapsulatePoint(root.MultiplyPoint3(BentPosition(*bar.mesh, v)));
    Matrix4x4f inverse;
    ASSERT_TRUE(own.GetLocalToWorldMatrix().InvertFull(inverse));
    const Matrix4x4f rootToLocal = inverse * own.GetLocalToWorldMatrixNoScale();
    AABB expected;
    TransformAABBByMatrix(rootBox.ToAABB(), rootToLocal, expected);
    ExpectBoxBetween(bar.renderer->GetStoredAABB(), expected.GetMin(), expected.GetMax());
    for (int v = 0; v < bar.mesh->GetVertexCount(); ++v)
    {
        const Vector3f p = BentPosition(*bar.mesh, v);
        for (int axis = 0; axis < 3; ++axis)
        {
            EXPECT_LE(p[axis], world.GetMax()[axis] + 1e-4f) << v;
            EXPECT_GE(p[axis], world.GetMin()[axis] - 1e-4f) << v;
        }
    }
}

TEST_F(SkinnedFixture, TheVisibleNodeTakesTheWorldMatrixWithoutScaleAndTheStoredBox)
{
    SkinnedBar bar = NewBar("node");
    Transform& own = bar.OwnTransform();
    own.SetLocalPosition(Vector3f(1, 2, 3));
    own.SetLocalScale(Vector3f(-2, 2, 2));
    const AABB stored(Vector3f(1, 1, 1), Vector3f(2, 2, 2));
    bar.renderer->SetStoredAABB(stored);
    VisibleNode node;
    node.inverseScale = 0.25f;
    struct Case
    {
        int32_t quality;
        int16_t type;
    };
    // Mirrored: bit 8 kept; blended bones add 4.
    for (const Case c : {Case{1, 8}, Case{2, 12}, Case{4, 12}})
    {
        bar.renderer->SetQuality(c.quality);
        bar.renderer->UpdateVisibleNode(node, kVisibleNodeTransformDirty | kVisibleNodeBoundsDirty);
        EXPECT_EQ(node.transformType, c.type) << c.quality;
    }
    Matrix4x4f tr;
    own.GetWorldTRMatrixAndScaleKind(tr);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(node.worldMatrix.m_Data[i], tr.m_Data[i]) << i;
    EXPECT_FLOAT_EQ(node.worldMatrix.GetPosition().x, 1.0f);
    EXPECT_FLOAT_EQ(node.inverseScale, 0.25f);
    EXPECT_EQ(node.localAABB, stored);
}
} // namespace skinned_tests

namespace skinned_tests
{
// The mesh's skin is stored as the kernels' four-bone records under their
// own name: 32 bytes, weights then indices.
TEST_F(SkinnedFixture, TheMeshStoresItsSkinAsBoneInfluenceRecords)
{
    Mesh* mesh = NewBarMesh(0);
    TypeTree tree;
    GenerateTypeTreeForObject(*mesh, &tree);
    const TypeTree* skin = TypeTree::FindByPath(tree, "m_Skin");
    ASSERT_NE(skin, nullptr);
    ASSERT_FALSE(skin->m_Children.empty());
    const TypeTree& element = skin->m_Children.front().m_Children.back();
    EXPECT_EQ(element.m_Type, "BoneInfluence");
    EXPECT_EQ(element.m_ByteSize, 32);
    std::vector<std::string> fields;
    for (const TypeTree& child : element.m_Children)
        fields.push_back(child.m_Name);
    EXPECT_EQ(fields, (std::vector<std::string>{"weight[0]", "weight[1]", "weight[2]", "weight[3]", "boneIndex[0]",
                                                "boneIndex[1]", "boneIndex[2]", "boneIndex[3]"}));

    const std::vector<uint8_t> bytes = WriteObject(*mesh);
    auto* read = static_cast<Mesh*>(Object::CreateByClassID(CLASS_Mesh, 0, nullptr, kCreateObjectDefault));
    objects.push_back(read->GetInstanceID());
    ASSERT_EQ(ReadObject(*read, bytes), bytes.size());
    ASSERT_EQ(read->GetSkin().size(), mesh->GetSkin().size());
    const BoneInfluence& shared = read->GetSkin()[2];
    EXPECT_EQ(shared.weight[1], 0.5f);
    EXPECT_EQ(shared.boneIndex[1], 1);
}
} // namespace skinned_tests
