/*
 * Turns float, integer and rotation arrays into tightly packed bits and back, and builds mesh and
 * rotation curve compression on top of that. Packing goes through a writer that ORs bits into a
 * zeroed byte array sized beforehand; unpacking reads the same widths in the same order, so the
 * two sides must change together. The mesh code flattens channels into plain arrays, packs them,
 * and rebuilds dropped parts such as a normal's z or a fourth skin weight on the way back. Stored
 * data has to pass the consistency checks before it is unpacked, because the bit reader does no
 * bounds checks of its own.
 */
#include "Runtime/Filters/Mesh/CompressedMesh.h"

#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// memcpy of nothing from an empty array's null pointer is still undefined.
void CopyBytes(void* destination, const void* source, size_t size)
{
    if (size > 0)
        std::memcpy(destination, source, size);
}

// 2^bits - 1, also for 32 bits.
uint32_t MaxItemValue(int bits)
{
    // The shift is done in 64 bits because shifting a 32-bit one by 32 is undefined. 10 bits give
    // 1023.
    return bits <= 0 ? 0u : uint32_t((uint64_t(1) << bits) - 1u);
}

// Sequential bit access over a byte array, least significant bit first.
class BitWriter
{
public:
    // Keeps a reference, so the array must outlive the writer. It must already have its final size
    // and be all zero, since Write neither grows nor clears it.
    explicit BitWriter(std::vector<uint8_t>& data) : m_Data(data) {}
    // Masks the value to its width, shifts it to the current bit within the byte and ORs it in a
    // byte at a time. Writing 5 in 3 bits at bit 6 gives the window 5 << 6 = 0x140: byte 0 gains
    // 0x40, byte 1 gains 0x01, and the position moves to 9.
    void Write(uint32_t value, int bits)
    {
        if (bits <= 0)
            return;
        // An item of up to 32 bits touches at most 5 bytes.
        uint64_t window = uint64_t(value & MaxItemValue(bits)) << (m_Bit & 7);
        // Stops as soon as the rest of the window is zero, so high zero bits are not written and
        // rely on the array having been zeroed.
        for (size_t byte = size_t(m_Bit >> 3); window != 0; ++byte, window >>= 8)
            m_Data[byte] |= uint8_t(window);
        // Advances by the full width even when the value had leading zeros; the reader counts on
        // fixed-width items.
        m_Bit += uint64_t(bits);
    }

private:
    std::vector<uint8_t>& m_Data;
    uint64_t m_Bit = 0;
};

// Counterpart of BitWriter. The caller must make sure that the items it asks for lie within the
// data, which is what PackedBitVector::IsConsistent establishes.
class BitReader
{
public:
    // A start bit is enough to begin at a later item, since items in one vector have the same
    // width.
    BitReader(const std::vector<uint8_t>& data, uint64_t firstBit) : m_Data(data), m_Bit(firstBit) {}
    uint32_t Read(int bits)
    {
        // Zero-bit items have no bytes behind them, so this must return before the data is
        // touched.
        if (bits <= 0)
            return 0;
        const size_t byte = size_t(m_Bit >> 3);
        const int shift = int(m_Bit & 7);
        uint64_t window = 0;
        // Eight bytes are plenty: a shift of at most 7 plus 32 bits needs 39. The fast path is
        // taken only when all eight exist.
        if (byte + sizeof(window) <= m_Data.size())
        {
            // Little-endian: the bytes load in stream order.
            std::memcpy(&window, m_Data.data() + byte, sizeof(window));
        }
        else
        {
            // Near the end: only the bytes the item covers.
            const size_t count = size_t(shift + bits + 7) >> 3;
            // With a shift of 6 and 3 bits, the count is (6 + 3 + 7) >> 3 = 2 bytes. A fixed
            // eight-byte load here would run past the array.
            for (size_t i = 0; i < count; ++i)
                window |= uint64_t(m_Data[byte + i]) << (8 * i);
        }
        m_Bit += uint64_t(bits);
        return uint32_t((window >> shift) & MaxItemValue(bits));
    }

private:
    const std::vector<uint8_t>& m_Data;
    uint64_t m_Bit;
};

// A float's fraction of the range as an item of `bits` bits. A range of 0
// (every value equal) or a value outside the float range would make the
// fraction NaN; those store 0, so they come back as the start.
uint32_t QuantiseFraction(float fraction, int bits)
{
    // Written as a negated comparison so that NaN lands here together with zero and negative
    // fractions.
    if (!(fraction > 0.0f))
        return 0;
    fraction = std::min(fraction, 1.0f);
    const uint32_t maxValue = MaxItemValue(bits);
    const float scaled = fraction * float(maxValue);
    // float(2^32 - 1) rounds up to 2^32, past what an item holds.
    if (double(scaled) >= double(maxValue))
        return maxValue;
    // Truncates rather than rounds: a fraction of 0.5 in 8 bits is 127.5 and is stored as 127.
    return uint32_t(scaled);
}

