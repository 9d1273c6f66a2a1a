// The particle renderer over the recording device: the quads it writes into
// the dynamic buffer for each render mode, the texture sheet, the depth sort,
// the one draw under an identity view matrix, its bounds and its membership
// of the culling scene.

#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRenderSeams.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/MeshRegistration.h"
#include "Runtime/Filters/Particles/ParticleEmitter.h"
#include "Runtime/Filters/Particles/ParticleRenderer.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/ChannelAssigns.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Common/AllocationCounter.h"
#include "Tests/GfxDevice/TestGfxDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Renders one particle system into an in-memory vertex buffer and checks the quads, the draw call
// and the bounds. The fixture installs a recording device, the render manager, the scene, a camera
// and a game object with an emitter and a renderer. Tests place particles straight into the
// emitter with SetParticles, draw under a chosen view matrix and read the corners back through
// Quad. Where the camera's velocity matters they install the drawing seams and call the camera's
// own render, so that the renderer runs inside it.
constexpr float kPi = 3.14159265f;

// Mirrors the vertex layout that the renderer writes through an untyped pointer: 12 bytes of
// position, 12 of normal, 4 of colour and 4 each for u and v.
struct Vertex
{
    Vector3f position;
    Vector3f normal;
    ColorRGBA32 color;
    float u;
    float v;
};
// The recorded bytes are read back as this struct, so padding or a changed member would shift
// every vertex after the first.
static_assert(sizeof(Vertex) == 36);

// Chunks in memory; keeps the last one and the device's view matrix at its draw.
class ParticleChunkVBO final : public DynamicVBO
{
public:
    // Requests are counted before the refusal, so a refused one still shows in chunks. The storage
    // grows but never shrinks, which keeps repeated draws free of allocations; vertices of an
    // earlier, larger draw can remain behind the current ones. There is no index memory to hand
    // out, so that pointer is null.
    bool GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, RenderMode renderMode,
                  void** outVertices, void** outIndices) override
    {
        ++chunks;
        if (refuse)
            return false;
        mask = channelMask;
        requestedVertices = maxVertices;
        requestedIndices = maxIndices;
        mode = renderMode;
        if (vertices.size() < maxVertices)
            vertices.resize(maxVertices);
        *outVertices = vertices.data();
        *outIndices = nullptr;
        return true;
    }
    void ReleaseChunk(uint32_t actualVertices, uint32_t actualIndices) override
    {
        releasedVertices = actualVertices;
        releasedIndices = actualIndices;
    }
    void DrawChunk(const ChannelAssigns&, uint32_t primitiveCount) override
    {
        ++draws;
        triangles = primitiveCount;
        // The matrix has to be copied during the draw, because the renderer puts the camera's view
        // back afterwards.
        std::memcpy(viewAtDraw.GetPtr(), GetGfxDevice().GetViewMatrix(), sizeof(float) * 16);
    }

    bool refuse = false;
    int chunks = 0;
    int draws = 0;
    uint32_t mask = 0;
    uint32_t requestedVertices = 0;
    uint32_t requestedIndices = 0;
    uint32_t releasedVertices = 0;
    uint32_t releasedIndices = 0;
    uint32_t triangles = 0;
    // Starts with a mode other than the expected quads, so the check on it cannot pass without a
    // request.
    RenderMode mode = kDrawIndexedTriangles;
    Matrix4x4f viewAtDraw;
    std::vector<Vertex> vertices;
};

// Draws the one particle renderer when the camera's render loop runs.
class DrawingSeams final : public CameraRenderSeams
{
public:
    // Runs inside Camera::Render, so the renderer sees the velocity the camera has worked out for
    // that render.
    void RenderLoop(Camera&, int32_t, VisibleNodeList&) override
    {
        if (renderer)
            renderer->Render(0, ChannelAssigns());
    }
    ParticleRenderer* renderer = nullptr;
};

// Energy equals start energy, so the particle is at the beginning of its life and shows the first
// frame of a sheet. Each colour channel has its own value, which exposes a swapped one.
Particle MakeMovingParticle(const Vector3f& position, float size, const Vector3f& velocity = Vector3f(0, 0, 0),
                            float rotation = 0.0f)
{
    Particle p{};
    p.position = position;
    p.velocity = velocity;
    p.size = size;
    p.rotation = rotation;
    p.energy = 1.0f;
    p.startEnergy = 1.0f;
    p.color = ColorRGBA32(10, 20, 30, 40);
    return p;
}

// Matrices are stored by columns, so elements 12 to 14 hold the translation.
Matrix4x4f Translation(const Vector3f& t)
{
    Matrix4x4f m = Matrix4x4f::identity;
    m.GetPtr()[12] = t.x;
    m.GetPtr()[13] = t.y;
    m.GetPtr()[14] = t.z;
    return m;
}

// Twice the signed area of the quad's outline in the view's x-y plane.
float QuadArea(const Vertex* q)
{
    // Sums the cross products of neighbouring corners without halving. A unit square (0, 0), (1,
    // 0), (1, 1), (0, 1) gives 0 + 1 + 1 + 0 = 2. The sign follows the winding, so callers looking
    // for size take the absolute value; 0 means a collapsed quad.
    float area = 0.0f;
    for (int i = 0; i < 4; ++i)
    {
        const Vector3f& a = q[i].position;
        const Vector3f& b = q[(i + 1) % 4].position;
        area += a.x * b.y - b.x * a.y;
    }
    return area;
}

// Compares the bits, so the view has to be restored exactly and not merely to within rounding.
bool SameMatrix(const Matrix4x4f& a, const Matrix4x4f& b)
{
    return std::memcmp(a.GetPtr(), b.GetPtr(), sizeof(float) * 16) == 0;
}

