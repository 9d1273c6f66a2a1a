// The lighting test scenes: the vertex-lit loop and the skybox, halos, and
// point and spot lights per pixel and per vertex.
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tools/DataBuilder/BuiltinResourceContent.h"
#include "Tools/DataBuilder/LightData.h"
#include "Tools/DataBuilder/MeshData.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"
#include "Tools/DataBuilder/ShaderData.h"
#include "Tools/DataBuilder/TextureData.h"
#include "Tools/velto-data/TestScenes.h"
#include "Tools/velto-data/Verbs.h"

#include <string>

// ---- The vertex-lit loop and the skybox
// Both scenes draw the six-pass built-in skybox, one solid colour per face,
// and the second one the built-in vertex-lit shaders; the shaders are copies
// of the built-in texts placed in the scene's shared assets. The render and
// lightmap settings refer to assets made before the managers are written, so
// they are made on first use and handed to the build afterwards.
namespace
{
// Face i of the skybox (+z, -z, +x, -x, +y, -y); the skybox shader's tint of
// 0.5 doubled leaves the texture's colour.
const uint8_t kSkyFaceColors[6][3] = {{200, 40, 40},  {40, 200, 40},  {40, 40, 200},
                                      {200, 200, 40}, {200, 40, 200}, {40, 200, 200}};
// The six-pass shader's texture of face i, in pass order.
const char* const kSkyFaceTextures[6] = {"_FrontTex", "_BackTex", "_LeftTex", "_RightTex", "_UpTex", "_DownTex"};

Texture2D* BuildSolidTexture(const char* name, const uint8_t rgb[3])
{
    Texture2DDescription description;
    description.name = name;
    description.width = 2;
    description.height = 2;
    description.settings.m_FilterMode = kTexFilterNearest;
    description.settings.m_WrapMode = kTexWrapClamp;
    for (int i = 0; i < 4; ++i)
        description.pixels.insert(description.pixels.end(), {rgb[0], rgb[1], rgb[2], 255});
    std::string error;
    return BuildTexture2D(description, &error);
}

// The skybox material and the uniform lightmap, with what they need.
struct SkyAssets
{
    std::vector<Object*> objects;
    Velto::Material* skybox = nullptr;
    Texture2D* lightmap = nullptr;
};

SkyAssets& GetSkyAssets()
{
    static SkyAssets assets;
    static bool made = false;
    if (made)
        return assets;
    made = true;
    Shader* shader = BuildBuiltinShaderCopy("skybox.shader");
    if (!shader)
        return assets;
    assets.objects.push_back(shader);
    MaterialDescription sky;
    sky.name = "Sky";
    sky.shader = shader;
    for (int face = 0; face < 6; ++face)
    {
        Texture2D* texture = BuildSolidTexture(kSkyFaceTextures[face], kSkyFaceColors[face]);
        if (!texture)
            return assets;
        assets.objects.push_back(texture);
        sky.textures[kSkyFaceTextures[face]].texture = texture;
    }
    assets.skybox = BuildMaterial(sky);
    if (assets.skybox)
        assets.objects.push_back(assets.skybox);
    // A quarter grey: the lightmap pass doubles it, so the lightmapped faces
    // read half grey, which neither lighting nor a missing lightmap gives.
    const uint8_t grey[3] = {64, 64, 64};
    assets.lightmap = BuildSolidTexture("Lightmap-0", grey);
    if (assets.lightmap)
        assets.objects.push_back(assets.lightmap);
    return assets;
}

// The sky assets go into the shared assets; the builder destroys them.
void AddSkyAssets(SerializedFileWriter& sharedAssets, BuiltObjects& made)
{
    SkyAssets& assets = GetSkyAssets();
    for (Object* object : assets.objects)
    {
        made.push_back(object);
        (void)sharedAssets.AddObject(*object);
    }
    assets.objects.clear();
}
} // namespace

// The render settings draw the sky; the lightmap settings hold the one
// uniform lightmap.
void ConfigureSkyScene(Object& manager)
{
    SkyAssets& assets = GetSkyAssets();
    if (manager.GetClassID() == CLASS_RenderSettings)
    {
        RenderSettingsDescription settings;
        settings.skyboxMaterial = PPtr<Velto::Material>(assets.skybox);
        ConfigureRenderSettings(manager, settings);
    }
    else if (auto* lightmaps = dynamic_cast<LightmapSettings*>(&manager))
    {
        LightmapData data;
        data.m_Lightmap = PPtr<Texture2D>(assets.lightmap);
        lightmaps->SetLightmaps({data});
    }
}

