/*
 * Makes random 128-bit identifiers and writes them as hex text. CreateGUID fills 16 bytes, from
 * the kernel where possible, stamps the UUID version and variant bits and packs the bytes into
 * four words; GUIDToString formats those words through GUIDToHexDigits.
 */
#include "Runtime/Utilities/GUID.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <sys/random.h>

namespace
{
void FillRandomBytes(uint8_t* bytes, size_t count)
{
    size_t filled = 0;
    while (filled < count)
    {
        // May deliver fewer bytes than asked, so each pass continues at filled; an interrupted
        // call is simply repeated.
        ssize_t got = getrandom(bytes + filled, count - filled, 0);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        filled += static_cast<size_t>(got);
    }
    if (filled < count)
    {
        // No kernel entropy call: still unique enough for identifiers.
        std::random_device device;
        for (; filled < count; ++filled)
            bytes[filled] = static_cast<uint8_t>(device());
    }
}
} // namespace

void CreateGUID(GUID& guid)
{
    uint8_t bytes[16];
    FillRandomBytes(bytes, sizeof(bytes));
    // Mark it as a random (version 4, RFC 4122 variant) UUID, as the system's UUID service does.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
    for (int word = 0; word < 4; ++word)
    {
        const uint8_t* b = bytes + word * 4;
        guid.data[word] = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    }
}

void GUIDToHexDigits(const GUID& guid, char* out)
{
    static const char kDigits[] = "0123456789abcdef";
    // Bytes 01 02 03 04 were packed as 0x04030201, and taking the lowest nibble first prints them
    // as "10203040".
    for (int word = 0; word < 4; ++word)
        for (int nibble = 0; nibble < 8; ++nibble)
            *out++ = kDigits[(guid.data[word] >> (nibble * 4)) & 0xF];
}

std::string GUIDToString(const GUID& guid)
{
    char digits[32];
    GUIDToHexDigits(guid, digits);
    return std::string(digits, sizeof(digits));
}
