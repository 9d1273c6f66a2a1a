// Bodies of VeltoEngine.Random. The scripts' draws come from a generator of
// their own, so they never shift the sequences of the engine's other users.

#include "Runtime/Export/RandomBindings.h"
#include "Runtime/Export/BindingConventions.h"
#include "Runtime/Math/Rand.h"

#include <ctime>

namespace
{
// Seeded once, before any script runs, from the calendar time in whole
// seconds; nothing reseeds it afterwards (level loads reseed the engine's
// other generators, not this one).
Rand gScriptRandom(static_cast<uint32_t>(std::time(nullptr)));
} // namespace

void SeedScriptRandom(uint32_t seed)
{
    gScriptRandom.SetSeed(seed);
}

extern "C" float Random_CUSTOM_Range(float min, float max)
{
    return gScriptRandom.GetFloatRange(min, max);
}

extern "C" int32_t Random_CUSTOM_RandomRangeInt(int32_t min, int32_t max)
{
    return gScriptRandom.RandomRangeInt(min, max);
}

extern "C" void Random_CUSTOM_INTERNAL_get_insideUnitSphere(Vector3f* result)
{
    *result = gScriptRandom.InsideUnitSphere();
}
