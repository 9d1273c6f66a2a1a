#pragma once
// The shader language's parser: one shader text in, its parse tree out.

#include "External/prismal/Library/parsetree.h"

#include <cstddef>
#include <memory>
#include <string>

namespace Prismal
{
class ShaderErrors;

// Parses length bytes of text. rendererKind is the graphics device's (7 the
// OpenGL ES 1.1 device, 8 the OpenGL ES 2.0 device): it picks which
// SubPrograms of a Program are kept. Every message goes to errors, which is
// only added to. Null when the text does not parse; a tree can still come
// with errors in the list (a bad channel binding, a bad program type), and
// then no shader may be built from it. Main thread only.
std::unique_ptr<ParserShader> ParseShaderText(const char* text, size_t length, int rendererKind, ShaderErrors& errors);

// The name of the last Shader statement read: emptied when a parse begins,
// set as soon as its name is read, kept when the text fails further on.
const std::string& GetCurrentShaderName();
// Puts a saved name back: a shader looked up (and parsed) while another is
// being built must not change the name the builder's messages use.
void SetCurrentShaderName(const std::string& name);

} // namespace Prismal
