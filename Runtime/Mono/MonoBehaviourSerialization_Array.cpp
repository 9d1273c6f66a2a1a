#include "Runtime/Mono/MonoBehaviourSerialization_Array.h"

#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
const char kArraySourceFile[] = "Runtime/Mono/MonoBehaviourSerialization_Array";
constexpr int32_t kArrayUnsupportedEnumLine = 424;
// A nested-class element with no serialized fields stores nothing, so the
// bytes left cannot bound its count; this does.
constexpr int32_t kMaxEmptyElementCount = 1048576;

enum class ElementKind
{
    kSkip,
    kInt,
    kFloat,
    kByte,
    kBool,
    kString,
    kValue,
    kReference,
    kNested,
};

// The resolved target of one array or list field.
struct ScriptArrayField
{
    // The object declaring the field; null in template walks.
    MonoObject* holder = nullptr;
    MonoClassField* field = nullptr;
    // Where the managed array lives: the holder and the field, or the list
    // and its backing-array field.
    MonoObject* target = nullptr;
    MonoClassField* targetField = nullptr;
    MonoClass* arrayClass = nullptr;
    MonoClass* elementClass = nullptr;
    // A list's item count; null for a plain array.
    MonoClassField* countField = nullptr;
    MonoClass* listClass = nullptr;
    ElementKind kind = ElementKind::kSkip;
    ScriptValueKind valueKind = ScriptValueKind::kNone;
    const char* name = nullptr;
    TransferMetaFlags metaFlags = kScriptFieldMetaFlags;
};

// The element kind, in the order the first match wins.
ElementKind ClassifyElement(ScriptArrayField& array, const CommonScriptingClasses& common)
{
    MonoClass* element = array.elementClass;
    switch (mono_type_get_type(mono_class_get_type(element)))
    {
    case MONO_TYPE_I4: return ElementKind::kInt;
    case MONO_TYPE_R4: return ElementKind::kFloat;
    case MONO_TYPE_U1: return ElementKind::kByte;
    case MONO_TYPE_STRING: return ElementKind::kString;
    case MONO_TYPE_BOOLEAN: return ElementKind::kBool;
    case MONO_TYPE_VALUETYPE:
        if ((array.valueKind = ClassifyScriptValueType(element, common)) != ScriptValueKind::kNone)
            return ElementKind::kValue;
        if (!mono_class_is_enum(element))
            return ElementKind::kSkip;
        switch (GetScriptEnumStorage(element))
        {
        case ScriptEnumStorage::kByte: return ElementKind::kByte;
        case ScriptEnumStorage::kInt: return ElementKind::kInt;
        case ScriptEnumStorage::kUnsupported:
            LogUnsupportedScriptEnum(array.name, kArraySourceFile, kArrayUnsupportedEnumLine);
            return ElementKind::kSkip;
        }
        return ElementKind::kSkip;
    case MONO_TYPE_CLASS: return IsScriptEngineObjectClass(element) ? ElementKind::kReference : ElementKind::kNested;
    default:
        // double, long, short, char, object, interfaces, arrays of arrays, ...
        return ElementKind::kSkip;
    }
}

// The array's class and element kind from the field's type alone; false
// (skip) for generic types other than the core library's list and for
// element kinds that are not transferred.
bool ResolveArrayType(ScriptArrayField& array, MonoType* type, const CommonScriptingClasses& common)
{
    const int typeCode = mono_type_get_type(type);
    if (typeCode == MONO_TYPE_SZARRAY)
    {
        array.arrayClass = mono_class_from_mono_type(type);
    }
    else
    {
        array.listClass = GetGenericListClass(typeCode, type);
        MonoClassField* items = GetListItemsField(array.listClass);
        array.countField = GetListCountField(array.listClass);
        if (!items || !array.countField)
            return false;
        array.arrayClass = mono_class_from_mono_type(mono_field_get_type(items));
        array.targetField = items;
    }
    array.elementClass = array.arrayClass ? mono_class_get_element_class(array.arrayClass) : nullptr;
    if (!array.elementClass)
        return false;
    array.kind = ClassifyElement(array, common);
    // A bool array's node carries 0x900 where a byte array's carries 0x800.
    if (array.kind == ElementKind::kBool)
        array.metaFlags = kScriptByteFieldMetaFlags;
    return array.kind != ElementKind::kSkip;
}

