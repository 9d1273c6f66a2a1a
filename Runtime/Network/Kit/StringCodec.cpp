/*
 * Writes a string as a 16-bit byte count followed by its UTF-8 bytes and reads it back, with both
 * directions applying one text check, so the reader refuses what the writer would.
 */
#include "Runtime/Network/Kit/StringCodec.h"

#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Utilities/UTF8.h"

#include <cstdint>

namespace
{
// Code points of well-formed UTF-8: every byte that does not continue a
// sequence starts one.
size_t CodePointCount(std::string_view utf8)
{
    size_t count = 0;
    for (const char c : utf8)
        count += (static_cast<uint8_t>(c) & 0xC0u) != 0x80u;
    return count;
}

bool IsAcceptedText(std::string_view utf8)
{
    return IsValidUTF8(utf8.data(), utf8.size()) && CodePointCount(utf8) <= kStringCodecMaxCharacters;
}
} // namespace

bool EncodeString(BitStream& stream, std::string_view utf8)
{
    // The size test keeps the cast below from truncating the count; a refused string leaves the
    // stream unwritten.
    if (utf8.size() > UINT16_MAX || !IsAcceptedText(utf8))
        return false;
    stream.WriteUInt16(static_cast<uint16_t>(utf8.size()));
    stream.WriteBits(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size() * 8);
    return true;
}

bool DecodeString(BitStream& stream, std::string& utf8)
{
    // Cleared first, so a failed read leaves it empty, with the stream back at the count.
    utf8.clear();
    const size_t start = stream.GetReadOffset();
    // With 20 bits unread, a count of 3 fails, since 20 / 8 is 2.
    uint16_t byteCount = 0;
    // The count is checked against what arrived before anything is allocated.
    if (!stream.ReadUInt16(byteCount) || byteCount > stream.GetNumberOfUnreadBits() / 8)
    {
        stream.SetReadOffset(start);
        return false;
    }
    std::string text(byteCount, '\0');
    stream.ReadBits(reinterpret_cast<uint8_t*>(text.data()), size_t(byteCount) * 8);
    if (!IsAcceptedText(text))
    {
        stream.SetReadOffset(start);
        return false;
    }
    utf8 = std::move(text);
    return true;
}
