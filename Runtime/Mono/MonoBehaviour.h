#pragma once
// The script component: binds to the managed class its script asset names,
// owns the managed instance, and turns the engine's life cycle into calls of
// the script's methods by name ("Awake", "OnEnable", "Start", "Update", ...,
// "OnDisable", "OnDestroy") and the engine messages into calls of the
// script's message methods. It is also the native side of script objects that
// have no game object (ScriptableObject).
//
// Calls go through the script's method table, borrowed from the MonoScript,
// whose entries carry cached call thunks. Every call catches and logs managed
// exceptions; the engine carries on. Main thread only, except reading.
//
// "Start" (after "Main") runs once, at the earliest of the delayed call queued
// on enabling and the first per-frame call (Update, FixedUpdate, LateUpdate,
// OnRenderObject, OnRenderImage). A Start written as a coroutine runs its
// first step then and continues as a coroutine (Coroutine.h).
//
// Coroutines belong to the behaviour that started them: they stop when it is
// deactivated (except while kept across a level load) and when it is
// destroyed. Invoke and InvokeRepeating queue delayed calls on the behaviour
// that call a method by name.

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/BehaviourManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GUI/InputEvent.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LinkedList.h"

#include <cstdint>
#include <string>

class Coroutine;
class MonoBehaviour;
typedef ListNode<MonoBehaviour> MonoBehaviourListNode;

// The lists of neighbours that come later (the GUI manager's OnGUI list, the
// render manager's OnRenderObject list, camera image filters, the physics
// layer's collision records). By default nothing joins, so those callbacks
// are simply not made.
// Several subsystems serve this seam, so it has exactly one implementation, in
// the top library (Runtime/Engine/EngineSeams.cpp), which forwards each method
// to the subsystem that serves it: a subsystem adds its forwarding line there
// and never installs a partial object of its own.
class MonoBehaviourNeighbours
{
public:
    virtual ~MonoBehaviourNeighbours() = default;
    // Link the node into the list; the behaviour unlinks it itself when it leaves.
    virtual void AddToGUIList(MonoBehaviourListNode& /*node*/) {}
    virtual void AddToRenderObjectList(MonoBehaviourListNode& /*node*/) {}
    // The camera component of the behaviour's game object gets / loses the filter.
    virtual void AddImageFilter(Velto::Component& /*camera*/, MonoBehaviour& /*behaviour*/) {}
    virtual void RemoveImageFilter(Velto::Component& /*camera*/, MonoBehaviour& /*behaviour*/) {}
    // The managed Collision made from the physics layer's collision record; null: none.
    virtual MonoObject* CollisionToScriptingObject(const void* /*record*/) { return nullptr; }
};

// Null restores the default. Main thread.
void SetMonoBehaviourNeighbours(MonoBehaviourNeighbours* neighbours);
MonoBehaviourNeighbours& GetMonoBehaviourNeighbours();

// A GUI control-id list as the scripting side sees it: the address of the
// native list (which the GUI library owns) and the strong handle of its
// managed twin (0 when there is none).
struct ScriptGUIIDList
{
    void* nativeList = nullptr;
    uint32_t handle = 0;
};

// What the script component's GUI call needs of the GUI library, which sits
// above scripting: the managed copy of an event and the native control-id
// lists. The GUI library installs it at registration; without it a behaviour
// gets no list and no event, so its GUI call does nothing.
class MonoBehaviourGUIHooks
{
public:
    virtual ~MonoBehaviourGUIHooks() = default;
    // A new VeltoEngine.Event holding a copy of the event; null: none.
    virtual MonoObject* CreateScriptingEvent(const InputEvent& /*event*/) { return nullptr; }
    // A behaviour's record with a fresh native list, and its release.
    virtual ScriptGUIIDList* NewIDListRecord() { return nullptr; }
    virtual void DeleteIDListRecord(ScriptGUIIDList* /*record*/) {}
    // The GUI state's in-game windows list and the slot of its twin's
    // handle; false: no GUI.
    virtual bool GetWindowsIDList(void** /*nativeList*/, uint32_t** /*handle*/) { return false; }
};

// Null restores the default. Main thread.
void SetMonoBehaviourGUIHooks(MonoBehaviourGUIHooks* hooks);
MonoBehaviourGUIHooks& GetMonoBehaviourGUIHooks();

