#include "Runtime/GUI/GUIScriptCalls.h"

#include "Runtime/Export/GUIBindings.h"
#include "Runtime/GUI/GUIManagedCalls.h"
#include "Runtime/GUI/IDList.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Scripting/ScriptingUtility.h"

#include <cstddef>

namespace
{
// A behaviour's control-id list: the native list the record's address points at.
struct BehaviourIDListRecord : ScriptGUIIDList
{
    IDList list;
    BehaviourIDListRecord() { nativeList = &list; }
};

const InputEvent& EventFields(MonoObject* managedEvent)
{
    return *reinterpret_cast<const InputEvent*>(reinterpret_cast<const char*>(managedEvent) + sizeof(MonoObject));
}

const CommonScriptingClasses* GetCommonClassesIfLoaded()
{
    MonoManager* manager = GetMonoManagerPtr();
    return manager && IsMonoRuntimeRunning() ? &manager->GetCommonClasses() : nullptr;
}

// Logged; whether the call ran without an exception.
bool InvokeStatic(MonoMethod* method, void** arguments)
{
    if (!method)
        return false;
    MonoObject* exception = nullptr;
    mono_runtime_invoke(method, nullptr, arguments, &exception);
    if (exception)
        LogManagedException(exception);
    return exception == nullptr;
}

class GUIScriptCalls final : public GUIManagedCalls, public MonoBehaviourGUIHooks
{
public:
    // ---- GUIManagedCalls

    bool DoGUI(MonoBehaviour& behaviour, const InputEvent& event, bool useLayout, bool performLayout, bool endWindows,
               int32_t skinMode) override
    {
        return behaviour.DoGUI(event, useLayout, performLayout, endWindows, skinMode);
    }

    bool DoWindowsGUI(const InputEvent& event) override
    {
        const CommonScriptingClasses* common = GetCommonClassesIfLoaded();
        const uint32_t listHandle = GetGUIState().inGameWindowsHandle;
        if (!common || !common->beginGUI || !common->endGUI || listHandle == 0)
            return false;
        MonoObject* managedEvent = CreateScriptingInputEvent(event);
        MonoObject* windowsList = mono_gchandle_get_target(listHandle);
        if (!managedEvent || !windowsList)
            return false;
        const uint32_t eventHandle = mono_gchandle_new(managedEvent, true);
        int32_t skinMode = 0;
        int32_t instanceID = 0;
        MonoBoolean useLayout = 1;
        void* beginArguments[] = {managedEvent, &skinMode, &instanceID, &useLayout, windowsList};
        if (InvokeStatic(common->beginGUI, beginArguments))
        {
            int32_t ignored = 0;
            int32_t hostID = 0;
            void* windowsArguments[] = {managedEvent, &ignored, windowsList, &hostID};
            (void)InvokeStatic(common->beginWindows, windowsArguments);
            // The windows' turn is a pass of its own: closing it keeps
            // Event.current, the window list and the inside-GUI flag from
            // leaking past it when the windows use the event.
            MonoBoolean noLayout = 0;
            MonoBoolean noWindows = 0;
            void* endArguments[] = {&noLayout, &noWindows, windowsList};
            (void)InvokeStatic(common->endGUI, endArguments);
        }
        const bool used = EventFields(managedEvent).type == InputEvent::kUsed;
        mono_gchandle_free(eventHandle);
        return used;
    }

    bool HasTabControlSearch() override
    {
        const CommonScriptingClasses* common = GetCommonClassesIfLoaded();
        return common && common->beginTabControlSearch && common->endTabControlSearch;
    }

    void BeginTabControlSearch() override
    {
        if (HasTabControlSearch())
            (void)InvokeStatic(GetCommonClassesIfLoaded()->beginTabControlSearch, nullptr);
    }

    void EndTabControlSearch(int32_t direction) override
    {
        if (!HasTabControlSearch())
            return;
        void* arguments[] = {&direction};
        (void)InvokeStatic(GetCommonClassesIfLoaded()->endTabControlSearch, arguments);
    }

    void SetKeyboardControl(int32_t id) override
    {
        const CommonScriptingClasses* common = GetCommonClassesIfLoaded();
        if (!common)
            return;
        void* arguments[] = {&id};
        (void)InvokeStatic(common->setKeyboardControl, arguments);
    }

    // ---- MonoBehaviourGUIHooks

    MonoObject* CreateScriptingEvent(const InputEvent& event) override { return CreateScriptingInputEvent(event); }

    ScriptGUIIDList* NewIDListRecord() override { return new BehaviourIDListRecord(); }

    void DeleteIDListRecord(ScriptGUIIDList* record) override
    {
        if (!record)
            return;
        ReleaseManagedIDList(record->handle);
        delete static_cast<BehaviourIDListRecord*>(record);
    }

    bool GetWindowsIDList(void** nativeList, uint32_t** handle) override
    {
        GUIState& state = GetGUIState();
        *nativeList = &state.inGameWindowsIDList;
        *handle = &state.inGameWindowsHandle;
        return true;
    }
};
} // namespace

void InstallGUIScriptCalls()
{
    static GUIScriptCalls calls;
    SetGUIManagedCalls(&calls);
    SetMonoBehaviourGUIHooks(&calls);
}
