/*
 * Binds a native behaviour to an instance of a script class and turns engine events into calls on
 * that instance. SetScript, also reached from ReadFields and RemapReferences, has SetupScriptClass
 * create the instance and point at the script's method table; GetMethodAt then finds Awake,
 * Update, OnGUI or a message handler there by index. AddToManager and RemoveFromManager link the
 * behaviour to the update, render and GUI lists according to the methods the script has. Awake
 * comes before OnEnable for a behaviour, and Start before its first update, GUI or image call,
 * each kept to one run by a flag. A script may destroy its own object during a call, so callers
 * save the instance ID first and ask IsInstanceAlive afterwards. The last part answers questions
 * about scripts for the game-object utility, the asset collection and the bundles.
 */
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Utilities/InstalledInterface.h"

#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/GarbageCollectSharedAssets.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/MonoBehaviourSerialization.h"
#include "Runtime/Mono/MonoInvocation.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{
constexpr TransferMetaFlags kScriptReferenceFlags = 0x22;
// Deferred Awake and Start run in the start-of-frame, fixed-step and update passes.
constexpr int32_t kAwakeAndStartRunMask = 7;
// Both delays are negative, so the calls are already due when they are scheduled. Awake's due time
// lies 990 seconds before that of a Start scheduled at the same moment, which keeps Awake ahead
// wherever calls are taken by due time.
constexpr float kDelayedAwakeDelay = -1000.0f;
constexpr float kDelayedStartDelay = -10.0f;
constexpr uint32_t kScriptSetupWarning = 0x200;
// Invokes run in the fixed-step pass and after the Update and LateUpdate passes.
constexpr int32_t kInvokeRunMask = DelayedCallManager::kRunFixedFrameRate | DelayedCallManager::kRunDynamicFrameRate;

// Rendering, GUI lists, image filters and collision objects are reached through these two
// interfaces, which the setters below install, so nothing here calls those systems directly.
InstalledInterface<MonoBehaviourNeighbours> gNeighbours;
InstalledInterface<MonoBehaviourGUIHooks> gGUIHooks;

void LogSetupWarning(const std::string& message, int32_t contextInstanceID)
{
    LogMessageString(message, 0, __FILE__, __LINE__, kScriptSetupWarning, contextInstanceID, 0);
}

// Resolution on the loading thread may not touch the main thread's table.
MonoScript* ResolveScript(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    Object* object =
        CurrentThreadIsMainThread() ? PPtr<Object>(instanceID).Get() : Object::FindOrLoadByInstanceID(instanceID);
    // An ID can resolve to an object of another class, so the class is checked before the cast. A
    // wrong class gives null, just like a missing script.
    return object && Object::IsDerivedFrom(object, CLASS_MonoScript) ? static_cast<MonoScript*>(object) : nullptr;
}

bool IsPrimitiveTypeCode(int typeCode)
{
    // The Mono type codes from boolean to double are contiguous, so this one range covers char,
    // the integers of 8 to 64 bits and both floating-point types. String has the next code and
    // stays outside.
    return typeCode >= MONO_TYPE_BOOLEAN && typeCode <= MONO_TYPE_R8;
}

// Truncated toward zero; out of range and NaN give INT32_MIN, as the
// processor's conversion (and so the script runtime's) does.
int32_t TruncateToInt32(double value)
{
    // The lower limit is one below INT32_MIN because the fraction is cut off: -2147483648.5 still
    // becomes -2147483648, and 2147483647.9 becomes 2147483647. The test is negated so that NaN,
    // which fails both comparisons, takes this branch too; casting such values would be undefined
    // behaviour.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// The argument converted between int, float and double when the parameter
// is one of those and the argument another: true, with *passed pointing at
// the converted value in storage.
union NumberArgument
{
    // The members share storage, and only the one matching the parameter type is written. The
    // caller owns the union and must keep it until the invocation is over, because the passed
    // pointer leads into it.
    int32_t i;
    float f;
    double d;
};

// Works from the exact class of the boxed argument and the type code of the parameter. A double
// 2.9 for an int parameter is passed as 2, and an int 3 for a float parameter as 3.0f. Equal types
// return false, since there is nothing to convert, and so do all other pairs; *passed is then left
// as it was.
bool ConvertNumberArgument(MonoType* parameterType, MonoObject* argument, NumberArgument& storage, void** passed)
{
    MonoClass* argumentClass = mono_object_get_class(argument);
    const int parameterCode = mono_type_get_type(parameterType);
    const bool fromInt = argumentClass == mono_get_int32_class();
    const bool fromFloat = argumentClass == mono_get_single_class();
    const bool fromDouble = argumentClass == mono_get_double_class();
    const void* raw = mono_object_unbox(argument);
    if (parameterCode == MONO_TYPE_I4 && (fromFloat || fromDouble))
        storage.i = TruncateToInt32(fromFloat ? *static_cast<const float*>(raw) : *static_cast<const double*>(raw));
    else if (parameterCode == MONO_TYPE_R4 && (fromInt || fromDouble))
        storage.f = fromInt ? static_cast<float>(*static_cast<const int32_t*>(raw))
                            : static_cast<float>(*static_cast<const double*>(raw));
    else if (parameterCode == MONO_TYPE_R8 && (fromInt || fromFloat))
        storage.d = fromInt ? static_cast<double>(*static_cast<const int32_t*>(raw))
                            : static_cast<double>(*static_cast<const float*>(raw));
    else
        return false;
    *passed = &storage;
    return true;
}

void InitializeMonoBehaviourClass()
{
    // One generic callback serves the whole native class, because the messages a behaviour handles
    // depend on its script's method table. CanHandleMessage answers that question for each object.
    GetMessageHandler().SetGenericCallback(CLASS_MonoBehaviour, &MonoBehaviour::HandleScriptMessage,
                                           &MonoBehaviour::CanHandleMessage);
    InstallMonoBehaviourScriptingQueries();
}
} // namespace

VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(MonoBehaviour, &InitializeMonoBehaviourClass, nullptr, nullptr)

void SetMonoBehaviourNeighbours(MonoBehaviourNeighbours* neighbours)
{
    gNeighbours.Install(neighbours);
}

MonoBehaviourNeighbours& GetMonoBehaviourNeighbours()
{
    return gNeighbours.Get();
}

void SetMonoBehaviourGUIHooks(MonoBehaviourGUIHooks* hooks)
{
    gGUIHooks.Install(hooks);
}

MonoBehaviourGUIHooks& GetMonoBehaviourGUIHooks()
{
    return gGUIHooks.Get();
}

// Returns 0 and leaves the handle untouched when the class is null, the runtime is not running or
// no object could be made. An exception from the constructor is only logged: the twin still gets
// its handle. The handle is a strong, unpinned one, so it keeps the twin alive until
// ReleaseManagedIDList frees it.
uint32_t CreateManagedIDList(void* nativeList, uint32_t& handle, MonoClass* klass)
{
    if (!klass || !IsMonoRuntimeRunning())
        return 0;
    MonoObject* twin = NewManagedObject(klass);
    if (!twin)
        return 0;
    MonoObject* exception = nullptr;
    if (MonoMethod* constructor = mono_class_get_method_from_name(klass, ".ctor", 1))
    {
        // mono_runtime_invoke takes value arguments by address, so the address of the local
        // pointer is passed and the constructor receives the pointer itself.
        void* arguments[] = {&nativeList};
        mono_runtime_invoke(constructor, twin, arguments, &exception);
    }
    if (exception)
        LogManagedException(exception);
    handle = mono_gchandle_new(twin, false);
    return handle;
}

