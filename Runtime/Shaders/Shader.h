#pragma once
// Shader: the shader asset. For now only its process-wide entry for the
// global property sheet lives here; the asset class itself (class 48) is
// still the class table's placeholder.

#include "Runtime/Utilities/FastPropertyName.h"

class Texture;

class Shader
{
public:
    // Binds `texture` (null unbinds) to the global property `name` and resets
    // that property's texture matrix, so a texture rendered this frame (a
    // grab pass's "_GrabTexture") is sampled without an old placement.
    // Nothing before the global properties exist.
    static void SetGlobalTexture(FastPropertyName name, Texture* texture);
};
