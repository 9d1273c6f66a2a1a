#pragma once
// Turning a parse tree into a run-time shader: the parse itself (errors
// refuse a text, warnings do not), the shader with its fallback,
// dependencies and default property sheet, its subshaders with their normal
// passes, grab passes and passes taken from other shaders by name, and the
// program variant sets of a pass. Main thread only: the parser is global.

#include "External/prismal/Library/parsetree.h"

#include <cstddef>
#include <memory>
#include <string>

class GpuProgram;

namespace Prismal
{
class IntShader;
class Pass;
class ProgramVariants;
class ShaderErrors;
class SubShader;

// Empties `errors`, parses for the current device and builds. `outTree`
// receives the parse tree (null when the text did not parse) in every case.
// Null when the parse reported an error, or when no subshader is left (with
// the warning "No subshaders can run on this graphics card" unless the text
// says Fallback Off).
IntShader* ParseShader(const char* text, size_t length, std::unique_ptr<ParserShader>& outTree, ShaderErrors& errors);

// The shader of a tree: fallback (never the shader's own name), dependencies,
// default sheet, subshaders, then its fallback resolved and the subshaders the
// device cannot run dropped.
IntShader* BuildIntShader(const ParserShader& tree, ShaderErrors& errors);

// Null when a UsePass appended nothing: such a subshader cannot be drawn as
// written. Shaders a UsePass takes passes from join `shader`'s used shaders.
SubShader* BuildSubShader(const ParserSubShader& parsed, IntShader& shader, ShaderErrors& errors);

Pass* BuildGrabPass(const ParserGrabPass& parsed);
Pass* BuildPass(const ParserPass& parsed, ShaderErrors& errors);

// One reference for the caller. Sources the device does not accept are left
// out, so a set offered nothing is unsupported.
ProgramVariants* BuildProgramVariants(const ParserSubProgramList& list, ShaderErrors& errors);
// Null when the device does not take the source's kind of program; the
// program cache reports a bad text into `errors`.
GpuProgram* CreateProgramFromSource(const std::string& source, ShaderErrors& errors);

} // namespace Prismal