namespace
{
// The twin's m_Ptr: its first field, just past the object header.
void** IDListNativePointer(MonoObject* twin)
{
    // This offset holds only while the managed class keeps the pointer as its first instance
    // field; with another field in front, the reads and writes through it would hit that field.
    return reinterpret_cast<void**>(reinterpret_cast<char*>(twin) + sizeof(MonoObject));
}
} // namespace

// A script may still hold the twin after its handle is gone, so the native pointer inside is
// nulled first; GetOrCreateManagedGUIIDList treats such a twin as invalid. Once the runtime has
// stopped, only the number is cleared. Zero marks a released handle, which makes a second call
// harmless.
void ReleaseManagedIDList(uint32_t& handle)
{
    if (handle == 0)
        return;
    if (IsMonoRuntimeRunning())
    {
        if (MonoObject* twin = mono_gchandle_get_target(handle))
            *IDListNativePointer(twin) = nullptr;
        mono_gchandle_free(handle);
    }
    handle = 0;
}

// ---- Serialization: the Behaviour part, the script reference and the name,
// then the script's own fields (MonoBehaviourSerialization).

template <class TransferFunction>
void MonoBehaviour::Transfer(TransferFunction& transfer)
{
    // ReadFields repeats these transfers by hand, so order, names, flags and the closing alignment
    // must stay the same in both. The name can end at an odd byte; without the alignment the
    // script's own fields would start at different offsets when written and when read.
    transfer.Transfer(m_Script, "m_Script", kScriptReferenceFlags);
    transfer.Transfer(m_Name, "m_Name", kHideInEditorFlag);
    transfer.Align();
}

void MonoBehaviour::BuildTypeTree(TypeTreeBuilder& transfer)
{
    Behaviour::BuildTypeTree(transfer);
    Transfer(transfer);
    TransferScriptFieldsOfBehaviour(*this, transfer);
}

void MonoBehaviour::WriteFields(BinaryWriter& transfer)
{
    Behaviour::WriteFields(transfer);
    Transfer(transfer);
    TransferScriptFieldsOfBehaviour(*this, transfer);
}

// The script reference is read into a local, not into m_Script, because SetScript compares the
// two. Read in place, they would always be equal, SetScript would return early and no class would
// be set up.
void MonoBehaviour::ReadFields(BinaryReader& transfer)
{
    Behaviour::ReadFields(transfer);
    PPtr<MonoScript> script;
    transfer.Transfer(script, "m_Script", kScriptReferenceFlags);
    transfer.Transfer(m_Name, "m_Name", kHideInEditorFlag);
    transfer.Align();
    if (transfer.GetFlags() & kReadWithoutScriptFields)
    {
        // No class is set up: nothing could run, and the fields stay unread.
        m_Script = script;
        return;
    }
    SetScript(script);
    // Comes after SetScript, because the class and instance that receive these fields exist only
    // once the script is set up.
    TransferScriptFieldsOfBehaviour(*this, transfer);
}

// Works on a copy of the reference for the same reason as ReadFields: SetScript has to see the old
// value to notice a change. When the remapper does not write back, it only visits the references,
// and the script and its instance stay as they are.
void MonoBehaviour::RemapReferences(ReferenceRemapper& transfer)
{
    Behaviour::RemapReferences(transfer);
    PPtr<MonoScript> script = m_Script;
    transfer.Transfer(script, "m_Script", kScriptReferenceFlags);
    transfer.Transfer(m_Name, "m_Name", kHideInEditorFlag);
    if (transfer.WritesBack())
        SetScript(script);
    TransferScriptFieldsOfBehaviour(*this, transfer);
}

void MonoBehaviour::VirtualBuildTypeTree(TypeTreeBuilder& transfer)
{
    // The root node has to enclose the base part, the script reference and the script's fields, so
    // it is closed only after BuildTypeTree has added them all.
    transfer.BeginNode("Base", GetClassStringStatic(), this, 0);
    BuildTypeTree(transfer);
    transfer.EndNode();
}
void MonoBehaviour::VirtualWriteFields(BinaryWriter& transfer)
{
    WriteFields(transfer);
}
void MonoBehaviour::VirtualReadFields(BinaryReader& transfer)
{
    ReadFields(transfer);
}
void MonoBehaviour::VirtualRemapReferences(ReferenceRemapper& transfer)
{
    RemapReferences(transfer);
}

// ---- Life

MonoBehaviour::MonoBehaviour(BaseAllocator* allocator, int32_t mode)
    : Behaviour(allocator, mode), m_UpdateNode(this), m_FixedUpdateNode(this), m_LateUpdateNode(this), m_GUINode(this),
      m_RenderObjectNode(this)
{
}

MonoBehaviour::~MonoBehaviour()
{
    {
        // The lock covers just the release of the instance and is dropped before the coroutines
        // are stopped. The instance goes first because ReleaseScriptInstance also frees the
        // managed GUI list handle, which is stored in the record deleted further down.
        ObjectRegistryLocker locker;
        ReleaseScriptInstance();
    }
    StopAllCoroutines();
    m_UpdateNode.RemoveFromList();
    m_FixedUpdateNode.RemoveFromList();
    m_LateUpdateNode.RemoveFromList();
    if (m_GUIIDList)
        GetMonoBehaviourGUIHooks().DeleteIDListRecord(m_GUIIDList);
    m_GUIIDList = nullptr;
    m_GUINode.RemoveFromList();
    m_RenderObjectNode.RemoveFromList();
}

// Prefers the cached pointer and falls back to the garbage collector handle, which can be resolved
// only while the runtime is running. Null means that there is no instance to call.
MonoObject* MonoBehaviour::GetInstance() const
{
    if (MonoObject* instance = GetCachedScriptingObject())
        return instance;
    const uint32_t handle = GetScriptingHandle();
    return handle != 0 && IsMonoRuntimeRunning() ? mono_gchandle_get_target(handle) : nullptr;
}

// Meant for use right after script code ran, when this object may already be gone. The registry is
// asked by ID and the result compared with the bare address; only if they match is a member read.
// The ID must therefore have been saved before the script call, not fetched from the object
// afterwards.
bool MonoBehaviour::IsInstanceAlive(int32_t instanceID) const
{
    return Object::LookupInstanceID(instanceID) == this && GetCachedScriptingObject() != nullptr;
}

MonoScript* MonoBehaviour::GetScript() const
{
    return ResolveScript(m_Script.GetInstanceID());
}

// The table belongs to the script, and this behaviour only points at it. Fixed methods come first
// and message handlers follow, so message 5 sits at kScriptFixedMethodCount + 5. Null stands for
// no table, an index out of range or a slot whose method the script lacks, so callers need a
// single check.
ScriptMethod* MonoBehaviour::GetMethodAt(int32_t index) const
{
    if (!m_Methods || index < 0 || static_cast<size_t>(index) >= m_Methods->methods.size())
        return nullptr;
    ScriptMethod& entry = m_Methods->methods[static_cast<size_t>(index)];
    return entry.method ? &entry : nullptr;
}

