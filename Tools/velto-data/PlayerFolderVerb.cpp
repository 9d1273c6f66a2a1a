// velto-data player-folder DIR [--wrong-class SLOT CLASS | --script CLASS
// ASSEMBLY | --filter-script CLASS ASSEMBLY | --scene NAME [--script
// CLASS[,CLASS...] ASSEMBLY] | --sound FILE STREAM | --sound-source FILE X]: a
// minimal player data folder (DIR/Data) with one empty scene and the built-in
// resources file (holding what has a content provider). --wrong-class puts a
// default object of CLASS where the global manager of SLOT belongs, to check
// how the player refuses a damaged settings file; --script gives the scene one
// game object with a script component, written with its fields;
// --filter-script puts the script, as an image filter, on a camera at depth 0
// clearing to blue over one at depth -1 clearing to red; --scene fills the
// scene with one of the named test scenes (--scene list prints their names);
// --scene and --script together put the scripted game object beside the
// scene's objects, or hand a scene whose objects carry scripts (script-mesh)
// the classes it places; --sound puts an audio clip made from a sound file
// into the scene (STREAM 0 decoded, 1 compressed, 2 in the streaming side file
// of "mainData"); --sound-source puts an audio listener at the origin and, at
// (X, 0, 0), an audio source looping a clip made from the sound file (decoded
// when loaded), playing on awake with logarithmic rolloff from 1.
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/Projector.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tools/DataBuilder/AudioData.h"
#include "Tools/DataBuilder/BuiltinResourceContent.h"
#include "Tools/DataBuilder/BuiltinResourcesBuilder.h"
#include "Tools/DataBuilder/GUIElementData.h"
#include "Tools/DataBuilder/GUITextData.h"
#include "Tools/DataBuilder/GameSkinContent.h"
#include "Tools/DataBuilder/JointData.h"
#include "Tools/DataBuilder/LightData.h"
#include "Tools/DataBuilder/MeshData.h"
#include "Tools/DataBuilder/ParticleData.h"
#include "Tools/DataBuilder/PhysicsData.h"
#include "Tools/DataBuilder/PlayerDataBuilder.h"
#include "Tools/DataBuilder/TextureData.h"
#ifdef VELTO_DATA_WITH_SCRIPTING
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tools/DataBuilder/MonoManagerData.h"
#include "Tools/DataBuilder/ScriptData.h"
#endif
#include "Tools/DataBuilder/SerializedFileWriter.h"
#include "Tools/DataBuilder/ShaderData.h"
#include "Tools/DataBuilder/SkinnedMeshData.h"
#include "Tools/DataBuilder/TextMeshData.h"
#include "Tools/velto-data/Verbs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace
{
// A game object holding a transform and a camera whose settings `configure`
// changes from their defaults; every object goes into `level`.
bool AddCameraObject(SerializedFileWriter& level, BuiltObjects& made, const char* name,
                     const std::function<void(CameraSettings&)>& configure)
{
    auto* gameObject = static_cast<Velto::GameObject*>(Object::CreateByClassID(CLASS_GameObject, 0, nullptr, 0));
    auto* transform = static_cast<Transform*>(Object::CreateByClassID(CLASS_Transform, 0, nullptr, 0));
    auto* camera = static_cast<Camera*>(Object::CreateByClassID(CLASS_Camera, 0, nullptr, 0));
    for (Object* object :
         {static_cast<Object*>(gameObject), static_cast<Object*>(transform), static_cast<Object*>(camera)})
    {
        if (object)
        {
            object->ResetToDefaults();
            made.push_back(object);
        }
    }
    if (!gameObject || !transform || !camera)
        return false;
    gameObject->GetNameString() = name;
    gameObject->SetIsActiveInternal(true);
    configure(camera->GetSettingsInternal());
    for (Velto::Component* component :
         {static_cast<Velto::Component*>(transform), static_cast<Velto::Component*>(camera)})
    {
        component->GetGameObjectReference() = gameObject;
        gameObject->GetComponentContainerInternal().push_back(
            Velto::GameObject::ComponentPair(component->GetClassID(), CachedPPtr<Velto::Component>(component)));
    }
    return level.AddObject(*gameObject) != 0 && level.AddObject(*transform) != 0 && level.AddObject(*camera) != 0;
}

struct TestScene
{
    const char* name;
    void (*build)(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made);
    // Changes the scene's level managers (before `build` runs); may be null.
    void (*configureLevelManager)(Object& manager) = nullptr;
};

ColorRGBAf Opaque(float r, float g, float b)
{
    return ColorRGBAf(r, g, b, 1.0f);
}

// Three cameras clearing to solid colours, listed out of depth order: red
// over the whole screen (depth -1), green over the lower-left quarter (0),
// blue over the middle (1).
void BuildThreeCameras(SerializedFileWriter& level, SerializedFileWriter&, BuiltObjects& made)
{
    (void)AddCameraObject(level, made, "Blue", [](CameraSettings& settings) {
        settings.clearFlags = kCameraClearSolidColor;
        settings.backgroundColor = Opaque(0.0f, 0.0f, 1.0f);
        settings.normalizedViewportRect = Rectf(0.25f, 0.25f, 0.5f, 0.5f);
        settings.depth = 1.0f;
    });
    (void)AddCameraObject(level, made, "Red", [](CameraSettings& settings) {
        settings.clearFlags = kCameraClearSolidColor;
        settings.backgroundColor = Opaque(1.0f, 0.0f, 0.0f);
        settings.depth = -1.0f;
    });
    (void)AddCameraObject(level, made, "Green", [](CameraSettings& settings) {
        settings.clearFlags = kCameraClearSolidColor;
        settings.backgroundColor = Opaque(0.0f, 1.0f, 0.0f);
        settings.normalizedViewportRect = Rectf(0.0f, 0.0f, 0.5f, 0.5f);
        settings.depth = 0.0f;
    });
}

// One camera as a new one comes: it clears to the default background.
void BuildDefaultCamera(SerializedFileWriter& level, SerializedFileWriter&, BuiltObjects& made)
{
    (void)AddCameraObject(level, made, "Main Camera", [](CameraSettings&) {});
}

// An active game object with a transform placed by (position, rotation,
// scale) and the given components; every object goes into `level`.
bool AddSceneObject(SerializedFileWriter& level, BuiltObjects& made, const char* name, const Vector3f& position,
                    const Quaternionf& rotation, const Vector3f& scale, std::vector<Velto::Component*> components)
{
    auto* gameObject = static_cast<Velto::GameObject*>(Object::CreateByClassID(CLASS_GameObject, 0, nullptr, 0));
    auto* transform = static_cast<Transform*>(Object::CreateByClassID(CLASS_Transform, 0, nullptr, 0));
    for (Object* object : {static_cast<Object*>(gameObject), static_cast<Object*>(transform)})
    {
        if (object)
        {
            object->ResetToDefaults();
            made.push_back(object);
        }
    }
    if (!gameObject || !transform)
        return false;
    gameObject->GetNameString() = name;
    gameObject->SetIsActiveInternal(true);
    transform->SetLocalTRS(position, rotation, scale);
    components.insert(components.begin(), transform);
    bool written = level.AddObject(*gameObject) != 0;
    for (Velto::Component* component : components)
    {
        component->GetGameObjectReference() = gameObject;
        gameObject->GetComponentContainerInternal().push_back(
            Velto::GameObject::ComponentPair(component->GetClassID(), CachedPPtr<Velto::Component>(component)));
        written = level.AddObject(*component) != 0 && written;
    }
    return written;
}

template <class T>
T* MakeComponent(int32_t classID, BuiltObjects& made)
{
    T* component = static_cast<T*>(Object::CreateByClassID(classID, 0, nullptr, 0));
    if (component)
    {
        component->ResetToDefaults();
        made.push_back(component);
    }
    return component;
}

// A mesh filter and a mesh renderer drawing `mesh` with `material`.
std::vector<Velto::Component*> MeshComponents(Object& mesh, Velto::Material& material, BuiltObjects& made)
{
    auto* filter = MakeComponent<MeshFilter>(CLASS_MeshFilter, made);
    auto* renderer = MakeComponent<MeshRenderer>(CLASS_MeshRenderer, made);
    if (!filter || !renderer)
        return {};
    filter->SetSharedMesh(PPtr<Mesh>(mesh.GetInstanceID()));
    renderer->SetMaterialCount(1);
    renderer->SetMaterial(0, PPtr<Velto::Material>(&material));
    return {filter, renderer};
}

// Lit by the main light in its base pass; the additive pass would add
// magenta, so it shows if it is drawn without an additive light. Devices
// without programs light it per vertex through the fixed-function pipeline.
const char kLitCubeShader[] = R"(Shader "Test/LitCube" {
    Properties { _Color ("Color", Color) = (1, 1, 1, 1) }
    SubShader {
        Pass { Tags { "LightMode" = "ForwardBase" }
            Program "vp" { SubProgram "gles " { "!!GLES
uniform lowp vec4 _Color;
uniform highp vec4 _WorldSpaceLightPos0;
uniform lowp vec4 _LightColor0;
varying lowp vec4 lit;
#ifdef VERTEX
attribute highp vec4 _glesVertex;
attribute highp vec3 _glesNormal;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
void main() {
    gl_Position = glstate_matrix_mvp * _glesVertex;
    highp vec3 n = normalize((_Object2World * vec4(_glesNormal, 0.0)).xyz);
    lit = _Color * _LightColor0 * max(0.0, dot(n, _WorldSpaceLightPos0.xyz));
}
#endif
#ifdef FRAGMENT
void main() { gl_FragColor = vec4(lit.rgb, 1.0); }
#endif
" } } }
        Pass { Tags { "LightMode" = "ForwardAdd" } Blend One One ZWrite Off
            Program "vp" { SubProgram "gles " { "!!GLES
#ifdef VERTEX
attribute highp vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
void main() { gl_Position = glstate_matrix_mvp * _glesVertex; }
#endif
#ifdef FRAGMENT
void main() { gl_FragColor = vec4(1.0, 0.0, 1.0, 1.0); }
#endif
" } } }
    }
    // Devices without programs: the same light per vertex, without ambient.
    SubShader {
        Pass { Tags { "LightMode" = "Vertex" } Material { Diffuse [_Color] } Lighting On }
    }
})";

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

Quaternionf AboutY(float degrees)
{
    return AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), degrees * 3.14159265f / 180.0f);
}

// A camera at (0, 0, -6) looking down +z over a dark blue background; a
// white directional light shining from +x; two unit cubes turned 45 degrees
// about y so that one visible face looks towards the light and one away,
// the right one scaled (2, 1, 1); and, above them, a red and a nearer green
// quad, half transparent, overlapping.
void BuildLitCubes(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made)
{
    (void)AddCameraObject(level, made, "Main Camera", [](CameraSettings& settings) {
        settings.clearFlags = kCameraClearSolidColor;
        settings.backgroundColor = Opaque(0.0f, 0.0f, 0.25f);
    });
    // Built in place of the camera's transform defaults: moved back.
    for (Object* object : made)
        if (auto* transform = dynamic_cast<Transform*>(object))
            transform->SetLocalPosition(Vector3f(0.0f, 0.0f, -6.0f));

    auto* light = MakeComponent<Light>(CLASS_Light, made);
    if (!light)
        return;
    light->SetType(kLightDirectional);
    light->SetColor(ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f));
    light->SetIntensity(1.0f);
    // Its direction of (0, 0, -1) turned to +x: the light comes from +x.
    (void)AddSceneObject(level, made, "Light", Vector3f(0.0f, 0.0f, 0.0f), AboutY(-90.0f), Vector3f(1, 1, 1), {light});

    std::string error;
    Object* cube = BuildShapeMesh(true, "Cube");
    Object* quad = BuildShapeMesh(false, "Quad");
    Shader* litShader = BuildShader(kLitCubeShader, &error);
    Shader* blendShader = BuildShader(kBlendedQuadShader, &error);
    for (Object* object : {cube, quad, static_cast<Object*>(litShader), static_cast<Object*>(blendShader)})
        if (object)
            made.push_back(object);
    if (!cube || !quad || !litShader || !blendShader)
        return;
    MaterialDescription orange;
    orange.name = "Orange";
    orange.shader = litShader;
    orange.colors["_Color"] = Opaque(1.0f, 0.5f, 0.0f);
    MaterialDescription red;
    red.name = "Red";
    red.shader = blendShader;
    red.colors["_Color"] = ColorRGBAf(1.0f, 0.0f, 0.0f, 0.5f);
    MaterialDescription green = red;
    green.name = "Green";
    green.colors["_Color"] = ColorRGBAf(0.0f, 1.0f, 0.0f, 0.5f);
    Velto::Material* materials[3] = {BuildMaterial(orange), BuildMaterial(red), BuildMaterial(green)};
    for (Velto::Material* material : materials)
        made.push_back(material);
    for (Object* object :
         {cube, quad, static_cast<Object*>(litShader), static_cast<Object*>(blendShader),
          static_cast<Object*>(materials[0]), static_cast<Object*>(materials[1]), static_cast<Object*>(materials[2])})
        (void)sharedAssets.AddObject(*object);

    (void)AddSceneObject(level, made, "Cube", Vector3f(-1.5f, -1.0f, 0.0f), AboutY(45.0f), Vector3f(1, 1, 1),
                         MeshComponents(*cube, *materials[0], made));
    (void)AddSceneObject(level, made, "Wide Cube", Vector3f(0.9f, -1.0f, 0.0f), AboutY(45.0f), Vector3f(2, 1, 1),
                         MeshComponents(*cube, *materials[0], made));
    // The quads face the camera (their front is +z; culling is off).
    (void)AddSceneObject(level, made, "Far Quad", Vector3f(-0.3f, 1.3f, 0.5f), Quaternionf(0, 0, 0, 1),
                         Vector3f(1, 1, 1), MeshComponents(*quad, *materials[1], made));
    (void)AddSceneObject(level, made, "Near Quad", Vector3f(0.3f, 1.3f, -0.5f), Quaternionf(0, 0, 0, 1),
                         Vector3f(1, 1, 1), MeshComponents(*quad, *materials[2], made));
}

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

// An orthographic camera of size 2 at (0, 0, -5) looking at the origin over
// a dark blue background; one particle of size 2 at the origin living 3 s,
// drawn from a 2 x 1 sheet (red left, green right) played once over its life:
// red in its first half, green in its second.
void BuildParticles(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made)
{
    (void)AddCameraObject(level, made, "Main Camera", [](CameraSettings& settings) {
        settings.clearFlags = kCameraClearSolidColor;
        settings.backgroundColor = Opaque(0.0f, 0.0f, 0.25f);
        settings.orthographic = true;
        settings.orthographicSize = 2.0f;
    });
    for (Object* object : made)
        if (auto* transform = dynamic_cast<Transform*>(object))
            transform->SetLocalPosition(Vector3f(0.0f, 0.0f, -5.0f));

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
    for (Object* object : {static_cast<Object*>(texture), static_cast<Object*>(shader)})
        if (object)
            made.push_back(object);
    if (!texture || !shader)
        return;
    MaterialDescription description;
    description.name = "Particle Sheet";
    description.shader = shader;
    description.textures["_MainTex"].texture = texture;
    Velto::Material* material = BuildMaterial(description);
    made.push_back(material);
    for (Object* object : {static_cast<Object*>(texture), static_cast<Object*>(shader), static_cast<Object*>(material)})
        (void)sharedAssets.AddObject(*object);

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

// GUI textures over a camera clearing to blue, on the camera's GUILayer: a
// 64 x 64 white square centred on the screen (a 32 x 32 white texture, scale
// 0, inset -32, -32, 64, 64, default colour); above the centre (larger local
// z) a yellow square over its upper-right quarter; low on the screen a 32 x 32
// image with an 8-pixel red border round a green centre, cut with borders of
// 8 and drawn 100 x 40; high on the screen a red square on layer 8, which the
// camera's culling mask leaves out.
void BuildGUITextures(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made)
{
    constexpr int32_t kHiddenLayer = 8;
    (void)AddCameraObject(level, made, "Main Camera", [](CameraSettings& settings) {
        settings.clearFlags = kCameraClearSolidColor;
        settings.backgroundColor = Opaque(0.0f, 0.0f, 1.0f);
        settings.cullingMask.m_Bits = ~(1u << kHiddenLayer);
    });
    Velto::GameObject* cameraObject = nullptr;
    for (Object* object : made)
        if (auto* gameObject = dynamic_cast<Velto::GameObject*>(object))
            cameraObject = gameObject;
    std::string error;
    if (!cameraObject || !AddGUILayer(level, *cameraObject, true, made, &error))
        return;

    Texture2DDescription white;
    white.name = "White";
    white.width = white.height = 32;
    white.settings.m_FilterMode = kTexFilterNearest;
    white.settings.m_WrapMode = kTexWrapClamp;
    white.pixels.assign(32 * 32 * 4, 255);
    Texture2DDescription framed = white;
    framed.name = "Red Frame";
    framed.pixels.clear();
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
        {
            const bool border = x < 8 || x >= 24 || y < 8 || y >= 24;
            framed.pixels.insert(framed.pixels.end(), {uint8_t(border ? 255 : 0), uint8_t(border ? 0 : 255), 0, 255});
        }
    Texture2D* whiteTexture = BuildTexture2D(white, &error);
    Texture2D* framedTexture = BuildTexture2D(framed, &error);
    for (Texture2D* texture : {whiteTexture, framedTexture})
        if (texture)
        {
            made.push_back(texture);
            (void)sharedAssets.AddObject(*texture);
        }
    if (!whiteTexture || !framedTexture)
        return;

    std::vector<Object*> elements;
    GUITextureDescription square;
    square.name = "White Square";
    square.texture = whiteTexture;
    square.pixelInset = Rectf(-32.0f, -32.0f, 64.0f, 64.0f);
    (void)AddGUITextureGameObject(level, square, elements, &error);

    GUITextureDescription over = square;
    over.name = "Yellow Square";
    over.position.z = 1.0f;
    over.color = ColorRGBAf(0.5f, 0.5f, 0.0f, 0.5f);
    over.pixelInset = Rectf(0.0f, 0.0f, 64.0f, 64.0f);
    (void)AddGUITextureGameObject(level, over, elements, &error);

    GUITextureDescription frame;
    frame.name = "Framed";
    frame.texture = framedTexture;
    frame.position = Vector3f(0.5f, 0.2f, 0.0f);
    frame.pixelInset = Rectf(-50.0f, -20.0f, 100.0f, 40.0f);
    frame.leftBorder = frame.rightBorder = frame.topBorder = frame.bottomBorder = 8;
    (void)AddGUITextureGameObject(level, frame, elements, &error);

    GUITextureDescription hidden = square;
    hidden.name = "Hidden";
    hidden.layer = kHiddenLayer;
    hidden.position = Vector3f(0.5f, 0.85f, 2.0f);
    hidden.color = ColorRGBAf(0.5f, 0.0f, 0.0f, 0.5f);
    (void)AddGUITextureGameObject(level, hidden, elements, &error);
    made.insert(made.end(), elements.begin(), elements.end());
}

// A camera at (0, 0, -10) looking along +z over the default background, a
// white directional light shining along +z, and a white unit cube at `start`
// lit from the front, whose Animation plays automatically the 1-s Once clip
// named `clipName` that `fillClip` gives its curves.
template <typename FillClip>
void BuildCubeAnimatedByOneClip(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made,
                                const char* clipName, const Vector3f& start, FillClip fillClip)
{
    (void)AddCameraObject(level, made, "Main Camera", [](CameraSettings&) {});
    for (Object* object : made)
        if (auto* transform = dynamic_cast<Transform*>(object))
            transform->SetLocalPosition(Vector3f(0.0f, 0.0f, -10.0f));

    auto* light = MakeComponent<Light>(CLASS_Light, made);
    if (!light)
        return;
    light->SetType(kLightDirectional);
    light->SetColor(ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f));
    light->SetIntensity(1.0f);
    (void)AddSceneObject(level, made, "Light", Vector3f(0.0f, 0.0f, 0.0f), Quaternionf(0, 0, 0, 1), Vector3f(1, 1, 1),
                         {light});

    std::string error;
    Object* cube = BuildShapeMesh(true, "Cube");
    Shader* shader = BuildShader(kLitCubeShader, &error);
    auto* clip = static_cast<AnimationClip*>(Object::CreateByClassID(CLASS_AnimationClip, 0, nullptr, 0));
    for (Object* object : {cube, static_cast<Object*>(shader), static_cast<Object*>(clip)})
        if (object)
            made.push_back(object);
    if (!cube || !shader || !clip)
        return;
    MaterialDescription white;
    white.name = "White";
    white.shader = shader;
    white.colors["_Color"] = Opaque(1.0f, 1.0f, 1.0f);
    Velto::Material* material = BuildMaterial(white);
    made.push_back(material);

    clip->SetName(clipName);
    clip->SetWrapMode(kWrapModeOnce);
    fillClip(*clip);
    for (Object* object :
         {cube, static_cast<Object*>(shader), static_cast<Object*>(material), static_cast<Object*>(clip)})
        (void)sharedAssets.AddObject(*object);

    auto* animation = MakeComponent<Animation>(CLASS_Animation, made);
    if (!animation)
        return;
    animation->GetClipsInternal().push_back(PPtr<AnimationClip>(clip));
    animation->SetClip(clip);
    animation->SetPlayAutomatically(true);
    std::vector<Velto::Component*> components = MeshComponents(*cube, *material, made);
    components.push_back(animation);
    (void)AddSceneObject(level, made, "Cube", start, Quaternionf(0, 0, 0, 1), Vector3f(1, 1, 1), components);
}

// The cube slides from (-2, 0, 0) to (2, 0, 0) while the material's green
// goes from 1 to 0, so it ends magenta at (2, 0, 0).
void BuildAnimatedCube(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made)
{
    BuildCubeAnimatedByOneClip(
        level, sharedAssets, made, "Slide", Vector3f(-2.0f, 0.0f, 0.0f), [](AnimationClip& clip) {
            Vector3Curve position;
            Keyframe<Vector3f> positions[2] = {Keyframe<Vector3f>(0.0f, Vector3f(-2.0f, 0.0f, 0.0f)),
                                               Keyframe<Vector3f>(1.0f, Vector3f(2.0f, 0.0f, 0.0f))};
            for (Keyframe<Vector3f>& key : positions)
                key.inSlope = key.outSlope = Vector3f(4.0f, 0.0f, 0.0f);
            position.curve.Assign(positions, positions + 2);
            clip.GetPositionCurves().push_back(position);
            FloatCurve green;
            green.classID = CLASS_Material;
            green.attribute = "_Color.g";
            Keyframe<float> greens[2] = {Keyframe<float>(0.0f, 1.0f), Keyframe<float>(1.0f, 0.0f)};
            for (Keyframe<float>& key : greens)
                key.inSlope = key.outSlope = -1.0f;
            green.curve.Assign(greens, greens + 2);
            clip.GetFloatCurves().push_back(green);
        });
}

// The cube, at the origin, turns from the identity to 90 degrees about y with
// straight-line tangents: half-way it stands at 45 degrees, its two visible
// faces each lit by cos 45.
void BuildTurningCube(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made)
{
    BuildCubeAnimatedByOneClip(level, sharedAssets, made, "Turn", Vector3f(0.0f, 0.0f, 0.0f), [](AnimationClip& clip) {
        const float h = std::sqrt(0.5f);
        const Quaternionf start(0.0f, 0.0f, 0.0f, 1.0f), end(0.0f, h, 0.0f, h);
        QuaternionCurve rotation;
        Keyframe<Quaternionf> rotations[2] = {Keyframe<Quaternionf>(0.0f, start), Keyframe<Quaternionf>(1.0f, end)};
        for (Keyframe<Quaternionf>& key : rotations)
            key.inSlope = key.outSlope =
                Quaternionf(end.x - start.x, end.y - start.y, end.z - start.z, end.w - start.w);
        rotation.curve.Assign(rotations, rotations + 2);
        clip.GetRotationCurves().push_back(rotation);
    });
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
    (void)AddCameraObject(level, made, "Main Camera", [](CameraSettings& settings) {
        settings.clearFlags = kCameraClearSolidColor;
        settings.backgroundColor = Opaque(0.0f, 0.0f, 0.25f);
    });
    for (Object* object : made)
        if (auto* transform = dynamic_cast<Transform*>(object))
            transform->SetLocalPosition(Vector3f(0.0f, 0.0f, -6.0f));

    auto* light = MakeComponent<Light>(CLASS_Light, made);
    if (!light)
        return;
    light->SetType(kLightDirectional);
    light->SetColor(ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f));
    light->SetIntensity(0.35f);
    (void)AddSceneObject(level, made, "Light", Vector3f(0.0f, 0.0f, 0.0f), AboutY(-45.0f), Vector3f(1, 1, 1), {light});

    Object* cubeMesh = ReferenceBuiltinResource(level, "Cube.fbx", "Mesh");
    Object* diffuseMaterial = ReferenceBuiltinResource(level, "Default-Diffuse.mat", "Material");
    Object* particleMaterial = ReferenceBuiltinResource(level, "Default-Particle.mat", "Material");
    Object* transparentShader = ReferenceBuiltinResource(level, "Alpha-Diffuse.shader", "Shader");
    for (Object* object : {cubeMesh, diffuseMaterial, particleMaterial, transparentShader})
        if (object)
            made.push_back(object);
    if (!cubeMesh || !diffuseMaterial || !particleMaterial || !transparentShader)
        return;

    // The particle shader multiplies by the vertex colour.
    Object* quad = BuildWhiteQuadMesh("White Quad");
    MaterialDescription red;
    red.name = "Transparent Red";
    red.shader = static_cast<Shader*>(transparentShader);
    red.colors["_Color"] = ColorRGBAf(1.0f, 0.0f, 0.0f, 0.5f);
    Velto::Material* transparent = BuildMaterial(red);
    for (Object* object : {quad, static_cast<Object*>(transparent)})
        if (object)
            made.push_back(object);
    if (!quad || !transparent)
        return;
    (void)sharedAssets.AddObject(*quad);
    (void)sharedAssets.AddObject(*transparent);

    (void)AddSceneObject(level, made, "Cube", Vector3f(-1.5f, -1.0f, 0.0f), AboutY(45.0f), Vector3f(1, 1, 1),
                         MeshComponents(*cubeMesh, static_cast<Velto::Material&>(*diffuseMaterial), made));
    (void)AddSceneObject(level, made, "Sprite", Vector3f(1.2f, -1.0f, 0.0f), Quaternionf(0, 0, 0, 1),
                         Vector3f(1.5f, 1.5f, 1.5f),
                         MeshComponents(*quad, static_cast<Velto::Material&>(*particleMaterial), made));
    // Turned to face the camera: the shader culls back faces.
    (void)AddSceneObject(level, made, "Transparent Quad", Vector3f(0.0f, 1.3f, 0.0f), AboutY(180.0f), Vector3f(1, 1, 1),
                         MeshComponents(*quad, *transparent, made));
}

// The built-in "Font.shader" text, built into the scene's own assets.
Shader* BuildFontShader(std::string* error)
{
    for (const auto& [name, text] : GetBuiltinShaderSources())
        if (name == "Font.shader")
            return BuildShader(text.c_str(), error);
    if (error)
        *error = "no built-in Font.shader";
    return nullptr;
}

// An orthographic camera of size 2 at (0, 0, -5) looking at the origin over a
// dark blue background; a text mesh "AB", newline, "C" at the origin, centred
// (anchor 4), in a 16 x 16 grid font of advance 1 and line spacing 1 whose
// cells for 'A' and 'C' are opaque and all others clear, drawn white: 'A'
// covers (-1..0, 0..1), 'C' (-1..0, -1..0), the right half stays background.
void BuildTextMeshScene(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made)
{
    (void)AddCameraObject(level, made, "Main Camera", [](CameraSettings& settings) {
        settings.clearFlags = kCameraClearSolidColor;
        settings.backgroundColor = Opaque(0.0f, 0.0f, 0.25f);
        settings.orthographic = true;
        settings.orthographicSize = 2.0f;
    });
    for (Object* object : made)
        if (auto* transform = dynamic_cast<Transform*>(object))
            transform->SetLocalPosition(Vector3f(0.0f, 0.0f, -5.0f));

    std::string error;
    GridFontDescription description;
    description.name = "Test Grid Font";
    description.opaqueCharacters = "AC";
    const GridFont grid = BuildGridFont(description, &error);
    Shader* shader = BuildFontShader(&error);
    for (Object* object :
         {static_cast<Object*>(grid.font), static_cast<Object*>(grid.texture), static_cast<Object*>(shader)})
        if (object)
            made.push_back(object);
    if (!grid.font || !shader)
    {
        std::fprintf(stderr, "velto-data: text-mesh scene: %s\n", error.c_str());
        return;
    }
    MaterialDescription white;
    white.name = "Test Grid Font";
    white.shader = shader;
    white.colors["_Color"] = Opaque(1.0f, 1.0f, 1.0f);
    white.textures["_MainTex"].texture = grid.texture;
    Velto::Material* material = BuildMaterial(white);
    made.push_back(material);
    grid.font->m_DefaultMaterial = PPtr<Velto::Material>(material);
    for (Object* object : {static_cast<Object*>(grid.font), static_cast<Object*>(grid.texture),
                           static_cast<Object*>(shader), static_cast<Object*>(material)})
        (void)sharedAssets.AddObject(*object);

    TextMeshDescription text;
    text.text = "AB\nC";
    text.font = grid.font;
    text.anchor = 4;
    TextMesh* textMesh = BuildTextMesh(text);
    auto* renderer = MakeComponent<MeshRenderer>(CLASS_MeshRenderer, made);
    if (!textMesh || !renderer)
        return;
    made.push_back(textMesh);
    renderer->SetMaterialCount(1);
    renderer->SetMaterial(0, PPtr<Velto::Material>(material));
    (void)AddSceneObject(level, made, "Text", Vector3f(0.0f, 0.0f, 0.0f), Quaternionf(0, 0, 0, 1), Vector3f(1, 1, 1),
                         {textMesh, renderer});
}

// The default font's scene: the orthographic camera of the text-mesh scene;
// a text mesh "Hello" without a font (the built-in "Arial.ttf"), centred at
// the origin at character size 0.25, drawn with the built-in "Arial.ttf"
// material.
void BuildDefaultFontScene(SerializedFileWriter& level, SerializedFileWriter&, BuiltObjects& made)
{
    (void)AddCameraObject(level, made, "Main Camera", [](CameraSettings& settings) {
        settings.clearFlags = kCameraClearSolidColor;
        settings.backgroundColor = Opaque(0.0f, 0.0f, 0.25f);
        settings.orthographic = true;
        settings.orthographicSize = 2.0f;
    });
    for (Object* object : made)
        if (auto* transform = dynamic_cast<Transform*>(object))
            transform->SetLocalPosition(Vector3f(0.0f, 0.0f, -5.0f));

    Object* material = ReferenceBuiltinResource(level, "Arial.ttf", "Material");
    if (material)
        made.push_back(material);
    TextMeshDescription text;
    text.text = "Hello";
    text.anchor = 4;
    text.characterSize = 0.25f;
    TextMesh* textMesh = BuildTextMesh(text);
    auto* renderer = MakeComponent<MeshRenderer>(CLASS_MeshRenderer, made);
    if (!material || !textMesh || !renderer)
        return;
    made.push_back(textMesh);
    renderer->SetMaterialCount(1);
    renderer->SetMaterial(0, PPtr<Velto::Material>(material->GetInstanceID()));
    (void)AddSceneObject(level, made, "Text", Vector3f(0.0f, 0.0f, 0.0f), Quaternionf(0, 0, 0, 1), Vector3f(1, 1, 1),
                         {textMesh, renderer});
}

// ---- The vertex-lit loop and the skybox
// Both scenes draw the six-pass built-in skybox, one solid colour per face,
// and the second one the built-in vertex-lit shaders; the shaders are copies
// of the built-in texts placed in the scene's shared assets. The render and
// lightmap settings refer to assets made before the managers are written, so
// they are made on first use and handed to the build afterwards.

// Face i of the skybox (+z, -z, +x, -x, +y, -y); the skybox shader's tint of
// 0.5 doubled leaves the texture's colour.
const uint8_t kSkyFaceColors[6][3] = {{200, 40, 40},  {40, 200, 40},  {40, 40, 200},
                                      {200, 200, 40}, {200, 40, 200}, {40, 200, 200}};
// The six-pass shader's texture of face i, in pass order.
const char* const kSkyFaceTextures[6] = {"_FrontTex", "_BackTex", "_LeftTex", "_RightTex", "_UpTex", "_DownTex"};

Shader* BuildBuiltinShaderCopy(const char* resourceName)
{
    for (const auto& source : GetBuiltinShaderSources())
    {
        if (source.first == resourceName)
        {
            std::string error;
            return BuildShader(source.second, &error);
        }
    }
    return nullptr;
}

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

// The transform the last AddCameraObject made.
Transform* LastTransform(BuiltObjects& made)
{
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        if (auto* transform = dynamic_cast<Transform*>(*it))
            return transform;
    return nullptr;
}

// A camera at (0, 0, -6) looking along +z at the sky (clear flags 1); a
// white directional light from +x; two "VertexLit" cubes turned 45 degrees
// about y, the left one lit per vertex, the right one by lightmap 0 (uniform
// grey); above them a "Transparent/VertexLit" quad, half transparent, in
// front of the sky.
void BuildVertexLit(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made)
{
    AddSkyAssets(sharedAssets, made);
    (void)AddCameraObject(level, made, "Main Camera",
                          [](CameraSettings& settings) { settings.clearFlags = kCameraClearSkybox; });
    if (Transform* transform = LastTransform(made))
        transform->SetLocalPosition(Vector3f(0.0f, 0.0f, -6.0f));

    auto* light = MakeComponent<Light>(CLASS_Light, made);
    if (!light)
        return;
    light->SetType(kLightDirectional);
    light->SetColor(ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f));
    light->SetIntensity(1.0f);
    (void)AddSceneObject(level, made, "Light", Vector3f(0.0f, 0.0f, 0.0f), AboutY(-90.0f), Vector3f(1, 1, 1), {light});

    Object* cube = BuildShapeMesh(true, "Cube");
    Object* quad = BuildShapeMesh(false, "Quad");
    Shader* vertexLit = BuildBuiltinShaderCopy("Normal-VertexLit.shader");
    Shader* transparent = BuildBuiltinShaderCopy("Alpha-VertexLit.shader");
    for (Object* object : {cube, quad, static_cast<Object*>(vertexLit), static_cast<Object*>(transparent)})
        if (object)
            made.push_back(object);
    if (!cube || !quad || !vertexLit || !transparent)
        return;
    MaterialDescription white;
    white.name = "White";
    white.shader = vertexLit;
    white.colors["_Color"] = Opaque(1.0f, 1.0f, 1.0f);
    MaterialDescription glass;
    glass.name = "Glass";
    glass.shader = transparent;
    glass.colors["_Color"] = ColorRGBAf(1.0f, 1.0f, 1.0f, 0.5f);
    Velto::Material* materials[2] = {BuildMaterial(white), BuildMaterial(glass)};
    for (Velto::Material* material : materials)
        made.push_back(material);
    for (Object* object : {cube, quad, static_cast<Object*>(vertexLit), static_cast<Object*>(transparent),
                           static_cast<Object*>(materials[0]), static_cast<Object*>(materials[1])})
        (void)sharedAssets.AddObject(*object);

    (void)AddSceneObject(level, made, "Plain Cube", Vector3f(-1.2f, -1.5f, 0.0f), AboutY(45.0f), Vector3f(1, 1, 1),
                         MeshComponents(*cube, *materials[0], made));
    std::vector<Velto::Component*> mapped = MeshComponents(*cube, *materials[0], made);
    if (mapped.size() == 2)
        static_cast<MeshRenderer*>(mapped[1])->SetLightmapIndex(0);
    (void)AddSceneObject(level, made, "Lightmapped Cube", Vector3f(1.2f, -1.5f, 0.0f), AboutY(45.0f), Vector3f(1, 1, 1),
                         mapped);
    // Turned to face the camera: the shader culls back faces.
    (void)AddSceneObject(level, made, "Glass", Vector3f(0.0f, 1.5f, 0.0f), AboutY(180.0f), Vector3f(1, 1, 1),
                         MeshComponents(*quad, *materials[1], made));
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
// ----

// The physics scenes' staging: a camera at `cameraAt` looking along +z, a
// white directional light turned by `lightRotation`, and the built-in
// "Cube.fbx" and "Diffuse" (null when either is missing or the light fails).
struct LitCubeStage
{
    Object* cube = nullptr;
    Shader* diffuse = nullptr;
};

LitCubeStage StageLitCubeScene(SerializedFileWriter& level, BuiltObjects& made, const Vector3f& cameraAt,
                               const Quaternionf& lightRotation)
{
    const size_t first = made.size();
    (void)AddCameraObject(level, made, "Main Camera", [](CameraSettings&) {});
    for (size_t i = first; i < made.size(); ++i)
        if (auto* transform = dynamic_cast<Transform*>(made[i]))
            transform->SetLocalPosition(cameraAt);
    auto* light = MakeComponent<Light>(CLASS_Light, made);
    if (!light)
        return {};
    light->SetType(kLightDirectional);
    light->SetColor(ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f));
    (void)AddSceneObject(level, made, "Light", Vector3f(0.0f, 0.0f, 0.0f), lightRotation, Vector3f(1, 1, 1), {light});

    LitCubeStage stage;
    stage.cube = ReferenceBuiltinResource(level, "Cube.fbx", "Mesh");
    stage.diffuse = static_cast<Shader*>(ReferenceBuiltinResource(level, "Normal-Diffuse.shader", "Shader"));
    for (Object* object : {stage.cube, static_cast<Object*>(stage.diffuse)})
        if (object)
            made.push_back(object);
    return stage;
}

