#include "Runtime/Camera/LightAttenuation.h"

float CalculateLightAttenuation(float d)
{
    if (d > 1.0f)
        return 0.0f;
    const float attenuation = 1.0f / (1.0f + 25.0f * d);
    if (d < 0.64f)
        return attenuation;
    // The fade ends the curve at exactly 0 on the range.
    return attenuation * (1.0f - (d - 0.64f) / 0.36f);
}
