#include "Runtime/Utilities/UTF8.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace
{
// Trailing bytes a lead byte announces. Leads above 0xF7 announce 4 or 5
// bytes so that a cut-off one is told apart from an illegal one.
int TrailingBytes(uint8_t lead)
{
    if (lead < 0xC0)
        return 0;
    if (lead < 0xE0)
        return 1;
    if (lead < 0xF0)
        return 2;
    if (lead < 0xF8)
        return 3;
    if (lead < 0xFC)
        return 4;
    return 5;
}

// What the marker bits of a lead and its trailing bytes add up to when the
// bytes are summed in 6-bit steps; subtracting it leaves the payload.
constexpr uint32_t kMarkerSums[4] = {0x00000000, 0x00003080, 0x000E2080, 0x03C82080};

bool IsLegalSequence(const uint8_t* bytes, int length)
{
    if (length > 4)
        return false;
    const uint8_t lead = bytes[0];
    if (length == 4 && (bytes[3] < 0x80 || bytes[3] > 0xBF))
        return false;
    if (length >= 3 && (bytes[2] < 0x80 || bytes[2] > 0xBF))
        return false;
    bool leadChecked = false;
    if (length >= 2)
    {
        const uint8_t second = bytes[1];
        if (second > 0xBF)
            return false;
        switch (lead)
        {
        // These leads bound the second byte to exclude overlong forms,
        // surrogates and values past U+10FFFF.
        case 0xE0:
            leadChecked = true;
            if (second < 0xA0)
                return false;
            break;
        case 0xED:
            leadChecked = true;
            if (second > 0x9F)
                return false;
            break;
        case 0xF0:
            leadChecked = true;
            if (second < 0x90)
                return false;
            break;
        case 0xF4:
            leadChecked = true;
            if (second > 0x8F)
                return false;
            break;
        default:
            if (second < 0x80)
                return false;
            break;
        }
    }
    if (!leadChecked && lead >= 0x80 && lead < 0xC2)
        return false;
    return lead <= 0xF4;
}
} // namespace

UTF8ConversionResult ConvertUTF8SequenceToUTF16(const uint8_t** source, const uint8_t* sourceEnd, uint16_t** target,
                                                uint16_t* targetEnd)
{
    const uint8_t* in = *source;
    uint16_t* out = *target;
    UTF8ConversionResult result = kUTF8ConversionOK;
    while (in < sourceEnd)
    {
        const int extra = TrailingBytes(*in);
        if (extra >= sourceEnd - in)
        {
            result = kUTF8SourceExhausted;
            break;
        }
        if (!IsLegalSequence(in, extra + 1))
        {
            result = kUTF8SourceIllegal;
            break;
        }
        const uint8_t* lead = in;
        uint32_t value = 0;
        for (int i = 0; i <= extra; ++i)
            value = (value << 6) + *in++;
        value -= kMarkerSums[extra];

        const int units = value < 0x10000 ? 1 : 2;
        if (targetEnd - out < units)
        {
            in = lead;
            result = kUTF8TargetExhausted;
            break;
        }
        if (units == 1)
            *out++ = uint16_t(value);
        else
        {
            value -= 0x10000;
            *out++ = uint16_t((value >> 10) + 0xD800);
            *out++ = uint16_t((value & 0x3FF) + 0xDC00);
        }
    }
    *source = in;
    *target = out;
    return result;
}

bool ConvertUTF8ToUTF16Buffer(const char* utf8, size_t byteCount, uint16_t* target, size_t& outCount)
{
    const uint8_t* in = reinterpret_cast<const uint8_t*>(utf8);
    uint16_t* out = target;
    const UTF8ConversionResult result = ConvertUTF8SequenceToUTF16(&in, in + byteCount, &out, target + byteCount);
    if (result == kUTF8SourceIllegal)
    {
        outCount = 0;
        return false;
    }
    outCount = size_t(out - target);
    return true;
}

bool ConvertUTF8ToUTF16(const std::string& utf8, std::vector<uint16_t>& out)
{
    out.resize(utf8.size());
    size_t count = 0;
    const bool ok = ConvertUTF8ToUTF16Buffer(utf8.data(), utf8.size(), out.data(), count);
    out.resize(count);
    return ok;
}

ptrdiff_t UTF16LengthOfUTF8(const char* bytes, size_t length)
{
    ptrdiff_t units = static_cast<ptrdiff_t>(length);
    const auto* in = reinterpret_cast<const uint8_t*>(bytes);
    const uint8_t* const end = in + length;
    while (in < end)
    {
        // Most text is ASCII: eight bytes at a time while no high bit is set,
        // then straight to the first byte that has one.
        while (end - in >= 8)
        {
            uint64_t word;
            std::memcpy(&word, in, sizeof(word));
            const uint64_t high = word & 0x8080808080808080ull;
            if (high)
            {
                if constexpr (std::endian::native == std::endian::little)
                    in += std::countr_zero(high) / 8;
                break;
            }
            in += 8;
        }
        if (in == end)
            break;
        const uint8_t lead = *in;
        if (lead < 0x80)
        {
            ++in;
            continue;
        }
        // The second byte's range depends on the lead: it is what excludes
        // overlong forms (E0, F0), surrogates (ED) and values past U+10FFFF
        // (F4). Leads 80-C1 and F5-FF begin no well-formed sequence.
        int trailing;
        uint8_t secondLow = 0x80;
        uint8_t secondHigh = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF)
            trailing = 1;
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            trailing = 2;
            if (lead == 0xE0)
                secondLow = 0xA0;
            else if (lead == 0xED)
                secondHigh = 0x9F;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            trailing = 3;
            if (lead == 0xF0)
                secondLow = 0x90;
            else if (lead == 0xF4)
                secondHigh = 0x8F;
        }
        else
            return -1;
        if (end - in <= trailing)
            return -1;
        if (in[1] < secondLow || in[1] > secondHigh)
            return -1;
        for (int k = 2; k <= trailing; ++k)
        {
            if ((in[k] & 0xC0) != 0x80)
                return -1;
        }
        in += trailing + 1;
        // One unit per sequence, two (a surrogate pair) for four bytes.
        units -= trailing == 3 ? 2 : trailing;
    }
    return units;
}