// A camera at (0, 0, -6) looking along +z at the sky (clear flags 1); a
// white directional light from +x; two "VertexLit" cubes turned 45 degrees
// about y, the left one lit per vertex, the right one by lightmap 0 (uniform
// grey); above them a "Transparent/VertexLit" quad, half transparent, in
// front of the sky.
void BuildVertexLit(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made)
{
    AddSkyAssets(sharedAssets, made);
    (void)AddMainCamera(level, made, Vector3f(0.0f, 0.0f, -6.0f),
                        [](CameraSettings& settings) { settings.clearFlags = kCameraClearSkybox; });
    if (!AddDirectionalLight(level, made, AboutY(-90.0f)))
        return;

    Object* cube = BuildShapeMesh(true, "Cube");
    Object* quad = BuildShapeMesh(false, "Quad");
    Shader* vertexLit = BuildBuiltinShaderCopy("Normal-VertexLit.shader");
    Shader* transparent = BuildBuiltinShaderCopy("Alpha-VertexLit.shader");
    if (!KeepMade(made, {cube, quad, vertexLit, transparent}))
        return;
    Velto::Material* white = BuildColorMaterial("White", vertexLit, Opaque(1.0f, 1.0f, 1.0f), made);
    Velto::Material* glass = BuildColorMaterial("Glass", transparent, ColorRGBAf(1.0f, 1.0f, 1.0f, 0.5f), made);
    ShareAssets(sharedAssets, {cube, quad, vertexLit, transparent, white, glass});

    (void)AddSceneObject(level, made, "Plain Cube", Vector3f(-1.2f, -1.5f, 0.0f), AboutY(45.0f), Vector3f(1, 1, 1),
                         MeshComponents(*cube, *white, made));
    std::vector<Velto::Component*> mapped = MeshComponents(*cube, *white, made);
    if (mapped.size() == 2)
        static_cast<MeshRenderer*>(mapped[1])->SetLightmapIndex(0);
    (void)AddSceneObject(level, made, "Lightmapped Cube", Vector3f(1.2f, -1.5f, 0.0f), AboutY(45.0f), Vector3f(1, 1, 1),
                         mapped);
    // Turned to face the camera: the shader culls back faces.
    (void)AddSceneObject(level, made, "Glass", Vector3f(0.0f, 1.5f, 0.0f), AboutY(180.0f), Vector3f(1, 1, 1),
                         MeshComponents(*quad, *glass, made));
}

// Six cameras over a 3 x 2 grid of viewports (left to right, bottom row
// first), each clearing to the sky and looking along one axis: +z, -z, +x,
// -x, +y, -y. Each cell's centre shows its face's colour.
void BuildSkyboxFaces(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made)
{
    AddSkyAssets(sharedAssets, made);
    const Vector3f x(1.0f, 0.0f, 0.0f);
    const Vector3f y(0.0f, 1.0f, 0.0f);
    constexpr float kQuarter = 3.14159265f / 2.0f;
    // Turning the camera's +z onto the axis.
    const Quaternionf turns[6] = {Quaternionf(0, 0, 0, 1),
                                  AxisAngleToQuaternion(y, 2.0f * kQuarter),
                                  AxisAngleToQuaternion(y, kQuarter),
                                  AxisAngleToQuaternion(y, -kQuarter),
                                  AxisAngleToQuaternion(x, -kQuarter),
                                  AxisAngleToQuaternion(x, kQuarter)};
    const char* const names[6] = {"+z", "-z", "+x", "-x", "+y", "-y"};
    for (int i = 0; i < 6; ++i)
    {
        const int column = i % 3;
        const int row = i / 3;
        const Rectf cell(float(column) / 3.0f, float(row) / 2.0f, 1.0f / 3.0f, 0.5f);
        (void)AddCameraObject(level, made, names[i], [cell](CameraSettings& settings) {
            settings.clearFlags = kCameraClearSkybox;
            settings.normalizedViewportRect = cell;
        });
        if (Transform* transform = LastTransform(made))
            transform->SetLocalRotation(turns[i]);
    }
}

// ---- Halos
// A camera at the origin looking down +z, clearing to black, with a flare
// layer (no flare exists in the player, so it draws nothing) and a culling
// mask without layer 8; three white point lights of range 10 drawing halos
// (halo size 0.5 x 10 = 5 at the default strength): one 30 units in front,
// one 30 in front but lower and on layer 8, and one only 2 units in front
// (nearer than its halo size), to the left.
void BuildHalos(SerializedFileWriter& level, SerializedFileWriter&, BuiltObjects& made)
{
    (void)AddCameraObject(level, made, "Main Camera", [](CameraSettings& settings) {
        ClearTo(Opaque(0.0f, 0.0f, 0.0f))(settings);
        settings.cullingMask.m_Bits = ~(1u << 8);
    });
    std::string error;
    if (Velto::GameObject* camera = LastGameObject(made))
        if (!AddFlareLayer(level, *camera, true, made, &error))
            std::fprintf(stderr, "velto-data: halos scene: %s\n", error.c_str());
    struct HaloLight
    {
        const char* name;
        Vector3f position;
        int32_t layer;
    };
    const HaloLight lights[] = {
        {"Halo Light", Vector3f(0.0f, 0.0f, 30.0f), 0},
        {"Culled Halo Light", Vector3f(0.0f, -12.0f, 30.0f), 8},
        {"Near Halo Light", Vector3f(-0.5f, 0.0f, 2.0f), 0},
    };
    for (const HaloLight& halo : lights)
    {
        LightDescription description;
        description.name = halo.name;
        description.position = halo.position;
        description.layer = halo.layer;
        description.drawHalo = true;
        if (!AddLightGameObject(level, description, made, &error))
            std::fprintf(stderr, "velto-data: halos scene: %s\n", error.c_str());
    }
}

