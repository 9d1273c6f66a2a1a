#pragma once
// The read pass for data of the other byte order. No class reads such data:
// every VirtualReadFieldsSwapped does nothing, so objects of a byte-swapped
// file keep their constructed values (and their byte count is reported as
// mismatched by the serialized-file reader).

#include "Runtime/Serialize/CacheWrap.h"

#include <cstdint>

class SwappedBinaryReader
{
public:
    SwappedBinaryReader() = default;
    explicit SwappedBinaryReader(int32_t flags) : m_Flags(flags) {}
    // Spelled out, not a NonCopyable base: the base could not share an address
    // with the first member's own and would grow the class.
    SwappedBinaryReader(const SwappedBinaryReader&) = delete;
    SwappedBinaryReader& operator=(const SwappedBinaryReader&) = delete;

    BlockCacheReader& GetCacheReader() { return m_Cache; }
    int32_t GetFlags() const { return m_Flags; }

private:
    BlockCacheReader m_Cache;
    int32_t m_Flags = 0;
};
