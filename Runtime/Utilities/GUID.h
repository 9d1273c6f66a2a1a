#pragma once
// 128-bit identifiers: four 32-bit words, written as 32 lower-case hex digits.

#include "Runtime/Serialize/SerializeTraits.h"

#include <cstdint>
#include <string>

struct GUID
{
    uint32_t data[4] = {0, 0, 0, 0};

    GUID() = default;
    GUID(uint32_t a, uint32_t b, uint32_t c, uint32_t d) : data{a, b, c, d} {}

    bool IsValid() const { return (data[0] | data[1] | data[2] | data[3]) != 0; }

    friend bool operator==(const GUID& l, const GUID& r)
    {
        return l.data[0] == r.data[0] && l.data[1] == r.data[1] && l.data[2] == r.data[2] && l.data[3] == r.data[3];
    }
    friend bool operator!=(const GUID& l, const GUID& r) { return !(l == r); }
    friend bool operator<(const GUID& l, const GUID& r)
    {
        for (int i = 0; i < 4; ++i)
            if (l.data[i] != r.data[i])
                return l.data[i] < r.data[i];
        return false;
    }

    // Stored as "data[0]" to "data[3]", UInt32 each.
    VELTO_DECLARE_SERIALIZE_NO_PPTR(GUID)
};

template <class TransferFunction>
void GUID::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(data[0], "data[0]");
    transfer.Transfer(data[1], "data[1]");
    transfer.Transfer(data[2], "data[2]");
    transfer.Transfer(data[3], "data[3]");
}

// A new random GUID: a version-4 UUID's 16 bytes taken as four little-endian words.
void CreateGUID(GUID& guid);

// Each word least significant nibble first: for each of the 16 bytes in order,
// its low nibble then its high nibble.
std::string GUIDToString(const GUID& guid);
// The same 32 digits into `out`, with no terminator.
void GUIDToHexDigits(const GUID& guid, char* out);
