/*
 * Packs bits and typed values into a byte buffer and unpacks them again, most significant bit
 * first. Writes go through Reserve, which makes room and keeps m_Data on the current storage, and
 * then advance m_BitsUsed. Reads check the remaining length first, then advance m_ReadOffset, a
 * separate cursor that may not pass m_BitsUsed. Typed reads funnel into ReadBigEndian, and
 * unaligned ones mostly into ReadLowBits. A stream may instead borrow outside bytes, which it
 * reads until a write or Reset takes it off them.
 */
#include "Runtime/Network/Kit/BitStream.h"

#include <algorithm>
#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "typed values are swapped into network order");

BitStream::BitStream(const uint8_t* data, size_t byteCount)
    : m_Data(data), m_BitsUsed(byteCount * 8), m_ReadsInPlace(true)
{
}

// Null data gives an empty stream whatever the count, so later reads fail instead of following the
// pointer.
BitStream::BitStream(const uint8_t* data, size_t bitCount, ExactBits)
    : m_Data(data), m_BitsUsed(data ? bitCount : 0), m_ReadsInPlace(true)
{
}

void BitStream::Reset()
{
    // A stream over borrowed bytes has an empty buffer of its own, so there is nothing to clear;
    // it only lets go of them.
    if (m_ReadsInPlace)
    {
        m_ReadsInPlace = false;
        m_Data = m_Buffer.data();
    }
    else if (!m_Buffer.empty())
    {
        // The kept buffer goes back to zeros: writes only OR their bits in.
        std::memset(m_Buffer.data(), 0, std::min(GetNumberOfBytesUsed(), m_Buffer.size()));
    }
    m_BitsUsed = 0;
    m_ReadOffset = 0;
}

void BitStream::Reserve(size_t additionalBits)
{
    // Rounded up to whole bytes: 13 bits used and 8 more make 21 bits, so 3 bytes.
    const size_t neededBytes = (m_BitsUsed + additionalBits + 7) / 8;
    if (m_ReadsInPlace)
    {
        // Received bytes are never written over: copy them first.
        std::vector<uint8_t> copy(m_Data, m_Data + GetNumberOfBytesUsed());
        m_Buffer.swap(copy);
        m_ReadsInPlace = false;
    }
    // New bytes are zeros.
    if (m_Buffer.size() < neededBytes)
        m_Buffer.resize(std::max(neededBytes, m_Buffer.size() * 2));
    // Growing or swapping may move the storage, so the read pointer is taken anew or it would
    // point at freed memory.
    m_Data = m_Buffer.data();
}

// The slow path of WriteBit for a full buffer. Once Reserve has made room, the second WriteBit
// takes its direct path, so the two do not call each other again.
void BitStream::WriteBitGrowing(bool bit)
{
    Reserve(1);
    WriteBit(bit);
}

void BitStream::WriteBits(const uint8_t* bytes, size_t bitCount, bool rightAligned)
{
    if (bitCount == 0)
        return;
    Reserve(bitCount);
    const size_t wholeBytes = bitCount / 8;
    if (m_BitsUsed % 8 == 0)
    {
        if (wholeBytes)
            std::memcpy(&m_Buffer[m_BitsUsed / 8], bytes, wholeBytes);
        m_BitsUsed += wholeBytes * 8;
    }
    else
    {
        // Seven bytes a word: the word starts on the partial byte.
        size_t i = 0;
        // Seven is the most that fits: 56 bits behind up to 7 already used make 63 of the word's
        // 64, where eight bytes would lose bits.
        for (; i + 7 <= wholeBytes; i += 7)
        {
            uint64_t bits = 0;
            for (size_t k = 0; k < 7; ++k)
                bits = (bits << 8) | bytes[i + k];
            WriteWord(bits, 56);
        }
        for (; i < wholeBytes; ++i)
            WriteWord(bytes[i], 8);
    }
    const size_t rest = bitCount % 8;
    if (rest)
    {
        const uint8_t last = bytes[wholeBytes];
        // With 3 bits left, a left-aligned 10100000 is shifted down to 101. A right-aligned byte
        // goes in whole, since WriteWord drops all above its low 3 bits.
        WriteWord(rightAligned ? last : static_cast<uint8_t>(last >> (8 - rest)), static_cast<unsigned>(rest));
    }
}

