// The rendering test scenes: cameras and their viewports, lit and blended
// meshes, particles, the built-in materials, a projector and meshes built by
// scripts.
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Projector.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tools/DataBuilder/BuiltinResourceContent.h"
#include "Tools/DataBuilder/MeshData.h"
#include "Tools/DataBuilder/ParticleData.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"
#include "Tools/DataBuilder/ShaderData.h"
#include "Tools/DataBuilder/TextureData.h"
#include "Tools/velto-data/TestScenes.h"
#include "Tools/velto-data/Verbs.h"
#ifdef VELTO_DATA_WITH_SCRIPTING
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Tools/DataBuilder/ScriptData.h"
#endif

#include <algorithm>
#include <cmath>
#include <string>

// Three cameras clearing to solid colours, listed out of depth order: red
// over the whole screen (depth -1), green over the lower-left quarter (0),
// blue over the middle (1).
void BuildThreeCameras(SerializedFileWriter& level, SerializedFileWriter&, BuiltObjects& made)
{
    // The whole screen unless a viewport is given.
    const auto camera = [&](const char* name, const ColorRGBAf& background, float depth, const Rectf* viewport) {
        (void)AddCameraObject(level, made, name, [&](CameraSettings& settings) {
            ClearTo(background)(settings);
            if (viewport)
                settings.normalizedViewportRect = *viewport;
            settings.depth = depth;
        });
    };
    const Rectf middle(0.25f, 0.25f, 0.5f, 0.5f);
    const Rectf lowerLeft(0.0f, 0.0f, 0.5f, 0.5f);
    camera("Blue", Opaque(0.0f, 0.0f, 1.0f), 1.0f, &middle);
    camera("Red", Opaque(1.0f, 0.0f, 0.0f), -1.0f, nullptr);
    camera("Green", Opaque(0.0f, 1.0f, 0.0f), 0.0f, &lowerLeft);
}

// One camera as a new one comes: it clears to the default background.
void BuildDefaultCamera(SerializedFileWriter& level, SerializedFileWriter&, BuiltObjects& made)
{
    (void)AddCameraObject(level, made, "Main Camera", nullptr);
}

namespace
{
// A flat colour blended over what is behind it.
const char kBlendedQuadShader[] = R"(Shader "Test/BlendedQuad" {
    Properties { _Color ("Color", Color) = (1, 1, 1, 0.5) }
    SubShader { Tags { "Queue" = "Transparent" }
        Pass { Blend SrcAlpha OneMinusSrcAlpha ZWrite Off Cull Off
            Program "vp" { SubProgram "gles " { "!!GLES
uniform lowp vec4 _Color;
#ifdef VERTEX
attribute highp vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
void main() { gl_Position = glstate_matrix_mvp * _glesVertex; }
#endif
#ifdef FRAGMENT
void main() { gl_FragColor = _Color; }
#endif
" } } }
    }
    SubShader { Tags { "Queue" = "Transparent" }
        Pass { Blend SrcAlpha OneMinusSrcAlpha ZWrite Off Cull Off Lighting Off Color [_Color] }
    }
})";

// A texture sheet drawn with the vertex colour, blended.
const char kParticleSheetShader[] = R"(Shader "Test/ParticleSheet" {
    Properties { _MainTex ("Particle Texture", 2D) = "white" {} }
    SubShader { Tags { "Queue" = "Transparent" }
        Pass { Blend SrcAlpha OneMinusSrcAlpha ZWrite Off Cull Off Lighting Off
            BindChannels { Bind "Color", color Bind "Vertex", vertex Bind "TexCoord", texcoord }
            SetTexture [_MainTex] { combine texture * primary }
        }
    }
})";

// Unlit, one colour: exact shades for the probes on both devices.
const char kFlatColorShader[] = R"(Shader "Test/Flat Color" {
    Properties { _Color ("Color", Color) = (1, 1, 1, 1) }
    SubShader { Pass { Lighting Off Color [_Color] } }
})";

