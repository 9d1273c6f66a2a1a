#pragma once
// Arrays (T[]) and lists (the core library's List<T>) of script fields, and
// what the field walk and the array transfers share. Internal to the
// two serialization units of Runtime/Mono.
//
// A list is transferred exactly like an array of its element type: its item
// count is the element count, and its backing array is what is replaced on
// reading. Element kinds come in a fixed order; plain kinds (numbers, bytes,
// bools, strings, the engine's value types) go through one temporary native
// vector per transfer, references and nested-class elements one by one.

#include "Runtime/Mono/MonoBehaviourSerialization.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferFlags.h"

#include <cstdint>

// ---- Shared with the field walk

// The engine value types a script field can hold, transferred in place as
// the native records of the same layout.
enum class ScriptValueKind
{
    kNone,
    kVector2,
    kVector3,
    kVector4,
    kRect,
    kQuaternion,
    kMatrix4x4,
    kColor,
    kColor32,
    kLayerMask,
};
ScriptValueKind ClassifyScriptValueType(MonoClass* klass, const CommonScriptingClasses& common);

// How an enum is stored: by its underlying byte or int; other enums are not.
enum class ScriptEnumStorage
{
    kByte,
    kInt,
    kUnsupported,
};
ScriptEnumStorage GetScriptEnumStorage(MonoClass* enumClass);
// "Unsupported enum type: %s" with the field name, at the given source and line.
void LogUnsupportedScriptEnum(const char* fieldName, const char* sourceFile, int32_t line);

// A class whose references are stored as engine object references.
bool IsScriptEngineObjectClass(MonoClass* klass);
// A class whose objects are stored inline by their fields: marked
// serializable, not from the core library, from a loaded script image.
bool IsNestableScriptClass(MonoClass* klass);
// A new object of the class with its default constructor run (an exception
// is logged and the object used anyway); null when none can be made.
MonoObject* CreateScriptObjectLogged(MonoClass* klass);

// The identifier a reference field holds (0 for null).
int32_t GetScriptReferenceInstanceID(MonoObject* object);
// The managed object of the identifier for a field or element of the
// declared class: null for 0, for a missing object, and for an object the
// declared class cannot hold. loadingThread: resolved as the loading thread must.
MonoObject* ResolveScriptReference(int32_t instanceID, bool loadingThread, MonoClass* declaredClass);

// Stores a reference through the runtime's field store (its write barrier).
void StoreScriptReferenceField(MonoObject* holder, MonoClassField* field, MonoObject* value);

// LayerMask's native record: "BitField" (version 2), UInt32 "m_Bits".
struct ScriptBitField
{
    uint32_t m_Bits = 0;
    VELTO_DECLARE_SERIALIZE_NO_PPTR(BitField)
    static constexpr int32_t kMinSerializedSize = 4;
};

template <class TransferFunction>
void ScriptBitField::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    TRANSFER(m_Bits);
}

// A script int: stored as 4 bytes like SInt32, named "int" in the type tree.
struct ScriptInt
{
    int32_t value = 0;
};

template <>
struct SerializeTraits<ScriptInt>
{
    static const char* GetTypeString() { return "int"; }
    template <class TransferFunction>
    static void Transfer(ScriptInt& data, TransferFunction& transfer)
    {
        transfer.TransferBasicData(data.value);
    }
    static constexpr int32_t kStoredSize = 4;
    static constexpr int32_t kMinStoredSize = 4;
    static constexpr bool kMinStoredSizeIsExact = true;
    static constexpr bool kIsBulkCopyable = true;
    static constexpr bool kMayContainReferences = false;
};

// ---- The array transfers, called by the field walk for every field whose
// type is a single-dimension array or a generic instance. Fields of other
// generic types and of unsupported element kinds are skipped silently (an
// unsupported enum is logged) in every pass.

void TransferScriptArrayField(const ScriptTransferContext& holder, MonoClassField* field, TypeTreeBuilder& transfer);
void TransferScriptArrayField(const ScriptTransferContext& holder, MonoClassField* field, BinaryWriter& transfer);
void TransferScriptArrayField(const ScriptTransferContext& holder, MonoClassField* field, BinaryReader& transfer);
void TransferScriptArrayField(const ScriptTransferContext& holder, MonoClassField* field, ReferenceRemapper& transfer);

// The walks by pass, for code written once for the four passes.
inline void WalkScriptFieldsOf(const ScriptTransferContext& context, TypeTreeBuilder& transfer)
{
    BuildTypeTreeForScriptFields(context, transfer);
}
inline void WalkScriptFieldsOf(const ScriptTransferContext& context, BinaryWriter& transfer)
{
    WriteScriptFields(context, transfer);
}
inline void WalkScriptFieldsOf(const ScriptTransferContext& context, BinaryReader& transfer)
{
    ReadScriptFields(context, transfer);
}
inline void WalkScriptFieldsOf(const ScriptTransferContext& context, ReferenceRemapper& transfer)
{
    RemapScriptFieldReferences(context, transfer);
}
