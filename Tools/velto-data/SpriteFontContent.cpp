/*
 * Turns two fonts, one baked from a font file and one built in code, into a page texture, a
 * material and a descriptor text asset each. Both go through the same steps and differ in glyph
 * source, face name and page filtering. Objects are handed to the caller's list one by one, while
 * the resource entries are added only once a font is complete.
 */
#include "Tools/velto-data/SpriteFontContent.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tools/DataBuilder/BlockFont.h"
#include "Tools/DataBuilder/FontDescriptor.h"
#include "Tools/DataBuilder/ShaderData.h"
#include "Tools/DataBuilder/TextureData.h"

const char kSpriteDejaVuFontResource[] = "SpriteUI/Fonts/DejaVuSans32";
const char kSpriteBlockFontResource[] = "SpriteUI/Fonts/Block";
const char kSpriteFontPageSuffix[] = " Page";
const char kSpriteFontMaterialSuffix[] = " Material";

namespace
{
constexpr int kDejaVuPixelSize = 32;

// The object name from a resource path: "SpriteUI/Fonts/Block" gives "Block", and a path without a
// slash is returned whole.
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
    // Nearest keeps the block font's texels sharp; the baked font is smoothed when scaled.
    page.settings.m_FilterMode = exactPixels ? kTexFilterNearest : kTexFilterBilinear;
    page.settings.m_WrapMode = kTexWrapClamp;
    // One coverage byte becomes four: coverage 128 is stored as 255, 255, 255, 128.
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
    // Listed before the next step can fail, so the caller can still destroy the page.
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
    // Defaults come first so that they cannot overwrite the name and text set next.
    asset->ResetToDefaults();
    asset->SetName(name.c_str());
    // The descriptor names its page exactly as the texture is named, "Block Page" for the block
    // font.
    asset->SetScriptText(WriteFontDescriptor(font, face, name + kSpriteFontPageSuffix));

    // Reached only with all three objects made, so a font that fails leaves no entries.
    resources.emplace_back(resource, asset);
    resources.emplace_back(resource + kSpriteFontPageSuffix, page);
    resources.emplace_back(resource + kSpriteFontMaterialSuffix, material);
    return true;
}
} // namespace

bool MakeSpriteFonts(Shader& shader, std::vector<Object*>& objects,
                     std::vector<std::pair<std::string, Object*>>& resources, std::string* error)
{
    std::vector<uint32_t> codes;
    // Printable ASCII, space to tilde, both ends included: 95 codes.
    for (uint32_t code = 32; code <= 126; ++code)
        codes.push_back(code);
    BakedFont dejaVu;
    if (!BakeFont(VELTO_SPRITE_FONT_FILE, kDejaVuPixelSize, codes, &dejaVu, error))
        return false;
    if (!AddFont(dejaVu, kSpriteDejaVuFontResource, "DejaVuSans", false, shader, objects, resources, error))
        return false;
    // If this font fails, the first one's objects and entries stay in the lists, still the
    // caller's to clean up.
    return AddFont(MakeBlockFont(), kSpriteBlockFontResource, "Block", true, shader, objects, resources, error);
}