void MonoBehaviour::SetScript(const PPtr<MonoScript>& script, MonoObject* existing)
{
    // Setting the same script again keeps the instance and its state. Only a null reference that
    // is still null is reported, and only while the world runs.
    if (script == m_Script)
    {
        if (IsWorldRunning() && script.IsNull())
            LogSetupWarning("The referenced script on this Behaviour is missing!", GetInstanceID());
        return;
    }
    m_Script = script;
    const bool wasAdded = IsAddedToManager();
    // The behaviour leaves the managers while the old class is still set up, so the old script's
    // OnDisable runs and its list entries go. Adding it again afterwards registers the methods of
    // the new class.
    if (wasAdded)
        RemoveFromManager();
    SetupScriptClass(existing);
    // Asked a second time because script code may have run in between, the old OnDisable and the
    // new constructor, and can have switched the behaviour off.
    if (wasAdded && IsAddedToManager())
        AddToManager();
}

// Starts from a clean state: the previous instance, class, table and kind are dropped before
// anything can fail. A managed object passed as existing is only linked, since it has been
// constructed already; otherwise a new one is created, linked and constructed.
void MonoBehaviour::SetupScriptClass(MonoObject* existing)
{
    ReleaseScriptInstance();
    MonoScript* script = GetScript();
    int32_t kind = MonoScript::kScriptKindUnset;
    MonoClass* klass = nullptr;
    if (script)
    {
        klass = script->GetClass();
        kind = script->GetScriptKind();
    }
    if (IsWorldRunning())
    {
        // While the world runs, a script without a usable class is reported and the setup ends
        // here with the kind still unset. Outside a running world the same cases pass silently,
        // and the kind is recorded below.
        std::string warning;
        if (!script)
            warning = "The referenced script on this Behaviour is missing!";
        else if (kind == MonoScript::kScriptClassNotFound)
            warning = FormatString("The class defined in script file named '%s' does not match the file name!",
                                   script->GetName());
        else if (kind == MonoScript::kInvalidScriptClass)
            warning = "The class defined in the script is not derived from MonoBehaviour or ScriptableObject!";
        else if (kind == MonoScript::kAbstractScriptClass)
            warning = FormatString("The class in script file named '%s' is abstract. Change script to be not abstract!",
                                   script->GetClassName().c_str());
        else if (kind == MonoScript::kScriptKindUnset)
            warning = FormatString("The class in script file named '%s' is not yet initialized!",
                                   script->GetClassName().c_str());
        if (!warning.empty())
        {
            LogSetupWarning(warning, GetInstanceID());
            return;
        }
    }
    m_ScriptKind = kind;
    // Only these three kinds get an instance. For the others the class and the table stay null, so
    // GetMethodAt finds nothing and no script call is made.
    if (kind != MonoScript::kBehaviourScript && kind != MonoScript::kScriptableObjectScript &&
        kind != MonoScript::kEditorScriptableObjectScript)
        return;
    if (!klass || !IsMonoRuntimeRunning())
        return;

    // Set before the instance is linked and constructed, because the constructor can already call
    // back into this behaviour.
    m_ScriptClass = klass;
    m_Methods = &script->GetMethodTable();
    if (existing)
    {
        ConnectScriptingWrapper(existing, this);
        return;
    }
    MonoObject* instance = NewManagedObject(klass);
    if (!instance)
        return;
    // Linked first, so the constructor already sees a live engine object.
    ConnectScriptingWrapper(instance, this);
    // An exception in the constructor is logged, but the instance stays linked and goes on being
    // used.
    MonoObject* exception = nullptr;
    InvokeDefaultConstructor(instance, &exception);
    if (exception)
        LogManagedException(exception, GetInstanceID());
}

// Used by the destructor and at the start of every setup. With the table null, each later
// GetMethodAt returns null. The GUI list record itself survives, and only its managed twin is let
// go, so a new instance can get a new twin for the same native list.
void MonoBehaviour::ReleaseScriptInstance()
{
    if (GetScriptingHandle() != 0 && IsMonoRuntimeRunning())
    {
        if (MonoObject* instance = GetInstance())
        {
            // Scripts may keep references to the managed object, so its ID and native pointer are
            // cleared to stop it from leading back here. This must happen before
            // SetScriptingObject drops the handle, the way to reach the instance.
            AsManagedEngineObject(instance)->instanceID = 0;
            AsManagedEngineObject(instance)->cachedNativeObject = nullptr;
        }
        Object::SetScriptingObject(this, nullptr);
    }
    if (m_GUIIDList)
        ReleaseManagedIDList(m_GUIIDList->handle);
    m_ScriptClass = nullptr;
    m_Methods = nullptr;
    m_ScriptKind = MonoScript::kScriptKindUnset;
}

void MonoBehaviour::AfterLoad(int32_t mode)
{
    // The mask depends on which message methods the script has, so the game object works it out
    // again now that the script is set up.
    if (Velto::GameObject* gameObject = GetGameObject())
        gameObject->ApplyMessageMask();
    Behaviour::AfterLoad(mode);

    const int32_t instanceID = GetInstanceID();
    if (!IsInstanceAlive(instanceID))
        return;
    // An active behaviour created at run time gets Awake at once. One loaded from a file gets it
    // through a delayed call; if AddToManager wakes it earlier, the flag in CallAwake turns the
    // delayed call into a no-op.
    if (!m_AwakeCalled && IsActive())
    {
        if ((mode & kAfterLoadFromFile) == 0)
            CallAwake();
        else if (DelayedCallManager* calls = DelayedCallManager::Get())
            calls->ScheduleCall(&MonoBehaviour::DelayedAwakeCall, instanceID, kDelayedAwakeDelay, nullptr, 0.0f,
                                nullptr, kAwakeAndStartRunMask);
    }
    else if (!m_AwakeCalled && (m_ScriptKind == MonoScript::kScriptableObjectScript ||
                                m_ScriptKind == MonoScript::kEditorScriptableObjectScript))
    {
        // A script object has no game object to wait for.
        m_AwakeCalled = true;
        // Script objects get OnEnable before Awake, the reverse of the order for behaviours. The
        // flag is set before either runs, so a nested call cannot start the pair again, and the
        // second is skipped if the first destroyed the object.
        if (ScriptMethod* onEnable = GetMethodAt(kScriptOnEnable))
            InvokeScriptMethod(*onEnable, GetInstance(), instanceID);
        if (!IsInstanceAlive(instanceID))
            return;
        if (ScriptMethod* awake = GetMethodAt(kScriptAwake))
            InvokeScriptMethod(*awake, GetInstance(), instanceID);
    }

    if ((mode & kAfterLoadFromFile) == 0 && IsInstanceAlive(instanceID))
    {
        // Loading from a file never calls OnValidate here. A behaviour also needs its game object
        // for it, while a script object is validated without one.
        ScriptMethod* onValidate = GetMethodAt(kScriptOnValidate);
        if (onValidate && (m_ScriptKind != MonoScript::kBehaviourScript || GetGameObject()))
            InvokeScriptMethod(*onValidate, GetInstance(), instanceID);
    }
}

void MonoBehaviour::ResetToDefaults()
{
    Behaviour::ResetToDefaults();
    // Reset is called only outside a running world and only with an instance. It is looked up by
    // name, and a class without such a method is simply passed over.
    if (!IsWorldRunning() && GetInstance())
        CallMethodByName("Reset");
}

// A component has no name of its own but shows that of its game object. m_Name counts only without
// one, as for a script object.
const char* MonoBehaviour::GetName() const
{
    if (Velto::GameObject* gameObject = GetGameObject())
        return gameObject->GetName();
    return m_Name.c_str();
}

