#include "Runtime/Mono/MonoBehaviourSerialization.h"
#include "Runtime/Mono/MonoBehaviourSerialization_Array.h"

#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoInvocation.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

#include <atomic>
#include <cstring>
#include <string>

namespace
{
std::atomic<ScriptCurveFieldTransfer*> gCurveTransfer{nullptr};
std::atomic<ScriptGUIStyleFieldSupport*> gStyleSupport{nullptr};

const char kSourceFile[] = "Runtime/Mono/MonoBehaviourSerialization";
constexpr int32_t kUnsupportedEnumLine = 467;

constexpr uint32_t kSkippedFieldAttributes =
    MONO_FIELD_ATTR_STATIC | MONO_FIELD_ATTR_INIT_ONLY | MONO_FIELD_ATTR_NOT_SERIALIZED;

// What a field did to the walk of its context.
enum class FieldOutcome
{
    kContinue,
    // The depth limit: no later field of this context is transferred.
    kEndWalk,
};

bool HasAttribute(MonoCustomAttrInfo* attributes, MonoClass* attribute)
{
    if (!attributes)
        return false;
    const bool has = attribute && mono_custom_attrs_has_attr(attributes, attribute);
    mono_custom_attrs_free(attributes);
    return has;
}

// Static, readonly and non-serialized fields never; private, internal and
// protected ones (access levels with bit 0 set, and protected, 4) only with
// SerializeField or when their declaring class serializes its private fields.
bool IsTransferredField(const ScriptTransferContext& context, MonoClassField* field)
{
    const uint32_t flags = mono_field_get_flags(field);
    if (flags & kSkippedFieldAttributes)
        return false;
    const uint32_t access = flags & MONO_FIELD_ATTR_FIELD_ACCESS_MASK;
    const bool needsAttribute = (access & 1) != 0 || access == MONO_FIELD_ATTR_FAMILY;
    if (!needsAttribute || context.serializePrivate)
        return true;
    return HasAttribute(mono_custom_attrs_from_field(context.klass, field), context.commonClasses->serializeField);
}

template <class Pass>
bool ReadHasFailed(Pass& transfer)
{
    if constexpr (Pass::kIsReading)
        return transfer.HasFailed();
    else
        return false;
}

// A value stored in place at `storage` inside the instance (null in template
// walks, and for a nested object that could not be made: then a default is
// written and what is read is dropped). Reading goes through a local so that
// the zeros of a damaged stream never reach the instance.
template <class T, class Pass>
void TransferValueInPlace(void* storage, const char* name, const char* typeName, TransferMetaFlags flags,
                          Pass& transfer)
{
    if constexpr (Pass::kIsRemapping)
        return;
    T value{};
    if (storage && !Pass::kIsReading)
        std::memcpy(&value, storage, sizeof(T));
    if (typeName)
        transfer.TransferWithTypeName(value, name, typeName, flags);
    else
        transfer.Transfer(value, name, flags);
    if constexpr (Pass::kIsBuildingTypeTree)
        transfer.MapCopyToInstance(&value, sizeof(T), storage);
    if constexpr (Pass::kIsReading)
    {
        if (storage && !transfer.HasFailed())
            std::memcpy(storage, &value, sizeof(T));
    }
}

// bool, byte and byte-based enums: one byte, then alignment.
template <class Pass>
void TransferByteField(void* storage, const char* name, TransferMetaFlags flags, bool isBool, Pass& transfer)
{
    if constexpr (Pass::kIsRemapping)
        return;
    uint8_t value = 0;
    if (storage && !Pass::kIsReading)
        std::memcpy(&value, storage, 1);
    transfer.TransferWithTypeName(value, name, "UInt8", flags);
    if constexpr (Pass::kIsBuildingTypeTree)
        transfer.MapCopyToInstance(&value, 1, storage);
    transfer.Align();
    if constexpr (Pass::kIsReading)
    {
        // A managed bool must hold 0 or 1, whatever byte the data has.
        if (isBool)
            value = value != 0 ? 1 : 0;
        if (storage && !transfer.HasFailed())
            std::memcpy(storage, &value, 1);
    }
}

template <class Pass>
void TransferEngineValue(ScriptValueKind kind, void* storage, const char* name, Pass& transfer)
{
    const TransferMetaFlags flags = kScriptFieldMetaFlags;
    switch (kind)
    {
    case ScriptValueKind::kVector2: TransferValueInPlace<Vector2f>(storage, name, nullptr, flags, transfer); break;
    case ScriptValueKind::kVector3: TransferValueInPlace<Vector3f>(storage, name, nullptr, flags, transfer); break;
    case ScriptValueKind::kVector4: TransferValueInPlace<Vector4f>(storage, name, nullptr, flags, transfer); break;
    case ScriptValueKind::kRect: TransferValueInPlace<Rectf>(storage, name, nullptr, flags, transfer); break;
    case ScriptValueKind::kQuaternion:
        TransferValueInPlace<Quaternionf>(storage, name, nullptr, flags, transfer);
        break;
    case ScriptValueKind::kMatrix4x4:
        // The managed matrix is column-major like the native one; the stream is by row.
        TransferValueInPlace<Matrix4x4f>(storage, name, nullptr, flags, transfer);
        break;
    case ScriptValueKind::kColor: TransferValueInPlace<ColorRGBAf>(storage, name, nullptr, flags, transfer); break;
    case ScriptValueKind::kColor32: TransferValueInPlace<ColorRGBA32>(storage, name, nullptr, flags, transfer); break;
    case ScriptValueKind::kLayerMask:
        TransferValueInPlace<ScriptBitField>(storage, name, nullptr, flags, transfer);
        break;
    case ScriptValueKind::kNone: break;
    }
}

template <class Pass>
void TransferStringField(MonoObject* instance, MonoClassField* field, const char* name, Pass& transfer)
{
    if constexpr (Pass::kIsRemapping)
        return;
    std::string text;
    if constexpr (Pass::kIsWriting)
    {
        MonoString* value = nullptr;
        if (instance)
            mono_field_get_value(instance, field, &value);
        text = ScriptingStringToStdString(value);
    }
    transfer.Transfer(text, name, kScriptFieldMetaFlags);
    transfer.Align();
    if constexpr (Pass::kIsReading)
    {
        if (instance && !transfer.HasFailed())
            StoreScriptReferenceField(instance, field,
                                      reinterpret_cast<MonoObject*>(CreateScriptingStringFromStdString(text)));
    }
}

template <class Pass>
void TransferReferenceField(MonoObject* instance, MonoClassField* field, MonoClass* fieldClass, const char* name,
                            Pass& transfer)
{
    MonoObject* current = nullptr;
    if (instance && !Pass::kIsReading)
        mono_field_get_value(instance, field, &current);
    PPtr<Object> reference(GetScriptReferenceInstanceID(current));
    if constexpr (Pass::kIsBuildingTypeTree)
    {
        const std::string typeName = MakeScriptPPtrTypeName(fieldClass);
        transfer.TransferWithTypeName(reference, name, typeName.c_str(), kScriptFieldMetaFlags);
    }
    else if constexpr (Pass::kIsWriting)
    {
        transfer.Transfer(reference, name);
    }
    else if constexpr (Pass::kIsReading)
    {
        transfer.Transfer(reference, name);
        if (instance && !transfer.HasFailed())
            StoreScriptReferenceField(
                instance, field,
                ResolveScriptReference(reference.GetInstanceID(), transfer.ReadsOnLoadingThread(), fieldClass));
    }
    else
    {
        transfer.PushMetaFlags(kScriptFieldMetaFlags);
        const int32_t remapped =
            transfer.GetGenerateIDFunctor()->GenerateInstanceID(reference.GetInstanceID(), transfer.GetMetaFlags());
        transfer.PopMetaFlags();
        if (instance && transfer.WritesBack())
            StoreScriptReferenceField(
                instance, field,
                ResolveScriptReference(remapped, (transfer.GetOptions() & kReadOnLoadingThread) != 0, fieldClass));
    }
}

// A nested serializable object: its own fields, one level deeper. A missing
// object is made and stored at once, in every pass with an instance.
template <class Pass>
void TransferNestedField(const ScriptTransferContext& context, MonoClassField* field, MonoClass* fieldClass,
                         const char* name, Pass& transfer)
{
    if (!IsNestableScriptClass(fieldClass))
        return;
    MonoObject* nested = nullptr;
    if (context.instance)
    {
        mono_field_get_value(context.instance, field, &nested);
        if (!nested && (nested = CreateScriptObjectLogged(fieldClass)))
            StoreScriptReferenceField(context.instance, field, nested);
    }
    const ScriptTransferContext inner =
        MakeScriptTransferContext(nested, fieldClass, *context.commonClasses, context.depth + 1);
    if constexpr (Pass::kIsBuildingTypeTree)
    {
        transfer.BeginNode(name, mono_class_get_name(fieldClass), nullptr, kScriptFieldMetaFlags);
        WalkScriptFieldsOf(inner, transfer);
        transfer.EndNode();
    }
    else if constexpr (Pass::kIsRemapping)
    {
        transfer.PushMetaFlags(kScriptFieldMetaFlags);
        WalkScriptFieldsOf(inner, transfer);
        transfer.PopMetaFlags();
    }
    else
    {
        WalkScriptFieldsOf(inner, transfer);
    }
}

// A script's curve: a missing one is made (its constructor makes the native
// curve) and stored in every pass with an instance; the reference pass has
// nothing else to do, as a curve holds no references.
template <class Pass>
void TransferCurveField(MonoObject* instance, MonoClassField* field, MonoClass* curveClass, const char* name,
                        ScriptCurveFieldTransfer& curves, Pass& transfer)
{
    MonoObject* curve = nullptr;
    if (instance)
    {
        mono_field_get_value(instance, field, &curve);
        if (!curve && (curve = CreateScriptObjectLogged(curveClass)))
            StoreScriptReferenceField(instance, field, curve);
    }
    if constexpr (!Pass::kIsRemapping)
        curves.Transfer(curve, name, transfer);
}

template <class Pass>
FieldOutcome TransferField(const ScriptTransferContext& context, MonoClassField* field, Pass& transfer)
{
    MonoType* type = mono_field_get_type(field);
    const char* name = mono_field_get_name(field);
    void* storage =
        context.instance ? reinterpret_cast<char*>(context.instance) + mono_field_get_offset(field) : nullptr;
    switch (mono_type_get_type(type))
    {
    case MONO_TYPE_BOOLEAN: TransferByteField(storage, name, kScriptByteFieldMetaFlags, true, transfer); break;
    case MONO_TYPE_U1: TransferByteField(storage, name, kScriptByteFieldMetaFlags, false, transfer); break;
    case MONO_TYPE_I4: TransferValueInPlace<int32_t>(storage, name, "int", kScriptFieldMetaFlags, transfer); break;
    case MONO_TYPE_R4: TransferValueInPlace<float>(storage, name, "float", kScriptFieldMetaFlags, transfer); break;
    case MONO_TYPE_R8: TransferValueInPlace<double>(storage, name, "double", kScriptFieldMetaFlags, transfer); break;
    case MONO_TYPE_STRING: TransferStringField(context.instance, field, name, transfer); break;
    case MONO_TYPE_VALUETYPE:
    {
        MonoClass* valueClass = mono_class_from_mono_type(type);
        const ScriptValueKind kind = ClassifyScriptValueType(valueClass, *context.commonClasses);
        if (kind != ScriptValueKind::kNone)
        {
            TransferEngineValue(kind, storage, name, transfer);
            break;
        }
        // A script's own struct is not transferred.
        if (!mono_class_is_enum(valueClass))
            break;
        switch (GetScriptEnumStorage(valueClass))
        {
        case ScriptEnumStorage::kByte: TransferByteField(storage, name, kScriptFieldMetaFlags, false, transfer); break;
        case ScriptEnumStorage::kInt:
            TransferValueInPlace<int32_t>(storage, name, "int", kScriptFieldMetaFlags, transfer);
            break;
        case ScriptEnumStorage::kUnsupported: LogUnsupportedScriptEnum(name, kSourceFile, kUnsupportedEnumLine); break;
        }
        break;
    }
    case MONO_TYPE_CLASS:
    {
        MonoClass* fieldClass = mono_class_from_mono_type(type);
        const CommonScriptingClasses& common = *context.commonClasses;
        ScriptCurveFieldTransfer* curves = gCurveTransfer.load(std::memory_order_acquire);
        if (IsScriptEngineObjectClass(fieldClass))
            TransferReferenceField(context.instance, field, fieldClass, name, transfer);
        // Before the depth limit: a curve is stored at any depth.
        else if (fieldClass == common.animationCurve && fieldClass && curves)
            TransferCurveField(context.instance, field, fieldClass, name, *curves, transfer);
        // Styles wait for the GUI subsystem, and curves for the animation
        // library (no node, no bytes, and no object made, in every pass); a
        // field of the class being walked would nest without end.
        else if (fieldClass == common.animationCurve || fieldClass == context.klass ||
                 (fieldClass == common.guiStyle && !gStyleSupport.load(std::memory_order_acquire)))
            break;
        else if (context.depth > kMaxScriptNestingDepth)
            return FieldOutcome::kEndWalk;
        else
            TransferNestedField(context, field, fieldClass, name, transfer);
        break;
    }
    case MONO_TYPE_SZARRAY:
    case MONO_TYPE_GENERICINST: TransferScriptArrayField(context, field, transfer); break;
    default:
        // char, sbyte, short, ushort, uint, long, ulong, native ints,
        // pointers, object, multi-dimensional arrays: not transferred.
        break;
    }
    return FieldOutcome::kContinue;
}

// A style read from script data pushes what was read to its native record.
template <class Pass>
void ApplyGUIStyleAfterTransfer(const ScriptTransferContext& context, Pass& transfer)
{
    if (!context.instance || !context.commonClasses || context.klass != context.commonClasses->guiStyle)
        return;
    bool applies = false;
    if constexpr (Pass::kIsReading)
        applies = !transfer.HasFailed();
    else if constexpr (Pass::kIsRemapping)
        applies = transfer.WritesBack();
    ScriptGUIStyleFieldSupport* support = gStyleSupport.load(std::memory_order_acquire);
    if (applies && support)
        support->AfterRead(context.instance);
}

template <class Pass>
void WalkScriptFields(const ScriptTransferContext& context, Pass& transfer)
{
    if (!context.klass || !context.commonClasses)
        return;
    const CommonScriptingClasses& common = *context.commonClasses;
    // Base classes first, so the base-most script class's fields lead; the
    // script bases and what lies below them are never transferred.
    MonoClass* parent = mono_class_get_parent(context.klass);
    if (parent && parent != common.monoBehaviour && parent != common.scriptableObject)
    {
        ScriptTransferContext base = context;
        base.klass = parent;
        base.serializePrivate = HasSerializePrivateVariables(parent, common);
        WalkScriptFields(base, transfer);
    }
    void* iterator = nullptr;
    while (MonoClassField* field = mono_class_get_fields(context.klass, &iterator))
    {
        // After damaged data every read yields zeros: nothing more is stored.
        if (ReadHasFailed(transfer))
            return;
        if (!IsTransferredField(context, field))
            continue;
        if (TransferField(context, field, transfer) == FieldOutcome::kEndWalk)
            return;
    }
    ApplyGUIStyleAfterTransfer(context, transfer);
}

bool MakeRootContext(MonoBehaviour& behaviour, ScriptTransferContext& context)
{
    MonoObject* instance = behaviour.GetInstance();
    MonoClass* klass = behaviour.GetClass();
    MonoManager* manager = GetMonoManagerPtr();
    if (!instance || !klass || !manager)
        return false;
    context = MakeScriptTransferContext(instance, klass, manager->GetCommonClasses(), 0);
    return true;
}

template <class Pass>
void TransferRootFields(MonoBehaviour& behaviour, Pass& transfer)
{
    ScriptTransferContext context;
    if (MakeRootContext(behaviour, context))
        WalkScriptFieldsOf(context, transfer);
}
} // namespace

