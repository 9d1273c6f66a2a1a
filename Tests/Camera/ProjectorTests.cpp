// Projectors over the recording device: the queue they join, the receivers
// they draw (both frusta, ignored layers and slots, the camera's layer
// distances, intermediate renderers), the three matrices a receiver gets,
// frusta that cannot render, the device matrices left as found, and the
// stored form.
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/Projector.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Camera/RenderLoopTestSupport.h"
#include "Tests/Common/ObjectStream.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace camera_tests
{
namespace
{
// A receiver in the culling scene: a unit box at a world position, its
// materials by slot; each draw logs "name/subset/PASS" and keeps the
// projector matrices and the device world matrix it was drawn with.
class Receiver final : public BaseRenderer
{
public:
    // The matrix and the world box come from the same position, so the place where the receiver is
    // culled and the place where it is drawn agree. The box must be set before the receiver is
    // added to a scene.
    Receiver(std::string receiverName, const Vector3f& position, int32_t receiverLayer)
        : BaseRenderer(0), name(std::move(receiverName)), layer(receiverLayer)
    {
        matrix.SetTranslate(position);
        m_SceneNode.worldAABB = AABB(position, Vector3f(0.5f, 0.5f, 0.5f));
    }

    // Copies the matrices at the moment of the draw, since the device's values can change as soon
    // as this returns. Each draw overwrites the previous copies, so after two passes a test sees
    // those of the second.
    void Render(int32_t subsetIndex, const ChannelAssigns& channels) override
    {
        DrawLog().push_back(name + "/" + std::to_string(subsetIndex) + "/" + PassNameOf(&channels));
        const BuiltinShaderParams& params = GetGfxDevice().GetBuiltinParamValues();
        projector = params.GetMatrixParam(kShaderMatProjector);
        distance = params.GetMatrixParam(kShaderMatProjectorDistance);
        clip = params.GetMatrixParam(kShaderMatProjectorClip);
        world = Matrix4x4f(GetGfxDevice().GetWorldMatrix());
    }
    void GetWorldPositionAndRotation(Vector3f& position, Quaternionf& rotation) const override
    {
        position = m_SceneNode.worldAABB.GetCenter();
        rotation = Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
    }
    void GetWorldMatrixAndInverse(Matrix4x4f& out, Matrix4x4f& inverse) const override
    {
        out = matrix;
        inverse = Matrix4x4f::identity;
    }
    void GetWorldMatrix(Matrix4x4f& out) const override { out = matrix; }
    void GetWorldAABB(AABB& box) const override { box = m_SceneNode.worldAABB; }
    void GetLocalAABB(AABB& box) const override { box = AABB(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f)); }
    void UpdateVisibleNode(VisibleNode& node, uint32_t) override { node.worldMatrix = matrix; }
    int32_t GetLayer() const override { return layer; }
    int32_t GetMaterialCount() const override { return int32_t(materials.size()); }
    // There is no range check: the index must stay below the material count. A slot may hold an
    // empty reference, which is returned as it is.
    PPtr<Velto::Material> GetMaterial(int32_t index) const override { return materials[size_t(index)]; }
    // Slot j draws subset 10 + j, so the log tells slots from passes.
    int32_t GetSubsetIndex(int32_t index) const override { return 10 + index; }

    std::string name;
    int32_t layer;
    Matrix4x4f matrix;
    std::vector<PPtr<Velto::Material>> materials;
    Matrix4x4f projector, distance, clip, world;
};

// The mesh of an intermediate renderer: its draws log "intermediate".
class LoggingMesh final : public IntermediateRendererMesh
{
public:
    AABB GetIntermediateBounds() override { return AABB(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f)); }
    void DrawIntermediateSubset(int32_t, const ChannelAssigns& channels) override
    {
        DrawLog().push_back("intermediate/" + PassNameOf(&channels));
    }
    // The mesh keeps no record of its users, so nothing detaches an intermediate renderer when the
    // mesh dies. A test must clear the renderer before its mesh leaves the stack.
    void AddIntermediateUser(IntermediateRenderer&) override {}
    void RemoveIntermediateUser(IntermediateRenderer&) override {}
};

