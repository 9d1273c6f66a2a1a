#pragma once
// A behaviour of our own for the update-list and delayed-call tests: it joins
// all four behaviour managers with its queue key while enabled on an active
// game object, records what happens to it in one shared log, and runs an
// optional action inside each of its slots. Engine start-up and a fixture that
// builds game objects with such behaviours and tears them down again.

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/BehaviourManager.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Misc/PlayerRegistration.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace behaviour_tests
{
constexpr int32_t kTestBehaviourClassID = 160;

inline std::vector<std::string>& Log()
{
    static std::vector<std::string> log;
    return log;
}

class TestBehaviour final : public Behaviour
{
    VELTO_DECLARE_CLASS_WITH_ID(TestBehaviour, Behaviour, kTestBehaviourClassID, false)
public:
    TestBehaviour(BaseAllocator* allocator, int32_t mode)
        : Behaviour(allocator, mode), m_UpdateNode(this), m_FixedNode(this), m_LateNode(this), m_OtherNode(this)
    {
    }

    void AddToManager() override
    {
        Log().push_back(label + " add" + (IsAddedToManager() ? "" : " (flag still clear)"));
        BehaviourManager::Get().AddBehaviour(m_UpdateNode, queueKey);
        FixedBehaviourManager::Get().AddBehaviour(m_FixedNode, queueKey);
        LateBehaviourManager::Get().AddBehaviour(m_LateNode, queueKey);
        UpdateManager::Get().AddBehaviour(m_OtherNode, queueKey);
        if (onAdd)
            onAdd();
    }
    void RemoveFromManager() override
    {
        Log().push_back(label + " remove" + (IsAddedToManager() ? " (flag still set)" : ""));
        BaseBehaviourManager::RemoveBehaviour(m_UpdateNode);
        BaseBehaviourManager::RemoveBehaviour(m_FixedNode);
        BaseBehaviourManager::RemoveBehaviour(m_LateNode);
        BaseBehaviourManager::RemoveBehaviour(m_OtherNode);
        if (onRemove)
            onRemove();
    }
    void Update() override { Slot("Update", onUpdate); }
    void FixedUpdate() override { Slot("FixedUpdate", onFixedUpdate); }
    void LateUpdate() override { Slot("LateUpdate", onLateUpdate); }

    std::string label;
    int32_t queueKey = 0;
    std::function<void()> onAdd;
    std::function<void()> onRemove;
    std::function<void()> onUpdate;
    std::function<void()> onFixedUpdate;
    std::function<void()> onLateUpdate;

private:
    void Slot(const char* name, const std::function<void()>& action)
    {
        Log().push_back(label + " " + name);
        // A copy, so the action may destroy this behaviour.
        if (const std::function<void()> run = action)
            run();
    }

    BehaviourListNode m_UpdateNode;
    BehaviourListNode m_FixedNode;
    BehaviourListNode m_LateNode;
    BehaviourListNode m_OtherNode;
};

// Class registry (with the test class), messages, manager slots' classes,
// post-initialisers (which make the behaviour managers) and message tables.
// The player layer's classes too: the delayed calls run on the time manager's clock.
inline void StartEngineForBehaviourTests()
{
    StartObjectModelForTests(&RegisterPlayerClasses, [] { TestBehaviour::DeclareClass(); });
}

class BehaviourFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        StartEngineForBehaviourTests();
        // Fresh, empty managers for each test.
        DestroyBehaviourManagers();
        CreateBehaviourManagers();
        Log().clear();
    }
    void TearDown() override
    {
        for (auto it = m_GameObjects.rbegin(); it != m_GameObjects.rend(); ++it)
            DestroyGameObject(*it);
        for (int32_t id : m_Loose)
        {
            if (Object* object = Object::LookupInstanceID(id))
                Object::Destroy(object);
        }
        Log().clear();
    }

    Velto::GameObject* NewGameObject(bool active = true)
    {
        Velto::GameObject* go = static_cast<Velto::GameObject*>(
            Object::CreateByClassID(CLASS_GameObject, 0, nullptr, kCreateObjectDefault));
        m_GameObjects.push_back(go->GetInstanceID());
        if (active)
            go->Activate();
        return go;
    }

    // A behaviour attached to the game object (woken as attaching does).
    TestBehaviour* AddBehaviour(Velto::GameObject* go, const std::string& label, int32_t queueKey = 0,
                                bool enabled = true)
    {
        TestBehaviour* behaviour = NewBehaviour(label, queueKey, enabled);
        go->AddComponentInternal(behaviour);
        return behaviour;
    }

    // A behaviour on no game object.
    TestBehaviour* NewBehaviour(const std::string& label, int32_t queueKey = 0, bool enabled = true)
    {
        TestBehaviour* behaviour = static_cast<TestBehaviour*>(
            Object::CreateByClassID(kTestBehaviourClassID, 0, nullptr, kCreateObjectDefault));
        behaviour->label = label;
        behaviour->queueKey = queueKey;
        behaviour->SetEnabledInternal(enabled);
        m_Loose.push_back(behaviour->GetInstanceID());
        return behaviour;
    }

    // The way the game-object utility destroys a game object: mark and
    // deactivate it, then destroy its components and itself.
    static void DestroyGameObject(int32_t instanceID)
    {
        Velto::GameObject* go = static_cast<Velto::GameObject*>(Object::LookupInstanceID(instanceID));
        if (!go)
            return;
        go->WillDestroy();
        while (go->GetComponentCount() > 0)
        {
            Velto::Component* component = go->GetComponentAtIndex(0);
            go->RemoveComponentAtIndex(0);
            if (component)
                Object::Destroy(component);
        }
        Object::Destroy(go);
    }

    // Destroys one component the same way: leave the managers, detach, destroy.
    static void DestroyComponent(Velto::Component* component)
    {
        component->Deactivate(Velto::kWillDestroySingleComponentDeactivate);
        if (Velto::GameObject* go = component->GetGameObject())
            go->RemoveComponentAtIndex(go->GetComponentIndex(component));
        Object::Destroy(component);
    }

    static std::vector<std::string> TakeLog()
    {
        std::vector<std::string> log;
        log.swap(Log());
        return log;
    }

private:
    std::vector<int32_t> m_GameObjects;
    std::vector<int32_t> m_Loose;
};
} // namespace behaviour_tests