// A non-negative time in whole hundredths; NaN and times beyond what an item
// holds saturate instead of converting out of range.
uint32_t HundredthsOf(float time)
{
    // The fraction of a hundredth is cut off, so 1.239 becomes 123.
    const float hundredths = time * 100.0f;
    if (!(hundredths > 0.0f))
        return 0;
    if (double(hundredths) >= double(std::numeric_limits<uint32_t>::max()))
        return std::numeric_limits<uint32_t>::max();
    return uint32_t(hundredths);
}

// A 3-bit header, one component of 9 bits and two of 10 bits.
constexpr int kQuaternionBits = 32;
// 63 steps over the whole slope range; slopes spanning 6.3 are stored in steps of 0.1.
constexpr int kSlopeBits = 6;
} // namespace

void PackedBitVector::Clear()
{
    m_NumItems = 0;
    m_Range = 0.0f;
    m_Start = 0.0f;
    m_Data.clear();
    m_BitSize = 0;
}

// Rounds up to whole bytes, so 9 bits take 2. It uses assign rather than resize because old
// contents must become zero too: BitWriter only ORs.
void PackedBitVector::ResizeData(uint64_t bits)
{
    m_Data.assign(size_t((bits + 7) / 8), 0);
}

// Guards the unpackers against counts and widths read from a file. The quaternion form skips the
// width test because its m_BitSize is neither stored nor used. Spare bytes at the end are
// accepted.
bool PackedBitVector::IsConsistent() const
{
    if (m_Form != Form::kQuaternion && m_BitSize > 32)
        return false;
    // Multiplied in 64 bits, as a 32-bit item count times 32 bits would overflow 32.
    return uint64_t(m_NumItems) * uint64_t(GetItemBits()) <= uint64_t(m_Data.size()) * 8u;
}

// Finds the smallest value and the spread, settles the width, then stores each value as its
// fraction of that spread. All values share one start and range, so a single outlier coarsens
// every item.
void PackedBitVector::PackFloats(const float* values, size_t count, int bitSize, bool adjust)
{
    // With these starting values the first ordinary number replaces both. A NaN fails the
    // comparisons in min and max and leaves the limits alone.
    float minValue = std::numeric_limits<float>::infinity();
    float maxValue = -std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < count; ++i)
    {
        minValue = std::min(minValue, values[i]);
        maxValue = std::max(maxValue, values[i]);
    }
    if (count == 0)
        minValue = maxValue = 0.0f;
    m_Start = minValue;
    m_Range = maxValue - minValue;

    int bits = bitSize;
    // With bitSize 16, a range of 4 gives 16 + 2 = 18 bits and a range of 0.25 gives 16 - 2 = 14,
    // which keeps the step near 2^-16 in both cases.
    if (adjust)
    {
        // A range of 0 has no logarithm and a non-finite one no useful one:
        // one bit is then as good as any.
        if (m_Range > 0.0f && std::isfinite(m_Range))
            bits = bitSize + int(std::ceil(std::log2(m_Range)));
        else
            bits = 1;
    }
    // An adjusted width is kept at 1 or more, because a tiny range could otherwise bring it to
    // zero or below, and CompressedMesh::CheckConsistency refuses float items of 0 bits. More than
    // 32 would not fit an item.
    bits = std::clamp(bits, adjust ? 1 : 0, 32);
    m_BitSize = uint8_t(bits);

    m_NumItems = uint32_t(count);
    ResizeData(uint64_t(count) * uint64_t(bits));
    // For a range of 0 this is infinite and the product below is NaN, which QuantiseFraction turns
    // into 0.
    const float scale = 1.0f / m_Range;
    BitWriter writer(m_Data);
    for (size_t i = 0; i < count; ++i)
        writer.Write(QuantiseFraction((values[i] - m_Start) * scale, bits), bits);
}

