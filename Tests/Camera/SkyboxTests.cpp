// The skybox on the recording device: the six faces or the single quad, the
// matrices it draws them with, the ones it leaves behind, and when it is not
// drawn at all.
#include "External/prismal/Library/properties.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Tests/Camera/RenderLoopTestSupport.h"

#include <cstring>

namespace camera_tests
{
namespace
{
// The comparison is exact, with no tolerance, so an expected matrix must be built by the same
// float operations as the one drawn with.
bool SkyboxSameMatrix(const Matrix4x4f& a, const Matrix4x4f& b)
{
    for (int i = 0; i < 16; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// Hands out one quad's room at a time and records every chunk drawn: its
// vertices, the pass (by binding) and the device matrices at the draw.
class RecordingDynamicVBO final : public DynamicVBO
{
public:
    // The matrices are copied at the draw because DrawSkybox puts the device's own back before it
    // returns, so a test could not read them afterwards.
    struct Chunk
    {
        // Four corners of five floats each: x, y, z, then two texture coordinates.
        float vertices[20];
        std::string pass;
        Matrix4x4f world;
        Matrix4x4f view;
        Matrix4x4f projection;
    };

    bool GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, RenderMode renderMode,
                  void** outVertices, void** outIndices) override
    {
        EXPECT_EQ(channelMask, 1u | 8u);
        EXPECT_EQ(maxVertices, 4u);
        EXPECT_EQ(maxIndices, 0u);
        EXPECT_EQ(renderMode, kDrawQuads);
        // The count goes up on refused requests too, so exactly one is refused: with refuseChunk
        // at 3, requests 0 to 2 succeed, the fourth fails and the fifth succeeds again.
        if (refuseChunk == chunksAsked++)
            return false;
        *outVertices = m_Vertices;
        *outIndices = nullptr;
        return true;
    }
    void ReleaseChunk(uint32_t actualVertices, uint32_t) override { m_Released = actualVertices; }
    void DrawChunk(const ChannelAssigns& channels, uint32_t) override
    {
        // A draw is recorded only after ReleaseChunk has reported all four corners. On a mismatch
        // the assertion leaves the function, and the chunk is missing from the list as well.
        ASSERT_EQ(m_Released, 4u);
        GfxDevice& device = GetGfxDevice();
        Chunk chunk{{},
                    PassNameOf(&channels),
                    Matrix4x4f(device.GetWorldMatrix()),
                    Matrix4x4f(device.GetViewMatrix()),
                    Matrix4x4f(device.GetProjectionMatrix())};
        // m_Vertices is handed out again for the next face, so its contents must be copied now.
        std::memcpy(chunk.vertices, m_Vertices, sizeof(m_Vertices));
        drawn.push_back(chunk);
    }

    std::vector<Chunk> drawn;
    int chunksAsked = 0;
    // The chunk (by count asked) that cannot be had; -1 none.
    int refuseChunk = -1;

private:
    float m_Vertices[20] = {};
    uint32_t m_Released = 0;
};

constexpr const char kSixSided[] = R"(Shader "Six" { SubShader {
    Pass { Name "F0" } Pass { Name "F1" } Pass { Name "F2" } Pass { Name "F3" } Pass { Name "F4" } Pass { Name "F5" }
} })";
constexpr const char kOnePass[] = R"(Shader "Cubed" { SubShader { Pass { Name "Q" } } })";

// Replaces the depth terms of a projection so that nothing is cut off at a far plane. With near
// plane n, a point at z = -n gets clip z = 0.999999n - 1.999999n = -n and w = n, which is depth
// -1. As z goes to minus infinity the depth tends to 0.999999, just inside the limit of 1.
Matrix4x4f InfiniteFar(Matrix4x4f projection, float nearPlane)
{
    projection[10] = -0.999999f;
    projection[11] = -1.0f;
    projection[14] = -1.999999f * nearPlane;
    return projection;
}

// A point p lands at scale * p + position. The position is written straight into elements 12 to 14
// after the scale, so it is not scaled itself.
Matrix4x4f Scaled(float scale, const Vector3f& position)
{
    Matrix4x4f world;
    world.SetScale(Vector3f(scale, scale, scale));
    world[12] = position.x;
    world[13] = position.y;
    world[14] = position.z;
    return world;
}

