/*
 * Codes bools, chars, ints, view IDs and byte blocks, each in a plain form and a delta form. The
 * delta form takes the old value from the previous record, codes the new one against it and
 * appends what the receiver will hold to the new record. Neither the stream nor the record has
 * tags, so reader and writer must make the same calls in the same order. A failed read clears m_Ok
 * but still appends an entry, which keeps the later entries of that record in step.
 */
#include "Runtime/Network/StatePacker.h"

#include "Runtime/Network/Kit/BitStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// The record's view ID: prefix, id, type.
constexpr size_t kRecordedViewIDSize = 12;

// The search stops at `size`, so a block without a zero byte counts in full.
size_t TextLength(const char* bytes, size_t size)
{
    const void* zero = std::memchr(bytes, 0, size);
    return zero ? static_cast<size_t>(static_cast<const char*>(zero) - bytes) : size;
}
} // namespace

void StatePacker::SerializeBool(bool& value)
{
    // One bit holding the value in every mode; no changed bit.
    if (!m_NewState)
    {
        if (m_Reading)
            Read(m_Stream.ReadBit(value));
        else
        {
            m_Stream.WriteBit(value);
            m_Changed = true;
        }
        return;
    }
    // A changed bit would cost as much as the value itself, so the previous byte serves only to
    // set m_Changed when writing and as the fallback when a read fails.
    uint8_t previousByte = 0;
    TakePrevious(&previousByte, 1);
    const bool previous = previousByte != 0;
    if (m_Reading)
    {
        bool received = previous;
        Read(m_Stream.ReadBit(received));
        value = received;
    }
    else
    {
        m_Stream.WriteBit(value);
        if (value != previous)
            m_Changed = true;
    }
    const uint8_t recorded = value ? 1 : 0;
    Append(&recorded, 1);
}

void StatePacker::SerializeChar(char& value)
{
    if (!m_NewState)
    {
        if (m_Reading)
        {
            uint8_t received = 0;
            if (m_Stream.ReadUInt8(received))
                value = static_cast<char>(received);
            else
                Read(false);
        }
        else
        {
            m_Stream.WriteUInt8(static_cast<uint8_t>(value));
            m_Changed = true;
        }
        return;
    }
    char previous = 0;
    TakePrevious(&previous, 1);
    if (m_Reading)
    {
        uint8_t received = static_cast<uint8_t>(previous);
        // A clear bit, or a bit that could not be read, leaves `received` at the previous value,
        // which is then both returned and recorded.
        if (ReadChangedBit())
            Read(m_Stream.ReadUInt8(received));
        value = static_cast<char>(received);
        Append(&value, 1);
        return;
    }
    if (value != previous)
    {
        m_Stream.WriteBit(true);
        m_Stream.WriteUInt8(static_cast<uint8_t>(value));
        m_Changed = true;
        Append(&value, 1);
    }
    else
    {
        m_Stream.WriteBit(false);
        Append(&previous, 1);
    }
}

void StatePacker::SerializeInt(int32_t& value)
{
    if (!m_NewState)
    {
        if (m_Reading)
            Read(m_Stream.ReadInt32(value));
        else
        {
            m_Stream.WriteInt32(value);
            m_Changed = true;
        }
        return;
    }
    int32_t previous = 0;
    TakePrevious(&previous, sizeof previous);
    if (m_Reading)
    {
        int32_t received = previous;
        if (ReadChangedBit())
            Read(m_Stream.ReadInt32(received));
        value = received;
        Append(&value, sizeof value);
        return;
    }
    // With 5 recorded and 7 to write, a set bit and the 7 go out and 7 is recorded; if the next
    // cycle writes 7 again, a single clear bit is enough.
    if (value != previous)
    {
        m_Stream.WriteBit(true);
        m_Stream.WriteInt32(value);
        m_Changed = true;
        Append(&value, sizeof value);
    }
    else
    {
        m_Stream.WriteBit(false);
        Append(&previous, sizeof previous);
    }
}

void StatePacker::SerializeViewID(NetworkViewID& value)
{
    if (!m_NewState)
    {
        if (m_Reading)
        {
            NetworkViewID received;
            if (ReadCompactViewID(m_Stream, received))
                value = received;
            else
                Read(false);
        }
        else
        {
            // An ID past the wire form's ranges writes nothing: the stream must not go out.
            m_Ok = WriteCompactViewID(m_Stream, value) && m_Ok;
            m_Changed = true;
        }
        return;
    }
    // Goes through a plain array of three fields, so the record's 12 bytes do not depend on how
    // NetworkViewID is laid out.
    uint32_t previousFields[3] = {0, 0, 0};
    static_assert(sizeof previousFields == kRecordedViewIDSize);
    TakePrevious(previousFields, sizeof previousFields);
    const NetworkViewID previous{previousFields[0], previousFields[1], previousFields[2]};
    NetworkViewID recorded = previous;
    if (m_Reading)
    {
        if (ReadChangedBit())
        {
            // Read into a local first, so a failed read cannot leave a half-read ID in the record.
            NetworkViewID received;
            if (ReadCompactViewID(m_Stream, received))
                recorded = received;
            else
                Read(false);
        }
        value = recorded;
    }
    else if (value != previous)
    {
        m_Stream.WriteBit(true);
        // The write stands left of m_Ok so that it runs even after an earlier failure; the other
        // way round, && would skip it.
        m_Ok = WriteCompactViewID(m_Stream, value) && m_Ok;
        m_Changed = true;
        recorded = value;
    }
    else
        m_Stream.WriteBit(false);
    const uint32_t fields[3] = {recorded.levelPrefix, recorded.id, recorded.type};
    Append(fields, sizeof fields);
}