// A "Diffuse" material of one colour, in the shared assets.
Velto::Material* AddDiffuseMaterial(SerializedFileWriter& sharedAssets, BuiltObjects& made, Shader& diffuse,
                                    const char* name, const ColorRGBAf& color)
{
    MaterialDescription description;
    description.name = name;
    description.shader = &diffuse;
    description.colors["_Color"] = color;
    Velto::Material* built = BuildMaterial(description);
    made.push_back(built);
    (void)sharedAssets.AddObject(*built);
    return built;
}

// A camera at (0, 2, -8) looking down +z with its default background, a
// directional light shining along +z, a static ground box (8 x 1 x 4, top at
// y = 0) and two unit cubes with bodies and box colliders 3 units above it:
// a red one at x = -1.2 that falls and comes to rest on the ground, and a
// green kinematic one at x = 1.2 that stays. The cubes are the built-in
// "Cube.fbx" drawn with the built-in "Diffuse".
void BuildPhysicsDrop(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made)
{
    const LitCubeStage stage = StageLitCubeScene(level, made, Vector3f(0.0f, 2.0f, -8.0f), Quaternionf(0, 0, 0, 1));
    Object* cube = stage.cube;
    Shader* diffuse = stage.diffuse;
    if (!cube || !diffuse)
        return;

    const auto material = [&](const char* name, const ColorRGBAf& color) {
        return AddDiffuseMaterial(sharedAssets, made, *diffuse, name, color);
    };
    Velto::Material* grey = material("Ground", Opaque(0.5f, 0.5f, 0.5f));
    Velto::Material* red = material("Red", Opaque(1.0f, 0.0f, 0.0f));
    Velto::Material* green = material("Green", Opaque(0.0f, 1.0f, 0.0f));

    // The physics components attach themselves to the game object the scene
    // object helper made, after its transform and mesh components.
    const auto addBox = [&](const char* name, const Vector3f& position, const Vector3f& scale, Velto::Material& look,
                            const RigidbodyDescription* body) {
        const size_t first = made.size();
        if (!AddSceneObject(level, made, name, position, Quaternionf(0, 0, 0, 1), scale,
                            MeshComponents(*cube, look, made)))
            return;
        Velto::GameObject* gameObject = nullptr;
        for (size_t i = first; i < made.size() && !gameObject; ++i)
            gameObject = dynamic_cast<Velto::GameObject*>(made[i]);
        if (!gameObject)
            return;
        std::vector<Object*> physics;
        if (body)
            physics.push_back(AddRigidbody(*gameObject, *body));
        physics.push_back(AddCollider(*gameObject, ColliderDescription()));
        for (Object* component : physics)
            if (component)
            {
                made.push_back(component);
                (void)level.AddObject(*component);
            }
    };
    addBox("Ground", Vector3f(0.0f, -0.5f, 0.0f), Vector3f(8.0f, 1.0f, 4.0f), *grey, nullptr);
    RigidbodyDescription falling;
    addBox("Red Cube", Vector3f(-1.2f, 3.5f, 0.0f), Vector3f(1, 1, 1), *red, &falling);
    RigidbodyDescription hanging;
    hanging.isKinematic = true;
    addBox("Green Cube", Vector3f(1.2f, 3.5f, 0.0f), Vector3f(1, 1, 1), *green, &hanging);
}