// Two named passes, so that the log shows both that each pass is drawn and how passes interleave
// with slots.
constexpr const char kProjectorShader[] = R"(Shader "Proj" { SubShader { Pass { Name "P0" } Pass { Name "P1" } } })";
// A material with this tag takes no projectors; its slot must be missing from the log.
constexpr const char kIgnoringShader[] = R"(Shader "Glass" {
    SubShader { Tags { "IgnoreProjector" = "True" } Pass { Name "G" } } })";

// x, y, z of m x (x, y, z, 1) after the divide by w.
Vector3f Project(const Matrix4x4f& m, const Vector3f& p)
{
    // Elements are stored column by column, so the translation sits at 12 to 14 and each row is
    // read in steps of four.
    const float* e = m.GetPtr();
    const float x = e[0] * p.x + e[4] * p.y + e[8] * p.z + e[12];
    const float y = e[1] * p.x + e[5] * p.y + e[9] * p.z + e[13];
    const float z = e[2] * p.x + e[6] * p.y + e[10] * p.z + e[14];
    const float w = e[3] * p.x + e[7] * p.y + e[11] * p.z + e[15];
    return Vector3f(x / w, y / w, z / w);
}

// Adds a scene of its own to the render loop fixture, with a camera at the origin, three kinds of
// material setup and helpers that build projectors and receivers. Tests call RenderRenderable
// directly instead of running a whole frame.
class ProjectorTest : public RenderLoopTest
{
protected:
    void SetUp() override
    {
        RenderLoopTest::SetUp();
        scene = static_cast<Velto::Scene*>(Object::CreateByClassID(CLASS_Scene, 0, nullptr, kCreateObjectDefault));
        ManagerTable::Set(kScene, scene);
        // The camera at the origin looks along +z and sees up to 8.
        camera->SetFar(8.0f);
        // RenderRenderable takes no camera argument, so the camera whose frustum, layers and
        // distances count is made current beforehand.
        manager->SetCurrentCamera(camera);
        // Moves the culling frame counter to 7, the number the stamp test looks for. A fresh node
        // holding zero could not pass for a stamped one.
        for (int i = 0; i < 7; ++i)
            time->IncreaseCullingFrameCount();
        projectorShader = &MakeShader(kProjectorShader);
        plain = &MakeMaterial(MakeShader(kUnlitShader));
        ignoring = &MakeMaterial(MakeShader(kIgnoringShader));
    }
    void TearDown() override
    {
        // Receivers are registered with the scene, so they go while it still exists. The manager
        // slot is cleared before the scene is destroyed, and the base teardown comes last because
        // the camera belongs to it.
        receivers.clear();
        camera->GetIntermediateRenderers().Clear(0);
        ManagerTable::Set(kScene, nullptr);
        Object::Destroy(scene);
        RenderLoopTest::TearDown();
    }

    // An active projector at (0, 2, 0) looking along +z: perspective, 60
    // degrees, aspect 1, near 1, far 20.
    Projector& MakeProjector(Velto::Material* material, int32_t layer = 0)
    {
        static const char* const kComponents[] = {"Transform", nullptr};
        Velto::GameObject* gameObject = CreateGameObjectWithComponents("projector", kComponents);
        gameObjects.push_back(gameObject->GetInstanceID());
        gameObject->SetLayer(layer);
        // Raises the projector's axis to y = 2, which is why most receivers stand at that height:
        // they lie on the axis, at a depth equal to their z.
        gameObject->QueryComponent<Transform>()->SetLocalPosition(Vector3f(0.0f, 2.0f, 0.0f));
        auto* projector =
            static_cast<Projector*>(Object::CreateByClassID(CLASS_Projector, 0, nullptr, kCreateObjectDefault));
        // Gives the object its default values before near, far and the material are set. Field of
        // view and aspect are left at what this call sets.
        projector->ResetToDefaults();
        projector->SetNearClipPlane(1.0f);
        projector->SetFarClipPlane(20.0f);
        projector->SetMaterial(material);
        // Must come after the material is set. The projector joins the render queue when it
        // becomes enabled on its active object, and it reads the material's queue only then.
        gameObject->AddComponentInternal(projector);
        return *projector;
    }
    Receiver& AddReceiver(const char* name, const Vector3f& position, int32_t layer = 0)
    {
        // Each receiver is allocated on its own, so the references held by the scene and by the
        // tests stay valid when the vector grows.
        receivers.push_back(std::make_unique<Receiver>(name, position, layer));
        Receiver& receiver = *receivers.back();
        // One slot with a plain material, so a receiver logs one draw per pass unless the test
        // replaces its slots.
        receiver.materials.emplace_back(plain);
        scene->AddRenderer(receiver);
        return receiver;
    }
    // Searches the manager's list for this very object. -1 means that it is not registered, as
    // after it has been disabled.
    int32_t QueueOf(const Projector& projector) const
    {
        for (const auto& [queue, renderable] : manager->GetRenderables())
            if (renderable == &projector)
                return queue;
        return -1;
    }