std::string Show(const Vector3f& v)
{
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

class ParticleRendererTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartObjectModelForTests(&RegisterMeshClasses);
        device.dynamicVBO = &vbo;
        SetGfxDevice(&device);
        manager =
            static_cast<RenderManager*>(Object::CreateByClassID(CLASS_RenderManager, 0, nullptr, kCreateObjectDefault));
        ManagerTable::Set(kRenderManager, manager);
        scene = static_cast<Velto::Scene*>(Object::CreateByClassID(CLASS_Scene, 0, nullptr, kCreateObjectDefault));
        ManagerTable::Set(kScene, scene);
        // A square window makes the view as wide as it is high, which lets the size limit tests
        // work out widths from the vertical angle alone.
        manager->SetWindowRect(Rectf(0.0f, 0.0f, 400.0f, 400.0f), nullptr);

        static const char* const kCameraComponents[] = {"Transform", nullptr};
        Velto::GameObject* cameraObject = CreateGameObjectWithComponents("camera", kCameraComponents);
        // Identifiers are kept instead of pointers, so teardown can pass over an object that no
        // longer exists.
        gameObjects.push_back(cameraObject->GetInstanceID());
        camera = static_cast<Camera*>(Object::CreateByClassID(CLASS_Camera, 0, nullptr, kCreateObjectDefault));
        camera->ResetToDefaults();
        cameraObject->AddComponentInternal(camera);
        manager->SetCurrentCamera(camera);

        static const char* const kComponents[] = {"Transform", "EllipsoidParticleEmitter", "ParticleRenderer", nullptr};
        Velto::GameObject* system = CreateGameObjectWithComponents("particles", kComponents);
        gameObjects.push_back(system->GetInstanceID());
        emitter = system->QueryComponent<EllipsoidParticleEmitter>();
        renderer = system->QueryComponent<ParticleRenderer>();
        // Large enough that no quad in the corner table is limited.
        renderer->maxParticleSize = 1000.0f;
        // This only names the renderer to draw. The seams take effect in the tests that install
        // them with SetCameraRenderSeams.
        seams.renderer = renderer;
    }
    // The seams are a member of the fixture and are uninstalled first. The game objects go while
    // the scene and render manager are still registered, and each manager's table entry is cleared
    // before the manager is destroyed. The device is removed last.
    void TearDown() override
    {
        SetCameraRenderSeams(nullptr);
        for (int32_t id : gameObjects)
            if (Velto::GameObject* gameObject = PPtr<Velto::GameObject>(id).Get())
                DestroyGameObjectHierarchy(*gameObject);
        ManagerTable::Set(kScene, nullptr);
        Object::Destroy(scene);
        ManagerTable::Set(kRenderManager, nullptr);
        Object::Destroy(manager);
        SetGfxDevice(nullptr);
    }

    Transform& SystemTransform() { return *renderer->GetGameObject()->QueryComponent<Transform>(); }
    Transform& CameraTransform() { return *camera->GetGameObject()->QueryComponent<Transform>(); }

    // Stands in for an emitter update: it replaces the particles and rebuilds the bounds from
    // their positions. The largest particle size in the info is left alone, so a test that needs
    // it sets it itself.
    void SetParticles(const std::vector<Particle>& particles)
    {
        emitter->GetParticles() = particles;
        ParticleSystemInfo& info = emitter->GetInfo();
        info.bounds.Init();
        for (const Particle& p : particles)
            info.bounds.EncapsulatePoint(p.position);
    }

    // Renders under `view` as the device's view matrix.
    void Draw(const Matrix4x4f& view)
    {
        // Calls the renderer directly, without a camera render, so the view matrix can be chosen
        // apart from the camera's transform.
        device.SetViewMatrix(view.GetPtr());
        renderer->Render(0, ChannelAssigns());
    }

    // A quad takes four consecutive vertices in particle order. The index must be below the number
    // of particles last drawn.
    const Vertex* Quad(size_t index) const { return &vbo.vertices[index * 4]; }

    void ExpectCorners(size_t quad, const Vector3f (&expected)[4], const std::string& label)
    {
        for (int i = 0; i < 4; ++i)
        {
            const Vector3f& got = Quad(quad)[i].position;
            // The tolerance covers the rounding in the sines and cosines of the quarter turns.
            EXPECT_TRUE(std::fabs(got.x - expected[i].x) < 1e-4f && std::fabs(got.y - expected[i].y) < 1e-4f &&
                        std::fabs(got.z - expected[i].z) < 1e-4f)
                << label << " quad " << quad << " corner " << i + 1 << ": " << Show(got) << " expected "
                << Show(expected[i]);
        }
    }

    TestGfxDevice device;
    ParticleChunkVBO vbo;
    DrawingSeams seams;
    RenderManager* manager = nullptr;
    Velto::Scene* scene = nullptr;
    Camera* camera = nullptr;
    EllipsoidParticleEmitter* emitter = nullptr;
    ParticleRenderer* renderer = nullptr;
    std::vector<int32_t> gameObjects;
};

// ---- Corners of every path

