/*
 * Queues input events and runs each one, and each repaint, through the GUI calls of the registered
 * behaviours. ProcessInputEvents and Repaint both lead to DoGUIEvent: behaviours without layout
 * are called first, then the others get a layout pass that yields their depths, and the sorted
 * result is walked from the lowest depth up for input or from the highest down for a repaint.
 * Stored instance IDs let the walks skip behaviours destroyed by an earlier call. Create must run
 * before GetGUIManager is used.
 */
#include "Runtime/GUI/GUIManager.h"

#include "Runtime/GUI/GUIManagedCalls.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Utilities/InstalledInterface.h"

#include <algorithm>

#if VELTO_WITH_MONO
#include "Runtime/Mono/MonoBehaviour.h"
#endif

namespace
{
InstalledInterface<GUIManagedCalls> gManagedCalls;
GUIManager* gGUIManager = nullptr;

// Behaviours exist only in trees that host the managed runtime; elsewhere the
// list stays empty and these are never reached with one.
#if VELTO_WITH_MONO
int32_t BehaviourInstanceIDOf(MonoBehaviour& behaviour)
{
    return behaviour.GetInstanceID();
}
bool UsesGUILayout(MonoBehaviour& behaviour)
{
    return behaviour.GetUseGUILayout();
}
MonoBehaviour* ResolveBehaviour(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    Object* object = Object::FindByInstanceID(instanceID);
    if (!object || !Object::IsDerivedFrom(object, CLASS_MonoBehaviour))
        return nullptr;
    return static_cast<MonoBehaviour*>(object);
}
#else
int32_t BehaviourInstanceIDOf(MonoBehaviour&)
{
    return 0;
}
bool UsesGUILayout(MonoBehaviour&)
{
    return false;
}
MonoBehaviour* ResolveBehaviour(int32_t)
{
    return nullptr;
}
#endif

// The entry's behaviour when it still exists.
MonoBehaviour* Resolve(const GUIBehaviourEntry& entry)
{
    // The stored pointer is only compared, not read through, so this works for a destroyed
    // behaviour. An ID that now leads to another object fails as well.
    MonoBehaviour* behaviour = ResolveBehaviour(entry.instanceID);
    return behaviour == entry.behaviour ? behaviour : nullptr;
}

constexpr uint16_t kTabCharacter = 9;
constexpr uint16_t kBackTabCharacter = 25;
} // namespace

void SetGUIManagedCalls(GUIManagedCalls* calls)
{
    gManagedCalls.Install(calls);
}

GUIManagedCalls& GetGUIManagedCalls()
{
    return gManagedCalls.Get();
}

GUIManager::GUIManager() = default;

void GUIManager::Create()
{
    if (!gGUIManager)
        gGUIManager = new GUIManager;
}

void GUIManager::Destroy()
{
    delete gGUIManager;
    gGUIManager = nullptr;
}

GUIManager& GetGUIManager()
{
    return *gGUIManager;
}

GUIManager* GetGUIManagerPtr()
{
    return gGUIManager;
}

void GUIManager::AddBehaviour(ListNode<MonoBehaviour>& node)
{
    m_Behaviours.PushBack(node);
}

void GUIManager::QueueEvent(const InputEvent& event)
{
    if (event.type == InputEvent::kMouseMove)
    {
        // A move is remembered but not queued, so it starts no pass of its own; the next repaint
        // takes its mouse position from here.
        m_LastEvent = event;
        return;
    }
    if (event.type == InputEvent::kIgnore)
        return;
    if (event.type == InputEvent::kMouseDown || event.type == InputEvent::kMouseUp ||
        event.type == InputEvent::kKeyDown)
    {
        if (TimeManager* time = GetTimeManager())
            m_LastInputTime = static_cast<float>(time->GetRealtimeSinceStartup());
    }
    m_LastEvent = event;
    m_Queue.push_back(event);
}

void GUIManager::ProcessInputEvents()
{
    // An OnGUI call may queue further events; they wait their turn at the back.
    while (!m_Queue.empty())
    {
        // A copy, since DoGUIEvent changes the type while it works. The original stays at the
        // front until it is handled, and pop_front removes the right one because new events join
        // at the back.
        InputEvent event = m_Queue.front();
        DoGUIEvent(event, true);
        m_Queue.pop_front();
    }
}

