/*
 * Holds one generator per random stream, seeded at start-up with its index plus 2, and hands out
 * references whose draws advance that shared state.
 */
#include "Runtime/Filters/Particles/ParticleRandom.h"

namespace
{
Rand gEngineRandoms[kEngineRandomCount] = {Rand(2), Rand(3), Rand(4), Rand(5)};
} // namespace

uint32_t GetEngineRandomStartSeed(int32_t generator)
{
    return static_cast<uint32_t>(generator) + 2u;
}

Rand& GetEngineRandom(int32_t generator)
{
    return gEngineRandoms[generator];
}

void SetEngineRandomSeed(int32_t generator, uint32_t seed)
{
    if (generator < 0 || generator >= kEngineRandomCount)
        return;
    gEngineRandoms[generator].SetSeed(seed);
}
