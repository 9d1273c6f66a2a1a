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
#include "Runtime/Utilities/Word.h"

#include <array>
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

    // ---- Behaviour

    // Fields 1 to 5 and 7 (a 16 x 16 grid, advance 1, line spacing 0.1).
    void ResetToDefaults() override;
    // Rebuilds the run-time tables; a font changed at run time makes every
    // text mesh rebuild; a dynamic font is refused (logged) and emptied.
    void AfterLoad(int32_t mode) override;

    bool IsDynamic() const { return m_ConvertCase == kDynamicFont; }
    // The index used for every lookup: the code (case-converted as ASCII on
    // its low byte when the font converts case) minus m_AsciiStartOffset.
    int GetCharacterIndex(unsigned int character) const
    {
        uint32_t code = character & 0xFFFF;
        if (m_ConvertCase == 1 || m_ConvertCase == 2)
        {
            const char low = static_cast<char>(static_cast<uint8_t>(character & 0xFF));
            const char converted = m_ConvertCase == 1 ? ToUpper(low) : ToLower(low);
            code = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(converted)));
        }
        // Unsigned arithmetic: an offset from a file cannot overflow the index.
        return static_cast<int>(code - static_cast<uint32_t>(m_AsciiStartOffset));
    }
    // The quad relative to the pen and the texture part of a character; zero
    // rectangles for a character the font lacks.
    void GetCharacterRenderInfo(unsigned int character, int size, unsigned int style, Rectf& vert, Rectf& uv) const;
    // The advance in font units; 0 for a character the font lacks.
    float GetCharacterWidth(unsigned int character, int size = 0, unsigned int style = 0) const
    {
        // Inline for the layouts' common case: a pixel font's direct slot.
        if (!m_GridFont && size == 0 && style == 0)
        {
            const uint32_t index = static_cast<uint32_t>(GetCharacterIndex(character));
            if (index <= 255)
                return m_DirectCharacters[index].width * m_Kerning;
        }
        return LookUpCharacterWidth(character, size, style);
    }
    // GetCharacterRenderInfo and GetCharacterWidth in one lookup (the text
    // layout asks both of every glyph).
    void GetCharacterRenderInfoAndWidth(unsigned int character, int size, unsigned int style, Rectf& vert, Rectf& uv,
                                        float& width) const;
    float GetTabWidth() const;
    float GetLineSpacing(int size = 0) const;
    // One over a grid cell's width in pixels; 1 for a non-grid font.
    float GetGridCellScale() const;
    // Fonts here are baked: true, except a dynamic font whose texture is gone.
    bool CacheFontForText(const uint16_t* text, int length, int size, unsigned int style);
    // A dynamic font: no characters and a zeroed cache texture.
    bool ResetCachedTexture();
    // The kerning pair (left, right) by binary search in key order.
    bool FindKerning(uint16_t left, uint16_t right, float& amount) const;

    // The size the dynamic cache texture takes (256 x 256 at construction).
    void SetDynamicTextureSize(int width, int height)
    {
        m_DynamicTextureWidth = width;
        m_DynamicTextureHeight = height;
    }
    int GetDynamicTextureWidth() const { return m_DynamicTextureWidth; }
    int GetDynamicTextureHeight() const { return m_DynamicTextureHeight; }

    // Largest cache texture side.
    static constexpr int kMaxDynamicTextureSize = 4096;

private:
    // Size equal to m_FontSize counts as 0; other overrides are refused
    // (logged) unless the font is dynamic.
    void ApplySizeAndStyleOverrides(int& size, unsigned int& style) const;
    float LookUpCharacterWidth(unsigned int character, int size, unsigned int style) const;
    // The record of a non-grid font's character, null on a miss.
    const CharacterInfo* FindCharacter(unsigned int character, int size, unsigned int style) const;
    void RebuildCharacterTables();
    void RebuildAdvanceFactors();
    // Where each left key's pairs start in m_KerningValues, so a lookup
    // searches only the pairs of its left character.
    void RebuildKerningIndex();
    int GridColumns() const { return m_FontCountX < 1 ? 1 : m_FontCountX; }
    int GridRows() const { return m_FontCountY < 1 ? 1 : m_FontCountY; }

    // Indexes 0 to 255; an empty slot has index 0xFFFFFFFF and zero fields.
    std::array<CharacterInfo, 256> m_DirectCharacters;
    // Indexes above 255, sorted, one per index.
    std::vector<CharacterInfo> m_OverflowCharacters;
    // (character index, factor), sorted, one per index.
    std::vector<std::pair<int, float>> m_AdvanceFactors;
    // Entry b + 128 is the first pair whose left key byte is at least b;
    // entry 256 the pair count. Valid while the count is m_KerningIndexedCount.
    std::array<uint32_t, 257> m_KerningLeftStart{};
    size_t m_KerningIndexedCount = 0;
    int m_DynamicTextureWidth = 256;
    int m_DynamicTextureHeight = 256;
};