// ---- The mesh drop

// A camera at (0, 2, -8) looking down +z with its default background, a
// directional light shining down and forward (45 degrees below +z), a grey
// ground quad of 8 x 4 made by the builder, turned to face up and tilted 10
// degrees about z (down towards +x), with a mesh collider over its mesh
// (flagged to cook its triangle mesh while it loads), and the built-in
// "Cube.fbx" drawn red with the built-in "Diffuse" on a body 3 units above
// it at x = -1.2, which falls onto the quad and comes to rest on it.
void BuildMeshDrop(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made)
{
    constexpr float kDegrees = 3.14159265f / 180.0f;
    const LitCubeStage stage = StageLitCubeScene(level, made, Vector3f(0.0f, 2.0f, -8.0f),
                                                 AxisAngleToQuaternion(Vector3f(1.0f, 0.0f, 0.0f), 45.0f * kDegrees));
    Object* cube = stage.cube;
    Shader* diffuse = stage.diffuse;
    if (!cube || !diffuse)
        return;
    MeshDescription ground = MakeQuadMeshDescription("Ground Quad", 1.0f);
    for (Vector3f& vertex : ground.vertices)
        vertex = Vector3f(vertex.x * 8.0f, vertex.y * 4.0f, 0.0f);
    ground.usageFlags = Mesh::kUsageCookTriangles;
    std::string error;
    Mesh* quad = BuildMesh(ground, &error);
    if (!quad)
    {
        std::fprintf(stderr, "velto-data: mesh-drop scene: %s\n", error.c_str());
        return;
    }
    made.push_back(quad);
    (void)sharedAssets.AddObject(*quad);

    const auto material = [&](const char* name, const ColorRGBAf& color) {
        return AddDiffuseMaterial(sharedAssets, made, *diffuse, name, color);
    };
    Velto::Material* grey = material("Ground", Opaque(0.5f, 0.5f, 0.5f));
    Velto::Material* red = material("Red", Opaque(1.0f, 0.0f, 0.0f));

    const auto addObject = [&](const char* name, const Vector3f& position, const Quaternionf& rotation, Object& mesh,
                               Velto::Material& look, const RigidbodyDescription* body,
                               const ColliderDescription& shape) {
        const size_t first = made.size();
        if (!AddSceneObject(level, made, name, position, rotation, Vector3f(1, 1, 1), MeshComponents(mesh, look, made)))
            return;
        Velto::GameObject* gameObject = nullptr;
        for (size_t i = first; i < made.size() && !gameObject; ++i)
            gameObject = dynamic_cast<Velto::GameObject*>(made[i]);
        if (!gameObject)
            return;
        std::vector<Object*> physics;
        if (body)
            physics.push_back(AddRigidbody(*gameObject, *body));
        physics.push_back(AddCollider(*gameObject, shape));
        for (Object* component : physics)
            if (component)
            {
                made.push_back(component);
                (void)level.AddObject(*component);
            }
    };
    // Facing up (the quad faces +z), then down towards +x.
    const Quaternionf tilt = AxisAngleToQuaternion(Vector3f(0.0f, 0.0f, 1.0f), -10.0f * kDegrees) *
                             AxisAngleToQuaternion(Vector3f(1.0f, 0.0f, 0.0f), -90.0f * kDegrees);
    ColliderDescription surface;
    surface.kind = kBuilderMeshCollider;
    surface.mesh = quad;
    addObject("Ground", Vector3f(0.0f, 0.0f, 0.0f), tilt, *quad, *grey, nullptr, surface);
    RigidbodyDescription falling;
    addObject("Red Cube", Vector3f(-1.2f, 3.5f, 0.0f), Quaternionf(0, 0, 0, 1), *cube, *red, &falling,
              ColliderDescription());
}

