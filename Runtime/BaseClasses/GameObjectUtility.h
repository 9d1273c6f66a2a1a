#pragma once
// Rules and compound operations above the game-object model: which component
// classes require which others and which may appear more than once on one
// game object; adding a component with everything it requires (also by name
// and for script components); whether a component may be removed; immediate
// destruction of objects, components and hierarchies with its guards;
// finding game objects by tag and the main camera; broadcasting an engine
// message to every active game object; display names; primitive shapes.
//
// Operations that take an error string fill it (when given) instead of
// logging; their callers decide whether to log it. Main thread only.

#include "Runtime/BaseClasses/GameObject.h"

#include <cstdint>
#include <string>
#include <vector>

class Transform;

// The managed runtime's class type; the engine only passes pointers to it.
struct _MonoClass;
typedef struct _MonoClass MonoClass;
typedef MonoClass* ScriptingClassPtr;

// ---- Requirement tables (built on the first query, kept until exit)

// The classes a component of the class needs on its game object, sorted, no
// duplicates; empty when none.
const std::vector<int32_t>& GetRequiredComponents(int32_t classID);
// Whether requiredClassID is in the class's requirement list.
bool DoesComponentRequire(int32_t classID, int32_t requiredClassID);
// Whether one game object may carry several components of exactly this class.
bool IsMultipleComponentAllowed(int32_t classID);

// ---- Adding components

// The component, added after the components it requires; null with the reason
// in `error` when it cannot be added. Required components added before a
// failure stay.
Velto::Component* AddComponentWithRequirements(Velto::GameObject& gameObject, int32_t classID, Object* script,
                                               std::string* error);
// True when the class can be added automatically (it is not abstract);
// otherwise false, naming every concrete class that would do.
bool CheckRequiredComponentsAvailable(Velto::GameObject& gameObject, int32_t classID, std::string* error);
// Creates, resets, attaches and wakes one component; no requirement checks.
Velto::Component* CreateAndAddComponent(Velto::GameObject& gameObject, int32_t classID, Object* script,
                                        std::string* error);
// By class name ("VeltoEngine." prefix allowed) or by script class name.
Velto::Component* AddComponentByName(Velto::GameObject& gameObject, const char* name, std::string* error);
// AddComponentByName for each name of the null-terminated list, logging failures.
void AddComponentsByName(Velto::GameObject& gameObject, const char* const* names);
// A new active game object with the components of the null-terminated list.
Velto::GameObject* CreateGameObjectWithComponents(const char* name, const char* const* componentNames);
// Reset, named, woken as created at run time, activated.
void InitGameObject(Velto::GameObject& gameObject, const char* name);

// ---- Removing and destroying

// Whether the component may be removed from its game object: not a Transform,
// and nothing on the game object depends on it (or another component of its
// class is there to stand in).
bool CanRemoveComponent(Velto::Component& component, std::string* error);
// Destroys the object now, with the guards against destruction inside physics
// callbacks and against destroying twice; a component is first checked with
// CanRemoveComponent unless skipDependencyCheck. Whether it destroyed.
bool DestroyObjectChecked(Object* object, bool skipDependencyCheck = false);
// Marks the game object and every game object below its Transform for
// destruction, detaches the hierarchy from its father and destroys it
// (children first, then the components, then the game object).
void DestroyGameObjectHierarchy(Velto::GameObject& gameObject);
// Deletes the game object and its loaded components under the object lock,
// without will-destroy notifications (unloading objects nothing references).
void DeleteGameObjectAndComponents(Velto::GameObject* gameObject);

// Switches off every behaviour of the game object and of its direct children
// (not deeper): what a destruction at the end of the frame stops at once.
void DisableBehavioursOfGameObject(Velto::GameObject& gameObject);

// Called for each game object marked for destruction, before it is told. Null: none.
typedef void (*GameObjectDestroyHook)(Velto::GameObject& gameObject);
void SetGameObjectDestroyHook(GameObjectDestroyHook hook);

// ---- Finding and broadcasting

// The first active game object with the tag (in active-list order), or null.
Velto::GameObject* FindGameObjectWithTag(uint32_t tag);
// Appends every active game object with the tag, in list order.
void FindGameObjectsWithTag(uint32_t tag, std::vector<Velto::GameObject*>& out);
// The Camera component of the first active game object tagged "MainCamera"
// whose camera exists and is enabled; null when none.
Velto::Component* FindMainCamera();
// Sends the message to every active game object, in ascending instance
// identifier order; one destroyed or deactivated meanwhile is skipped.
void SendMessageToAllGameObjects(const MessageIdentifier& message, MessageData& data);

