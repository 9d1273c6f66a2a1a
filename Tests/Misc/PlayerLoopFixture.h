/*
 * SetUp rebuilds the managers, points the doubles at the shared log, fills the manager slots and
 * builds one active game object, emptying the log last so a test starts with nothing recorded. A
 * test then steps the clock and runs the loop through Frame, and takes the entries out with
 * TakeLog. TearDown takes the game object apart before the managers, and clears the global hooks
 * and device last, because those objects live inside the fixture.
 */
#pragma once
// A player with every manager slot the loop reads filled (recording stand-ins
// for the subsystems that are not built), a recording graphics device and
// hooks, one script that joins all four update lists, delayed calls that log
// every pass of their mask, and a stepped clock. Everything records into the
// behaviour tests' shared log.

#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerRegistration.h"
#include "Runtime/Utilities/Clock.h"
#include "Tests/BaseClasses/BehaviourTestClasses.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Misc/PlayerLoopTestDoubles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace player_loop_tests
{
using behaviour_tests::Log;
using behaviour_tests::TestBehaviour;

// The three test classes are declared in the callback because SetUp creates their objects by class
// ID.
inline void StartEngineForPlayerLoopTests()
{
    StartObjectModelForTests(&RegisterPlayerClasses, [] {
        TestBehaviour::DeclareClass();
        RecordingManager::DeclareClass();
        PauseProbe::DeclareClass();
    });
}

class PlayerLoopFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        StartEngineForPlayerLoopTests();
        DestroyBehaviourManagers();
        CreateBehaviourManagers();
        Log().clear();

        // The recorders get their log before any manager exists, so a call made during the rest of
        // the setup is recorded too and then cleared with everything else.
        m_Device.log = &Log();
        SetGfxDevice(&m_Device);
        m_Hooks.log = &Log();
        m_Hooks.Install();
        PauseProbe::log = &Log();

        m_Time = NewManager<TimeManager>(CLASS_TimeManager, kTimeManager);
        m_Input = NewManager<InputManager>(CLASS_InputManager, kInputManager);
        m_DelayedCalls = NewManager<DelayedCallManager>(CLASS_DelayedCallManager, kDelayedCallManager);
        NewManager<GameManager>(CLASS_BuildSettings, kBuildSettings);
        // This pointer is kept because the logging delayed calls use the manager's instance ID as
        // their target.
        m_Physics = NewRecordingManager("physics", kPhysicsManager);
        NewRecordingManager("network", kNetworkManager);
        NewRecordingManager("master server", kMasterServerInterface);
        // Stand-ins for subsystems reached through hooks: no GameManager hook may reach them.
        NewRecordingManager("audio manager", kAudioManager);
        NewRecordingManager("animation manager", kAnimationManager);
        NewRecordingManager("render manager", kRenderManager);
        NewRecordingManager("scene", kScene);

        m_GameObject = static_cast<Velto::GameObject*>(
            Object::CreateByClassID(CLASS_GameObject, 0, nullptr, kCreateObjectDefault));
        m_Script = static_cast<TestBehaviour*>(
            Object::CreateByClassID(behaviour_tests::kTestBehaviourClassID, 0, nullptr, kCreateObjectDefault));
        m_Script->label = "script";
        m_Script->SetEnabledInternal(true);
        m_GameObject->AddComponentInternal(m_Script);
        m_PauseProbe =
            static_cast<PauseProbe*>(Object::CreateByClassID(kPauseProbeClassID, 0, nullptr, kCreateObjectDefault));
        m_GameObject->AddComponentInternal(m_PauseProbe);
        m_GameObject->Activate();
        // Drops whatever creating, adding and activating the objects has logged.
        Log().clear();
    }

    void TearDown() override
    {
        // A test may end while paused. The player is resumed while the build settings manager
        // still exists, because the state does not change without one.
        if (GetPlayerState() != kPlayerRunning)
            SetPlayerPause(kPlayerRunning);
        SetTargetFrameRate(-1);
        m_GameObject->WillDestroy();
        while (m_GameObject->GetComponentCount() > 0)
        {
            // Taking index 0 until the count is zero also reaches components a test added. Each is
            // detached first, so the game object never holds a destroyed one.
            Velto::Component* component = m_GameObject->GetComponentAtIndex(0);
            m_GameObject->RemoveComponentAtIndex(0);
            Object::Destroy(component);
        }
        Object::Destroy(m_GameObject);
        // Goes by m_Managers and not by the slots, so a manager whose slot a test emptied is
        // destroyed as well.
        for (auto it = m_Managers.rbegin(); it != m_Managers.rend(); ++it)
            Object::Destroy(*it);
        RecordingFrameHooks::Uninstall();
        SetGfxDevice(nullptr);
        Log().clear();
    }

    // T must fit the class that classID names, as neither cast is checked.
    template <class T>
    T* NewManager(int32_t classID, int32_t slot)
    {
        Object* object = Object::CreateByClassID(classID, 0, nullptr, kCreateObjectDefault);
        GameManager* manager = static_cast<GameManager*>(object);
        ManagerTable::Set(slot, manager);
        m_Managers.push_back(manager);
        return static_cast<T*>(manager);
    }

    // The label and log are set only after creation, so hooks called before that leave no entry.
    RecordingManager* NewRecordingManager(const std::string& label, int32_t slot)
    {
        RecordingManager* manager = NewManager<RecordingManager>(kRecordingManagerClassID, slot);
        manager->label = label;
        manager->log = &Log();
        return manager;
    }

    // Empties a slot (its manager is destroyed at tear-down).
    static void EmptySlot(int32_t slot) { ManagerTable::Set(slot, nullptr); }

    // Queues, for each mask, a call that logs "delayed <mask>" and queues
    // itself again, so every pass of that mask shows in the log.
    void LogDelayedCallPasses(const std::vector<int32_t>& masks)
    {
        for (int32_t mask : masks)
            QueueLoggingCall(mask);
    }

    // One frame after the stepped clock moved by `seconds`.
    void Frame(double seconds = 0.02)
    {
        m_Clock.Advance(seconds);
        PlayerLoop();
    }

    // The swap leaves the shared log empty, so each call returns just the entries written since
    // the last one.
    std::vector<std::string> TakeLog()
    {
        std::vector<std::string> log;
        log.swap(Log());
        return log;
    }

    SteppedClockSource m_Clock{0.02};
    // Must stay below m_Clock: it refers to that clock, and members are destroyed in reverse
    // order, so it goes first.
    ScopedClockSource m_ScopedClock{m_Clock};
    FrameRecordingGfxDevice m_Device;
    RecordingFrameHooks m_Hooks;
    TimeManager* m_Time = nullptr;
    InputManager* m_Input = nullptr;
    DelayedCallManager* m_DelayedCalls = nullptr;
    RecordingManager* m_Physics = nullptr;
    Velto::GameObject* m_GameObject = nullptr;
    TestBehaviour* m_Script = nullptr;
    PauseProbe* m_PauseProbe = nullptr;

private:
    // The mask itself travels in the userData pointer, which points at nothing and needs no
    // freeing; mask 32 comes back as "delayed 32".
    void QueueLoggingCall(int32_t mask)
    {
        m_DelayedCalls->ScheduleCall(&LoggingCall, m_Physics->GetInstanceID(), 0.0f,
                                     reinterpret_cast<void*>(static_cast<intptr_t>(mask)), 0.0f, nullptr, mask);
    }
    // Queues the same mask on the same target again with no delay. Being static, it has no fixture
    // at hand and asks for the global manager.
    static void LoggingCall(Object* target, void* userData)
    {
        const int32_t mask = static_cast<int32_t>(reinterpret_cast<intptr_t>(userData));
        Log().push_back("delayed " + std::to_string(mask));
        GetDelayedCallManager()->ScheduleCall(&LoggingCall, target->GetInstanceID(), 0.0f, userData, 0.0f, nullptr,
                                              mask);
    }

    // Holds every manager made through NewManager in order of creation, including those a test
    // adds; TearDown destroys them from the back.
    std::vector<GameManager*> m_Managers;
};
} // namespace player_loop_tests