// ---- The curve transfer, installed by the animation library

void SetScriptCurveFieldTransfer(ScriptCurveFieldTransfer* transfer)
{
    gCurveTransfer.store(transfer, std::memory_order_release);
}

// ---- The style support, installed by the GUI library

void SetScriptGUIStyleFieldSupport(ScriptGUIStyleFieldSupport* support)
{
    gStyleSupport.store(support, std::memory_order_release);
}

// ---- Shared with the array transfers

bool HasSerializePrivateVariables(MonoClass* klass, const CommonScriptingClasses& common)
{
    return klass && HasAttribute(mono_custom_attrs_from_class(klass), common.serializePrivateVariables);
}

std::string MakeScriptPPtrTypeName(MonoClass* klass)
{
    return std::string("PPtr<$") + (klass ? mono_class_get_name(klass) : "") + ">";
}

ScriptTransferContext MakeScriptTransferContext(MonoObject* instance, MonoClass* klass,
                                                const CommonScriptingClasses& common, int32_t depth)
{
    ScriptTransferContext context;
    context.instance = instance;
    context.klass = klass;
    context.serializePrivate = HasSerializePrivateVariables(klass, common);
    context.commonClasses = &common;
    context.depth = depth;
    return context;
}

ScriptValueKind ClassifyScriptValueType(MonoClass* klass, const CommonScriptingClasses& common)
{
    if (!klass)
        return ScriptValueKind::kNone;
    const struct
    {
        MonoClass* klass;
        ScriptValueKind kind;
    } kinds[] = {
        {common.vector3, ScriptValueKind::kVector3},       {common.vector2, ScriptValueKind::kVector2},
        {common.vector4, ScriptValueKind::kVector4},       {common.rect, ScriptValueKind::kRect},
        {common.quaternion, ScriptValueKind::kQuaternion}, {common.matrix4x4, ScriptValueKind::kMatrix4x4},
        {common.color, ScriptValueKind::kColor},           {common.color32, ScriptValueKind::kColor32},
        {common.layerMask, ScriptValueKind::kLayerMask},
    };
    for (const auto& entry : kinds)
    {
        if (entry.klass == klass)
            return entry.kind;
    }
    return ScriptValueKind::kNone;
}