void MonoBehaviour::SetName(const char* name)
{
    // Writes to the place GetName reads from, so naming an attached behaviour renames its game
    // object. For an object standing alone, a null name is stored as an empty string, since a
    // std::string cannot be assigned from null.
    if (Velto::GameObject* gameObject = GetGameObject())
        gameObject->SetName(name);
    else
        m_Name = name ? name : "";
}

std::string MonoBehaviour::GetScriptClassName() const
{
    MonoScript* script = GetScript();
    return script ? script->GetClassName() : std::string();
}

std::string MonoBehaviour::GetScriptFullClassName() const
{
    MonoScript* script = GetScript();
    return script ? script->GetScriptFullClassName() : std::string();
}

int32_t MonoBehaviour::GetComponentIndex() const
{
    Velto::GameObject* gameObject = GetGameObject();
    return gameObject ? gameObject->GetComponentIndex(this) : -1;
}

// ---- Managers

void MonoBehaviour::AddToManager()
{
    const int32_t instanceID = GetInstanceID();
    if (!GetInstance())
        return;
    MonoScript* script = GetScript();
    const int32_t order = script ? script->GetExecutionOrder() : 0;

    // This delayed call makes sure Start runs even for a script without any update method. If an
    // update, GUI or image call comes first, CallStart runs from there and m_StartCalled makes the
    // delayed one do nothing. Main counts as well, because CallStart runs both.
    if (GetMethodAt(kScriptStart) || GetMethodAt(kScriptMain))
    {
        if (DelayedCallManager* calls = DelayedCallManager::Get())
            calls->ScheduleCall(&MonoBehaviour::DelayedStartCall, instanceID, kDelayedStartDelay, nullptr, 0.0f,
                                nullptr, kAwakeAndStartRunMask);
    }
    // The lists are joined before OnEnable runs below. A script that disables itself in OnEnable
    // then has its nodes linked already, and RemoveFromManager can take them out.
    if (GetMethodAt(kScriptUpdate))
        BehaviourManager::Get().AddBehaviour(m_UpdateNode, order);
    if (GetMethodAt(kScriptFixedUpdate))
        FixedBehaviourManager::Get().AddBehaviour(m_FixedUpdateNode, order);
    if (GetMethodAt(kScriptLateUpdate))
        LateBehaviourManager::Get().AddBehaviour(m_LateUpdateNode, order);
    if (GetMethodAt(kScriptOnRenderObject))
        gNeighbours.Get().AddToRenderObjectList(m_RenderObjectNode);

    if (GetMethodAt(kScriptOnEnable))
    {
        // Awake has to precede OnEnable, even if a delayed Awake is still pending. It may destroy
        // or disable the behaviour, hence both checks before OnEnable, and OnEnable may do the
        // same, hence the one after it.
        CallAwake();
        if (IsInstanceAlive(instanceID) && GetEnabled())
            CallMethodAtIndex(kScriptOnEnable);
        if (!IsInstanceAlive(instanceID))
            return;
    }
    if (GetMethodAt(kScriptOnRenderImage))
    {
        Velto::GameObject* gameObject = GetGameObject();
        // A filter is registered only when the same game object has a camera. The flag records
        // that it was, so RemoveFromManager takes back only what was added.
        if (Velto::Component* camera = gameObject ? gameObject->FindComponentOfClass(CLASS_Camera) : nullptr)
        {
            gNeighbours.Get().AddImageFilter(*camera, *this);
            m_HasImageFilter = true;
        }
    }
    if (GetMethodAt(kScriptOnGUI))
        gNeighbours.Get().AddToGUIList(m_GUINode);
}

// The nodes are unlinked first, and even without an instance, so no list can reach the behaviour
// while OnDisable runs or after its script is gone.
void MonoBehaviour::RemoveFromManager()
{
    const int32_t instanceID = GetInstanceID();
    m_UpdateNode.RemoveFromList();
    m_FixedUpdateNode.RemoveFromList();
    m_LateUpdateNode.RemoveFromList();
    m_GUINode.RemoveFromList();
    m_RenderObjectNode.RemoveFromList();
    if (!GetInstance())
        return;
    if (m_HasImageFilter)
    {
        m_HasImageFilter = false;
        Velto::GameObject* gameObject = GetGameObject();
        if (Velto::Component* camera = gameObject ? gameObject->FindComponentOfClass(CLASS_Camera) : nullptr)
            gNeighbours.Get().RemoveImageFilter(*camera, *this);
    }
    // A behaviour whose Awake never ran gets no OnDisable either, so scripts do not see an end
    // without a beginning.
    if (m_AwakeCalled)
        CallDisableMethods(instanceID);
    // The pending Start is cancelled last and only if the object survived OnDisable. A later
    // AddToManager schedules it anew.
    if (IsInstanceAlive(instanceID) && (GetMethodAt(kScriptStart) || GetMethodAt(kScriptMain)))
    {
        if (DelayedCallManager* calls = DelayedCallManager::Get())
            calls->CancelCall(instanceID, &MonoBehaviour::DelayedStartCall, nullptr);
    }
}

// Invokes the methods directly, because CallMethodAtIndex drops calls on a behaviour that is not
// active, which it may well not be by now. Script objects, which have no game object, also come
// through here.
void MonoBehaviour::CallDisableMethods(int32_t instanceID)
{
    if (ScriptMethod* onDisable = GetMethodAt(kScriptOnDisable); onDisable && IsInstanceAlive(instanceID))
        InvokeScriptMethod(*onDisable, GetInstance(), instanceID);
    if (ScriptMethod* onDisable = GetMethodAt(kScriptOnDisableInternal); onDisable && IsInstanceAlive(instanceID))
        InvokeScriptMethod(*onDisable, GetInstance(), instanceID);
}

void MonoBehaviour::Deactivate(int32_t operation)
{
    // An object kept across a level load is only switched off while the load
    // runs: its coroutines go on afterwards.
    if (operation != Velto::kDeactivateForLevelLoad)
        StopAllCoroutines();
    Behaviour::Deactivate(operation);
}

void MonoBehaviour::WillDestroyGameObject()
{
    // Script code run during destruction may try to destroy the same object again. The flag stops
    // that second pass with an error, and IsBeingDestroyed reports it to the game-object utility.
    ErrorObjectReturnIf(m_IsDestroying,
                        "DestroyImmediate should not be called on the same game object when destroying a MonoBehaviour",
                        GetInstanceID());
    m_IsDestroying = true;
    Behaviour::WillDestroyGameObject();
    const int32_t instanceID = GetInstanceID();
    // OnDestroy is the counterpart of Awake and is left out when Awake never ran.
    if (!GetInstance() || !m_AwakeCalled)
        return;
    // Script objects are not taken out of any manager, so their disable methods run here, before
    // OnDestroy. A behaviour gets its own from RemoveFromManager.
    if (m_ScriptKind == MonoScript::kScriptableObjectScript ||
        m_ScriptKind == MonoScript::kEditorScriptableObjectScript)
        CallDisableMethods(instanceID);
    if (ScriptMethod* onDestroy = GetMethodAt(kScriptOnDestroy); onDestroy && IsInstanceAlive(instanceID))
        InvokeScriptMethod(*onDestroy, GetInstance(), instanceID);
}