TEST_F(ParticleRendererTest, CornersOfEachRenderModeUnderAKnownViewMatrix)
{
    // The view only translates, so a particle at the world origin lands at o and the expected
    // corners can be written as offsets from it.
    const Matrix4x4f view = Translation(Vector3f(1.0f, 2.0f, -10.0f));
    const Vector3f o(1.0f, 2.0f, -10.0f); // the origin in view space
    struct Case
    {
        const char* label;
        int32_t mode;
        std::vector<Particle> particles;
        // The cases with a rotated particle ahead of an unrotated one look at quad 1, to show that
        // the first particle's rotation does not carry over.
        size_t quad;
        Vector3f corners[4];
        float lengthScale = 2.0f;
        // Adds to the stretch time: k = velocityScale + lengthScale × size / speed. With 0.5 + 2 ×
        // 1 / 2 = 1.5 and a speed of 2 the tail lies 3 units back.
        float velocityScale = 0.0f;
    };
    const Vector3f zero(0, 0, 0);
    const std::vector<Case> cases = {
        {"billboard",
         0,
         {MakeMovingParticle(zero, 2.0f)},
         0,
         {o + Vector3f(-1, 1, 0), o + Vector3f(1, 1, 0), o + Vector3f(1, -1, 0), o + Vector3f(-1, -1, 0)}},
        {"sorted billboard draws as a billboard",
         2,
         {MakeMovingParticle(zero, 2.0f)},
         0,
         {o + Vector3f(-1, 1, 0), o + Vector3f(1, 1, 0), o + Vector3f(1, -1, 0), o + Vector3f(-1, -1, 0)}},
        {"a mode out of range draws as a billboard",
         9,
         {MakeMovingParticle(zero, 2.0f, Vector3f(3, 0, 0))},
         0,
         {o + Vector3f(-1, 1, 0), o + Vector3f(1, 1, 0), o + Vector3f(1, -1, 0), o + Vector3f(-1, -1, 0)}},
        {"rotated billboard (pi/2)",
         0,
         {MakeMovingParticle(zero, 2.0f, zero, kPi / 2)},
         0,
         {o + Vector3f(1, 1, 0), o + Vector3f(1, -1, 0), o + Vector3f(-1, -1, 0), o + Vector3f(-1, 1, 0)}},
        {"billboard of rotation 0 after a rotated one",
         0,
         {MakeMovingParticle(zero, 2.0f, zero, kPi / 2), MakeMovingParticle(Vector3f(5, 0, 0), 2.0f)},
         1,
         {o + Vector3f(4, 1, 0), o + Vector3f(6, 1, 0), o + Vector3f(6, -1, 0), o + Vector3f(4, -1, 0)}},
        {"horizontal plane",
         4,
         {MakeMovingParticle(zero, 2.0f)},
         0,
         {o + Vector3f(-1, 0, 1), o + Vector3f(1, 0, 1), o + Vector3f(1, 0, -1), o + Vector3f(-1, 0, -1)}},
        {"horizontal plane rotated (pi/2)",
         4,
         {MakeMovingParticle(zero, 2.0f, zero, kPi / 2)},
         0,
         {o + Vector3f(1, 0, 1), o + Vector3f(1, 0, -1), o + Vector3f(-1, 0, -1), o + Vector3f(-1, 0, 1)}},
        {"horizontal plane of rotation 0 after a rotated one",
         4,
         {MakeMovingParticle(zero, 2.0f, zero, kPi / 2), MakeMovingParticle(Vector3f(5, 0, 0), 2.0f)},
         1,
         {o + Vector3f(4, 0, 1), o + Vector3f(6, 0, 1), o + Vector3f(6, 0, -1), o + Vector3f(4, 0, -1)}},
        {"vertical plane facing an unturned camera",
         5,
         {MakeMovingParticle(zero, 2.0f)},
         0,
         {o + Vector3f(-1, 1, 0), o + Vector3f(1, 1, 0), o + Vector3f(1, -1, 0), o + Vector3f(-1, -1, 0)}},
        // Head at the particle, tail k = 2 × 1 / 2 = 1 second back along the velocity.
        {"stretched",
         3,
         {MakeMovingParticle(zero, 1.0f, Vector3f(2, 0, 0))},
         0,
         {o + Vector3f(0, -0.5f, 0), o + Vector3f(-2, -0.5f, 0), o + Vector3f(-2, 0.5f, 0), o + Vector3f(0, 0.5f, 0)}},
        {"stretched with a velocity scale (k = 1.5)",
         3,
         {MakeMovingParticle(zero, 1.0f, Vector3f(2, 0, 0))},
         0,
         {o + Vector3f(0, -0.5f, 0), o + Vector3f(-3, -0.5f, 0), o + Vector3f(-3, 0.5f, 0), o + Vector3f(0, 0.5f, 0)},
         2.0f,
         0.5f},
        {"stretched in screen space runs forward",
         1,
         {MakeMovingParticle(zero, 1.0f, Vector3f(2, 0, 0))},
         0,
         {o + Vector3f(0, 0.5f, 0), o + Vector3f(2, 0.5f, 0), o + Vector3f(2, -0.5f, 0), o + Vector3f(0, -0.5f, 0)}},
    };
    for (const Case& c : cases)
    {
        renderer->stretchParticles = c.mode;
        renderer->lengthScale = c.lengthScale;
        renderer->velocityScale = c.velocityScale;
        SetParticles(c.particles);
        Draw(view);
        // Each particle must give four vertices; reading a quad that was not written would return
        // leftovers of an earlier case.
        ASSERT_EQ(vbo.releasedVertices, 4 * c.particles.size()) << c.label;
        ExpectCorners(c.quad, c.corners, c.label);
        const Vertex* q = Quad(c.quad);
        // Without a sheet the quad covers the whole texture: corner 1 takes (0, 1) and corner 3
        // takes (1, 0).
        const float us[4] = {0, 1, 1, 0};
        const float vs[4] = {1, 1, 0, 0};
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(q[i].normal, Vector3f(0, 0, 1)) << c.label;
            EXPECT_EQ(q[i].color, ColorRGBA32(10, 20, 30, 40)) << c.label;
            EXPECT_EQ(q[i].u, us[i]) << c.label << " corner " << i + 1;
            EXPECT_EQ(q[i].v, vs[i]) << c.label << " corner " << i + 1;
        }
    }
}