// ---- The hinge bob

// The physics-drop light, the camera 4 units in front; a red cube of 0.2
// units (the bob) on a body hinged to the world about z at (0, 2.5, 0), built
// 1 unit from the pivot 30 degrees off the vertical (angle 0 is the pose it is
// made in) with limits of +-10 degrees: it swings towards the vertical and
// comes to rest against the nearer limit, 20 degrees off the vertical. Swinging
// freely it would be on the other side by 3.1 s (its period is 2 s).
void BuildHingeBob(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made)
{
    const LitCubeStage stage = StageLitCubeScene(level, made, Vector3f(0.0f, 2.0f, -4.0f), Quaternionf(0, 0, 0, 1));
    Object* cube = stage.cube;
    Shader* diffuse = stage.diffuse;
    if (!cube || !diffuse)
        return;
    Velto::Material* red = AddDiffuseMaterial(sharedAssets, made, *diffuse, "Red", Opaque(1.0f, 0.0f, 0.0f));

    constexpr float kLength = 1;
    constexpr float kScale = 0.2f;
    const Vector3f pivot(0.0f, 2.5f, 0.0f);
    const float built = JointDegreesToRadians(30);
    const Vector3f start = pivot + Vector3f(std::sin(built), -std::cos(built), 0.0f) * kLength;
    const size_t first = made.size();
    if (!AddSceneObject(level, made, "Bob", start, Quaternionf(0, 0, 0, 1), Vector3f(kScale, kScale, kScale),
                        MeshComponents(*cube, *red, made)))
        return;
    Velto::GameObject* bob = nullptr;
    for (size_t i = first; i < made.size() && !bob; ++i)
        bob = dynamic_cast<Velto::GameObject*>(made[i]);
    if (!bob)
        return;
    HingeJointDescription hinge;
    hinge.useLimits = true;
    hinge.limits = JointLimits{.min = -10, .max = 10};
    // The anchor is a point of the bob's scaled local space.
    JointDescription joint;
    joint.anchor = (pivot - start) / kScale;
    joint.axis = Vector3f(0, 0, 1);
    for (Object* component : {static_cast<Object*>(AddRigidbody(*bob, RigidbodyDescription())),
                              static_cast<Object*>(AddCollider(*bob, ColliderDescription())),
                              static_cast<Object*>(AddHingeJoint(*bob, joint, hinge))})
        if (component)
        {
            made.push_back(component);
            (void)level.AddObject(*component);
        }
}

