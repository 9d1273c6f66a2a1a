#pragma once
// Helpers shared by the networking kit's tests: a stream's bytes, and a
// stream over an exact-size heap copy of some bytes, so that a read one byte
// too far is an out-of-bounds access the address sanitizer reports.

#include "Runtime/Network/Kit/BitStream.h"

#include <algorithm>
#include <cstdint>
#include <memory>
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
