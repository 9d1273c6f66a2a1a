// The shared pieces of the named test scenes (SceneBuilding.h).
#include "Tools/velto-data/SceneBuilding.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tools/DataBuilder/BuiltinResourceContent.h"
#include "Tools/DataBuilder/CameraData.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"
#include "Tools/DataBuilder/ShaderData.h"
#ifdef VELTO_DATA_WITH_SCRIPTING
#include "Runtime/Mono/MonoScript.h"
#endif

#include <cstdio>
#include <string>

namespace
{
// Hangs each component on `gameObject`, in order.
void AttachComponents(Velto::GameObject& gameObject, std::initializer_list<Velto::Component*> components)
{
    // Each component must be non-null, since it is dereferenced at once. Callers filter out failed
    // components beforehand.
    for (Velto::Component* component : components)
    {
        // The link goes both ways: the component points at its object, and the object's container
        // lists the component under its class ID. Setting only one side would leave the two
        // disagreeing about who owns whom.
        component->GetGameObjectReference() = &gameObject;
        gameObject.GetComponentContainerInternal().push_back(
            Velto::GameObject::ComponentPair(component->GetClassID(), CachedPPtr<Velto::Component>(component)));
    }
}

// A new active game object named `name` and its transform, both kept in
// `made`; false when either cannot be made.
bool MakeGameObjectAndTransform(BuiltObjects& made, const char* name, Velto::GameObject*& gameObject,
                                Transform*& transform)
{
    gameObject = static_cast<Velto::GameObject*>(Object::CreateByClassID(CLASS_GameObject, 0, nullptr, 0));
    transform = static_cast<Transform*>(Object::CreateByClassID(CLASS_Transform, 0, nullptr, 0));
    // The two are checked only after this loop, so if just one could be made it is still reset and
    // kept in `made`, and the function then returns false.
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
    // Name and active flag are set after ResetToDefaults, so the reset cannot overwrite them.
    gameObject->GetNameString() = name;
    gameObject->SetIsActiveInternal(true);
    return true;
}
} // namespace

// Turns the name and the optional callback into a CameraObjectDescription and passes it to the
// overload that takes one. The callback sees only the settings, not the name, and an empty one
// leaves the settings as the description constructs them.
bool AddCameraObject(SerializedFileWriter& level, BuiltObjects& made, const char* name, const CameraSetup& configure)
{
    CameraObjectDescription description;
    description.name = name;
    if (configure)
        configure(description.settings);
    return AddCameraObject(level, made, description) != nullptr;
}

Transform* AddMainCamera(SerializedFileWriter& level, BuiltObjects& made, const Vector3f& position,
                         const CameraSetup& configure)
{
    // Remembering the size beforehand limits the search to what this call adds. With 5 objects
    // already in `made`, the scan starts at index 5, so the transform of an earlier object is
    // never moved by mistake.
    const size_t first = made.size();
    (void)AddCameraObject(level, made, "Main Camera", configure);
    for (size_t i = first; i < made.size(); ++i)
        if (auto* transform = dynamic_cast<Transform*>(made[i]))
        {
            transform->SetLocalPosition(position);
            return transform;
        }
    // Reached when the camera call added no transform to `made`.
    return nullptr;
}

CameraSetup ClearTo(const ColorRGBAf& background)
{
    // The colour is captured by value because the setup runs later, when the caller's argument may
    // be gone.
    return [background](CameraSettings& settings) {
        settings.clearFlags = kCameraClearSolidColor;
        settings.backgroundColor = background;
    };
}

CameraSetup OrthographicClearTo(const ColorRGBAf& background, float size)
{
    return [background, size](CameraSettings& settings) {
        settings.clearFlags = kCameraClearSolidColor;
        settings.backgroundColor = background;
        settings.orthographic = true;
        settings.orthographicSize = size;
    };
}

namespace
{
// A function-local static, built on first use and kept until the process ends. FailScene writes it
// and SceneFailure reads it; neither clears it, so a recorded failure outlasts the scene that
// caused it.
std::string& FirstSceneFailure()
{
    static std::string failure;
    return failure;
}
} // namespace

// Keeps the first reason and drops later ones, which are often just consequences of it. An empty
// `why` records nothing, so the next call can still fill the slot.
void FailScene(const std::string& why)
{
    if (FirstSceneFailure().empty())
        FirstSceneFailure() = why;
}

// An empty string means no failure has been recorded. The reference is to the shared text itself,
// so it also shows a failure recorded after this call.
const std::string& SceneFailure()
{
    return FirstSceneFailure();
}

// Searches from the back, so the newest game object wins. Components, materials and null entries
// fail the cast and are passed over.
Velto::GameObject* LastGameObject(const BuiltObjects& made)
{
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        if (auto* gameObject = dynamic_cast<Velto::GameObject*>(*it))
            return gameObject;
    return nullptr;
}

// MakeGameObjectAndTransform pushes the game object and then its transform, so right after it this
// and LastGameObject return a matching pair.
Transform* LastTransform(const BuiltObjects& made)
{
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        if (auto* transform = dynamic_cast<Transform*>(*it))
            return transform;
    return nullptr;
}

// Builds the object and its transform, then hands the level the game object first, its transform
// next and the given components in their order. Null means that the pair could not be made or that
// some part was not written; whatever was made stays in `made`.
Velto::GameObject* AddGameObjectWith(SerializedFileWriter& level, BuiltObjects& made, const char* name,
                                     const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale,
                                     std::vector<Velto::Component*> components)
{
    Velto::GameObject* gameObject = nullptr;
    Transform* transform = nullptr;
    if (!MakeGameObjectAndTransform(made, name, gameObject, transform))
        return nullptr;
    transform->SetLocalTRS(position, rotation, scale);
    // `components` is taken by value, so putting the transform at the front does not alter the
    // caller's list.
    components.insert(components.begin(), transform);
    bool written = level.AddObject(*gameObject) != 0;
    for (Velto::Component* component : components)
    {
        // Attached one at a time, so each component already knows its game object when it is
        // handed to the level.
        AttachComponents(*gameObject, {component});
        // AddObject stands left of the && so that it still runs after an earlier failure; swapped,
        // one failure would skip all later components.
        written = level.AddObject(*component) != 0 && written;
    }
    return written ? gameObject : nullptr;
}

