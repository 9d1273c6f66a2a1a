#pragma once
// The one object that turns queued input into immediate-mode GUI passes.
// Every enabled script behaviour with an "OnGUI" method is in its list. Once
// per frame the player loop has it dispatch the queued events, and once per
// rendered frame it runs the repaint pass. For each event it decides which
// behaviours see it and in which order (by GUI depth), when the in-game
// windows get their turn, who keeps keyboard focus, whether the event was used
// and whether the GUI used the mouse. The managed side is reached through
// GUIManagedCalls. Main thread only.
//
// Behaviours are kept by pointer and instance identifier together; a pointer
// is used only after its identifier still names a live behaviour, so an
// "OnGUI" that destroys another behaviour never leaves a dangling entry.

#include "Runtime/GUI/InputEvent.h"
#include "Runtime/Utilities/LinkedList.h"

#include <cstdint>
#include <deque>
#include <vector>

class MonoBehaviour;

struct GUIBehaviourEntry
{
    int32_t depth = 1;
    MonoBehaviour* behaviour = nullptr;
    int32_t instanceID = 0;
    // The behaviour took keyboard control during its layout call.
    bool hadKeyboardControl = false;
};

class GUIManager
{
public:
    GUIManager();

    // At engine initialisation / player clean-up (after the class clean-ups).
    static void Create();
    static void Destroy();

    // Appends the behaviour's GUI list node (moving it to the end when linked).
    void AddBehaviour(ListNode<MonoBehaviour>& node);
    // From the platform input layer: mouse moves only update the last event,
    // ignored events are dropped, the rest are queued.
    void QueueEvent(const InputEvent& event);
    // Dispatches every queued event in order, then empties the queue.
    void ProcessInputEvents();
    // The repaint pass over a copy of the last event.
    void Repaint();

    // One event through the behaviours; isInput is false for repaint.
    void DoGUIEvent(InputEvent& event, bool isInput);
    // The windows' turn; whether they used the event.
    bool DoWindowsEvent(const InputEvent& event);
    // One sorted entry's GUI call; whether it used the event.
    bool DoBehaviourGUI(const GUIBehaviourEntry& entry, const InputEvent& event, bool endWindows);

    // What the managed GUI reads and writes.
    int32_t GetDepth() const { return m_Depth; }
    void SetDepth(int32_t depth) { m_Depth = depth; }
    // Stored only while the repaint pass runs.
    void SetMouseUsed(bool used);
    bool GetMouseUsed() const { return m_MouseUsed; }
    // Marks keyboard control taken, whatever the argument.
    void SetHasKeyboardControl(bool /*unused*/) { m_HasKeyboardControl = true; }
    bool GetHasKeyboardControl() const { return m_HasKeyboardControl; }
    void SetKeyboardScriptInstanceID(int32_t instanceID) { m_KeyboardScriptInstanceID = instanceID; }
    int32_t GetKeyboardScriptInstanceID() const { return m_KeyboardScriptInstanceID; }
    // The behaviour being called (it still exists) holds keyboard focus.
    bool CurrentScriptHasKeyboardFocus() const;
    int32_t GetKeyboardDirection() const { return m_KeyboardDirection; }
    void SetKeyboardDirection(int32_t direction) { m_KeyboardDirection = direction; }
    void SetDidGUIWindowsEatLastEvent(bool ate) { m_WindowsAteLastEvent = ate; }
    bool GetDidGUIWindowsEatLastEvent() const { return m_WindowsAteLastEvent; }
    // Real time of the last mouse down, mouse up or key down: the start of the text cursor's flash cycle.
    float GetLastInputTime() const { return m_LastInputTime; }
    const InputEvent& GetLastEvent() const { return m_LastEvent; }
    size_t GetQueuedEventCount() const { return m_Queue.size(); }
    const std::vector<GUIBehaviourEntry>& GetSortedBehaviours() const { return m_SortedBehaviours; }
    // The live behaviour being called, or null.
    MonoBehaviour* GetCurrentBehaviour() const;
    bool IsInRepaint() const { return m_InRepaint; }

private:
    void RunInputWalk(const InputEvent& event, bool& used);
    void RunRepaintWalk(const InputEvent& event);

    List<MonoBehaviour> m_Behaviours;
    std::deque<InputEvent> m_Queue;
    int32_t m_Depth = 1;
    bool m_MouseUsed = false;
    bool m_WindowsAteLastEvent = false;
    bool m_InRepaint = false;
    std::vector<GUIBehaviourEntry> m_SortedBehaviours;
    bool m_HasKeyboardControl = false;
    int32_t m_KeyboardDirection = 0;
    float m_LastInputTime = 0.0f;
    InputEvent m_LastEvent;
    int32_t m_KeyboardScriptInstanceID = 0;
    MonoBehaviour* m_CurrentBehaviour = nullptr;
    int32_t m_CurrentBehaviourInstanceID = 0;
};

// The manager between Create and Destroy; GetGUIManagerPtr answers null outside.
GUIManager& GetGUIManager();
GUIManager* GetGUIManagerPtr();
