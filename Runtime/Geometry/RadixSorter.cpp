#include "Runtime/Geometry/RadixSorter.h"

#include <cstring>
#include <utility>

void RadixSorter::PrepareRanks(uint32_t count)
{
    if (count > m_Capacity)
    {
        m_Ranks.reset(new uint32_t[count]);
        m_Ranks2.reset(new uint32_t[count]);
        m_Capacity = count;
        m_RanksValid = false;
    }
    // Ranks left by a sort of a different number of keys are no permutation of
    // this one's indices (a longer sort's would index past the keys).
    if (count != m_PreviousCount)
        m_RanksValid = false;
    if (!m_RanksValid)
    {
        for (uint32_t i = 0; i < count; ++i)
            m_Ranks[i] = i;
        m_RanksValid = true;
    }
    m_PreviousCount = count;
}

RadixSorter& RadixSorter::Sort(const uint32_t* keys, uint32_t count, bool isSigned)
{
    if (count == 0)
        return *this;
    PrepareRanks(count);

    // One walk in current rank order: build the four byte histograms and check
    // whether the keys are already in order.
    std::memset(m_Histogram, 0, sizeof(m_Histogram));
    bool alreadySorted = true;
    uint32_t previous = keys[m_Ranks[0]];
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t key = keys[m_Ranks[i]];
        if (alreadySorted && i > 0)
        {
            bool inOrder = isSigned ? static_cast<int32_t>(previous) <= static_cast<int32_t>(key) : previous <= key;
            alreadySorted = inOrder;
        }
        previous = key;
        m_Histogram[0][key & 0xFF]++;
        m_Histogram[1][(key >> 8) & 0xFF]++;
        m_Histogram[2][(key >> 16) & 0xFF]++;
        m_Histogram[3][key >> 24]++;
    }
    if (alreadySorted)
        return *this;

    for (int pass = 0; pass < 4; ++pass)
    {
        const uint32_t* counts = m_Histogram[pass];
        const int shift = pass * 8;

        // A byte that every key shares cannot change the order.
        uint32_t firstBucket = 0;
        while (counts[firstBucket] == 0)
            ++firstBucket;
        if (counts[firstBucket] == count)
            continue;

        if (isSigned && pass == 3)
        {
            // Negative keys (top byte 128-255) come first.
            uint32_t negatives = 0;
            for (int b = 128; b < 256; ++b)
                negatives += counts[b];
            m_Offset[128] = 0;
            for (int b = 129; b < 256; ++b)
                m_Offset[b] = m_Offset[b - 1] + counts[b - 1];
            m_Offset[0] = negatives;
            for (int b = 1; b < 128; ++b)
                m_Offset[b] = m_Offset[b - 1] + counts[b - 1];
        }
        else
        {
            m_Offset[0] = 0;
            for (int b = 1; b < 256; ++b)
                m_Offset[b] = m_Offset[b - 1] + counts[b - 1];
        }

        for (uint32_t i = 0; i < count; ++i)
        {
            uint32_t index = m_Ranks[i];
            uint32_t bucket = (keys[index] >> shift) & 0xFF;
            m_Ranks2[m_Offset[bucket]++] = index;
        }
        std::swap(m_Ranks, m_Ranks2);
    }
    return *this;
}