    Velto::Scene* scene = nullptr;
    Shader* projectorShader = nullptr;
    Velto::Material* plain = nullptr;
    Velto::Material* ignoring = nullptr;
    std::vector<std::unique_ptr<Receiver>> receivers;
};

TEST_F(ProjectorTest, JoinsAtItsMaterialsQueueAsItWasWhenEnabledAndAfterTheOpaqueGeometry)
{
    Projector& none = MakeProjector(nullptr);
    // Without a material the queue is 2501, the same as for a material at 2000 below. A material's
    // own queue counts only when it is later than that, as 3000 is.
    EXPECT_EQ(QueueOf(none), 2501);

    Velto::Material& geometry = MakeMaterial(*projectorShader, 2000);
    Velto::Material& transparent = MakeMaterial(*projectorShader, 3000);
    Projector& atGeometry = MakeProjector(&geometry);
    Projector& atTransparent = MakeProjector(&transparent);
    EXPECT_EQ(QueueOf(atGeometry), 2501);
    EXPECT_EQ(QueueOf(atTransparent), 3000);

    // A changed queue waits for the next enable.
    geometry.SetQueueWord(Velto::Material::kQueueFixedBit | 3100u);
    EXPECT_EQ(QueueOf(atGeometry), 2501);
    atGeometry.SetEnabled(false);
    EXPECT_EQ(QueueOf(atGeometry), -1);
    atGeometry.SetEnabled(true);
    EXPECT_EQ(QueueOf(atGeometry), 3100);
    // Disabling and enabling again replaced the old entry: three projectors, three entries.
    EXPECT_EQ(manager->GetRenderables().size(), 3u);
}

TEST_F(ProjectorTest, DrawsReceiversBothFrustaHoldWithEveryPassOverTheSlotsThatTakeProjectors)
{
    Projector& projector = MakeProjector(&MakeMaterial(*projectorShader, 3000));
    // The mask names layers to leave out, so bit 4 removes receivers on layer 4 and no others.
    projector.SetIgnoreLayers(1u << 4);
    Receiver& shown = AddReceiver("shown", Vector3f(0.0f, 2.0f, 5.0f));
    // Slot 0 takes projectors, slot 1 refuses them by its shader tag, and slot 2 is empty. The
    // empty slot is still drawn, as nothing in it asks to be skipped.
    shown.materials = {PPtr<Velto::Material>(plain), PPtr<Velto::Material>(ignoring), PPtr<Velto::Material>()};
    // Inside the projector's frustum, beyond the camera's far plane.
    AddReceiver("beyond camera", Vector3f(0.0f, 2.0f, 15.0f));
    // Both see it, but its layer is one the projector ignores.
    AddReceiver("ignored layer", Vector3f(0.5f, 2.0f, 5.0f), 4);
    // Layer 3 is cut at 5 for this camera.
    camera->SetLayerCullDistance(3, 5.0f);
    // The box starts at z = 5.5, past the layer's limit of 5 though well within the camera's far
    // plane at 8, so only the layer distance can remove it.
    AddReceiver("cut layer", Vector3f(0.0f, 2.0f, 6.0f), 3);
    // The camera sees it; the projector does not.
    AddReceiver("outside projector", Vector3f(0.0f, -3.0f, 6.0f));

    // For the last receiver: at depth 6 the projector reaches 6 x tan 30 = 3.46 to each side of
    // its axis at y = 2, so down to -1.46, while the top of the box is at -2.5.
    projector.RenderRenderable();
    // Passes are the outer loop and slots the inner one. Subsets 10 and 12 appear for P0 and then
    // for P1; 11 is the slot that refuses projectors.
    EXPECT_EQ(DrawLog(), (std::vector<std::string>{"shown/10/P0", "shown/12/P0", "shown/10/P1", "shown/12/P1"}));
}

