#pragma once
// Quantised storage: packed bit vectors (floats, integers, unit quaternions),
// the compressed form of a mesh's channels and the compressed rotation curves
// of animation clips.
//
// A packed bit vector holds its items back to back, each written least
// significant bit first, bit 0 of a byte upwards. Floats are stored as
// fractions of [start, start + range] in m_BitSize bits; integers in the
// fewest bits their largest value needs; quaternions in 32 bits each (the
// largest component is dropped and rebuilt from the others).

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/SerializeTraits.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Mesh;

class PackedBitVector
{
public:
    // Which fields the vector stores: a float vector has a start and a range,
    // an integer vector a bit size, a quaternion vector only its items.
    enum class Form : uint8_t
    {
        kFloat,
        kInt,
        kQuaternion
    };

    explicit PackedBitVector(Form form = Form::kInt) : m_Form(form) {}

    Form GetForm() const { return m_Form; }
    uint32_t GetNumItems() const { return m_NumItems; }
    float GetStart() const { return m_Start; }
    float GetRange() const { return m_Range; }
    int GetBitSize() const { return m_BitSize; }
    const std::vector<uint8_t>& GetData() const { return m_Data; }

    // Float form. With `adjust` the bit size grows by ceil(log2(range)), so
    // the quantisation step stays about 2^-bitSize in absolute terms.
    void PackFloats(const float* values, size_t count, int bitSize, bool adjust);
    // `count` items from item `first` (-1: all from `first` on) into `out`.
    void UnpackFloats(float* out, size_t first, int count) const;

    // Integer form.
    void PackInts(const uint32_t* values, size_t count);
    void PackInts(const uint16_t* values, size_t count);
    // All items; the 16-bit form keeps each item's low half.
    void UnpackInts(uint32_t* out) const;
    void UnpackInts(uint16_t* out) const;

    // Quaternion form.
    void PackQuaternions(const Quaternionf* values, size_t count);
    void UnpackQuaternions(Quaternionf* out) const;

    // The bits one item takes in this vector.
    int GetItemBits() const { return m_Form == Form::kQuaternion ? 32 : m_BitSize; }
    // Whether what was read describes items that fit in the stored bytes:
    // a bit size of at most 32 and m_NumItems items within m_Data.
    bool IsConsistent() const;
    // Every field back to empty (the form stays).
    void Clear();

    static const char* GetTypeString() { return "PackedBitVector"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
    static constexpr bool kMayContainReferences = false;

private:
    template <class T>
    void PackIntsOf(const T* values, size_t count);
    template <class T>
    void UnpackIntsInto(T* out) const;
    void ResizeData(uint64_t bits);

    uint32_t m_NumItems = 0;
    float m_Range = 0.0f;
    float m_Start = 0.0f;
    std::vector<uint8_t> m_Data;
    uint8_t m_BitSize = 0;
    Form m_Form;
};

// The compressed channels of a mesh (meshes stored with m_MeshCompression
// 1, 2 or 3; all levels use the same bit sizes).
class CompressedMesh
{
public:
    CompressedMesh() = default;

    // Fills this record from the mesh's index buffer and channels.
    void Compress(const Mesh& mesh, int level);
    // Overwrites the mesh's index buffer and channels from this record. The
    // record must have passed CheckConsistency against that mesh's width.
    void Decompress(Mesh& mesh) const;
    // Why this record cannot be decompressed (empty when it can): item
    // counts beyond the stored bits, bit sizes above 32, channel item counts
    // that disagree with the vertex count, or a weight walk that runs past
    // the vertices or the bone-index list.
    std::string CheckConsistency() const;

    PackedBitVector m_Vertices{PackedBitVector::Form::kFloat};
    PackedBitVector m_UV{PackedBitVector::Form::kFloat};
    PackedBitVector m_BindPoses{PackedBitVector::Form::kFloat};
    PackedBitVector m_Normals{PackedBitVector::Form::kFloat};
    PackedBitVector m_Tangents{PackedBitVector::Form::kFloat};
    PackedBitVector m_Weights;
    PackedBitVector m_NormalSigns;
    PackedBitVector m_TangentSigns;
    PackedBitVector m_BoneIndices;
    PackedBitVector m_Triangles;

    static const char* GetTypeString() { return "CompressedMesh"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
    static constexpr bool kMayContainReferences = false;
};

// One key of a rotation curve.
struct QuaternionCurveKey
{
    float time = 0.0f;
    Quaternionf value = Quaternionf::identity();
    Quaternionf inSlope = Quaternionf(0.0f, 0.0f, 0.0f, 0.0f);
    Quaternionf outSlope = Quaternionf(0.0f, 0.0f, 0.0f, 0.0f);
};

// A rotation curve as the packers take and give it: the bone path, the keys
// and the wrap modes before the first and after the last key.
struct QuaternionCurveKeys
{
    std::string path;
    std::vector<QuaternionCurveKey> keys;
    int32_t preInfinity = 0;
    int32_t postInfinity = 0;
};

class CompressedAnimationCurve
{
public:
    // Times in hundredths of a second (shifted so none is negative), values
    // as packed quaternions, slopes in 6 bits: only the in-slopes unless one
    // of them holds a NaN, then the out-slopes after them.
    void CompressQuaternionCurve(const QuaternionCurveKeys& curve);
    // Replaces `out`'s keys, wrap modes and path. Out-slopes equal the
    // in-slopes when only in-slopes were stored. False, with no keys, when a
    // vector read from a file claims more items than its bytes hold; values
    // or slopes missing for some keys read as identity and zero.
    bool DecompressQuaternionCurve(QuaternionCurveKeys& out) const;

    std::string m_Path;
    PackedBitVector m_Times;
    PackedBitVector m_Values{PackedBitVector::Form::kQuaternion};
    PackedBitVector m_Slopes{PackedBitVector::Form::kFloat};
    int32_t m_PreInfinity = 0;
    int32_t m_PostInfinity = 0;

    static const char* GetTypeString() { return "CompressedAnimationCurve"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
    static constexpr bool kMayContainReferences = false;
};

template <class TransferFunction>
void PackedBitVector::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_NumItems);
    if (m_Form == Form::kFloat)
    {
        TRANSFER(m_Range);
        TRANSFER(m_Start);
    }
    TRANSFER(m_Data);
    if (m_Form != Form::kQuaternion)
        TRANSFER(m_BitSize);
    transfer.Align();
}

template <class TransferFunction>
void CompressedMesh::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Vertices);
    TRANSFER(m_UV);
    TRANSFER(m_BindPoses);
    TRANSFER(m_Normals);
    TRANSFER(m_Tangents);
    TRANSFER(m_Weights);
    TRANSFER(m_NormalSigns);
    TRANSFER(m_TangentSigns);
    TRANSFER(m_BoneIndices);
    TRANSFER(m_Triangles);
}

template <class TransferFunction>
void CompressedAnimationCurve::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Path);
    transfer.Align();
    TRANSFER(m_Times);
    TRANSFER(m_Values);
    TRANSFER(m_Slopes);
    TRANSFER(m_PreInfinity);
    TRANSFER(m_PostInfinity);
}
