/*
 * Binds a stored script asset to its managed class and works out which of that class's methods the
 * engine may call. The asset holds only names, so loading ends in Rebuild, which asks the
 * MonoManager for the class and hands it to BuildMethodTable. That fills a name map, the list of
 * RPC methods and a table of checked entries, fixed methods first and engine messages after them.
 * A method with an unsuitable signature is mostly logged against the script and its entry left
 * null, so callers test for null. The lookup cache at the end searches the manager's script set.
 * The runtime and the manager must be up before a table can be built.
 */
#include "Runtime/Mono/MonoScript.h"

#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <atomic>
#include <vector>

VELTO_IMPLEMENT_CLASS(MonoScript)

namespace
{
constexpr TransferMetaFlags kNotEditableFlag = 0x10;
constexpr uint32_t kScriptSignatureError = 0x804;

// Position in this list is the method's index in the table, so the order has to match the
// kScript... index constants. "Start" and "Main" appear twice on purpose: one slot of each pair
// takes coroutines and plain methods, the other only plain ones (see CheckedFixedEntry).
const char* const kFixedMethodNames[kScriptFixedMethodCount] = {
    "Update",
    "LateUpdate",
    "FixedUpdate",
    "Awake",
    "Start",
    "Main",
    "OnRenderObject",
    "OnEnable",
    "OnDisable",
    "OnDisableINTERNAL",
    "Start",
    "Main",
    "OnRenderImage",
    "OnDrawGizmos",
    "OnGUI",
    "OnValidate",
    "OnSerializeNetworkView",
    "OnNetworkInstantiate",
    "OnDestroy",
};

// A null on either side gives false, so an engine class that was not found matches nothing. The
// last argument keeps interfaces out of the test: only the chain of base classes counts.
bool IsSameOrSubclass(MonoClass* klass, MonoClass* base)
{
    return klass && base && (klass == base || mono_class_is_subclass_of(klass, base, false));
}

// The parameter accepts an argument of the required class: it is System.Object,
// the required class or one of its bases.
bool AcceptsClass(MonoClass* parameter, MonoClass* required)
{
    // With a null required class only a System.Object parameter still passes. The subclass test
    // runs from the required class up to the parameter, so a parameter more derived than the
    // argument is refused.
    return parameter && (parameter == mono_get_object_class() || IsSameOrSubclass(required, parameter));
}

// Lets an error message name the expected type even when its managed class could not be found.
const char* ClassNameOr(MonoClass* klass, const char* fallback)
{
    return klass ? mono_class_get_name(klass) : fallback;
}

// Gives the name under which FindClassInAssembly can find the class again. The manager's assembly
// list comes first; an image it does not list falls back to the last part of its file path, so
// "/data/Managed/Game.dll" becomes "Game.dll".
std::string AssemblyFileNameOf(MonoClass* klass)
{
    MonoImage* image = mono_class_get_image(klass);
    if (MonoManager* manager = GetMonoManagerPtr())
    {
        const int index = manager->GetAssemblyIndexOfImage(image);
        if (index >= 0 && static_cast<size_t>(index) < manager->GetAssemblyNames().size())
            return manager->GetAssemblyNames()[static_cast<size_t>(index)];
    }
    std::string path = mono_image_get_filename(image) ? mono_image_get_filename(image) : "";
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
} // namespace

// The TextAsset fields are not part of a script's stored form: after the name
// come the script's own fields.
template <class TransferFunction>
void MonoScript::Transfer(TransferFunction& transfer)
{
    // The order of these fields and the alignment after each string are the stored layout. Moving,
    // adding or dropping one changes what existing data reads as, and the same body serves
    // reading, writing, the type tree and reference remapping.
    transfer.SetVersion(4);
    TRANSFER_WITH_FLAGS(m_ExecutionOrder, kNotEditableFlag);
    TRANSFER_WITH_FLAGS(m_PropertiesHash, kNotEditableFlag);
    TRANSFER_WITH_FLAGS(m_ClassName, kNotEditableFlag);
    transfer.Align();
    TRANSFER_WITH_FLAGS(m_Namespace, kNotEditableFlag);
    transfer.Align();
    TRANSFER_WITH_FLAGS(m_AssemblyName, kNotEditableFlag);
    transfer.Align();
    TRANSFER_WITH_FLAGS(m_IsEditorScript, kHideInEditorFlag);
}

void MonoScript::BuildTypeTree(TypeTreeBuilder& transfer)
{
    // Calls NamedObject directly, past TextAsset, which is what keeps the text fields out. The
    // write, read and remap methods below do the same; if one of them differed, the type tree and
    // the data would no longer agree.
    NamedObject::BuildTypeTree(transfer);
    Transfer(transfer);
}
void MonoScript::WriteFields(BinaryWriter& transfer)
{
    NamedObject::WriteFields(transfer);
    Transfer(transfer);
}
void MonoScript::ReadFields(BinaryReader& transfer)
{
    NamedObject::ReadFields(transfer);
    Transfer(transfer);
}
void MonoScript::RemapReferences(ReferenceRemapper& transfer)
{
    NamedObject::RemapReferences(transfer);
    Transfer(transfer);
}
void MonoScript::VirtualBuildTypeTree(TypeTreeBuilder& transfer)
{
    // The fields sit under one root node named "Base"; BeginNode and EndNode must stay paired
    // around them.
    transfer.BeginNode("Base", GetClassStringStatic(), this, 0);
    BuildTypeTree(transfer);
    transfer.EndNode();
}
void MonoScript::VirtualWriteFields(BinaryWriter& transfer)
{
    WriteFields(transfer);
}
void MonoScript::VirtualReadFields(BinaryReader& transfer)
{
    ReadFields(transfer);
}
void MonoScript::VirtualRemapReferences(ReferenceRemapper& transfer)
{
    RemapReferences(transfer);
}

namespace
{
// Atomic because the hook may be set on one thread while a script builds its table on another.
std::atomic<ScriptRPCRegistrationHook> gScriptRPCRegistrationHook{nullptr};
} // namespace

void SetScriptRPCRegistrationHook(ScriptRPCRegistrationHook hook)
{
    // Release here pairs with the acquire in GetScriptRPCRegistrationHook: a thread that sees the
    // new hook also sees what was written before it was installed.
    gScriptRPCRegistrationHook.store(hook, std::memory_order_release);
}

ScriptRPCRegistrationHook GetScriptRPCRegistrationHook()
{
    return gScriptRPCRegistrationHook.load(std::memory_order_acquire);
}

MonoScript::MonoScript(BaseAllocator* allocator, int32_t mode) : TextAsset(allocator, mode)
{
}

MonoScript::~MonoScript()
{
    m_Methods.nameMap.clear();
    // Bound components point into this table: they let go of their instances first.
    std::vector<Object*> behaviours;
    Object::FindAllDerivedObjectPointers(CLASS_MonoBehaviour, &behaviours, false);
    for (Object* object : behaviours)
    {
        MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(object);
        // Only components that refer to this script and hold a live instance have something to let
        // go of.
        if (behaviour->GetScriptReference().GetInstanceID() != GetInstanceID() || !behaviour->GetInstance())
            continue;
        // Delayed calls are cancelled before the instance is released, so none of them is left to
        // run on a component without one.
        if (DelayedCallManager* calls = DelayedCallManager::Get())
            calls->CancelCallsForObject(behaviour->GetInstanceID());
        behaviour->ReleaseScriptInstance();
    }
}

void MonoScript::AfterLoad(int32_t mode)
{
    TextAsset::AfterLoad(mode);
    // With bit 2 set the table is not built here; AfterLoadThreaded builds it without looking at a
    // mode. Either way the names must have been read or set before.
    if ((mode & 2) == 0)
        Rebuild();
}

void MonoScript::AfterLoadThreaded()
{
    Rebuild();
}

// Stores the names only. m_Class and the method table stay as they were until Rebuild runs.
void MonoScript::InitFromClass(const std::string& className, const std::string& nameSpace,
                               const std::string& assemblyName, uint32_t propertiesHash, bool isEditorScript)
{
    m_ClassName = className;
    m_Namespace = nameSpace;
    m_AssemblyName = assemblyName;
    m_PropertiesHash = propertiesHash;
    m_IsEditorScript = isEditorScript;
}

std::string MonoScript::GetScriptFullClassName() const
{
    // Joins with a dot only when there is a namespace: "Game" and "Door" give "Game.Door", an
    // empty namespace gives "Door".
    return m_Namespace.empty() ? m_ClassName : m_Namespace + "." + m_ClassName;
}

void MonoScript::Rebuild()
{
    MonoClass* klass = nullptr;
    // The runtime is asked first, so no class lookup is made before it starts or after its
    // cleanup. The class then stays null, and BuildMethodTable empties the table and marks the
    // class as not found.
    MonoManager* manager = IsMonoRuntimeRunning() ? GetMonoManagerPtr() : nullptr;
    if (manager)
        klass = manager->FindClassInAssembly(m_AssemblyName, m_Namespace.c_str(), m_ClassName.c_str());
    BuildMethodTable(klass);
}

MonoMethod* MonoScript::FindMethod(const char* name) const
{
    // An abstract or otherwise unusable class passes this test, since m_Class is set for it too,
    // but its name map is empty and the result is null all the same.
    if (!m_Class)
        return nullptr;
    const auto found = m_Methods.nameMap.find(name);
    return found == m_Methods.nameMap.end() ? nullptr : found->second;
}

void MonoScript::LogScriptError(const std::string& message)
{
    // Passes the script's instance ID along, which ties the message to this asset.
    LogMessageString(message, 0, __FILE__, __LINE__, kScriptSignatureError, GetInstanceID(), 0);
}

// Tests the count before the type, so parameter 0 is only read when it exists. Each failure logs
// one message and returns false; requiredName is used only when the required class is null.
bool MonoScript::CheckOneParameter(MonoMethod* method, MonoClass* required, const char* requiredName)
{
    const char* name = mono_method_get_name(method);
    if (GetMethodParameterCount(method) != 1)
    {
        LogScriptError(FormatString("Script error: %s.\n", name) + "The function must have exactly 1 parameter.\n" +
                       "The function will be ignored.");
        return false;
    }
    if (AcceptsClass(GetMethodParameterClass(method, 0), required))
        return true;
    LogScriptError(FormatString("Script error: %s.\n", name) + "The function parameter has to be of type: " +
                   ClassNameOr(required, requiredName) + "\n" + "The function will be ignored.");
    return false;
}

bool MonoScript::CheckTwoParameters(MonoMethod* method, MonoClass* a, const char* aName, MonoClass* b,
                                    const char* bName)
{
    const char* name = mono_method_get_name(method);
    if (GetMethodParameterCount(method) != 2)
    {
        LogScriptError(FormatString("Script error: %s.\n", name) + "The function must have exactly 2 parameters.\n" +
                       "The function will be ignored.");
        return false;
    }
    // Both positions have to fit, in this order; swapped parameters are refused unless the types
    // accept each other's arguments.
    if (AcceptsClass(GetMethodParameterClass(method, 0), a) && AcceptsClass(GetMethodParameterClass(method, 1), b))
        return true;
    LogScriptError(FormatString("Script error: %s.\n", name) + "The function parameters have to of type: " +
                   ClassNameOr(a, aName) + " and " + ClassNameOr(b, bName) + "\n" + "The function will be ignored.");
    return false;
}

// Returns the method for one fixed slot, or null when the class has none by that name or its
// signature does not fit. Only BuildMethodTable calls it, after checking that the manager exists,
// which GetMonoManager relies on.
MonoMethod* MonoScript::CheckedFixedEntry(int32_t index, const char* name, MonoClass* enumerator)
{
    const auto found = m_Methods.nameMap.find(name);
    if (found == m_Methods.nameMap.end())
        return nullptr;
    MonoMethod* method = found->second;
    const CommonScriptingClasses& common = GetMonoManager().GetCommonClasses();
    const int32_t parameterCount = GetMethodParameterCount(method);
    switch (index)
    {
    case kScriptOnSerializeNetworkView:
        // Two forms are allowed: (BitStream) and (BitStream, NetworkMessageInfo). Any other count,
        // zero included, goes to the two-parameter check and is logged there.
        if (parameterCount == 1)
            return CheckOneParameter(method, common.bitStream, "BitStream") ? method : nullptr;
        return CheckTwoParameters(method, common.bitStream, "BitStream", common.networkMessageInfo,
                                  "NetworkMessageInfo")
                   ? method
                   : nullptr;
    case kScriptOnNetworkInstantiate:
        return CheckOneParameter(method, common.networkMessageInfo, "NetworkMessageInfo") ? method : nullptr;
    case kScriptOnRenderImage:
        return CheckTwoParameters(method, common.renderTexture, "RenderTexture", common.renderTexture, "RenderTexture")
                   ? method
                   : nullptr;
    default: break;
    }
    // Reached by the names without a case above: they are called without arguments.
    if (parameterCount != 0)
    {
        LogScriptError(std::string("Script error: ") + name + "() can not take parameters.");
        return nullptr;
    }
    // Only a return type of exactly IEnumerator makes a method a coroutine. Other return types are
    // let through.
    MonoClass* returned = mono_class_from_mono_type(mono_signature_get_return_type(mono_method_signature(method)));
    if (enumerator && returned == enumerator)
    {
        if (index == kScriptStart || index == kScriptMain)
            return method;
        // A coroutine Start fills kScriptStart and leaves kScriptStartNotCoroutine null, while a
        // void Start fills both; Main works the same way. The empty slot is expected, so it is not
        // logged. An Update returning IEnumerator, by contrast, is logged and ignored.
        if (index != kScriptStartNotCoroutine && index != kScriptMainNotCoroutine)
            LogScriptError(std::string("Script error: ") + name + "() can not be a coroutine.");
        return nullptr;
    }
    return method;
}

// Checks a script method against the one argument its message carries. Returns the method when it
// can be called and null, after logging, when it cannot.
MonoMethod* MonoScript::CheckedMessageEntry(int32_t messageID, MonoMethod* method)
{
    const MessageIdentifier message = GetMessageHandler().GetMessageIdentifier(messageID);
    const std::string opening = std::string("Script error: ") + message.messageName + "\n";
    const char* closing = "The message will be ignored.";
    const int32_t parameterCount = GetMethodParameterCount(method);
    // A script may leave out the argument, whatever the message carries.
    if (parameterCount == 0)
        return method;
    if (parameterCount >= 2)
    {
        LogScriptError(opening + "The message must have 0 or 1 parameters.\n" + closing);
        return nullptr;
    }
    const int32_t type = message.parameterType;
    if (type == kMessageParameterNone)
    {
        LogScriptError(opening + "The message may not have any parameters.\n" + closing);
        return nullptr;
    }

    MonoManager& manager = GetMonoManager();
    const CommonScriptingClasses& common = manager.GetCommonClasses();
    MonoClass* parameter = GetMethodParameterClass(method, 0);
    // Positive values below kMessageParameterInt are native class identifiers; the special
    // parameter kinds are compared by their own constants.
    const bool isClassID = type > 0 && type < kMessageParameterInt;
    bool accepted = false;
    // The order of the branches matters. A parameter of the class the message names, or
    // System.Object, is accepted first, whatever the type says; Collision is tested before the
    // class identifiers. The class is looked up as optional, so a missing one logs nothing, and
    // the test on parameter keeps two nulls from counting as a match.
    if ((message.scriptParameterClassName && parameter &&
         parameter == manager.FindEngineClass(message.scriptParameterClassName, true)) ||
        parameter == mono_get_object_class())
        accepted = true; // NOLINT(bugprone-branch-clone): the controller-hit branch below must wait its turn
    else if (type == kMessageParameterCollision)
        accepted = parameter && parameter == common.collision;
    else if (isClassID)
        accepted = IsEngineNativeClass(parameter) &&
                   Object::IsDerivedFromClassID(GetEngineClassIDForScriptingClass(parameter), type);
    else if (type == kMessageParameterControllerHit)
        accepted = true; // checked against the argument when called
    else if (type == kMessageParameterBool)
        accepted = parameter == mono_get_boolean_class();
    else if (type == kMessageParameterInt)
        accepted = parameter == mono_get_int32_class();
    else if (type == kMessageParameterFloat)
        accepted = parameter == mono_get_single_class();
    if (accepted)
        return method;

    // Only for the error text. It follows the same order as the checks above, so the type named is
    // the one that was tested.
    std::string expected;
    if (type == kMessageParameterCollision)
        expected = "Collision";
    else if (isClassID)
        expected = Object::ClassNameForID(type);
    else if (message.scriptParameterClassName)
        expected = message.scriptParameterClassName;
    else
        expected = type == kMessageParameterBool ? "bool" : type == kMessageParameterFloat ? "float" : "int";
    LogScriptError(opening + "This message parameter has to be of type: " + expected + "\n" + closing);
    return nullptr;
}

// Rebuilds everything from scratch, so it can run again on the same script. m_Class is set even
// for abstract and unsuitable classes, whose table stays empty; callers have to look at
// m_ScriptKind, not just at the class, to know whether the script is usable.
void MonoScript::BuildMethodTable(MonoClass* klass)
{
    m_Class = nullptr;
    m_Methods.Clear();
    if (!klass || !GetMonoManagerPtr())
    {
        m_ScriptKind = kScriptClassNotFound;
        return;
    }
    m_Class = klass;
    // Interfaces and static C# classes carry this flag as well, so they end here too.
    if ((mono_class_get_flags(klass) & MONO_TYPE_ATTR_ABSTRACT) != 0)
    {
        m_ScriptKind = kAbstractScriptClass;
        return;
    }
    const CommonScriptingClasses& common = GetMonoManager().GetCommonClasses();
    // If the engine classes were not found, both bases are null, both tests fail and the script
    // counts as invalid.
    if (IsSameOrSubclass(klass, common.monoBehaviour))
        m_ScriptKind = kBehaviourScript;
    else if (IsSameOrSubclass(klass, common.scriptableObject))
        m_ScriptKind = kScriptableObjectScript;
    else
    {
        m_ScriptKind = kInvalidScriptClass;
        return;
    }
    if (m_IsEditorScript)
    {
        // Of the editor scripts only ScriptableObject classes are kept; a behaviour marked as an
        // editor script becomes invalid and gets no methods.
        if (m_ScriptKind != kScriptableObjectScript)
        {
            m_ScriptKind = kInvalidScriptClass;
            return;
        }
        m_ScriptKind = kEditorScriptableObjectScript;
    }

    CollectInstanceMethods(klass, common.monoBehaviour, m_Methods.nameMap);
    // The methods peers may call: kept for the calls' lookups, and named to
    // the networking layer when it listens.
    if (common.rpc)
    {
        // Read once, so one build reports all its RPC methods to the same hook even if the hook is
        // changed meanwhile.
        const ScriptRPCRegistrationHook registerRPC = GetScriptRPCRegistrationHook();
        for (const auto& entry : m_Methods.nameMap)
        {
            MonoCustomAttrInfo* attributes = mono_custom_attrs_from_method(entry.second);
            if (!attributes)
                continue;
            const bool isRPC = mono_custom_attrs_has_attr(attributes, common.rpc) != 0;
            // The attribute data belongs to this caller. It is freed before the result is tested,
            // so both paths release it.
            mono_custom_attrs_free(attributes);
            if (!isRPC)
                continue;
            ScriptMethodTable::RPCMethod rpc;
            rpc.method = entry.second;
            MonoMethodSignature* signature = mono_method_signature(entry.second);
            void* iterator = nullptr;
            const uint32_t count = signature ? mono_signature_get_param_count(signature) : 0;
            for (uint32_t i = 0; i < count; ++i)
            {
                // The iterator starts as null and is advanced by each call, so the parameters come
                // out in declaration order.
                MonoType* type = mono_signature_get_params(signature, &iterator);
                const int32_t code = type ? mono_type_get_type(type) : 0;
                MonoClass* klass = type ? mono_class_from_mono_type(type) : nullptr;
                // An array keeps its array type code but stores the class of its elements: byte[]
                // is recorded as MONO_TYPE_SZARRAY with System.Byte.
                if (code == MONO_TYPE_SZARRAY && klass)
                    klass = mono_class_get_element_class(klass);
                rpc.parameters.emplace_back(code, klass);
            }
            m_Methods.rpcMethods.push_back(std::move(rpc));
            if (registerRPC)
                registerRPC(entry.first.c_str());
        }
        // Sorted by RPCMethod's own less-than once the list is complete; a method added later
        // would need another sort.
        std::sort(m_Methods.rpcMethods.begin(), m_Methods.rpcMethods.end());
    }

    MessageHandler& messages = GetMessageHandler();
    const int32_t messageCount = messages.GetMessageCount();
    // One entry per fixed method, then one per message. With the 19 names above, message 3 is
    // entry 19 + 3 = 22. The size is taken now, so a message registered later has no entry until
    // the table is rebuilt.
    m_Methods.methods.assign(static_cast<size_t>(kScriptFixedMethodCount) + static_cast<size_t>(messageCount),
                             ScriptMethod());
    for (int32_t i = 0; i < kScriptFixedMethodCount; ++i)
        m_Methods.methods[static_cast<size_t>(i)].method =
            CheckedFixedEntry(i, kFixedMethodNames[i], common.iEnumerator);
    for (int32_t n = 0; n < messageCount; ++n)
    {
        const MessageIdentifier message = messages.GetMessageIdentifier(n);
        // A skipped message keeps its empty entry; closing the gap would shift the index of each
        // message after it.
        if ((message.options & MessageIdentifier::kSendToScripts) == 0 || !message.messageName)
            continue;
        const auto found = m_Methods.nameMap.find(message.messageName);
        if (found != m_Methods.nameMap.end())
            m_Methods.methods[static_cast<size_t>(kScriptFixedMethodCount) + static_cast<size_t>(n)].method =
                CheckedMessageEntry(n, found->second);
    }
}

// Makes a script asset for a class that has none stored. Returns null for a null class or when the
// object cannot be created.
MonoScript* CreateScriptForClass(MonoClass* klass)
{
    if (!klass)
        return nullptr;
    auto* script = static_cast<MonoScript*>(
        Object::CreateByClassID(CLASS_MonoScript, 0, &GetDefaultAllocator(), kCreateObjectDefault));
    if (!script)
        return nullptr;
    script->ResetToDefaults();
    // The names must be in place before AfterLoad, because a rebuild finds the class by assembly,
    // namespace and name; klass itself is not handed on.
    script->InitFromClass(mono_class_get_name(klass), mono_class_get_namespace(klass), AssemblyFileNameOf(klass), 0,
                          false);
    ScriptLookupCache::Add(script);
    script->AfterLoad(kAfterLoadCreatedAtRuntime);
    return script;
}

namespace ScriptLookupCache
{
namespace
{
// Returns the first match in the set's order, or null when there is no manager or no match.
template <class Matches>
MonoScript* FindScript(Matches matches)
{
    MonoManager* manager = GetMonoManagerPtr();
    if (!manager)
        return nullptr;
    MonoManager::ScriptSet& scripts = manager->GetScripts();
    for (auto it = scripts.begin(); it != scripts.end();)
    {
        Object* object = PPtr<Object>(it->GetInstanceID()).Get();
        // Entries that no longer lead to a script are dropped on the way, so a search can change
        // the set: do not call it while iterating over GetScripts(). erase returns the next entry,
        // which keeps the loop valid. Entries behind the match are not looked at.
        if (!object || !Object::IsDerivedFrom(object, CLASS_MonoScript))
        {
            it = scripts.erase(it);
            continue;
        }
        MonoScript* script = static_cast<MonoScript*>(object);
        if (matches(*script))
            return script;
        ++it;
    }
    return nullptr;
}
} // namespace

void Add(MonoScript* script)
{
    // Does nothing without a manager or a script. The set stores references by instance ID, so
    // adding the same script twice leaves one entry.
    if (MonoManager* manager = GetMonoManagerPtr(); manager && script)
        manager->GetScripts().insert(MonoScriptPPtr(script->GetInstanceID()));
}

MonoScript* FindByClassName(const std::string& className)
{
    // Ignores namespace and assembly: with both Game.Door and Tools.Door present, "Door" gives
    // whichever comes first in the set.
    return FindScript([&](MonoScript& script) { return script.GetClassName() == className; });
}

MonoScript* FindByClass(MonoClass* klass)
{
    // A null class matches nothing, not even a script whose own class was not found.
    return FindScript([&](MonoScript& script) { return klass && script.GetClass() == klass; });
}

MonoScript* FindByAssemblyNamespaceClass(const std::string& assemblyName, const std::string& nameSpace,
                                         const std::string& className)
{
    return FindScript([&](MonoScript& script) {
        // All three stored names must be equal, so this also finds scripts whose class could not
        // be loaded.
        return script.GetClassName() == className && script.GetNameSpace() == nameSpace &&
               script.GetAssemblyName() == assemblyName;
    });
}
} // namespace ScriptLookupCache
