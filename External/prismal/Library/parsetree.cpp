#include "External/prismal/Library/parsetree.h"

namespace Prismal
{

ParserState::ParserState()
{
    color.w.value = 1.0f;
    diffuse.w.value = 1.0f;
    ambient.w.value = 1.0f;
    specular.w.value = 1.0f;
    emission.w.value = 1.0f;
    // Fog follows the global fog settings unless a scope sets its own.
    fogStart.property.Init("velto_FogStart");
    fogEnd.property.Init("velto_FogEnd");
    fogDensity.property.Init("velto_FogDensity");
    fogColor.property.Init("velto_FogColor");
}

} // namespace Prismal
