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

// Scripts may destroy or move objects while a message is on its way: the
// receivers are the game objects found before the first call, each looked up
// again when its turn comes.
bool SendToEach(const std::vector<int32_t>& gameObjects, const char* methodName, MonoObject* argument)
{
    bool received = false;
    for (int32_t instanceID : gameObjects)
    {
        if (GameObject* gameObject = LookUpGameObject(instanceID))
            received |= SendScriptMessage(*gameObject, methodName, argument);
    }
    return received;
}
} // namespace

bool SendScriptMessage(GameObject& gameObject, const char* methodName, MonoObject* argument)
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
        if (current->GetComponentClassIDAtIndex(i) != CLASS_MonoBehaviour)
            continue;
        auto* behaviour = static_cast<MonoBehaviour*>(current->GetComponentAtIndex(i));
        MonoMethod* method = behaviour ? behaviour->FindMethod(methodName) : nullptr;
        if (!method)
            continue;
        ScriptMethod entry;
        entry.method = method;
        behaviour->CallMethodWithArgument(entry, argument);
        received = true;
    }
    return received;
}

bool SendScriptMessageUpwards(GameObject& gameObject, const char* methodName, MonoObject* argument)
{
    std::vector<int32_t> gameObjects{gameObject.GetInstanceID()};
    const Transform* transform = gameObject.QueryComponent<Transform>();
    for (const Transform* parent = transform ? transform->GetParent() : nullptr; parent; parent = parent->GetParent())
        gameObjects.push_back(parent->GetGameObjectInstanceID());
    return SendToEach(gameObjects, methodName, argument);
}

bool BroadcastScriptMessage(GameObject& gameObject, const char* methodName, MonoObject* argument)
{
    std::vector<int32_t> gameObjects;
    if (const Transform* transform = gameObject.QueryComponent<Transform>())
        CollectHierarchy(*transform, gameObjects);
    else
        gameObjects.push_back(gameObject.GetInstanceID());
    return SendToEach(gameObjects, methodName, argument);
}

bool SendScriptMessageFromManaged(GameObject& gameObject, MonoString* methodName, MonoObject* argument)
{
    return SendScriptMessage(gameObject, ScriptingStringToStdString(methodName).c_str(), argument);
}

bool SendScriptMessageUpwardsFromManaged(GameObject& gameObject, MonoString* methodName, MonoObject* argument)
{
    return SendScriptMessageUpwards(gameObject, ScriptingStringToStdString(methodName).c_str(), argument);
}

bool BroadcastScriptMessageFromManaged(GameObject& gameObject, MonoString* methodName, MonoObject* argument)
{
    return BroadcastScriptMessage(gameObject, ScriptingStringToStdString(methodName).c_str(), argument);
}
