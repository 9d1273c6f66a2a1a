#pragma once
// Fog for GLSL programs that know nothing about it: the vertex text gets a
// fog factor computed from the clip-space depth right after it writes
// gl_Position, and the fragment text writes its colour into a temporary,
// blends it with the fog colour and then writes the output. The device
// uploads the two uniforms the patch introduces:
//   _velto_FogParams (vertex): (density * 1.2011224, density * 1.442695,
//                               -1 / (end - start), end / (end - start))
//   _velto_FogColor (fragment).
// Program texts come from shader assets, so both routines stay inside the
// text whatever it holds.

#include <cstddef>
#include <string>

// Patches both texts in place for the fog mode (1 linear, 2 exponential, 3
// exponential squared; other modes add the declarations and the fragment
// rewrite but no vertex fog code). False when a text lacks the shape the
// patch needs; the texts are then partly changed and must be discarded.
[[nodiscard]] bool PatchGLSLForFog(std::string& vertexText, std::string& fragmentText, int fogMode);

// Moves position past the next ';' at or after it and past any '\r' and '\n'
// that follow. True when the position then lies inside the text; false when
// it reached the end (also when no ';' follows, the position then being the
// text's length).
bool SkipGLSLStatement(const std::string& text, size_t& position);