// Runs the real DrawSkybox against the recording buffer, with render settings registered for the
// tests that go through the render loop.
class SkyboxTest : public RenderLoopTest
{
protected:
    void SetUp() override
    {
        RenderLoopTest::SetUp();
        // The real skybox draw.
        SetRenderLoopSeams(nullptr);
        device.dynamicVBO = &vbo;
        Prismal::InitializeGlobalProperties();
        settings = static_cast<RenderSettings*>(
            Object::CreateByClassID(CLASS_RenderSettings, 0, nullptr, kCreateObjectDefault));
        settings->ResetToDefaults();
        ManagerTable::Set(kRenderSettings, settings);
        // Away from the origin, so a world matrix that follows the camera differs from one that
        // stays at zero.
        TransformOf(*camera).SetPosition(Vector3f(1.0f, 2.0f, 3.0f));
    }
    void TearDown() override
    {
        // The settings leave the manager table before they are destroyed, so the table does not
        // keep a pointer to a dead object.
        ManagerTable::Set(kRenderSettings, nullptr);
        Object::Destroy(settings);
        Prismal::CleanupGlobalProperties();
        device.dynamicVBO = nullptr;
        RenderLoopTest::TearDown();
    }
    std::vector<std::string> DrawnPasses() const
    {
        std::vector<std::string> passes;
        for (const auto& chunk : vbo.drawn)
            passes.push_back(chunk.pass);
        return passes;
    }
    // The near plane is a hundredth of the camera's. InfiniteFar then overwrites the depth terms,
    // so what remains of SetPerspective is the x and y scale that field of view and aspect give.
    Matrix4x4f ExpectedPerspective() const
    {
        const CameraSettings& s = camera->GetSettings();
        Matrix4x4f projection;
        projection.SetPerspective(s.fieldOfView, camera->GetAspect(), 0.01f * s.nearClip, s.farClip);
        return InfiniteFar(projection, 0.01f * s.nearClip);
    }

    RecordingDynamicVBO vbo;
    RenderSettings* settings = nullptr;
};

TEST_F(SkyboxTest, ASixPassShaderDrawsTheSixFacesInOrderAroundTheCamera)
{
    device.SetViewMatrix(camera->GetWorldToCameraMatrix().GetPtr());
    DrawSkybox(&MakeMaterial(MakeShader(kSixSided)), *camera);
    ASSERT_EQ(DrawnPasses(), (std::vector<std::string>{"F0", "F1", "F2", "F3", "F4", "F5"}));
    // Face 0 is +z, face 5 -y, as the table has them.
    const float plusZ[20] = {-1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, -1, 1, 1, 0, -1, -1, 1, 0, 0};
    const float minusY[20] = {-1, -1, 1, 0, 1, 1, -1, 1, 1, 1, 1, -1, -1, 1, 0, -1, -1, -1, 0, 0};
    EXPECT_EQ(std::memcmp(vbo.drawn[0].vertices, plusZ, sizeof(plusZ)), 0);
    EXPECT_EQ(std::memcmp(vbo.drawn[5].vertices, minusY, sizeof(minusY)), 0);
    // The loop compares with the table the faces come from, which alone would accept a wrong
    // table. The two faces written out above check the table itself.
    for (int face = 0; face < 6; ++face)
        EXPECT_EQ(std::memcmp(vbo.drawn[size_t(face)].vertices, GetSkyboxFaceVertices(face), sizeof(plusZ)), 0);
    for (const auto& chunk : vbo.drawn)
    {
        EXPECT_TRUE(SkyboxSameMatrix(chunk.projection, ExpectedPerspective()));
        // The corners lie at 1 and -1, so the cube reaches 10000 units from the camera along each
        // axis, centred on its position.
        EXPECT_TRUE(SkyboxSameMatrix(chunk.world, Scaled(10000.0f, Vector3f(1.0f, 2.0f, 3.0f))));
        EXPECT_TRUE(SkyboxSameMatrix(chunk.view, camera->GetWorldToCameraMatrix()));
    }
}

TEST_F(SkyboxTest, AOnePassShaderDrawsOneQuadFacingTheCameraWhateverItsRotation)
{
    Velto::Material& material = MakeMaterial(MakeShader(kOnePass));
    // The camera's view is not the identity, so the identity found at the draw below must have
    // been set by DrawSkybox.
    device.SetViewMatrix(camera->GetWorldToCameraMatrix().GetPtr());
    for (float degrees : {0.0f, 130.0f})
    {
        SCOPED_TRACE(degrees);
        vbo.drawn.clear();
        TransformOf(*camera).SetRotation(AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), degrees * 0.0174533f));
        camera->MarkMatricesDirty();
        DrawSkybox(&material, *camera);
        ASSERT_EQ(DrawnPasses(), (std::vector<std::string>{"Q"}));
        EXPECT_EQ(std::memcmp(vbo.drawn[0].vertices, GetSkyboxFaceVertices(1), sizeof(vbo.drawn[0].vertices)), 0);
        EXPECT_TRUE(SkyboxSameMatrix(vbo.drawn[0].view, Matrix4x4f::identity));
        // Neither rotation nor position reaches the quad: it is the same face of the table,
        // centred on the origin, both times.
        EXPECT_TRUE(SkyboxSameMatrix(vbo.drawn[0].world, Scaled(10000.0f, Vector3f(0.0f, 0.0f, 0.0f))));
        EXPECT_TRUE(SkyboxSameMatrix(vbo.drawn[0].projection, ExpectedPerspective()));
    }
}