// The first component of the class (or derived); for script components (114)
// the first whose managed instance is of the managed class or derived from it.
Velto::Component* GetComponentByClass(Velto::GameObject& gameObject, int32_t classID, ScriptingClassPtr managedClass);
// The component's managed type is the class or derives from it.
bool IsComponentOfManagedClass(Velto::Component* component, ScriptingClassPtr managedClass);

// ---- Names

// A script component's script name with " (Script)", else the class name.
std::string GetComponentDisplayName(Velto::Component& component);
// "name (type)"; "null" for no object.
std::string GetObjectDescription(Object* object);
// The object when it is a script component, else null.
Object* ToMonoBehaviour(Object* object);
// ResetToDefaults, ResetFromContext, AfterLoad 0.
void ResetAndAwakeComponent(Velto::Component& component);

// ---- Primitives

enum PrimitiveType : int32_t
{
    kPrimitiveSphere = 0,
    kPrimitiveCapsule = 1,
    kPrimitiveCylinder = 2,
    kPrimitiveCube = 3,
    kPrimitivePlane = 4,
};

// A new game object of the shape (mesh filter, collider, mesh renderer), or
// null for an unknown type.
Velto::GameObject* CreatePrimitive(int32_t type);

// ---- What the utility asks of neighbours that come later

// The scripting layer's answers about scripts and script components. The
// scripting layer installs the real implementation; without a managed runtime
// there are no scripts and the defaults answer "none".
class GameObjectScriptingQueries
{
public:
    // What adding a script needs to know about it.
    struct ScriptState
    {
        // 0 usable, -1 not compiled yet, 4 file name does not match the class,
        // 5 abstract class or interface, other: not derived from MonoBehaviour.
        int32_t status = 0;
        ScriptingClassPtr scriptClass = nullptr;
        bool isGeneric = false;
        bool isEditorScript = false;
        bool isInterface = false;
    };

    virtual ~GameObjectScriptingQueries() = default;

    virtual ScriptState GetScriptState(Object& /*script*/) { return ScriptState(); }
    // The component types the class declares as required.
    virtual void GetRequiredComponentTypes(ScriptingClassPtr /*scriptClass*/, std::vector<ScriptingClassPtr>& /*out*/)
    {
    }
    virtual std::string GetClassNamespace(ScriptingClassPtr /*managedClass*/) { return std::string(); }
    virtual std::string GetClassName(ScriptingClassPtr /*managedClass*/) { return std::string(); }
    // klass is base or derives from it.
    virtual bool IsSubclassOf(ScriptingClassPtr /*klass*/, ScriptingClassPtr /*base*/) { return false; }
    // The loaded script of the class / of a class with this name, or null.
    virtual Object* FindScriptByClass(ScriptingClassPtr /*managedClass*/) { return nullptr; }
    virtual Object* FindScriptByClassName(const char* /*name*/) { return nullptr; }

    // A component's managed type: its script's class for a script component,
    // else the managed class bound to its native class.
    virtual ScriptingClassPtr GetComponentManagedClass(Velto::Component& /*component*/) { return nullptr; }
    // The class of a script component's managed instance.
    virtual ScriptingClassPtr GetInstanceClass(Velto::Component& /*scriptComponent*/) { return nullptr; }
    virtual Object* GetScript(Velto::Component& /*scriptComponent*/) { return nullptr; }
    // Sets the script (null: none) and binds the component to its class.
    virtual void SetScript(Velto::Component& /*scriptComponent*/, Object* /*script*/) {}
    // The namespace-qualified class name of the component's script.
    virtual std::string GetScriptFullClassName(Velto::Component& /*scriptComponent*/) { return std::string(); }
    // The script component is already being destroyed.
    virtual bool IsBeingDestroyed(Velto::Component& /*scriptComponent*/) { return false; }
};

// Null restores the default. Main thread.
void SetGameObjectScriptingQueries(GameObjectScriptingQueries* queries);
GameObjectScriptingQueries& GetGameObjectScriptingQueries();

// The built-in resources and the mesh classes give primitives their mesh and
// material. Their issues install the real implementation; until then the
// defaults set nothing, so primitives have no mesh and no material.
class PrimitiveResources
{
public:
    virtual ~PrimitiveResources() = default;
    // MeshFilter::SetSharedMesh with the built-in mesh of that name (none when missing).
    virtual void SetBuiltinMesh(Velto::Component& /*meshFilter*/, const char* /*meshName*/) {}
    // Material 0 of the renderer becomes the built-in material of that name (none when missing).
    virtual void SetBuiltinMaterial(Velto::Component& /*renderer*/, const char* /*materialName*/) {}
};

// Null restores the default. Main thread.
void SetPrimitiveResources(PrimitiveResources* resources);
PrimitiveResources& GetPrimitiveResources();
