#pragma once
// The asking half of the capability probe, shared by both OpenGL ES devices:
// the current context's strings, the kept extension string and the limits,
// each limit through the query of the context's API. What only the device
// knows (its framebuffer test, the platform's answers) arrives in the input.

#include "Runtime/GfxDevice/GlesApi.h"
#include "Runtime/Shaders/GraphicsCaps.h"

// Completes input from the context and fills the global record with it.
void ProbeGraphicsCapsFromContext(GlesApi& gl, GraphicsCapsProbeInput input);
