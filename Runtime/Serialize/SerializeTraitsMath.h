/*
 * Gives each math record its `SerializeTraits` specialization, so that one `Transfer` template
 * serves every pass. The shared base supplies the size and copy constants, while each
 * specialization supplies a type name and the ordered list of fields. Arrays of bulk-copyable
 * records can move as raw bytes without running `Transfer`, so the field list, the memory layout
 * and `kSize` must agree. `ColorRGBA32` goes through a temporary word and `Matrix4x4f` reorders
 * its elements, so these two need the most care when changed.
 */
#pragma once
// Serialized forms of the math records: one named type each, fields in the
// order below. Vector3f, Vector4f, Quaternionf and both colour forms carry
// kVectorRecordFlag; Rectf and the "ColorRGBA" of ColorRGBA32 are version 2.
// Matrix4x4f is stored row by row (e00, e01, e02, e03, e10, ...) while its
// memory is column-major, so eRC is element [R + 4C].

#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/SerializeTraits.h"

#include <cstring>

// Records whose memory is their stream: floats (or bytes) in field order.
template <class T, int32_t kSize>
struct SerializeTraitsForMathRecord
{
    static constexpr int32_t kStoredSize = kSize;
    // Bounds a count read from data: with 100 bytes left, an array of 12-byte records can hold at
    // most 8 elements.
    static constexpr int32_t kMinStoredSize = kSize;
    static constexpr bool kMinStoredSizeIsExact = true;
    // A record with padding, say 16 bytes in memory for 12 stored, yields false here and is
    // transferred field by field. Equal size doesn't prove equal order, so a type whose fields are
    // stored in another order must override this.
    static constexpr bool kIsBulkCopyable = sizeof(T) == kSize;
    static constexpr bool kMayContainReferences = false;
};

template <>
struct SerializeTraits<Vector2f> : SerializeTraitsForMathRecord<Vector2f, 8>
{
    static const char* GetTypeString() { return "Vector2f"; }
    template <class TransferFunction>
    static void Transfer(Vector2f& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.x, "x");
        transfer.Transfer(data.y, "y");
    }
};

template <>
struct SerializeTraits<Vector3f> : SerializeTraitsForMathRecord<Vector3f, 12>
{
    static const char* GetTypeString() { return "Vector3f"; }
    template <class TransferFunction>
    static void Transfer(Vector3f& data, TransferFunction& transfer)
    {
        transfer.AddMetaFlag(kVectorRecordFlag);
        transfer.Transfer(data.x, "x");
        transfer.Transfer(data.y, "y");
        transfer.Transfer(data.z, "z");
    }
};

template <>
struct SerializeTraits<Vector4f> : SerializeTraitsForMathRecord<Vector4f, 16>
{
    static const char* GetTypeString() { return "Vector4f"; }
    template <class TransferFunction>
    static void Transfer(Vector4f& data, TransferFunction& transfer)
    {
        transfer.AddMetaFlag(kVectorRecordFlag);
        transfer.Transfer(data.x, "x");
        transfer.Transfer(data.y, "y");
        transfer.Transfer(data.z, "z");
        transfer.Transfer(data.w, "w");
    }
};

template <>
struct SerializeTraits<Quaternionf> : SerializeTraitsForMathRecord<Quaternionf, 16>
{
    static const char* GetTypeString() { return "Quaternionf"; }
    template <class TransferFunction>
    static void Transfer(Quaternionf& data, TransferFunction& transfer)
    {
        transfer.AddMetaFlag(kVectorRecordFlag);
        transfer.Transfer(data.x, "x");
        transfer.Transfer(data.y, "y");
        transfer.Transfer(data.z, "z");
        transfer.Transfer(data.w, "w");
    }
};

