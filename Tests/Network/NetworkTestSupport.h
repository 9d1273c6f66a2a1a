#pragma once
// Helpers shared by the networking kit's tests: a stream's bytes, and a
// stream over an exact-size heap copy of some bytes, so that a read one byte
// too far is an out-of-bounds access the address sanitizer reports.

#include "Runtime/Network/Kit/BitStream.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

inline std::vector<uint8_t> BytesOf(const BitStream& stream)
{
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
}

inline std::string Hex(const std::vector<uint8_t>& bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t byte : bytes)
    {
        if (!text.empty())
            text += ' ';
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

struct ExactCopy
{
    ExactCopy(const uint8_t* data, size_t size) : bytes(new uint8_t[size ? size : 1])
    {
        std::copy(data, data + size, bytes.get());
        stream = std::make_unique<BitStream>(bytes.get(), size);
    }
    explicit ExactCopy(const std::vector<uint8_t>& data) : ExactCopy(data.data(), data.size()) {}
    std::unique_ptr<uint8_t[]> bytes;
    std::unique_ptr<BitStream> stream;
};

// One to four random edits: bit flips, bytes replaced, inserted or appended,
// a cut, and four bytes set to a count's largest values.
inline std::vector<uint8_t> MutateBytes(std::vector<uint8_t> bytes, std::mt19937& random)
{
    const int edits = 1 + random() % 4;
    for (int e = 0; e < edits; ++e)
    {
        switch (random() % 6)
        {
        case 0:
            if (!bytes.empty())
                bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8));
            break;
        case 1:
            if (!bytes.empty())
                bytes[random() % bytes.size()] = uint8_t(random());
            break;
        case 2:
            if (!bytes.empty())
                bytes.resize(random() % bytes.size());
            break;
        case 3: bytes.push_back(uint8_t(random())); break;
        case 4:
            // Counts and lengths set to their largest values.
            if (bytes.size() > 4)
            {
                const size_t at = random() % (bytes.size() - 4);
                std::fill(bytes.begin() + long(at), bytes.begin() + long(at + 4), random() % 2 ? 0xFF : 0x7F);
            }
            break;
        default:
            if (!bytes.empty())
                bytes.insert(bytes.begin() + long(random() % bytes.size()), uint8_t(random()));
            break;
        }
    }
    return bytes;
}
