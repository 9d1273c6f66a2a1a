#pragma once
// Writes one observed state into a kit bit stream or reads it back, either
// plainly or delta-coded against the last state both peers hold.
//
// Delta coding keeps a state record beside the stream: every value, in the
// order serialized, in native byte order without padding (bool and char 1
// byte, int and float 4, a view ID 12: prefix, id, type; a block an int32
// length and its bytes). The previous record is read from its start; a value
// past its end reads as zero (the unassigned view ID, an empty block) and
// still advances. The new record receives what the receiver will hold after
// this cycle: a value below its epsilon is not sent and the old value stays
// recorded, so small drifts add up until they are sent.
//
// A received stream is a peer's bytes: every read is bounded; a read that
// fails clears ok and leaves a plain value as it was, while a delta value
// takes its previous value.

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/NetworkIdentifiers.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class StatePacker
{
public:
    // Delta coding: `newState` receives this cycle's record, written over from
    // its start and cut to its length when the packer ends (its capacity is
    // kept); `previous` (may be null with size 0) is the last record and must
    // not be `newState`'s bytes.
    StatePacker(BitStream& stream, std::vector<uint8_t>* newState, const uint8_t* previous, size_t previousSize,
                bool reading)
        : m_Stream(stream), m_Previous(previous), m_PreviousSize(previous ? previousSize : 0), m_NewState(newState),
          m_Reading(reading)
    {
    }
    // Plain: values go to or come from the stream unchanged.
    StatePacker(BitStream& stream, bool reading) : m_Stream(stream), m_Reading(reading) {}

    ~StatePacker()
    {
        // Shrinking never reallocates; a record of last cycle's length (the
        // usual case) needs no call.
        if (m_NewState && m_NewState->size() != m_NewStateLength)
            m_NewState->resize(m_NewStateLength);
    }

    StatePacker(const StatePacker&) = delete;
    StatePacker& operator=(const StatePacker&) = delete;

    bool IsReading() const { return m_Reading; }
    // A value written differed from the previous record (a plain write always counts).
    bool HasChanged() const { return m_Changed; }
    // No read failed (nor did a view ID too large for the wire form fail to write).
    bool IsOk() const { return m_Ok; }
    // A serializer refused what was read (a value that is not finite); the
    // caller drops the whole update. Also clears ok.
    bool IsRefused() const { return m_Refused; }
    void MarkRefused()
    {
        m_Refused = true;
        m_Ok = false;
    }
    bool IsDelta() const { return m_NewState != nullptr; }
    // Bytes of the new record so far.
    size_t GetNewStateLength() const { return m_NewStateLength; }
    BitStream& GetStream() { return m_Stream; }

    void SerializeBool(bool& value);
    void SerializeChar(char& value);
    void SerializeInt(int32_t& value);
    // The float steps are written inline: a state is mostly floats, and a
    // call per value costs as much as the value's coding.
    [[gnu::always_inline]] void SerializeFloat(float& value, float epsilon)
    {
        if (m_Reading)
            ReadFloats(&value, 1);
        else
            WriteFloatRow<1>(&value, epsilon);
    }
    [[gnu::always_inline]] void SerializeVector3(Vector3f& value, float epsilon)
    {
        float components[3] = {value.x, value.y, value.z};
        if (!m_Reading)
        {
            WriteFloatRow<3>(components, epsilon);
            return;
        }
        ReadFloats(components, 3);
        value = Vector3f(components[0], components[1], components[2]);
    }
    [[gnu::always_inline]] void SerializeQuaternion(Quaternionf& value, float epsilon)
    {
        float components[4] = {value.x, value.y, value.z, value.w};
        if (!m_Reading)
        {
            WriteFloatRow<4>(components, epsilon);
            return;
        }
        ReadFloats(components, 4);
        value = Quaternionf(components[0], components[1], components[2], components[3]);
    }
    void SerializeViewID(NetworkViewID& value);
    // A block of `length` bytes (the length is known to both sides from
    // elsewhere). In delta mode two blocks differ when their text up to the
    // first zero byte differs; an unchanged block read back takes the
    // previous record's bytes, zero-filled past them.
    void SerializeString(char* bytes, int32_t length);
    // The int32 length in front of a block. Read from a plain stream it is
    // refused (ok cleared, `length` 0, false returned) when it is negative or
    // longer than the unread bytes, so a peer's length never sizes anything;
    // read delta-coded, only a negative length is refused.
    bool SerializeBlockLength(int32_t& length);

private:
    // The next `size` bytes of the previous record, or zeros past its end.
    void TakePrevious(void* out, size_t size)
    {
        if (m_PreviousOffset <= m_PreviousSize && size <= m_PreviousSize - m_PreviousOffset)
            std::memcpy(out, m_Previous + m_PreviousOffset, size);
        else
            std::memset(out, 0, size);
        m_PreviousOffset += size;
    }
    // Writes over the buffer's old bytes; it grows only past its size.
    void Append(const void* bytes, size_t size)
    {
        if (size > m_NewState->size() - m_NewStateLength)
            m_NewState->resize(m_NewStateLength + size);
        std::memcpy(m_NewState->data() + m_NewStateLength, bytes, size);
        m_NewStateLength += size;
    }
    void Read(bool succeeded) { m_Ok = m_Ok && succeeded; }
    bool ReadChangedBit()
    {
        bool changed = false;
        Read(m_Stream.ReadBit(changed));
        return changed;
    }
    // Inline like the writing side: a packer whose address goes to no call
    // keeps its fields in registers across a state's values.
    [[gnu::always_inline]] void ReadFloats(float* values, size_t count)
    {
        if (!m_NewState)
        {
            for (size_t i = 0; i < count; ++i)
                Read(m_Stream.ReadFloat(values[i]));
            return;
        }
        // A row is at most a quaternion's four floats.
        float previous[4];
        TakePrevious(previous, count * sizeof(float));
        for (size_t i = 0; i < count; ++i)
        {
            values[i] = previous[i];
            if (ReadChangedBit())
                Read(m_Stream.ReadFloat(values[i]));
        }
        Append(values, count * sizeof(float));
    }
    // `count` floats in a row (a vector's or a quaternion's components): the
    // previous record is read and the new one written once for the row, and
    // the stream takes each component's changed bit and value in order, as the
    // same number of single floats would.
    template <size_t kCount>
    [[gnu::always_inline]] void WriteFloatRow(const float* values, float epsilon);
    // Taken in float: a double difference would move the boundary at 0.00001.
    // NaN fails the comparison, so it always differs; so does any value against
    // an epsilon of 0 or less.
    static bool FloatDiffers(float value, float previous, float epsilon)
    {
        return !(std::fabs(value - previous) < epsilon);
    }
    // Bit i set when component i differs, as FloatDiffers decides; the row is
    // compared at once where the target has SSE2 (lanes past the row ignored).
    template <size_t kCount>
    static unsigned ChangedComponents(const float* values, const float* previous, float epsilon)
    {
        static_assert(kCount == 1 || kCount == 3 || kCount == 4);
#if defined(__SSE2__)
        const auto load = [](const float* row) {
            if constexpr (kCount == 4)
                return _mm_loadu_ps(row);
            else if constexpr (kCount == 3)
                return _mm_movelh_ps(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(row))),
                                     _mm_load_ss(row + 2));
            else
                return _mm_load_ss(row);
        };
        const __m128 difference = _mm_andnot_ps(_mm_set1_ps(-0.0f), _mm_sub_ps(load(values), load(previous)));
        const unsigned below = static_cast<unsigned>(_mm_movemask_ps(_mm_cmplt_ps(difference, _mm_set1_ps(epsilon))));
        return ~below & ((1u << kCount) - 1u);