// Writes no more than the items that exist from `first` on; slots of `out` beyond those are left
// as they were.
void PackedBitVector::UnpackFloats(float* out, size_t first, int count) const
{
    // Compared before subtracting, since a `first` past the end would wrap around to a huge count.
    const size_t available = first < m_NumItems ? m_NumItems - first : 0;
    const size_t n = count < 0 ? available : std::min(size_t(count), available);
    if (m_BitSize == 0)
    {
        // No bits: every item is the start.
        std::fill(out, out + n, m_Start);
        return;
    }
    // Items are divided by maxItem / range. For 8 bits, start -1 and range 2 the divisor is 127.5,
    // so 255 comes back as 2 - 1 = 1. A range of 0 makes the divisor infinite, so the stored 0
    // adds nothing and the start returns exactly.
    const float divisor = float(MaxItemValue(m_BitSize)) * (1.0f / m_Range);
    BitReader reader(m_Data, uint64_t(first) * m_BitSize);
    for (size_t i = 0; i < n; ++i)
        out[i] = float(reader.Read(m_BitSize)) / divisor + m_Start;
}

// Two passes: the first finds the largest value and thereby the common width, the second writes. A
// largest value of 5 gives 3 bits per item.
template <class T>
void PackedBitVector::PackIntsOf(const T* values, size_t count)
{
    uint32_t maxValue = 0;
    for (size_t i = 0; i < count; ++i)
        maxValue = std::max<uint32_t>(maxValue, values[i]);
    // ceil(log2(max + 1)), also for max 2^32 - 1.
    m_BitSize = uint8_t(std::bit_width(maxValue));
    // The count is kept even when all values are 0 and take no bytes; unpacking then produces that
    // many zeros from the count alone.
    m_NumItems = uint32_t(count);
    ResizeData(uint64_t(count) * m_BitSize);
    BitWriter writer(m_Data);
    for (size_t i = 0; i < count; ++i)
        writer.Write(uint32_t(values[i]), m_BitSize);
}

void PackedBitVector::PackInts(const uint32_t* values, size_t count)
{
    PackIntsOf(values, count);
}

void PackedBitVector::PackInts(const uint16_t* values, size_t count)
{
    PackIntsOf(values, count);
}

// `out` must have room for GetNumItems() entries.
template <class T>
void PackedBitVector::UnpackIntsInto(T* out) const
{
    BitReader reader(m_Data, 0);
    for (uint32_t i = 0; i < m_NumItems; ++i)
        out[i] = T(reader.Read(m_BitSize));
}

void PackedBitVector::UnpackInts(uint32_t* out) const
{
    UnpackIntsInto(out);
}

void PackedBitVector::UnpackInts(uint16_t* out) const
{
    UnpackIntsInto(out);
}

// Stores three components and rebuilds the largest, which is possible only for unit quaternions.
// For the identity, w is largest, so the header is 3; x takes 9 bits and is stored as 255 (0.5 *
// 511, cut), y and z take 10 bits and are stored as 511. They return as about -0.002 and -0.001,
// and w as just under 1.
void PackedBitVector::PackQuaternions(const Quaternionf* values, size_t count)
{
    m_NumItems = uint32_t(count);
    // m_BitSize is left alone: GetItemBits answers 32 for this form whatever it holds.
    ResizeData(uint64_t(count) * kQuaternionBits);
    BitWriter writer(m_Data);
    for (size_t i = 0; i < count; ++i)
    {
        const float components[4] = {values[i].x, values[i].y, values[i].z, values[i].w};
        // Ties keep the earlier component.
        int largest = 0;
        for (int j = 1; j < 4; ++j)
            if (std::fabs(components[j]) > std::fabs(components[largest]))
                largest = j;
        // The low two header bits name the dropped component and the third holds its sign, which
        // the square root in UnpackQuaternions cannot recover.
        writer.Write(uint32_t(largest) | (components[largest] < 0.0f ? 4u : 0u), 3);
        for (int j = 0; j < 4; ++j)
        {
            if (j == largest)
                continue;
            // The component after the largest, wrapping from w to x, gets one bit less so that the
            // item fits in 32. UnpackQuaternions must use the same rule or all later bits shift.
            const int bits = j == (largest + 1) % 4 ? 9 : 10;
            // Maps -1..1 to 0..1. The clamp catches components slightly beyond 1 from rounding,
            // which would otherwise spill out of their field.
            const float fraction = std::clamp((components[j] + 1.0f) * 0.5f, 0.0f, 1.0f);
            writer.Write(uint32_t(fraction * float(MaxItemValue(bits))), bits);
        }
    }
}