// The managed twin of a native control-id list: a new object of the class
// constructed with the list's address, held by a strong handle stored in the
// record (native code reaches the twin only through it). Answers the handle;
// 0 when the object could not be made.
uint32_t CreateManagedIDList(void* nativeList, uint32_t& handle, MonoClass* klass);
// Clears the twin's native pointer (so managed calls on it raise instead of
// touching freed memory), frees the handle and clears it in the record.
void ReleaseManagedIDList(uint32_t& handle);

class MonoBehaviour : public Behaviour
{
    VELTO_DECLARE_CLASS(MonoBehaviour, Behaviour)
    VELTO_DECLARE_TRANSFER(MonoBehaviour)
public:
    MonoBehaviour(BaseAllocator* allocator, int32_t mode);
    // Releases the instance (under the object lock) and leaves every list.
    ~MonoBehaviour() override;

    void AfterLoad(int32_t mode) override;
    // Calls the script's "Reset" while the world is not running.
    void ResetToDefaults() override;
    const char* GetName() const override;
    void SetName(const char* name) override;
    int32_t GetMessageMask() override;
    void WillDestroyGameObject() override;
    void Deactivate(int32_t operation) override;
    void Update() override;
    void FixedUpdate() override;
    void LateUpdate() override;
    void AddToManager() override;
    void RemoveFromManager() override;

    // ---- Binding

    // Rebinds to the script; existing: a managed object made by managed code, or null.
    void SetScript(const PPtr<MonoScript>& script, MonoObject* existing = nullptr);
    void SetupScriptClass(MonoObject* existing);
    void ReleaseScriptInstance();
    // Stores the reference without binding (loaders and the data builder).
    void SetScriptReferenceInternal(const PPtr<MonoScript>& script) { m_Script = script; }
    const PPtr<MonoScript>& GetScriptReference() const { return m_Script; }
    MonoScript* GetScript() const;

    // The managed instance (null without one).
    MonoObject* GetInstance() const;
    MonoClass* GetClass() const { return m_ScriptClass; }
    int32_t GetScriptKind() const { return m_ScriptKind; }
    std::string GetScriptClassName() const;
    std::string GetScriptFullClassName() const;
    bool IsAwakeCalled() const { return m_AwakeCalled; }
    bool IsStartCalled() const { return m_StartCalled; }
    bool IsDestroying() const { return m_IsDestroying; }
    bool GetUseGUILayout() const { return m_UseGUILayout; }
    void SetUseGUILayout(bool use) { m_UseGUILayout = use; }

    // ---- Calls into the script

    // From the name map; null without an instance.
    MonoMethod* FindMethod(const char* name) const;
    // Runtime invoke, no arguments, exception logged; false after an exception.
    bool CallMethodLogged(MonoMethod* method);
    // The entry, when present and the game object is active.
    void CallMethodAtIndex(int32_t index);
    // Start once, then the entry (Update 0, LateUpdate 1, FixedUpdate 2, OnRenderObject 6).
    void CallMethodByIndex(int32_t index);
    // Calls the entry with an optional managed argument: a method without
    // parameters ignores it; one parameter takes it as it is, converted
    // between int, float and double, or through SetupCoroutine.InvokeMember;
    // more parameters, or one without an argument, are refused (logged). A
    // returned enumerator starts a coroutine: its record while it still
    // runs, else null.
    Coroutine* CallMethodWithArgument(ScriptMethod& method, MonoObject* argument);
    // A parameterless instance method of that exact name, on the class or a base.
    bool CallMethodByName(const char* name);
    void CallAwake();
    void CallStart();
    // For script objects being unloaded; whether the instance is still alive.
    bool CallOnDisable();

    // ---- GUI