void GUIManager::Repaint()
{
    // Text fields set it again while they draw.
    if (InputManager* input = GetInputManager())
        input->SetTextFieldInput(false);
    InputEvent event = m_LastEvent;
    event.type = InputEvent::kRepaint;
    DoGUIEvent(event, false);
}

void GUIManager::SetMouseUsed(bool used)
{
    // Counts only inside RunRepaintWalk; during input and layout calls the request is dropped.
    if (m_InRepaint)
        m_MouseUsed = used;
}

MonoBehaviour* GUIManager::GetCurrentBehaviour() const
{
    MonoBehaviour* behaviour = ResolveBehaviour(m_CurrentBehaviourInstanceID);
    return behaviour == m_CurrentBehaviour ? behaviour : nullptr;
}

bool GUIManager::CurrentScriptHasKeyboardFocus() const
{
    return GetCurrentBehaviour() != nullptr && m_CurrentBehaviourInstanceID == m_KeyboardScriptInstanceID;
}

bool GUIManager::DoWindowsEvent(const InputEvent& event)
{
    m_WindowsAteLastEvent = false;
    return GetGUIManagedCalls().DoWindowsGUI(event);
}

// The caller has to resolve the entry first, since its pointer is dereferenced here. The current
// behaviour is set before the call so that GetCurrentBehaviour and the focus test answer for the
// script that is running.
bool GUIManager::DoBehaviourGUI(const GUIBehaviourEntry& entry, const InputEvent& event, bool endWindows)
{
    m_CurrentBehaviour = entry.behaviour;
    m_CurrentBehaviourInstanceID = entry.instanceID;
    m_Depth = 1;
    return GetGUIManagedCalls().DoGUI(*entry.behaviour, event, true, true, endWindows, 0);
}

void GUIManager::DoGUIEvent(InputEvent& event, bool isInput)
{
    if (m_Behaviours.empty())
    {
        m_MouseUsed = false;
        return;
    }
    GUIManagedCalls& calls = GetGUIManagedCalls();

    const int32_t type = event.type;
    int32_t tabDirection = 0;
    if (type == InputEvent::kKeyDown && (event.character == kTabCharacter || event.character == kBackTabCharacter))
    {
        // Shift alone decides the direction; either tab character without it gives 1.
        tabDirection = (event.modifiers & InputEvent::kShift) != 0 ? -1 : 1;
        if (calls.HasTabControlSearch())
            calls.BeginTabControlSearch();
    }

    // Behaviours without automatic layout run at once, outside depth order,
    // the used test and keyboard focus; layout ones wait for the layout pass.
    std::vector<int32_t> layoutBehaviours;
    {
        SafeListIterator<MonoBehaviour> it(m_Behaviours);
        while (it.Next())
        {
            MonoBehaviour& behaviour = *it;
            if (UsesGUILayout(behaviour))
            {
                // IDs are kept instead of pointers because the GUI calls that follow may destroy a
                // behaviour; each ID is looked up again just before use.
                layoutBehaviours.push_back(BehaviourInstanceIDOf(behaviour));
                continue;
            }
            m_HasKeyboardControl = false;
            m_Depth = 1;
            calls.DoGUI(behaviour, event, false, false, false, 0);
        }
    }

    bool used = false;
    if (!layoutBehaviours.empty())
    {
        event.type = InputEvent::kLayout;
        DoWindowsEvent(event);
        m_SortedBehaviours.clear();
        const size_t workCount = layoutBehaviours.size();
        size_t count = 0;
        for (int32_t instanceID : layoutBehaviours)
        {
            MonoBehaviour* behaviour = ResolveBehaviour(instanceID);
            if (!behaviour)
                continue;
            ++count;
            // Depth and keyboard flag are reset before the call and read after it, so the entry
            // records what this call left and nothing carries over from the previous behaviour.
            m_Depth = 1;
            m_HasKeyboardControl = false;
            calls.DoGUI(*behaviour, event, true, true, count == workCount, 0);
            m_SortedBehaviours.push_back({m_Depth, behaviour, instanceID, m_HasKeyboardControl});
        }
        // Equal depths keep their list order: 1, 0, 1 become 0, first 1, second 1. Both walks and
        // the choice of focus below rely on ascending depth.
        std::stable_sort(m_SortedBehaviours.begin(), m_SortedBehaviours.end(),
                         [](const GUIBehaviourEntry& a, const GUIBehaviourEntry& b) { return a.depth < b.depth; });

        // Focus stays with its holder while it takes part; else the lowest depth gets it.
        const bool holderTakesPart =
            ResolveBehaviour(m_KeyboardScriptInstanceID) != nullptr &&
            std::any_of(m_SortedBehaviours.begin(), m_SortedBehaviours.end(),
                        [this](const GUIBehaviourEntry& e) { return e.instanceID == m_KeyboardScriptInstanceID; });
        if (!holderTakesPart)
            m_KeyboardScriptInstanceID = m_SortedBehaviours.empty() ? 0 : m_SortedBehaviours.front().instanceID;

        event.type = type;
        if (isInput)
        {
            RunInputWalk(event, used);
            if (type == InputEvent::kMouseDown)
            {
                // A click beside every control clears keyboard focus.
                if (!used)
                    calls.SetKeyboardControl(0);
                // Input only adds to the flag, so a use noted during the last repaint survives
                // until the next repaint walk clears it.
                m_MouseUsed = m_MouseUsed || used;
            }
            else if (type == InputEvent::kMouseUp)
                m_MouseUsed = m_MouseUsed || used;
        }
        else
        {
            RunRepaintWalk(event);
            used = false;
        }
    }

    // The search ends only after the behaviours have had the key and the walk reports it unused;
    // results from behaviours without layout do not count.
    if (tabDirection != 0 && !used && calls.HasTabControlSearch())
        calls.EndTabControlSearch(tabDirection);
}

