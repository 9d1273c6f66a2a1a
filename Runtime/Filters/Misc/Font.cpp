/*
 * Loads a font's stored records and answers per-character questions from them: which quad to draw,
 * which part of the texture to show, how far to advance and how a pair kerns. AfterLoad derives
 * the advance factors, the character tables and the kerning index from the serialized fields, and
 * the const queries search those. An edit to the character records or advance factors therefore
 * shows only after a rebuild. Grid fonts compute their cells from the character index, while other
 * fonts go through FindCharacter.
 */
#include "Runtime/Filters/Misc/Font.h"

#include "Runtime/Filters/Misc/TextMesh.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/LevelSwitchingServices.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/FastPropertyName.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

VELTO_IMPLEMENT_CLASS(Font)
VELTO_IMPLEMENT_TRANSFER(Font)

namespace
{
// Type-tree flag of the grid fonts' per-character advance factors.
constexpr TransferMetaFlags kPerCharacterKerningFlag = 0x40000;

// The stored size truncated toward zero; a value no int holds (or NaN) from
// a damaged file reads as 0 instead of being converted out of range.
int32_t FontSizeFromFile(float size)
{
    const float truncated = std::trunc(size);
    // The upper bound is minus the minimum because 2147483647 has no exact float, while 2147483648
    // has. The negated test also catches NaN, which fails both comparisons. 12.9 gives 12, -12.9
    // gives -12 and 3e9 gives 0.
    if (!(truncated >= static_cast<float>(std::numeric_limits<int32_t>::min()) &&
          truncated < -static_cast<float>(std::numeric_limits<int32_t>::min())))
        return 0;
    return static_cast<int32_t>(truncated);
}
} // namespace

template <class TransferFunction>
void CharacterInfo::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    TRANSFER(index);
    TRANSFER(uv);
    TRANSFER(vert);
    TRANSFER(width);
}

template <class TransferFunction>
void Font::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(3);
    TRANSFER(m_AsciiStartOffset);
    TRANSFER(m_FontCountX);
    TRANSFER(m_FontCountY);
    TRANSFER(m_Kerning);
    TRANSFER(m_LineSpacing);
    TRANSFER_WITH_FLAGS(m_PerCharacterKerning, kPerCharacterKerningFlag);
    TRANSFER(m_ConvertCase);
    TRANSFER(m_DefaultMaterial);
    // A dynamic font's records are made at run time: none is written, and
    // whatever a file holds there is dropped.
    if (m_ConvertCase == kDynamicFont)
    {
        // The field keeps its place in the stream: a reader consumes the stored array into this
        // throwaway vector, so the fields after it still line up. The branch depends on
        // m_ConvertCase having been transferred already.
        std::vector<CharacterInfo> none;
        transfer.Transfer(none, "m_CharacterRects", kHideInEditorFlag);
        if constexpr (TransferFunction::kIsReading)
            m_CharacterRects.clear();
    }
    else
        TRANSFER_WITH_FLAGS(m_CharacterRects, kHideInEditorFlag);
    TRANSFER_WITH_FLAGS(m_Texture, kHideInEditorFlag);
    TRANSFER_WITH_FLAGS(m_KerningValues, kHideInEditorFlag);
    TRANSFER_WITH_FLAGS(m_GridFont, kHideInEditorFlag);
    // m_GridFont is a lone bool, so the stream is realigned before the byte array that follows.
    transfer.Align();
    TRANSFER_WITH_FLAGS(m_FontData, kHideInEditorFlag);
    // A float on file but an int in memory, so the size passes through a local. Only a reader
    // stores it back, after the range check.
    float fontSize = static_cast<float>(m_FontSize);
    transfer.Transfer(fontSize, "m_FontSize", kHideInEditorFlag);
    if constexpr (TransferFunction::kIsReading)
        m_FontSize = FontSizeFromFile(fontSize);
    TRANSFER_WITH_FLAGS(m_Ascent, kHideInEditorFlag);
    TRANSFER_WITH_FLAGS(m_DefaultStyle, kHideInEditorFlag);
    TRANSFER_WITH_FLAGS(m_FontNames, kHideInEditorFlag);
}

