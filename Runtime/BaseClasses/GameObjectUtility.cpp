/*
 * Adds, removes and destroys components and game objects under the engine's rules, and finds,
 * broadcasts to and names them. Adding goes from a class or script name through the duplicate,
 * requirement, script and abstract-class checks to creation, and recurses for each requirement
 * that is absent. Destroying deactivates a whole hierarchy first and deletes it in a second pass,
 * since handlers may run script code in between. For that reason much of the code keeps instance
 * identifiers and looks objects up again after a call. The requirement tables, the destroy hook
 * and the two installed interfaces are process-wide state, and the interfaces are needed before
 * scripts or primitives are handled.
 */
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Utilities/InstalledInterface.h"

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/ComponentCreator.h"
#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/ObjectPoolAllocator.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <set>
#include <strings.h>

using Velto::Component;
using Velto::GameObject;

namespace
{
constexpr const char* kDestroyedMultipleTimes =
    "Destroying object multiple times. Don't use DestroyImmediate on the same object in OnDisable or OnDestroy.";
// The namespace without the dot is compared with a managed type's namespace; the prefix with the
// dot is stripped from, or put before, full class names.
constexpr const char* kEngineNamespace = "VeltoEngine";
constexpr const char* kEnginePrefix = "VeltoEngine.";

// ---- Requirement tables

struct RequirementRow
{
    const char* className;
    const char* requiredName;
};

// A row covers the named class and every class derived from it. Rows naming
// classes this engine does not register resolve to nothing.
constexpr RequirementRow kRequirementRows[] = {
    {"Renderer", "Transform"},
    {"MeshFilter", "Transform"},
    {"ParticleAnimator", "Transform"},
    {"EllipsoidParticleEmitter", "Transform"},
    {"WorldParticleCollider", "Transform"},
    {"Camera", "Transform"},
    {"Light", "Transform"},
    {"Rigidbody", "Transform"},
    {"GUIElement", "Transform"},
    {"AudioSource", "Transform"},
    {"AudioListener", "Transform"},
    {"AudioReverbZone", "Transform"},
    {"AudioLowPassFilter", "AudioBehaviour"},
    {"AudioEchoFilter", "AudioBehaviour"},
    {"AudioDistortionFilter", "AudioBehaviour"},
    {"AudioReverbFilter", "AudioBehaviour"},
    {"AudioHighPassFilter", "AudioBehaviour"},
    {"AudioChorusFilter", "AudioBehaviour"},
    {"TextMesh", "Transform"},
    {"Collider", "Transform"},
    {"Joint", "Rigidbody"},
    {"ConstantForce", "Rigidbody"},
    {"FlareLayer", "Camera"},
    {"GUILayer", "Camera"},
    {"Halo", "Transform"},
};

// Exactly these classes may appear more than once on one game object.
constexpr const char* kMultipleAllowed[] = {
    "HingeJoint",  "FixedJoint", "CharacterJoint", "ConfigurableJoint",
    "AudioSource", "Skybox",     "MonoBehaviour",  "NetworkView",
};

// Lookup form of the two constant tables, keyed by class identifier. Each required list is sorted
// and free of duplicates, which the binary search in DoesComponentRequire relies on. A class
// without an entry has no requirements, or may appear only once.
struct ComponentTables
{
    std::map<int32_t, std::vector<int32_t>> required;
    std::map<int32_t, bool> multipleAllowed;
};

void AddSorted(std::vector<int32_t>& list, int32_t classID)
{
    // The position found is either the equal element or the place that keeps the order. With {4,
    // 20}, adding 8 stops at 20 and gives {4, 8, 20}; adding 20 again changes nothing, so a class
    // covered by several rows lists a requirement once.
    const auto at = std::lower_bound(list.begin(), list.end(), classID);
    if (at == list.end() || *at != classID)
        list.insert(at, classID);
}

ComponentTables BuildComponentTables()
{
    ComponentTables tables;
    for (const RequirementRow& row : kRequirementRows)
    {
        const int32_t classID = Object::ClassIDForName(row.className);
        const int32_t requiredID = Object::ClassIDForName(row.requiredName);
        if (classID == CLASS_Undefined || requiredID == CLASS_Undefined)
            continue;
        std::vector<int32_t> covered;
        // Each row is spread over the derived classes here, so that later lookups need only the
        // exact class and never walk the class hierarchy. The named class is added by hand below,
        // and AddSorted absorbs repeats.
        Object::CollectDerivedClassIDs(classID, covered, false);
        covered.push_back(classID);
        for (int32_t covers : covered)
            AddSorted(tables.required[covers], requiredID);
    }
    for (const char* name : kMultipleAllowed)
    {
        const int32_t classID = Object::ClassIDForName(name);
        if (classID != CLASS_Undefined)
            tables.multipleAllowed[classID] = true;
    }
    return tables;
}

const ComponentTables& Tables()
{
    // Built at the first use and kept for the life of the process. Classes must be registered
    // before that call, because a row whose name does not resolve then is skipped for good.
    static const ComponentTables tables = BuildComponentTables();
    return tables;
}

void SetError(std::string* error, std::string text)
{
    // A null error pointer means the caller does not want the text; the checks themselves run the
    // same way.
    if (error)
        *error = std::move(text);
}

void LogError(const std::string& text, int32_t contextInstanceID = 0)
{
    // A failure that left no text is not reported, so callers can pass on whatever a check wrote
    // without testing it.
    if (!text.empty())
        ErrorStringObject(text, contextInstanceID);
}

const char* ClassName(int32_t classID)
{
    return Object::ClassNameForID(classID).c_str();
}

bool IsScriptComponent(const Object* object)
{
    return object && Object::IsDerivedFrom(object, CLASS_MonoBehaviour);
}

bool HasComponentOfClass(const GameObject& gameObject, int32_t classID)
{
    // The count covers derived classes, so a requirement for a base class is met by a component of
    // one of its derived classes.
    return gameObject.CountComponentsOfClass(classID) != 0;
}

InstalledInterface<GameObjectScriptingQueries> gScriptingQueries;
InstalledInterface<PrimitiveResources> gPrimitiveResources;
GameObjectDestroyHook gDestroyHook = nullptr;

// ---- Script checks

// True when the script may be added; otherwise false with the reason.
bool CheckScript(Object* script, std::string* error)
{
    if (!script)
    {
        SetError(error, "Can't add script behaviour because the script couldn't be found.");
        return false;
    }
    GameObjectScriptingQueries& scripting = GetGameObjectScriptingQueries();
    const GameObjectScriptingQueries::ScriptState state = scripting.GetScriptState(*script);
    const char* name = script->GetName();
    // Tested ahead of the other states, so a script whose file name does not match gets this
    // message even when it is an editor script as well.
    if (state.status == 4)
    {
        SetError(error, FormatString("Can't add script behaviour %s. The scripts file name does not match the name of "
                                     "the class defined in the script!",
                                     name));
        return false;
    }
    // The first matching reason wins: editor script, unfinished compilation, interface, abstract
    // class, then the general message for the remaining codes. An editor script that is also
    // uncompiled is therefore reported as an editor script.
    if (state.status != 0)
    {
        if (state.isEditorScript)
            SetError(error, FormatString("Can't add script behaviour %s because it is an editor script. To attach a "
                                         "script it needs to be outside the 'Editor' folder.",
                                         name));
        else if (state.status == -1)
            SetError(error, FormatString("Script %s has not finished compilation yet. Please wait until compilation "
                                         "of the script has finished and try again.",
                                         name));
        else if (state.status == 5 && state.isInterface)
            SetError(error, FormatString("Can't add script behaviour %s. The script can't be an interface!", name));
        else if (state.status == 5)
            SetError(error, FormatString("Can't add script behaviour %s. The script class can't be abstract!", name));
        else
            SetError(error, FormatString("Can't add script behaviour %s. The script needs to derive from "
                                         "MonoBehaviour!",
                                         name));
        return false;
    }
    // Status 0 alone is not enough, since the caller goes on to read the requirements declared by
    // this class.
    if (!state.scriptClass)
    {
        SetError(error,
                 FormatString("Can't add script behaviour '%s'. The script needs to derive from MonoBehaviour!", name));
        return false;
    }
    if (state.isGeneric)
    {
        SetError(error,
                 FormatString("Can't add script behaviour '%s'. Generic MonoBehaviours are not supported.", name));
        return false;
    }
    return true;
}

bool IsSatisfiedByGameObject(GameObject& gameObject, ScriptingClassPtr requiredType)
{
    // An entry whose component does not resolve counts as no match, because
    // IsComponentOfManagedClass returns false for null.
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        if (IsComponentOfManagedClass(gameObject.GetComponentAtIndex(i), requiredType))
            return true;
    }
    return false;
}