// ---- The skinned bar

// Lit by the main light from both sides (the bar is a flat strip).
const char kSkinnedBarShader[] = R"(Shader "Test/SkinnedBar" {
    Properties { _Color ("Color", Color) = (1, 1, 1, 1) }
    SubShader {
        Pass { Tags { "LightMode" = "ForwardBase" } Cull Off
            Program "vp" { SubProgram "gles " { "!!GLES
uniform lowp vec4 _Color;
uniform highp vec4 _WorldSpaceLightPos0;
uniform lowp vec4 _LightColor0;
varying lowp vec4 lit;
#ifdef VERTEX
attribute highp vec4 _glesVertex;
attribute highp vec3 _glesNormal;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
void main() {
    gl_Position = glstate_matrix_mvp * _glesVertex;
    highp vec3 n = normalize((_Object2World * vec4(_glesNormal, 0.0)).xyz);
    lit = _Color * _LightColor0 * abs(dot(n, _WorldSpaceLightPos0.xyz));
}
#endif
#ifdef FRAGMENT
void main() { gl_FragColor = vec4(lit.rgb, 1.0); }
#endif
" } } }
    }
    // Devices without programs: lit per vertex from the front, where the
    // light and every normal of the bar face.
    SubShader {
        Pass { Tags { "LightMode" = "Vertex" } Cull Off Material { Diffuse [_Color] } Lighting On }
    }
})";

// An orthographic camera of size 2 at (0, 0, -5) over a dark blue
// background and a directional light shining along +z; a flat bar from x -1
// to 1 (0.2 high, facing the camera) skinned to two bones, the root at x -1
// and its child at x 0, which the scene turns 90 degrees about z: the right
// half of the bar stands up from the origin.
void BuildSkinnedBar(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made)
{
    (void)AddCameraObject(level, made, "Main Camera", [](CameraSettings& settings) {
        settings.clearFlags = kCameraClearSolidColor;
        settings.backgroundColor = Opaque(0.0f, 0.0f, 0.25f);
        settings.orthographic = true;
        settings.orthographicSize = 2.0f;
    });
    for (Object* object : made)
        if (auto* transform = dynamic_cast<Transform*>(object))
            transform->SetLocalPosition(Vector3f(0.0f, 0.0f, -5.0f));
    auto* light = MakeComponent<Light>(CLASS_Light, made);
    if (!light)
        return;
    light->SetType(kLightDirectional);
    light->SetColor(ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f));
    light->SetIntensity(1.0f);
    (void)AddSceneObject(level, made, "Light", Vector3f(0.0f, 0.0f, 0.0f), Quaternionf::identity(), Vector3f(1, 1, 1),
                         {light});

    MeshDescription bar;
    bar.name = "Skinned Bar";
    constexpr int kColumns = 9;
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < kColumns; ++column)
        {
            const float x = -1.0f + 0.25f * float(column);
            bar.vertices.emplace_back(x, row == 0 ? -0.1f : 0.1f, 0.0f);
            bar.normals.emplace_back(0.0f, 0.0f, -1.0f);
            BoneInfluence influence;
            influence.weight[0] = 1.0f;
            influence.boneIndex[0] = x > 0.0f ? 1 : 0;
            bar.skin.push_back(influence);
        }
    std::vector<uint32_t> triangles;
    for (uint32_t c = 0; c + 1 < kColumns; ++c)
        triangles.insert(triangles.end(), {c, c + kColumns, c + 1, c + 1, c + kColumns, c + 1 + kColumns});
    bar.submeshes.push_back(triangles);
    // World to bone at bind time: the root at x -1, the tip at the origin.
    Matrix4x4f rootPose;
    rootPose.SetTranslate(Vector3f(1.0f, 0.0f, 0.0f));
    bar.bindPoses = {rootPose, Matrix4x4f::identity};

    std::string error;
    Mesh* mesh = BuildMesh(bar, &error);
    Shader* shader = BuildShader(kSkinnedBarShader, &error);
    for (Object* object : {static_cast<Object*>(mesh), static_cast<Object*>(shader)})
        if (object)
            made.push_back(object);
    if (!mesh || !shader)
        return;
    MaterialDescription orange;
    orange.name = "Orange";
    orange.shader = shader;
    orange.colors["_Color"] = Opaque(1.0f, 0.5f, 0.0f);
    Velto::Material* material = BuildMaterial(orange);
    made.push_back(material);
    for (Object* object : {static_cast<Object*>(mesh), static_cast<Object*>(shader), static_cast<Object*>(material)})
        (void)sharedAssets.AddObject(*object);

    SkinnedMeshObjectDescription skinned;
    skinned.name = "Skinned Bar";
    skinned.mesh = PPtr<Mesh>(mesh);
    skinned.materials = {PPtr<Velto::Material>(material)};
    skinned.bones = {
        {"Root", Vector3f(-1.0f, 0.0f, 0.0f), Quaternionf::identity()},
        {"Tip", Vector3f(1.0f, 0.0f, 0.0f), AxisAngleToQuaternion(Vector3f(0.0f, 0.0f, 1.0f), 3.14159265f / 2.0f)}};
    (void)AddSkinnedMeshObject(level, made, skinned, &error);
}

// Screen text: a camera clearing to black with a GUI layer; "Hello" in the
// built-in default font and its material (no font or material of its own),
// pixel correct and centred (anchor 4) on the screen's centre, and the same
// text a quarter of the screen up from the bottom, moved 10 pixels right by
// its pixel offset.
void BuildGUITextScene(SerializedFileWriter& level, SerializedFileWriter&, BuiltObjects& made)
{
    (void)AddCameraObject(level, made, "Main Camera", [](CameraSettings& settings) {
        settings.clearFlags = kCameraClearSolidColor;
        settings.backgroundColor = Opaque(0.0f, 0.0f, 0.0f);
    });
    Velto::GameObject* cameraObject = nullptr;
    for (Object* object : made)
        if (auto* gameObject = dynamic_cast<Velto::GameObject*>(object))
            cameraObject = gameObject;
    std::string error;
    if (!cameraObject || !AddGUILayer(level, *cameraObject, true, made, &error))
        return;

    GUITextDescription centred;
    centred.name = "Centred Text";
    centred.text = "Hello";
    centred.anchor = 4;
    GUITextDescription lower = centred;
    lower.name = "Lower Text";
    lower.position = Vector3f(0.5f, 0.25f, 0.0f);
    lower.pixelOffset = Vector2f(10.0f, 0.0f);
    for (const GUITextDescription& text : {centred, lower})
        if (!AddGUITextGameObject(level, text, made, &error))
            std::fprintf(stderr, "velto-data: gui-text scene: %s\n", error.c_str());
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
        settings.clearFlags = kCameraClearSolidColor;
        settings.backgroundColor = Opaque(0.0f, 0.0f, 0.0f);
        settings.cullingMask.m_Bits = ~(1u << 8);
    });
    std::string error;
    for (Object* object : made)
        if (auto* gameObject = dynamic_cast<Velto::GameObject*>(object))
            if (!AddFlareLayer(level, *gameObject, true, made, &error))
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