ScriptEnumStorage GetScriptEnumStorage(MonoClass* enumClass)
{
    MonoType* underlying = enumClass ? mono_class_enum_basetype(enumClass) : nullptr;
    switch (underlying ? mono_type_get_type(underlying) : MONO_TYPE_END)
    {
    case MONO_TYPE_U1: return ScriptEnumStorage::kByte;
    case MONO_TYPE_I4: return ScriptEnumStorage::kInt;
    default: return ScriptEnumStorage::kUnsupported;
    }
}

void LogUnsupportedScriptEnum(const char* fieldName, const char* sourceFile, int32_t line)
{
    LogMessageString(FormatString("Unsupported enum type: %s", fieldName), 0, sourceFile, line, kLogEngineError, 0, 0);
}

bool IsScriptEngineObjectClass(MonoClass* klass)
{
    return klass && GetEngineClassIDForScriptingClass(klass) != -1;
}

bool IsNestableScriptClass(MonoClass* klass)
{
    MonoManager* manager = GetMonoManagerPtr();
    if (!klass || !manager || (mono_class_get_flags(klass) & MONO_TYPE_ATTR_SERIALIZABLE) == 0)
        return false;
    MonoImage* image = mono_class_get_image(klass);
    return image != mono_get_corlib() && manager->GetAssemblyIndexOfImage(image) != -1;
}

