#pragma once
// Counts heap allocations made through operator new while a scope is open,
// and keeps the largest, for tests that require a path to allocate nothing or
// to allocate no more than its input warrants. A test program that
// uses it links velto_test_allocation_counter (AllocationCounter.cpp), which
// replaces the global operator new. Main thread only.

#include <cstddef>

namespace allocation_counter
{
// Allocations made since the counter was last started.
size_t Count();
// The largest of them, in bytes.
size_t Largest();
void Start();
void Stop();

class Scope
{
public:
    Scope() { Start(); }
    ~Scope() { Stop(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    size_t Count() const { return allocation_counter::Count(); }
};
} // namespace allocation_counter