TEST_F(ProjectorTest, MatricesMapTheAxisToDepthRatiosAndTheFrustumToTheUnitSquare)
{
    Projector& projector = MakeProjector(&MakeMaterial(*projectorShader, 3000));
    Receiver& receiver = AddReceiver("r", Vector3f(0.0f, 2.0f, 5.0f));
    projector.RenderRenderable();
    ASSERT_EQ(DrawLog().size(), 2u);

    // The receiver's own origin lies on the projector's axis at distance 5.
    const Vector3f origin(0.0f, 0.0f, 0.0f);
    // The matrices take points in the receiver's own space, so its origin stands for the world
    // point (0, 2, 5). The distance matrix gives depth over far, 0.25.
    EXPECT_NEAR(Project(receiver.distance, origin).x, 5.0f / 20.0f, 1e-5f);
    // The clip matrix starts at the near plane instead: 4 / 19, about 0.21. It would give 0 at
    // near and 1 at far.
    EXPECT_NEAR(Project(receiver.clip, origin).x, (5.0f - 1.0f) / (20.0f - 1.0f), 1e-5f);
    const Vector3f centre = Project(receiver.projector, origin);
    EXPECT_NEAR(centre.x, 0.5f, 1e-5f);
    EXPECT_NEAR(centre.y, 0.5f, 1e-5f);
    // The frustum's upper and right edges at that distance (30 degrees up,
    // aspect 1) reach 1.
    const float edge = 5.0f * std::tan(3.14159265f / 6.0f);
    // The half-height at depth 5 is 5 x tan 30, about 2.89, so this point is on the upper edge,
    // half a unit from the centre value of 0.5. The tolerance is wider here because the edge is
    // computed with a rounded pi.
    EXPECT_NEAR(Project(receiver.projector, Vector3f(0.0f, edge, 0.0f)).y, 1.0f, 1e-4f);
    EXPECT_NEAR(Project(receiver.projector, Vector3f(edge, 0.0f, 0.0f)).x, 1.0f, 1e-4f);
    // Drawn where it stands.
    EXPECT_EQ(receiver.world.GetPosition(), Vector3f(0.0f, 2.0f, 5.0f));
}

TEST_F(ProjectorTest, LeavesTheDevicesViewAndWorldMatricesAsItFoundThem)
{
    Projector& projector = MakeProjector(&MakeMaterial(*projectorShader, 3000));
    AddReceiver("r", Vector3f(0.0f, 2.0f, 5.0f));
    Matrix4x4f view, world;
    // Neither matrix is the identity, so a projector that merely reset the device instead of
    // restoring it would fail.
    view.SetTranslate(Vector3f(1.0f, 2.0f, 3.0f));
    world.SetScale(Vector3f(2.0f, 3.0f, 4.0f));
    device.SetViewMatrix(view.GetPtr());
    device.SetWorldMatrix(world.GetPtr());
    projector.RenderRenderable();
    // Without a draw the matrices would be unchanged for the wrong reason.
    ASSERT_FALSE(DrawLog().empty());
    EXPECT_TRUE(std::equal(view.GetPtr(), view.GetPtr() + 16, device.GetViewMatrix()));
    EXPECT_TRUE(std::equal(world.GetPtr(), world.GetPtr() + 16, device.GetWorldMatrix()));
}