// The list object (made and default-constructed when the field is null) or
// the holder itself, as the array's target.
void ResolveArrayTarget(ScriptArrayField& array)
{
    if (!array.holder)
        return;
    if (!array.listClass)
    {
        array.target = array.holder;
        array.targetField = array.field;
        return;
    }
    MonoObject* list = nullptr;
    mono_field_get_value(array.holder, array.field, &list);
    array.target = list ? list : CreateScriptObjectLogged(array.listClass);
}

MonoArray* GetTargetArray(const ScriptArrayField& array)
{
    MonoArray* managed = nullptr;
    if (array.target)
        mono_field_get_value(array.target, array.targetField, &managed);
    return managed;
}

// The list's item count, or the array's length; never more than the array holds.
int32_t GetElementCount(const ScriptArrayField& array, MonoArray* managed)
{
    const int32_t length = GetScriptingArrayLengthOrZero(managed);
    if (!array.countField || !array.target)
        return length;
    int32_t count = 0;
    mono_field_get_value(array.target, array.countField, &count);
    return std::clamp(count, 0, length);
}

// A new array in the target (through the field store) and, for a list, its count.
void InstallArray(const ScriptArrayField& array, MonoArray* managed, int32_t count)
{
    StoreScriptReferenceField(array.target, array.targetField, reinterpret_cast<MonoObject*>(managed));
    if (array.countField)
        mono_field_set_value(array.target, array.countField, &count);
}

MonoArray* NewArray(MonoClass* elementClass, size_t count)
{
    return mono_array_new(mono_domain_get(), elementClass, static_cast<uintptr_t>(count));
}

template <class Pass>
bool ArrayReadHasFailed(Pass& transfer)
{
    if constexpr (Pass::kIsReading)
        return transfer.HasFailed();
    else
        return false;
}

// ---- Plain kinds: one native vector per transfer, one array at its final size.

// Copies between a managed array of reference-free elements and native
// records, stepping by the runtime's element size.
template <class T>
void CopyFromManaged(MonoArray* managed, int32_t count, std::vector<T>& values)
{
    values.resize(static_cast<size_t>(count));
    if (count == 0)
        return;
    const int32_t stride = mono_array_element_size(mono_object_get_class(reinterpret_cast<MonoObject*>(managed)));
    const char* source = mono_array_addr_with_size(managed, stride, 0);
    if (stride == static_cast<int32_t>(sizeof(T)))
    {
        std::memcpy(values.data(), source, values.size() * sizeof(T));
        return;
    }
    const size_t size = std::min(sizeof(T), static_cast<size_t>(stride));
    for (int32_t i = 0; i < count; ++i)
        std::memcpy(&values[static_cast<size_t>(i)], source + static_cast<size_t>(i) * stride, size);
}

template <class T>
void CopyToManaged(const std::vector<T>& values, MonoArray* managed)
{
    if (values.empty())
        return;
    const int32_t stride = mono_array_element_size(mono_object_get_class(reinterpret_cast<MonoObject*>(managed)));
    char* destination = mono_array_addr_with_size(managed, stride, 0);
    if (stride == static_cast<int32_t>(sizeof(T)))
    {
        std::memcpy(destination, values.data(), values.size() * sizeof(T));
        return;
    }
    const size_t size = std::min(sizeof(T), static_cast<size_t>(stride));
    for (size_t i = 0; i < values.size(); ++i)
        std::memcpy(destination + i * static_cast<size_t>(stride), &values[i], size);
}

