#pragma once
// The kit's bit stream: bits most significant first within each byte, typed
// values in network byte order, a bool as one bit. A stream opened over
// received bytes reads them where they lie; a written stream owns a buffer
// that grows and is kept when the stream is cleared.
//
// Every read reports success. A read that would pass the end fails, reads
// nothing and leaves both the value and the read offset as they were.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class BitStream
{
public:
    BitStream() = default;
    // Reads `byteCount` bytes in place; they must outlive the stream. Writing
    // to such a stream first copies them into a buffer of its own.
    BitStream(const uint8_t* data, size_t byteCount);
    // The same over the first `bitCount` bits of the bytes (at most all of them).
    static constexpr struct ExactBits
    {
    } kExactBits{};
    BitStream(const uint8_t* data, size_t bitCount, ExactBits);

    BitStream(const BitStream&) = delete;
    BitStream& operator=(const BitStream&) = delete;

    // Empties the stream for writing again; the buffer is kept.
    void Reset();

    // Writing.
    // The small writes are inline and store whole 64-bit words: every bit past
    // the written ones is kept zero, so a write only ORs its bits in and zero
    // bits only move the end.
    void WriteBit(bool bit)
    {
        const size_t used = m_BitsUsed;
        if (used >= m_Buffer.size() * 8)
        {
            WriteBitGrowing(bit);
            return;
        }
        m_Buffer.data()[used / 8] |= static_cast<uint8_t>(static_cast<unsigned>(bit) << (7 - used % 8));
        m_BitsUsed = used + 1;
    }
    // `count` zero bits: the changed bits of a state's unchanged values.
    void WriteZeroBits(size_t count)
    {
        const size_t used = m_BitsUsed;
        if (used + count > m_Buffer.size() * 8)
        {
            if (count == 0)
                return;
            Reserve(count);
        }
        m_BitsUsed = used + count;
    }
    void WriteBool(bool value) { WriteBit(value); }
    void WriteUInt8(uint8_t value) { WriteWord(value, 8); }
    void WriteUInt16(uint16_t value) { WriteWord(value, 16); }
    void WriteUInt32(uint32_t value) { WriteWord(value, 32); }
    // `count` floats as WriteFloat writes each; stored whole when the stream
    // stands on a byte boundary (a plain state of floats only always does).
    void WriteFloats(const float* values, size_t count)
    {
        const size_t used = m_BitsUsed;
        if (used % 8 != 0 || used / 8 + 4 * count > m_Buffer.size())
        {
            for (size_t i = 0; i < count; ++i)
                WriteFloat(values[i]);
            return;
        }
        uint8_t* bytes = m_Buffer.data() + used / 8;
#pragma GCC unroll 4
        for (size_t i = 0; i < count; ++i)
        {
            const uint32_t bits = __builtin_bswap32(std::bit_cast<uint32_t>(values[i]));
            std::memcpy(bytes + 4 * i, &bits, sizeof bits);
        }
        m_BitsUsed = used + 32 * count;
    }
    void WriteUInt64(uint64_t value);
    void WriteInt32(int32_t value)
    {
        WriteUInt32(static_cast<uint32_t>(value));
    }
    void WriteFloat(float value)
    {
        WriteUInt32(std::bit_cast<uint32_t>(value));
    }
    // `bitCount` bits of `bytes` in memory order: the whole bytes first, each
    // most significant bit first, then the remaining `bitCount % 8` bits of
    // the next byte, its low bits when right-aligned, else its high bits.
    void WriteBits(const uint8_t* bytes, size_t bitCount, bool rightAligned = true);
    // Bytes starting at the next byte boundary (the writer pads with zeros).
    void WriteAlignedBytes(const void* bytes, size_t count);
    void AlignWriteToByteBoundary();
    // Drops what was written after the first `bitCount` bits (a message whose
    // building failed part-way).
    void TruncateBits(size_t bitCount);

    // Reading.
    bool ReadBit(bool& bit);
    bool ReadBool(bool& value)
    {
        return ReadBit(value);
    }
    bool ReadUInt8(uint8_t& value);
    bool ReadUInt16(uint16_t& value);
    bool ReadUInt32(uint32_t& value);
    bool ReadUInt64(uint64_t& value);
    bool ReadInt32(int32_t& value);
    bool ReadFloat(float& value);
    // The inverse of WriteBits; the partial last byte gets its bits in the
    // low (right-aligned) or high end and zeros elsewhere.
    bool ReadBits(uint8_t* bytes, size_t bitCount, bool rightAligned = true);
    // Skips to the next byte boundary, then reads `count` whole bytes.
    bool ReadAlignedBytes(void* bytes, size_t count);
    bool IgnoreBits(size_t bitCount);

    size_t GetNumberOfUnreadBits() const
    {
        return m_BitsUsed - m_ReadOffset;
    }
    size_t GetReadOffset() const
    {
        return m_ReadOffset;
    }
    // Clamped to the bits written.
    void SetReadOffset(size_t bitOffset);
    void ResetReadPointer()
    {
        m_ReadOffset = 0;
    }

    // Appends the unread bits to `target` and leaves this stream fully read
    // (the relay of a message to another peer).
    void CopyUnreadBitsTo(BitStream& target);

    const uint8_t* GetData() const
    {
        return m_Data;
    }
    size_t GetNumberOfBitsUsed() const
    {
        return m_BitsUsed;
    }
    size_t GetNumberOfBytesUsed() const
    {
        return (m_BitsUsed + 7) / 8;
    }

private:
    void Reserve(size_t additionalBits);
    void WriteBitGrowing(bool bit);
    // The `count` (1 to 57) low bits of `bits`, most significant first. The
    // word stored reaches 8 bytes from the current byte, past the end written.
    void WriteWord(uint64_t bits, unsigned count)
    {
        const size_t used = m_BitsUsed;
        if (used / 8 + 8 > m_Buffer.size())
            Reserve(64);
        uint8_t* bytes = m_Buffer.data() + used / 8;
        const uint64_t word = (static_cast<uint64_t>(bytes[0]) << 56) | ((bits << (64 - count)) >> (used % 8));
        const uint64_t wire = __builtin_bswap64(word);
        std::memcpy(bytes, &wire, sizeof wire);
        m_BitsUsed = used + count;
    }
    bool CanRead(size_t bitCount) const
    {
        return bitCount <= GetNumberOfUnreadBits();
    }
    bool ReadBigEndian(uint8_t* valueBytes, size_t byteCount);
    uint8_t ReadLowBits(size_t count);

    // While the stream reads received bytes in place this is empty, so that
    // every write takes the path that copies them first. Bits past the written
    // ones are zero.
    std::vector<uint8_t> m_Buffer;
    const uint8_t* m_Data = nullptr;
    size_t m_BitsUsed = 0;
    size_t m_ReadOffset = 0;
    bool m_ReadsInPlace = false;
};
