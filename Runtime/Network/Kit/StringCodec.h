#pragma once
// The kit's string codec (language 0, the only one): a 16-bit byte count in
// network order, then the text's UTF-8 bytes. Texts hold at most 4095
// characters (code points of at most 4 bytes each, so the count always fits).

#include <cstddef>
#include <string>
#include <string_view>

class BitStream;

constexpr size_t kStringCodecBufferCharacters = 4096;
constexpr size_t kStringCodecMaxCharacters = kStringCodecBufferCharacters - 1;

// Refuses (writes nothing) text longer than 4095 characters or not UTF-8.
bool EncodeString(BitStream& stream, std::string_view utf8);
// Fails, leaving `utf8` empty and the read offset unchanged, on a count past
// the remaining bytes, bytes that are not UTF-8 or more than 4095 characters;
// callers hand such a string on as null.
bool DecodeString(BitStream& stream, std::string& utf8);