// Adds what the script class declares as required; failures are logged and the next type is tried.
void AddScriptRequirements(GameObject& gameObject, ScriptingClassPtr scriptClass)
{
    GameObjectScriptingQueries& scripting = GetGameObjectScriptingQueries();
    std::vector<ScriptingClassPtr> requiredTypes;
    scripting.GetRequiredComponentTypes(scriptClass, requiredTypes);
    for (ScriptingClassPtr requiredType : requiredTypes)
    {
        // Checked anew for each type, so a component brought in by an earlier requirement in the
        // list counts and is not added a second time.
        if (!requiredType || IsSatisfiedByGameObject(gameObject, requiredType))
            continue;
        std::string error;
        const std::string typeName = scripting.GetClassName(requiredType);
        const int32_t classID = Object::ClassIDForNameString(typeName);
        // Engine component types are added by class identifier, everything else through its
        // script. The namespace is compared without regard to case. A type in the engine namespace
        // that is not a registered component class fails this test and falls through to the script
        // lookup.
        if (strcasecmp(scripting.GetClassNamespace(requiredType).c_str(), kEngineNamespace) == 0 &&
            classID != CLASS_Undefined && Object::IsDerivedFromClassID(classID, CLASS_Component))
        {
            if (!CheckRequiredComponentsAvailable(gameObject, classID, &error) ||
                !AddComponentWithRequirements(gameObject, classID, nullptr, &error))
                LogError(error, gameObject.GetInstanceID());
            // Reached after a failure too: an engine type that could not be added is not tried
            // again as a script.
            continue;
        }
        Object* script = scripting.FindScriptByClass(requiredType);
        if (!script)
            continue;
        if (!AddComponentWithRequirements(gameObject, CLASS_MonoBehaviour, script, &error))
            LogError(error, gameObject.GetInstanceID());
    }
}

