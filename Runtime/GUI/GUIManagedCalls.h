#pragma once
// What the GUI manager asks of the managed GUI: the OnGUI call of a script
// behaviour, the in-game windows' turn, keyboard-focus traversal and the
// keyboard control. The scripting side installs the real calls; the default
// calls nothing and reports every event unused. Main thread only.

#include "Runtime/GUI/InputEvent.h"

#include <cstdint>

class MonoBehaviour;

class GUIManagedCalls
{
public:
    virtual ~GUIManagedCalls() = default;

    // The behaviour's GUI call (BeginGUI, "OnGUI", EndGUI) on a managed copy
    // of the event; whether the copy came back used.
    virtual bool DoGUI(MonoBehaviour& /*behaviour*/, const InputEvent& /*event*/, bool /*useLayout*/,
                       bool /*performLayout*/, bool /*endWindows*/, int32_t /*skinMode*/)
    {
        return false;
    }
    // The in-game windows' turn on a managed copy of the event (BeginGUI and
    // GUI.BeginWindows with the windows' ID list); whether the copy came back used.
    virtual bool DoWindowsGUI(const InputEvent& /*event*/) { return false; }
    // Whether the managed side has the tab-control search; the two calls
    // below are made only when it has.
    virtual bool HasTabControlSearch() { return false; }
    virtual void BeginTabControlSearch() {}
    virtual void EndTabControlSearch(int32_t /*direction*/) {}
    // GUIUtility's keyboard control := id (0: none).
    virtual void SetKeyboardControl(int32_t /*id*/) {}
};

// Null restores the default.
void SetGUIManagedCalls(GUIManagedCalls* calls);
GUIManagedCalls& GetGUIManagedCalls();