TEST_F(ParticleRendererTest, VerticalPlaneTurnsTowardsTheCamera)
{
    // The camera looks along +x: the plane's right axis is up × forward = -z.
    CameraTransform().SetRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), kPi / 2));
    renderer->stretchParticles = 5;
    SetParticles({MakeMovingParticle(Vector3f(0, 0, 0), 2.0f)});
    Draw(Matrix4x4f::identity);
    // Corner 1 is up minus right. With a half size of 1 that is (0, 1, 0) - (0, 0, -1) = (0, 1,
    // 1).
    const Vector3f expected[4] = {Vector3f(0, 1, 1), Vector3f(0, 1, -1), Vector3f(0, -1, -1), Vector3f(0, -1, 1)};
    ExpectCorners(0, expected, "vertical");
}

TEST_F(ParticleRendererTest, StretchedQuadsCollapseWithoutVelocityRelativeToTheCamera)
{
    for (int32_t mode : {1, 3})
    {
        renderer->stretchParticles = mode;
        renderer->cameraVelocityScale = 0.0f;
        SetParticles({MakeMovingParticle(Vector3f(0, 0, 5), 1.0f)});
        Draw(Matrix4x4f::identity);
        // At rest there is no direction to stretch along, and the area has to be exactly zero,
        // with no NaN from dividing by the speed.
        EXPECT_EQ(QuadArea(Quad(0)), 0.0f) << "mode " << mode << " at rest";
    }

    // The camera moves with the particle: its velocity comes from its render.
    SetCameraRenderSeams(&seams);
    renderer->cameraVelocityScale = 1.0f;
    for (int32_t mode : {1, 3})
    {
        renderer->stretchParticles = mode;
        SetParticles({MakeMovingParticle(Vector3f(0, 0, 5), 1.0f, Vector3f(3, 0, 0))});
        // The first render gives the camera a known last position and the second turns the move of
        // 3 units into its velocity. The particle has the same velocity, so nothing remains to
        // stretch it.
        CameraTransform().SetPosition(Vector3f(0, 0, 0));
        camera->Render(0, nullptr, "");
        CameraTransform().SetPosition(Vector3f(3, 0, 0));
        camera->Render(0, nullptr, "");
        ASSERT_EQ(camera->GetVelocity(), Vector3f(3, 0, 0)) << "no time manager: one unit of time per render";
        EXPECT_NEAR(QuadArea(Quad(0)), 0.0f, 1e-5f) << "mode " << mode << " moving with the camera";
        // Half the camera's velocity leaves a stretch.
        renderer->cameraVelocityScale = 0.5f;
        // Another step of 3 keeps the camera's velocity at 3. Half of it leaves the particle a
        // relative velocity of 3 - 1.5 = 1.5.
        CameraTransform().SetPosition(Vector3f(6, 0, 0));
        camera->Render(0, nullptr, "");
        EXPECT_GT(std::fabs(QuadArea(Quad(0))), 0.1f) << "mode " << mode;
        // Restores the full scale for the second mode's pass through the loop.
        renderer->cameraVelocityScale = 1.0f;
    }
}

// ---- Size limit

TEST_F(ParticleRendererTest, PerspectiveLimitIsAShareOfTheViewWidthAtTheParticlesDepth)
{
    // 60 degrees of vertical view on a square window: the view is 2 × tan(30°) × d wide at depth d.
    renderer->maxParticleSize = 0.25f;
    // About 11.55 units, so a limit of 0.25 cuts the particle of size 100 to about 2.89.
    const float widthAt10 = 2.0f * std::tan(kPi / 6) * 10.0f;
    // The second particle is smaller than the limit and must keep its size of 0.5, which shows
    // that the limit is not applied as a scale.
    SetParticles({MakeMovingParticle(Vector3f(0, 0, -10), 100.0f), MakeMovingParticle(Vector3f(20, 0, -10), 0.5f)});
    Draw(Matrix4x4f::identity);
    EXPECT_NEAR(Quad(0)[1].position.x - Quad(0)[0].position.x, 0.25f * widthAt10, 1e-3f) << "limited";
    EXPECT_NEAR(Quad(1)[1].position.x - Quad(1)[0].position.x, 0.5f, 1e-5f) << "smaller than the limit";
}

TEST_F(ParticleRendererTest, OrthographicLimitIsTheFarPlaneWidthShareAtAnyDepth)
{
    camera->SetOrthographic(true);
    // The size is half the height of the view, so a share of 0.25 of the 4 units allows a width of
    // 1.
    camera->SetOrthographicSize(2.0f); // 4 wide on a square window
    renderer->maxParticleSize = 0.25f;
    // The depths 2 and 50 differ widely because a limit that depended on depth would give the two
    // particles different widths.
    SetParticles({MakeMovingParticle(Vector3f(0, 0, -2), 100.0f), MakeMovingParticle(Vector3f(0, 0, -50), 100.0f)});
    Draw(Matrix4x4f::identity);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_NEAR(Quad(i)[1].position.x - Quad(i)[0].position.x, 1.0f, 1e-4f) << "particle " << i;
}