#else
        unsigned changed = 0;
        for (size_t i = 0; i < kCount; ++i)
            changed |= static_cast<unsigned>(FloatDiffers(values[i], previous[i], epsilon)) << i;
        return changed;
#endif
    }

    BitStream& m_Stream;
    const uint8_t* m_Previous = nullptr;
    size_t m_PreviousSize = 0;
    size_t m_PreviousOffset = 0;
    std::vector<uint8_t>* m_NewState = nullptr;
    size_t m_NewStateLength = 0;
    bool m_Changed = false;
    bool m_Reading = false;
    bool m_Ok = true;
    bool m_Refused = false;
};

template <size_t kCount>
inline void StatePacker::WriteFloatRow(const float* values, float epsilon)
{
    BitStream& stream = m_Stream;
    if (!m_NewState)
    {
        stream.WriteFloats(values, kCount);
        m_Changed = true;
        return;
    }
    float previous[kCount];
    TakePrevious(previous, sizeof previous);
    const unsigned changed = ChangedComponents<kCount>(values, previous, epsilon);
    if (changed == 0)
    {
        // The common case of a resting object: its changed bits in one write.
        stream.WriteZeroBits(kCount);
        Append(previous, sizeof previous);
        return;
    }
    float recorded[kCount];
#pragma GCC unroll 4
    for (size_t i = 0; i < kCount; ++i)
    {
        if ((changed >> i) & 1u)
        {
            stream.WriteBit(true);
            stream.WriteFloat(values[i]);
            recorded[i] = values[i];
        }
        else
        {
            // Below epsilon the receiver keeps its value: so does the record.
            stream.WriteBit(false);
            recorded[i] = previous[i];
        }
    }
    m_Changed = true;
    Append(recorded, sizeof recorded);
}