// ---- Destruction

void DeactivateHierarchyForDestroy(GameObject& gameObject)
{
    // Runs before WillDestroy, so the hook sees the game object before this pass deactivates it
    // and marks it as being destroyed.
    if (gDestroyHook)
        gDestroyHook(gameObject);
    gameObject.WillDestroy();
    Transform* transform = gameObject.QueryComponent<Transform>();
    if (!transform)
        return;
    // Re-read each time: a handler may have re-parented or destroyed a child.
    for (int32_t i = 0; i < transform->GetChildrenCount(); ++i)
    {
        Transform* child = transform->GetChild(i);
        GameObject* childObject = child ? child->GetGameObject() : nullptr;
        // WillDestroy has marked each game object already handled, so one that is met again,
        // through re-parenting or a nested destroy call, is not told twice. The walk goes from
        // parent to child: for A with child B and grandchild C the order is A, B, C.
        if (childObject && !childObject->IsDestroying())
            DeactivateHierarchyForDestroy(*childObject);
    }
}

// Deletes bottom-up, the reverse of the deactivation pass: for A with child B and grandchild C,
// the order is C, B, A. The children are collected first, because they are reached through this
// game object's Transform, which is itself deleted further down, and so that no child list is
// walked while its members are going away.
void DestroyHierarchyObjects(GameObject& gameObject)
{
    std::vector<GameObject*> children;
    if (Transform* transform = gameObject.QueryComponent<Transform>())
    {
        for (int32_t i = 0; i < transform->GetChildrenCount(); ++i)
        {
            Transform* child = transform->GetChild(i);
            if (GameObject* childObject = child ? child->GetGameObject() : nullptr)
                children.push_back(childObject);
        }
    }
    for (GameObject* child : children)
        DestroyHierarchyObjects(*child);

    // The list is emptied first, so nothing woken by a component's destruction
    // (its "OnDestroyedComponent" observers) finds an entry naming a deleted component.
    std::vector<Component*> components;
    GameObject::Container& container = gameObject.GetComponentContainerInternal();
    for (GameObject::ComponentPair& entry : container)
        components.push_back(entry.second.Get());
    container.clear();
    for (Component* component : components)
        Object::Destroy(component);
    Object::Destroy(&gameObject);
}

// ---- The seams of the object model

class UtilityComponentCreator final : public ComponentCreator
{
public:
    Component* CreateAndAddComponent(GameObject& gameObject, int32_t classID, Object* script,
                                     std::string* error) override
    {
        // The leading :: selects the free function. Without it the name would find this very
        // method, which would call itself without end.
        return ::CreateAndAddComponent(gameObject, classID, script, error);
    }
};

class UtilityObjectDestroyer final : public DelayedObjectDestroyer
{
public:
    // Passing false keeps the dependency check for delayed destruction: a component that another
    // one still needs is left in place and the reason is logged.
    void DestroyObjectChecked(Object* object) override { ::DestroyObjectChecked(object, false); }
};
} // namespace

// The object model's default creator and destroyer are this utility's.
ComponentCreator& GetDefaultComponentCreator()
{
    static UtilityComponentCreator creator;
    return creator;
}

DelayedObjectDestroyer& GetDefaultDelayedObjectDestroyer()
{
    static UtilityObjectDestroyer destroyer;
    return destroyer;
}

// ---- Tables

const std::vector<int32_t>& GetRequiredComponents(int32_t classID)
{
    // Static, so the reference returned for a class without requirements stays valid after the
    // call.
    static const std::vector<int32_t> none;
    const auto& required = Tables().required;
    const auto found = required.find(classID);
    return found == required.end() ? none : found->second;
}

bool DoesComponentRequire(int32_t classID, int32_t requiredClassID)
{
    const std::vector<int32_t>& required = GetRequiredComponents(classID);
    // Answers for direct requirements only. ConstantForce has Rigidbody in its own list, while
    // Transform comes in through the entry of Rigidbody.
    return std::binary_search(required.begin(), required.end(), requiredClassID);
}

bool IsMultipleComponentAllowed(int32_t classID)
{
    // Looks up the exact class. Unlike the requirement rows, a name in the multiple-allowed list
    // does not cover the classes derived from it.
    const auto& allowed = Tables().multipleAllowed;
    const auto found = allowed.find(classID);
    return found != allowed.end() && found->second;
}

// ---- Adding components