void BitStream::WriteUInt64(uint64_t value)
{
    // WriteWord takes at most 57 bits at once, so the value goes as two halves, the high one
    // first.
    WriteWord(value >> 32, 32);
    WriteWord(value & 0xFFFFFFFFu, 32);
}

void BitStream::AlignWriteToByteBoundary()
{
    // The padding lies in the partial byte, already zeros.
    m_BitsUsed = (m_BitsUsed + 7) / 8 * 8;
}

void BitStream::TruncateBits(size_t bitCount)
{
    if (bitCount >= m_BitsUsed)
        return;
    const size_t oldBytes = GetNumberOfBytesUsed();
    m_BitsUsed = bitCount;
    // The read cursor is pulled back with the end, or the unread count would wrap below zero.
    m_ReadOffset = std::min(m_ReadOffset, m_BitsUsed);
    if (m_ReadsInPlace)
        return;
    // Zero the dropped bits, so that the bytes sent are the same as if they
    // had never been written and later writes find zeros.
    const size_t keptBytes = GetNumberOfBytesUsed();
    // Cutting 20 bits to 10 keeps 2 bytes: the mask's low byte is 0xC0, which leaves the top two
    // bits of byte 1, and the memset clears byte 2.
    if (m_BitsUsed % 8 != 0)
        m_Buffer[m_BitsUsed / 8] = static_cast<uint8_t>(m_Buffer[m_BitsUsed / 8] & (0xFF00u >> (m_BitsUsed % 8)));
    std::memset(m_Buffer.data() + keptBytes, 0, oldBytes - keptBytes);
}

void BitStream::WriteAlignedBytes(const void* bytes, size_t count)
{
    AlignWriteToByteBoundary();
    WriteBits(static_cast<const uint8_t*>(bytes), count * 8);
}

bool BitStream::ReadBit(bool& bit)
{
    if (!CanRead(1))
        return false;
    bit = ((m_Data[m_ReadOffset / 8] >> (7 - m_ReadOffset % 8)) & 1u) != 0;
    ++m_ReadOffset;
    return true;
}

// Takes 1 to 8 bits. With 6 bits of the byte already read and 5 wanted, the 16-bit window moves
// down by 5, leaving the first byte's last two bits and the next one's top three. The second byte
// is touched only when needed, as it may lie past the data.
uint8_t BitStream::ReadLowBits(size_t count)
{
    // The bits lie in this byte and, past its end, the next one (which the
    // caller's length check guarantees).
    const uint8_t* bytes = m_Data + m_ReadOffset / 8;
    const unsigned shift = static_cast<unsigned>(m_ReadOffset % 8);
    unsigned window = static_cast<unsigned>(bytes[0]) << 8;
    if (shift + count > 8)
        window |= bytes[1];
    m_ReadOffset += count;
    return static_cast<uint8_t>((window >> (16 - shift - count)) & ((1u << count) - 1u));
}

bool BitStream::ReadBits(uint8_t* bytes, size_t bitCount, bool rightAligned)
{
    // Checked once for the whole length, so a failed read writes no part of the output.
    if (!CanRead(bitCount))
        return false;
    const size_t wholeBytes = bitCount / 8;
    if (m_ReadOffset % 8 == 0)
    {
        if (wholeBytes)
            std::memcpy(bytes, m_Data + m_ReadOffset / 8, wholeBytes);
        m_ReadOffset += wholeBytes * 8;
    }
    else
    {
        for (size_t i = 0; i < wholeBytes; ++i)
            bytes[i] = ReadLowBits(8);
    }
    const size_t rest = bitCount % 8;
    if (rest)
    {
        const uint8_t value = ReadLowBits(rest);
        bytes[wholeBytes] = rightAligned ? value : static_cast<uint8_t>(value << (8 - rest));
    }
    return true;
}