TEST_F(ParticleRendererTest, LimitIsTakenAtTheTailFrontOrPlaneEdgeDepth)
{
    renderer->maxParticleSize = 0.1f;
    renderer->lengthScale = 1.0f;
    // About 0.1155, so a depth of 110 allows a width of about 12.7 and the plane's depth of about
    // 80.7 allows about 9.3.
    const float share = 0.1f * 2.0f * std::tan(kPi / 6); // limit per unit of depth
    struct Case
    {
        int32_t mode;
        Vector3f velocity;
        // For the plane this is 10 plus half the diagonal of a quad of size 100, about 70.7. It is
        // measured from the unlimited size, before the quad is cut down.
        float depth; // where the limit is taken
    };
    // A particle of size 100 at z -10 moving along +z (towards the camera) at 1 unit a second: k = 100.
    const Case cases[] = {
        {3, Vector3f(0, 0, 1), 110.0f}, // tail 100 back
        {1, Vector3f(0, 0, -1), 110.0f}, // front 100 ahead, away from the camera
        {4, Vector3f(0, 0, 0), 10.0f + 0.70710677f * 100.0f},
    };
    for (const Case& c : cases)
    {
        renderer->stretchParticles = c.mode;
        // Off the view axis, so the stretched quads have a width across the view ray.
        SetParticles({MakeMovingParticle(Vector3f(1, 0, -10), 100.0f, c.velocity)});
        Draw(Matrix4x4f::identity);
        const Vertex* q = Quad(0);
        // The flat plane is measured along its first edge. In a stretched quad corners 2 and 3
        // form the far end, where the limit was taken.
        float width;
        if (c.mode == 4)
            width = q[1].position.x - q[0].position.x;
        else
            width = std::sqrt(SqrMagnitude(q[1].position - q[2].position)); // across the far end
        EXPECT_NEAR(width, share * c.depth, 1e-2f) << "mode " << c.mode;
    }
}

// ---- Local space

TEST_F(ParticleRendererTest, LocalSpaceEmitterDrawsThroughItsTransformWithoutScale)
{
    emitter->GetSettingsInternal().worldSpace = false;
    Transform& transform = SystemTransform();
    transform.SetPosition(Vector3f(3, 0, 0));
    transform.SetRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), kPi / 2)); // local x -> world -z
    transform.SetLocalScale(Vector3f(2, 2, 2));
    SetParticles({MakeMovingParticle(Vector3f(1, 0, 0), 1.0f)});
    Draw(Matrix4x4f::identity);
    // Local (1, 0, 0) turns into (0, 0, -1) and moves by (3, 0, 0). With the scale of 2 applied it
    // would lie at z = -2 and the quad would be twice as large.
    const Vector3f c(3, 0, -1);
    const Vector3f expected[4] = {c + Vector3f(-0.5f, 0.5f, 0), c + Vector3f(0.5f, 0.5f, 0),
                                  c + Vector3f(0.5f, -0.5f, 0), c + Vector3f(-0.5f, -0.5f, 0)};
    ExpectCorners(0, expected, "local space");

    // The camera's velocity turned into the system's space cancels the particle's.
    SetCameraRenderSeams(&seams);
    renderer->stretchParticles = 3;
    renderer->cameraVelocityScale = 1.0f;
    SetParticles({MakeMovingParticle(Vector3f(0, 0, 5), 1.0f, Vector3f(1, 0, 0))}); // local +x is world -z
    CameraTransform().SetPosition(Vector3f(0, 0, 0));
    camera->Render(0, nullptr, "");
    // The camera moves one unit along world -z, which is +x in the system's space and equals the
    // particle's own velocity. A comparison without the change of space would leave a visible
    // quad.
    CameraTransform().SetPosition(Vector3f(0, 0, -1));
    camera->Render(0, nullptr, "");
    EXPECT_NEAR(QuadArea(Quad(0)), 0.0f, 1e-5f);
}

// ---- Texture sheet

TEST_F(ParticleRendererTest, SheetFramesRunTopRowLeftToRightOverALife)
{
    renderer->uvAnimation = {4, 2, 1.0f};
    // The settings were assigned directly, so the frame table has to be rebuilt by hand before the
    // draw.
    renderer->GenerateUVFrames();
    ASSERT_EQ(renderer->GetFrameCount(), 8);
    std::vector<Particle> particles;
    for (int i = 0; i < 8; ++i)
    {
        Particle p = MakeMovingParticle(Vector3f(float(i), 0, 0), 1.0f);
        p.startEnergy = 8.0f;
        // Energy counts down from 8, so the age is i + 0.5. Sampling the middle of each frame's
        // span keeps rounding from tipping a particle into its neighbour.
        p.energy = 8.0f - (float(i) + 0.5f); // the middle of frame i's eighth of the life
        particles.push_back(p);
    }
    SetParticles(particles);
    Draw(Matrix4x4f::identity);
    for (int i = 0; i < 8; ++i)
    {
        // Columns advance u by 0.25 and the second row drops v by 0.5. Frame 5 is column 1 of row
        // 1, so its corner 1 is at (0.25, 0.5) and its corner 3 at (0.5, 0).
        const float uMin = float(i % 4) * 0.25f;
        const float vMin = 0.5f - float(i / 4) * 0.5f;
        const Vertex* q = Quad(size_t(i));
        EXPECT_FLOAT_EQ(q[0].u, uMin) << "frame " << i;
        EXPECT_FLOAT_EQ(q[0].v, vMin + 0.5f) << "frame " << i;
        EXPECT_FLOAT_EQ(q[2].u, uMin + 0.25f) << "frame " << i;
        EXPECT_FLOAT_EQ(q[2].v, vMin) << "frame " << i;
    }

    // A single tile gives no frame table at all, and the draw must then fall back to the whole
    // texture.
    renderer->uvAnimation = {1, 1, 1.0f};
    renderer->GenerateUVFrames();
    EXPECT_EQ(renderer->GetFrameCount(), 0);
    Draw(Matrix4x4f::identity);
    // Quad 3 showed the last column of the top row before, starting at u = 0.75, so a leftover
    // table would be noticed here.
    EXPECT_EQ(Quad(3)[0].u, 0.0f);
    EXPECT_EQ(Quad(3)[0].v, 1.0f);
    EXPECT_EQ(Quad(3)[2].u, 1.0f);
    EXPECT_EQ(Quad(3)[2].v, 0.0f);
}