TEST_F(ProjectorTest, AReceiverTheCameraDidNotCullIsStampedAnIntermediateOneIsNot)
{
    Projector& projector = MakeProjector(&MakeMaterial(*projectorShader, 3000));
    Receiver& receiver = AddReceiver("r", Vector3f(0.0f, 2.0f, 5.0f));
    LoggingMesh mesh;
    Matrix4x4f at;
    at.SetTranslate(Vector3f(0.0f, 2.0f, 6.0f));
    IntermediateRenderer* intermediate = IntermediateRenderer::Create(at, &mesh, PPtr<Velto::Material>(plain), 0, 0);
    camera->GetIntermediateRenderers().Add(intermediate);
    // Remembered before the draw, because the test needs only that the value does not change,
    // whatever it was at creation.
    const int16_t intermediateFrame = intermediate->GetSceneNode().visibleNode->frame;

    projector.RenderRenderable();
    ASSERT_NE(receiver.GetSceneNode().visibleNode, nullptr);
    // No camera cull ran here, so the stamp comes from the projector's own drawing, and it carries
    // the current culling frame.
    EXPECT_EQ(receiver.GetSceneNode().visibleNode->frame, 7);
    EXPECT_EQ(intermediate->GetSceneNode().visibleNode->frame, intermediateFrame);
    // Receivers from the scene come before the camera's intermediate renderers, and each one gets
    // all its passes before the next one starts.
    EXPECT_EQ(DrawLog(), (std::vector<std::string>{"r/10/P0", "r/10/P1", "intermediate/P0", "intermediate/P1"}));
    // The record refers to the mesh on this stack: it goes first.
    camera->GetIntermediateRenderers().Clear(0);
}

// A frustum that would give non-finite planes draws nothing, as does a
// projector without material or one on a layer the camera does not see.
TEST_F(ProjectorTest, DrawsNothingWithoutMaterialOnAnUnseenLayerOrWithADegenerateFrustum)
{
    AddReceiver("r", Vector3f(0.0f, 2.0f, 5.0f));
    Velto::Material& material = MakeMaterial(*projectorShader, 3000);
    // Each change is applied to a new projector that would otherwise draw, so a case can fail to
    // draw for one reason only. Near is 1 here, which makes a far of 1 an empty range and 0.5 a
    // reversed one.
    const std::pair<const char*, std::function<void(Projector&)>> cases[] = {
        {"no material", [](Projector& p) { p.SetMaterial(nullptr); }},
        {"unseen layer", [&](Projector& p) { p.GetGameObject()->SetLayer(9); }},
        {"far at near", [](Projector& p) { p.SetFarClipPlane(1.0f); }},
        {"far before near", [](Projector& p) { p.SetFarClipPlane(0.5f); }},
        {"near at 0", [](Projector& p) { p.SetNearClipPlane(0.0f); }},
        {"no field of view", [](Projector& p) { p.SetFieldOfView(0.0f); }},
        {"no aspect", [](Projector& p) { p.SetAspectRatio(0.0f); }},
        {"no orthographic size",
         [](Projector& p) {
             // The size matters only in orthographic mode, so the mode has to be switched on for a
             // size of 0 to be tested.
             p.SetOrthographic(true);
             p.SetOrthographicSize(0.0f);
         }},
    };
    // Hides layer 9 alone. The other cases stay on layer 0, so the mask does not affect them.
    camera->GetSettingsInternal().cullingMask.m_Bits = ~(1u << 9);
    for (const auto& [what, change] : cases)
    {
        Projector& projector = MakeProjector(&material);
        change(projector);
        // Cleared for each case, so that a draw from one case is not blamed on the next.
        DrawLog().clear();
        projector.RenderRenderable();
        EXPECT_TRUE(DrawLog().empty()) << what;
    }
    // The same projector untouched draws.
    MakeProjector(&material).RenderRenderable();
    // Shows that the receiver, camera and material were fit for drawing all along; otherwise the
    // empty logs above would prove nothing.
    EXPECT_FALSE(DrawLog().empty());
}

