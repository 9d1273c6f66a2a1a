// Halos: the manager's records and handles, the strip it draws for the
// current camera (order, texture coordinates, fade with depth, layers, the
// cap), how it draws it, and the halos of lights and Halo components.
#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Camera/HaloFlareTestSupport.h"

namespace halo_flare_tests
{
namespace
{
using HaloTest = HaloFlareTest;

// Compares with exact equality and no tolerance, which suits matrices that are only set and read
// back. A matrix that went through arithmetic could fail here by a rounding error.
bool SameMatrix(const Matrix4x4f& a, const Matrix4x4f& b)
{
    for (int i = 0; i < 16; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// Keeps the order of the records, so a comparison with its result checks their order as well as
// which ones remain.
std::vector<int32_t> Handles(const HaloManager& manager)
{
    std::vector<int32_t> handles;
    for (const HaloRecord& record : manager.GetHalos())
        handles.push_back(record.handle);
    return handles;
}

// A halo of size s at camera-space (x, y, -depth).
int32_t AddHaloAt(HaloManager& manager, float x, float y, float depth, float size, ColorRGBA32 color,
                  int32_t layerMask = 1)
{
    // AddHalo only appends a record with default values; UpdateHalo then fills it in by handle.
    // The handle is returned so that a caller can delete the halo again.
    const int32_t handle = manager.AddHalo();
    manager.UpdateHalo(handle, Vector3f(x, y, depth), color, size, layerMask);
    return handle;
}

// A new handle is the last record's handle plus one, or 1 when there are no records. With {2, 3}
// left the next is 4, and once 4 is deleted the last is 3 again, so 4 is handed out a second time.
// A holder must therefore forget its handle when the record goes, or it may end up changing
// another owner's halo.
TEST_F(HaloTest, HandlesCountOnFromTheLastRecordAndSurviveDeletingOthers)
{
    EXPECT_EQ(halos->AddHalo(), 1);
    EXPECT_EQ(halos->AddHalo(), 2);
    EXPECT_EQ(halos->AddHalo(), 3);
    // A copy, so the checks below do not depend on the list staying as it is.
    const HaloRecord fresh = halos->GetHalos()[2];
    EXPECT_EQ(fresh.color, ColorRGBA32(0, 0, 0, 255));
    EXPECT_EQ(fresh.size, 1.0f);
    EXPECT_EQ(fresh.layerMask, 1);

    halos->UpdateHalo(3, Vector3f(1.0f, 2.0f, 3.0f), ColorRGBA32(9, 8, 7, 6), 4.0f, 32);
    halos->DeleteHalo(1);
    EXPECT_EQ(Handles(*halos), (std::vector<int32_t>{2, 3}));
    // Deleting handle 1 closed the gap, so handle 3 moved from index 2 to index 1. Handles stay
    // valid across deletions, but indices do not.
    EXPECT_EQ(halos->GetHalos()[1].color, ColorRGBA32(9, 8, 7, 6));
    EXPECT_EQ(halos->AddHalo(), 4);
    // The last record counts, not the highest ever handed out.
    halos->DeleteHalo(4);
    EXPECT_EQ(halos->AddHalo(), 4);

    // Unknown handles change nothing.
    halos->UpdateHalo(99, Vector3f(0.0f, 0.0f, 0.0f), ColorRGBA32(1, 1, 1, 1), 2.0f, 2);
    halos->DeleteHalo(99);
    EXPECT_EQ(Handles(*halos), (std::vector<int32_t>{2, 3, 4}));
    EXPECT_EQ(halos->GetHalos()[1].size, 4.0f);

    for (int32_t handle : {2, 3, 4})
        halos->DeleteHalo(handle);
    EXPECT_EQ(halos->AddHalo(), 1);
}

TEST_F(HaloTest, TheStripRunsAroundTheCentreWithItsTextureCoordinates)
{
    AddHaloAt(*halos, 1.0f, 2.0f, 5.0f, 1.0f, ColorRGBA32(10, 20, 30, 40));
    RenderHalos();
    ASSERT_EQ(vbo.chunks.size(), 1u);
    const RecordingVBO::Chunk& chunk = vbo.chunks[0];
    EXPECT_EQ(chunk.mode, DynamicVBO::kDrawTriangleStrip);
    EXPECT_EQ(chunk.channelMask, 1u | 4u | 8u);
    ASSERT_EQ(chunk.vertices.size(), 21u);

    // The camera looks along world +z: world (1, 2, 5) is camera (1, 2, -5).
    const float cx = 1.0f, cy = 2.0f, cz = -5.0f;
    struct Expected
    {
        char name;
        float x, y, z, u, v;
    };
    // The centre is lifted by 0.333 towards the camera, which looks along -z: -5 + 0.333 = -4.667.
    // The rim stays at the halo's own depth, so the shape is a shallow cone and not a flat square.
    const Expected C{'C', cx, cy, cz + 0.333f, 0.5f, 0.5f};
    const Expected L{'L', cx - 1, cy, cz, 0.0f, 0.5f}, BL{'l', cx - 1, cy - 1, cz, 0.0f, 0.0f},
        B{'B', cx, cy - 1, cz, 0.5f, 0.0f}, BR{'r', cx + 1, cy - 1, cz, 1.0f, 0.0f}, R{'R', cx + 1, cy, cz, 1.0f, 0.5f},
        TR{'s', cx + 1, cy + 1, cz, 1.0f, 1.0f}, T{'T', cx, cy + 1, cz, 0.5f, 1.0f},
        TL{'t', cx - 1, cy + 1, cz, 0.0f, 1.0f};
    // The rim runs counterclockwise from L and returns to L to close the fan, with the centre
    // between neighbouring rim points. Only the triangles starting at the even indices 2 to 16
    // have area, eight in all and with the same winding; the other eleven repeat the centre and
    // collapse. The doubled centre at both ends lets the next halo follow in the same strip,
    // because the triangles that bridge the two collapse as well.
    const Expected order[21] = {C, C, L, C, BL, C, B, C, BR, C, R, C, TR, C, T, C, TL, C, L, C, C};
    for (size_t i = 0; i < 21; ++i)
    {
        SCOPED_TRACE(testing::Message() << "vertex " << i << " " << order[i].name);
        const Vertex& v = chunk.vertices[i];
        EXPECT_FLOAT_EQ(v.position.x, order[i].x);
        EXPECT_FLOAT_EQ(v.position.y, order[i].y);
        EXPECT_FLOAT_EQ(v.position.z, order[i].z);
        EXPECT_EQ(v.uv.x, order[i].u);
        EXPECT_EQ(v.uv.y, order[i].v);
        EXPECT_EQ(v.color, ColorRGBA32(10, 20, 30, 40));
    }

    // Drawn once as a strip in camera space, the device's matrices kept.
    ASSERT_EQ(chunk.draws.size(), 1u);
    // A strip of n vertices makes n - 2 triangles, here 21 - 2 = 19, the collapsed ones included.
    EXPECT_EQ(chunk.draws[0].primitives, 19u);
    // The vertices are already in camera space, so any other view or world matrix would transform
    // them a second time.
    EXPECT_TRUE(SameMatrix(chunk.draws[0].view, Matrix4x4f::identity));
    EXPECT_TRUE(SameMatrix(chunk.draws[0].world, Matrix4x4f::identity));
}

TEST_F(HaloTest, TheMatricesAreRestoredAfterTheDraw)
{
    Matrix4x4f view, world;
    // Neither matrix is the identity, so a draw that left its own identity matrices on the device
    // would be noticed.
    view.SetTranslate(Vector3f(1.0f, 2.0f, 3.0f));
    world.SetScale(Vector3f(2.0f, 3.0f, 4.0f));
    device.SetViewMatrix(view.GetPtr());
    device.SetWorldMatrix(world.GetPtr());
    AddHaloAt(*halos, 0.0f, 0.0f, 5.0f, 1.0f, ColorRGBA32(255, 255, 255, 255));
    RenderHalos();
    ASSERT_EQ(vbo.chunks.size(), 1u);
    ASSERT_EQ(vbo.chunks[0].draws.size(), 1u);
    EXPECT_TRUE(SameMatrix(vbo.chunks[0].draws[0].view, Matrix4x4f::identity));
    EXPECT_TRUE(SameMatrix(vbo.chunks[0].draws[0].world, Matrix4x4f::identity));
    EXPECT_TRUE(SameMatrix(Matrix4x4f(device.GetViewMatrix()), view));
    EXPECT_TRUE(SameMatrix(Matrix4x4f(device.GetWorldMatrix()), world));
}

// The brightness factor is (depth - size) / size, held between 0 and 1 and applied to all four
// channels. At depth 1.5 and size 1 it is a half: 200, 100, 50 become 100, 50, 25, and alpha 255
// gives 127.5, which is cut to 127.
TEST_F(HaloTest, AHaloFadesInBetweenOnceAndTwiceItsSizeInFront)
{
    struct Case
    {
        float depth;
        bool drawn;
        ColorRGBA32 expected;
    };
    const ColorRGBA32 color(200, 100, 50, 255);
    const Case cases[] = {
        {0.9f, false, {}},
        {1.5f, true, ColorRGBA32(100, 50, 25, 127)}, // x 128 / 256
        {2.0f, true, color},
        {7.0f, true, color},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.depth);
        vbo.chunks.clear();
        const int32_t handle = AddHaloAt(*halos, 0.0f, 0.0f, c.depth, 1.0f, color);
        RenderHalos();
        // Without this the halos of earlier cases would be drawn too, and the vertex counts below
        // would grow with each case.
        halos->DeleteHalo(handle);
        // A chunk is requested even when the only halo has faded out; it then gets no vertices and
        // is not drawn.
        ASSERT_EQ(vbo.chunks.size(), 1u);
        ASSERT_EQ(vbo.chunks[0].vertices.size(), c.drawn ? 21u : 0u);
        EXPECT_EQ(vbo.chunks[0].draws.size(), c.drawn ? 1u : 0u);
        if (c.drawn)
        {
            EXPECT_EQ(vbo.chunks[0].vertices[0].color, c.expected);
        }
    }
}

TEST_F(HaloTest, RedAndBlueSwapWhereTheDeviceTakesBGRA)
{
    GetGraphicsCaps().swapVertexColorRB = true;
    AddHaloAt(*halos, 0.0f, 0.0f, 1.5f, 1.0f, ColorRGBA32(200, 100, 50, 255));
    RenderHalos();
    ASSERT_EQ(vbo.chunks[0].vertices.size(), 21u);
    // Fading by a half gives (100, 50, 25, 127), and the swap then exchanges the first and third
    // channels. Looking at the last vertex shows that the swap reaches the end of the strip.
    EXPECT_EQ(vbo.chunks[0].vertices[20].color, ColorRGBA32(25, 50, 100, 127));
}

TEST_F(HaloTest, LayersOutsideTheCullingMaskAreSkippedForThatCameraOnly)
{
    // Clears only bit 4. The first halo's mask gives 4 & ~4 = 0 and is skipped, while the second
    // gives 12 & ~4 = 8, and one shared bit is enough to draw it.
    camera->GetSettingsInternal().cullingMask.m_Bits = ~4u;
    AddHaloAt(*halos, 0.0f, 0.0f, 5.0f, 1.0f, ColorRGBA32(1, 1, 1, 1), 4);
    AddHaloAt(*halos, 0.0f, 0.0f, 5.0f, 1.0f, ColorRGBA32(2, 2, 2, 2), 4 | 8);
    RenderHalos();
    ASSERT_EQ(vbo.chunks[0].vertices.size(), 21u);
    EXPECT_EQ(vbo.chunks[0].vertices[0].color, ColorRGBA32(2, 2, 2, 2));

    Camera& other = MakeCamera();
    vbo.chunks.clear();
    // The mask is taken from the current camera at draw time, so the same two records now give 2 x
    // 21 = 42 vertices.
    manager->SetCurrentCamera(&other);
    halos->RenderRenderable();
    EXPECT_EQ(vbo.chunks[0].vertices.size(), 42u);
}

TEST_F(HaloTest, AtMost3120HalosAreDrawn)
{
    for (int i = 0; i < 3121; ++i)
        AddHaloAt(*halos, 0.0f, 0.0f, 5.0f, 1.0f, ColorRGBA32(255, 255, 255, 255));
    RenderHalos();
    ASSERT_EQ(vbo.chunks.size(), 1u);
    // The cap limits the space asked for as well as what is written: 3120 x 21 = 65520 vertices,
    // where one more halo would make 65541.
    EXPECT_EQ(vbo.chunks[0].maxVertices, 3120u * 21u);
    EXPECT_EQ(vbo.chunks[0].vertices.size(), 3120u * 21u);
    // Nothing left unwritten.
    EXPECT_EQ(vbo.chunks[0].vertices.back().color, ColorRGBA32(255, 255, 255, 255));
}

TEST_F(HaloTest, NothingIsDrawnWithoutChunkMaterialOrBinding)
{
    AddHaloAt(*halos, 0.0f, 0.0f, 5.0f, 1.0f, ColorRGBA32(255, 255, 255, 255));
    vbo.refuse = true;
    RenderHalos();
    EXPECT_TRUE(vbo.chunks.empty());
    vbo.refuse = false;

    // Shaders unloaded (a device reset) set nothing up: no binding.
    ASSERT_NE(HaloManager::GetHaloMaterial(), nullptr);
    Shader::UnloadAll();
    RenderHalos();
    // The chunk is obtained before the material's pass is set up, so it exists here although
    // nothing is drawn from it.
    ASSERT_EQ(vbo.chunks.size(), 1u);
    EXPECT_TRUE(vbo.chunks[0].draws.empty());
    Shader::ReloadAll();

    // Without the halo material nothing is drawn at all.
    vbo.chunks.clear();
    // The shaders are loaded again by now, so the missing material is the only cause left. It is
    // checked before a chunk is requested, hence no chunk at all this time.
    HaloManager::CleanupClass();
    RenderHalos();
    EXPECT_TRUE(vbo.chunks.empty());
}

TEST_F(HaloTest, TheManagerJoinsTheRenderablesOnceAtQueue3000AndLeavesWhenDestroyed)
{
    halos->AfterLoad(0);
    const auto& renderables = manager->GetRenderables();
    ASSERT_EQ(renderables.size(), 1u);
    EXPECT_EQ(renderables.begin()->first, 3000);
    EXPECT_EQ(renderables.begin()->second, static_cast<Renderable*>(halos));

    // The table entry is cleared before the object is destroyed, so that nobody can fetch a
    // dangling manager from it.
    ManagerTable::Set(kHaloManager, nullptr);
    Object::Destroy(halos);
    halos = nullptr;
    // Destruction has to remove the entry, or the render manager would keep a pointer to a dead
    // renderable.
    EXPECT_TRUE(manager->GetRenderables().empty());
}

// ---- Lights

TEST_F(HaloTest, ALightHoldsAHaloOnlyWhileEnabledActiveAndDrawingIt)
{
    Light& light = MakeHaloLight(Vector3f(1.0f, 2.0f, 3.0f), 5);
    // Handle 0 means that no halo is held; real handles start at 1.
    ASSERT_NE(light.GetHaloHandle(), 0);
    ASSERT_EQ(halos->GetHalos().size(), 1u);
    HaloRecord record = halos->GetHalos()[0];
    EXPECT_EQ(record.handle, light.GetHaloHandle());
    // White, intensity 1, alpha 1, strength 0.5: every channel 0.5.
    EXPECT_EQ(record.color, ColorRGBA32(128, 128, 128, 128));
    // The size is range times strength, so 5 at strength 0.5 comes from a range of 10.
    EXPECT_EQ(record.size, 5.0f);
    EXPECT_EQ(record.layerMask, 1 << 5);
    EXPECT_EQ(record.position, Vector3f(1.0f, 2.0f, 3.0f));

    // Moving it moves its record.
    TransformOf(light).SetPosition(Vector3f(4.0f, 5.0f, 6.0f));
    // No UpdateHalo call is needed here: the transform change itself reaches the record.
    EXPECT_EQ(halos->GetHalos()[0].position, Vector3f(4.0f, 5.0f, 6.0f));

    light.SetEnabled(false);
    EXPECT_EQ(light.GetHaloHandle(), 0);
    EXPECT_TRUE(halos->GetHalos().empty());
    light.SetEnabled(true);
    EXPECT_NE(light.GetHaloHandle(), 0);

    light.GetGameObject()->Deactivate(Velto::kNormalDeactivate);
    EXPECT_EQ(light.GetHaloHandle(), 0);
    EXPECT_TRUE(halos->GetHalos().empty());
    light.GetGameObject()->Activate();
    ASSERT_EQ(halos->GetHalos().size(), 1u);

    light.SetDrawHalo(false);
    // Brings the record into line with the changed flag, which here means giving it up.
    light.UpdateHalo();
    EXPECT_EQ(light.GetHaloHandle(), 0);
    EXPECT_TRUE(halos->GetHalos().empty());
}

TEST_F(HaloTest, ColourAndSizeFollowStrengthIntensityAlphaAndRange)
{
    settings->SetHaloStrength(0.25f);
    Light& light = MakeHaloLight(Vector3f(0.0f, 0.0f, 0.0f));
    // Alpha scales the colour channels and is also scaled itself. Results round to nearest: 0.25 x
    // 255 = 63.75 gives 64, and both green and alpha, 0.5 x 0.25 x 255 = 31.875, give 32.
    light.SetColor(ColorRGBAf(1.0f, 0.5f, 0.0f, 0.5f));
    light.SetIntensity(2.0f);
    light.SetRange(8.0f);
    light.UpdateHalo();
    // x 0.25 x 2 x 0.5 = x 0.25.
    EXPECT_EQ(halos->GetHalos()[0].color, ColorRGBA32(64, 32, 0, 32));
    // Range 8 x strength 0.25 = 2; intensity and alpha have no part in the size.
    EXPECT_EQ(halos->GetHalos()[0].size, 2.0f);
}

TEST_F(HaloTest, RenderSettingsGiveEveryLightTheNewStrengthUnlessLoadedFromAFile)
{
    Light& first = MakeHaloLight(Vector3f(0.0f, 0.0f, 0.0f));
    MakeHaloLight(Vector3f(1.0f, 0.0f, 0.0f));
    // Refreshed too, but a disabled light holds no halo.
    Light& disabled = MakeHaloLight(Vector3f(2.0f, 0.0f, 0.0f));
    disabled.SetEnabled(false);
    settings->SetHaloStrength(1.0f);
    settings->AfterLoad(1);
    // The strength is already 1, yet the records keep the size from 0.5: neither the setter nor
    // AfterLoad(1) refreshes the lights.
    EXPECT_EQ(halos->GetHalos()[0].size, 5.0f);
    settings->AfterLoad(0);
    for (const HaloRecord& record : halos->GetHalos())
    {
        // Range 10 x strength 1.
        EXPECT_EQ(record.size, 10.0f);
        EXPECT_EQ(record.color, ColorRGBA32(255, 255, 255, 255));
    }
    EXPECT_EQ(halos->GetHalos()[0].handle, first.GetHaloHandle());
    EXPECT_EQ(halos->GetHalos().size(), 2u);
    EXPECT_EQ(disabled.GetHaloHandle(), 0);
}

TEST_F(HaloTest, ALevelWithoutHaloManagerGivesNoHandles)
{
    // The slot is emptied before the light and the component are created, so both ask for a handle
    // while there is no manager.
    ManagerTable::Set(kHaloManager, nullptr);
    Light& light = MakeHaloLight(Vector3f(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(light.GetHaloHandle(), 0);
    Velto::GameObject& object = MakeObject("halo", Vector3f(0.0f, 0.0f, 0.0f));
    Halo& halo = AddComponent<Halo>(object);
    EXPECT_EQ(halo.GetHandle(), 0);
    ManagerTable::Set(kHaloManager, halos);
    // Putting the manager back does not register the halos that were refused earlier.
    EXPECT_TRUE(halos->GetHalos().empty());
}

// ---- Halo components

TEST_F(HaloTest, AHaloComponentSubmitsItsColourSizeAndPlace)
{
    Velto::GameObject& object = MakeObject("halo", Vector3f(1.0f, 2.0f, 3.0f), 3);
    Halo& halo = AddComponent<Halo>(object);
    halo.ResetToDefaults();
    EXPECT_EQ(halo.GetColor(), ColorRGBA32(128, 128, 128, 255));
    EXPECT_EQ(halo.GetSize(), 5.0f);
    ASSERT_NE(halo.GetHandle(), 0);
    halo.AfterLoad(0);
    // The handle was already held before AfterLoad, which must reuse that record and not add a
    // second one.
    ASSERT_EQ(halos->GetHalos().size(), 1u);
    const HaloRecord& record = halos->GetHalos()[0];
    // Unlike a light's halo, the component's colour and size are submitted as they are, without
    // the strength factor.
    EXPECT_EQ(record.color, ColorRGBA32(128, 128, 128, 255));
    EXPECT_EQ(record.size, 5.0f);
    EXPECT_EQ(record.layerMask, 1 << 3);
    EXPECT_EQ(record.position, Vector3f(1.0f, 2.0f, 3.0f));

    halo.SetEnabled(false);
    EXPECT_EQ(halo.GetHandle(), 0);
    EXPECT_TRUE(halos->GetHalos().empty());
}

TEST_F(HaloTest, HaloAndLensFlareStayOutOfThePlayersClassTable)
{
    for (int32_t id : {121, 122, 123, 125})
        EXPECT_EQ(FindEngineClassInfo(id), nullptr) << id;
    EXPECT_TRUE(HasEngineClassDeclaration(CLASS_HaloManager));
    EXPECT_TRUE(HasEngineClassDeclaration(CLASS_FlareLayer));
}
} // namespace
} // namespace halo_flare_tests