TEST_F(SkyboxTest, AnOrthographicCameraGetsTheIdentityButForTheInfiniteFarPlane)
{
    camera->SetOrthographic(true);
    DrawSkybox(&MakeMaterial(MakeShader(kOnePass)), *camera);
    ASSERT_EQ(vbo.drawn.size(), 1u);
    // Starting from the identity, element 11 turns from 0 to -1 while element 15 stays 1. With a
    // near clip of 1, element 14 is -1.999999 * 0.01 = -0.01999999.
    EXPECT_TRUE(SkyboxSameMatrix(vbo.drawn[0].projection,
                                 InfiniteFar(Matrix4x4f::identity, 0.01f * camera->GetSettings().nearClip)));
}

TEST_F(SkyboxTest, TheDeviceMatricesAreLeftAsTheyWere)
{
    // Three different matrices, none taken from the camera, so restoring the wrong one or
    // recomputing it from the camera would show.
    Matrix4x4f view, world, projection;
    view.SetTranslate(Vector3f(1.0f, 2.0f, 3.0f));
    world.SetScale(Vector3f(2.0f, 3.0f, 4.0f));
    projection.SetPerspective(40.0f, 2.0f, 1.0f, 50.0f);
    device.SetViewMatrix(view.GetPtr());
    device.SetWorldMatrix(world.GetPtr());
    device.SetProjectionMatrix(projection.GetPtr());
    for (const char* text : {kSixSided, kOnePass})
    {
        DrawSkybox(&MakeMaterial(MakeShader(text)), *camera);
        EXPECT_TRUE(SkyboxSameMatrix(Matrix4x4f(device.GetViewMatrix()), view));
        EXPECT_TRUE(SkyboxSameMatrix(Matrix4x4f(device.GetWorldMatrix()), world));
        EXPECT_TRUE(SkyboxSameMatrix(Matrix4x4f(device.GetProjectionMatrix()), projection));
    }
    // Six faces and one quad. Without this, a DrawSkybox that drew nothing would pass the checks
    // above.
    EXPECT_EQ(vbo.drawn.size(), 7u);
}

TEST_F(SkyboxTest, AFaceWithoutChunkOrBindingIsSkipped)
{
    // Requests count from 0, so this refuses F3; F4 and F5 must still be drawn.
    vbo.refuseChunk = 3;
    DrawSkybox(&MakeMaterial(MakeShader(kSixSided)), *camera);
    EXPECT_EQ(DrawnPasses(), (std::vector<std::string>{"F0", "F1", "F2", "F4", "F5"}));

    // A grab pass sets up without a binding: its face is not drawn. It is
    // supported where render textures of any size are.
    GetGraphicsCaps().hasRenderToTexture = true;
    GetGraphicsCaps().npotSupport = kNPOTFull;
    vbo.drawn.clear();
    // The request count runs on from the first draw, and -1 matches no request.
    vbo.refuseChunk = -1;
    DrawSkybox(&MakeMaterial(MakeShader(R"(Shader "SixGrab" { SubShader {
        Pass { Name "F0" } GrabPass { } Pass { Name "F2" } Pass { Name "F3" } Pass { Name "F4" } Pass { Name "F5" }
    } })")),
               *camera);
    EXPECT_EQ(DrawnPasses(), (std::vector<std::string>{"F0", "F2", "F3", "F4", "F5"}));
}

TEST_F(SkyboxTest, OnlyClearFlag1WithAMaterialDrawsTheSkyboxInTheLoop)
{
    Velto::Material& material = MakeMaterial(MakeShader(kSixSided));
    struct Case
    {
        uint32_t clearFlags;
        bool withMaterial;
        size_t chunks;
    };
    // The flags are compared as a whole value, not as bits: 3 contains the bit of 1 and still
    // draws no skybox.
    const Case cases[] = {{1, true, 6}, {2, true, 0}, {3, true, 0}, {4, true, 0}, {1, false, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.clearFlags);
        vbo.drawn.clear();
        camera->GetSettingsInternal().clearFlags = c.clearFlags;
        settings->SetSkyboxMaterial(c.withMaterial ? PPtr<Velto::Material>(&material) : PPtr<Velto::Material>());
        // The lookup returns the material whatever the clear flags are, so the decision not to
        // draw is made elsewhere in the loop.
        EXPECT_EQ(GetCameraSkyboxMaterial(*camera), c.withMaterial ? &material : nullptr);
        Render(RenderLoop::kPathVertexLit);
        EXPECT_EQ(vbo.drawn.size(), c.chunks);
    }
}
} // namespace
} // namespace camera_tests