// A blob shadow: black within 0.4 of the half width from the centre, white
// from 0.8 out (and at the clamped border), a ramp between.
Texture2D* BuildBlobTexture()
{
    Texture2DDescription description;
    description.name = "Blob";
    description.width = description.height = 64;
    description.format = kTexFormatRGBA32;
    description.settings.m_WrapMode = kTexWrapClamp;
    description.pixels.resize(64u * 64u * 4u);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const float dx = (float(x) + 0.5f - 32.0f) / 32.0f;
            const float dy = (float(y) + 0.5f - 32.0f) / 32.0f;
            const float r = std::sqrt(dx * dx + dy * dy);
            const float shade = std::clamp((r - 0.4f) / 0.4f, 0.0f, 1.0f);
            uint8_t* pixel = &description.pixels[(size_t(y) * 64u + size_t(x)) * 4u];
            pixel[0] = pixel[1] = pixel[2] = uint8_t(std::lround(shade * 255.0f));
            pixel[3] = 255;
        }
    return BuildTexture2D(description, nullptr);
}

} // namespace

// A camera at (0, 0, -6) looking down +z over a dark blue background; a
// white directional light shining from +x; two unit cubes turned 45 degrees
// about y so that one visible face looks towards the light and one away,
// the right one scaled (2, 1, 1); and, above them, a red and a nearer green
// quad, half transparent, overlapping.
void BuildLitCubes(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made)
{
    (void)AddMainCamera(level, made, Vector3f(0.0f, 0.0f, -6.0f), ClearTo(DarkBlue()));
    // Its direction of (0, 0, -1) turned to +x: the light comes from +x.
    if (!AddDirectionalLight(level, made, AboutY(-90.0f)))
        return;

    std::string error;
    Object* cube = BuildShapeMesh(true, "Cube");
    Object* quad = BuildShapeMesh(false, "Quad");
    Shader* litShader = BuildShader(kLitCubeShader, &error);
    Shader* blendShader = BuildShader(kBlendedQuadShader, &error);
    if (!KeepMade(made, {cube, quad, litShader, blendShader}))
        return;
    Velto::Material* orange = BuildColorMaterial("Orange", litShader, Opaque(1.0f, 0.5f, 0.0f), made);
    Velto::Material* red = BuildColorMaterial("Red", blendShader, ColorRGBAf(1.0f, 0.0f, 0.0f, 0.5f), made);
    Velto::Material* green = BuildColorMaterial("Green", blendShader, ColorRGBAf(0.0f, 1.0f, 0.0f, 0.5f), made);
    ShareAssets(sharedAssets, {cube, quad, litShader, blendShader, orange, red, green});

    (void)AddSceneObject(level, made, "Cube", Vector3f(-1.5f, -1.0f, 0.0f), AboutY(45.0f), Vector3f(1, 1, 1),
                         MeshComponents(*cube, *orange, made));
    (void)AddSceneObject(level, made, "Wide Cube", Vector3f(0.9f, -1.0f, 0.0f), AboutY(45.0f), Vector3f(2, 1, 1),
                         MeshComponents(*cube, *orange, made));
    // The quads face the camera (their front is +z; culling is off).
    (void)AddSceneObject(level, made, "Far Quad", Vector3f(-0.3f, 1.3f, 0.5f), Quaternionf(0, 0, 0, 1),
                         Vector3f(1, 1, 1), MeshComponents(*quad, *red, made));
    (void)AddSceneObject(level, made, "Near Quad", Vector3f(0.3f, 1.3f, -0.5f), Quaternionf(0, 0, 0, 1),
                         Vector3f(1, 1, 1), MeshComponents(*quad, *green, made));
}

