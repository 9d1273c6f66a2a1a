#pragma once
// Triangle strips: counting a strip's triangles, turning a strip back into a
// list, and turning a list into one strip. A strip of n indices has n - 2
// candidate triangles (i, i + 1, i + 2); a candidate with two equal indices
// only joins strips, and odd candidates have reversed winding.

#include <cstddef>
#include <cstdint>
#include <vector>

// The non-degenerate candidates; 0 below 3 indices.
size_t CountStripTriangles16(const uint16_t* indices, size_t count);
size_t CountStripTriangles32(const uint32_t* indices, size_t count);

// Appends the strip's triangles to `out`, odd ones with their first two
// indices swapped so every triangle keeps the strip's winding.
void Destripify16(const uint16_t* indices, size_t count, std::vector<uint32_t>& out);
void Destripify32(const uint32_t* indices, size_t count, std::vector<uint32_t>& out);

// One strip from a triangle list: true and `out` replaced when the
// stripifier links the list into a single strip, else false with `out`
// unchanged.
bool StripifyTriangles(const uint32_t* indices, size_t count, std::vector<uint32_t>& out);