Font::Font(BaseAllocator* allocator, int32_t mode) : NamedObject(allocator, mode)
{
    // Fills the direct table with placeholders, so a lookup made before loading finds defined
    // records.
    RebuildCharacterTables();
}

Font::~Font() = default;

// ---- Behaviour

namespace
{
constexpr const char* kFontSourceFile = "Runtime/Filters/Misc/Font";

void LogFontError(const char* message, const Object* font)
{
    LogMessage(message, 0, kFontSourceFile, 0, kLogEngineError, font ? font->GetInstanceID() : 0, 0);
}

// Placeholder for a direct slot without a record: default rectangles and no advance. Its index
// stays kUseArrayPosition, which no real record in that table has, because theirs are resolved to
// 0 to 255 first.
CharacterInfo EmptyCharacter()
{
    CharacterInfo empty;
    empty.index = CharacterInfo::kUseArrayPosition;
    return empty;
}

// Kerning keys compare by the low byte of each character read as a signed
// byte, left first: the order the stored pairs are sorted in.
int KerningKeyByte(uint16_t character)
{
    // 0x00E9 has the low byte 233, read as -23, and so sorts before 'A' at 65. 0x0141 has the low
    // byte 0x41 and shares the key of 'A'.
    return static_cast<int8_t>(static_cast<uint8_t>(character & 0xFF));
}

// FindKerning's binary search works only while this order matches the one the pairs are stored in.
// Pairs that differ only in their high bytes count as equal.
bool KerningKeyLess(const KerningCharacters& a, const KerningCharacters& b)
{
    const int al = KerningKeyByte(a.first);
    const int bl = KerningKeyByte(b.first);
    if (al != bl)
        return al < bl;
    return KerningKeyByte(a.second) < KerningKeyByte(b.second);
}
} // namespace

void Font::ResetToDefaults()
{
    NamedObject::ResetToDefaults();
    m_AsciiStartOffset = 0;
    m_FontCountX = 16;
    m_FontCountY = 16;
    m_Kerning = 1.0f;
    m_LineSpacing = 0.1f;
    m_ConvertCase = 0;
}

// The derived tables come first because the text mesh rebuild that follows reads widths and
// rectangles from them. That rebuild covers all text meshes, whichever font they use, and is
// skipped for a load from file.
void Font::AfterLoad(int32_t mode)
{
    NamedObject::AfterLoad(mode);
    RebuildAdvanceFactors();
    RebuildCharacterTables();
    RebuildKerningIndex();
    if (!(mode & kAfterLoadFromFile))
        TextMesh::RebuildAllTextMeshes();
    if (IsDynamic())
    {
        if (m_FontNames.empty())
        {
            LogFontError("Font does not contain font names!", this);
            m_FontNames.push_back("Arial");
        }
        LogFontError("Dynamic Font Rendering is not supported on this platform!", this);
        ResetCachedTexture();
    }
}

// Keeps the factors sorted by character index, as LookUpCharacterWidth searches them by bisection.
void Font::RebuildAdvanceFactors()
{
    m_AdvanceFactors.clear();
    for (const std::pair<int32_t, float>& entry : m_PerCharacterKerning)
    {
        // Subtracting as unsigned wraps for extreme codes, where a signed subtraction would
        // overflow. With a start offset of 32, code 65 becomes index 33.
        const int index =
            static_cast<int>(static_cast<uint32_t>(entry.first) - static_cast<uint32_t>(m_AsciiStartOffset));
        auto at = std::lower_bound(m_AdvanceFactors.begin(), m_AdvanceFactors.end(), index,
                                   [](const std::pair<int, float>& e, int i) { return e.first < i; });
        // The first pair of an index stays.
        if (at == m_AdvanceFactors.end() || at->first != index)
            m_AdvanceFactors.insert(at, std::make_pair(index, entry.second));
    }
}