void StatePacker::SerializeString(char* bytes, int32_t length)
{
    // A negative length counts as an empty block.
    const size_t size = length > 0 ? static_cast<size_t>(length) : 0;
    if (!m_NewState)
    {
        if (m_Reading)
            Read(m_Stream.ReadBits(reinterpret_cast<uint8_t*>(bytes), size * 8)); // all or nothing
        else
        {
            m_Stream.WriteBits(reinterpret_cast<const uint8_t*>(bytes), size * 8);
            m_Changed = true;
        }
        return;
    }

    // The previous record: an int32 length and that many bytes. It is our own
    // record, but a length that does not fit it still reads as an empty block.
    int32_t recordedLength = 0;
    TakePrevious(&recordedLength, sizeof recordedLength);
    const char* previousBytes = nullptr;
    size_t previousSize = 0;
    // The offset is compared first because TakePrevious also advances past the end; the unsigned
    // subtraction would then wrap to a huge size.
    if (recordedLength > 0 && m_PreviousOffset <= m_PreviousSize &&
        static_cast<size_t>(recordedLength) <= m_PreviousSize - m_PreviousOffset)
    {
        previousBytes = reinterpret_cast<const char*>(m_Previous + m_PreviousOffset);
        previousSize = static_cast<size_t>(recordedLength);
    }
    // Advances even when the block did not fit: a recorded length of 100 with 10 bytes left moves
    // the offset past the end, so the values that follow read as zero.
    m_PreviousOffset += recordedLength > 0 ? static_cast<size_t>(recordedLength) : 0;

    const auto appendBlock = [this](const char* block, size_t blockSize) {
        const int32_t blockLength = static_cast<int32_t>(blockSize);
        Append(&blockLength, sizeof blockLength);
        if (blockSize)
            Append(block, blockSize);
    };
    // Fills the caller's whole block: with a size of 8 and 5 recorded bytes, 5 are copied and 3
    // zeroed.
    const auto takePreviousInto = [&]() {
        const size_t copied = std::min(size, previousSize);
        if (copied)
            std::memcpy(bytes, previousBytes, copied);
        if (size > copied)
            std::memset(bytes + copied, 0, size - copied);
    };

    if (m_Reading)
    {
        bool received = false;
        if (ReadChangedBit())
        {
            received = m_Stream.ReadBits(reinterpret_cast<uint8_t*>(bytes), size * 8);
            Read(received);
        }
        // False both for an unchanged block and for a failed read; the two differ only in m_Ok.
        if (received)
            appendBlock(bytes, size);
        else
        {
            // Recorded as the writer recorded it: the previous record unchanged.
            takePreviousInto();
            appendBlock(previousBytes, previousSize);
        }
        return;
    }
    const size_t textLength = TextLength(bytes, size);
    const size_t previousTextLength = previousBytes ? TextLength(previousBytes, previousSize) : 0;
    // Equal non-zero text lengths imply that previousBytes is set, so memcmp never gets a null
    // pointer. Bytes behind the first zero do not count: 'a', 0, 'x' equals 'a', 0, 'y'.
    const bool differs =
        textLength != previousTextLength || (textLength && std::memcmp(bytes, previousBytes, textLength) != 0);
    if (differs)
    {
        m_Stream.WriteBit(true);
        // The whole block is sent, not just its text, because the reader takes exactly `size`
        // bytes.
        m_Stream.WriteBits(reinterpret_cast<const uint8_t*>(bytes), size * 8);
        m_Changed = true;
        appendBlock(bytes, size);
    }
    else
    {
        m_Stream.WriteBit(false);
        // Keeps the old block with its old length, even where `size` is now different, just as the
        // reader does for a clear bit; otherwise the two records would part.
        appendBlock(previousBytes, previousSize);
    }
}

bool StatePacker::SerializeBlockLength(int32_t& length)
{
    if (!m_Reading)
    {
        SerializeInt(length);
        return true;
    }
    // Read into a local, so that `length` changes only once the outcome is known. In delta mode a
    // failed read can still return true with the recorded length, so callers need IsOk as well.
    int32_t received = 0;
    bool fits = true;
    if (m_NewState)
        SerializeInt(received); // a failed read leaves the recorded length
    else
    {
        // Only a plain stream holds the block's bytes right behind its length.
        fits = m_Stream.ReadInt32(received) &&
               static_cast<size_t>(std::max(received, 0)) <= m_Stream.GetNumberOfUnreadBits() / 8;
    }
    // The max above only keeps a negative length from turning into a huge size_t; it is refused
    // here.
    if (!fits || received < 0)
    {
        m_Ok = false;
        length = 0;
        return false;
    }
    length = received;
    return true;
}