// Reached from the unused-asset collection through its hooks. False means that the script
// destroyed the object during OnDisable, so the caller must not touch it again. Components, and
// objects without a script or an instance, are not called and give true.
bool MonoBehaviour::CallOnDisable()
{
    const int32_t instanceID = GetInstanceID();
    if (!m_Script.IsNull() && GetInstance() &&
        (m_ScriptKind == MonoScript::kScriptableObjectScript ||
         m_ScriptKind == MonoScript::kEditorScriptableObjectScript))
    {
        CallDisableMethods(instanceID);
        return IsInstanceAlive(instanceID);
    }
    return true;
}

// ---- Calls

MonoMethod* MonoBehaviour::FindMethod(const char* name) const
{
    if (!GetInstance() || !m_Methods)
        return nullptr;
    const auto found = m_Methods->nameMap.find(name);
    return found == m_Methods->nameMap.end() ? nullptr : found->second;
}

// ---- GUI

bool MonoBehaviour::DoGUI(const InputEvent& event, bool useLayout, bool performLayout, bool endWindows,
                          int32_t skinMode)
{
    ScriptMethod* onGUI = GetMethodAt(kScriptOnGUI);
    if (!GetCachedScriptingObject() || !onGUI)
        return false;
    // Start must come before the first OnGUI. It may destroy the object or change its script, so
    // the object is checked and the table entry is fetched again instead of using the old pointer.
    if (!m_StartCalled)
    {
        const int32_t instanceID = GetInstanceID();
        CallStart();
        if (!IsInstanceAlive(instanceID))
            return false;
        onGUI = GetMethodAt(kScriptOnGUI);
        if (!onGUI)
            return false;
    }
    return CallGUIMethod(this, *onGUI, GetCachedScriptingObject(), event, useLayout, performLayout, endWindows,
                         skinMode);
}

// The native record is made once and kept, while the managed twin is made on demand. A handle of
// 0, as after a change of script, simply leads to a new twin. Null is returned when the record or
// the managed class is missing.
MonoObject* MonoBehaviour::GetOrCreateManagedGUIIDList()
{
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* klass = manager ? manager->GetCommonClasses().idList : nullptr;
    if (!m_GUIIDList)
        m_GUIIDList = GetMonoBehaviourGUIHooks().NewIDListRecord();
    if (!m_GUIIDList || !klass)
        return nullptr;
    if (m_GUIIDList->handle != 0)
    {
        MonoObject* twin = mono_gchandle_get_target(m_GUIIDList->handle);
        // A twin that is gone, or whose native pointer was cleared, cannot be used. Its handle is
        // freed, the error is logged, and a new twin is created for the same native list.
        if (twin && *IDListNativePointer(twin) != nullptr)
            return twin;
        mono_gchandle_free(m_GUIIDList->handle);
        m_GUIIDList->handle = 0;
        ErrorStringObject(FormatString("GUI ID List is invalid. Recreating GUI ID List: %s class: %s", GetName(),
                                       GetScriptClassName().c_str()),
                          GetInstanceID());
    }
    const uint32_t handle = CreateManagedIDList(m_GUIIDList->nativeList, m_GUIIDList->handle, klass);
    return handle ? mono_gchandle_get_target(handle) : nullptr;
}

bool MonoBehaviour::CallGUIMethod(MonoBehaviour* behaviour, ScriptMethod& method, MonoObject* instance,
                                  const InputEvent& event, bool useLayout, bool performLayout, bool endWindows,
                                  int32_t skinMode)
{
    // The behaviour is null for GUI functions of windows. These use the shared windows list and a
    // fixed ID, and their errors are logged with context 0.
    const int32_t contextID = behaviour ? behaviour->GetInstanceID() : 0;
    if (method.parameterCount != 0)
    {
        ErrorStringObject("Trying to call input method with no parameters but method requires parameters", contextID);
        return false;
    }
    MonoManager* manager = GetMonoManagerPtr();
    if (!manager)
        return false;
    const CommonScriptingClasses& common = manager->GetCommonClasses();

    MonoObject* idList = nullptr;
    int32_t instanceID = kWindowsGUIInstanceID;
    if (behaviour)
    {
        idList = behaviour->GetOrCreateManagedGUIIDList();
        instanceID = behaviour->GetInstanceID();
    }
    else
    {
        void* windowsList = nullptr;
        uint32_t* windowsHandle = nullptr;
        if (GetMonoBehaviourGUIHooks().GetWindowsIDList(&windowsList, &windowsHandle) && *windowsHandle != 0)
            idList = mono_gchandle_get_target(*windowsHandle);
    }

    MonoObject* managedEvent = GetMonoBehaviourGUIHooks().CreateScriptingEvent(event);
    if (!managedEvent || !common.beginGUI || !common.endGUI)
        return false;
    // The event and the list stay reachable through these pinned handles
    // while the script runs: native code reads the event's type afterwards.
    const uint32_t eventHandle = mono_gchandle_new(managedEvent, true);

    MonoObject* exception = nullptr;
    {
        // Numbers and flags are copied to locals because mono_runtime_invoke takes values by
        // address; the event and the list are objects and are passed as they are.
        int32_t skin = skinMode;
        int32_t id = instanceID;
        MonoBoolean layout = useLayout ? 1 : 0;
        void* arguments[] = {managedEvent, &skin, &id, &layout, idList};
        mono_runtime_invoke(common.beginGUI, nullptr, arguments, &exception);
    }
    // If beginGUI threw, the script method is skipped and the same exception goes through the
    // clean-up below.
    if (!exception)
        mono_runtime_invoke(method.method, instance, nullptr, &exception);

    // Reads the type straight out of the managed event, whose data starts after the object header
    // with the layout of InputEvent. The captured pointer stays valid only while the pinned handle
    // keeps the event in place, so it must be called before that handle is freed.
    const auto eventWasUsed = [managedEvent] {
        return reinterpret_cast<const InputEvent*>(reinterpret_cast<const char*>(managedEvent) + sizeof(MonoObject))
                   ->type == InputEvent::kUsed;
    };
    bool result = false;
    if (exception)
    {
        void* arguments[] = {exception};
        MonoObject* endException = nullptr;
        MonoObject* handled = CallStaticMethodByName("GUIUtility", "EndGUIFromException", arguments, &endException);
        // An early exit from a GUI method is done by throwing. EndGUIFromException tells such an
        // exit from a real error; if it throws itself or returns null, the exception counts as an
        // error. After an exit the event may count as used, after an error the result is false.
        const bool wasExit = !endException && handled && *static_cast<MonoBoolean*>(mono_object_unbox(handled)) != 0;
        if (!wasExit)
        {
            LogManagedException(exception, contextID);
            // The pass is still open (the inside-GUI flag, Event.current,
            // the clip entries): close it so nothing outside OnGUI passes
            // for being inside one.
            MonoObject* closeException = nullptr;
            CallStaticMethodByName("GUIUtility", "AbandonGUI", nullptr, &closeException);
            if (closeException)
                LogManagedException(closeException, contextID);
        }
        else
        {
            result = eventWasUsed();
        }
    }
    else
    {
        MonoBoolean layout = performLayout ? 1 : 0;
        MonoBoolean windows = endWindows ? 1 : 0;
        void* arguments[] = {&layout, &windows, idList};
        MonoObject* endException = nullptr;
        mono_runtime_invoke(common.endGUI, nullptr, arguments, &endException);
        if (endException)
            LogManagedException(endException, contextID);
        result = eventWasUsed();
    }
    mono_gchandle_free(eventHandle);
    return result;
}