// Splits the records in two: indices up to 255 go into an array addressed directly, higher ones
// into a vector kept sorted for bisection. FindCharacter returns pointers into both, so none may
// be held across a rebuild.
void Font::RebuildCharacterTables()
{
    m_DirectCharacters.fill(EmptyCharacter());
    m_OverflowCharacters.clear();
    for (size_t position = 0; position < m_CharacterRects.size(); ++position)
    {
        // Works on a copy, so the stored record keeps its marker when the font is written again. A
        // marked record at position 65 gets index 65 here.
        CharacterInfo info = m_CharacterRects[position];
        if (info.index == CharacterInfo::kUseArrayPosition)
            info.index = static_cast<uint32_t>(position);
        if (info.index <= 255)
        {
            // A later record of the same index replaces the earlier one.
            m_DirectCharacters[info.index] = info;
            continue;
        }
        auto at = std::lower_bound(m_OverflowCharacters.begin(), m_OverflowCharacters.end(), info.index,
                                   [](const CharacterInfo& e, uint32_t i) { return e.index < i; });
        // Here the first record of an index stays.
        if (at == m_OverflowCharacters.end() || at->index != info.index)
            m_OverflowCharacters.insert(at, info);
    }
}

// Reduces a request to what really differs from the font. Its own size is no override and becomes
// 0 without an error; any other size or style on a font that is not dynamic is logged and dropped.
// With m_FontSize 16, a request for 16 passes silently and one for 20 logs, and both end as 0.
void Font::ApplySizeAndStyleOverrides(int& size, unsigned int& style) const
{
    if (size == m_FontSize)
        size = 0;
    if (!IsDynamic() && (size != 0 || style != 0))
    {
        LogFontError("Font size and style overrides are only supported for dynamic fonts.", this);
        size = 0;
        style = 0;
    }
}

const CharacterInfo* Font::FindCharacter(unsigned int character, int size, unsigned int style) const
{
    // No override asked (the common case) leaves nothing to check.
    if (size != 0 || style != 0)
        ApplySizeAndStyleOverrides(size, style);
    // A negative index turns into a large unsigned one, so it misses the direct array instead of
    // reading before its start.
    const uint32_t index = static_cast<uint32_t>(GetCharacterIndex(character));
    // A slot without a record still returns its placeholder, so null comes only from the search
    // below.
    if (index <= 255 && size == 0 && style == 0)
        return &m_DirectCharacters[index];
    auto at = std::lower_bound(m_OverflowCharacters.begin(), m_OverflowCharacters.end(), index,
                               [](const CharacterInfo& e, uint32_t i) { return e.index < i; });
    if (at == m_OverflowCharacters.end() || at->index != index)
        return nullptr;
    return &*at;
}

void Font::GetCharacterRenderInfo(unsigned int character, int size, unsigned int style, Rectf& vert, Rectf& uv) const
{
    if (m_GridFont)
    {
        const int index = GetCharacterIndex(character);
        // Counts below 1 from a file would divide by zero or flip the cells.
        const int columns = GridColumns();
        // Rows count from the top of the texture while v grows upward. In a 16 by 16 grid, index
        // 33 is column 1, row 2: left is 0.0625, top is 1 - 2 * 0.0625 = 0.875, and the cell's
        // lower edge is at 0.8125.
        const float cellWidth = 1.0f / static_cast<float>(columns);
        const float cellHeight = 1.0f / static_cast<float>(GridRows());
        const int16_t column = static_cast<int16_t>(index % columns);
        const int16_t row = static_cast<int16_t>(index / columns);
        const float top = 1.0f - static_cast<float>(row) * cellHeight;
        const float left = static_cast<float>(column) * cellWidth;
        // A unit quad hanging down from the pen, hence the negative height.
        vert = Rectf(0.0f, 0.0f, 1.0f, -1.0f);
        // The extents are differences of the rounded edges, which in floating point need not equal
        // cellWidth and cellHeight to the last bit.
        uv = Rectf(left, top - cellHeight, (left + cellWidth) - left, top - (top - cellHeight));
        return;
    }
    if (const CharacterInfo* info = FindCharacter(character, size, style))
    {
        vert = info->vert;
        uv = info->uv;
        return;
    }
    vert = Rectf();
    uv = Rectf();
}