Component* AddComponentWithRequirements(GameObject& gameObject, int32_t classID, Object* script, std::string* error)
{
    // Checks the class, then adds what it requires, then creates the component itself, so a
    // component finds its requirements in place when it wakes. Requirements of requirements come
    // from the recursion: with those classes registered and concrete, adding ConstantForce to an
    // empty game object asks for Rigidbody, which asks for Transform, so the order of arrival is
    // Transform, Rigidbody, ConstantForce.
    if (!Object::IsDerivedFromClassID(classID, CLASS_Component))
    {
        SetError(error,
                 FormatString("Can't add component because '%s' is not derived from Component.", ClassName(classID)));
        return nullptr;
    }
    // Components of derived classes count here, so one of them also blocks a later addition of its
    // base class unless that base class is in the multiple-allowed list.
    if (HasComponentOfClass(gameObject, classID) && !IsMultipleComponentAllowed(classID))
    {
        SetError(error, FormatString("Can't add component '%s' to %s because such a component is already added to the "
                                     "game object!",
                                     ClassName(classID), gameObject.GetName()));
        return nullptr;
    }

    // A copy: adding a requirement may not change the table, but keeps the walk independent of it.
    const std::vector<int32_t> required = GetRequiredComponents(classID);
    for (int32_t requiredID : required)
    {
        // Looked up in each turn, because the recursion for an earlier requirement may already
        // have added this one.
        if (HasComponentOfClass(gameObject, requiredID))
            continue;
        // Gives the calls below a place for their text when the caller passed no error pointer, so
        // the failure can still be logged.
        std::string localError;
        std::string* text = error ? error : &localError;
        // The availability check comes first because an abstract requirement cannot be created; it
        // fails with a message naming the concrete choices. A failure ends the whole addition, but
        // requirements added by earlier turns stay on the game object.
        if (!CheckRequiredComponentsAvailable(gameObject, requiredID, text) ||
            !AddComponentWithRequirements(gameObject, requiredID, nullptr, text))
        {
            LogError(*text, gameObject.GetInstanceID());
            return nullptr;
        }
    }

    if (classID == CLASS_MonoBehaviour)
    {
        // Must come before the next statement, which dereferences the script: CheckScript turns a
        // null script away.
        if (!CheckScript(script, error))
            return nullptr;
        AddScriptRequirements(gameObject, GetGameObjectScriptingQueries().GetScriptState(*script).scriptClass);
    }

    const ClassRecord* record = Object::FindClassRecord(classID);
    if (record && record->isAbstract)
    {
        SetError(error, FormatString("Cannot add component of type '%s' because it is abstract. Add component of type "
                                     "that is derived from '%s' instead.",
                                     ClassName(classID), ClassName(classID)));
        return nullptr;
    }
    return CreateAndAddComponent(gameObject, classID, script, error);
}

bool CheckRequiredComponentsAvailable(GameObject& gameObject, int32_t classID, std::string* error)
{
    const ClassRecord* record = Object::FindClassRecord(classID);
    // A concrete class can be created on demand, so there is nothing to ask of the user. For an
    // abstract one the engine cannot choose, and the text lists the candidates, in the form 'A' or
    // 'B'.
    if (record && !record->isAbstract)
        return true;
    std::vector<int32_t> concrete;
    Object::CollectDerivedClassIDs(classID, concrete, true);
    std::string types;
    for (int32_t concreteID : concrete)
    {
        if (!types.empty())
            types += " or ";
        types += "'" + Object::ClassNameForID(concreteID) + "'";
    }
    SetError(error, FormatString("Adding component failed. Add required component of type %s to the game object '%s' "
                                 "first.",
                                 types.c_str(), gameObject.GetName()));
    return false;
}

Component* CreateAndAddComponent(GameObject& gameObject, int32_t classID, Object* script, std::string* error)
{
    Object* object = Object::CreateByClassID(classID, 0, &GetObjectAllocator(), kCreateObjectDefault);
    Component* component =
        object && Object::IsDerivedFrom(object, CLASS_Component) ? static_cast<Component*>(object) : nullptr;
    if (!component)
    {
        // Covers an object that was created but is not a component: it is destroyed here instead
        // of being left without an owner.
        Object::Destroy(object);
        SetError(error,
                 FormatString("Can't add component because the component '%s' can't be produced.", ClassName(classID)));
        return nullptr;
    }
    // Defaults are set before attaching because AddComponentInternal already wakes the component,
    // which must not happen with unset fields.
    component->ResetToDefaults();
    gameObject.AddComponentInternal(component);
    // The script is bound once the component belongs to the game object, and before the second
    // reset, so that the reset and the final AfterLoad run with the script known.
    if (IsScriptComponent(component))
        GetGameObjectScriptingQueries().SetScript(*component, script);
    component->ResetToDefaults();
    component->ResetFromContext();
    component->AfterLoad(kAfterLoadCreatedAtRuntime);
    return component;
}

