#pragma once
// The asking half of the capability probe, shared by both OpenGL ES devices:
// the current context's strings, the kept extension string and the limits,
// each limit through the query of the context's API, and the framebuffer
// test of render-texture formats. What only the device knows (the platform's
// answers) arrives in the input.

#include "Runtime/GfxDevice/GlesApi.h"
#include "Runtime/Shaders/GraphicsCaps.h"

// Completes input from the context and fills the global record with it.
void ProbeGraphicsCapsFromContext(GlesApi& gl, GraphicsCapsProbeInput input);

// Whether an 8x8 texture of each render-texture format (RGB565, ARGB4444,
// ARGB1555) can be rendered into, with a 16-bit depth buffer beside it; the
// framebuffer and render buffer bound before are bound again afterwards.
// input.api picks the entry points: the OES extension's on OpenGL ES 1.1,
// the core ones on 2.0.
void TestRenderTextureFormats(GlesApi& gl, GraphicsCapsProbeInput& input);