bool AddSceneObject(SerializedFileWriter& level, BuiltObjects& made, const char* name, const Vector3f& position,
                    const Quaternionf& rotation, const Vector3f& scale, std::vector<Velto::Component*> components)
{
    return AddGameObjectWith(level, made, name, position, rotation, scale, std::move(components)) != nullptr;
}

// For components made after their object was written. They are not attached here, so the caller
// must have done that already, as AddCollider is given the game object. Nulls are skipped, so a
// maker's result can be passed straight in.
void WriteLateComponents(SerializedFileWriter& level, BuiltObjects& made, std::initializer_list<Object*> components)
{
    for (Object* component : components)
        if (component)
        {
            made.push_back(component);
            (void)level.AddObject(*component);
        }
}

// Returns the filter and renderer unattached, ready for AddGameObjectWith. If either cannot be
// made the list is empty, and an object built from it has only its transform.
std::vector<Velto::Component*> MeshComponents(Object& mesh, Velto::Material& material, BuiltObjects& made)
{
    auto* filter = MakeComponent<MeshFilter>(CLASS_MeshFilter, made);
    auto* renderer = MakeComponent<MeshRenderer>(CLASS_MeshRenderer, made);
    if (!filter || !renderer)
        return {};
    // The mesh arrives as a plain Object, so it is referred to by instance ID instead of by a
    // typed pointer.
    filter->SetSharedMesh(PPtr<Mesh>(mesh.GetInstanceID()));
    // The material slot has to exist before slot 0 can be filled.
    renderer->SetMaterialCount(1);
    renderer->SetMaterial(0, PPtr<Velto::Material>(&material));
    return {filter, renderer};
}

// A directional light's effect depends on its rotation alone, so the object is placed at the
// origin. False means the light component could not be made.
bool AddDirectionalLight(SerializedFileWriter& level, BuiltObjects& made, const Quaternionf& rotation, float intensity)
{
    auto* light = MakeComponent<Light>(CLASS_Light, made);
    if (!light)
        return false;
    light->SetType(kLightDirectional);
    light->SetColor(ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f));
    light->SetIntensity(intensity);
    (void)AddSceneObject(level, made, "Light", Vector3f(0.0f, 0.0f, 0.0f), rotation, Vector3f(1, 1, 1), {light});
    return true;
}

// Goes on past a null so that everything that does exist is kept: for {a, null, b} both a and b
// enter `made` and the result is false. An empty list gives true.
bool KeepMade(BuiltObjects& made, std::initializer_list<Object*> objects)
{
    bool all = true;
    for (Object* object : objects)
    {
        if (object)
            made.push_back(object);
        all = all && object;
    }
    return all;
}

// Dereferences every entry, so nulls must be ruled out first, for instance by checking KeepMade's
// result. It does not add the objects to `made`.
void ShareAssets(SerializedFileWriter& sharedAssets, std::initializer_list<Object*> objects)
{
    for (Object* object : objects)
        (void)sharedAssets.AddObject(*object);
}

// Keeps the material in `made` but writes it to no file; AddColorMaterial does both. The colour is
// stored under `_Color`, the property that kLitCubeShader, for one, reads.
Velto::Material* BuildColorMaterial(const char* name, Shader* shader, const ColorRGBAf& color, BuiltObjects& made)
{
    MaterialDescription description;
    description.name = name;
    description.shader = shader;
    description.colors["_Color"] = color;
    Velto::Material* built = BuildMaterial(description);
    if (built)
        made.push_back(built);
    return built;
}

Velto::Material* AddColorMaterial(SerializedFileWriter& sharedAssets, BuiltObjects& made, Shader& shader,
                                  const char* name, const ColorRGBAf& color)
{
    Velto::Material* built = BuildColorMaterial(name, &shader, color, made);
    if (built)
        (void)sharedAssets.AddObject(*built);
    return built;
}

// The name must match a built-in source's name exactly. An unknown name and a failed build both
// give null, and the build's error text is dropped. The shader is not added to `made`, so the
// caller has to keep it.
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

ColorRGBAf Opaque(float r, float g, float b)
{
    return ColorRGBAf(r, g, b, 1.0f);
}

ColorRGBAf DarkBlue()
{
    return Opaque(0.0f, 0.0f, 0.25f);
}

Quaternionf AboutX(float degrees)
{
    // AxisAngleToQuaternion takes radians: 90 degrees becomes about 1.5708.
    return AxisAngleToQuaternion(Vector3f(1.0f, 0.0f, 0.0f), degrees * 3.14159265f / 180.0f);
}

Quaternionf AboutY(float degrees)
{
    return AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), degrees * 3.14159265f / 180.0f);
}

// Devices without programs light it per vertex through the fixed-function pipeline.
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

#ifdef VELTO_DATA_WITH_SCRIPTING
// Compares the class name alone, without a namespace, and the first match wins. A miss is reported
// on stderr but not through FailScene, so a caller that wants it recorded must do so itself.
MonoScript* FindSceneScript(const SceneScripts& scripts, const char* className)
{
    for (MonoScript* script : scripts)
        if (script->GetClassName() == className)
            return script;
    std::fprintf(stderr, "velto-data: the scene wants the script class %s\n", className);
    return nullptr;
}
#endif
