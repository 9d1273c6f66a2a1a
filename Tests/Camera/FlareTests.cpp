// Lens flares: the image layouts, how a flare's elements are laid out and
// coloured, fading by visibility (viewport, far plane, the ray cast), the
// flare manager's records and per-camera fades, drawing through a camera's
// flare layer, and the flares of lights and LensFlare components.
#include "External/prismal/Library/properties.h"
#include "External/prismal/Library/texenv.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/ChannelAssigns.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/Clock.h"
#include "Runtime/Utilities/FastPropertyName.h"
#include "Tests/Camera/HaloFlareTestSupport.h"

#include <cmath>

namespace halo_flare_tests
{
namespace
{
// Compares exactly, without a tolerance: the tests that use it expect identity or a matrix put
// back unchanged.
bool FlareSameMatrix(const Matrix4x4f& a, const Matrix4x4f& b)
{
    for (int i = 0; i < 16; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// A white element that ignores the light's colour and keeps its size at any brightness, so a test
// sees only what it sets itself. Fading with brightness stays on and rotation stays off.
FlareElement Element(float position, float size = 1.0f)
{
    FlareElement element;
    element.m_Position = position;
    element.m_Size = size;
    element.m_Color = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    element.m_UseLightColor = false;
    element.m_Zoom = false;
    return element;
}

// Adds a flare layer to the base fixture's camera and replaces the clock by a stepped one, so that
// fades move by known amounts. Tests add records through AddFlareAt, advance with NextFrame and
// read the result with Fade.
class FlareTest : public HaloFlareTest
{
protected:
    void SetUp() override
    {
        // The base comes first because the camera and the time manager used below are ready only
        // after it.
        HaloFlareTest::SetUp();
        AddComponent<FlareLayer>(*camera->GetGameObject());
        // A stepped clock of 0.02 s: the frame's delta is 0.02.
        clock = std::make_unique<ScopedClockSource>(stepped);
        // The frame counts in the fading tests rest on the delta of 0.02 that stands after this
        // reset and the two updates.
        time->ResetTime();
        time->Update();
        time->Update();
    }
    void TearDown() override
    {
        // Undone in reverse order: the stepped clock goes before the base fixture.
        clock.reset();
        HaloFlareTest::TearDown();
    }
    // Advances the time and then the fades, without drawing. Only the fixture's camera is updated;
    // a second camera needs its own UpdateVisibility call.
    void NextFrame()
    {
        stepped.Step();
        time->Update();
        GetFlareManager().UpdateVisibility(*camera);
    }
    // The handle is the index into the camera's fades. GetFades gives null while the camera's
    // flare layer is disabled, so call this only when it is enabled.
    float Fade(int32_t handle) const { return (*GetFlareManager().GetFades(*camera))[size_t(handle)]; }
    // A positional flare at world `position` on layer 0 that ignores no layer.
    int32_t AddFlareAt(const Vector3f& position, Flare* flare = nullptr, int32_t ignoreMask = 0, bool infinite = false)
    {
        FlareManager& flares = GetFlareManager();
        const int32_t handle = flares.AddFlare();
        // Without a flare a new one is made. Brightness is 1 and the layer mask 1 is the bit of
        // layer 0. With `infinite` set, `position` is read as a direction.
        flares.UpdateFlare(handle, flare ? flare : &MakeFlare(), position, infinite, 1.0f,
                           ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f), 1, ignoreMask);
        return handle;
    }
    RaycastDouble& InstallRaycastDouble()
    {
        auto* physics = static_cast<RaycastDouble*>(Object::CreateByClassID(RaycastDouble::kClassID, 0, nullptr, 0));
        // From here on the manager's visibility rays go to this double. The caller keeps the
        // reference to set `hit` and to read back the last ray.
        ManagerTable::Set(kPhysicsManager, physics);
        return *physics;
    }
    // Frames until the fade reaches `target` (at most 100).
    int FramesUntil(int32_t handle, float target)
    {
        int frames = 0;
        // Compares for equality, so it suits only targets the fade lands on exactly, such as the
        // ends 0 and 1 where it is clamped. A result of 100 means the target was not reached; 0
        // means the fade was there already.
        while (Fade(handle) != target && frames < 100)
        {
            NextFrame();
            ++frames;
        }
        return frames;
    }

    SteppedClockSource stepped{0.02};
    std::unique_ptr<ScopedClockSource> clock;
    ChannelAssigns channels;
};

// ---- Layouts

TEST(FlareLayoutTest, ImagesSitWhereTheLayoutPutsThem)
{
    // Different insets for u and v, so that swapped axes would show.
    const float hu = 0.01f, hv = 0.02f;
    struct Case
    {
        int32_t layout;
        uint32_t image;
        FlareImageRect expected;
    };
    // Here v counts from the top of the image. Image 10 of layout 1 is the last of the small
    // cells, 0.25 wide and 0.125 high, that fill the bottom right quarter: u runs from 0.75 to 1
    // and v from 0.875 to 1, each edge then moved inwards by hu or hv.
    const Case cases[] = {
        // Layout 0: the top half, then quarter cells of the bottom half.
        {0, 0, {hu, 1.0f - hu, hv, 0.5f - hv}},
        {0, 1, {hu, 0.5f - hu, 0.5f + hv, 0.75f - hv}},
        {0, 4, {0.5f + hu, 1.0f - hu, 0.75f + hv, 1.0f - hv}},
        // Layout 1: the three large images are not inset at their left and top.
        {1, 0, {0.0f, 1.0f - hu, 0.0f, 0.5f - hv}},
        {1, 1, {0.0f, 0.5f - hu, 0.5f, 0.75f - hv}},
        {1, 2, {0.0f, 0.5f - hu, 0.75f, 1.0f - hv}},
        {1, 3, {0.5f + hu, 0.75f - hu, 0.5f + hv, 0.625f - hv}},
        {1, 10, {0.75f + hu, 1.0f - hu, 0.875f + hv, 1.0f - hv}},
        // Layout 3: a 2 x 2 grid; image 3 is the bottom-right cell.
        {3, 0, {hu, 0.5f - hu, hv, 0.5f - hv}},
        {3, 1, {0.5f + hu, 1.0f - hu, hv, 0.5f - hv}},
        {3, 3, {0.5f + hu, 1.0f - hu, 0.5f + hv, 1.0f - hv}},
        // Layout 2: one cell.
        {2, 0, {hu, 1.0f - hu, hv, 1.0f - hv}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "layout " << c.layout << " image " << c.image);
        const FlareImageRect r = GetFlareImageRect(c.layout, c.image, hu, hv);
        EXPECT_FLOAT_EQ(r.uLeft, c.expected.uLeft);
        EXPECT_FLOAT_EQ(r.uRight, c.expected.uRight);
        EXPECT_FLOAT_EQ(r.vTop, c.expected.vTop);
        EXPECT_FLOAT_EQ(r.vBottom, c.expected.vBottom);
    }
}

// ---- One flare's elements

TEST_F(FlareTest, DefaultsAndHalfTexelSizes)
{
    // Starts from layout 5, so that reading 0 below shows that the reset wrote the layout.
    Flare& flare = MakeFlare(5);
    flare.ResetToDefaults();
    EXPECT_EQ(flare.GetTextureLayout(), 0);
    EXPECT_TRUE(flare.GetUseFog());
    ASSERT_EQ(flare.GetElements().size(), 1u);
    const FlareElement& e = flare.GetElements()[0];
    EXPECT_EQ(e.m_ImageIndex, 0u);
    EXPECT_EQ(e.m_Position, 0.0f);
    EXPECT_EQ(e.m_Size, 0.5f);
    EXPECT_EQ(e.m_Color, ColorRGBAf(1.0f, 1.0f, 1.0f, 0.0f));
    EXPECT_TRUE(e.m_UseLightColor && e.m_Zoom && e.m_Fade);
    EXPECT_FALSE(e.m_Rotate);
    // -1 stands for "not worked out yet". The draw below replaces it with half the texture's texel
    // size: 1/64 gives 1/128 and 1/32 gives 1/64. AfterLoad puts -1 back.
    EXPECT_EQ(flare.GetHalfTexelU(), -1.0f);

    auto* texture = static_cast<Texture2D*>(Object::CreateByClassID(CLASS_Texture2D, 0, nullptr, 0));
    objects.push_back(texture->GetInstanceID());
    texture->SetTexelSize(1.0f / 64.0f, 1.0f / 32.0f);
    flare.SetTexture(texture);
    flare.Draw(Vector3f(0.0f, 0.0f, -10.0f), 1.0f, ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f), channels);
    EXPECT_EQ(flare.GetHalfTexelU(), 1.0f / 128.0f);
    EXPECT_EQ(flare.GetHalfTexelV(), 1.0f / 64.0f);
    // Layout 0 image 0 with those insets; v counts from the bottom.
    ASSERT_EQ(vbo.chunks.size(), 1u);
    // Vertex 0 is the top right corner. Its u is the right edge, 1 - 1/128; the top edge lies 1/64
    // from the top, which is 1 - 1/64 counted from the bottom.
    EXPECT_FLOAT_EQ(vbo.chunks[0].vertices[0].uv.x, 1.0f - 1.0f / 128.0f);
    EXPECT_FLOAT_EQ(vbo.chunks[0].vertices[0].uv.y, 1.0f - 1.0f / 64.0f);
    flare.AfterLoad(0);
    EXPECT_EQ(flare.GetHalfTexelU(), -1.0f);
    EXPECT_EQ(flare.GetHalfTexelV(), -1.0f);
}

TEST_F(FlareTest, ElementsLieAlongTheLineThroughTheCentreUprightAndUnmirrored)
{
    Flare& flare = MakeFlare(3);
    flare.SetUseFog(false);
    flare.SetElements({Element(0.0f), Element(1.0f), Element(2.0f, 2.0f)});
    const Vector3f p(2.0f, 1.0f, -10.0f);
    flare.Draw(p, 1.0f, ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f), channels);
    // The three elements share one chunk and one draw call, with four vertices each.
    ASSERT_EQ(vbo.chunks.size(), 1u);
    const RecordingVBO::Chunk& chunk = vbo.chunks[0];
    EXPECT_EQ(chunk.mode, DynamicVBO::kDrawQuads);
    EXPECT_EQ(chunk.channelMask, 1u | 4u | 8u);
    ASSERT_EQ(chunk.vertices.size(), 12u);
    ASSERT_EQ(chunk.draws.size(), 1u);

