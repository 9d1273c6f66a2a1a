/*
 * Paints the sprite atlas in memory, then builds the texture, the two sprite shaders, a material
 * on each and the test fonts. Each object joins the content's list as soon as it exists, after the
 * objects it refers to, so the list is both the write order and the record of what to destroy. A
 * failure part way returns false and leaves the earlier objects to the content's destructor.
 */
#include "Tools/velto-data/SpriteContent.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tools/DataBuilder/ShaderData.h"
#include "Tools/DataBuilder/TextureData.h"
#include "Tools/velto-data/SpriteFontContent.h"

const char kSpriteAtlasResource[] = "SpriteUI/Atlas";
const char kSpriteMaterialResource[] = "SpriteUI/Vertex Colored";
const char kSpriteBlendMaterialResource[] = "SpriteUI/Vertex Colored Blend";

const ColorRGBA32 kSpriteAtlasBorder(255, 255, 255, 255);
const ColorRGBA32 kSpriteAtlasSplitLeft(0, 128, 255, 255);
const ColorRGBA32 kSpriteAtlasSplitRight(255, 0, 128, 255);

namespace
{
constexpr int kSpriteAtlasSize = 256;
constexpr int kSpriteAtlasCell = 64;

// Far apart from each other, from the border's white and from a dark clear.
const ColorRGBA32 kSpriteCellFills[14] = {
    ColorRGBA32(255, 0, 0, 255),   ColorRGBA32(0, 255, 0, 255),     ColorRGBA32(0, 0, 255, 255),
    ColorRGBA32(255, 255, 0, 255), ColorRGBA32(0, 255, 255, 255),   ColorRGBA32(255, 0, 255, 255),
    ColorRGBA32(128, 0, 0, 255),   ColorRGBA32(0, 128, 0, 255),     ColorRGBA32(0, 0, 160, 255),
    ColorRGBA32(128, 128, 0, 255), ColorRGBA32(0, 128, 128, 255),   ColorRGBA32(128, 0, 128, 255),
    ColorRGBA32(255, 128, 0, 255), ColorRGBA32(128, 255, 128, 255),
};

// The atlas pixel at column x and row y, both from the top-left.
ColorRGBA32 SpriteAtlasPixel(int x, int y)
{
    // Four cells to a row: x 70, y 130 gives 2 * 4 + 1 = cell 9.
    const int cell = (y / kSpriteAtlasCell) * 4 + x / kSpriteAtlasCell;
    // Tested before the border, so the transparent cell gets no white frame.
    if (cell == 15)
        return ColorRGBA32(0, 0, 0, 0);
    const int cx = x % kSpriteAtlasCell, cy = y % kSpriteAtlasCell;
    if (cx == 0 || cy == 0 || cx == kSpriteAtlasCell - 1 || cy == kSpriteAtlasCell - 1)
        return kSpriteAtlasBorder;
    // Inside the border, columns 1 to 31 take the left colour and 32 to 62 the right.
    if (cell == 14)
        return cx < kSpriteAtlasCell / 2 ? kSpriteAtlasSplitLeft : kSpriteAtlasSplitRight;
    return SpriteAtlasCellColor(cell);
}
} // namespace

ColorRGBA32 SpriteAtlasCellColor(int cell)
{
    // Cells 14 and 15 have no single fill and come back transparent, like an index out of range.
    return cell >= 0 && cell < 14 ? kSpriteCellFills[cell] : ColorRGBA32(0, 0, 0, 0);
}

SpriteContent::~SpriteContent()
{
    // Newest first, so materials go before the shader and texture they use. A caller that takes
    // the objects over must clear the list first, or they are destroyed here too.
    for (auto it = objects.rbegin(); it != objects.rend(); ++it)
        Object::Destroy(*it);
}

bool MakeSpriteContent(SpriteContent& made, std::string* error)
{
    Texture2DDescription atlas;
    atlas.name = "SpriteAtlas";
    atlas.width = kSpriteAtlasSize;
    atlas.height = kSpriteAtlasSize;
    atlas.format = kTexFormatRGBA32;
    atlas.settings.m_FilterMode = kTexFilterNearest;
    atlas.settings.m_WrapMode = kTexWrapClamp;
    atlas.pixels.reserve(size_t(kSpriteAtlasSize) * kSpriteAtlasSize * 4);
    // Rows bottom first.
    for (int row = kSpriteAtlasSize - 1; row >= 0; --row)
    {
        for (int column = 0; column < kSpriteAtlasSize; ++column)
        {
            // SpriteAtlasPixel counts rows from the top, so the first pixel stored is (0, 255),
            // the lower-left corner of cell 12.
            const ColorRGBA32 pixel = SpriteAtlasPixel(column, row);
            atlas.pixels.insert(atlas.pixels.end(), {pixel.r, pixel.g, pixel.b, pixel.a});
        }
    }
    if (!(made.atlas = BuildTexture2D(atlas, error)))
        return false;
    made.objects.push_back(made.atlas);

    Shader* shaders[2] = {};
    const auto& sources = GetSpriteShaderSources();
    // The arrays of shaders and materials below hold exactly two.
    if (sources.size() != 2)
    {
        *error = "the sprite shaders are not the two the content wants";
        return false;
    }
    for (size_t i = 0; i < 2; ++i)
    {
        if (!(shaders[i] = BuildShader(sources[i].second, error)))
            return false;
        made.objects.push_back(shaders[i]);
    }
    // Named as their shaders: file order puts the plain shader first.
    Velto::Material** materials[2] = {&made.material, &made.blendMaterial};
    for (size_t i = 0; i < 2; ++i)
    {
        MaterialDescription material;
        material.name = shaders[i]->GetName();
        material.shader = shaders[i];
        material.textures["_MainTex"].texture = made.atlas;
        if (!(*materials[i] = BuildMaterial(material)))
        {
            *error = "cannot make the material " + material.name;
            return false;
        }
        made.objects.push_back(*materials[i]);
    }
    // The fonts draw with the plain shader, and their objects follow the materials in the list.
    return MakeSpriteFonts(*shaders[0], made.objects, made.fontResources, error);
}