// An orthographic camera of size 2 at (0, 0, -5) looking at the origin over
// a dark blue background; one particle of size 2 at the origin living 3 s,
// drawn from a 2 x 1 sheet (red left, green right) played once over its life:
// red in its first half, green in its second.
void BuildParticles(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made)
{
    (void)AddMainCamera(level, made, Vector3f(0.0f, 0.0f, -5.0f), OrthographicClearTo(DarkBlue(), 2.0f));

    std::string error;
    Texture2DDescription sheet;
    sheet.name = "Red Green Sheet";
    sheet.width = 2;
    sheet.height = 1;
    sheet.settings.m_FilterMode = kTexFilterNearest;
    sheet.settings.m_WrapMode = kTexWrapClamp;
    sheet.pixels = {255, 0, 0, 255, 0, 255, 0, 255};
    Texture2D* texture = BuildTexture2D(sheet, &error);
    Shader* shader = BuildShader(kParticleSheetShader, &error);
    if (!KeepMade(made, {texture, shader}))
        return;
    MaterialDescription description;
    description.name = "Particle Sheet";
    description.shader = shader;
    description.textures["_MainTex"].texture = texture;
    Velto::Material* material = BuildMaterial(description);
    made.push_back(material);
    ShareAssets(sharedAssets, {texture, shader, material});

    ParticleSystemDescription particles;
    particles.name = "Particles";
    ParticleEmitterSettings& e = particles.emitter;
    e.oneShot = true;
    e.minEmission = e.maxEmission = 1.0f;
    e.minEnergy = e.maxEnergy = 3.0f;
    e.minSize = e.maxSize = 2.0f;
    particles.ellipsoid = Vector3f(0.0f, 0.0f, 0.0f);
    particles.animator.doesAnimateColor = false;
    particles.withRenderer = true;
    particles.maxParticleSize = 1.0f;
    particles.uvAnimation = {2, 1, 1.0f};
    particles.material = PPtr<Velto::Material>(material);
    std::vector<Object*> system;
    (void)AddParticleSystem(level, particles, system);
    made.insert(made.end(), system.begin(), system.end());
}

// The built-in resources drawn: a camera at (0, 0, -6) over a dark blue
// background and a directional light of intensity 0.35 shining from the front
// right (from +x and -z); a "Cube.fbx" cube with "Default-Diffuse.mat" at the
// lower left, turned 45 degrees about y (one face towards the light, one
// edge-on to it); at the lower right a quad with
// white vertex colours drawn with "Default-Particle.mat", the soft sprite
// added to the background; above, a quad drawn with "Transparent/Diffuse" in
// half-transparent red. The scene references the built-in objects; the
// built-in resources file holds them.
void BuildBuiltinMaterials(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made)
{
    (void)AddMainCamera(level, made, Vector3f(0.0f, 0.0f, -6.0f), ClearTo(DarkBlue()));
    if (!AddDirectionalLight(level, made, AboutY(-45.0f), 0.35f))
        return;

    Object* cubeMesh = ReferenceBuiltinResource(level, "Cube.fbx", "Mesh");
    Object* diffuseMaterial = ReferenceBuiltinResource(level, "Default-Diffuse.mat", "Material");
    Object* particleMaterial = ReferenceBuiltinResource(level, "Default-Particle.mat", "Material");
    Object* transparentShader = ReferenceBuiltinResource(level, "Alpha-Diffuse.shader", "Shader");
    if (!KeepMade(made, {cubeMesh, diffuseMaterial, particleMaterial, transparentShader}))
        return;

    // The particle shader multiplies by the vertex colour.
    Object* quad = BuildWhiteQuadMesh("White Quad");
    MaterialDescription red;
    red.name = "Transparent Red";
    red.shader = static_cast<Shader*>(transparentShader);
    red.colors["_Color"] = ColorRGBAf(1.0f, 0.0f, 0.0f, 0.5f);
    Velto::Material* transparent = BuildMaterial(red);
    if (!KeepMade(made, {quad, transparent}))
        return;
    ShareAssets(sharedAssets, {quad, transparent});

    (void)AddSceneObject(level, made, "Cube", Vector3f(-1.5f, -1.0f, 0.0f), AboutY(45.0f), Vector3f(1, 1, 1),
                         MeshComponents(*cubeMesh, static_cast<Velto::Material&>(*diffuseMaterial), made));
    (void)AddSceneObject(level, made, "Sprite", Vector3f(1.2f, -1.0f, 0.0f), Quaternionf(0, 0, 0, 1),
                         Vector3f(1.5f, 1.5f, 1.5f),
                         MeshComponents(*quad, static_cast<Velto::Material&>(*particleMaterial), made));
    // Turned to face the camera: the shader culls back faces.
    (void)AddSceneObject(level, made, "Transparent Quad", Vector3f(0.0f, 1.3f, 0.0f), AboutY(180.0f), Vector3f(1, 1, 1),
                         MeshComponents(*quad, *transparent, made));
}