// ---- Point and spot lights on "Diffuse"
// An orthographic camera of size 2 at (0, 0, -5) (120 pixels a unit) looking
// at a white "Diffuse" wall at z = 0 that fills the screen, a grid of 0.1
// cells (so per-vertex lighting follows the light closely) facing the camera,
// under the default ambient light and three lights: a red point light of
// range 1.2 at (0, 1.3, -0.3) in front of the wall's upper part; a green spot
// light of 40 degrees and range 4 at (0, -1.3, -1.5) shining along +z onto the
// lower part (its cone meets the wall in a circle of radius 0.55), both marked
// important (drawn per pixel where the device has programs); and a blue point
// light of range 1.2 at (-0.9, 0, -0.3) marked not important, so it is never
// drawn per pixel.
void BuildPointSpot(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made)
{
    (void)AddMainCamera(level, made, Vector3f(0.0f, 0.0f, -5.0f), OrthographicClearTo(DarkBlue(), 2.0f));

    std::string error;
    LightDescription point;
    point.name = "Red Point Light";
    point.type = kLightPoint;
    point.position = Vector3f(0.0f, 1.3f, -0.3f);
    point.color = Opaque(1.0f, 0.0f, 0.0f);
    point.range = 1.2f;
    // Important: drawn per pixel whatever the quality level's pixel light count.
    point.renderMode = kLightRenderModeImportant;
    LightDescription spot;
    spot.name = "Green Spot Light";
    spot.type = kLightSpot;
    spot.position = Vector3f(0.0f, -1.3f, -1.5f);
    spot.color = Opaque(0.0f, 1.0f, 0.0f);
    spot.intensity = 2.0f;
    spot.range = 4.0f;
    spot.spotAngle = 40.0f;
    spot.renderMode = kLightRenderModeImportant;
    LightDescription vertex = point;
    vertex.name = "Blue Vertex Light";
    vertex.position = Vector3f(-0.9f, 0.0f, -0.3f);
    vertex.color = Opaque(0.0f, 0.0f, 1.0f);
    vertex.renderMode = kLightRenderModeNotImportant;
    for (const LightDescription& light : {point, spot, vertex})
        if (!AddLightGameObject(level, light, made, &error))
            std::fprintf(stderr, "velto-data: point-spot scene: %s\n", error.c_str());

    MeshDescription wall;
    wall.name = "Wall";
    constexpr int kColumns = 29;
    constexpr int kRows = 43;
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column)
        {
            wall.vertices.emplace_back(-1.4f + 0.1f * float(column), -2.1f + 0.1f * float(row), 0.0f);
            wall.normals.emplace_back(0.0f, 0.0f, -1.0f);
            wall.uv.emplace_back(float(column) / float(kColumns - 1), float(row) / float(kRows - 1));
        }
    std::vector<uint32_t> triangles;
    for (uint32_t row = 0; row + 1 < kRows; ++row)
        for (uint32_t column = 0; column + 1 < kColumns; ++column)
        {
            const uint32_t i = row * kColumns + column;
            triangles.insert(triangles.end(), {i, i + kColumns, i + 1, i + 1, i + kColumns, i + 1 + kColumns});
        }
    wall.submeshes.push_back(triangles);
    Mesh* mesh = BuildMesh(wall, &error);
    auto* diffuse = static_cast<Shader*>(ReferenceBuiltinResource(level, "Normal-Diffuse.shader", "Shader"));
    if (!KeepMade(made, {mesh, diffuse}))
        return;
    (void)sharedAssets.AddObject(*mesh);
    Velto::Material* white = AddColorMaterial(sharedAssets, made, *diffuse, "White", Opaque(1.0f, 1.0f, 1.0f));
    if (!white)
        return;
    (void)AddSceneObject(level, made, "Wall", Vector3f(0.0f, 0.0f, 0.0f), Quaternionf::identity(), Vector3f(1, 1, 1),
                         MeshComponents(*mesh, *white, made));
}