    // A centre is p times (1 - position): for p = (2, 1), position 0 gives (2, 1), 1 gives (0, 0)
    // and 2 gives (-2, -1). The half size is 0.01 x 10 x size, so 0.1 for size 1 and 0.2 for size
    // 2.
    struct Centre
    {
        float x, y, half;
    };
    // h = 0.01 x p.z x size; at 1 on the view axis, at 2 mirrored.
    const Centre centres[] = {{2.0f, 1.0f, 0.1f}, {0.0f, 0.0f, 0.1f}, {-2.0f, -1.0f, 0.2f}};
    // Image 0 of a 2 x 2 grid, no texture: u 0..0.5, v 0..0.5 from the top.
    for (size_t e = 0; e < 3; ++e)
    {
        SCOPED_TRACE(e);
        const Vertex* v = &chunk.vertices[4 * e];
        const Centre& c = centres[e];
        // Top right, top left, bottom left, bottom right: the image's top
        // right corner at the top right.
        const float expected[4][4] = {{c.x + c.half, c.y + c.half, 0.5f, 1.0f},
                                      {c.x - c.half, c.y + c.half, 0.0f, 1.0f},
                                      {c.x - c.half, c.y - c.half, 0.0f, 0.5f},
                                      {c.x + c.half, c.y - c.half, 0.5f, 0.5f}};
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_FLOAT_EQ(v[i].position.x, expected[i][0]) << i;
            EXPECT_FLOAT_EQ(v[i].position.y, expected[i][1]) << i;
            // Only x and y move along the line; the depth is the flare's own for all elements.
            EXPECT_EQ(v[i].position.z, -10.0f) << i;
            EXPECT_FLOAT_EQ(v[i].uv.x, expected[i][2]) << i;
            EXPECT_FLOAT_EQ(v[i].uv.y, expected[i][3]) << i;
        }
    }
}