void PackedBitVector::UnpackQuaternions(Quaternionf* out) const
{
    BitReader reader(m_Data, 0);
    for (uint32_t i = 0; i < m_NumItems; ++i)
    {
        const uint32_t header = reader.Read(3);
        const int largest = int(header & 3u);
        float components[4] = {};
        float sumOfSquares = 0.0f;
        for (int j = 0; j < 4; ++j)
        {
            if (j == largest)
                continue;
            const int bits = j == (largest + 1) % 4 ? 9 : 10;
            components[j] = float(double(reader.Read(bits)) / (double(MaxItemValue(bits)) * 0.5) - 1.0);
            sumOfSquares += components[j] * components[j];
        }
        // Follows from x² + y² + z² + w² = 1. Dropping the largest component keeps the error
        // small, as the root is then taken of at least about a quarter.
        components[largest] = std::sqrt(1.0f - sumOfSquares);
        if (header & 4u)
            components[largest] = -components[largest];
        out[i] = Quaternionf(components);
    }
}

// Splits the keys into separate time, value and slope vectors. The number of times is what tells
// the reader how many keys there are.
void CompressedAnimationCurve::CompressQuaternionCurve(const QuaternionCurveKeys& curve)
{
    const std::vector<QuaternionCurveKey>& keys = curve.keys;
    const size_t k = keys.size();

    // Times as differences of hundredths from a base that makes none negative.
    float base = 0.0f;
    // The base starts at 0, so times that are all positive are not shifted. Keys at -0.5 and 1
    // become 0 and 150 hundredths.
    for (const QuaternionCurveKey& key : keys)
        base = std::min(base, key.time);
    std::vector<uint32_t> deltas(k);
    uint32_t previous = 0;
    for (size_t i = 0; i < k; ++i)
    {
        const uint32_t hundredths = HundredthsOf(keys[i].time - base);
        // Differences are taken after quantising, so cut-off fractions do not add up along the
        // curve. Keys at 0, 1, 2 and 3 seconds give 0, 100, 100, 100, which fit in 7 bits where
        // 300 would need 9. A key earlier than its predecessor wraps modulo 2^32, and the reader's
        // sum wraps back.
        deltas[i] = hundredths - previous;
        previous = hundredths;
    }
    m_Times.PackInts(deltas.data(), k);

    std::vector<Quaternionf> values(k);
    for (size_t i = 0; i < k; ++i)
        values[i] = keys[i].value;
    m_Values.PackQuaternions(values.data(), k);

    // Out-slopes only travel when they can differ: a NaN in-slope marks a
    // stepped key whose out-slope is its own.
    bool anyNaN = false;
    for (const QuaternionCurveKey& key : keys)
        anyNaN = anyNaN || std::isnan(key.inSlope.x) || std::isnan(key.inSlope.y) || std::isnan(key.inSlope.z) ||
                 std::isnan(key.inSlope.w);
    std::vector<float> slopes;
    slopes.reserve(anyNaN ? 8 * k : 4 * k);
    for (const QuaternionCurveKey& key : keys)
        slopes.insert(slopes.end(), {key.inSlope.x, key.inSlope.y, key.inSlope.z, key.inSlope.w});
    // The out-slopes follow as one block after all in-slopes, so with k keys they begin at float
    // 4k. The resulting total of 8k floats is the only sign of their presence.
    if (anyNaN)
        for (const QuaternionCurveKey& key : keys)
            slopes.insert(slopes.end(), {key.outSlope.x, key.outSlope.y, key.outSlope.z, key.outSlope.w});
    m_Slopes.PackFloats(slopes.data(), slopes.size(), kSlopeBits, false);

    m_PreInfinity = curve.preInfinity;
    m_PostInfinity = curve.postInfinity;
    m_Path = curve.path;
}

bool CompressedAnimationCurve::DecompressQuaternionCurve(QuaternionCurveKeys& out) const
{
    // Clips come from files: vectors whose counts exceed their bytes are refused.
    if (!m_Times.IsConsistent() || !m_Values.IsConsistent() || !m_Slopes.IsConsistent())
    {
        // The path and wrap modes of `out` are not touched on this way out.
        out.keys.clear();
        return false;
    }
    const size_t k = m_Times.GetNumItems();
    std::vector<uint32_t> deltas(k);
    m_Times.UnpackInts(deltas.data());
    // Missing values or slopes (a record that does not hold k of each) read
    // as identity and zero rather than past the stored bits.
    std::vector<Quaternionf> values(std::max<size_t>(k, m_Values.GetNumItems()), Quaternionf::identity());
    // The unpacker writes every stored item, so the array is sized by the larger of the two
    // counts; a record with more values than times then stays within it.
    m_Values.UnpackQuaternions(values.data());
    std::vector<float> slopes(std::max<size_t>(8 * k, m_Slopes.GetNumItems()), 0.0f);
    m_Slopes.UnpackFloats(slopes.data(), 0, -1);
    // Any count other than 8k, a damaged one included, makes the out-slopes copies of the
    // in-slopes.
    const bool separateOut = m_Slopes.GetNumItems() == 8 * k;

    out.keys.resize(k);
    uint32_t hundredths = 0;
    for (size_t i = 0; i < k; ++i)
    {
        QuaternionCurveKey& key = out.keys[i];
        // Undoes the differences as whole numbers, so float rounding does not build up over long
        // curves.
        hundredths += deltas[i];
        key.time = float(hundredths) * 0.01f;
        key.value = values[i];
        key.inSlope = Quaternionf(&slopes[4 * i]);
        // For 3 keys, the out-slope of key 1 starts at float 4 * (3 + 1) = 16.
        key.outSlope = separateOut ? Quaternionf(&slopes[4 * (k + i)]) : key.inSlope;
    }
    out.preInfinity = m_PreInfinity;
    out.postInfinity = m_PostInfinity;
    out.path = m_Path;
    return true;
}

