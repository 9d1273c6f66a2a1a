#pragma once
// The largest heap allocation made through operator new while tracking is
// on. A test program that uses it compiles LargestAllocation.cpp, which
// replaces the global operator new. Main thread only.

#include <cstddef>

namespace largest_allocation
{
void Start();
// Stops tracking and returns the largest size seen since Start.
size_t Stop();
} // namespace largest_allocation
