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
        // Shrinking never reallocates.
        if (m_NewState)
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
    // The float steps are inline: a state is mostly floats, and a call per
    // value costs as much as the value's coding.
    void SerializeFloat(float& value, float epsilon) { FloatsStep<1>(&value, epsilon); }
    void SerializeVector3(Vector3f& value, float epsilon)
    {
        float components[3] = {value.x, value.y, value.z};
        FloatsStep<3>(components, epsilon);
        value = Vector3f(components[0], components[1], components[2]);
    }
    void SerializeQuaternion(Quaternionf& value, float epsilon)
    {
        float components[4] = {value.x, value.y, value.z, value.w};
        FloatsStep<4>(components, epsilon);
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
    bool ReadChangedBit();
    template <size_t kCount>
    void FloatsStep(float* values, float epsilon);
    // Taken in float: a double difference would move the boundary at 0.00001.
    // NaN fails the comparison, so it always differs; so does any value against
    // an epsilon of 0 or less.
    static bool FloatDiffers(float value, float previous, float epsilon)
    {
        return !(std::fabs(value - previous) < epsilon);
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

// `count` floats in a row (a vector's or a quaternion's components): the
// previous record is read and the new one written once for the row, and the
// stream takes each component's changed bit and value in order, as the same
// number of single floats would.
template <size_t kCount>
inline void StatePacker::FloatsStep(float* values, float epsilon)
{
    if (!m_NewState)
    {
        if (m_Reading)
        {
            for (size_t i = 0; i < kCount; ++i)
                Read(m_Stream.ReadFloat(values[i]));
        }
        else
        {
            m_Stream.WriteFloats(values, kCount);
            m_Changed = true;
        }
        return;
    }
    float previous[kCount];
    TakePrevious(previous, sizeof previous);
    float recorded[kCount];
    if (m_Reading)
    {
        for (size_t i = 0; i < kCount; ++i)
        {
            recorded[i] = previous[i];
            if (ReadChangedBit())
                Read(m_Stream.ReadFloat(recorded[i]));
            values[i] = recorded[i];
        }
    }
    else
    {
        bool anyChanged = false;
        for (size_t i = 0; i < kCount; ++i)
            anyChanged |= FloatDiffers(values[i], previous[i], epsilon);
        if (!anyChanged)
        {
            // The common case of a resting object: its changed bits in one write.
            m_Stream.WriteZeroBits(kCount);
            Append(previous, sizeof previous);
            return;
        }
        for (size_t i = 0; i < kCount; ++i)
        {
            if (FloatDiffers(values[i], previous[i], epsilon))
            {
                m_Stream.WriteBit(true);
                m_Stream.WriteFloat(values[i]);
                m_Changed = true;
                recorded[i] = values[i];
            }
            else
            {
                // Below epsilon the receiver keeps its value: so does the record.
                m_Stream.WriteBit(false);
                recorded[i] = previous[i];
            }
        }
    }
    Append(recorded, sizeof recorded);
}