Component* AddComponentByName(GameObject& gameObject, const char* name, std::string* error)
{
    std::string className = name ? name : "";
    // "VeltoEngine.Camera" and "Camera" name the same class: the first 12 characters are cut off.
    // The comparison is exact, so a prefix in another case stays part of the name.
    if (className.compare(0, std::strlen(kEnginePrefix), kEnginePrefix) == 0)
        className.erase(0, std::strlen(kEnginePrefix));

    const int32_t classID = Object::ClassIDForNameString(className);
    // Engine components win over scripts of the same name. A name that belongs to an engine class
    // which is not a component can still be found as a script below.
    if (classID != CLASS_Undefined && Object::IsDerivedFromClassID(classID, CLASS_Component))
        return AddComponentWithRequirements(gameObject, classID, nullptr, error);
    if (Object* script = GetGameObjectScriptingQueries().FindScriptByClassName(className.c_str()))
        return AddComponentWithRequirements(gameObject, CLASS_MonoBehaviour, script, error);
    // Both lookups have failed here; the class identifier only decides whether the name is unknown
    // or belongs to a class that is no component.
    if (classID == CLASS_Undefined)
        SetError(error, FormatString("Can't add component because class '%s' doesn't exist!", className.c_str()));
    else
        SetError(error,
                 FormatString("Can't add component because '%s' is not derived from Component.", className.c_str()));
    return nullptr;
}

void AddComponentsByName(GameObject& gameObject, const char* const* names)
{
    // The array ends with a null pointer, and a null array means no components. A name that fails
    // is logged and the next one is tried, so the game object may end up with fewer components
    // than names.
    for (; names && *names; ++names)
    {
        std::string error;
        if (!AddComponentByName(gameObject, *names, &error))
            LogError(error, gameObject.GetInstanceID());
    }
}

GameObject* CreateGameObjectWithComponents(const char* name, const char* const* componentNames)
{
    GameObject* gameObject = static_cast<GameObject*>(
        Object::CreateByClassID(CLASS_GameObject, 0, &GetObjectAllocator(), kCreateObjectDefault));
    if (!gameObject)
        return nullptr;
    // The game object is activated before its components arrive, so each one is attached to an
    // active game object and woken as such.
    InitGameObject(*gameObject, name);
    AddComponentsByName(*gameObject, componentNames);
    return gameObject;
}

void InitGameObject(GameObject& gameObject, const char* name)
{
    // The order matters: defaults first, so they do not overwrite later settings, then the name,
    // then AfterLoad for the mask and list membership, and activation on the finished state.
    gameObject.ResetToDefaults();
    gameObject.SetName(name);
    gameObject.AfterLoad(kAfterLoadCreatedAtRuntime);
    gameObject.Activate();
}

// ---- Removing and destroying

bool CanRemoveComponent(Component& component, std::string* error)
{
    // Clears text left from an earlier call. A component without a game object returns false with
    // this empty text, so a caller cannot rely on a message for each refusal.
    SetError(error, std::string());
    GameObject* gameObject = component.GetGameObject();
    if (!gameObject)
        return false;
    if (Object::IsDerivedFrom(&component, CLASS_Transform))
    {
        SetError(error, "Can't destroy Transform component. If you want to destroy the game object please call "
                        "'Destroy' on the game object instead. Destroying the transform component is not allowed.");
        return false;
    }

    GameObjectScriptingQueries& scripting = GetGameObjectScriptingQueries();
    const int32_t classID = component.GetClassID();
    const bool isScript = IsScriptComponent(&component);
    const ScriptingClassPtr scriptClass = isScript ? scripting.GetComponentManagedClass(component) : nullptr;

    std::string dependents;
    int32_t sameClassCount = 0;
    for (int32_t i = 0; i < gameObject->GetComponentCount(); ++i)
    {
        const int32_t otherClassID = gameObject->GetComponentClassIDAtIndex(i);
        Component* other = gameObject->GetComponentAtIndex(i);
        if (!other)
            continue;

        std::string dependent;
        // Built-in dependents are found through the requirement table, by the exact class of the
        // component to be removed. Scripts declare theirs in the managed class, where a
        // requirement for a base class matches as well. The component never counts as its own
        // dependent.
        if (other != &component && DoesComponentRequire(otherClassID, classID))
            dependent = Object::ClassNameForID(otherClassID);
        else if (other != &component && IsScriptComponent(other))
        {
            std::vector<ScriptingClassPtr> requiredTypes;
            scripting.GetRequiredComponentTypes(scripting.GetComponentManagedClass(*other), requiredTypes);
            for (ScriptingClassPtr requiredType : requiredTypes)
            {
                if (IsComponentOfManagedClass(&component, requiredType))
                {
                    dependent = GetComponentDisplayName(*other);
                    // One matching requirement is enough; stopping here lists each dependent
                    // component once.
                    break;
                }
            }
        }
        if (!dependent.empty())
        {
            if (!dependents.empty())
                dependents += ", ";
            dependents += dependent;
        }

        // The count includes the component itself, so more than 1 means another of its kind
        // remains. Scripts are compared by managed class, since they share one engine class
        // identifier.
        if (isScript)
            sameClassCount += IsScriptComponent(other) && scripting.GetComponentManagedClass(*other) == scriptClass;
        else
            sameClassCount += otherClassID == classID;
    }

    // Dependents block only the last component of its kind. If a script requires AudioSource and
    // there are two, the count is 2 and either may go; with one left the count is 1 and the
    // removal is refused with the script's name.
    if (dependents.empty() || sameClassCount > 1)
        return true;
    SetError(error, FormatString("Can't remove %s because %s depends on it", GetComponentDisplayName(component).c_str(),
                                 dependents.c_str()));
    return false;
}