TEST_F(ProjectorTest, AnOrthographicProjectorMapsItsBoxToTheUnitSquare)
{
    Projector& projector = MakeProjector(&MakeMaterial(*projectorShader, 3000));
    projector.SetOrthographic(true);
    // The size is half the height of the box, and the aspect scales it to half the width: 2 x 2 =
    // 4.
    projector.SetOrthographicSize(2.0f);
    projector.SetAspectRatio(2.0f);
    Receiver& receiver = AddReceiver("r", Vector3f(0.0f, 2.0f, 5.0f));
    projector.RenderRenderable();
    // The matrices are captured only by a draw, so the check below needs at least one.
    ASSERT_FALSE(DrawLog().empty());
    // The receiver stands on the axis, so its local point (4, 2, 0) is the upper right corner of
    // the box and must map to (1, 1). Depth plays no part in an orthographic projection.
    const Vector3f corner = Project(receiver.projector, Vector3f(4.0f, 2.0f, 0.0f));
    EXPECT_NEAR(corner.x, 1.0f, 1e-5f);
    EXPECT_NEAR(corner.y, 1.0f, 1e-5f);
}

TEST_F(ProjectorTest, StoredFormIsVersion2WithTheMaterialBeforeTheIgnoredLayers)
{
    Projector& written = MakeProjector(plain);
    TypeTree tree;
    GenerateTypeTreeForObject(written, &tree);
    EXPECT_EQ(tree.m_Type, "Projector");
    EXPECT_EQ(tree.m_Version, 2);
    std::vector<std::string> fields;
    // Name and type are compared in order, because the position of a field in the tree is its
    // position in the stored bytes.
    for (const TypeTree& child : tree.m_Children)
        fields.push_back(child.m_Name + ":" + child.m_Type);
    EXPECT_EQ(fields, (std::vector<std::string>{
                          "m_GameObject:PPtr<GameObject>", "m_Enabled:UInt8", "m_NearClipPlane:float",
                          "m_FarClipPlane:float", "m_FieldOfView:float", "m_AspectRatio:float", "m_Orthographic:bool",
                          "m_OrthographicSize:float", "m_Material:PPtr<Material>", "m_IgnoreLayers:BitField"}));
    const TypeTree* orthographic = TypeTree::FindByPath(tree, "m_Orthographic");
    ASSERT_NE(orthographic, nullptr);
    // The bool is followed by a float, and the flag asks for padding after it. Losing the flag
    // would shift every later field.
    EXPECT_NE(orthographic->m_MetaFlag & kAlignBytesFlag, 0u);

    // Every value differs from what MakeProjector sets, so a field skipped in writing or reading
    // cannot match by luck.
    written.SetNearClipPlane(0.5f);
    written.SetFarClipPlane(40.0f);
    written.SetFieldOfView(35.0f);
    written.SetAspectRatio(1.5f);
    written.SetOrthographic(true);
    written.SetOrthographicSize(3.0f);
    // Bits 4 and 5, so layers 4 and 5.
    written.SetIgnoreLayers(0x30u);
    auto* read = static_cast<Projector*>(Object::CreateByClassID(CLASS_Projector, 0, nullptr, kCreateObjectDefault));
    // Handed to the fixture's list of objects, as no game object owns this projector.
    objects.push_back(read);
    const std::vector<uint8_t> bytes = WriteObject(written);
    // Reading must use up exactly the bytes written; a smaller count would mean that the two
    // directions disagree about the layout.
    EXPECT_EQ(ReadObject(*read, bytes), bytes.size());
    EXPECT_EQ(read->GetNearClipPlane(), 0.5f);
    EXPECT_EQ(read->GetFarClipPlane(), 40.0f);
    EXPECT_EQ(read->GetFieldOfView(), 35.0f);
    EXPECT_EQ(read->GetAspectRatio(), 1.5f);
    EXPECT_TRUE(read->GetOrthographic());
    EXPECT_EQ(read->GetOrthographicSize(), 3.0f);
    EXPECT_EQ(read->GetIgnoreLayers(), 0x30u);
    // The reference resolves to the very same material object, not to a copy.
    EXPECT_EQ(read->GetMaterial(), plain);
}
} // namespace
} // namespace camera_tests
