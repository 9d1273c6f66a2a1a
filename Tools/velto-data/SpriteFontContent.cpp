#include "Tools/velto-data/SpriteFontContent.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tools/DataBuilder/FontDescriptor.h"
#include "Tools/DataBuilder/ShaderData.h"
#include "Tools/DataBuilder/TextureData.h"

const char kSpriteDejaVuFontResource[] = "SpriteUI/Fonts/DejaVuSans32";
const char kSpriteBlockFontResource[] = "SpriteUI/Fonts/Block";
const char kSpriteFontPageSuffix[] = " Page";
const char kSpriteFontMaterialSuffix[] = " Material";

const SpriteBlockGlyph kSpriteBlockGlyphs[6] = {
    {' ', 0, 0, 0, 0, 5},      {'#', 42, 0, 8, 16, 10}, {'A', 0, 0, 8, 16, 10},
    {'B', 10, 0, 8, 16, 10},   {'C', 20, 0, 8, 16, 10}, {'V', 30, 0, 10, 16, 11},
};

namespace
{
constexpr int kDejaVuPixelSize = 32;

std::string LastPart(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// White, the coverage in alpha, rows bottom first as the atlas holds them.
Texture2D* MakeFontPage(const BakedFont& font, const std::string& name, bool exactPixels, std::string* error)
{
    Texture2DDescription page;
    page.name = name;
    page.width = font.atlasWidth;
    page.height = font.atlasHeight;
    page.format = kTexFormatRGBA32;
    page.settings.m_FilterMode = exactPixels ? kTexFilterNearest : kTexFilterBilinear;
    page.settings.m_WrapMode = kTexWrapClamp;
    page.pixels.reserve(font.alpha.size() * 4);
    for (const uint8_t coverage : font.alpha)
        page.pixels.insert(page.pixels.end(), {255, 255, 255, coverage});
    return BuildTexture2D(page, error);
}

bool AddFont(const BakedFont& font, const std::string& resource, const std::string& face, bool exactPixels,
             Shader& shader, std::vector<Object*>& objects, std::vector<std::pair<std::string, Object*>>& resources,
             std::string* error)
{
    const std::string name = LastPart(resource);
    Texture2D* page = MakeFontPage(font, name + kSpriteFontPageSuffix, exactPixels, error);
    if (!page)
        return false;
    objects.push_back(page);

    MaterialDescription description;
    description.name = name + kSpriteFontMaterialSuffix;
    description.shader = &shader;
    description.textures["_MainTex"].texture = page;
    Velto::Material* material = BuildMaterial(description);
    if (!material)
    {
        *error = "cannot make the material " + description.name;
        return false;
    }
    objects.push_back(material);

    auto* asset = static_cast<TextAsset*>(Object::CreateByClassID(CLASS_TextAsset, 0, nullptr, 0));
    if (!asset)
    {
        *error = "cannot make the descriptor of " + name;
        return false;
    }
    objects.push_back(asset);
    asset->ResetToDefaults();
    asset->SetName(name.c_str());
    asset->SetScriptText(WriteFontDescriptor(font, face, name + kSpriteFontPageSuffix));

    resources.emplace_back(resource, asset);
    resources.emplace_back(resource + kSpriteFontPageSuffix, page);
    resources.emplace_back(resource + kSpriteFontMaterialSuffix, material);
    return true;
}
} // namespace

BakedFont MakeSpriteBlockFont()
{
    BakedFont font;
    font.pixelSize = kSpriteBlockPixelSize;
    font.atlasWidth = kSpriteBlockPageWidth;
    font.atlasHeight = kSpriteBlockPageHeight;
    font.lineHeight = float(kSpriteBlockLineHeight);
    font.ascent = float(kSpriteBlockPixelSize);
    font.alpha.assign(size_t(kSpriteBlockPageWidth) * kSpriteBlockPageHeight, 0);
    const float width = float(kSpriteBlockPageWidth), height = float(kSpriteBlockPageHeight);
    for (const SpriteBlockGlyph& block : kSpriteBlockGlyphs)
    {
        BakedGlyph glyph;
        glyph.code = uint32_t(static_cast<unsigned char>(block.code));
        glyph.advance = float(block.advance);
        if (block.width > 0 && block.height > 0)
        {
            // Rows from the top in the block's numbers, from the bottom in the atlas.
            for (int row = block.y; row < block.y + block.height; ++row)
                for (int column = block.x; column < block.x + block.width; ++column)
                    font.alpha[size_t(kSpriteBlockPageHeight - 1 - row) * kSpriteBlockPageWidth + size_t(column)] = 255;
            glyph.uv = Rectf(float(block.x) / width, float(kSpriteBlockPageHeight - block.y - block.height) / height,
                             float(block.width) / width, float(block.height) / height);
            // The block hangs from the line's top.
            glyph.vert = Rectf(0.0f, 0.0f, float(block.width), -float(block.height));
        }
        font.glyphs.push_back(glyph);
    }
    font.kerning.push_back({uint16_t('A'), uint16_t('V'), float(kSpriteBlockKerningAV)});
    return font;
}

bool MakeSpriteFonts(Shader& shader, std::vector<Object*>& objects,
                     std::vector<std::pair<std::string, Object*>>& resources, std::string* error)
{
    std::vector<uint32_t> codes;
    for (uint32_t code = 32; code <= 126; ++code)
        codes.push_back(code);
    BakedFont dejaVu;
    if (!BakeFont(VELTO_SPRITE_FONT_FILE, kDejaVuPixelSize, codes, &dejaVu, error))
        return false;
    if (!AddFont(dejaVu, kSpriteDejaVuFontResource, "DejaVuSans", false, shader, objects, resources, error))
        return false;
    return AddFont(MakeSpriteBlockFont(), kSpriteBlockFontResource, "Block", true, shader, objects, resources, error);
}
