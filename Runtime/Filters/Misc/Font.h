#pragma once
// Font: a bitmap font asset, a texture and per character the part of it to
// show and the quad to draw, or a texture cut into a grid of equal cells.
// Fonts are baked offline by the data builder; nothing rasterises at run
// time. Main thread only.

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/SerializeTraitsMath.h"
#include "Runtime/Serialize/SerializeUtility.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class Texture;
namespace Velto
{
class Material;
}

// One character of a non-grid font. Rectangles are x, y, width, height.
struct CharacterInfo
{
    // The character index; kUseArrayPosition: the record's position in the array.
    uint32_t index = 0;
    // The part of the texture, in texture coordinates (v upward).
    Rectf uv;
    // The quad relative to the pen, in font units, y upward: a glyph below the
    // pen has a negative height.
    Rectf vert;
    // The advance, in font units.
    float width = 0.0f;

    static constexpr uint32_t kUseArrayPosition = 0xFFFFFFFFu;

    VELTO_DECLARE_SERIALIZE_NO_PPTR(CharacterInfo)
};

// A kerning pair's characters (left, right) and its extra advance.
typedef std::pair<uint16_t, uint16_t> KerningCharacters;
typedef std::pair<KerningCharacters, float> KerningValue;

// The kerning pairs: a "map" on file, held as the stored sequence (which is
// in kerning key order) so that repeated keys and the order survive loading.
class FontKerningValues : public std::vector<KerningValue>
{
public:
    using std::vector<KerningValue>::vector;
};

template <>
struct SerializeTraits<FontKerningValues>
{
    static const char* GetTypeString() { return "map"; }
    template <class TransferFunction>
    static void Transfer(FontKerningValues& data, TransferFunction& transfer)
    {
        // A map's stream and type tree are a vector's of (key, value) pairs.
        transfer.TransferSTLStyleArray(static_cast<std::vector<KerningValue>&>(data));
    }
    static constexpr int32_t kStoredSize = -1;
    static constexpr int32_t kMinStoredSize = 4;
    static constexpr bool kMinStoredSizeIsExact = true;
    static constexpr bool kIsBulkCopyable = false;
    static constexpr bool kMayContainReferences = false;
};

class Font final : public NamedObject
{
    VELTO_DECLARE_CLASS(Font, NamedObject)
    VELTO_DECLARE_TRANSFER(Font)
public:
    // m_ConvertCase of a font rendered from its font file at run time.
    static constexpr int32_t kDynamicFont = -2;

    Font(BaseAllocator* allocator, int32_t mode);
    ~Font() override;

    // The serialized fields, in transfer order. The text layouts read them
    // directly and the data builder fills them.
    int32_t m_AsciiStartOffset = 0;
    int32_t m_FontCountX = 0;
    int32_t m_FontCountY = 0;
    float m_Kerning = 0.0f;
    float m_LineSpacing = 0.0f;
    // Grid fonts: (character code, advance factor).
    std::vector<std::pair<int32_t, float>> m_PerCharacterKerning;
    // 0 none, 1 upper case, 2 lower case, kDynamicFont.
    int32_t m_ConvertCase = 0;
    PPtr<Velto::Material> m_DefaultMaterial;
    std::vector<CharacterInfo> m_CharacterRects;
    PPtr<Texture> m_Texture;
    FontKerningValues m_KerningValues;
    bool m_GridFont = true;
    // A dynamic font's file bytes: carried, never rasterised here.
    std::vector<char> m_FontData;
    // A float on file.
    int32_t m_FontSize = 0;
    float m_Ascent = 0.0f;
    uint32_t m_DefaultStyle = 0;
    std::vector<std::string> m_FontNames;
};