TEST_F(ParticleRendererTest, SheetSettingsFromFilesAreRepaired)
{
    renderer->maxParticleSize = -1.0f;
    renderer->uvAnimation = {0, -3, -1.0f};
    // Tile counts below 1 become 1, while a negative size limit and negative cycles become 0.
    renderer->CheckConsistency();
    EXPECT_EQ(renderer->maxParticleSize, 0.0f);
    EXPECT_EQ(renderer->uvAnimation.xTile, 1);
    EXPECT_EQ(renderer->uvAnimation.yTile, 1);
    EXPECT_EQ(renderer->uvAnimation.cycles, 0.0f);

    // Tiles whose product overflows an int are capped, every kept frame in the sheet.
    renderer->uvAnimation = {65536, 65536, 1.0f};
    renderer->GenerateUVFrames();
    EXPECT_EQ(renderer->GetFrameCount(), ParticleRenderer::kMaxFrameCount);
    // The last frame kept lies in the final column of the top row: x is 65535 / 65536, and the top
    // row starts one tile height below 1.
    const Rectf& last = renderer->GetFrames()[renderer->GetFrameCount() - 1];
    EXPECT_FLOAT_EQ(last.x, 1.0f - 1.0f / 65536.0f);
    EXPECT_FLOAT_EQ(last.y, 1.0f - 1.0f / 65536.0f);

    // Cycles that are not a number play no animation; too many play 2^31 - 1
    // frames a life (2^31 as a float): at half the life frame 2^30 mod 3 = 1.
    renderer->uvAnimation = {3, 1, 1.0f};
    renderer->GenerateUVFrames();
    Particle half = MakeMovingParticle(Vector3f(0, 0, -5), 1.0f);
    half.energy = 0.5f;
    SetParticles({half});
    const std::pair<float, float> cases[] = {{std::nanf(""), 0.0f}, {1e30f, 1.0f / 3.0f}};
    for (const auto& [cycles, u] : cases)
    {
        // The number of cycles is read at draw time, so it can change without rebuilding the frame
        // table; the tile counts cannot.
        renderer->uvAnimation.cycles = cycles;
        Draw(Matrix4x4f::identity);
        EXPECT_FLOAT_EQ(Quad(0)[0].u, u) << "cycles " << cycles;
    }
}

// ---- Sort

TEST_F(ParticleRendererTest, SortedModeLeavesParticlesFarthestFirstAndTiesInOrder)
{
    renderer->stretchParticles = 2;
    // Distinct x marks each particle; depth is view-space z (farther is more negative).
    SetParticles({MakeMovingParticle(Vector3f(0, 0, -1), 1), MakeMovingParticle(Vector3f(1, 0, -5), 1),
                  MakeMovingParticle(Vector3f(2, 0, -3), 1), MakeMovingParticle(Vector3f(3, 0, -5), 1),
                  MakeMovingParticle(Vector3f(4, 0, 0.0f), 1), MakeMovingParticle(Vector3f(5, 0, -0.0f), 1),
                  MakeMovingParticle(Vector3f(6, 0, -3), 1)});
    Draw(Matrix4x4f::identity);
    std::vector<float> order;
    // The sort works on the emitter's own array, so the new order can be read from there and stays
    // for the next frame.
    for (const Particle& p : emitter->GetParticles())
        order.push_back(p.position.x);
    // The depths are -5 for 1 and 3, -3 for 2 and 6, -1 for 0, and zero for 4 and 5. Within each
    // tie the original order is kept, and -0 counts as equal to +0.
    EXPECT_EQ(order, (std::vector<float>{1, 3, 2, 6, 0, 4, 5}));
    // Sorting the sorted array again leaves it as it is.
    Draw(Matrix4x4f::identity);
    order.clear();
    for (const Particle& p : emitter->GetParticles())
        order.push_back(p.position.x);
    EXPECT_EQ(order, (std::vector<float>{1, 3, 2, 6, 0, 4, 5})) << "second draw";
    // The quads are drawn in that order.
    EXPECT_FLOAT_EQ(Quad(0)[0].position.x, 0.5f);

    // -0 and +0 are one depth: under a view that turns z around, a particle
    // at (-0, -0, 0) lies at depth -0 and keeps its place after one at +0.
    Matrix4x4f flip = Matrix4x4f::identity;
    // Element 10 scales z, so this view negates the depth.
    flip.GetPtr()[10] = -1.0f;
    SetParticles(
        {MakeMovingParticle(Vector3f(0.0f, 0.0f, 0.0f), 1), MakeMovingParticle(Vector3f(-0.0f, -0.0f, 0.0f), 2)});
    Draw(flip);
    ASSERT_EQ(emitter->GetParticles().size(), 2u);
    // The sizes tell the two particles apart, because their positions compare as equal.
    EXPECT_EQ(emitter->GetParticles()[0].size, 1.0f);
    EXPECT_EQ(emitter->GetParticles()[1].size, 2.0f);
}