bool DestroyObjectChecked(Object* object, bool skipDependencyCheck)
{
    // Comes before the null test, which is why the identifier expression handles null itself.
    ErrorObjectReturnIf(Object::IsImmediateDestroyForbidden(),
                        "Destroying object immediately is not permitted during physics trigger and contact callbacks. "
                        "You must use Destroy instead.",
                        object ? object->GetInstanceID() : 0, false);
    if (!object)
        return false;

    if (Object::IsDerivedFrom(object, CLASS_Component))
    {
        Component* component = static_cast<Component*>(object);
        // Kept because the component may be deleted by the handlers called below. After each of
        // them the pointer is only compared with the lookup result, not dereferenced, until the
        // lookup confirms it.
        const int32_t instanceID = component->GetInstanceID();
        GameObject* gameObject = component->GetGameObject();
        // Catches calls from handlers that run during a destruction: the script is already going
        // away, or its whole game object is and will delete its components itself.
        if ((IsScriptComponent(component) && GetGameObjectScriptingQueries().IsBeingDestroyed(*component)) ||
            (gameObject && gameObject->IsDestroying()))
        {
            ErrorStringObject(kDestroyedMultipleTimes, instanceID);
            return false;
        }
        // With no game object there are no dependents, no active state and no list entry, so only
        // the notice and the deletion remain.
        if (!gameObject)
        {
            component->WillDestroyGameObject();
            if (Object::LookupInstanceID(instanceID) != component)
                return false;
            Object::Destroy(component);
            return true;
        }
        if (!skipDependencyCheck)
        {
            std::string error;
            if (!CanRemoveComponent(*component, &error))
            {
                LogError(error, instanceID);
                return false;
            }
        }
        // Each step may run script code that destroys the component itself.
        if (gameObject->IsActive())
        {
            component->Deactivate(Velto::kWillDestroySingleComponentDeactivate);
            if (Object::LookupInstanceID(instanceID) != component)
                return false;
        }
        component->WillDestroyGameObject();
        if (Object::LookupInstanceID(instanceID) != component)
            return false;
        // Read again because the handlers may have detached the component or moved its entry to
        // another index. When no entry is found the error is logged and the component is still
        // destroyed.
        gameObject = component->GetGameObject();
        const int32_t index = gameObject ? gameObject->GetComponentIndex(component) : -1;
        if (index < 0)
            ErrorStringObject("Component Removing internal failure", instanceID);
        else
            gameObject->RemoveComponentAtIndex(index);
        // Follows the removal from the list, so the game object holds no entry for a deleted
        // component while destruction code runs.
        Object::Destroy(component);
        return true;
    }

    if (Object::IsDerivedFrom(object, CLASS_GameObject))
    {
        GameObject* gameObject = static_cast<GameObject*>(object);
        ErrorObjectReturnIf(gameObject->IsDestroying(), kDestroyedMultipleTimes, gameObject->GetInstanceID(), false);
        DestroyGameObjectHierarchy(*gameObject);
        return true;
    }

    Object::Destroy(object);
    return true;
}

void DestroyGameObjectHierarchy(GameObject& gameObject)
{
    // The first pass runs over the whole hierarchy while its objects still exist, so handlers can
    // reach their neighbours. The root is then detached, so a parent that lives on keeps no link
    // to it; its descendants need no such step because they go with it. Only then is anything
    // deleted.
    DeactivateHierarchyForDestroy(gameObject);
    if (Transform* transform = gameObject.QueryComponent<Transform>())
        transform->RemoveFromParent();
    DestroyHierarchyObjects(gameObject);
}

void DeleteGameObjectAndComponents(GameObject* gameObject)
{
    if (!gameObject)
        return;
    // Held to the end, which is why the lookup and deletions below use the variants meant for a
    // locked registry. This path sends no message, deactivates nothing and leaves child game
    // objects alone, unlike DestroyGameObjectHierarchy.
    ObjectRegistryLocker locker;
    std::vector<Object*> components;
    GameObject::Container& container = gameObject->GetComponentContainerInternal();
    for (GameObject::ComponentPair& entry : container)
    {
        // An entry not resolved yet is only looked up: nothing is loaded here.
        if (entry.second.IsResolved())
            components.push_back(entry.second.Get());
        else
            components.push_back(Object::FindByInstanceIDUnlocked(entry.second.GetInstanceID()));
    }
    container.clear();
    for (Object* component : components)
        Object::DeleteLocked(component);
    Object::DeleteLocked(gameObject);
}