bool MonoBehaviour::CallMethodLogged(MonoMethod* method)
{
    MonoObject* instance = GetInstance();
    if (!method || !instance)
        return false;
    MonoObject* exception = nullptr;
    mono_runtime_invoke(method, instance, nullptr, &exception);
    if (exception)
    {
        LogManagedException(exception, GetInstanceID());
        return false;
    }
    return true;
}

// Needs an active behaviour, unlike the direct invocations used for disabling and destroying. It
// does not make sure that Start has run; CallMethodByIndex does.
void MonoBehaviour::CallMethodAtIndex(int32_t index)
{
    ScriptMethod* entry = GetMethodAt(index);
    if (entry && IsActive())
        InvokeScriptMethod(*entry, GetCachedScriptingObject(), GetInstanceID());
}

void MonoBehaviour::CallMethodByIndex(int32_t index)
{
    if (!GetCachedScriptingObject())
        return;
    // The first pass to reach the behaviour runs Start, so Start precedes Update, LateUpdate,
    // FixedUpdate and the render-object call, whichever comes first. CallMethodAtIndex then checks
    // the active state again, so a script that disables itself in Start gets no update.
    if (!m_StartCalled)
    {
        const int32_t instanceID = GetInstanceID();
        CallStart();
        if (!IsInstanceAlive(instanceID))
            return;
    }
    CallMethodAtIndex(index);
}

void MonoBehaviour::Update()
{
    CallMethodByIndex(kScriptUpdate);
}

void MonoBehaviour::LateUpdate()
{
    CallMethodByIndex(kScriptLateUpdate);
}

void MonoBehaviour::FixedUpdate()
{
    CallMethodByIndex(kScriptFixedUpdate);
}

// Calls a method with at most one boxed argument and hands its result to
// StartCoroutineFromReturnValue. Null is returned when the call was not possible, gave no result
// or destroyed the object.
Coroutine* MonoBehaviour::CallMethodWithArgument(ScriptMethod& method, MonoObject* argument)
{
    MonoObject* instance = GetInstance();
    if (!instance || !method.method)
        return nullptr;
    ResolveScriptMethodThunk(method);
    const int32_t instanceID = GetInstanceID();
    MonoObject* result = nullptr;
    // A method without parameters is called even when an argument was given; the argument is
    // dropped.
    if (method.parameterCount == 0)
    {
        result = InvokeScriptMethod(method, instance, instanceID);
    }
    else if (method.parameterCount != 1 || !argument)
    {
        const char* name = mono_method_get_name(method.method);
        std::string message = FormatString("Failed to call function %s of class %s\n", name,
                                           mono_class_get_name(mono_object_get_class(instance)));
        // Both texts take the same two values. A method with two parameters called with an
        // argument ends in "with 1 parameter but the function requires 2."
        message += FormatString(argument ? "Calling function %s with 1 parameter but the function requires %d."
                                         : "Calling function %s with no parameters but the function requires %d.",
                                name, static_cast<int>(method.parameterCount));
        ErrorStringObject(message, instanceID);
        return nullptr;
    }
    else
    {
        MonoType* parameterType = GetMethodParameterType(method.method, 0);
        NumberArgument converted;
        void* passed = nullptr;
        // The argument is first tried as it is, then converted between number types, so an int 5
        // reaches a float parameter as 5.0f. The storage is a local of this block, which is why
        // the invocation happens inside it.
        if (FitScriptArgument(parameterType, argument, &passed) ||
            ConvertNumberArgument(parameterType, argument, converted, &passed))
        {
            result = InvokeScriptMethodWithArgument(method, instance, passed, instanceID);
        }
        else if (MonoManager* manager = GetMonoManagerPtr(); manager && manager->GetCommonClasses().invokeMember)
        {
            // Reflection converts what does not fit as it is.
            void* arguments[3] = {instance, CreateScriptingString(mono_method_get_name(method.method)), argument};
            MonoObject* exception = nullptr;
            result = mono_runtime_invoke(manager->GetCommonClasses().invokeMember, nullptr, arguments, &exception);
            if (exception)
            {
                LogManagedException(exception, instanceID);
                return nullptr;
            }
        }
    }
    // The coroutine would belong to this behaviour, so none is started if the call destroyed it.
    if (!result || !IsInstanceAlive(instanceID))
        return nullptr;
    return StartCoroutineFromReturnValue(method.method, result);
}

// True means that the class has such a method, not that the call succeeded: an exception is logged
// by CallMethodLogged and its result is not passed on.
bool MonoBehaviour::CallMethodByName(const char* name)
{
    MonoMethod* method = m_ScriptClass ? FindParameterlessInstanceMethod(m_ScriptClass, name) : nullptr;
    if (!method)
        return false;
    CallMethodLogged(method);
    return true;
}

void MonoBehaviour::CallAwake()
{
    // An inactive behaviour leaves the flag clear, so a later AddToManager or delayed call can
    // still wake it. Once it is active, the flag is set before the script runs, and a nested call
    // from inside Awake returns here.
    if (m_AwakeCalled || !GetInstance() || !IsActive())
        return;
    m_AwakeCalled = true;
    CallMethodAtIndex(kScriptAwake);
}

void MonoBehaviour::CallStart()
{
    if (m_StartCalled)
        return;
    // Set before the scripts run, so an update or GUI call triggered from inside Start does not
    // start it twice. Main comes before Start, and both go through CallMethodWithArgument so that
    // either may return a coroutine.
    m_StartCalled = true;
    const int32_t instanceID = GetInstanceID();
    if (ScriptMethod* main = GetMethodAt(kScriptMain))
        CallMethodWithArgument(*main, nullptr);
    if (!IsInstanceAlive(instanceID))
        return;
    if (ScriptMethod* start = GetMethodAt(kScriptStart))
        CallMethodWithArgument(*start, nullptr);
}

void MonoBehaviour::DelayedAwakeCall(Object* target, void* /*userData*/)
{
    static_cast<MonoBehaviour*>(target)->CallAwake();
}

void MonoBehaviour::DelayedStartCall(Object* target, void* /*userData*/)
{
    static_cast<MonoBehaviour*>(target)->CallStart();
}

void MonoBehaviour::RenderObject()
{
    CallMethodByIndex(kScriptOnRenderObject);
}

void MonoBehaviour::RenderImageFilter(Object* source, Object* destination)
{
    if (!GetInstance())
        return;
    const int32_t instanceID = GetInstanceID();
    // The camera can reach the filter before any update did, so Start is made sure of here too.
    // The method entry is looked up only afterwards, when Start can no longer change it.
    CallStart();
    if (!IsInstanceAlive(instanceID))
        return;
    ScriptMethod* entry = GetMethodAt(kScriptOnRenderImage);
    if (!entry)
        return;
    void* arguments[2] = {ObjectToScriptingObject(source), ObjectToScriptingObject(destination)};
    MonoObject* exception = nullptr;
    mono_runtime_invoke(entry->method, GetInstance(), arguments, &exception);
    if (exception)
        LogManagedException(exception, instanceID);
}

// ---- Delayed invocation