TEST_F(FlareTest, RotationZoomAndTheDirectionFallback)
{
    Flare& flare = MakeFlare(2);
    flare.SetUseFog(false);
    FlareElement rotated = Element(0.0f);
    rotated.m_Rotate = true;
    FlareElement zoomed = Element(0.0f);
    zoomed.m_Zoom = true;
    flare.SetElements({rotated, zoomed});
    // Direction (0.6, 0.8); h = -0.1: a = 1.4 h 0.6, c = 1.4 h 0.8.
    flare.Draw(Vector3f(3.0f, 4.0f, -10.0f), 0.5f, ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f), channels);
    const Vertex* v = vbo.chunks[0].vertices.data();
    // Both values are negative because the depth is: a = -0.084 and c = -0.112. Vertex 0 thus lies
    // at (3.084, 4.112), further out from the view's centre along the flare's direction, and
    // vertex 1 at (2.888, 4.084), a quarter turn on. The rotated element has zoom off, so the
    // brightness of 0.5 does not shrink it.
    const float a = 1.4f * -0.1f * 0.6f, c = 1.4f * -0.1f * 0.8f;
    EXPECT_FLOAT_EQ(v[0].position.x, 3.0f - a);
    EXPECT_FLOAT_EQ(v[0].position.y, 4.0f - c);
    EXPECT_FLOAT_EQ(v[1].position.x, 3.0f + c);
    EXPECT_FLOAT_EQ(v[1].position.y, 4.0f - a);
    // Zoom scales by the brightness: h = 0.01 x 0.5 x -10.
    EXPECT_FLOAT_EQ(v[4].position.x, 3.0f + 0.05f);

    // On the view axis the direction is (1, 0).
    vbo.chunks.clear();
    flare.Draw(Vector3f(0.001f, 0.0f, -10.0f), 1.0f, ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f), channels);
    // Fetched again, because clearing the chunks destroyed the vertices that v pointed to.
    v = vbo.chunks[0].vertices.data();
    // With direction (1, 0), a is -0.14 and c is 0: the corner moves 0.14 along x and stays level
    // in y.
    EXPECT_FLOAT_EQ(v[0].position.x, 0.001f + 0.14f);
    EXPECT_FLOAT_EQ(v[0].position.y, 0.0f);
}

