#pragma once
// The allocation count of a program linked with the wrapped allocators
// (-Wl,--wrap=malloc,--wrap=calloc,--wrap=realloc) and
// Tests/Common/WrappedAllocationCounting.cpp.

// Allocations made so far by every thread of the process.
long CountedAllocations();