bool MonoBehaviour::InvokeDelayed(MonoString* name, float delay, float repeatRate)
{
    // Valid rates are exactly 0, for a single call, and those above the minimum. The condition is
    // negated so that NaN is refused along with negative and too small rates. False reports only a
    // bad rate; a missing call manager gives true.
    if (!(repeatRate > kMinimumInvokeRepeatRate || repeatRate == 0.0f))
        return false;
    DelayedCallManager* calls = DelayedCallManager::Get();
    if (!calls)
        return true;
    // The name lives as long as the call: the call's clean-up frees it.
    char* copy = strdup(ScriptingStringToStdString(name).c_str());
    // The method is looked up by name when the call fires, not now, so an unknown name is accepted
    // here and does nothing later.
    calls->ScheduleCall(&MonoBehaviour::InvokeCallback, GetInstanceID(), delay, copy, repeatRate,
                        &MonoBehaviour::FreeInvokeName, kInvokeRunMask);
    return true;
}

void MonoBehaviour::CancelInvoke(MonoString* name)
{
    DelayedCallManager* calls = DelayedCallManager::Get();
    if (!calls)
        return;
    if (!name)
    {
        // No name cancels all invokes of this behaviour. Matching on InvokeCallback leaves its
        // delayed Awake, Start and other calls alone.
        calls->CancelCalls(GetInstanceID(), &MonoBehaviour::InvokeCallback);
        return;
    }
    std::string text = ScriptingStringToStdString(name);
    // Each pending call stores its own copy of the name, so the texts have to be compared, not the
    // pointers. The local string is needed only for the length of this call.
    calls->CancelCalls(GetInstanceID(), &MonoBehaviour::InvokeCallback, &MonoBehaviour::InvokeNameEquals, text.data());
}

void MonoBehaviour::InvokeCallback(Object* target, void* name)
{
    auto* behaviour = static_cast<MonoBehaviour*>(target);
    // Only the instance counts: a disabled behaviour still gets its invokes.
    if (behaviour->GetInstance())
        behaviour->CallMethodByName(static_cast<const char*>(name));
}

void MonoBehaviour::FreeInvokeName(void* name)
{
    // The copy came from strdup, which allocates with malloc, so it must go back through free and
    // not through delete.
    std::free(name);
}

bool MonoBehaviour::InvokeNameEquals(void* storedName, void* name)
{
    return std::strcmp(static_cast<const char*>(storedName), static_cast<const char*>(name)) == 0;
}

// ---- Messages

int32_t MonoBehaviour::GetMessageMask()
{
    if (!GetInstance())
        return 0;
    // A message not numbered yet (-1) has no entry; it must not index the fixed entries.
    auto handles = [this](const MessageIdentifier& message) {
        return message.messageID >= 0 && GetMethodAt(kScriptFixedMethodCount + message.messageID) != nullptr;
    };
    int32_t mask = 0;
    // Enter and Exit share one bit, so a script with only one of them still sets it.
    // HandleScriptMessage then ignores the message whose method is missing.
    if (handles(kOnCollisionEnter) || handles(kOnCollisionExit))
        mask |= Velto::kHasCollisionEnterExit;
    if (handles(kOnCollisionStay))
        mask |= Velto::kHasCollisionStay;
    if (handles(kOnWillRenderObject))
        mask |= Velto::kOnWillRenderObject;
    return mask;
}

bool MonoBehaviour::CanHandleMessage(Object* receiver, int32_t messageID, MessageData& /*data*/)
{
    MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(receiver);
    // Handlers follow the fixed entries in the table. An ID of -1 would land on
    // kScriptFixedMethodCount - 1, the last fixed method, so negative IDs are refused first.
    return messageID >= 0 && behaviour->GetInstance() && behaviour->GetMethodAt(kScriptFixedMethodCount + messageID);
}

// Finds the handler, brings the message data into the form its parameter needs and invokes it. A
// handler without parameters is called and the data dropped; in both cases a returned value may
// start a coroutine if the object is still alive.
void MonoBehaviour::HandleScriptMessage(Object* receiver, int32_t messageID, MessageData& data)
{
    MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(receiver);
    MonoObject* instance = behaviour->GetInstance();
    ScriptMethod* entry = messageID >= 0 ? behaviour->GetMethodAt(kScriptFixedMethodCount + messageID) : nullptr;
    if (!instance || !entry)
        return;
    const MessageIdentifier message = GetMessageHandler().GetMessageIdentifier(messageID);
    // Disabled behaviours still receive messages, except those whose options forbid it.
    if (!behaviour->GetEnabled() && (message.options & MessageIdentifier::kDontSendToDisabled) != 0)
        return;
    const int32_t instanceID = behaviour->GetInstanceID();
    if (GetMethodParameterCount(entry->method) == 0)
    {
        MonoObject* result = InvokeScriptMethod(*entry, instance, instanceID);
        if (result && behaviour->IsInstanceAlive(instanceID))
            behaviour->StartCoroutineFromReturnValue(entry->method, result);
        return;
    }

    MonoType* parameterType = GetMethodParameterType(entry->method, 0);
    MonoClass* parameterClass = mono_class_from_mono_type(parameterType);
    const int32_t type = data.GetType();
    // The data is read in all three forms, but only the one named by the message type is used. The
    // values are locals because the argument may point at one of them until the invocation below
    // returns.
    int32_t intValue = data.GetData<int32_t>();
    MonoBoolean boolValue = data.GetData<bool>() ? 1 : 0;
    float floatValue = data.GetData<float>();
    void* rawValue = type == kMessageParameterBool    ? static_cast<void*>(&boolValue)
                     : type == kMessageParameterFloat ? static_cast<void*>(&floatValue)
                                                      : static_cast<void*>(&intValue);
    void* argument = nullptr;
    const bool isValue =
        type == kMessageParameterInt || type == kMessageParameterBool || type == kMessageParameterFloat;
    if (isValue && mono_type_is_reference(parameterType))
    {
        // A System.Object parameter receives the value boxed (a raw pointer would be read as an object).
        MonoClass* valueClass = type == kMessageParameterBool    ? mono_get_boolean_class()
                                : type == kMessageParameterFloat ? mono_get_single_class()
                                                                 : mono_get_int32_class();
        argument = mono_value_box(mono_domain_get(), valueClass, rawValue);
    }
    else if (IsPrimitiveTypeCode(mono_type_get_type(parameterType)) || type == kMessageParameterInt)
    {
        // Also value types standing for an int, such as NetworkPlayer.
        argument = rawValue;
    }
    else if (type == kMessageParameterCollision)
    {
        argument = gNeighbours.Get().CollisionToScriptingObject(reinterpret_cast<const void*>(data.GetRawData()));
    }
    else if (type == kMessageParameterControllerHit)
    {
        MonoObject* hit = data.GetData<MonoObject*>();
        MonoClass* hitClass = hit ? mono_object_get_class(hit) : nullptr;
        // The hit is handed to the script as it is, so its class must be the parameter's class or
        // derive from it; a null hit is refused as well. The error then names both classes, with
        // "null" for a missing hit.
        if (!hitClass || (hitClass != parameterClass && !mono_class_is_subclass_of(hitClass, parameterClass, false)))
        {
            ErrorStringObject(FormatString("%s couldn't be called because the expected parameter %s doesn't match %s.",
                                           mono_method_get_name(entry->method),
                                           hitClass ? mono_class_get_name(hitClass) : "null",
                                           mono_class_get_name(parameterClass)),
                              instanceID);
            return;
        }
        argument = hit;
    }
    else
    {
        argument = ObjectToScriptingObject(data.GetData<Object*>());
    }
    MonoObject* result = InvokeScriptMethodWithArgument(*entry, instance, argument, instanceID);
    if (result && behaviour->IsInstanceAlive(instanceID))
        behaviour->StartCoroutineFromReturnValue(entry->method, result);
}

// ---- The game-object utility's questions about scripts

