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
    // A bit and a 32-bit value are written in place while the buffer has room
    // (a state packer writes one of each per value); the rest goes through Reserve.
    void WriteBit(bool bit)
    {
        if (m_ReadsInPlace || m_BitsUsed >= m_Buffer.size() * 8)
        {
            WriteBitGrowing(bit);
            return;
        }
        uint8_t& byte = m_Buffer[m_BitsUsed / 8];
        const unsigned mask = 0x80u >> (m_BitsUsed % 8);
        byte = static_cast<uint8_t>(bit ? (byte | mask) : (byte & ~mask));
        ++m_BitsUsed;
    }
    // `count` (at most 9) zero bits: the changed bits of a state's unchanged values.
    void WriteZeroBits(size_t count)
    {
        const size_t used = m_BitsUsed;
        if (m_ReadsInPlace || used / 8 + 2 > m_Buffer.size() || count > 9)
        {
            for (size_t i = 0; i < count; ++i)
                WriteBit(false);
            return;
        }
        uint8_t* bytes = m_Buffer.data() + used / 8;
        const unsigned shift = static_cast<unsigned>(used % 8);
        const unsigned window = (static_cast<unsigned>(bytes[0]) << 8) | bytes[1];
        const unsigned cleared = ((1u << count) - 1u) << (16 - shift - count);
        const unsigned kept = window & ~cleared;
        bytes[0] = static_cast<uint8_t>(kept >> 8);
        bytes[1] = static_cast<uint8_t>(kept);
        m_BitsUsed = used + count;
    }
    void WriteBool(bool value) { WriteBit(value); }
    void WriteUInt8(uint8_t value);
    void WriteUInt16(uint16_t value);
    void WriteUInt32(uint32_t value)
    {
        // Five bytes are touched when the write does not start on a byte.
        if (m_ReadsInPlace || m_BitsUsed / 8 + 5 > m_Buffer.size())
        {
            WriteUInt32Growing(value);
            return;
        }
        const unsigned shift = static_cast<unsigned>(m_BitsUsed % 8);
        const uint64_t window = static_cast<uint64_t>(value) << (32 - shift);
        uint8_t* bytes = m_Buffer.data() + m_BitsUsed / 8;
        bytes[0] = static_cast<uint8_t>((bytes[0] & (0xFF00u >> shift)) | (window >> 56));
        bytes[1] = static_cast<uint8_t>(window >> 48);
        bytes[2] = static_cast<uint8_t>(window >> 40);
        bytes[3] = static_cast<uint8_t>(window >> 32);
        if (shift)
            bytes[4] = static_cast<uint8_t>(window >> 24);
        m_BitsUsed += 32;
    }
    // `count` floats as WriteFloat writes each; stored whole when the stream
    // stands on a byte boundary (a plain state of floats only always does).
    void WriteFloats(const float* values, size_t count)
    {
        if (m_BitsUsed % 8 != 0 || m_ReadsInPlace || m_BitsUsed / 8 + 4 * count > m_Buffer.size())
        {
            for (size_t i = 0; i < count; ++i)
                WriteFloat(values[i]);
            return;
        }
        uint8_t* bytes = m_Buffer.data() + m_BitsUsed / 8;
        for (size_t i = 0; i < count; ++i)
        {
            uint32_t bits = std::bit_cast<uint32_t>(values[i]);
            if constexpr (std::endian::native == std::endian::little)
                bits = __builtin_bswap32(bits);
            std::memcpy(bytes + 4 * i, &bits, sizeof bits);
        }
        m_BitsUsed += 32 * count;
    }
    void WriteUInt64(uint64_t value);
    void WriteInt32(int32_t value) { WriteUInt32(static_cast<uint32_t>(value)); }
    void WriteFloat(float value) { WriteUInt32(std::bit_cast<uint32_t>(value)); }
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
    bool ReadBool(bool& value) { return ReadBit(value); }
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

    size_t GetNumberOfUnreadBits() const { return m_BitsUsed - m_ReadOffset; }
    size_t GetReadOffset() const { return m_ReadOffset; }
    // Clamped to the bits written.
    void SetReadOffset(size_t bitOffset);
    void ResetReadPointer() { m_ReadOffset = 0; }

    // Appends the unread bits to `target` and leaves this stream fully read
    // (the relay of a message to another peer).
    void CopyUnreadBitsTo(BitStream& target);

    const uint8_t* GetData() const { return m_Data; }
    size_t GetNumberOfBitsUsed() const { return m_BitsUsed; }
    size_t GetNumberOfBytesUsed() const { return (m_BitsUsed + 7) / 8; }

private:
    void Reserve(size_t additionalBits);
    void WriteBitGrowing(bool bit);
    void WriteUInt32Growing(uint32_t value);
    bool CanRead(size_t bitCount) const { return bitCount <= GetNumberOfUnreadBits(); }
    bool ReadBigEndian(uint8_t* valueBytes, size_t byteCount);
    void WriteBigEndian(const uint8_t* valueBytes, size_t byteCount);
    // Bits of one byte, most significant of the `count` low bits first.
    void WriteLowBits(uint8_t value, size_t count);
    uint8_t ReadLowBits(size_t count);

    std::vector<uint8_t> m_Buffer;
    const uint8_t* m_Data = nullptr;
    size_t m_BitsUsed = 0;
    size_t m_ReadOffset = 0;
    bool m_ReadsInPlace = false;
};