// ---- Compressed meshes

namespace
{
constexpr int kPositionBits = 20;
constexpr int kUVBits = 16;
constexpr int kNormalBits = 8;
constexpr int kTangentBits = 8;
// Skin weights are stored in 31sts; a vertex's weights add up to 31.
constexpr uint32_t kWeightScale = 31;
// A vertex is complete once its weights exceed this, that is, reach 31. Compress and WalkWeights
// must use the same limit to agree on where a vertex ends.
constexpr uint32_t kWeightFull = 30;
} // namespace

// Replaces every channel, so a record can be reused. The index width is not recorded: Decompress
// takes it from the target mesh, whose m_Use16BitIndices must match.
void CompressedMesh::Compress(const Mesh& mesh, int level)
{
    // Every level uses the same bit sizes.
    (void)level;
    const size_t n = mesh.m_Vertices.size();

    // Reads the positions as one flat run of x, y, z, so the three axes share a range and a long
    // mesh gets the same step on its short sides. An empty mesh passes null with a count of 0,
    // which is not read.
    m_Vertices.PackFloats(n ? &mesh.m_Vertices[0].x : nullptr, 3 * n, kPositionBits, false);

    // m_IndexBuffer is raw bytes, hence the division by the index size to get a count.
    if (mesh.m_Use16BitIndices)
    {
        std::vector<uint16_t> indices(mesh.m_IndexBuffer.size() / 2);
        CopyBytes(indices.data(), mesh.m_IndexBuffer.data(), indices.size() * 2);
        m_Triangles.PackInts(indices.data(), indices.size());
    }
    else
    {
        std::vector<uint32_t> indices(mesh.m_IndexBuffer.size() / 4);
        CopyBytes(indices.data(), mesh.m_IndexBuffer.data(), indices.size() * 4);
        m_Triangles.PackInts(indices.data(), indices.size());
    }

    // Zero items is how Decompress recognises an absent channel, so leftovers from an earlier call
    // must go.
    m_UV.Clear();
    if (!mesh.m_UV.empty())
    {
        // Both sets share one start and range.
        std::vector<float> uv;
        uv.reserve(4 * n);
        for (const Vector2f& v : mesh.m_UV)
            uv.insert(uv.end(), {v.x, v.y});
        // The second set follows the whole first set; Decompress looks for it at item 2n and tells
        // its presence from a total of 4n.
        for (const Vector2f& v : mesh.m_UV1)
            uv.insert(uv.end(), {v.x, v.y});
        m_UV.PackFloats(uv.data(), uv.size(), kUVBits, true);
    }
    else if (!mesh.m_UV1.empty())
    {
        // A lone second set would have 2n items and be read back as the first, so nothing is
        // stored.
        LogMessage("Mesh compression doesn't work on Meshes wich only have a UV1 channel but no UV0 channel. UVs "
                   "will be dropped.",
                   0, "Runtime/Filters/Mesh/CompressedMesh", 0, kLogEngineError, mesh.GetInstanceID(), 0);
    }

    m_Normals.Clear();
    m_NormalSigns.Clear();
    if (!mesh.m_Normals.empty())
    {
        std::vector<float> xy;
        std::vector<uint32_t> signs;
        xy.reserve(2 * n);
        signs.reserve(n);
        for (const Vector3f& v : mesh.m_Normals)
        {
            xy.insert(xy.end(), {v.x, v.y});
            // Only the sign of z is kept, as its size follows from x and y of a unit normal. A z
            // of exactly 0 counts as negative.
            signs.push_back(v.z > 0.0f ? 1u : 0u);
        }
        m_Normals.PackFloats(xy.data(), xy.size(), kNormalBits, false);
        m_NormalSigns.PackInts(signs.data(), signs.size());
    }

    m_Tangents.Clear();
    m_TangentSigns.Clear();
    if (!mesh.m_Tangents.empty())
    {
        std::vector<float> xy;
        std::vector<uint32_t> signs;
        xy.reserve(2 * n);
        signs.reserve(2 * n);
        for (const Vector4f& v : mesh.m_Tangents)
        {
            xy.insert(xy.end(), {v.x, v.y});
            // Two signs per tangent, z at 2i and w at 2i + 1. Of w nothing but the sign survives;
            // it returns as 1 or -1.
            signs.insert(signs.end(), {v.z > 0.0f ? 1u : 0u, v.w > 0.0f ? 1u : 0u});
        }
        m_Tangents.PackFloats(xy.data(), xy.size(), kTangentBits, false);
        m_TangentSigns.PackInts(signs.data(), signs.size());
    }

    m_Weights.Clear();
    m_BoneIndices.Clear();
    if (!mesh.m_Skin.empty())
    {
        std::vector<uint32_t> weights;
        std::vector<uint32_t> bones;
        for (const BoneInfluence& influence : mesh.m_Skin)
        {
            const float* w = influence.weight;
            // The last slot with a non-zero weight. Zeros before it are still stored, since the
            // slot is implied by the order in the list.
            const int last = w[3] != 0.0f ? 3 : w[2] != 0.0f ? 2 : w[1] != 0.0f ? 1 : 0;
            uint32_t sum = 0;
            int j = 0;
            // Stores at most three weights and stops early once they reach 31, because the reader
            // starts the next vertex there.
            for (; j <= 2 && j <= last && sum <= kWeightFull; ++j)
            {
                const uint32_t quantised = uint32_t(w[j] * float(kWeightScale));
                weights.push_back(quantised);
                bones.push_back(uint32_t(influence.boneIndex[j]));
                sum += quantised;
            }
            if (sum <= kWeightFull)
            {
                // Cutting fractions leaves the sum short, and the last stored weight takes the
                // rest: 0.5 and 0.5 become 15 and 15, then 15 and 16. A vertex whose weights are
                // all 0 ends up with 31 on its first bone. After three stored weights that fall
                // short, a fourth bone index must follow, since the reader takes one at that
                // point.
                if (j <= 2)
                    weights.back() += kWeightScale - sum;
                else // the fourth weight is what is left
                    bones.push_back(uint32_t(influence.boneIndex[3]));
            }
        }
        m_Weights.PackInts(weights.data(), weights.size());
        m_BoneIndices.PackInts(bones.data(), bones.size());
    }

    // Bind poses always travel uncompressed.
    m_BindPoses.Clear();
}