// The sort moves the particles themselves in its last pass that is not
// skipped, and skips a pass whose digit every key shares: depths that differ
// only in the low bits, only in the exponent, or anywhere, each against a
// stable sort of the same particles, after a larger sort left bigger buffers.
TEST_F(ParticleRendererTest, SortedModeMatchesAStableSortWhicheverDigitsTheDepthsDifferIn)
{
    renderer->stretchParticles = 2;
    std::vector<float> larger(3000);
    std::vector<float> lowBits, exponents;
    // A fixed start value makes the depths the same in every run; the multiplication wraps around
    // in 32 bits by the rules of unsigned arithmetic.
    uint32_t state = 12345u;
    for (float& z : larger)
    {
        state = state * 1664525u + 1013904223u;
        // Some repeats, some -0 and +0, a wide spread of magnitudes.
        const uint32_t r = state >> 8;
        // Every multiple of 5 becomes a zero, positive if r is odd and negative if it is even.
        // Otherwise r = 999 gives -2 × 1000 = -2000 and r = 998 gives -1 × 0.01.
        z = (r % 5 == 0) ? ((r & 1) ? 0.0f : -0.0f) : -float(r % 997) * (r % 3 == 0 ? 1000.0f : 0.01f);
    }
    for (int i = 0; i < 40; ++i)
    {
        // Takes 0 to 12 steps from -1 to the next float, so the values differ only in their lowest
        // bits. Forty values over 13 steps also produce ties.
        float z = -1.0f;
        for (int step = 0; step < (i * 7) % 13; ++step)
            z = std::nextafter(z, -2.0f);
        lowBits.push_back(z);
        // Powers of two from -1 to -256 share an empty mantissa, so only the exponent bits differ;
        // i = 1 gives -32.
        exponents.push_back(-std::ldexp(1.0f, (i * 5) % 9));
    }
    // The list of 3000 has to come first, so the two lists of 40 run with buffers that are larger
    // than they need.
    const std::pair<const char*, const std::vector<float>*> cases[] = {
        {"anywhere", &larger},
        {"low bits only", &lowBits},
        {"exponent only", &exponents},
    };
    for (const auto& [name, depths] : cases)
    {
        std::vector<Particle> particles;
        // x holds the original index, which differs even where depths are equal, so a tie in the
        // wrong order is found.
        for (size_t i = 0; i < depths->size(); ++i)
            particles.push_back(MakeMovingParticle(Vector3f(float(i), 0, (*depths)[i]), 1));
        std::vector<Particle> expected = particles;
        // Ascending z means farthest first, because the view looks along -z. The comparison treats
        // -0 and +0 as equal, as the renderer's sort must.
        std::stable_sort(expected.begin(), expected.end(),
                         [](const Particle& a, const Particle& b) { return a.position.z < b.position.z; });
        SetParticles(particles);
        Draw(Matrix4x4f::identity);
        const ParticleArray& sorted = emitter->GetParticles();
        ASSERT_EQ(sorted.size(), expected.size()) << name;
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(sorted[i].position.x, expected[i].position.x) << name << " at " << i;
    }
}

// ---- The draw

TEST_F(ParticleRendererTest, OneChunkAndOneDrawUnderAnIdentityViewThenTheCamerasViewAgain)
{
    const Matrix4x4f view = Translation(Vector3f(0, 0, -7));
    SetParticles({MakeMovingParticle(Vector3f(0, 0, 0), 1), MakeMovingParticle(Vector3f(1, 0, 0), 1),
                  MakeMovingParticle(Vector3f(2, 0, 0), 1)});
    Draw(view);
    EXPECT_EQ(vbo.chunks, 1);
    EXPECT_EQ(vbo.draws, 1);
    EXPECT_EQ(vbo.mask, 15u);
    EXPECT_EQ(vbo.mode, DynamicVBO::kDrawQuads);
    // Three particles need 3 × 4 = 12 vertices. Quads are drawn without indices, and each counts
    // as two triangles, giving 6.
    EXPECT_EQ(vbo.requestedVertices, 12u);
    EXPECT_EQ(vbo.requestedIndices, 0u);
    EXPECT_EQ(vbo.releasedVertices, 12u);
    EXPECT_EQ(vbo.releasedIndices, 0u);
    EXPECT_EQ(vbo.triangles, 6u);
    // The corners are already in view space, so a view other than identity at the draw would
    // transform them twice.
    EXPECT_TRUE(SameMatrix(vbo.viewAtDraw, Matrix4x4f::identity));
    // Whatever is drawn after the particles relies on the camera's view being back in place.
    EXPECT_TRUE(SameMatrix(Matrix4x4f(device.GetViewMatrix()), view));
}

TEST_F(ParticleRendererTest, NothingIsDrawnWithoutParticlesOrAChunk)
{
    Draw(Matrix4x4f::identity);
    // An empty system must not even ask for a chunk.
    EXPECT_EQ(vbo.chunks, 0) << "no particles";

    SetParticles({MakeMovingParticle(Vector3f(0, 0, -3), 1)});
    vbo.refuse = true;
    Draw(Matrix4x4f::identity);
    // The request was made and refused, so the renderer has to leave without writing vertices or
    // drawing.
    EXPECT_EQ(vbo.chunks, 1);
    EXPECT_EQ(vbo.draws, 0) << "refused chunk";

    vbo.refuse = false;
    // The fixture's emitter pointer must not be used after this line. The chunk count stays at 1
    // because the renderer finds no emitter to draw from.
    ASSERT_TRUE(DestroyObjectChecked(emitter, true));
    Draw(Matrix4x4f::identity);
    EXPECT_EQ(vbo.chunks, 1) << "no emitter";
}

TEST_F(ParticleRendererTest, ASteadySystemAllocatesNothingPerFrame)
{
    std::vector<Particle> particles;
    // Only 13 depths are shared by 500 particles, so the sorted mode works through many ties; a
    // velocity and a rotation give the other modes something to compute.
    for (int i = 0; i < 500; ++i)
        particles.push_back(
            MakeMovingParticle(Vector3f(float(i % 7), 0, -float(i % 13)), 1.0f, Vector3f(1, 0, 0), 0.1f));
    SetParticles(particles);
    for (int32_t mode = 0; mode <= 5; ++mode)
    {
        renderer->stretchParticles = mode;
        // The first two draws let the vertex storage and any working buffers of this mode reach
        // their size, so the third one can be counted alone.
        Draw(Matrix4x4f::identity);
        Draw(Matrix4x4f::identity);
        allocation_counter::Scope scope;
        Draw(Matrix4x4f::identity);
        EXPECT_EQ(scope.Count(), 0u) << "mode " << mode;
    }
}