namespace
{
void DisableBehaviours(GameObject& gameObject)
{
    // Disabling runs script code (OnDisable) that may add or remove
    // components, so the count is read again for each entry.
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        // Tests the class identifier stored in the entry, so components that are not behaviours
        // are skipped without being resolved.
        if (!Object::IsDerivedFromClassID(gameObject.GetComponentClassIDAtIndex(i), CLASS_Behaviour))
            continue;
        if (Component* component = gameObject.GetComponentAtIndex(i))
            static_cast<Behaviour*>(component)->SetEnabled(false);
    }
}
} // namespace

void DisableBehavioursOfGameObject(GameObject& gameObject)
{
    // Taken before any script runs, since the reference cannot be used afterwards until the lookup
    // confirms that the same object still exists.
    const int32_t instanceID = gameObject.GetInstanceID();
    DisableBehaviours(gameObject);
    // A script may have destroyed the game object meanwhile.
    if (Object::LookupInstanceID(instanceID) != &gameObject)
        return;
    Transform* transform = gameObject.QueryComponent<Transform>();
    if (!transform)
        return;
    // The children as they are now, by identifier: scripts may rearrange them.
    std::vector<int32_t> children;
    for (int32_t i = 0; i < transform->GetChildrenCount(); ++i)
    {
        if (Transform* child = transform->GetChild(i))
            children.push_back(child->GetGameObjectInstanceID());
    }
    for (int32_t childID : children)
    {
        // A child destroyed by an earlier child's script no longer resolves and is skipped. Only
        // direct children are handled; the walk does not go down to grandchildren.
        Object* child = Object::LookupInstanceID(childID);
        if (child && Object::IsDerivedFrom(child, CLASS_GameObject))
            DisableBehaviours(*static_cast<GameObject*>(child));
    }
}

void SetGameObjectDestroyHook(GameObjectDestroyHook hook)
{
    // There is one hook at a time: a new one replaces the old, and null switches it off.
    gDestroyHook = hook;
}

// ---- Finding and broadcasting

GameObject* FindGameObjectWithTag(uint32_t tag)
{
    // Only active game objects are list members, so inactive ones are not found. With several
    // matches the first in list order is returned.
    GameObject::ActiveList& list = GameObject::ActiveObjectLists().tagged;
    for (auto* node = list.begin(); node != list.end(); node = node->GetNext())
    {
        if (node->GetData()->GetTag() == tag)
            return node->GetData();
    }
    return nullptr;
}

void FindGameObjectsWithTag(uint32_t tag, std::vector<GameObject*>& out)
{
    GameObject::ActiveList& list = GameObject::ActiveObjectLists().tagged;
    for (auto* node = list.begin(); node != list.end(); node = node->GetNext())
    {
        if (node->GetData()->GetTag() == tag)
            out.push_back(node->GetData());
    }
}

Component* FindMainCamera()
{
    GameObject::ActiveList& list = GameObject::ActiveObjectLists().tagged;
    for (auto* node = list.begin(); node != list.end(); node = node->GetNext())
    {
        GameObject* gameObject = node->GetData();
        if (gameObject->GetTag() != kMainCameraTag)
            continue;
        // Only the first camera of each game object is looked at. If it is disabled, the search
        // moves on to the next game object with the main camera tag.
        Component* camera = gameObject->FindComponentOfClass(CLASS_Camera);
        // Cameras are behaviours; a camera that is not one cannot be switched off.
        const Behaviour* behaviour = dynamic_cast<const Behaviour*>(camera);
        if (camera && (!behaviour || behaviour->GetEnabled()))
            return camera;
    }
    return nullptr;
}

void SendMessageToAllGameObjects(const MessageIdentifier& message, MessageData& data)
{
    // A snapshot by identifier, because handlers may destroy, activate or deactivate game objects
    // and so change the lists during the broadcast. The set also fixes the order: tagged 30 and 10
    // with untagged 20 are visited as 10, 20, 30. Game objects activated by a handler after the
    // snapshot are not visited.
    std::set<int32_t> instanceIDs;
    GameObject::ActiveLists& lists = GameObject::ActiveObjectLists();
    for (GameObject::ActiveList* list : {&lists.tagged, &lists.untagged})
    {
        for (auto* node = list->begin(); node != list->end(); node = node->GetNext())
            instanceIDs.insert(node->GetData()->GetInstanceID());
    }
    for (int32_t instanceID : instanceIDs)
    {
        Object* object = Object::LookupInstanceID(instanceID);
        if (!object || !Object::IsDerivedFrom(object, CLASS_GameObject))
            continue;
        GameObject* gameObject = static_cast<GameObject*>(object);
        // An earlier handler may have deactivated the game object since the snapshot was taken.
        if (gameObject->IsActive())
            gameObject->DispatchMessage(message, data);
    }
}