bool BitStream::ReadBigEndian(uint8_t* valueBytes, size_t byteCount)
{
    if (byteCount == 4)
    {
        // The common case of a typed value: one window over the five bytes it may touch.
        if (!CanRead(32))
            return false;
        const uint8_t* bytes = m_Data + m_ReadOffset / 8;
        const unsigned shift = static_cast<unsigned>(m_ReadOffset % 8);
        uint64_t window = (uint64_t(bytes[0]) << 32) | (uint64_t(bytes[1]) << 24) | (uint64_t(bytes[2]) << 16) |
                          (uint64_t(bytes[3]) << 8);
        // The fifth byte is read only off a boundary; on one, the length check covers just four.
        if (shift)
            window |= bytes[4];
        // At shift 3 the 40-bit window moves down by 5, and the cast drops the 3 bits that were
        // already read.
        const uint32_t value = static_cast<uint32_t>(window >> (8 - shift));
        std::memcpy(valueBytes, &value, sizeof value);
        m_ReadOffset += 32;
        return true;
    }
    if (!CanRead(byteCount * 8))
        return false;
    if (m_ReadOffset % 8 == 0)
    {
        // On a byte (the fields of a packet's header): the bytes as they lie, reversed.
        const uint8_t* bytes = m_Data + m_ReadOffset / 8;
        for (size_t i = 0; i < byteCount; ++i)
            valueBytes[i] = bytes[byteCount - 1 - i];
        m_ReadOffset += byteCount * 8;
        return true;
    }
    // Sized for the widest typed value, so byteCount must not exceed 8.
    uint8_t wire[8];
    if (!ReadBits(wire, byteCount * 8))
        return false;
    for (size_t i = 0; i < byteCount; ++i)
        valueBytes[i] = wire[byteCount - 1 - i];
    return true;
}

bool BitStream::ReadUInt8(uint8_t& value)
{
    if (!CanRead(8))
        return false;
    if (m_ReadOffset % 8 != 0)
    {
        value = ReadLowBits(8);
        return true;
    }
    value = m_Data[m_ReadOffset / 8];
    m_ReadOffset += 8;
    return true;
}

bool BitStream::ReadUInt16(uint16_t& value)
{
    return ReadBigEndian(reinterpret_cast<uint8_t*>(&value), sizeof value);
}

bool BitStream::ReadUInt32(uint32_t& value)
{
    return ReadBigEndian(reinterpret_cast<uint8_t*>(&value), sizeof value);
}

bool BitStream::ReadUInt64(uint64_t& value)
{
    return ReadBigEndian(reinterpret_cast<uint8_t*>(&value), sizeof value);
}

bool BitStream::ReadInt32(int32_t& value)
{
    uint32_t bits;
    if (!ReadUInt32(bits))
        return false;
    value = static_cast<int32_t>(bits);
    return true;
}

bool BitStream::ReadFloat(float& value)
{
    uint32_t bits;
    if (!ReadUInt32(bits))
        return false;
    value = std::bit_cast<float>(bits);
    return true;
}

bool BitStream::ReadAlignedBytes(void* bytes, size_t count)
{
    const size_t padding = (8 - m_ReadOffset % 8) % 8;
    // The first test bounds count, so count * 8 cannot overflow in the second. Padding and bytes
    // are checked together before the cursor moves, so a failure does not skip the padding either.
    if (count > GetNumberOfUnreadBits() / 8 || padding + count * 8 > GetNumberOfUnreadBits())
        return false;
    m_ReadOffset += padding;
    return ReadBits(static_cast<uint8_t*>(bytes), count * 8);
}

bool BitStream::IgnoreBits(size_t bitCount)
{
    if (!CanRead(bitCount))
        return false;
    m_ReadOffset += bitCount;
    return true;
}

void BitStream::SetReadOffset(size_t bitOffset)
{
    m_ReadOffset = bitOffset < m_BitsUsed ? bitOffset : m_BitsUsed;
}

void BitStream::CopyUnreadBitsTo(BitStream& target)
{
    // Appending to itself would add as many unread bits as each pass reads, and the loop would not
    // end.
    if (&target == this)
        return;
    uint8_t chunk[64];
    while (GetNumberOfUnreadBits() > 0)
    {
        // Only the last chunk can end inside a byte: 1000 bits go as 512 and then 488. The size
        // never exceeds what is unread, so the read below cannot fail.
        const size_t bits = std::min<size_t>(GetNumberOfUnreadBits(), sizeof chunk * 8);
        // Left-aligned, so a partial last byte keeps its bits in stream order.
        ReadBits(chunk, bits, false);
        target.WriteBits(chunk, bits, false);
    }
}