// A grid character advances by its factor times m_Kerning, and one without a factor counts as 1:
// with m_Kerning 1.2, a factor of 0.5 gives 0.6 and no factor gives 1.2. Other fonts scale the
// record's width the same way, and a character that is not found has width 0.
float Font::LookUpCharacterWidth(unsigned int character, int size, unsigned int style) const
{
    if (m_GridFont)
    {
        const int index = GetCharacterIndex(character);
        auto at = std::lower_bound(m_AdvanceFactors.begin(), m_AdvanceFactors.end(), index,
                                   [](const std::pair<int, float>& e, int i) { return e.first < i; });
        if (at != m_AdvanceFactors.end() && at->first == index)
            return at->second * m_Kerning;
        return m_Kerning;
    }
    const CharacterInfo* info = FindCharacter(character, size, style);
    return info ? info->width * m_Kerning : 0.0f;
}

// Outside grid fonts, a single FindCharacter serves both rectangles and the width, where separate
// calls would search twice. The results must stay equal to those of the separate queries.
void Font::GetCharacterRenderInfoAndWidth(unsigned int character, int size, unsigned int style, Rectf& vert, Rectf& uv,
                                          float& width) const
{
    if (m_GridFont)
    {
        GetCharacterRenderInfo(character, size, style, vert, uv);
        width = GetCharacterWidth(character, size, style);
        return;
    }
    if (const CharacterInfo* info = FindCharacter(character, size, style))
    {
        vert = info->vert;
        uv = info->uv;
        width = info->width * m_Kerning;
        return;
    }
    vert = Rectf();
    uv = Rectf();
    width = 0.0f;
}

// Grid fonts use the advance of the tab character itself (9), others that of a space (32).
float Font::GetTabWidth() const
{
    return GetCharacterWidth(m_GridFont ? 9u : 32u, 0, 0);
}

// Scales the spacing by the requested size over the font's own: spacing 20 at font size 16 becomes
// 40 for size 32. Size 0 means no override, and a font size of 0 would divide by zero, so both
// return the spacing unscaled.
float Font::GetLineSpacing(int size) const
{
    if (size != 0 && m_FontSize != 0)
        return m_LineSpacing * static_cast<float>(size) / static_cast<float>(m_FontSize);
    return m_LineSpacing;
}

// The inverse of a cell's width in pixels: a 256 pixel wide texture with 16 columns gives 1/16.
// The font's own texture is preferred, then the default material's _MainTex. Other fonts, and grid
// fonts without a texture, give 1.
float Font::GetGridCellScale() const
{
    if (!m_GridFont)
        return 1.0f;
    Texture* texture = m_Texture.Get();
    if (!texture)
    {
        static const PersistentPropertyName kMainTexName("_MainTex");
        const FastPropertyName kMainTex = kMainTexName.Get();
        if (const Velto::Material* material = m_DefaultMaterial.Get())
            texture = material->GetTexture(kMainTex);
    }
    if (!texture)
    {
        LogFontError("Unable to find texture for font", this);
        return 1.0f;
    }
    int cellPixels = texture->GetDataWidth() / GridColumns();
    // A texture narrower than the column count has cells under one pixel.
    if (cellPixels < 1)
        cellPixels = 1;
    return 1.0f / static_cast<float>(cellPixels);
}

bool Font::CacheFontForText(const uint16_t* /*text*/, int /*length*/, int /*size*/, unsigned int /*style*/)
{
    if (!IsDynamic())
        return true;
    if (!m_Texture.Get())
        return ResetCachedTexture();
    return true;
}

