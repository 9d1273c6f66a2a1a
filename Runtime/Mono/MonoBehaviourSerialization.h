#pragma once
// Script fields in the four transfer passes. A script component keeps its
// data in the fields of its managed instance; after the native part of the
// behaviour (MonoBehaviour.cpp) each pass walks those fields by reflection:
// base classes first (stopping at MonoBehaviour and ScriptableObject), then
// the class's own fields in declaration order, each handled by its kind
// (numbers, strings, the engine's value types transferred in place, engine
// object references, nested serializable classes, arrays and lists).
//
// The binary read is positional: the stream holds exactly the fields this
// walk selects for the class, so the same selection and the same kinds run in
// all four passes, and a field left out (an unsupported enum, a script's own
// struct, a style until its subsystem exists) is left out of every
// pass. Passes with an instance may create objects in it: missing nested
// objects, curves, list objects and nested array elements are made and stored.
//
// The reader never trusts counts: strings and arrays take the reader's bounded
// counts, and once the data is found damaged the walk stores nothing more, so
// what was not read keeps the value the constructor gave it.
//
// Runs on the thread of the transfer (the loading thread reads too); no lock
// of its own.

#include "Runtime/Mono/MonoIncludes.h"

#include <cstdint>
#include <string>

class BinaryReader;
class BinaryWriter;
class MonoBehaviour;
class ReferenceRemapper;
class TypeTreeBuilder;
struct CommonScriptingClasses;

// The state of one walk over the fields of one managed class.
struct ScriptTransferContext
{
    // The object whose fields are transferred; null only in type-tree
    // template walks (the element layout of a nested-class array).
    MonoObject* instance = nullptr;
    // The class whose declared fields are walked (a base class, or a nested
    // object's declared class, not necessarily the instance's own class).
    MonoClass* klass = nullptr;
    bool serializePrivate = false;
    const CommonScriptingClasses* commonClasses = nullptr;
    // 0 for the script's own object; nested objects and array elements one
    // deeper than their holder.
    int32_t depth = 0;
};

// Meta flags of every script field node; bool and byte fields add 0x100.
constexpr uint32_t kScriptFieldMetaFlags = 0x800;
constexpr uint32_t kScriptByteFieldMetaFlags = 0x900;
// A context deeper than this ends its walk at the first nested-object field
// and skips its nested-class arrays.
constexpr int32_t kMaxScriptNestingDepth = 7;

// The class's own attributes (not inherited) include SerializePrivateVariables.
bool HasSerializePrivateVariables(MonoClass* klass, const CommonScriptingClasses& common);
// "PPtr<$" + the class's name without namespace + ">", at any length.
std::string MakeScriptPPtrTypeName(MonoClass* klass);
// The context of a walk over klass (attributes read from it) at that depth.
ScriptTransferContext MakeScriptTransferContext(MonoObject* instance, MonoClass* klass,
                                                const CommonScriptingClasses& common, int32_t depth);

// The stored form of the native curve that a script's AnimationCurve wraps.
// The curve class lives in the animation library, above this one, so that
// library installs its transfer when it registers. Until one is installed,
// curve fields are left out of every pass (no node, no bytes, no object made).
// `curve` is the managed curve, null in type-tree template walks; a curve
// holding no native curve writes the empty curve and keeps nothing it reads.
class ScriptCurveFieldTransfer
{
public:
    virtual void Transfer(MonoObject* curve, const char* name, TypeTreeBuilder& transfer) = 0;
    virtual void Transfer(MonoObject* curve, const char* name, BinaryWriter& transfer) = 0;
    virtual void Transfer(MonoObject* curve, const char* name, BinaryReader& transfer) = 0;

protected:
    ~ScriptCurveFieldTransfer() = default;
};
// Null uninstalls. Read by every walk, on any thread.
void SetScriptCurveFieldTransfer(ScriptCurveFieldTransfer* transfer);

// What a script's GUIStyle needs after its fields were read: the style class
// and its native record live in the GUI library, above this one, so that
// library installs it when it registers. Until one is installed, style fields
// are left out of every pass (no node, no bytes, no object made). Once it is,
// a style is a nested object like any other, and after the walk over its own
// fields the read pass (and the reference pass when it writes identifiers
// back) hands the style to AfterRead.
class ScriptGUIStyleFieldSupport
{
public:
    virtual void AfterRead(MonoObject* style) = 0;

protected:
    ~ScriptGUIStyleFieldSupport() = default;
};
// Null uninstalls. Read by every walk, on any thread.
void SetScriptGUIStyleFieldSupport(ScriptGUIStyleFieldSupport* support);

// The four field walks.
void BuildTypeTreeForScriptFields(const ScriptTransferContext& context, TypeTreeBuilder& transfer);
void WriteScriptFields(const ScriptTransferContext& context, BinaryWriter& transfer);
void ReadScriptFields(const ScriptTransferContext& context, BinaryReader& transfer);
void RemapScriptFieldReferences(const ScriptTransferContext& context, ReferenceRemapper& transfer);

// The script fields of a behaviour, after its native part: a walk from the
// root context (its instance and script class, depth 0) when it has an
// instance and a script manager exists; nothing otherwise. The read logs one
// error naming the behaviour and its script when the data turns out damaged.
void TransferScriptFieldsOfBehaviour(MonoBehaviour& behaviour, TypeTreeBuilder& transfer);
void TransferScriptFieldsOfBehaviour(MonoBehaviour& behaviour, BinaryWriter& transfer);
void TransferScriptFieldsOfBehaviour(MonoBehaviour& behaviour, BinaryReader& transfer);
void TransferScriptFieldsOfBehaviour(MonoBehaviour& behaviour, ReferenceRemapper& transfer);