// ---- Projector

// Unlit, one colour: exact shades for the probes on both devices.
const char kFlatColorShader[] = R"(Shader "Test/Flat Color" {
    Properties { _Color ("Color", Color) = (1, 1, 1, 1) }
    SubShader { Pass { Lighting Off Color [_Color] } }
})";

Quaternionf AboutX(float degrees)
{
    return AxisAngleToQuaternion(Vector3f(1.0f, 0.0f, 0.0f), degrees * 3.14159265f / 180.0f);
}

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
    (void)AddCameraObject(level, made, "Main Camera", [](CameraSettings& settings) {
        settings.clearFlags = kCameraClearSolidColor;
        settings.backgroundColor = Opaque(0.0f, 0.0f, 0.25f);
        settings.orthographic = true;
        settings.orthographicSize = 5.0f;
    });
    for (Object* object : made)
        if (auto* transform = dynamic_cast<Transform*>(object))
            transform->SetLocalTRS(Vector3f(0.0f, 10.0f, 0.0f), AboutX(90.0f), Vector3f(1, 1, 1));

    auto* light = MakeComponent<Light>(CLASS_Light, made);
    if (!light)
        return;
    light->SetType(kLightDirectional);
    light->SetColor(ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f));
    light->SetIntensity(0.5f);
    (void)AddSceneObject(level, made, "Light", Vector3f(0.0f, 0.0f, 0.0f), AboutX(60.0f), Vector3f(1, 1, 1), {light});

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
    for (Object* object :
         {planeMesh, cubeMesh, diffuse, projectorShader, static_cast<Object*>(flat), static_cast<Object*>(blob)})
        if (object)
            made.push_back(object);
    if (!planeMesh || !cubeMesh || !diffuse || !projectorShader || !flat || !blob)
    {
        std::fprintf(stderr, "velto-data: projector scene: %s\n", error.c_str());
        return;
    }

    MaterialDescription grey;
    grey.name = "Grey";
    grey.shader = flat;
    grey.colors["_Color"] = ColorRGBAf(0.6f, 0.6f, 0.6f, 1.0f);
    MaterialDescription green;
    green.name = "Green";
    green.shader = flat;
    green.colors["_Color"] = ColorRGBAf(0.2f, 0.8f, 0.2f, 1.0f);
    MaterialDescription shadow;
    shadow.name = "Blob Shadow";
    shadow.shader = static_cast<Shader*>(projectorShader);
    shadow.textures["_ShadowTex"].texture = blob;
    Velto::Material* greyMaterial = BuildMaterial(grey);
    Velto::Material* greenMaterial = BuildMaterial(green);
    Velto::Material* shadowMaterial = BuildMaterial(shadow);
    for (Velto::Material* material : {greyMaterial, greenMaterial, shadowMaterial})
        if (material)
            made.push_back(material);
    if (!greyMaterial || !greenMaterial || !shadowMaterial)
        return;
    for (Object* object : {static_cast<Object*>(flat), static_cast<Object*>(blob), static_cast<Object*>(greyMaterial),
                           static_cast<Object*>(greenMaterial), static_cast<Object*>(shadowMaterial)})
        (void)sharedAssets.AddObject(*object);

    (void)AddSceneObject(level, made, "Ground", Vector3f(0.0f, 0.0f, 0.0f), Quaternionf(0, 0, 0, 1), Vector3f(1, 1, 1),
                         MeshComponents(*planeMesh, *greyMaterial, made));
    (void)AddSceneObject(level, made, "Cube", Vector3f(3.0f, 0.5f, 3.0f), Quaternionf(0, 0, 0, 1), Vector3f(1, 1, 1),
                         MeshComponents(*cubeMesh, static_cast<Velto::Material&>(*diffuse), made));
    std::vector<Velto::Component*> ignored = MeshComponents(*planeMesh, *greenMaterial, made);
    (void)AddSceneObject(level, made, "Ignored Plane", Vector3f(0.9f, 1.0f, 0.0f), Quaternionf(0, 0, 0, 1),
                         Vector3f(0.1f, 1.0f, 0.1f), ignored);
    constexpr int32_t kIgnoredLayer = 8;
    if (!ignored.empty())
        if (Velto::GameObject* gameObject = ignored.front()->GetGameObject())
            gameObject->SetLayerInternal(kIgnoredLayer);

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
    (void)AddCameraObject(level, made, "Main Camera", [](CameraSettings& settings) {
        settings.clearFlags = kCameraClearSolidColor;
        settings.backgroundColor = Opaque(0.0f, 0.0f, 0.25f);
        settings.orthographic = true;
        settings.orthographicSize = 2.0f;
    });
    if (Transform* transform = LastTransform(made))
        transform->SetLocalPosition(Vector3f(0.0f, 0.0f, -5.0f));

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
    for (Object* object : {static_cast<Object*>(mesh), static_cast<Object*>(diffuse)})
        if (object)
            made.push_back(object);
    if (!mesh || !diffuse)
        return;
    (void)sharedAssets.AddObject(*mesh);
    Velto::Material* white = AddDiffuseMaterial(sharedAssets, made, *diffuse, "White", Opaque(1.0f, 1.0f, 1.0f));
    if (!white)
        return;
    (void)AddSceneObject(level, made, "Wall", Vector3f(0.0f, 0.0f, 0.0f), Quaternionf::identity(), Vector3f(1, 1, 1),
                         MeshComponents(*mesh, *white, made));
}

const TestScene kTestScenes[] = {
    {"three-cameras", &BuildThreeCameras},
    {"default-camera", &BuildDefaultCamera},
    {"lit-cubes", &BuildLitCubes},
    {"particles", &BuildParticles},
    {"gui-textures", &BuildGUITextures},
    {"animated-cube", &BuildAnimatedCube},
    {"turning-cube", &BuildTurningCube},
    {"builtin-materials", &BuildBuiltinMaterials},
    {"text-mesh", &BuildTextMeshScene},
    {"default-font", &BuildDefaultFontScene},
    {"gui-text", &BuildGUITextScene},
    {"vertex-lit", &BuildVertexLit, &ConfigureSkyScene},
    {"skybox-faces", &BuildSkyboxFaces, &ConfigureSkyScene},
    {"physics-drop", &BuildPhysicsDrop},
    {"mesh-drop", &BuildMeshDrop},
    // Joints.
    {"hinge-bob", &BuildHingeBob},
    // CPU skinning.
    {"skinned-bar", &BuildSkinnedBar},
    // Halos of lights.
    {"halos", &BuildHalos},
    // Projectors.
    {"projector", &BuildProjectorScene},
    // Point and spot lights, per pixel and per vertex.
    {"point-spot", &BuildPointSpot},
};

#ifdef VELTO_DATA_WITH_SCRIPTING
// ---- Scenes whose objects carry scripts: --scene NAME with --script CLASSES
// ASSEMBLY, CLASSES naming every script class the scene places.
typedef std::vector<MonoScript*> SceneScripts;

struct ScriptedTestScene
{
    const char* name;
    // The script classes the scene places, comma-separated (for messages).
    const char* scriptClasses;
    void (*build)(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made,
                  const SceneScripts& scripts);
};

MonoScript* FindSceneScript(const SceneScripts& scripts, const char* className)
{
    for (MonoScript* script : scripts)
        if (script->GetClassName() == className)
            return script;
    std::fprintf(stderr, "velto-data: the scene wants the script class %s\n", className);
    return nullptr;
}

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
    const size_t first = made.size();
    if (!AddSceneObject(level, made, name, position, Quaternionf(0, 0, 0, 1), Vector3f(1, 1, 1), {filter, renderer}))
        return;
    auto* gameObject = static_cast<Velto::GameObject*>(made[first]);
    if (MonoBehaviour* behaviour = AddScriptComponent(*gameObject, script))
    {
        made.push_back(behaviour);
        (void)level.AddObject(*behaviour);
    }
}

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
    (void)AddCameraObject(level, made, "Main Camera", [](CameraSettings& settings) {
        settings.clearFlags = kCameraClearSolidColor;
        settings.backgroundColor = Opaque(0.0f, 0.0f, 0.25f);
        settings.orthographic = true;
        settings.orthographicSize = 2.0f;
    });
    for (Object* object : made)
        if (auto* transform = dynamic_cast<Transform*>(object))
            transform->SetLocalPosition(Vector3f(0.0f, 0.0f, -5.0f));

    std::string error;
    Shader* shader = BuildShader(kFlatColourShader, &error);
    if (!shader)
    {
        std::fprintf(stderr, "velto-data: script-mesh scene: %s\n", error.c_str());
        return;
    }
    made.push_back(shader);
    MaterialDescription orange;
    orange.name = "Orange";
    orange.shader = shader;
    orange.colors["_Color"] = Opaque(1.0f, 0.5f, 0.0f);
    Velto::Material* material = BuildMaterial(orange);
    if (!material)
        return;
    made.push_back(material);
    for (Object* object : {static_cast<Object*>(shader), static_cast<Object*>(material),
                           static_cast<Object*>(quadScript), static_cast<Object*>(combinedScript)})
        (void)sharedAssets.AddObject(*object);
    AddScriptedMeshObject(level, made, "Script Quad", Vector3f(0.0f, 1.2f, 0.0f), *material, *quadScript);
    AddScriptedMeshObject(level, made, "Combined Quads", Vector3f(0.0f, -1.0f, 0.0f), *material, *combinedScript);
}

// ---- The physics push

// A camera at (0, 2, -12) looking down +z with its default background, a
// directional light along +z, a static ground box (20 x 1 x 4, top at y = 0)
// in grey and a red unit cube ("Cube.fbx" with "Diffuse") on a body with a
// box collider 0.05 above the ground at x = -2, whose PushedCube script
// pushes it towards +x in Start: it drops onto the ground, slides and stops.
void BuildPhysicsPush(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made,
                      const SceneScripts& scripts)
{
    MonoScript* pushScript = FindSceneScript(scripts, "PushedCube");
    if (!pushScript)
        return;
    (void)sharedAssets.AddObject(*pushScript);
    const LitCubeStage stage = StageLitCubeScene(level, made, Vector3f(0.0f, 2.0f, -12.0f), Quaternionf(0, 0, 0, 1));
    Object* cube = stage.cube;
    Shader* diffuse = stage.diffuse;
    if (!cube || !diffuse)
        return;
    const auto material = [&](const char* name, const ColorRGBAf& color) {
        return AddDiffuseMaterial(sharedAssets, made, *diffuse, name, color);
    };
    Velto::Material* grey = material("Ground", Opaque(0.5f, 0.5f, 0.5f));
    Velto::Material* red = material("Red", Opaque(1.0f, 0.0f, 0.0f));

    const auto addBox = [&](const char* name, const Vector3f& position, const Vector3f& scale, Velto::Material& look,
                            const RigidbodyDescription* body, MonoScript* script) {
        const size_t first = made.size();
        if (!AddSceneObject(level, made, name, position, Quaternionf(0, 0, 0, 1), scale,
                            MeshComponents(*cube, look, made)))
            return;
        Velto::GameObject* gameObject = nullptr;
        for (size_t i = first; i < made.size() && !gameObject; ++i)
            gameObject = dynamic_cast<Velto::GameObject*>(made[i]);
        if (!gameObject)
            return;
        std::vector<Object*> components;
        if (body)
            components.push_back(AddRigidbody(*gameObject, *body));
        components.push_back(AddCollider(*gameObject, ColliderDescription()));
        if (script)
            components.push_back(AddScriptComponent(*gameObject, *script));
        for (Object* component : components)
            if (component)
            {
                made.push_back(component);
                (void)level.AddObject(*component);
            }
    };
    addBox("Ground", Vector3f(0.0f, -0.5f, 0.0f), Vector3f(20.0f, 1.0f, 4.0f), *grey, nullptr, nullptr);
    RigidbodyDescription pushed;
    addBox("Red Cube", Vector3f(-2.0f, 0.55f, 0.0f), Vector3f(1, 1, 1), *red, &pushed, pushScript);
}