// Drops all characters and blanks the texture at the current dynamic size. The records are cleared
// before the tables are rebuilt from them, and both stay empty even when a later step returns
// false.
bool Font::ResetCachedTexture()
{
    m_CharacterRects.clear();
    RebuildCharacterTables();

    if (m_DynamicTextureWidth > kMaxDynamicTextureSize || m_DynamicTextureHeight > kMaxDynamicTextureSize)
    {
        LogFontError("Failed to generate dynamic font texture, because all the needed characters do not fit onto a "
                     "single texture. Try using less text or a smaller font size.",
                     this);
        // Clamped so that the next call passes the test above; this one still fails.
        m_DynamicTextureWidth = kMaxDynamicTextureSize;
        m_DynamicTextureHeight = kMaxDynamicTextureSize;
        return false;
    }

    Texture* resolved = m_Texture.Get();
    // The reference may resolve to another kind of texture, so the type is checked before the
    // static cast.
    if (!resolved || !Object::IsDerivedFrom(resolved, CLASS_Texture2D))
        return false;
    Texture2D* texture = static_cast<Texture2D*>(resolved);
    // The cache's pixels are ours to fill; a device reload must not replace them.
    texture->SetNoReload(true);

    const int width = m_DynamicTextureWidth;
    const int height = m_DynamicTextureHeight;
    if (texture->GetDataWidth() != width || texture->GetDataHeight() != height)
    {
        if (!texture->InitTexture(width, height, kTexFormatAlpha8, 0, 1))
            return false;
        // Alpha8 takes one byte per pixel, so width times height covers the whole image.
        if (uint8_t* pixels = texture->GetImageData())
            std::memset(pixels, 0, static_cast<size_t>(width) * static_cast<size_t>(height));
        texture->RebuildMipsAndUpload();
    }
    if (IsGfxDevice())
    {
        // Also runs when the dimensions already matched, so the device's copy is blanked in either
        // case.
        const std::vector<uint8_t> zeros(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
        GetGfxDevice().UploadTextureSubData2D(texture->GetTextureID(), zeros.data(), 0, 0, 0, width, height,
                                              kTexFormatAlpha8);
    }
    GetLevelSwitchingServices().FlushTextMeshGenerator();
    return true;
}

// Stores, for each left key from -128 to 127, where its pairs begin, in slot key + 128; they end
// where the next slot begins. The single forward walk relies on sorted pairs. With two pairs of
// left key 65 and one of 84, slots 0 to 193 hold 0, slots 194 to 212 hold 2 and the rest hold 3.
void Font::RebuildKerningIndex()
{
    size_t at = 0;
    const size_t count = m_KerningValues.size();
    for (size_t slot = 0; slot < 256; ++slot)
    {
        const int key = static_cast<int>(slot) - 128;
        while (at < count && KerningKeyByte(m_KerningValues[at].first.first) < key)
            ++at;
        m_KerningLeftStart[slot] = uint32_t(at);
    }
    // One extra entry closes the range of the last key, so slot + 1 is valid for slot 255.
    m_KerningLeftStart[256] = uint32_t(count);
    // FindKerning compares this with the current number of pairs to decide whether the index
    // applies.
    m_KerningIndexedCount = count;
}

// Narrows the search to the pairs sharing the left key, then bisects on the full key. Where a key
// is repeated, the first stored pair wins. `amount` is written only when the result is true.
bool Font::FindKerning(uint16_t left, uint16_t right, float& amount) const
{
    const KerningCharacters key(left, right);
    auto first = m_KerningValues.begin();
    auto last = m_KerningValues.end();
    // Pairs edited since the last wake-up are searched whole.
    if (m_KerningIndexedCount == m_KerningValues.size())
    {
        const int slotIndex = KerningKeyByte(left) + 128;
        const size_t slot = static_cast<size_t>(slotIndex);
        first = m_KerningValues.begin() + m_KerningLeftStart[slot];
        last = m_KerningValues.begin() + m_KerningLeftStart[slot + 1];
    }
    auto at = std::lower_bound(
        first, last, key, [](const KerningValue& e, const KerningCharacters& k) { return KerningKeyLess(e.first, k); });
    // The search yields the first pair not below the key; it is a match only if the key is not
    // below it either.
    if (at == last || KerningKeyLess(key, at->first))
        return false;
    amount = at->second;
    return true;
}