template <class T, class Pass>
void TransferPlainArray(const ScriptArrayField& array, Pass& transfer)
{
    if constexpr (Pass::kIsRemapping)
        return;
    std::vector<T> values;
    if constexpr (Pass::kIsWriting)
    {
        MonoArray* managed = GetTargetArray(array);
        CopyFromManaged(managed, GetElementCount(array, managed), values);
    }
    transfer.Transfer(values, array.name, array.metaFlags);
    if constexpr (Pass::kIsReading)
    {
        if (!array.target || transfer.HasFailed())
            return;
        if constexpr (std::is_same_v<T, uint8_t>)
        {
            // Managed bools hold 0 or 1, whatever byte the data has.
            if (array.kind == ElementKind::kBool)
                for (uint8_t& value : values)
                    value = value != 0 ? 1 : 0;
        }
        MonoArray* managed = NewArray(array.elementClass, values.size());
        CopyToManaged(values, managed);
        InstallArray(array, managed, static_cast<int32_t>(values.size()));
    }
}

template <class Pass>
void TransferValueArray(const ScriptArrayField& array, Pass& transfer)
{
    switch (array.valueKind)
    {
    case ScriptValueKind::kVector3: TransferPlainArray<Vector3f>(array, transfer); break;
    case ScriptValueKind::kVector2: TransferPlainArray<Vector2f>(array, transfer); break;
    case ScriptValueKind::kVector4: TransferPlainArray<Vector4f>(array, transfer); break;
    case ScriptValueKind::kQuaternion: TransferPlainArray<Quaternionf>(array, transfer); break;
    case ScriptValueKind::kMatrix4x4: TransferPlainArray<Matrix4x4f>(array, transfer); break;
    case ScriptValueKind::kColor: TransferPlainArray<ColorRGBAf>(array, transfer); break;
    case ScriptValueKind::kColor32: TransferPlainArray<ColorRGBA32>(array, transfer); break;
    case ScriptValueKind::kRect: TransferPlainArray<Rectf>(array, transfer); break;
    case ScriptValueKind::kLayerMask: TransferPlainArray<ScriptBitField>(array, transfer); break;
    case ScriptValueKind::kNone: break;
    }
}

template <class Pass>
void TransferStringArray(const ScriptArrayField& array, Pass& transfer)
{
    if constexpr (Pass::kIsRemapping)
        return;
    std::vector<std::string> values;
    if constexpr (Pass::kIsWriting)
    {
        MonoArray* managed = GetTargetArray(array);
        const int32_t count = GetElementCount(array, managed);
        values.reserve(static_cast<size_t>(count));
        // A null element is written as "".
        for (int32_t i = 0; i < count; ++i)
            values.push_back(ScriptingStringToStdString(mono_array_get(managed, MonoString*, i)));
    }
    transfer.Transfer(values, array.name, array.metaFlags);
    if constexpr (Pass::kIsReading)
    {
        if (!array.target || transfer.HasFailed())
            return;
        MonoArray* managed = NewArray(array.elementClass, values.size());
        for (size_t i = 0; i < values.size(); ++i)
            mono_array_setref(managed, i, CreateScriptingStringFromStdString(values[i]));
        InstallArray(array, managed, static_cast<int32_t>(values.size()));
    }
}

// ---- References

template <class Pass>
void BuildReferenceArrayTypeTree(const ScriptArrayField& array, Pass& transfer)
{
    const std::string typeName = MakeScriptPPtrTypeName(array.elementClass);
    PPtr<Object> element;
    transfer.BeginNode(array.name, "vector", nullptr, array.metaFlags);
    transfer.BeginArray("Array", "Array", 0);
    transfer.TransferWithTypeName(element, "data", typeName.c_str());
    transfer.EndArray();
    transfer.EndNode();
}

// The identifiers of the first count elements (0 for null ones).
std::vector<PPtr<Object>> GatherReferences(const ScriptArrayField& array, MonoArray* managed)
{
    const int32_t count = GetElementCount(array, managed);
    std::vector<PPtr<Object>> references;
    references.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        references.emplace_back(GetScriptReferenceInstanceID(mono_array_get(managed, MonoObject*, i)));
    return references;
}