Component* GetComponentByClass(GameObject& gameObject, int32_t classID, ScriptingClassPtr managedClass)
{
    // The managed class matters only for scripts, which all share one engine class; for other
    // classes it is ignored. A script query without a managed class finds nothing.
    if (classID != CLASS_MonoBehaviour)
        return gameObject.FindComponentOfClass(classID);
    if (!managedClass)
        return nullptr;
    GameObjectScriptingQueries& scripting = GetGameObjectScriptingQueries();
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        if (!Object::IsDerivedFromClassID(gameObject.GetComponentClassIDAtIndex(i), CLASS_MonoBehaviour))
            continue;
        Component* component = gameObject.GetComponentAtIndex(i);
        const ScriptingClassPtr instanceClass = component ? scripting.GetInstanceClass(*component) : nullptr;
        if (instanceClass && scripting.IsSubclassOf(instanceClass, managedClass))
            return component;
    }
    return nullptr;
}

bool IsComponentOfManagedClass(Component* component, ScriptingClassPtr managedClass)
{
    if (!component || !managedClass)
        return false;
    GameObjectScriptingQueries& scripting = GetGameObjectScriptingQueries();
    const ScriptingClassPtr componentClass = scripting.GetComponentManagedClass(*component);
    return componentClass && scripting.IsSubclassOf(componentClass, managedClass);
}

// ---- Names

std::string GetComponentDisplayName(Component& component)
{
    if (IsScriptComponent(&component))
    {
        // A script named Player gives "Player (Script)". When the script cannot be found, the
        // engine class name below is used.
        if (Object* script = GetGameObjectScriptingQueries().GetScript(component))
            return std::string(script->GetName()) + " (Script)";
    }
    return Object::ClassNameOf(&component);
}

std::string GetObjectDescription(Object* object)
{
    if (!object)
        return "null";
    std::string type;
    if (IsScriptComponent(object))
        type = GetGameObjectScriptingQueries().GetScriptFullClassName(*static_cast<Component*>(object));
    else
        type = kEnginePrefix + Object::ClassNameOf(object);
    // Gives the name followed by the full type, as in "Lamp (VeltoEngine.Light)"; for scripts the
    // type is the class name reported by the scripting side, without the engine prefix added here.
    return FormatString("%s (%s)", object->GetName(), type.c_str());
}

Object* ToMonoBehaviour(Object* object)
{
    return IsScriptComponent(object) ? object : nullptr;
}

void ResetAndAwakeComponent(Component& component)
{
    component.ResetToDefaults();
    component.ResetFromContext();
    // Passes 0 and not kAfterLoadCreatedAtRuntime, because the component was already created and
    // woken earlier and is only being set up again.
    component.AfterLoad(0);
}

// ---- Primitives

GameObject* CreatePrimitive(int32_t type)
{
    struct Primitive
    {
        const char* name;
        const char* collider;
        const char* mesh;
    };
    // The position in this table is the type number callers pass, so the order must not change: 0
    // is Sphere, 3 is Cube and 4 is Plane. Capsule and Cylinder share a collider class and differ
    // only in name and mesh.
    static const Primitive kPrimitives[] = {
        {"Sphere", "SphereCollider", "New-Sphere.fbx"},      {"Capsule", "CapsuleCollider", "New-Capsule.fbx"},
        {"Cylinder", "CapsuleCollider", "New-Cylinder.fbx"}, {"Cube", "BoxCollider", "Cube.fbx"},
        {"Plane", "MeshCollider", "New-Plane.fbx"},
    };
    if (type < 0 || type >= static_cast<int32_t>(std::size(kPrimitives)))
        return nullptr;
    const Primitive& primitive = kPrimitives[type];
    // The closing null ends the walk in AddComponentsByName. MeshFilter comes first, and its
    // requirement brings in the Transform, so none is listed.
    const char* const components[] = {"MeshFilter", primitive.collider, "MeshRenderer", nullptr};
    GameObject* gameObject = CreateGameObjectWithComponents(primitive.name, components);
    if (!gameObject)
        return nullptr;

    PrimitiveResources& resources = GetPrimitiveResources();
    // Each component is looked up and tested because a failed addition is only logged, and the
    // game object is returned all the same. The mesh has to be set before the collider is reset
    // below.
    if (Component* meshFilter = gameObject->FindComponentOfClass(CLASS_MeshFilter))
        resources.SetBuiltinMesh(*meshFilter, primitive.mesh);
    // Reset again so the collider fits the mesh it now has.
    if (Component* collider = gameObject->FindComponentOfClass(CLASS_Collider))
        ResetAndAwakeComponent(*collider);
    // Asks for the base class, which finds the MeshRenderer added above.
    if (Component* renderer = gameObject->FindComponentOfClass(CLASS_Renderer))
        resources.SetBuiltinMaterial(*renderer, "Default-Diffuse.mat");
    return gameObject;
}

// ---- Neighbours

void SetGameObjectScriptingQueries(GameObjectScriptingQueries* queries)
{
    gScriptingQueries.Install(queries);
}

GameObjectScriptingQueries& GetGameObjectScriptingQueries()
{
    return gScriptingQueries.Get();
}

void SetPrimitiveResources(PrimitiveResources* resources)
{
    gPrimitiveResources.Install(resources);
}

PrimitiveResources& GetPrimitiveResources()
{
    return gPrimitiveResources.Get();
}
