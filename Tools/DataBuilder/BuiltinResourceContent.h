#pragma once
// What the built-in resources file holds: the shader library (texts in
// Tools/DataBuilder/BuiltinShaders, compiled into the builder), the textures,
// the materials and the primitive meshes. Registers a provider for each with
// RegisterBuiltinResourceProvider; entries nobody provides (the font, the GUI
// skin, the shader families no caller uses yet) stay out of the file. The
// engine classes must be registered up to the meshes library.

#include <string>
#include <utility>
#include <vector>

// False with the reason in `error` when a provider cannot be registered.
[[nodiscard]] bool RegisterBuiltinResourceContent(std::string* error);

// The shader texts the library ships: (resource name, text), in file-name order.
const std::vector<std::pair<std::string, std::string>>& GetBuiltinShaderSources();