// Stops at the first use, so entries further back do not see the event. It walks a copy, so a GUI
// call that causes m_SortedBehaviours to be rebuilt cannot invalidate the loop.
void GUIManager::RunInputWalk(const InputEvent& event, bool& used)
{
    // The windows sit in front of every behaviour deeper than 0 and behind the
    // others, but never behind the last one. An entry whose behaviour went
    // away (an earlier OnGUI destroyed it) is skipped, and its windows flag
    // passes on to the next live entry.
    const std::vector<GUIBehaviourEntry> entries = m_SortedBehaviours;
    bool windowsDone = false;
    bool endWindowsPending = false;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const GUIBehaviourEntry& entry = entries[i];
        bool endWindows = false;
        // With depths -1, 0 and 2 the windows get the event just before the entry at 2; with -1
        // and 0 they get it before the last entry, the one at 0.
        if (!windowsDone && (i + 1 == entries.size() || entry.depth > 0))
        {
            windowsDone = true;
            if (DoWindowsEvent(event))
            {
                used = true;
                return;
            }
            endWindows = true;
        }
        endWindows = endWindows || endWindowsPending;
        if (!Resolve(entry))
        {
            endWindowsPending = endWindows;
            continue;
        }
        endWindowsPending = false;
        if (DoBehaviourGUI(entry, event, endWindows))
        {
            used = true;
            return;
        }
    }
}

void GUIManager::RunRepaintWalk(const InputEvent& event)
{
    // Opens the span in which SetMouseUsed is accepted. The flag restarts at false, so an earlier
    // click or repaint does not linger.
    m_InRepaint = true;
    m_MouseUsed = false;
    DoWindowsEvent(event);
    // Back to front: the highest depth draws first. The entry drawn just
    // before the first one at depth 0 or less (or the last drawn) draws the
    // windows after itself.
    const std::vector<GUIBehaviourEntry> entries = m_SortedBehaviours;
    bool windowsDrawn = false;
    bool endWindowsPending = false;
    for (size_t count = 1; count <= entries.size(); ++count)
    {
        const size_t i = entries.size() - count;
        const GUIBehaviourEntry& entry = entries[i];
        bool endWindows = endWindowsPending;
        // Depths -1, 0 and 2 draw as 2, windows, 0, -1; depths 1 and 3 draw as 3, 1, windows.
        // Testing count first keeps entries[i - 1] from being read at i = 0.
        if (!windowsDrawn && (count == entries.size() || entries[i - 1].depth <= 0))
        {
            windowsDrawn = true;
            endWindows = true;
        }
        if (!Resolve(entry))
        {
            endWindowsPending = endWindows;
            continue;
        }
        endWindowsPending = false;
        // The result is ignored: a repaint is not consumed, so the remaining entries still draw.
        DoBehaviourGUI(entry, event, endWindows);
    }
    m_InRepaint = false;
}
