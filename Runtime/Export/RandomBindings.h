#pragma once
// The script random generator behind VeltoEngine.Random (RandomBindings.cpp).

#include <cstdint>

// Tests only: scripts cannot seed the generator. A test seeds it to compare
// its draws with a Rand of the same seed; the test runner seeds it again after
// each test.
void SeedScriptRandom(uint32_t seed);
