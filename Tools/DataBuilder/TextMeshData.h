#pragma once
// Fonts and text meshes made in code: a small grid font (an Alpha8 texture
// cut into cells, the chosen characters' cells opaque and the rest clear) for
// tests and test scenes, and the text mesh component with its fields.

#include "Runtime/Math/Vector3.h"

#include <cstdint>
#include <string>

class Font;
class TextMesh;
class Texture2D;

struct GridFontDescription
{
    std::string name;
    int columns = 16;
    int rows = 16;
    // Square cells of this many pixels.
    int cellPixels = 4;
    int asciiStartOffset = 0;
    float kerning = 1.0f;
    float lineSpacing = 1.0f;
    // Characters whose cells are opaque.
    std::string opaqueCharacters;
};

struct GridFont
{
    Font* font = nullptr;
    Texture2D* texture = nullptr;
};

// A grid font and its texture (nearest filtering, clamped), the font naming
// the texture; null members with the reason in `error` when the description
// makes none. The caller gives the font its material and destroys both once
// they are written.
GridFont BuildGridFont(const GridFontDescription& description, std::string* error);

struct TextMeshDescription
{
    std::string text;
    Font* font = nullptr;
    float offsetZ = 0.0f;
    float characterSize = 1.0f;
    float lineSpacing = 1.0f;
    int16_t anchor = 0;
    int16_t alignment = 0;
    float tabSize = 4.0f;
};

// A text mesh component with the description's fields; the caller puts it on
// a game object and destroys it once it is written.
TextMesh* BuildTextMesh(const TextMeshDescription& description);