MonoObject* CreateScriptObjectLogged(MonoClass* klass)
{
    MonoObject* object = NewManagedObject(klass);
    if (object)
        CallDefaultConstructorLogged(object);
    return object;
}

int32_t GetScriptReferenceInstanceID(MonoObject* object)
{
    return object ? AsManagedEngineObject(object)->instanceID : 0;
}

MonoObject* ResolveScriptReference(int32_t instanceID, bool loadingThread, MonoClass* declaredClass)
{
    if (instanceID == 0)
        return nullptr;
    MonoObject* object = InstanceIDToScriptingObjectThreaded(instanceID, loadingThread);
    // A field holding an object of another class would break the runtime's type safety.
    if (object && (!declaredClass || !mono_class_is_assignable_from(declaredClass, mono_object_get_class(object))))
        return nullptr;
    return object;
}

void StoreScriptReferenceField(MonoObject* holder, MonoClassField* field, MonoObject* value)
{
    // The runtime's store applies the collector's write barrier.
    mono_field_set_value(holder, field, value);
}

// ---- The four walks

void BuildTypeTreeForScriptFields(const ScriptTransferContext& context, TypeTreeBuilder& transfer)
{
    WalkScriptFields(context, transfer);
}

void WriteScriptFields(const ScriptTransferContext& context, BinaryWriter& transfer)
{
    WalkScriptFields(context, transfer);
}

