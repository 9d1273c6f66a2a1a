#pragma once
// The sprite toolkit's test content, made by one function for every verb that
// writes it (script-folder --sprite-content as Resources entries, the toolkit
// scenes of player-folder in their shared assets):
// - the atlas: 256 x 256 RGBA32, point-sampled and clamped, a 4 x 4 grid of
//   64-pixel cells numbered row by row from the top-left, each filled with
//   SpriteAtlasCellColor and framed by a 1-pixel border of
//   kSpriteAtlasBorder; cell 14 split into a left and a right half
//   (kSpriteAtlasSplitLeft, kSpriteAtlasSplitRight); cell 15 transparent;
// - the shaders "SpriteUI/Vertex Colored" and "SpriteUI/Vertex Colored Blend"
//   (Tools/DataBuilder/SpriteShaders);
// - a material on each, named as its shader, with the atlas as main texture;
// - the test fonts (SpriteFontContent.h), each a Resources entry.
#include "Runtime/Math/Color.h"

#include <string>
#include <utility>
#include <vector>

class Object;
class Shader;
class Texture2D;
namespace Velto
{
class Material;
}

// Resources paths of the content.
extern const char kSpriteAtlasResource[];
extern const char kSpriteMaterialResource[];
extern const char kSpriteBlendMaterialResource[];

extern const ColorRGBA32 kSpriteAtlasBorder;
extern const ColorRGBA32 kSpriteAtlasSplitLeft;
extern const ColorRGBA32 kSpriteAtlasSplitRight;
// The fill of cells 0 to 13 (cell 14 is split, cell 15 transparent).
ColorRGBA32 SpriteAtlasCellColor(int cell);

struct SpriteContent
{
    Texture2D* atlas = nullptr;
    Velto::Material* material = nullptr;
    Velto::Material* blendMaterial = nullptr;
    // Everything made, in the order to write it; destroyed with the content.
    std::vector<Object*> objects;
    // The fonts' descriptors, pages and materials by Resources path.
    std::vector<std::pair<std::string, Object*>> fontResources;

    SpriteContent() = default;
    SpriteContent(const SpriteContent&) = delete;
    SpriteContent& operator=(const SpriteContent&) = delete;
    ~SpriteContent();
};

// Makes the content; false with the reason when a part cannot be made.
bool MakeSpriteContent(SpriteContent& made, std::string* error);