// An orthographic camera of size 5 at (0, 10, 0) looking straight down (48
// pixels a unit; screen x is world x, screen y world z), over a grey
// "Plane.fbx" ground (10 x 10 at the origin); a "Cube.fbx" cube with
// "Default-Diffuse.mat" at (3, 0.5, 3) under a directional light; an
// orthographic projector of size 1.5 at (0, 5, 0) looking down with the
// built-in "Projector/Multiply" and a black blob, which darkens the ground
// within x and z of -1.5 .. 1.5; and a green 1 x 1 plane at (0.9, 1, 0), inside
// the projector's frustum on layer 8, which the projector ignores.
void BuildProjectorScene(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made)
{
    if (Transform* transform =
            AddMainCamera(level, made, Vector3f(0.0f, 10.0f, 0.0f), OrthographicClearTo(DarkBlue(), 5.0f)))
        transform->SetLocalTRS(Vector3f(0.0f, 10.0f, 0.0f), AboutX(90.0f), Vector3f(1, 1, 1));
    if (!AddDirectionalLight(level, made, AboutX(60.0f), 0.5f))
        return;

    Object* planeMesh = ReferenceBuiltinResource(level, "Plane.fbx", "Mesh");
    Object* cubeMesh = ReferenceBuiltinResource(level, "Cube.fbx", "Mesh");
    Object* diffuse = ReferenceBuiltinResource(level, "Default-Diffuse.mat", "Material");
    Object* projectorShader = Object::CreateByClassID(CLASS_Shader, 0, nullptr, 0);
    if (projectorShader && !level.AddExternalObject(*projectorShader, BuiltinResourceManager::kResourceFileName,
                                                    GetBuiltinShaderPathID("Projector-Multiply.shader")))
    {
        Object::Destroy(projectorShader);
        projectorShader = nullptr;
    }
    std::string error;
    Shader* flat = BuildShader(kFlatColorShader, &error);
    Texture2D* blob = BuildBlobTexture();
    if (!KeepMade(made, {planeMesh, cubeMesh, diffuse, projectorShader, flat, blob}))
    {
        std::fprintf(stderr, "velto-data: projector scene: %s\n", error.c_str());
        return;
    }

    Velto::Material* greyMaterial = BuildColorMaterial("Grey", flat, ColorRGBAf(0.6f, 0.6f, 0.6f, 1.0f), made);
    Velto::Material* greenMaterial = BuildColorMaterial("Green", flat, ColorRGBAf(0.2f, 0.8f, 0.2f, 1.0f), made);
    MaterialDescription shadow;
    shadow.name = "Blob Shadow";
    shadow.shader = static_cast<Shader*>(projectorShader);
    shadow.textures["_ShadowTex"].texture = blob;
    Velto::Material* shadowMaterial = BuildMaterial(shadow);
    if (!KeepMade(made, {shadowMaterial}) || !greyMaterial || !greenMaterial)
        return;
    ShareAssets(sharedAssets, {flat, blob, greyMaterial, greenMaterial, shadowMaterial});

    (void)AddSceneObject(level, made, "Ground", Vector3f(0.0f, 0.0f, 0.0f), Quaternionf(0, 0, 0, 1), Vector3f(1, 1, 1),
                         MeshComponents(*planeMesh, *greyMaterial, made));
    (void)AddSceneObject(level, made, "Cube", Vector3f(3.0f, 0.5f, 3.0f), Quaternionf(0, 0, 0, 1), Vector3f(1, 1, 1),
                         MeshComponents(*cubeMesh, static_cast<Velto::Material&>(*diffuse), made));
    constexpr int32_t kIgnoredLayer = 8;
    if (Velto::GameObject* ignored =
            AddGameObjectWith(level, made, "Ignored Plane", Vector3f(0.9f, 1.0f, 0.0f), Quaternionf(0, 0, 0, 1),
                              Vector3f(0.1f, 1.0f, 0.1f), MeshComponents(*planeMesh, *greenMaterial, made)))
        ignored->SetLayerInternal(kIgnoredLayer);

    auto* projector = MakeComponent<Projector>(CLASS_Projector, made);
    if (!projector)
        return;
    projector->SetOrthographic(true);
    projector->SetOrthographicSize(1.5f);
    projector->SetNearClipPlane(0.1f);
    projector->SetFarClipPlane(10.0f);
    projector->SetMaterial(shadowMaterial);
    projector->SetIgnoreLayers(1u << kIgnoredLayer);
    (void)AddSceneObject(level, made, "Projector", Vector3f(0.0f, 5.0f, 0.0f), AboutX(90.0f), Vector3f(1, 1, 1),
                         {projector});
}