// ---- Scenes drawn by a script's OnGUI

// A camera clearing to `background` and one game object carrying the script
// of class `scriptClass`; the script's behaviour, or null when the scene's
// scripts lack that class.
MonoBehaviour* StageGUIScene(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made,
                             const SceneScripts& scripts, const char* scriptClass, const char* objectName,
                             const ColorRGBAf& background)
{
    MonoScript* script = FindSceneScript(scripts, scriptClass);
    if (!script)
        return nullptr;
    (void)sharedAssets.AddObject(*script);
    (void)AddCameraObject(level, made, "Main Camera", [&](CameraSettings& settings) {
        settings.clearFlags = kCameraClearSolidColor;
        settings.backgroundColor = background;
    });
    if (!AddScriptedGameObject(level, objectName, *script, made))
        return nullptr;
    return dynamic_cast<MonoBehaviour*>(made.back());
}

const ColorRGBAf kGUISceneBlue = Opaque(0.0f, 0.0f, 0.25f);

// A text field edited through the on-screen keyboard, over black.
void BuildTextField(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made,
                    const SceneScripts& scripts)
{
    (void)StageGUIScene(level, sharedAssets, made, scripts, "TextFieldScene", "Text Field", Opaque(0.0f, 0.0f, 0.0f));
}

// GUILayoutProbe lays out an area of controls.
void BuildGUILayout(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made,
                    const SceneScripts& scripts)
{
    (void)StageGUIScene(level, sharedAssets, made, scripts, "GUILayoutProbe", "Layout", kGUISceneBlue);
}

// SliderScrollView draws, with the game skin, a slider at (20, 40, 220, 20)
// and a scroll view at (20, 100, 150, 150) over a 300 x 300 view holding a box
// at (0, 200).
void BuildSliderScroll(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made,
                       const SceneScripts& scripts)
{
    (void)StageGUIScene(level, sharedAssets, made, scripts, "SliderScrollView", "Slider And Scroll View",
                        kGUISceneBlue);
}

// GUIControlsScene draws the simple controls with the game skin; its
// serialized `image` field holds a 16 x 32 texture, magenta with nearest
// filtering, so the scaled image's edges fall on exact pixels.
void BuildGUIControls(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made,
                      const SceneScripts& scripts)
{
    MonoBehaviour* behaviour =
        StageGUIScene(level, sharedAssets, made, scripts, "GUIControlsScene", "GUI Controls", kGUISceneBlue);
    MonoObject* instance = behaviour ? behaviour->GetInstance() : nullptr;
    if (!instance)
        return;
    Texture2DDescription tall;
    tall.name = "Tall";
    tall.width = 16;
    tall.height = 32;
    tall.settings.m_FilterMode = kTexFilterNearest;
    tall.settings.m_WrapMode = kTexWrapClamp;
    for (int i = 0; i < tall.width * tall.height; ++i)
        tall.pixels.insert(tall.pixels.end(), {255, 0, 255, 255});
    std::string error;
    Texture2D* texture = BuildTexture2D(tall, &error);
    if (!texture)
    {
        std::fprintf(stderr, "velto-data: gui-controls scene: %s\n", error.c_str());
        return;
    }
    made.push_back(texture);
    (void)sharedAssets.AddObject(*texture);
    // The component is written with its instance's fields as they are now.
    if (MonoClassField* field = mono_class_get_field_from_name(mono_object_get_class(instance), "image"))
        mono_field_set_value(instance, field, ObjectToScriptingObject(texture));
}

// GUIWindowsProbe declares a draggable window and draws a toolbar beside it.
void BuildGUIWindows(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made,
                     const SceneScripts& scripts)
{
    (void)StageGUIScene(level, sharedAssets, made, scripts, "GUIWindowsProbe", "Windows", kGUISceneBlue);
}

const ScriptedTestScene kScriptedTestScenes[] = {
    {"script-mesh", "ScriptQuad,ScriptCombinedQuads", &BuildScriptMesh},
    // Physics driven by a script.
    {"physics-push", "PushedCube", &BuildPhysicsPush},
    // A text field edited through the on-screen keyboard.
    {"text-field", "TextFieldScene", &BuildTextField},
    // Automatic layout in a script's OnGUI.
    {"gui-layout", "GUILayoutProbe", &BuildGUILayout},
    // A slider and a scroll view drawn by a script.
    {"slider-scroll", "SliderScrollView", &BuildSliderScroll},
    // The simple GUI controls drawn by a script.
    {"gui-controls", "GUIControlsScene", &BuildGUIControls},
    // A draggable GUI window beside a toolbar.
    {"gui-windows", "GUIWindowsProbe", &BuildGUIWindows},
};
#endif

void PrintSceneNames(FILE* out)
{
    for (const TestScene& scene : kTestScenes)
        std::fprintf(out, "%s\n", scene.name);
#ifdef VELTO_DATA_WITH_SCRIPTING
    for (const ScriptedTestScene& scene : kScriptedTestScenes)
        std::fprintf(out, "%s (with --script %s ASSEMBLY)\n", scene.name, scene.scriptClasses);
#endif
}
} // namespace

#ifdef VELTO_DATA_WITH_SCRIPTING
namespace
{
// Script components of the classes CLASSES (comma-separated) from the game
// assembly ASSEMBLY: without a scene, one game object with a transform and a
// script component of the one class in the first scene; with a scene, where
// the scene places them. That assembly and the engine assembly beside it are
// copied to Data/Managed.
struct ScriptedScene
{
    std::vector<MonoScript*> scripts;
    ~ScriptedScene()
    {
        for (MonoScript* script : scripts)
            Object::Destroy(script);
    }
};

const char* const kEngineAssembly = "VeltoEngine.dll";

std::vector<std::string> SplitClassNames(const std::string& classes)
{
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= classes.size())
    {
        const size_t comma = std::min(classes.find(',', start), classes.size());
        names.push_back(classes.substr(start, comma - start));
        start = comma + 1;
    }
    return names;
}

// --filter-script: a camera at depth -1 clearing the screen to red, and one
// at depth 0 clearing to blue with the script (an image filter) beside it.
bool AddFilteredCameras(SerializedFileWriter& level, MonoScript& script, BuiltObjects& made)
{
    const bool red = AddCameraObject(level, made, "Red", [](CameraSettings& settings) {
        settings.clearFlags = kCameraClearSolidColor;
        settings.backgroundColor = Opaque(1.0f, 0.0f, 0.0f);
        settings.depth = -1.0f;
    });
    const size_t first = made.size();
    const bool blue = AddCameraObject(level, made, "Filtered", [](CameraSettings& settings) {
        settings.clearFlags = kCameraClearSolidColor;
        settings.backgroundColor = Opaque(0.0f, 0.0f, 1.0f);
        settings.depth = 0.0f;
    });
    if (!red || !blue)
        return false;
    for (size_t i = first; i < made.size(); ++i)
        if (auto* gameObject = dynamic_cast<Velto::GameObject*>(made[i]))
        {
            MonoBehaviour* behaviour = AddScriptComponent(*gameObject, script);
            if (!behaviour)
                return false;
            made.push_back(behaviour);
            return level.AddObject(*behaviour) != 0;
        }
    return false;
}

int AddScriptedObject(const std::string& classes, const std::string& assemblyPath, const std::string& dataFolder,
                      PlayerDataDescription& description, ScriptedScene& scripted, bool onFilteredCamera = false)
{
    const std::vector<std::string> classNames = SplitClassNames(classes);
    for (const std::string& className : classNames)
    {
        if (className.empty())
        {
            std::fprintf(stderr, "velto-data: --script wants class names separated by single commas\n");
            return 2;
        }
    }
    const std::filesystem::path gameAssembly(assemblyPath);
    const std::filesystem::path managed = std::filesystem::path(dataFolder) / "Managed";
    std::error_code error;
    std::filesystem::create_directories(managed, error);
    for (const std::filesystem::path& source : {gameAssembly, gameAssembly.parent_path() / kEngineAssembly})
    {
        if (!error)
            std::filesystem::copy_file(source, managed / source.filename(),
                                       std::filesystem::copy_options::overwrite_existing, error);
    }
    if (error)
    {
        std::fprintf(stderr, "velto-data: cannot copy the assemblies: %s\n", error.message().c_str());
        return 1;
    }
    // The component is written with its script fields, which takes the
    // runtime and a script manager holding the assemblies.
    std::string reason;
    SetConsoleOpen(false);
    const bool started =
        StartBuilderScripting(dataFolder, {kEngineAssembly, "", gameAssembly.filename().string()}, &reason);
    SetConsoleOpen(true);
    if (!started)
    {
        std::fprintf(stderr, "velto-data: %s\n", reason.c_str());
        return 1;
    }
    std::vector<int32_t> scriptIDs;
    for (const std::string& className : classNames)
    {
        ScriptAssetDescription asset;
        asset.name = className;
        asset.className = className;
        asset.assemblyName = gameAssembly.filename().string();
        MonoScript* script = CreateScriptAsset(asset);
        if (!script)
            return 1;
        scripted.scripts.push_back(script);
        scriptIDs.push_back(script->GetInstanceID());
    }
    const std::string assemblyName = gameAssembly.filename().string();
    description.addScriptManager = [scriptIDs, assemblyName](SerializedFileWriter& mainData) -> Object* {
        // Entry 1 is never loaded by the player.
        return AddMonoManagerToMainData(mainData, scriptIDs, {kEngineAssembly, "", assemblyName});
    };
    MonoScript* script = scripted.scripts.front();
    if (onFilteredCamera)
    {
        description.scenes[0].build = [script](SerializedFileWriter& level, SerializedFileWriter& sharedAssets,
                                               BuiltObjects& made) {
            if (AddFilteredCameras(level, *script, made))
                sharedAssets.AddObject(*script);
        };
        return 0;
    }
    description.scenes[0].build = [script](SerializedFileWriter& level, SerializedFileWriter& sharedAssets,
                                           BuiltObjects& made) {
        if (AddScriptedGameObject(level, "Scripted", *script, made))
            sharedAssets.AddObject(*script);
    };
    return 0;
}
} // namespace
#endif

