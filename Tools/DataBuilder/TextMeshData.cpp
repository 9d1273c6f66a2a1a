/*
 * Builds a grid font with its texture, and separately a text mesh component, as engine objects in
 * memory. The font path checks the grid, paints an Alpha8 pixel buffer, hands it to BuildTexture2D
 * and only then creates the font that refers to the result. A failure at any of these steps leaves
 * both members of the returned pair null, so the caller has nothing half made to destroy.
 */
#include "Tools/DataBuilder/TextMeshData.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Tools/DataBuilder/TextureData.h"

#include <vector>

GridFont BuildGridFont(const GridFontDescription& description, std::string* error)
{
    GridFont out;
    const int columns = description.columns;
    const int rows = description.rows;
    const int cell = description.cellPixels;
    if (columns < 1 || rows < 1 || cell < 1 || columns * cell > Texture2D::kMaxSize ||
        rows * cell > Texture2D::kMaxSize)
    {
        if (error)
            *error = "a grid font needs at least one column, row and pixel per cell, within the texture size limit";
        return out;
    }
    Texture2DDescription texture;
    texture.name = description.name;
    texture.width = columns * cell;
    texture.height = rows * cell;
    texture.format = kTexFormatAlpha8;
    texture.settings.m_FilterMode = kTexFilterNearest;
    texture.settings.m_WrapMode = kTexWrapClamp;
    texture.pixels.assign(size_t(texture.width) * size_t(texture.height), 0);
    for (const char c : description.opaqueCharacters)
    {
        // The cast to uint8_t keeps characters above 127 from turning negative where char is
        // signed. With 16 columns, 16 rows, 4-pixel cells and a start offset of 32, 'A' (65) gets
        // index 33: column 1, row 2, so its pixels are x 4 to 7 and y 52 to 55 of 64.
        const int index = int(static_cast<uint8_t>(c)) - description.asciiStartOffset;
        // Characters outside the grid are skipped without an error.
        if (index < 0 || index >= columns * rows)
            continue;
        // Row 0 is the texture's top row; pixel rows count from the bottom.
        const int column = index % columns;
        const int row = index / columns;
        const int bottom = texture.height - (row + 1) * cell;
        for (int y = bottom; y < bottom + cell; ++y)
            for (int x = column * cell; x < (column + 1) * cell; ++x)
                texture.pixels[size_t(y) * size_t(texture.width) + size_t(x)] = 255;
    }
    out.texture = BuildTexture2D(texture, error);
    // BuildTexture2D has already put the reason in error.
    if (!out.texture)
        return out;

    out.font = static_cast<Font*>(Object::CreateByClassID(CLASS_Font, 0, nullptr, kCreateObjectDefault));
    if (!out.font)
    {
        // The texture exists by now and the caller will get no pointer to it, so it is destroyed
        // here.
        Object::Destroy(out.texture);
        out.texture = nullptr;
        if (error)
            *error = "the Font class is not registered";
        return out;
    }
    Font& font = *out.font;
    font.ResetToDefaults();
    font.GetNameString() = description.name;
    font.m_GridFont = true;
    font.m_FontCountX = columns;
    font.m_FontCountY = rows;
    font.m_AsciiStartOffset = description.asciiStartOffset;
    font.m_Kerning = description.kerning;
    font.m_LineSpacing = description.lineSpacing;
    font.m_Texture = PPtr<Texture>(out.texture);
    return out;
}

TextMesh* BuildTextMesh(const TextMeshDescription& description)
{
    auto* text = static_cast<TextMesh*>(Object::CreateByClassID(CLASS_TextMesh, 0, nullptr, kCreateObjectDefault));
    if (!text)
        return nullptr;
    text->ResetToDefaults();
    text->SetFont(PPtr<Font>(description.font));
    // Builds the component's hidden mesh here too; it is never written.
    text->SetText(description.text);
    text->m_OffsetZ = description.offsetZ;
    text->m_CharacterSize = description.characterSize;
    text->m_LineSpacing = description.lineSpacing;
    text->m_Anchor = description.anchor;
    text->m_Alignment = description.alignment;
    text->m_TabSize = description.tabSize;
    return text;
}