    // One "OnGUI" call between GUIUtility.BeginGUI and EndGUI on a managed
    // copy of the event: nothing (false) without an instance or without
    // OnGUI; Start runs first once. Whether the copy came back used.
    bool DoGUI(const InputEvent& event, bool useLayout, bool performLayout, bool endWindows, int32_t skinMode);
    // The GUI call itself. Without a behaviour the GUI state's windows list
    // and the instance identifier -16789 stand in for the behaviour's.
    static bool CallGUIMethod(MonoBehaviour* behaviour, ScriptMethod& method, MonoObject* instance,
                              const InputEvent& event, bool useLayout, bool performLayout, bool endWindows,
                              int32_t skinMode);
    // The managed twin of the behaviour's control-id list, made on first use
    // and made again (logged) when the stored one no longer wraps the list.
    MonoObject* GetOrCreateManagedGUIIDList();
    static constexpr int32_t kWindowsGUIInstanceID = -16789;

    // Render callbacks of the render and camera neighbours.
    void RenderObject();
    void RenderImageFilter(Object* source, Object* destination);

    // The behaviour's index among its game object's components (image filter order).
    int32_t GetComponentIndex() const;

    // The engine message callbacks (registered for class 114).
    static void HandleScriptMessage(Object* receiver, int32_t messageID, MessageData& data);
    static bool CanHandleMessage(Object* receiver, int32_t messageID, MessageData& data);

    // The borrowed method table entry; null when absent.
    ScriptMethod* GetMethodAt(int32_t index) const;
    // The borrowed method table; null while unbound.
    const ScriptMethodTable* GetMethodTable() const { return m_Methods; }

    // ---- Coroutines (Coroutine.cpp)

    // The enumerator a script method returned, when the method is declared to
    // return System.Collections.IEnumerator: its record while it still runs
    // after the first step, else null.
    Coroutine* StartCoroutineFromReturnValue(MonoMethod* method, MonoObject* returned);
    // The method of that name from the name map, with the argument; refused
    // (logged) on an inactive game object and for a missing method.
    Coroutine* StartCoroutineByName(const char* name, MonoObject* argument);
    // The same, answering a managed Coroutine handle or null.
    MonoObject* StartCoroutineManaged(const char* name, MonoObject* argument);
    // A coroutine of an enumerator object (no script method); the managed
    // handle while it still runs after the first step, else null.
    MonoObject* StartCoroutineFromEnumerator(MonoObject* enumerator);
    // Cancels every pending resumption and detaches every coroutine.
    void StopAllCoroutines();
    bool HasCoroutines() { return !m_Coroutines.empty(); }
    void AddCoroutine(Coroutine& coroutine);

    // ---- Delayed invocation

    // Calls the method of that name after the delay, then every repeatRate
    // seconds when it is not 0. False, with nothing queued, for a rate that is
    // neither 0 nor above 0.00001: the caller raises.
    [[nodiscard]] bool InvokeDelayed(MonoString* name, float delay, float repeatRate);
    // Removes the pending invocations of that name (byte for byte); a null name removes all.
    void CancelInvoke(MonoString* name);
    static constexpr float kMinimumInvokeRepeatRate = 0.00001f;

private:
    static void InvokeCallback(Object* target, void* name);
    static void FreeInvokeName(void* name);
    static bool InvokeNameEquals(void* storedName, void* name);
    static void DelayedAwakeCall(Object* target, void* userData);
    static void DelayedStartCall(Object* target, void* userData);
    // The behaviour still exists and still has its instance.
    bool IsInstanceAlive(int32_t instanceID) const;
    void CallDisableMethods(int32_t instanceID);

    PPtr<MonoScript> m_Script;
    std::string m_Name;
    MonoClass* m_ScriptClass = nullptr;
    ScriptMethodTable* m_Methods = nullptr;
    int32_t m_ScriptKind = MonoScript::kScriptKindUnset;

    BehaviourListNode m_UpdateNode;
    BehaviourListNode m_FixedUpdateNode;
    BehaviourListNode m_LateUpdateNode;
    MonoBehaviourListNode m_GUINode;
    MonoBehaviourListNode m_RenderObjectNode;
    List<Coroutine> m_Coroutines;
    // Made by the GUI library on the first GUI call; freed with the behaviour.
    ScriptGUIIDList* m_GUIIDList = nullptr;

    bool m_AwakeCalled = false;
    bool m_StartCalled = false;
    bool m_UseGUILayout = true;
    bool m_IsDestroying = false;
    bool m_HasImageFilter = false;
};

// Installs what the game-object utility and the unused-asset collection ask of
// script components, and the bundle script check (class initialiser).
void InstallMonoBehaviourScriptingQueries();