int RunPlayerFolderVerb(int argc, char** argv)
{
    const bool wrongClass = argc == 4 && std::strcmp(argv[1], "--wrong-class") == 0;
    const bool withFilterScript = argc == 4 && std::strcmp(argv[1], "--filter-script") == 0;
    // --scene and --script together (in either order): the scene places the
    // script classes, or (a scene without scripts of its own) gets the one
    // scripted game object beside its objects.
    const bool sceneThenScript =
        argc == 6 && std::strcmp(argv[1], "--scene") == 0 && std::strcmp(argv[3], "--script") == 0;
    const bool scriptThenScene =
        argc == 6 && std::strcmp(argv[1], "--script") == 0 && std::strcmp(argv[4], "--scene") == 0;
    const bool withScript =
        withFilterScript || (argc == 4 && std::strcmp(argv[1], "--script") == 0) || sceneThenScript || scriptThenScene;
    const bool withScene = (argc == 3 && std::strcmp(argv[1], "--scene") == 0) || sceneThenScript || scriptThenScene;
    const char* sceneName = scriptThenScene ? argv[5] : argv[2];
    [[maybe_unused]] const char* scriptClasses = sceneThenScript ? argv[4] : argv[2];
    [[maybe_unused]] const std::string scriptAssembly =
        withScript ? PathFromStartFolder(sceneThenScript ? argv[5] : argv[3]) : std::string();
    const bool withSound = argc == 4 && std::strcmp(argv[1], "--sound") == 0;
    const bool withSoundSource = argc == 4 && std::strcmp(argv[1], "--sound-source") == 0;
    if (argc != 1 && !wrongClass && !withScript && !withScene && !withSound && !withSoundSource)
    {
        std::fprintf(stderr, "usage: velto-data player-folder DIR [--wrong-class SLOT CLASS | --script CLASS ASSEMBLY "
                             "| --filter-script CLASS ASSEMBLY | --scene NAME [--script CLASS[,CLASS...] ASSEMBLY] | "
                             "--sound FILE STREAM | "
                             "--sound-source FILE X]\n");
        return 2;
    }
    const TestScene* scene = nullptr;
#ifdef VELTO_DATA_WITH_SCRIPTING
    const ScriptedTestScene* scriptedScene = nullptr;
#endif
    if (withScene)
    {
        if (std::strcmp(sceneName, "list") == 0)
        {
            PrintSceneNames(stdout);
            return 0;
        }
        for (const TestScene& candidate : kTestScenes)
        {
            if (std::strcmp(candidate.name, sceneName) == 0)
                scene = &candidate;
        }
        bool found = scene != nullptr;
#ifdef VELTO_DATA_WITH_SCRIPTING
        for (const ScriptedTestScene& candidate : kScriptedTestScenes)
        {
            if (std::strcmp(candidate.name, sceneName) == 0)
                scriptedScene = &candidate;
        }
        if (scriptedScene && !withScript)
        {
            std::fprintf(stderr, "velto-data: the scene '%s' wants --script %s ASSEMBLY\n", sceneName,
                         scriptedScene->scriptClasses);
            return 2;
        }
        found = found || scriptedScene != nullptr;
#endif
        if (!found)
        {
            std::fprintf(stderr, "velto-data: unknown scene '%s'; the scenes are:\n", sceneName);
            PrintSceneNames(stderr);
            return 2;
        }
    }
    const std::string folder = PathFromStartFolder(argv[0]);
    const std::string dataFolder = folder + "/Data";
    PlayerDataDescription description = MinimalPlayerData();
#ifdef VELTO_DATA_WITH_SCRIPTING
    ScriptedScene scripted;
    if (withScript)
    {
        const int status =
            AddScriptedObject(scriptClasses, scriptAssembly, dataFolder, description, scripted, withFilterScript);
        if (status != 0)
            return status;
        if (scripted.scripts.size() > 1 && !scriptedScene)
        {
            std::fprintf(stderr, "velto-data: several script classes want a scene that places them\n");
            return 2;
        }
        // A scene missing one of its scripts would be written without that object's script.
        for (const std::string& wanted : SplitClassNames(scriptedScene ? scriptedScene->scriptClasses : ""))
        {
            const bool given = std::any_of(scripted.scripts.begin(), scripted.scripts.end(),
                                           [&wanted](MonoScript* script) { return script->GetClassName() == wanted; });
            if (!wanted.empty() && !given)
            {
                std::fprintf(stderr, "velto-data: the scene '%s' wants --script %s ASSEMBLY\n", sceneName,
                             scriptedScene->scriptClasses);
                return 2;
            }
        }
    }
    else
    {
        // The player's script manager reads its own fields: write a real one, without scripts.
        description.addScriptManager = [](SerializedFileWriter& mainData) -> Object* {
            return AddMonoManagerToMainData(mainData, {}, {});
        };
    }
#else
    if (withScript)
    {
        std::fprintf(stderr, "velto-data: this build has no scripting\n");
        return 2;
    }
#endif
    if (wrongClass)
    {
        char* end = nullptr;
        const long slot = std::strtol(argv[2], &end, 10);
        if (*end != '\0' || slot < 0 || slot > 16)
        {
            std::fprintf(stderr, "velto-data: the slot must be 0 to 16\n");
            return 2;
        }
        const int32_t classID = Object::ClassIDForName(argv[3]);
        if (classID == CLASS_Undefined)
        {
            std::fprintf(stderr, "velto-data: unknown class '%s'\n", argv[3]);
            return 2;
        }
        const int32_t wrongSlot = static_cast<int32_t>(slot);
        description.omittedSlots.push_back(wrongSlot);
        // The scene's own objects follow the managers, so the slot's path identifier is still free.
        description.scenes[0].build = [wrongSlot, classID](SerializedFileWriter& level, SerializedFileWriter&,
                                                           BuiltObjects& made) {
            Object* object = Object::CreateByClassID(classID, 0, nullptr, kCreateObjectDefault);
            if (!object)
                return;
            object->ResetToDefaults();
            made.push_back(object);
            level.AddObject(*object, wrongSlot + 1);
        };
    }
    if (scene)
    {
        description.scenes[0].build = scene->build;
        if (scene->configureLevelManager)
            description.scenes[0].configureLevelManager = scene->configureLevelManager;
    }
#ifdef VELTO_DATA_WITH_SCRIPTING
    if (scene && withScript)
    {
        // The scene's objects, then the scripted game object.
        MonoScript* script = scripted.scripts.front();
        description.scenes[0].build = [build = scene->build, script](SerializedFileWriter& level,
                                                                     SerializedFileWriter& sharedAssets,
                                                                     BuiltObjects& made) {
            build(level, sharedAssets, made);
            if (AddScriptedGameObject(level, "Scripted", *script, made))
                sharedAssets.AddObject(*script);
        };
    }
    if (scriptedScene)
    {
        const SceneScripts& scripts = scripted.scripts;
        description.scenes[0].build = [build = scriptedScene->build,
                                       &scripts](SerializedFileWriter& level, SerializedFileWriter& sharedAssets,
                                                 BuiltObjects& made) { build(level, sharedAssets, made, scripts); };
    }
#endif
    if (withSound)
    {
        AudioClipDescription sound;
        sound.name = "sound";
        sound.soundFile = PathFromStartFolder(argv[2]);
        sound.stream = std::atoi(argv[3]);
        if (sound.stream < 0 || sound.stream > 2)
        {
            std::fprintf(stderr, "velto-data: the stream mode must be 0, 1 or 2\n");
            return 2;
        }
        std::string reason;
        AudioClip* clip = MakeAudioClip(sound, &reason);
        if (!clip)
        {
            std::fprintf(stderr, "velto-data: %s\n", reason.c_str());
            return 1;
        }
        // Checked here so a bad file fails the verb; the scene makes its own.
        Object::Destroy(clip);
        description.levelsWithStreamingResourceImage = {0};
        description.scenes[0].build = [sound](SerializedFileWriter& level, SerializedFileWriter&, BuiltObjects& made) {
            AudioClip* clip = MakeAudioClip(sound, nullptr);
            if (!clip)
                return;
            made.push_back(clip);
            level.AddObject(*clip);
        };
    }
    if (withSoundSource)
    {
        AudioClipDescription sound;
        sound.name = "sound";
        sound.soundFile = PathFromStartFolder(argv[2]);
        char* end = nullptr;
        const float x = std::strtof(argv[3], &end);
        if (*end != '\0' || !(x >= -10000.0f && x <= 10000.0f))
        {
            std::fprintf(stderr, "velto-data: the source's x must be a number from -10000 to 10000\n");
            return 2;
        }
        std::string reason;
        AudioClip* checked = MakeAudioClip(sound, &reason);
        if (!checked)
        {
            std::fprintf(stderr, "velto-data: %s\n", reason.c_str());
            return 1;
        }
        Object::Destroy(checked);
        description.scenes[0].build = [sound, x](SerializedFileWriter& level, SerializedFileWriter&,
                                                 BuiltObjects& made) {
            AudioClip* clip = MakeAudioClip(sound, nullptr);
            if (!clip)
                return;
            made.push_back(clip);
            level.AddObject(*clip);
            AddAudioListenerObject(level, made, "Listener", Vector3f(0, 0, 0));
            AddAudioSourceObject(level, made, "Source", Vector3f(x, 0, 0), *clip, [](AudioSource& source) {
                source.m_Loop = true;
                source.m_PlayOnAwake = true;
                source.m_RolloffMode = AudioSource::kRolloffLogarithmic;
                source.m_MinDistance = 1.0f;
            });
        };
    }
    std::error_code error;
    // The assembly folder exists even without game assemblies: the runtime is told to search it.
    std::filesystem::create_directories(dataFolder + "/Managed", error);
    if (error)
    {
        std::fprintf(stderr, "velto-data: cannot make %s: %s\n", dataFolder.c_str(), error.message().c_str());
        return 1;
    }
    // Every shader the folder's files hold is named in mainData's shader map.
    ListShadersInScriptMapper(description);
    ListBuiltinShadersInPlayerData(description);
    std::string reason;
    if (!WritePlayerData(dataFolder, description, &reason))
    {
        std::fprintf(stderr, "velto-data: %s\n", reason.c_str());
        return 1;
    }
    // The player reads it at this path below the folder it is started on (DIR).
    if (!RegisterBuiltinResourceContent(&reason) ||
        // The game skin's images, and the skin itself when the managed runtime writes its fields.
        !RegisterGameSkinContent(&reason) ||
        !WriteBuiltinResourcesFile(folder + "/" + BuiltinResourceManager::kBuiltinResourceDataPath, &reason))
    {
        std::fprintf(stderr, "velto-data: %s\n", reason.c_str());
        return 1;
    }
    return 0;
}
