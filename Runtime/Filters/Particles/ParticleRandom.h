#pragma once
// The engine's four global random generators. Each stage draws from its own,
// so the sequence of one (and so the particles a seed gives) never depends on
// how much another drew. A replacing level load seeds them again with their
// start-up seeds, so every load of a level replays the same particles.
// Main thread only.

#include "Runtime/Math/Rand.h"

#include <cstdint>

enum EngineRandomGenerator : int32_t
{
    // The particle animators' random force (seed 2).
    kParticleAnimatorRandom = 0,
    // The ellipsoid emitter's particle initialisation (seed 3).
    kParticleEmitterRandom = 1,
    // The managed API's (seed 4).
    kScriptApiRandom = 2,
    // The emitters' emission rates (seed 5).
    kEmissionRateRandom = 3,
    kEngineRandomCount = 4,
};

// The seed each generator starts with (2, 3, 4, 5).
uint32_t GetEngineRandomStartSeed(int32_t generator);
// generator must be one of the four.
Rand& GetEngineRandom(int32_t generator);
// Generators outside 0..3 are ignored.
void SetEngineRandomSeed(int32_t generator, uint32_t seed);
