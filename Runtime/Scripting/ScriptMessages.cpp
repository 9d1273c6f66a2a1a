#include "Runtime/Scripting/ScriptMessages.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/ScriptingUtility.h"

#include <string>
#include <vector>

using Velto::GameObject;

namespace
{
GameObject* LookUpGameObject(int32_t instanceID)
{
    Object* object = Object::LookupInstanceID(instanceID);
    return object && Object::IsDerivedFrom(object, CLASS_GameObject) ? static_cast<GameObject*>(object) : nullptr;
}

// The method name, made UTF-8 on first use: most objects a message passes
// (a tweened sprite's hierarchy, say) hold no script, and those never need it.
class MessageName
{
public:
    explicit MessageName(const char* text) : m_Text(text) {}
    explicit MessageName(MonoString* managed) : m_Managed(managed) {}

    const char* Get()
    {
        if (!m_Text)
        {
            m_Converted = ScriptingStringToStdString(m_Managed);
            m_Text = m_Converted.c_str();
        }
        return m_Text;
    }

private:
    const char* m_Text = nullptr;
    MonoString* m_Managed = nullptr;
    std::string m_Converted;
};

MonoBehaviour* ScriptAtIndex(const GameObject& gameObject, int32_t index)
{
    if (gameObject.GetComponentClassIDAtIndex(index) != CLASS_MonoBehaviour)
        return nullptr;
    return static_cast<MonoBehaviour*>(gameObject.GetComponentAtIndex(index));
}

// Whether SendScriptMessage would call anything on the object: read only.
bool HasReceiver(const GameObject& gameObject, MessageName& name)
{
    if (!gameObject.IsActive())
        return false;
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        const MonoBehaviour* behaviour = ScriptAtIndex(gameObject, i);
        if (behaviour && behaviour->FindMethod(name.Get()))
            return true;
    }
    return false;
}

// The same over the transform's game object (given, or looked up) and
// everything below it, inactive objects' children included.
bool HierarchyHasReceiver(const Transform& transform, const GameObject* gameObject, MessageName& name)
{
    if (!gameObject)
        gameObject = transform.GetGameObject();
    if (gameObject && HasReceiver(*gameObject, name))
        return true;
    for (int32_t i = 0; i < transform.GetChildrenCount(); ++i)
    {
        const Transform* child = transform.GetChild(i);
        if (child && HierarchyHasReceiver(*child, nullptr, name))
            return true;
    }
    return false;
}

// Pre-order from the transform: its game object, then each child's subtree in child order.
void CollectHierarchy(const Transform& transform, std::vector<int32_t>& gameObjects)
{
    gameObjects.push_back(transform.GetGameObjectInstanceID());
    for (int32_t i = 0; i < transform.GetChildrenCount(); ++i)
    {
        if (const Transform* child = transform.GetChild(i))
            CollectHierarchy(*child, gameObjects);
    }
}

bool SendToObject(GameObject& gameObject, MessageName& name, MonoObject* argument)
{
    if (!gameObject.IsActive())
        return false;
    const int32_t gameObjectID = gameObject.GetInstanceID();
    bool received = false;
    // A script may add or destroy components, or the object itself: look
    // everything up again after each call.
    for (int32_t i = 0;; ++i)
    {
        GameObject* current = LookUpGameObject(gameObjectID);
        if (!current || i >= current->GetComponentCount())
            break;
        MonoBehaviour* behaviour = ScriptAtIndex(*current, i);
        MonoMethod* method = behaviour ? behaviour->FindMethod(name.Get()) : nullptr;
        if (!method)
            continue;
        ScriptMethod entry;
        entry.method = method;
        behaviour->CallMethodWithArgument(entry, argument);
        received = true;
    }
    return received;
}

// Scripts may destroy or move objects while a message is on its way: the
// receivers are the game objects found before the first call, each looked up
// again when its turn comes.
bool SendToEach(const std::vector<int32_t>& gameObjects, MessageName& name, MonoObject* argument)
{
    bool received = false;
    for (int32_t instanceID : gameObjects)
    {
        if (GameObject* gameObject = LookUpGameObject(instanceID))
            received |= SendToObject(*gameObject, name, argument);
    }
    return received;
}

bool SendUpwards(GameObject& gameObject, MessageName& name, MonoObject* argument)
{
    std::vector<int32_t> gameObjects{gameObject.GetInstanceID()};
    const Transform* transform = gameObject.QueryComponent<Transform>();
    for (const Transform* parent = transform ? transform->GetParent() : nullptr; parent; parent = parent->GetParent())
        gameObjects.push_back(parent->GetGameObjectInstanceID());
    return SendToEach(gameObjects, name, argument);
}

bool Broadcast(GameObject& gameObject, const Transform* transform, MessageName& name, MonoObject* argument)
{
    if (!transform)
        return SendToObject(gameObject, name, argument);
    // Most broadcasts (a tween's notices, say) find no receiver at all: such
    // a walk calls nothing, so it needs no list of the objects it passed.
    if (!HierarchyHasReceiver(*transform, &gameObject, name))
        return false;
    std::vector<int32_t> gameObjects;
    CollectHierarchy(*transform, gameObjects);
    return SendToEach(gameObjects, name, argument);
}
} // namespace

bool SendScriptMessage(GameObject& gameObject, const char* methodName, MonoObject* argument)
{
    MessageName name(methodName);
    return SendToObject(gameObject, name, argument);
}

bool SendScriptMessageUpwards(GameObject& gameObject, const char* methodName, MonoObject* argument)
{
    MessageName name(methodName);
    return SendUpwards(gameObject, name, argument);
}

bool BroadcastScriptMessage(GameObject& gameObject, const char* methodName, MonoObject* argument)
{
    MessageName name(methodName);
    return Broadcast(gameObject, gameObject.QueryComponent<Transform>(), name, argument);
}

bool SendScriptMessageFromManaged(GameObject& gameObject, MonoString* methodName, MonoObject* argument)
{
    MessageName name(methodName);
    return SendToObject(gameObject, name, argument);
}

bool SendScriptMessageUpwardsFromManaged(GameObject& gameObject, MonoString* methodName, MonoObject* argument)
{
    MessageName name(methodName);
    return SendUpwards(gameObject, name, argument);
}

bool BroadcastScriptMessageFromManaged(GameObject& gameObject, MonoString* methodName, MonoObject* argument)
{
    MessageName name(methodName);
    return Broadcast(gameObject, gameObject.QueryComponent<Transform>(), name, argument);
}

bool BroadcastScriptMessageFromManaged(GameObject& gameObject, const Transform& transform, MonoString* methodName,
                                       MonoObject* argument)
{
    MessageName name(methodName);
    return Broadcast(gameObject, &transform, name, argument);
}