namespace
{
// Rebuilds z from x and y of a unit vector; a pair outside the unit circle
// is scaled onto it with z 0.
Vector3f UnpackUnitVector(float x, float y, bool positiveZ)
{
    // For x 0.6 and y 0 this is 0.64, so z is 0.8. Quantisation can push a pair such as 1.0 and
    // 0.2 just outside the circle, giving -0.04, whose root would be NaN.
    const float zz = 1.0f - x * x - y * y;
    Vector3f v(x, y, 0.0f);
    if (zz >= 0.0f)
        v.z = std::sqrt(zz);
    else
        v = v / Magnitude(v);
    if (!positiveZ)
        v.z = -v.z;
    return v;
}

// Walks the weight list as decompression does, calling visit(vertex, slot,
// weight, bone item) per stored weight and finish(vertex, slot, sum, bone
// item) for an implied fourth weight. False when the walk needs a vertex
// past `vertexCount` or a bone index past the list.
template <class Visit, class Finish>
bool WalkWeights(const std::vector<uint32_t>& weights, size_t boneCount, size_t vertexCount, Visit visit, Finish finish)
{
    // The list has no vertex marks; boundaries come from the running sum. For weights 15, 16, 12,
    // 9, 6 the first two reach 31 and close vertex 0. The next three reach only 27, so vertex 1
    // takes a fourth bone, and six bone indices are used for five weights.
    size_t vertex = 0;
    size_t bone = 0;
    int slot = 0;
    uint32_t sum = 0;
    for (const uint32_t w : weights)
    {
        // Tested before the callback, which in Decompress writes to that vertex and reads that
        // bone without checks.
        if (vertex >= vertexCount || bone >= boneCount)
            return false;
        visit(vertex, slot, w, bone++);
        sum += w;
        ++slot;
        if (sum > kWeightFull)
        {
            ++vertex;
            slot = 0;
            sum = 0;
        }
        else if (slot == 3)
        {
            if (bone >= boneCount)
                return false;
            finish(vertex, sum, bone++);
            ++vertex;
            slot = 0;
            sum = 0;
        }
    }
    // Every stored bone index belongs to a weight.
    return bone == boneCount;
}
} // namespace

