#pragma once
// What the built-in resources file holds: the shader library (texts in
// Tools/DataBuilder/BuiltinShaders, compiled into the builder), the textures,
// the materials and the primitive meshes. Registers a provider for each with
// RegisterBuiltinResourceProvider; entries nobody provides (the GUI skin, the
// shader families no caller uses yet) stay out of the file. The default font
// "Arial.ttf" (a font, its atlas texture and its material) is DejaVu Sans,
// baked with FreeType when the file is built. The
// engine classes must be registered up to the meshes library.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// False with the reason in `error` when a provider cannot be registered.
[[nodiscard]] bool RegisterBuiltinResourceContent(std::string* error);

struct BakedFont;
struct PlayerDataDescription;
class Font;
class Object;
class SerializedFileWriter;

// A stand-in for the built-in resource (name, class) that objects of
// `writer`'s build can reference: references to it are written as references
// into the built-in resources file, where the player finds the real one. The
// stand-in is never written; the caller destroys it after the build. Null
// when there is no such entry.
Object* ReferenceBuiltinResource(SerializedFileWriter& writer, const std::string& name, const std::string& className);

// Makes the player data's shader name map list every built-in shader by the
// name its text gives, as a reference into the built-in resources file, so
// fallbacks, UsePass and lookups by name find them. Call after
// ListShadersInScriptMapper.
void ListBuiltinShadersInPlayerData(PlayerDataDescription& description);

// The path identifier of a shipped shader file in the built-in resources
// file: its entry's, or for a library shader without a lookup key (the
// replacement and grab-pass shaders) one of our own; 0 for any other file.
int32_t GetBuiltinShaderPathID(const std::string& file);

// The shader texts the library ships: (file name, text), in file-name order.
const std::vector<std::pair<std::string, std::string>>& GetBuiltinShaderSources();

// The default font: the font file baked, its pixel size and the character
// codes it holds (32-126 and 160-255).
constexpr int kDefaultFontPixelSize = 16;
const char* GetDefaultFontFile();
const std::vector<uint32_t>& GetDefaultFontCodes();

// A baked font's metrics, character records and kerning pairs written into a
// (non-grid) font, as the built-in "Arial.ttf" holds them.
void ApplyBakedFont(const BakedFont& baked, Font& font);