TEST_F(FlareTest, ColoursFollowTheLightBrightnessAndFog)
{
    Flare& flare = MakeFlare(0);
    FlareElement own = Element(0.0f);
    own.m_Color = ColorRGBAf(1.0f, 0.5f, 0.25f, 1.0f);
    // Three elements differ only in their switches: own colour faded, own times light unfaded, and
    // own times light faded. One draw covers them at vertices 0, 4 and 8.
    FlareElement lit = own;
    lit.m_UseLightColor = true;
    lit.m_Fade = false;
    FlareElement litFaded = lit;
    litFaded.m_Fade = true;
    flare.SetElements({own, lit, litFaded});
    flare.SetUseFog(false);
    const ColorRGBAf light(0.5f, 1.0f, 1.0f, 1.0f);
    flare.Draw(Vector3f(0.0f, 0.0f, -10.0f), 0.5f, light, channels);
    const Vertex* v = vbo.chunks[0].vertices.data();
    // Channels are rounded, not cut: 0.5 x 255 = 127.5 gives 128, 0.25 gives 64 and 0.125 gives
    // 32.
    EXPECT_EQ(v[0].color, ColorRGBA32(128, 64, 32, 128)); // own x b
    // Fading is off here, so the brightness of 0.5 leaves the alpha at 255.
    EXPECT_EQ(v[4].color, ColorRGBA32(128, 128, 64, 255)); // own x light
    EXPECT_EQ(v[8].color, ColorRGBA32(64, 64, 32, 128)); // own x light x b

    // BGRA devices get red and blue swapped.
    GetGraphicsCaps().swapVertexColorRB = true;
    vbo.chunks.clear();
    flare.Draw(Vector3f(0.0f, 0.0f, -10.0f), 0.5f, light, channels);
    EXPECT_EQ(vbo.chunks[0].vertices[0].color, ColorRGBA32(32, 64, 128, 128));
    // The caps are global state, so the switch is put back before anything else draws.
    GetGraphicsCaps().swapVertexColorRB = false;

    // With fog: b x (1 - fog amount at p.z); 1 - exp(-(0.05 x 10)^2) = 0.2212.
    settings->SetFog(true);
    settings->SetFogDensity(0.05f);
    flare.SetUseFog(true);
    flare.SetElements({Element(0.0f)});
    vbo.chunks.clear();
    flare.Draw(Vector3f(0.0f, 0.0f, -10.0f), 1.0f, light, channels);
    // 1 - 0.2212 = 0.7788 is left, and 0.7788 x 255 = 198.6 rounds to 199. Alpha is dimmed along
    // with the colour.
    EXPECT_EQ(vbo.chunks[0].vertices[0].color, ColorRGBA32(199, 199, 199, 199));
}

// ---- Fading