void ReadScriptFields(const ScriptTransferContext& context, BinaryReader& transfer)
{
    WalkScriptFields(context, transfer);
}

void RemapScriptFieldReferences(const ScriptTransferContext& context, ReferenceRemapper& transfer)
{
    WalkScriptFields(context, transfer);
}

// ---- The behaviour's part

void TransferScriptFieldsOfBehaviour(MonoBehaviour& behaviour, TypeTreeBuilder& transfer)
{
    ScriptTransferContext context;
    if (!MakeRootContext(behaviour, context))
        return;
    // The collector may move the instance: its fields are described by their
    // offset in it, so that a binder forms the address when it writes.
    transfer.SetInstanceRange(context.instance, mono_class_instance_size(mono_object_get_class(context.instance)));
    WalkScriptFieldsOf(context, transfer);
    transfer.SetInstanceRange(nullptr, 0);
}

void TransferScriptFieldsOfBehaviour(MonoBehaviour& behaviour, BinaryWriter& transfer)
{
    TransferRootFields(behaviour, transfer);
}

void TransferScriptFieldsOfBehaviour(MonoBehaviour& behaviour, BinaryReader& transfer)
{
    ScriptTransferContext context;
    if (!MakeRootContext(behaviour, context))
        return;
    ReadScriptFields(context, transfer);
    if (!transfer.HasFailed())
        return;
    // Named by identifier and class: while it is read, the behaviour's game
    // object (its name) and script asset may not be resolved yet.
    const char* nameSpace = mono_class_get_namespace(context.klass);
    const std::string className = std::string(nameSpace) + (*nameSpace ? "." : "") + mono_class_get_name(context.klass);
    ErrorStringObject(FormatString("The script fields of the behaviour %d (script %s) could not be read: the data is "
                                   "damaged; the fields not read keep their initial values",
                                   behaviour.GetInstanceID(), className.c_str()),
                      behaviour.GetInstanceID());
}

void TransferScriptFieldsOfBehaviour(MonoBehaviour& behaviour, ReferenceRemapper& transfer)
{
    TransferRootFields(behaviour, transfer);
}