// Element i becomes the object of identifier i, when the element class can hold it.
void FillReferences(const ScriptArrayField& array, MonoArray* managed, const std::vector<PPtr<Object>>& references,
                    bool loadingThread)
{
    for (size_t i = 0; i < references.size(); ++i)
        mono_array_setref(managed, i,
                          ResolveScriptReference(references[i].GetInstanceID(), loadingThread, array.elementClass));
    InstallArray(array, managed, static_cast<int32_t>(references.size()));
}

void TransferReferenceArray(const ScriptArrayField& array, TypeTreeBuilder& transfer)
{
    BuildReferenceArrayTypeTree(array, transfer);
}

void TransferReferenceArray(const ScriptArrayField& array, BinaryWriter& transfer)
{
    std::vector<PPtr<Object>> references = GatherReferences(array, GetTargetArray(array));
    transfer.Transfer(references, array.name);
}

void TransferReferenceArray(const ScriptArrayField& array, BinaryReader& transfer)
{
    std::vector<PPtr<Object>> references;
    transfer.Transfer(references, array.name);
    if (!array.target || transfer.HasFailed())
        return;
    FillReferences(array, NewArray(array.elementClass, references.size()), references, transfer.ReadsOnLoadingThread());
}

void TransferReferenceArray(const ScriptArrayField& array, ReferenceRemapper& transfer)
{
    MonoArray* managed = GetTargetArray(array);
    std::vector<PPtr<Object>> references = GatherReferences(array, managed);
    transfer.PushMetaFlags(array.metaFlags);
    GenerateIDFunctor& functor = *transfer.GetGenerateIDFunctor();
    for (PPtr<Object>& reference : references)
        reference.SetInstanceID(functor.GenerateInstanceID(reference.GetInstanceID(), transfer.GetMetaFlags()));
    transfer.PopMetaFlags();
    if (!array.target || !transfer.WritesBack())
        return;
    if (!managed)
        managed = NewArray(array.elementClass, references.size());
    FillReferences(array, managed, references, (transfer.GetOptions() & kReadOnLoadingThread) != 0);
}

// ---- Nested-class elements

// The least number of bytes one element can take: its fields' fixed sizes,
// 4 for each string or array. 0 for a class without serialized fields.
size_t MinStoredSizeOfNode(const TypeTree& node)
{
    if (node.m_IsArray)
        return 4;
    if (node.m_Children.empty())
        return node.m_ByteSize > 0 ? static_cast<size_t>(node.m_ByteSize) : 0;
    size_t sum = 0;
    for (const TypeTree& child : node.m_Children)
        sum += MinStoredSizeOfNode(child);
    return sum;
}

size_t MinStoredSizeOfElement(const ScriptTransferContext& elementTemplate)
{
    TypeTree tree;
    TypeTreeBuilder builder(tree, 0);
    builder.BeginNode("data", "Generic Mono", nullptr, 0);
    BuildTypeTreeForScriptFields(elementTemplate, builder);
    builder.EndNode();
    return MinStoredSizeOfNode(tree);
}

// Entry i of the array, made (default-constructed) and stored when null.
MonoObject* GetOrCreateElement(MonoArray* managed, int32_t index, MonoClass* elementClass)
{
    MonoObject* element = mono_array_get(managed, MonoObject*, index);
    if (!element && (element = CreateScriptObjectLogged(elementClass)))
        mono_array_setref(managed, index, element);
    return element;
}

// A count read from the data, against what the elements need at least.
bool CheckNestedCount(BinaryReader& transfer, int32_t count, const ScriptTransferContext& elementTemplate)
{
    if (count == 0)
        return true;
    const size_t minSize = MinStoredSizeOfElement(elementTemplate);
    if (minSize > 0)
        return transfer.CheckArrayCount(count, minSize);
    if (count > 0 && count <= kMaxEmptyElementCount)
        return true;
    transfer.MarkCorrupted();
    return false;
}