#ifdef VELTO_DATA_WITH_SCRIPTING
namespace
{
// A flat colour, both faces: the scripts' quads show whichever way they wind.
const char kFlatColourShader[] = R"(Shader "Test/FlatColour" {
    Properties { _Color ("Color", Color) = (1, 1, 1, 1) }
    SubShader {
        Pass { Cull Off
            Program "vp" { SubProgram "gles " { "!!GLES
uniform lowp vec4 _Color;
#ifdef VERTEX
attribute highp vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
void main() { gl_Position = glstate_matrix_mvp * _glesVertex; }
#endif
#ifdef FRAGMENT
void main() { gl_FragColor = _Color; }
#endif
" } } }
    }
})";

// An active game object at `position` with an empty mesh filter, a mesh
// renderer drawing `material` and a script component of `script`.
void AddScriptedMeshObject(SerializedFileWriter& level, BuiltObjects& made, const char* name, const Vector3f& position,
                           Velto::Material& material, MonoScript& script)
{
    auto* filter = MakeComponent<MeshFilter>(CLASS_MeshFilter, made);
    auto* renderer = MakeComponent<MeshRenderer>(CLASS_MeshRenderer, made);
    if (!filter || !renderer)
        return;
    renderer->SetMaterialCount(1);
    renderer->SetMaterial(0, PPtr<Velto::Material>(&material));
    if (Velto::GameObject* gameObject = AddGameObjectWith(level, made, name, position, Quaternionf(0, 0, 0, 1),
                                                          Vector3f(1, 1, 1), {filter, renderer}))
        WriteLateComponents(level, made, {AddScriptComponent(*gameObject, script)});
}
} // namespace

// An orthographic camera of size 2 (120 pixels a unit) at (0, 0, -5) over a
// dark blue background; a game object at (0, 1.2, 0) whose ScriptQuad builds
// a unit quad, and one at (0, -1, 0) whose ScriptCombinedQuads combines two
// unit quads at x = -0.8 and 0.8 into its own mesh, both drawn in flat orange.
void BuildScriptMesh(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made,
                     const SceneScripts& scripts)
{
    MonoScript* quadScript = FindSceneScript(scripts, "ScriptQuad");
    MonoScript* combinedScript = FindSceneScript(scripts, "ScriptCombinedQuads");
    if (!quadScript || !combinedScript)
        return;
    (void)AddMainCamera(level, made, Vector3f(0.0f, 0.0f, -5.0f), OrthographicClearTo(DarkBlue(), 2.0f));

    std::string error;
    Shader* shader = BuildShader(kFlatColourShader, &error);
    if (!shader)
    {
        std::fprintf(stderr, "velto-data: script-mesh scene: %s\n", error.c_str());
        return;
    }
    made.push_back(shader);
    Velto::Material* material = BuildColorMaterial("Orange", shader, Opaque(1.0f, 0.5f, 0.0f), made);
    if (!material)
        return;
    ShareAssets(sharedAssets, {shader, material, quadScript, combinedScript});
    AddScriptedMeshObject(level, made, "Script Quad", Vector3f(0.0f, 1.2f, 0.0f), *material, *quadScript);
    AddScriptedMeshObject(level, made, "Combined Quads", Vector3f(0.0f, -1.0f, 0.0f), *material, *combinedScript);
}
#endif
