#pragma once
// The shader-replacement loop: draws visible renderers with one replacement
// shader in place of each material's own, keeping the material's property
// values. A tag picks the replacement subshader per object: an object whose
// shader's first subshader has the tag's value V is drawn by the first
// replacement subshader with the same value, and one without a match is not
// drawn; an empty tag draws everything with subshader 0. Cameras rendering
// with a replacement shader, and their depth passes (tag "RenderType"), use
// it. No lights, lightmaps, queues, renderables or batching. The camera is
// the render manager's current one. Main thread only.

#include "Runtime/Camera/CameraRenderSeams.h"

#include <string>

class Shader;

void RenderWithReplacementShader(const VisibleNodeList& nodes, Shader& shader, const std::string& tag);