namespace
{
MonoScript* AsScript(Object& object)
{
    return Object::IsDerivedFrom(&object, CLASS_MonoScript) ? static_cast<MonoScript*>(&object) : nullptr;
}

MonoBehaviour* AsBehaviour(Velto::Component& component)
{
    return Object::IsDerivedFrom(&component, CLASS_MonoBehaviour) ? static_cast<MonoBehaviour*>(&component) : nullptr;
}

// Holds no state, so one static instance serves all queries. Objects and components arrive by
// their native base type, and those that are not scripts or script behaviours get a neutral answer
// instead of a failing cast.
class MonoScriptingQueries final : public GameObjectScriptingQueries
{
public:
    ScriptState GetScriptState(Object& object) override
    {
        ScriptState state;
        MonoScript* script = AsScript(object);
        if (!script)
        {
            state.status = MonoScript::kInvalidScriptClass;
            return state;
        }
        const int32_t kind = script->GetScriptKind();
        // The question is whether the script can be a component, so only these four kinds are
        // passed on. A script object's class, though usable elsewhere, is reported as invalid
        // here.
        state.status = kind == MonoScript::kBehaviourScript || kind == MonoScript::kScriptKindUnset ||
                               kind == MonoScript::kScriptClassNotFound || kind == MonoScript::kAbstractScriptClass
                           ? kind
                           : MonoScript::kInvalidScriptClass;
        state.scriptClass = script->GetClass();
        state.isEditorScript = script->IsEditorScript();
        if (MonoClass* klass = script->GetClass())
        {
            state.isInterface = (mono_class_get_flags(klass) & MONO_TYPE_ATTR_INTERFACE) != 0;
            // The runtime marks a generic class by a backtick and its parameter count in the name,
            // as in List`1.
            state.isGeneric = std::strchr(mono_class_get_name(klass), '`') != nullptr;
        }
        return state;
    }
    // Asks a managed helper, passing the class as a System.Type object. Results are appended, so
    // what the list already holds stays, and null entries or types without a class are left out.
    void GetRequiredComponentTypes(ScriptingClassPtr scriptClass, std::vector<ScriptingClassPtr>& out) override
    {
        MonoManager* manager = GetMonoManagerPtr();
        MonoMethod* method = manager ? manager->GetCommonClasses().getRequiredComponents : nullptr;
        if (!method || !scriptClass)
            return;
        void* arguments[] = {mono_type_get_object(mono_domain_get(), mono_class_get_type(scriptClass))};
        MonoArray* types = reinterpret_cast<MonoArray*>(CallStaticMonoMethod(method, arguments));
        const int32_t count = GetScriptingArrayLengthOrZero(types);
        for (int32_t i = 0; i < count; ++i)
        {
            auto* type = mono_array_get(types, MonoReflectionType*, i);
            if (MonoClass* klass = type ? GetClassFromSystemType(type) : nullptr)
                out.push_back(klass);
        }
    }
    std::string GetClassNamespace(ScriptingClassPtr klass) override
    {
        return klass ? mono_class_get_namespace(klass) : "";
    }
    std::string GetClassName(ScriptingClassPtr klass) override { return klass ? mono_class_get_name(klass) : ""; }
    bool IsSubclassOf(ScriptingClassPtr klass, ScriptingClassPtr base) override
    {
        // Interfaces too: a lookup by an interface finds the scripts implementing it.
        return klass && base && (klass == base || mono_class_is_subclass_of(klass, base, true));
    }
    Object* FindScriptByClass(ScriptingClassPtr klass) override { return ScriptLookupCache::FindByClass(klass); }
    Object* FindScriptByClassName(const char* name) override
    {
        return name ? ScriptLookupCache::FindByClassName(name) : nullptr;
    }
    // For a script component the class comes from its script and is known even without an
    // instance. Built-in components are looked up by class ID. GetInstanceClass asks the live
    // managed object instead and gives null when there is none.
    ScriptingClassPtr GetComponentManagedClass(Velto::Component& component) override
    {
        if (MonoBehaviour* behaviour = AsBehaviour(component))
        {
            MonoScript* script = behaviour->GetScript();
            return script ? script->GetClass() : nullptr;
        }
        MonoManager* manager = GetMonoManagerPtr();
        const int32_t classID = component.GetClassID();
        return manager && classID >= 0 ? manager->GetClassForClassID(classID) : nullptr;
    }
    ScriptingClassPtr GetInstanceClass(Velto::Component& component) override
    {
        MonoBehaviour* behaviour = AsBehaviour(component);
        MonoObject* instance = behaviour ? behaviour->GetInstance() : nullptr;
        return instance ? mono_object_get_class(instance) : nullptr;
    }
    Object* GetScript(Velto::Component& component) override
    {
        MonoBehaviour* behaviour = AsBehaviour(component);
        return behaviour ? behaviour->GetScript() : nullptr;
    }
    void SetScript(Velto::Component& component, Object* script) override
    {
        // A null script becomes ID 0, the missing reference, which makes the behaviour drop its
        // instance. Components of other classes are ignored.
        if (MonoBehaviour* behaviour = AsBehaviour(component))
            behaviour->SetScript(PPtr<MonoScript>(script ? script->GetInstanceID() : 0));
    }
    std::string GetScriptFullClassName(Velto::Component& component) override
    {
        MonoBehaviour* behaviour = AsBehaviour(component);
        return behaviour ? behaviour->GetScriptFullClassName() : std::string();
    }
    bool IsBeingDestroyed(Velto::Component& component) override
    {
        MonoBehaviour* behaviour = AsBehaviour(component);
        return behaviour && behaviour->IsDestroying();
    }
};

MonoScriptingQueries gQueries;

// What the unused-asset collection needs of script components.
class MonoBehaviourCollectionHooks final : public ScriptBehaviourCollectionHooks
{
public:
    bool CallOnDisable(Object& behaviour) override
    {
        MonoBehaviour* script = dynamic_cast<MonoBehaviour*>(&behaviour);
        // Objects that are not script behaviours have no OnDisable to run and give true, the same
        // answer as for an object that survived its call.
        return script == nullptr || script->CallOnDisable();
    }
    void ClearScriptClass(Object& behaviour) override
    {
        // Goes through the whole setup without an existing object: the current instance is
        // released, and a new one is built if the script still has a usable class.
        if (MonoBehaviour* script = dynamic_cast<MonoBehaviour*>(&behaviour))
            script->SetupScriptClass(nullptr);
    }
};

MonoBehaviourCollectionHooks gCollectionHooks;

// A bundle's script entry against the loaded scripts.
bool LookUpLoadedScriptHash(const AssetBundleScriptInfo& info, uint32_t& propertiesHash)
{
    MonoScript* script =
        ScriptLookupCache::FindByAssemblyNamespaceClass(info.assemblyName, info.nameSpace, info.className);
    // When no loaded script matches assembly, namespace and class, the hash is left untouched, so
    // callers may read it only after true.
    if (script == nullptr)
        return false;
    propertiesHash = script->GetPropertiesHash();
    return true;
}
} // namespace

// Runs from the class initialisation above. Only addresses are handed over, which works because
// both objects are static and live until the program ends.
void InstallMonoBehaviourScriptingQueries()
{
    SetGameObjectScriptingQueries(&gQueries);
    SetScriptBehaviourCollectionHooks(&gCollectionHooks);
    SetLoadedScriptHashLookup(&LookUpLoadedScriptHash);
}