TEST_F(FlareTest, FadingInTakes17FramesAndOut34AtAStepped002Clock)
{
    // The frame counts below hold only for this delta, so it is checked first.
    ASSERT_FLOAT_EQ(time->GetDeltaTime(), 0.02f);
    RaycastDouble& physics = InstallRaycastDouble();
    const int32_t handle = AddFlareAt(Vector3f(0.0f, 0.0f, 10.0f));
    EXPECT_EQ(Fade(handle), 0.0f);
    // The fade rises by 0.06 a frame, 3 x 0.02. After 16 frames it is 0.96, and the 17th is
    // clamped to 1.
    EXPECT_EQ(FramesUntil(handle, 1.0f), 17);
    // The ray went from the camera to the flare against every layer.
    EXPECT_EQ(physics.lastOrigin, Vector3f(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(physics.lastDirection, Vector3f(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(physics.lastDistance, 10.0f);
    EXPECT_EQ(physics.lastLayerMask, -1);

    physics.hit = true;
    // Falling is half as fast, 0.03 a frame: 33 frames leave 0.01, and the 34th is clamped to 0.
    EXPECT_EQ(FramesUntil(handle, 0.0f), 34);
}

TEST_F(FlareTest, AFlareOutOfSightFadesOut)
{
    struct Case
    {
        const char* name;
        Vector3f position;
    };
    const Case cases[] = {
        {"left of the viewport", Vector3f(-100.0f, 0.0f, 10.0f)},
        {"above the viewport", Vector3f(0.0f, 100.0f, 10.0f)},
        {"beyond the far plane", Vector3f(0.0f, 0.0f, 1000.5f)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int32_t handle = AddFlareAt(Vector3f(0.0f, 0.0f, 10.0f));
        // No ray-cast double is installed in this test, and the flare still fades in fully.
        ASSERT_EQ(FramesUntil(handle, 1.0f), 17);
        // Moves the same record, so its fade of 1 is kept and the next frame starts from there.
        GetFlareManager().UpdateFlare(handle, &MakeFlare(), c.position, false, 1.0f, ColorRGBAf(1, 1, 1, 1), 1, 0);
        NextFrame();
        // One step down, 1 - 0.03: a flare that leaves the view dims gradually and does not vanish
        // at once.
        EXPECT_FLOAT_EQ(Fade(handle), 0.97f);
        // Frees the record, so the next case starts again with a fade of 0 and needs the full 17
        // frames.
        GetFlareManager().DeleteFlare(handle);
    }
}

TEST_F(FlareTest, AFlareOnAnIgnoredLayerNeverFadesIn)
{
    RaycastDouble& physics = InstallRaycastDouble();
    // Ignore mask 1 covers layer 0, the layer the flare itself is on.
    const int32_t handle = AddFlareAt(Vector3f(0.0f, 0.0f, 10.0f), nullptr, 1);
    // More than the 17 frames that a full fade-in takes.
    for (int i = 0; i < 20; ++i)
        NextFrame();
    EXPECT_EQ(Fade(handle), 0.0f);
    // The layer test comes before the ray, so an ignored flare costs no cast.
    EXPECT_EQ(physics.casts, 0);
}

TEST_F(FlareTest, AnInfiniteFlareLooksAgainstItsDirection)
{
    RaycastDouble& physics = InstallRaycastDouble();
    // Shining along -z: the source lies ahead of the camera.
    const int32_t handle = AddFlareAt(Vector3f(0.0f, 0.0f, -1.0f), nullptr, 6, true);
    NextFrame();
    EXPECT_FLOAT_EQ(Fade(handle), 0.06f);
    // The stored direction (0, 0, -1) is the way the light travels; the ray goes the opposite way,
    // towards the source.
    EXPECT_EQ(physics.lastDirection, Vector3f(0.0f, 0.0f, 1.0f));
    // A flare given by a direction has no distance to its source, so the ray gets a fixed length.
    EXPECT_EQ(physics.lastDistance, 10000.0f);
    // The ignore mask is inverted for the cast: ~6 hits all layers except 1 and 2.
    EXPECT_EQ(physics.lastLayerMask, ~6);

    // Off to the side, out of view.
    const int32_t aside = AddFlareAt(Vector3f(-1.0f, 0.0f, -0.1f), nullptr, 6, true);
    // The source lies towards (1, 0, 0.1), ten times as far to the side as ahead, so the fade does
    // not leave 0.
    NextFrame();
    EXPECT_EQ(Fade(aside), 0.0f);
}

// ---- Records and cameras

TEST_F(FlareTest, RecordsAreReusedWithEveryFadeAtZero)
{
    FlareManager& flares = GetFlareManager();
    const int32_t first = AddFlareAt(Vector3f(0.0f, 0.0f, 10.0f));
    const int32_t second = AddFlareAt(Vector3f(0.0f, 0.0f, 10.0f));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    Camera& other = MakeCamera();
    AddComponent<FlareLayer>(*other.GetGameObject());
    for (int i = 0; i < 5; ++i)
    {
        NextFrame();
        // Each camera keeps its own fades, and NextFrame updates only the fixture's camera.
        flares.UpdateVisibility(other);
    }
    ASSERT_GT(Fade(first), 0.0f);
    EXPECT_GT((*flares.GetFades(other))[0], 0.0f);

    flares.DeleteFlare(first);
    EXPECT_FALSE(flares.GetFlares()[0].used);
    // The freed slot 0 is handed out again, although slot 1 is in use behind it.
    EXPECT_EQ(flares.AddFlare(), 0);
    EXPECT_TRUE(flares.GetFlares()[0].used);
    // Reuse has to zero the slot for both cameras, or the new flare would start with the old one's
    // fade. The neighbour at index 1 keeps its value.
    EXPECT_EQ(Fade(first), 0.0f);
    EXPECT_EQ((*flares.GetFades(other))[0], 0.0f);
    EXPECT_GT(Fade(second), 0.0f);

    // A new record grows every camera's fades by a 0.
    EXPECT_EQ(flares.AddFlare(), 2);
    EXPECT_EQ(flares.GetFades(other)->size(), 3u);
    EXPECT_EQ((*flares.GetFades(other))[2], 0.0f);
    const FlareRecord& fresh = flares.GetFlares()[2];
    EXPECT_EQ(fresh.flare, 0);
    EXPECT_EQ(fresh.layerMask, -1);
    // With all bits set in both masks a fresh record counts as being on an ignored layer, so it
    // cannot fade in before UpdateFlare fills it.
    EXPECT_EQ(fresh.ignoreMask, -1);
    EXPECT_EQ(fresh.brightness, 0.0f);

    // A missing flare stores 0.
    flares.UpdateFlare(second, nullptr, Vector3f(0, 0, 0), false, 1.0f, ColorRGBAf(1, 1, 1, 1), 1, 0);
    EXPECT_EQ(flares.GetFlares()[1].flare, 0);
}

TEST_F(FlareTest, AFlareLayerEnabledLaterStartsEveryFadeAtZero)
{
    const int32_t handle = AddFlareAt(Vector3f(0.0f, 0.0f, 10.0f));
    // Brings the fade to 1 first, so that the 0 after enabling again can only come from new fades.
    FramesUntil(handle, 1.0f);
    FlareLayer& layer = *camera->GetGameObject()->QueryComponent<FlareLayer>();
    layer.SetEnabled(false);
    // Disabling the layer drops the camera's whole set of fades, which is why the pointer is null.
    EXPECT_EQ(GetFlareManager().GetFades(*camera), nullptr);
    layer.SetEnabled(true);
    ASSERT_NE(GetFlareManager().GetFades(*camera), nullptr);
    EXPECT_EQ(Fade(handle), 0.0f);

    // Without a camera a flare layer does nothing.
    Velto::GameObject& bare = MakeObject("bare", Vector3f(0.0f, 0.0f, 0.0f));
    auto* orphan = static_cast<FlareLayer*>(Object::CreateByClassID(CLASS_FlareLayer, 0, nullptr, 0));
    bare.AddComponentInternal(orphan);
    orphan->SetEnabled(false);
    orphan->SetEnabled(true);
    // Switching the layer that has no camera must not remove the fades of a camera elsewhere.
    EXPECT_NE(GetFlareManager().GetFades(*camera), nullptr);
}

// ---- Drawing through the flare layer

TEST_F(FlareTest, TheFlareLayerDrawsFadedFlaresInCameraSpace)
{
    auto* texture = static_cast<Texture2D*>(Object::CreateByClassID(CLASS_Texture2D, 0, nullptr, 0));
    objects.push_back(texture->GetInstanceID());
    Flare& textured = MakeFlare(0);
    textured.SetTexture(texture);
    Flare& plain = MakeFlare(0);
    plain.SetUseFog(false);
    plain.SetElements({Element(0.0f)});
    textured.SetElements({Element(0.0f)});
    const int32_t first = AddFlareAt(Vector3f(1.0f, 0.0f, 10.0f), &plain);
    AddFlareAt(Vector3f(0.0f, 0.0f, 10.0f), &textured);
    // Not drawn: faded out, and unused.
    AddFlareAt(Vector3f(-100.0f, 0.0f, 10.0f), &plain);
    // Added and freed at once, which leaves an unused slot that the drawing has to pass over.
    GetFlareManager().DeleteFlare(AddFlareAt(Vector3f(0.0f, 0.0f, 10.0f), &plain));

    // Neither matrix is identity, so the checks can tell both that drawing switched to identity
    // and that the old matrices came back.
    Matrix4x4f view, world;
    view.SetTranslate(Vector3f(1.0f, 2.0f, 3.0f));
    world.SetScale(Vector3f(2.0f, 3.0f, 4.0f));
    device.SetViewMatrix(view.GetPtr());
    device.SetWorldMatrix(world.GetPtr());
    CameraRenderSeams defaults;
    // No NextFrame has run, so the fades are still 0 here. The call first updates them and then
    // draws with the new values.
    defaults.RenderFlareLayer(*camera);

    // One update: fade 0.06, so brightness 0.06.
    ASSERT_EQ(vbo.chunks.size(), 2u);
    for (const RecordingVBO::Chunk& chunk : vbo.chunks)
    {
        ASSERT_EQ(chunk.draws.size(), 1u);
        EXPECT_TRUE(FlareSameMatrix(chunk.draws[0].view, Matrix4x4f::identity));
        EXPECT_TRUE(FlareSameMatrix(chunk.draws[0].world, Matrix4x4f::identity));
    }
    EXPECT_FLOAT_EQ(vbo.chunks[0].vertices[0].position.x, 1.0f + 0.1f);
    // World z is 10, but the camera looks down its own -z, so the flare lies at -10 in camera
    // space.
    EXPECT_EQ(vbo.chunks[0].vertices[0].position.z, -10.0f);
    // 0.06 x 255 = 15.3, rounded to 15.
    EXPECT_EQ(vbo.chunks[0].vertices[0].color, ColorRGBA32(15, 15, 15, 15));
    // The last texture bound is the textured flare's.
    const Prismal::TexEnv* bound = Prismal::GetGlobalPropertySheet()->FindTexEnv(FastPropertyName("_FlareTexture"));
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->GetTextureID(), texture->GetTextureID());
    EXPECT_TRUE(FlareSameMatrix(Matrix4x4f(device.GetViewMatrix()), view));
    EXPECT_TRUE(FlareSameMatrix(Matrix4x4f(device.GetWorldMatrix()), world));

    // A disabled flare layer draws nothing and fades nothing.
    vbo.chunks.clear();
    // Unlike SetEnabled(false), this leaves the camera's fades in place, which is what allows the
    // fade to be read below.
    camera->GetGameObject()->QueryComponent<FlareLayer>()->SetEnabledInternal(false);
    defaults.RenderFlareLayer(*camera);
    EXPECT_TRUE(vbo.chunks.empty());
    // Still the value from the first render; a second update would have raised it to 0.12.
    EXPECT_FLOAT_EQ(Fade(first), 0.06f);
}

TEST_F(FlareTest, AnInfiniteFlareIsDrawnAtTwiceTheNearPlaneAgainstItsDirection)
{
    Flare& flare = MakeFlare(0);
    flare.SetUseFog(false);
    flare.SetElements({Element(0.0f)});
    AddFlareAt(Vector3f(0.0f, 0.0f, -1.0f), &flare, 6, true);
    // Updates the fades before drawing, so the flare appears without a NextFrame.
    GetFlareManager().RenderFlares(*camera);
    ASSERT_EQ(vbo.chunks.size(), 1u);
    const float z = -2.0f * camera->GetSettings().nearClip;
    EXPECT_FLOAT_EQ(vbo.chunks[0].vertices[0].position.z, z);
    // The flare is straight ahead, so its centre is at x = 0 and the corner is just the half size.
    // With a near plane of 0.3, z would be -0.6 and the corner at 0.006.
    EXPECT_FLOAT_EQ(vbo.chunks[0].vertices[0].position.x, -0.01f * z);
}

TEST_F(FlareTest, APassWithoutBindingDrawsNothing)
{
    Flare& flare = MakeFlare(0);
    AddFlareAt(Vector3f(0.0f, 0.0f, 10.0f), &flare);
    // With the shaders unloaded the pass cannot be bound. After ReloadAll the same call draws, so
    // nothing else was holding the flare back.
    Shader::UnloadAll();
    GetFlareManager().RenderFlares(*camera);
    EXPECT_TRUE(vbo.chunks.empty());
    Shader::ReloadAll();
    GetFlareManager().RenderFlares(*camera);
    EXPECT_EQ(vbo.chunks.size(), 1u);
}

// ---- Lights and lens flares

TEST_F(FlareTest, ALightNamingAFlareSubmitsItWhileEnabled)
{
    settings->SetFlareStrength(0.7f);
    Flare& flare = MakeFlare(0);
    // Layer 4 becomes the record's layer mask 1 << 4.
    Light& light = MakeHaloLight(Vector3f(1.0f, 2.0f, 3.0f), 4);
    light.SetColor(ColorRGBAf(1.0f, 0.5f, 0.25f, 1.0f));
    light.SetIntensity(2.0f);
    light.SetFlare(PPtr<LightFlareReference>(flare.GetInstanceID()));
    // Submits the light's fields to the manager. The setters above are followed by this call each
    // time the test wants the record to change.
    light.AfterLoad(0);
    ASSERT_NE(light.GetFlareHandle(), -1);
    const FlareRecord& record = GetFlareManager().GetFlares()[size_t(light.GetFlareHandle())];
    EXPECT_EQ(record.flare, flare.GetInstanceID());
    // The brightness comes from the render settings' flare strength, not from the light's
    // intensity, which goes into the colour instead.
    EXPECT_EQ(record.brightness, 0.7f);
    // Colour times intensity 2, with alpha included and no clamping to 1.
    EXPECT_EQ(record.color, ColorRGBAf(2.0f, 1.0f, 0.5f, 2.0f));
    EXPECT_EQ(record.ignoreMask, 6);
    EXPECT_EQ(record.layerMask, 1 << 4);
    EXPECT_EQ(record.position, Vector3f(1.0f, 2.0f, 3.0f));
    EXPECT_FALSE(record.infinite);

    // A directional light passes its forward direction.
    light.SetType(kLightDirectional);
    light.AfterLoad(0);
    EXPECT_TRUE(GetFlareManager().GetFlares()[size_t(light.GetFlareHandle())].infinite);
    // The position field now holds a direction, so the light's place (1, 2, 3) is no longer in the
    // record.
    EXPECT_EQ(GetFlareManager().GetFlares()[size_t(light.GetFlareHandle())].position, Vector3f(0.0f, 0.0f, 1.0f));

    // Kept aside, because the light's own handle turns to -1 when it is disabled.
    const int32_t handle = light.GetFlareHandle();
    light.SetEnabled(false);
    EXPECT_EQ(light.GetFlareHandle(), -1);
    EXPECT_FALSE(GetFlareManager().GetFlares()[size_t(handle)].used);
    light.SetEnabled(true);
    // The same number again, since the slot just freed is the one reused.
    EXPECT_EQ(light.GetFlareHandle(), handle);

    // Without a flare it gives the handle back.
    light.SetFlare(PPtr<LightFlareReference>());
    light.UpdateFlare();
    EXPECT_EQ(light.GetFlareHandle(), -1);
}

TEST_F(FlareTest, ALensFlareSubmitsItsOwnFields)
{
    Flare& flare = MakeFlare(0);
    Velto::GameObject& object = MakeObject("lens", Vector3f(1.0f, 2.0f, 3.0f), 2);
    LensFlare& lens = AddComponent<LensFlare>(object);
    lens.ResetToDefaults();
    EXPECT_EQ(lens.GetColor(), ColorRGBAf(1.0f, 1.0f, 1.0f, 0.0f));
    EXPECT_EQ(lens.GetBrightness(), 1.0f);
    EXPECT_EQ(lens.GetIgnoreLayers(), 6u);
    EXPECT_FALSE(lens.GetDirectional());
    // A lens flare holds a record even before it has a flare, unlike a light, which gives its
    // handle back without one.
    ASSERT_NE(lens.GetHandle(), -1);

    lens.SetFlare(&flare);
    lens.SetBrightness(0.5f);
    // Mask 8 is layer 3. The default of 6 covers layers 1 and 2, and would include layer 2, where
    // this object sits.
    lens.SetIgnoreLayers(8);
    lens.AfterLoad(0);
    const FlareRecord& record = GetFlareManager().GetFlares()[size_t(lens.GetHandle())];
    EXPECT_EQ(record.flare, flare.GetInstanceID());
    // The component's own brightness is stored, not the flare strength of the render settings.
    EXPECT_EQ(record.brightness, 0.5f);
    EXPECT_EQ(record.ignoreMask, 8);
    EXPECT_EQ(record.layerMask, 1 << 2);
    EXPECT_EQ(record.position, Vector3f(1.0f, 2.0f, 3.0f));
    lens.SetDirectional(true);
    lens.AfterLoad(0);
    // The record is looked up again by handle, and only AfterLoad brings the directional switch
    // into it.
    EXPECT_TRUE(GetFlareManager().GetFlares()[size_t(lens.GetHandle())].infinite);

    const int32_t handle = lens.GetHandle();
    lens.SetEnabled(false);
    EXPECT_EQ(lens.GetHandle(), -1);
    // Disabling frees the record in the manager as well as clearing the component's handle.
    EXPECT_FALSE(GetFlareManager().GetFlares()[size_t(handle)].used);
}
} // namespace
} // namespace halo_flare_tests
