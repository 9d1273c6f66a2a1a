#pragma once
// UTF-8 to UTF-16 conversion for text that is laid out as 16-bit units (text
// meshes, screen text, the immediate-mode GUI). The decoder is strict: overlong
// forms, encoded surrogates and values above U+10FFFF are refused rather than
// guessed at, so every unit produced belongs to a real code point.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum UTF8ConversionResult
{
    kUTF8ConversionOK = 0,
    // The last sequence is cut off by the end of the input.
    kUTF8SourceExhausted = 1,
    // No room for the units of the next code point.
    kUTF8TargetExhausted = 2,
    // An ill-formed sequence.
    kUTF8SourceIllegal = 3,
};

// Converts from *source up to sourceEnd into *target up to targetEnd. On
// return both pointers stand after the last sequence converted (a cut-off,
// illegal or unplaceable sequence leaves the source at its lead byte).
UTF8ConversionResult ConvertUTF8SequenceToUTF16(const uint8_t** source, const uint8_t* sourceEnd, uint16_t** target,
                                                uint16_t* targetEnd);

// `target` holds one unit per input byte. An ill-formed sequence gives count 0
// and false; a sequence cut off at the end is dropped and the call succeeds.
bool ConvertUTF8ToUTF16Buffer(const char* utf8, size_t byteCount, uint16_t* target, size_t& outCount);

// `out` ends up holding the converted text, or empty (false) when the input
// is ill-formed.
bool ConvertUTF8ToUTF16(const std::string& utf8, std::vector<uint16_t>& out);

// The UTF-16 units the bytes convert to, or -1 when they are not well-formed
// UTF-8 (RFC 3629: no overlong forms, no encoded surrogates, nothing above
// U+10FFFF, no cut-off sequence and no stray trailing byte), which is what a
// managed string accepts.
ptrdiff_t UTF16LengthOfUTF8(const char* bytes, size_t length);
inline bool IsValidUTF8(const char* bytes, size_t length)
{
    return UTF16LengthOfUTF8(bytes, length) >= 0;
}
inline bool IsValidUTF8(const std::string& text)
{
    return IsValidUTF8(text.data(), text.size());
}