template <>
struct SerializeTraits<ColorRGBAf> : SerializeTraitsForMathRecord<ColorRGBAf, 16>
{
    // `ColorRGBA32` returns the same type name for a different layout: four floats in 16 bytes
    // here, one 4-byte word there. The version set there is what tells the two apart.
    static const char* GetTypeString() { return "ColorRGBA"; }
    template <class TransferFunction>
    static void Transfer(ColorRGBAf& data, TransferFunction& transfer)
    {
        transfer.AddMetaFlag(kVectorRecordFlag);
        transfer.Transfer(data.r, "r");
        transfer.Transfer(data.g, "g");
        transfer.Transfer(data.b, "b");
        transfer.Transfer(data.a, "a");
    }
};

// One UInt32 "rgba" holding the four bytes as they lie in memory (r first).
template <>
struct SerializeTraits<ColorRGBA32> : SerializeTraitsForMathRecord<ColorRGBA32, 4>
{
    static const char* GetTypeString() { return "ColorRGBA"; }
    template <class TransferFunction>
    static void Transfer(ColorRGBA32& data, TransferFunction& transfer)
    {
        // The copies below move a whole word starting at `r`, so the colour must be exactly four
        // bytes.
        static_assert(sizeof(ColorRGBA32) == sizeof(uint32_t));
        transfer.SetVersion(2);
        transfer.AddMetaFlag(kVectorRecordFlag);
        if constexpr (TransferFunction::kIsBuildingTypeTree)
        {
            // The node describes the colour's own four bytes.
            uint32_t word = 0;
            // The node gets the address of `data` because the address of the local `word` would
            // have no relation to the record. `word` only gives `TransferBasicData` its type.
            transfer.BeginNode("rgba", "UInt32", &data, 0);
            transfer.TransferBasicData(word);
            transfer.EndNode();
        }
        else
        {
            uint32_t word;
            // Loads the current colour before the transfer, so a writing pass has a value to
            // store. On a little-endian machine `r` ends up in the lowest byte of the word.
            std::memcpy(&word, &data.r, sizeof(word));
            transfer.Transfer(word, "rgba");
            // The transfer changed only the local word, so reading must copy it back; the other
            // passes leave the colour as it was.
            if constexpr (TransferFunction::kIsReading)
                std::memcpy(&data.r, &word, sizeof(word));
        }
    }
};

template <>
struct SerializeTraits<Rectf> : SerializeTraitsForMathRecord<Rectf, 16>
{
    static const char* GetTypeString() { return "Rectf"; }
    template <class TransferFunction>
    static void Transfer(Rectf& data, TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(data.x, "x");
        transfer.Transfer(data.y, "y");
        transfer.Transfer(data.width, "width");
        transfer.Transfer(data.height, "height");
    }
};

template <>
struct SerializeTraits<AABB> : SerializeTraitsForMathRecord<AABB, 24>
{
    static const char* GetTypeString() { return "AABB"; }
    template <class TransferFunction>
    static void Transfer(AABB& data, TransferFunction& transfer)
    {
        // Both members are transferred as nested records, 12 bytes each, which makes up the 24 of
        // `kSize`.
        transfer.Transfer(data.m_Center, "m_Center");
        transfer.Transfer(data.m_Extent, "m_Extent");
    }
};

// Memory and stream are both 64 bytes, so the base's size test alone would allow bulk copying and
// arrays of matrices would come out transposed. The constant redeclared at the end of this struct
// hides the base's.
template <>
struct SerializeTraits<Matrix4x4f> : SerializeTraitsForMathRecord<Matrix4x4f, 64>
{
    static const char* GetTypeString() { return "Matrix4x4f"; }
    template <class TransferFunction>
    static void Transfer(Matrix4x4f& data, TransferFunction& transfer)
    {
        static const char* const kNames[16] = {"e00", "e01", "e02", "e03", "e10", "e11", "e12", "e13",
                                               "e20", "e21", "e22", "e23", "e30", "e31", "e32", "e33"};
        // Rows must stay in the outer loop, since the nesting sets the stream order. Row 1, column
        // 2 is the seventh float, named `kNames[6]`, "e12", and lies at memory element 1 + 4 * 2 =
        // 9.
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                transfer.Transfer(data.Get(row, column), kNames[row * 4 + column]);
    }
    // Memory order differs from the stream's.
    static constexpr bool kIsBulkCopyable = false;
};
