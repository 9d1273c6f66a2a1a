#pragma once
// The engine operations behind the scripts' calls that work by managed type or
// by name: creating game objects, adding and finding components, finding
// every object of a type, destroying. The internal-call bodies resolve their
// arguments and call these. Failures are logged and answered with null; none
// of these raises. Main thread only.

#include "Runtime/Mono/MonoIncludes.h"

#include <cstdint>

class Object;
namespace Velto
{
class GameObject;
} // namespace Velto

// ---- Game objects and components

// A new active game object with a Transform, named by the text or "New Game
// Object" for a null string.
Velto::GameObject* CreateGameObjectForScript(MonoString* name);

// A native class of the engine assembly by its class name; any other class
// (a script class) with class 114 and its script, made on the fly when no
// loaded script names the class. The new component's twin, or null after
// logging the reason as a plain line with the game object as context.
MonoObject* AddComponentByScriptingType(Velto::GameObject& gameObject, MonoReflectionType* type);
// By native class name (a leading "VeltoEngine." allowed) or script class name.
MonoObject* AddComponentByClassName(Velto::GameObject& gameObject, MonoString* className);

// The first component of a native class (or derived), as its twin; for a
// script class (interfaces too) the instance of the first script component
// whose class is or derives from it. Null when none.
MonoObject* GetComponentByScriptingType(Velto::GameObject& gameObject, MonoReflectionType* type);
// Every such component in component order, in an array whose element class
// is the requested class when typed, else VeltoEngine.Component.
MonoArray* GetComponentsByScriptingType(Velto::GameObject& gameObject, MonoReflectionType* type, bool typed);
// A component class name gives the first component of that class; otherwise
// the script of that class name and the first script component of its class.
MonoObject* GetComponentByScriptClassName(Velto::GameObject& gameObject, MonoString* className);

// ---- Script objects

class MonoScript;

// The script of a script-object class; null, logged, for no class, for a
// class no script names, for a script whose class did not compile and for
// one whose class is not a script object.
MonoScript* FindScriptForManagedClass(MonoClass* klass);
// The ScriptableObject constructor. Nothing for an object the engine made
// (it already has an identifier); a script's `new` is warned about and still
// gets its native script object, bound to this managed object, which then
// hears OnEnable and Awake.
void CreateScriptableObjectFromManaged(MonoObject* object);

// ---- Finding objects

// What a find of mode 1 returns: no persistent objects; game objects and the
// components on them only while the game object is active; script objects
// and objects that are not components always.
bool IsObjectIncludedInFind(Object& object);

// Objects carrying object flag 4 are found only in mode 2; mode 1 (the
// scripts' mode) also leaves out what IsObjectIncludedInFind refuses. The twins of the live
// objects of the type's native class, in ascending instance-identifier order,
// script components only when their class is the type or derives from it, in
// an array of the type. Null, logged, for no type or a type that derives from
// no engine class.
MonoArray* FindAllObjectsOfType(MonoReflectionType* type, int32_t mode);

// ---- Destroying

// Destroys the object of the identifier at the end of the delay (mask 3 of
// the delayed calls). Without a delay a behaviour is disabled at once, and a
// game object's behaviours and its direct children's. Refused, logged, while
// the world is not running; nothing for an identifier that resolves to nothing.
void DestroyObjectFromScripting(int32_t instanceID, float delay);
// Destroys now, with the check that nothing on the game object depends on a
// component; the allow-assets flag is not used.
void DestroyObjectImmediateFromScripting(Object* object, bool allowDestroyingAssets);
