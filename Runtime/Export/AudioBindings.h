#pragma once
// The audio calls' delay conversion, shared with their tests.

#include <cstdint>

// A script's delay, counted in samples at 44100 Hz, as samples of an output
// mixing at `outputRate`: delay × (rate / 44100) in double precision,
// truncated; at most the largest 64-bit count.
uint64_t ConvertScriptDelayToOutputSamples(uint64_t delay, int outputRate);
