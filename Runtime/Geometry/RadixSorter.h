#pragma once
// Stable least-significant-byte-first radix sort of 32-bit keys. The sorter
// returns ranks (key indices in ascending key order) rather than moving keys.
// Ranks persist between sorts of the same number of keys: each sort starts
// from the order the previous one produced, so successive sorts on different
// keys refine each other (the last key sorted is the primary one).

#include "Runtime/Utilities/NonCopyable.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class RadixSorter : private NonCopyable
{
public:
    RadixSorter() = default;

    // isSigned compares the keys as int32. Keys already in order (in the
    // current rank order) leave the ranks untouched.
    RadixSorter& Sort(const uint32_t* keys, uint32_t count, bool isSigned);

    // count entries, valid after a Sort.
    const uint32_t* GetRanks() const { return m_Ranks.get(); }
    // Forgets the previous order: the next sort starts from the identity.
    void ResetRanks() { m_RanksValid = false; }

private:
    void PrepareRanks(uint32_t count);

    uint32_t m_Histogram[4][256] = {};
    uint32_t m_Offset[256] = {};
    uint32_t m_Capacity = 0;
    uint32_t m_PreviousCount = 0;
    bool m_RanksValid = false;
    std::unique_ptr<uint32_t[]> m_Ranks;
    std::unique_ptr<uint32_t[]> m_Ranks2;
};