// Returns the first problem found. The bit checks come first because the weight check at the end
// unpacks data, which needs counts already known to fit.
std::string CompressedMesh::CheckConsistency() const
{
    struct Named
    {
        const char* name;
        const PackedBitVector* vector;
    };
    const Named vectors[] = {{"m_Vertices", &m_Vertices},       {"m_UV", &m_UV},
                             {"m_BindPoses", &m_BindPoses},     {"m_Normals", &m_Normals},
                             {"m_Tangents", &m_Tangents},       {"m_Weights", &m_Weights},
                             {"m_NormalSigns", &m_NormalSigns}, {"m_TangentSigns", &m_TangentSigns},
                             {"m_BoneIndices", &m_BoneIndices}, {"m_Triangles", &m_Triangles}};
    for (const Named& named : vectors)
    {
        const PackedBitVector& v = *named.vector;
        if (!v.IsConsistent())
            return FormatString("%s claims %u items of %d bits in %zu bytes", named.name, v.GetNumItems(),
                                v.GetItemBits(), v.GetData().size());
        // Float items without bits would size arrays no stored byte backs.
        if (v.GetForm() == PackedBitVector::Form::kFloat && v.GetNumItems() > 0 && v.GetBitSize() == 0)
            return FormatString("%s has %u items of 0 bits", named.name, v.GetNumItems());
    }
    if (m_Vertices.GetNumItems() % 3 != 0)
        return FormatString("m_Vertices holds %u floats, not whole positions", m_Vertices.GetNumItems());
    // Held in 64 bits so that the products with n below cannot wrap and match a small count by
    // accident.
    const uint64_t n = m_Vertices.GetNumItems() / 3;
    const uint64_t uvItems = m_UV.GetNumItems();
    if (uvItems != 0 && uvItems != 2 * n && uvItems != 4 * n)
        return FormatString("m_UV holds %u items for %llu vertices", m_UV.GetNumItems(), (unsigned long long)n);
    if (m_Normals.GetNumItems() != 0 && (m_Normals.GetNumItems() != 2 * n || m_NormalSigns.GetNumItems() != n))
        return FormatString("m_Normals holds %u items and %u signs for %llu vertices", m_Normals.GetNumItems(),
                            m_NormalSigns.GetNumItems(), (unsigned long long)n);
    if (m_Tangents.GetNumItems() != 0 && (m_Tangents.GetNumItems() != 2 * n || m_TangentSigns.GetNumItems() != 2 * n))
        return FormatString("m_Tangents holds %u items and %u signs for %llu vertices", m_Tangents.GetNumItems(),
                            m_TangentSigns.GetNumItems(), (unsigned long long)n);
    // All-zero indices take no bits; a real mesh never needs more than three
    // of them per vertex.
    if (m_Triangles.GetBitSize() == 0 && m_Triangles.GetNumItems() > 3 * n)
        return FormatString("m_Triangles holds %u zero-bit items for %llu vertices", m_Triangles.GetNumItems(),
                            (unsigned long long)n);
    if (m_Weights.GetNumItems() != 0)
    {
        // Bounds the counts before arrays are sized by them: weights of 0 bits can claim any
        // number of items without a byte behind them.
        if (m_Weights.GetNumItems() > 4 * n || m_BoneIndices.GetNumItems() > 4 * n)
            return FormatString("m_Weights holds %u weights and %u bone indices for %llu vertices",
                                m_Weights.GetNumItems(), m_BoneIndices.GetNumItems(), (unsigned long long)n);
        std::vector<uint32_t> weights(m_Weights.GetNumItems());
        m_Weights.UnpackInts(weights.data());
        // A dry run with empty callbacks, so that Decompress can make the same walk and ignore its
        // result.
        if (!WalkWeights(
                weights, m_BoneIndices.GetNumItems(), size_t(n), [](size_t, int, uint32_t, size_t) {},
                [](size_t, uint32_t, size_t) {}))
            return "m_Weights' walk runs past the vertices or the bone indices";
    }
    return std::string();
}

