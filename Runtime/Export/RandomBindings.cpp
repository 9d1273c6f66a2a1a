// Bodies of VeltoEngine.Random. The scripts' draws come from a generator of
// their own, so they never shift the sequences of the engine's other users.

#include "Runtime/Export/RandomBindings.h"
#include "Runtime/Export/BindingConventions.h"
#include "Runtime/Math/Rand.h"
#include "Runtime/Utilities/Clock.h"

namespace
{
// Seeded once, at the first draw, from the calendar time in whole seconds as
// the engine's clock tells it: a script makes that draw, so the player's clock
// is installed by then, and a run on the stepped clock draws the same numbers
// each time (a crash's random kicks replay with its input). Nothing reseeds it
// afterwards (level loads reseed the engine's other generators, not this one).
struct ScriptRandom
{
    Rand generator;
    bool seeded = false;
};
ScriptRandom gScriptRandom;

Rand& GetScriptRandom()
{
    if (!gScriptRandom.seeded)
        SeedScriptRandom(static_cast<uint32_t>(GetCalendarSeconds()));
    return gScriptRandom.generator;
}
} // namespace

void SeedScriptRandom(uint32_t seed)
{
    gScriptRandom.generator.SetSeed(seed);
    gScriptRandom.seeded = true;
}

extern "C" float Random_CUSTOM_Range(float min, float max)
{
    return GetScriptRandom().GetFloatRange(min, max);
}

extern "C" int32_t Random_CUSTOM_RandomRangeInt(int32_t min, int32_t max)
{
    return GetScriptRandom().RandomRangeInt(min, max);
}

extern "C" void Random_CUSTOM_INTERNAL_get_insideUnitSphere(Vector3f* result)
{
    *result = GetScriptRandom().InsideUnitSphere();
}