// ---- Bounds and the culling scene

TEST_F(ParticleRendererTest, BoundsGrowByTheLargestParticleAndTails)
{
    AABB box;
    // Set by hand because no emitter update runs here to work it out.
    emitter->GetInfo().maxParticleSize = 2.0f;
    SetParticles(
        {MakeMovingParticle(Vector3f(1, 0, 0), 1.0f, Vector3f(2, 0, 0)), MakeMovingParticle(Vector3f(3, 2, 0), 1.0f)});
    // Half the diagonal of a quad of size 2, about 1.41. A quad turned to any angle stays within
    // that distance of its centre.
    const float g = 2.0f * 0.70710677f;
    renderer->GetWorldAABB(box);
    // The positions span 1 to 3 in x and 0 to 2 in y, so the centre is (2, 1, 0) and each half
    // extent of 1 grows by g. The box is flat in z and gets g alone.
    EXPECT_EQ(box.GetCenter(), Vector3f(2, 1, 0));
    EXPECT_EQ(box.GetExtent(), Vector3f(1 + g, 1 + g, g));

    // Mode 3: the first particle's tail at 1 - 2 × (0.5 + 2 × 1 / 2) = -2.
    renderer->stretchParticles = 3;
    renderer->velocityScale = 0.5f;
    renderer->lengthScale = 2.0f;
    renderer->GetWorldAABB(box);
    // With the tail the box runs from -2 to 3 in x, so its centre is 0.5 and its half width 2.5
    // before g. The second particle has no velocity and adds no tail.
    EXPECT_FLOAT_EQ(box.GetCenter().x, 0.5f);
    EXPECT_FLOAT_EQ(box.GetExtent().x, 2.5f + g);

    // Empty: all particles died, the box is the empty one.
    renderer->stretchParticles = 0;
    // The size and the former bounds must not leave a box behind once no particle is left.
    SetParticles({});
    renderer->GetWorldAABB(box);
    EXPECT_EQ(box, AABB::zero);
    renderer->GetLocalAABB(box);
    EXPECT_EQ(box, AABB::zero);
}

TEST_F(ParticleRendererTest, LocalAndWorldBoxesFollowTheSpaceOfTheEmitter)
{
    Transform& transform = SystemTransform();
    transform.SetPosition(Vector3f(10, 0, 0));
    transform.SetRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), kPi / 2));
    // A size of 0 removes the margin, so the boxes show the particle positions alone.
    emitter->GetInfo().maxParticleSize = 0.0f;
    SetParticles({MakeMovingParticle(Vector3f(1, 0, 0), 1.0f), MakeMovingParticle(Vector3f(3, 0, 0), 1.0f)});
    AABB box;

    // World space: the particles are where they are; the local box is in the transform's space.
    renderer->GetWorldAABB(box);
    EXPECT_EQ(box.GetCenter(), Vector3f(2, 0, 0));
    // The centre lies 2 - 10 = -8 along world x from the transform. After the quarter turn local z
    // points along world x, so that distance appears in z.
    renderer->GetLocalAABB(box);
    EXPECT_NEAR(box.GetCenter().z, -8.0f, 1e-4f); // world -x is local +z... 8 units behind
    EXPECT_NEAR(box.GetCenter().x, 0.0f, 1e-4f);

    emitter->GetSettingsInternal().worldSpace = false;
    renderer->GetLocalAABB(box);
    EXPECT_EQ(box.GetCenter(), Vector3f(2, 0, 0));
    // Now the centre (2, 0, 0) is local: it turns into (0, 0, -2) and moves to (10, 0, -2). The
    // half extent of 1 along x turns into z with it.
    renderer->GetWorldAABB(box);
    EXPECT_NEAR(box.GetCenter().x, 10.0f, 1e-4f);
    EXPECT_NEAR(box.GetCenter().z, -2.0f, 1e-4f);
    EXPECT_NEAR(box.GetExtent().z, 1.0f, 1e-4f);
}

TEST_F(ParticleRendererTest, SystemLeavesTheSceneWhenItsParticlesDieAndReturns)
{
    renderer->SetEnabled(true);
    // Joining and leaving the scene is deferred: it happens when the pending updates are
    // processed, which is why each step below ends with this call.
    Renderer::ProcessPendingUpdates();
    EXPECT_FALSE(renderer->IsInScene()) << "no particles yet";

    SetParticles({MakeMovingParticle(Vector3f(0, 0, 0), 1.0f)});
    // With emission off, the updates below cannot add particles, so the array holds just what
    // SetParticles put there.
    emitter->GetSettingsInternal().emit = false;
    emitter->Update(0.02f); // schedules the renderer's update
    EXPECT_TRUE(renderer->IsPendingUpdate());
    Renderer::ProcessPendingUpdates();
    EXPECT_TRUE(renderer->IsInScene());

    SetParticles({});
    // The emitter has to schedule the renderer even when its array is empty, otherwise the
    // renderer would never learn that it should leave the scene.
    emitter->Update(0.02f);
    Renderer::ProcessPendingUpdates();
    EXPECT_FALSE(renderer->IsInScene()) << "all died";

    SetParticles({MakeMovingParticle(Vector3f(0, 0, 0), 1.0f)});
    emitter->Update(0.02f);
    Renderer::ProcessPendingUpdates();
    EXPECT_TRUE(renderer->IsInScene()) << "particles again";

    // Without an emitter the renderer leaves the pending list.
    ASSERT_TRUE(DestroyObjectChecked(emitter, true));
    // The update is requested by hand, as no emitter is left to do it. The renderer must clear the
    // request itself, or it would stay pending.
    renderer->SetPendingUpdate(true);
    renderer->UpdateRenderer();
    EXPECT_FALSE(renderer->IsPendingUpdate());
}
} // namespace
