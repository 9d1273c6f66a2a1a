#include "Runtime/Filters/Misc/Font.h"

#include "Runtime/Graphics/Texture.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/Material.h"

#include <cmath>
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
    transfer.Align();
    TRANSFER_WITH_FLAGS(m_FontData, kHideInEditorFlag);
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
}

Font::~Font() = default;