template <class Pass>
void TransferNestedArray(const ScriptArrayField& array, const ScriptTransferContext& holder, Pass& transfer)
{
    const CommonScriptingClasses& common = *holder.commonClasses;
    ScriptTransferContext element = MakeScriptTransferContext(nullptr, array.elementClass, common, holder.depth + 1);
    if constexpr (Pass::kIsBuildingTypeTree)
    {
        transfer.BeginNode(array.name, mono_class_get_name(array.elementClass), nullptr, array.metaFlags);
        transfer.BeginArray("Array", "Array", 0);
        transfer.BeginNode("data", "Generic Mono", nullptr, 0);
        BuildTypeTreeForScriptFields(element, transfer);
        transfer.EndNode();
        transfer.EndArray();
        transfer.EndNode();
        return;
    }
    MonoArray* managed = GetTargetArray(array);
    int32_t count = 0;
    if constexpr (Pass::kIsReading)
    {
        count = transfer.ReadArraySize();
        if (!CheckNestedCount(transfer, count, element))
            return;
        if (array.target && (!managed || GetScriptingArrayLength(managed) != count))
        {
            // An existing array of the right length is kept with its elements.
            managed = NewArray(array.elementClass, static_cast<size_t>(count));
            InstallArray(array, managed, count);
        }
        else if (array.target && array.countField)
        {
            mono_field_set_value(array.target, array.countField, &count);
        }
    }
    else
    {
        count = GetElementCount(array, managed);
    }
    if constexpr (Pass::kIsWriting)
        transfer.WriteArraySize(count);
    if constexpr (Pass::kIsRemapping)
        transfer.PushMetaFlags(array.metaFlags);
    for (int32_t i = 0; i < count && !ArrayReadHasFailed(transfer); ++i)
    {
        // Without a target (a nested object that could not be made) the
        // elements are read and dropped.
        element.instance = managed ? GetOrCreateElement(managed, i, array.elementClass) : nullptr;
        WalkScriptFieldsOf(element, transfer);
    }
    if constexpr (Pass::kIsRemapping)
        transfer.PopMetaFlags();
}

template <class Pass>
void TransferArrayField(const ScriptTransferContext& holder, MonoClassField* field, Pass& transfer)
{
    ScriptArrayField array;
    array.holder = holder.instance;
    array.field = field;
    array.name = mono_field_get_name(field);
    if (!ResolveArrayType(array, mono_field_get_type(field), *holder.commonClasses))
        return;
    // Unlike a single nested field, a nested-class array too deep is skipped
    // and the walk goes on with the next field.
    if (array.kind == ElementKind::kNested &&
        (holder.depth > kMaxScriptNestingDepth || !IsNestableScriptClass(array.elementClass)))
        return;
    ResolveArrayTarget(array);
    switch (array.kind)
    {
    case ElementKind::kInt: TransferPlainArray<ScriptInt>(array, transfer); break;
    case ElementKind::kFloat: TransferPlainArray<float>(array, transfer); break;
    case ElementKind::kByte:
    case ElementKind::kBool: TransferPlainArray<uint8_t>(array, transfer); break;
    case ElementKind::kString: TransferStringArray(array, transfer); break;
    case ElementKind::kValue: TransferValueArray(array, transfer); break;
    case ElementKind::kReference: TransferReferenceArray(array, transfer); break;
    case ElementKind::kNested: TransferNestedArray(array, holder, transfer); break;
    case ElementKind::kSkip: return;
    }
    // The list goes (back) into its field in every pass: a null list field
    // holds a new empty list afterwards, a read one the list just filled.
    if (array.listClass && array.holder && array.target && !ArrayReadHasFailed(transfer))
        StoreScriptReferenceField(array.holder, array.field, array.target);
}
} // namespace

void TransferScriptArrayField(const ScriptTransferContext& holder, MonoClassField* field, TypeTreeBuilder& transfer)
{
    TransferArrayField(holder, field, transfer);
}

void TransferScriptArrayField(const ScriptTransferContext& holder, MonoClassField* field, BinaryWriter& transfer)
{
    TransferArrayField(holder, field, transfer);
}

void TransferScriptArrayField(const ScriptTransferContext& holder, MonoClassField* field, BinaryReader& transfer)
{
    TransferArrayField(holder, field, transfer);
}

void TransferScriptArrayField(const ScriptTransferContext& holder, MonoClassField* field, ReferenceRemapper& transfer)
{
    TransferArrayField(holder, field, transfer);
}
