#pragma once
// The pieces the named test scenes of `velto-data player-folder` are made of:
// cameras, game objects with their components, directional lights and
// one-colour materials, written once so that each scene reads as its
// description. Every object made goes into `made` (the builder destroys it
// once the files are written); what a scene shows goes into `level`, what it
// shares into `sharedAssets`. Objects are made and written in the order the
// calls come, which fixes their path identifiers in the files.
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Camera/CameraSettings.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Tools/DataBuilder/PlayerDataBuilder.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

class Object;
class SerializedFileWriter;
class Shader;
class Transform;
namespace Velto
{
class Component;
class GameObject;
class Material;
} // namespace Velto

// Changes a new camera's settings from their defaults.
typedef std::function<void(CameraSettings&)> CameraSetup;

// A game object holding a transform and a camera set up by `configure`.
bool AddCameraObject(SerializedFileWriter& level, BuiltObjects& made, const char* name, const CameraSetup& configure);
// "Main Camera" at `position` looking along +z; its transform, or null.
Transform* AddMainCamera(SerializedFileWriter& level, BuiltObjects& made, const Vector3f& position,
                         const CameraSetup& configure = nullptr);
// Camera set-ups: clearing to one colour; the same, orthographic of `size`.
CameraSetup ClearTo(const ColorRGBAf& background);
CameraSetup OrthographicClearTo(const ColorRGBAf& background, float size);

// The last game object or transform in `made` (the last camera's, say).
Velto::GameObject* LastGameObject(const BuiltObjects& made);
Transform* LastTransform(const BuiltObjects& made);

// An active game object with a transform placed by (position, rotation,
// scale) and the given components.
bool AddSceneObject(SerializedFileWriter& level, BuiltObjects& made, const char* name, const Vector3f& position,
                    const Quaternionf& rotation, const Vector3f& scale, std::vector<Velto::Component*> components);
// The same, returning its game object (null when it was not written).
Velto::GameObject* AddGameObjectWith(SerializedFileWriter& level, BuiltObjects& made, const char* name,
                                     const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale,
                                     std::vector<Velto::Component*> components);
// Components made for an already written game object, written after it;
// null ones are skipped.
void WriteLateComponents(SerializedFileWriter& level, BuiltObjects& made, std::initializer_list<Object*> components);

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
std::vector<Velto::Component*> MeshComponents(Object& mesh, Velto::Material& material, BuiltObjects& made);

// A white directional light of `intensity`: the game object "Light" at the
// origin, turned by `rotation`.
bool AddDirectionalLight(SerializedFileWriter& level, BuiltObjects& made, const Quaternionf& rotation,
                         float intensity = 1.0f);

// Keeps the objects that were made (null ones skipped) for destruction;
// true when none is null.
bool KeepMade(BuiltObjects& made, std::initializer_list<Object*> objects);
// Writes the objects, in order, into the shared assets.
void ShareAssets(SerializedFileWriter& sharedAssets, std::initializer_list<Object*> objects);

// A material of `shader` whose "_Color" is `color` (kept in `made`, not yet shared).
Velto::Material* BuildColorMaterial(const char* name, Shader* shader, const ColorRGBAf& color, BuiltObjects& made);
// The same, written into the shared assets at once.
Velto::Material* AddColorMaterial(SerializedFileWriter& sharedAssets, BuiltObjects& made, Shader& shader,
                                  const char* name, const ColorRGBAf& color);

// A copy of the built-in shader text `resourceName`, as a shader of the scene's own.
Shader* BuildBuiltinShaderCopy(const char* resourceName);

ColorRGBAf Opaque(float r, float g, float b);
// The dark blue most scenes clear to.
ColorRGBAf DarkBlue();
Quaternionf AboutX(float degrees);
Quaternionf AboutY(float degrees);

// Lit by the main light in its base pass, per vertex without programs; the
// additive pass shows magenta if it is drawn without an additive light.
extern const char kLitCubeShader[];

// A scene that cannot be written as described (a script field renamed, say)
// records why; the verb fails after writing with the first reason.
void FailScene(const std::string& why);
// The first recorded reason, empty when every scene was written as described.
const std::string& SceneFailure();

#ifdef VELTO_DATA_WITH_SCRIPTING
class MonoScript;
typedef std::vector<MonoScript*> SceneScripts;
// The script of class `className` among the scene's; null, with a message, when missing.
MonoScript* FindSceneScript(const SceneScripts& scripts, const char* className);
#endif
