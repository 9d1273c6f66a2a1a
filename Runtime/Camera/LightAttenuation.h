#pragma once
// The falloff of lights with distance, as the built-in attenuation texture
// stores it: d is the distance over the light's range.

// 1 / (1 + 25 d), faded linearly to 0 between d = 0.64 and d = 1; 0 beyond.
float CalculateLightAttenuation(float distanceOverRange);
