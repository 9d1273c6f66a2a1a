/*
 * Finds the index of a word's highest set bit by narrowing the search to one nibble, then adding
 * that nibble's table entry to its bit offset.
 */
#include "Runtime/Math/FloatConversion.h"

namespace
{
// Highest set bit of a nibble, -1 for 0.
const int8_t kNibbleLog2[16] = {-1, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3};
} // namespace

int32_t FloorLog2(uint32_t x)
{
    if (x & 0xFFFF0000u)
    {
        if (x & 0xFF000000u)
            return (x & 0xF0000000u) ? 28 + kNibbleLog2[x >> 28] : 24 + kNibbleLog2[x >> 24];
        return (x & 0x00F00000u) ? 20 + kNibbleLog2[x >> 20] : 16 + kNibbleLog2[x >> 16];
    }
    // 0x300 lands in the second case: 8 + kNibbleLog2[3] = 9.
    if (x & 0x0000FF00u)
        return (x & 0x0000F000u) ? 12 + kNibbleLog2[x >> 12] : 8 + kNibbleLog2[x >> 8];
    return (x & 0x000000F0u) ? 4 + kNibbleLog2[x >> 4] : kNibbleLog2[x];
}
