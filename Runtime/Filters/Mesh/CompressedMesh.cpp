#include "Runtime/Filters/Mesh/CompressedMesh.h"

#include "Runtime/Serialize/TransferFunctions.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// 2^bits - 1, also for 32 bits.
uint32_t MaxItemValue(int bits)
{
    return bits <= 0 ? 0u : uint32_t((uint64_t(1) << bits) - 1u);
}

// Sequential bit access over a byte array, least significant bit first.
class BitWriter
{
public:
    explicit BitWriter(std::vector<uint8_t>& data) : m_Data(data) {}
    void Write(uint32_t value, int bits)
    {
        for (int i = 0; i < bits; ++i, ++m_Bit)
            if ((value >> i) & 1u)
                m_Data[m_Bit >> 3] |= uint8_t(1u << (m_Bit & 7));
    }

private:
    std::vector<uint8_t>& m_Data;
    uint64_t m_Bit = 0;
};

class BitReader
{
public:
    BitReader(const std::vector<uint8_t>& data, uint64_t firstBit) : m_Data(data), m_Bit(firstBit) {}
    uint32_t Read(int bits)
    {
        uint32_t value = 0;
        for (int i = 0; i < bits; ++i, ++m_Bit)
            value |= uint32_t((m_Data[m_Bit >> 3] >> (m_Bit & 7)) & 1u) << i;
        return value;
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
    if (!(fraction > 0.0f))
        return 0;
    fraction = std::min(fraction, 1.0f);
    const uint32_t maxValue = MaxItemValue(bits);
    const float scaled = fraction * float(maxValue);
    // float(2^32 - 1) rounds up to 2^32, past what an item holds.
    if (double(scaled) >= double(maxValue))
        return maxValue;
    return uint32_t(scaled);
}

// A non-negative time in whole hundredths; NaN and times beyond what an item
// holds saturate instead of converting out of range.
uint32_t HundredthsOf(float time)
{
    const float hundredths = time * 100.0f;
    if (!(hundredths > 0.0f))
        return 0;
    if (double(hundredths) >= double(std::numeric_limits<uint32_t>::max()))
        return std::numeric_limits<uint32_t>::max();
    return uint32_t(hundredths);
}

constexpr int kQuaternionBits = 32;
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

void PackedBitVector::ResizeData(uint64_t bits)
{
    m_Data.assign(size_t((bits + 7) / 8), 0);
}

bool PackedBitVector::IsConsistent() const
{
    if (m_Form != Form::kQuaternion && m_BitSize > 32)
        return false;
    return uint64_t(m_NumItems) * uint64_t(GetItemBits()) <= uint64_t(m_Data.size()) * 8u;
}

void PackedBitVector::PackFloats(const float* values, size_t count, int bitSize, bool adjust)
{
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
    if (adjust)
    {
        // A range of 0 has no logarithm and a non-finite one no useful one:
        // one bit is then as good as any.
        if (m_Range > 0.0f && std::isfinite(m_Range))
            bits = bitSize + int(std::ceil(std::log2(m_Range)));
        else
            bits = 1;
    }
    bits = std::clamp(bits, adjust ? 1 : 0, 32);
    m_BitSize = uint8_t(bits);

    m_NumItems = uint32_t(count);
    ResizeData(uint64_t(count) * uint64_t(bits));
    const float scale = 1.0f / m_Range;
    BitWriter writer(m_Data);
    for (size_t i = 0; i < count; ++i)
        writer.Write(QuantiseFraction((values[i] - m_Start) * scale, bits), bits);
}

void PackedBitVector::UnpackFloats(float* out, size_t first, int count) const
{
    const size_t available = first < m_NumItems ? m_NumItems - first : 0;
    const size_t n = count < 0 ? available : std::min(size_t(count), available);
    if (m_BitSize == 0)
    {
        // No bits: every item is the start.
        std::fill(out, out + n, m_Start);
        return;
    }
    const float divisor = float(MaxItemValue(m_BitSize)) * (1.0f / m_Range);
    BitReader reader(m_Data, uint64_t(first) * m_BitSize);
    for (size_t i = 0; i < n; ++i)
        out[i] = float(reader.Read(m_BitSize)) / divisor + m_Start;
}

template <class T>
void PackedBitVector::PackIntsOf(const T* values, size_t count)
{
    uint32_t maxValue = 0;
    for (size_t i = 0; i < count; ++i)
        maxValue = std::max<uint32_t>(maxValue, values[i]);
    // ceil(log2(max + 1)), also for max 2^32 - 1.
    m_BitSize = uint8_t(std::bit_width(maxValue));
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

void PackedBitVector::PackQuaternions(const Quaternionf* values, size_t count)
{
    m_NumItems = uint32_t(count);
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
        writer.Write(uint32_t(largest) | (components[largest] < 0.0f ? 4u : 0u), 3);
        for (int j = 0; j < 4; ++j)
        {
            if (j == largest)
                continue;
            const int bits = j == (largest + 1) % 4 ? 9 : 10;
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
        components[largest] = std::sqrt(1.0f - sumOfSquares);
        if (header & 4u)
            components[largest] = -components[largest];
        out[i] = Quaternionf(components);
    }
}

void CompressedAnimationCurve::CompressQuaternionCurve(const QuaternionCurveKeys& curve)
{
    const std::vector<QuaternionCurveKey>& keys = curve.keys;
    const size_t k = keys.size();

    // Times as differences of hundredths from a base that makes none negative.
    float base = 0.0f;
    for (const QuaternionCurveKey& key : keys)
        base = std::min(base, key.time);
    std::vector<uint32_t> deltas(k);
    uint32_t previous = 0;
    for (size_t i = 0; i < k; ++i)
    {
        const uint32_t hundredths = HundredthsOf(keys[i].time - base);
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
        out.keys.clear();
        return false;
    }
    const size_t k = m_Times.GetNumItems();
    std::vector<uint32_t> deltas(k);
    m_Times.UnpackInts(deltas.data());
    // Missing values or slopes (a record that does not hold k of each) read
    // as identity and zero rather than past the stored bits.
    std::vector<Quaternionf> values(std::max<size_t>(k, m_Values.GetNumItems()), Quaternionf::identity());
    m_Values.UnpackQuaternions(values.data());
    std::vector<float> slopes(std::max<size_t>(8 * k, m_Slopes.GetNumItems()), 0.0f);
    m_Slopes.UnpackFloats(slopes.data(), 0, -1);
    const bool separateOut = m_Slopes.GetNumItems() == 8 * k;

    out.keys.resize(k);
    uint32_t hundredths = 0;
    for (size_t i = 0; i < k; ++i)
    {
        QuaternionCurveKey& key = out.keys[i];
        hundredths += deltas[i];
        key.time = float(hundredths) * 0.01f;
        key.value = values[i];
        key.inSlope = Quaternionf(&slopes[4 * i]);
        key.outSlope = separateOut ? Quaternionf(&slopes[4 * (k + i)]) : key.inSlope;
    }
    out.preInfinity = m_PreInfinity;
    out.postInfinity = m_PostInfinity;
    out.path = m_Path;
    return true;
}
