#pragma once
// Transfer functions: how a class lists its serialized fields once for the
// four passes (TypeTreeBuilder, BinaryWriter, BinaryReader, ReferenceRemapper).
//
// ---- An engine class
//
// Header:
//     #include "Runtime/Serialize/SerializeUtility.h"
//     class Light : public Behaviour
//     {
//         VELTO_DECLARE_CLASS(Light, Behaviour)
//         VELTO_DECLARE_TRANSFER(Light)
//     public:
//         ...
//     };
//
// Source:
//     #include "Runtime/Serialize/TransferFunctions.h"
//     VELTO_IMPLEMENT_TRANSFER(Light)
//
//     template <class TransferFunction>
//     void Light::Transfer(TransferFunction& transfer)
//     {
//         transfer.SetVersion(2);                       // version of the class's node (default 1)
//         TRANSFER(m_Color);                             // field name = member name
//         TRANSFER_WITH_FLAGS(m_Cookie, kStrongReferenceFlag);
//         transfer.Transfer(m_Range, "range");          // a field stored under another name
//         transfer.TransferWithTypeName(m_Layer, "m_Layer", "UInt32");  // another type name, same bytes
//         TRANSFER(m_Enabled);                           // a 1-byte field...
//         transfer.Align();                              // ...is followed by alignment
//         TRANSFER(m_Name);                              // a string field...
//         transfer.Align();                              // ...too: the writer leaves it to us
//     }
//
// The base class's part is transferred first by the generated per-pass
// functions; the template lists only the class's own fields. Passes:
// VirtualBuildTypeTree opens the root node "Base" typed with the class name
// (VELTO_IMPLEMENT_TRANSFER_WITH_ROOT(TYPE, "Name") names it otherwise).
//
// Fields: any type with SerializeTraits (SerializeTraits.h): numbers, bool,
// enumerations, std::string and allocator strings, std::vector /
// AllocatorVector / GrowableArray of anything transferable, std::map,
// std::pair, PPtr<T> and CachedPPtr<T>, the math records, and structs
// declared with VELTO_DECLARE_SERIALIZE:
//
//     struct Keyframe
//     {
//         float time;
//         Vector3f value;
//         VELTO_DECLARE_SERIALIZE_NO_PPTR(Keyframe)
//     };
//     template <class TransferFunction>
//     void Keyframe::Transfer(TransferFunction& transfer)
//     {
//         TRANSFER(time);
//         TRANSFER(value);
//     }
//
// Alignment: the stream aligns to 4 bytes only where a transfer calls
// `transfer.Align()` (counted from the start of the cache). Arrays of 1-byte
// elements and raw blocks align themselves; so does the reader after a string
// (and the writer after a string inside an array or a pair), but after a
// string field the writer needs the transfer's own Align.
//
// Raw bytes: transfer.TransferTypelessData("m_Data", bytes) with a
// std::vector<uint8_t> or GrowableArray<uint8_t> ("TypelessData": count,
// bytes, alignment).
//
// Resource images: before an array whose data may lie in a side file,
//     if constexpr (TransferFunction::kIsReading)
//         transfer.SetActiveResourceImage(ResourceImage::kResourceImage);
//
// Where the passes must differ, test the pass at compile time:
//     if constexpr (TransferFunction::kIsReading) { ...apply what was read... }
// (also kIsWriting, kIsBuildingTypeTree, kIsRemapping).
//
// ---- Running the passes on an object
//
//     TypeTree tree; GenerateTypeTreeForObject(object, &tree);
//
//     BlockMemoryCacher cache;
//     BinaryWriter writer(0, -2);                  // kSerializeFileReferences for files
//     writer.GetCacheWriter().Init(cache);
//     object.VirtualWriteFields(writer);
//     writer.GetCacheWriter().Finish();
//
//     BinaryReader reader(0);
//     reader.GetCacheReader().Init(cache, 0, cache.GetSize());
//     copy.VirtualReadFields(reader);
//     size_t end = reader.GetCacheReader().End();
//
//     ReferenceRemapper remapper(0, /*writeBack*/ true);
//     remapper.SetGenerateIDFunctor(&functor);
//     object.VirtualRemapReferences(remapper);

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/BinaryReader.h"
#include "Runtime/Serialize/BinaryWriter.h"
#include "Runtime/Serialize/ReferenceRemapper.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/SerializeTraitsMath.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Serialize/SwappedBinaryReader.h"
#include "Runtime/Serialize/TransferFlags.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Serialize/TypeTreeBuilder.h"

#define VELTO_IMPLEMENT_TRANSFER_WITH_ROOT(TYPE, ROOT_TYPE_NAME)                                                       \
    void TYPE::BuildTypeTree(TypeTreeBuilder& transfer)                                                                \
    {                                                                                                                  \
        Super::BuildTypeTree(transfer);                                                                                \
        Transfer(transfer);                                                                                            \
    }                                                                                                                  \
    void TYPE::WriteFields(BinaryWriter& transfer)                                                                     \
    {                                                                                                                  \
        Super::WriteFields(transfer);                                                                                  \
        Transfer(transfer);                                                                                            \
    }                                                                                                                  \
    void TYPE::ReadFields(BinaryReader& transfer)                                                                      \
    {                                                                                                                  \
        Super::ReadFields(transfer);                                                                                   \
        Transfer(transfer);                                                                                            \
    }                                                                                                                  \
    void TYPE::RemapReferences(ReferenceRemapper& transfer)                                                            \
    {                                                                                                                  \
        Super::RemapReferences(transfer);                                                                              \
        Transfer(transfer);                                                                                            \
    }                                                                                                                  \
    void TYPE::VirtualBuildTypeTree(TypeTreeBuilder& transfer)                                                         \
    {                                                                                                                  \
        transfer.BeginNode("Base", (ROOT_TYPE_NAME), this, 0);                                                         \
        BuildTypeTree(transfer);                                                                                       \
        transfer.EndNode();                                                                                            \
    }                                                                                                                  \
    void TYPE::VirtualWriteFields(BinaryWriter& transfer)                                                              \
    {                                                                                                                  \
        WriteFields(transfer);                                                                                         \
    }                                                                                                                  \
    void TYPE::VirtualReadFields(BinaryReader& transfer)                                                               \
    {                                                                                                                  \
        ReadFields(transfer);                                                                                          \
    }                                                                                                                  \
    void TYPE::VirtualRemapReferences(ReferenceRemapper& transfer)                                                     \
    {                                                                                                                  \
        RemapReferences(transfer);                                                                                     \
    }

#define VELTO_IMPLEMENT_TRANSFER(TYPE) VELTO_IMPLEMENT_TRANSFER_WITH_ROOT(TYPE, TYPE::GetClassStringStatic())