// Channels the record lacks end up empty in the mesh, except the bind poses. Counts are used as
// they stand, so CheckConsistency has to come first.
void CompressedMesh::Decompress(Mesh& mesh) const
{
    const size_t indexSize = mesh.m_Use16BitIndices ? 2 : 4;
    mesh.m_IndexBuffer.assign(size_t(m_Triangles.GetNumItems()) * indexSize, 0);
    if (indexSize == 2)
    {
        std::vector<uint16_t> indices(m_Triangles.GetNumItems());
        m_Triangles.UnpackInts(indices.data());
        CopyBytes(mesh.m_IndexBuffer.data(), indices.data(), mesh.m_IndexBuffer.size());
    }
    else
    {
        std::vector<uint32_t> indices(m_Triangles.GetNumItems());
        m_Triangles.UnpackInts(indices.data());
        CopyBytes(mesh.m_IndexBuffer.data(), indices.data(), mesh.m_IndexBuffer.size());
    }

    const size_t n = m_Vertices.GetNumItems() / 3;
    mesh.m_Vertices.resize(n);
    if (n > 0)
        m_Vertices.UnpackFloats(&mesh.m_Vertices[0].x, 0, int(3 * n));

    mesh.m_UV.clear();
    mesh.m_UV1.clear();
    if (m_UV.GetNumItems() > 0)
    {
        mesh.m_UV.resize(n);
        // The index is valid because a non-zero count that passed the check is 2n or 4n, which
        // means n is at least 1.
        m_UV.UnpackFloats(&mesh.m_UV[0].x, 0, int(2 * n));
        if (m_UV.GetNumItems() == 4 * n)
        {
            mesh.m_UV1.resize(n);
            m_UV.UnpackFloats(&mesh.m_UV1[0].x, 2 * n, int(2 * n));
        }
    }

    // Compress stores no bind poses, so the mesh's own are left alone here instead of being
    // cleared like the other channels.
    if (m_BindPoses.GetNumItems() > 0)
    {
        const size_t count = m_BindPoses.GetNumItems() / 16;
        std::vector<float> floats(16 * count);
        m_BindPoses.UnpackFloats(floats.data(), 0, int(floats.size()));
        mesh.m_BindPose.resize(count);
        for (size_t i = 0; i < count; ++i)
            mesh.m_BindPose[i] = Matrix4x4f(&floats[16 * i]);
    }

    mesh.m_Normals.clear();
    if (m_Normals.GetNumItems() > 0)
    {
        std::vector<float> xy(m_Normals.GetNumItems());
        std::vector<uint32_t> signs(m_NormalSigns.GetNumItems());
        m_Normals.UnpackFloats(xy.data(), 0, -1);
        m_NormalSigns.UnpackInts(signs.data());
        mesh.m_Normals.resize(n);
        for (size_t i = 0; i < xy.size() / 2; ++i)
            mesh.m_Normals[i] = UnpackUnitVector(xy[2 * i], xy[2 * i + 1], signs[i] != 0);
    }

    mesh.m_Tangents.clear();
    if (m_Tangents.GetNumItems() > 0)
    {
        std::vector<float> xy(m_Tangents.GetNumItems());
        std::vector<uint32_t> signs(m_TangentSigns.GetNumItems());
        m_Tangents.UnpackFloats(xy.data(), 0, -1);
        m_TangentSigns.UnpackInts(signs.data());
        mesh.m_Tangents.resize(n);
        for (size_t i = 0; i < xy.size() / 2; ++i)
        {
            // Signs are read in the pairs Compress wrote: z first, then w.
            const Vector3f v = UnpackUnitVector(xy[2 * i], xy[2 * i + 1], signs[2 * i] != 0);
            mesh.m_Tangents[i] = Vector4f(v, signs[2 * i + 1] != 0 ? 1.0f : -1.0f);
        }
    }

    mesh.m_Skin.clear();
    if (m_Weights.GetNumItems() > 0)
    {
        std::vector<uint32_t> weights(m_Weights.GetNumItems());
        std::vector<uint32_t> bones(m_BoneIndices.GetNumItems());
        m_Weights.UnpackInts(weights.data());
        m_BoneIndices.UnpackInts(bones.data());
        // Starts from default influences, so slots the walk does not visit keep those values.
        mesh.m_Skin.assign(n, BoneInfluence());
        WalkWeights(
            weights, bones.size(), n,
            [&](size_t vertex, int slot, uint32_t w, size_t bone) {
                BoneInfluence& influence = mesh.m_Skin[vertex];
                influence.weight[slot] = float(double(w) / double(kWeightScale));
                influence.boneIndex[slot] = int32_t(bones[bone]);
            },
            [&](size_t vertex, uint32_t sum, size_t bone) {
                BoneInfluence& influence = mesh.m_Skin[vertex];
                // The fourth weight is whatever the three stored ones leave: for a sum of 27 it is
                // 4 / 31, about 0.129.
                influence.weight[3] = float(double(kWeightScale - sum) / double(kWeightScale));
                influence.boneIndex[3] = int32_t(bones[bone]);
            });
    }
}
