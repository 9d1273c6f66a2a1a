/*
 * Turns the asked characters of one face into an atlas, glyph metrics and kerning. BakeFont first
 * renders each glyph and copies its pixels, then places the copies on shelves, and only when the
 * atlas height is known draws them and works out texture coordinates. Glyph records, bitmaps,
 * places and FreeType glyph indexes are parallel arrays: entry i of each belongs to the same
 * character. The result reaches the caller only at the very end, so a failure leaves *font
 * untouched.
 */
#include "Tools/DataBuilder/FontBake.h"

#include "Runtime/Utilities/ErrorText.h"
#include "Runtime/Utilities/LogAssert.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <memory>

namespace
{
constexpr int kMaxPixelSize = 256;
constexpr int kAtlasWidth = 256;
// A power of two itself, so rounding up a height that passed the limit can't exceed it.
constexpr int kMaxAtlasHeight = 4096;
// Empty pixels around every glyph, so bilinear sampling at a rectangle's edge
// never picks up a neighbour.
constexpr int kPadding = 1;

struct LibraryDeleter
{
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceDeleter
{
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};

// Doubles from 1, so 300 gives 512, 256 stays 256, and 0 or less gives 1.
int NextPowerOfTwo(int value)
{
    int result = 1;
    while (result < value)
        result <<= 1;
    return result;
}

// 26.6 fixed point to pixels.
float FromFixed(FT_Pos value)
{
    return static_cast<float>(value) / 64.0f;
}

// 0x0041 gives 65, 0x00E9 gives -23, and 0x0141 gives 65 again because the high byte is dropped.
int SignedLowByte(uint16_t code)
{
    return static_cast<int8_t>(static_cast<uint8_t>(code & 0xFFu));
}

// A rendered glyph waiting for its place in the atlas: rows top first.
struct Bitmap
{
    int width = 0;
    int rows = 0;
    int left = 0;
    int top = 0;
    std::vector<uint8_t> pixels;
};
} // namespace

// With signed bytes 0xE9 (-23) sorts before 'A' (65). Characters that share a low byte compare
// equal, so different pairs can tie.
bool KerningKeyLess(uint16_t leftA, uint16_t rightA, uint16_t leftB, uint16_t rightB)
{
    if (SignedLowByte(leftA) != SignedLowByte(leftB))
        return SignedLowByte(leftA) < SignedLowByte(leftB);
    return SignedLowByte(rightA) < SignedLowByte(rightB);
}

bool BakeFont(const std::string& fontFile, int pixelSize, const std::vector<uint32_t>& codes, BakedFont* font,
              std::string* error)
{
    if (pixelSize < 1 || pixelSize > kMaxPixelSize)
        return FailWithError(error, FormatString("Font size %d is outside 1..%d", pixelSize, kMaxPixelSize));

    FT_Library rawLibrary = nullptr;
    if (FT_Init_FreeType(&rawLibrary) != 0)
        return FailWithError(error, "FreeType could not be started");
    // Declared before the face's owner so that it is destroyed after it: FT_Done_FreeType also
    // frees the library's faces, and FT_Done_Face must not run on a freed one.
    const std::unique_ptr<FT_LibraryRec_, LibraryDeleter> library(rawLibrary);
    FT_Face rawFace = nullptr;
    if (FT_New_Face(library.get(), fontFile.c_str(), 0, &rawFace) != 0)
        return FailWithError(error, "The font file " + fontFile + " could not be read");
    const std::unique_ptr<FT_FaceRec_, FaceDeleter> face(rawFace);
    if (FT_Set_Pixel_Sizes(face.get(), 0, static_cast<FT_UInt>(pixelSize)) != 0)
        return FailWithError(error, FormatString("The font file %s has no size %d", fontFile.c_str(), pixelSize));

    BakedFont baked;
    baked.pixelSize = pixelSize;
    baked.lineHeight = FromFixed(face->size->metrics.height);
    baked.ascent = FromFixed(face->size->metrics.ascender);

    std::vector<Bitmap> bitmaps;
    std::vector<FT_UInt> glyphIndexes;
    for (const uint32_t code : codes)
    {
        // Records and kerning pairs hold 16-bit characters.
        if (code > 0xFFFFu)
            return FailWithError(error, FormatString("Character %u is outside the 16-bit range", code));
        const FT_UInt glyphIndex = FT_Get_Char_Index(face.get(), code);
        // Index 0 means the face lacks the character. Skipping before anything is pushed keeps the
        // arrays parallel.
        if (glyphIndex == 0)
            continue;
        if (FT_Load_Glyph(face.get(), glyphIndex, FT_LOAD_RENDER) != 0)
            return FailWithError(error, FormatString("Glyph %u of %s could not be rendered", code, fontFile.c_str()));
        // The slot is reused by the next FT_Load_Glyph, so what is needed is copied out now.
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& source = slot->bitmap;
        if (source.pixel_mode != FT_PIXEL_MODE_GRAY && source.rows > 0 && source.width > 0)
            return FailWithError(error, FormatString("Glyph %u of %s is not a grey bitmap", code, fontFile.c_str()));
        Bitmap bitmap;
        bitmap.width = static_cast<int>(source.width);
        bitmap.rows = static_cast<int>(source.rows);
        bitmap.left = slot->bitmap_left;
        bitmap.top = slot->bitmap_top;
        // At most 254 pixels wide, so a glyph at the start of a shelf always fits: 1 + 254 + 1 =
        // 256.
        if (bitmap.width > kAtlasWidth - 2 * kPadding || bitmap.rows > kMaxAtlasHeight - 2 * kPadding)
            return FailWithError(error,
                                 FormatString("Glyph %u of %s is too large for the atlas", code, fontFile.c_str()));
        bitmap.pixels.resize(size_t(bitmap.width) * size_t(bitmap.rows));
        for (int row = 0; row < bitmap.rows; ++row)
        {
            const uint8_t* from = source.buffer + static_cast<ptrdiff_t>(row) * source.pitch;
            std::memcpy(&bitmap.pixels[size_t(row) * size_t(bitmap.width)], from, size_t(bitmap.width));
        }
        BakedGlyph glyph;
        glyph.code = code;
        glyph.advance = FromFixed(slot->advance.x);
        baked.glyphs.push_back(glyph);
        bitmaps.push_back(std::move(bitmap));
        glyphIndexes.push_back(glyphIndex);
    }

    // Shelves from the bottom up, in code order.
    struct Place
    {
        int x = 0;
        int y = 0;
    };
    std::vector<Place> places(bitmaps.size());
    int x = kPadding, y = kPadding, shelfHeight = 0;
    for (size_t i = 0; i < bitmaps.size(); ++i)
    {
        const Bitmap& bitmap = bitmaps[i];
        if (bitmap.width == 0 || bitmap.rows == 0)
            continue;
        // At x = 236 a 20-pixel glyph needs 257 columns and starts a new shelf; at 235 it needs
        // 256 and stays.
        if (x + bitmap.width + kPadding > kAtlasWidth)
        {
            x = kPadding;
            // A 12-pixel shelf at y = 1 puts the next at 14, with row 13 left empty.
            y += shelfHeight + kPadding;
            shelfHeight = 0;
        }
        places[i] = {x, y};
        x += bitmap.width + kPadding;
        shelfHeight = std::max(shelfHeight, bitmap.rows);
        if (y + shelfHeight + kPadding > kMaxAtlasHeight)
            return FailWithError(error, FormatString("The glyphs of %s at size %d do not fit a %d-pixel atlas",
                                                     fontFile.c_str(), pixelSize, kMaxAtlasHeight));
    }
    baked.atlasWidth = kAtlasWidth;
    // A last shelf at 14 with height 12 needs 27 rows and gets 32. With no pixels at all the
    // height is 2.
    baked.atlasHeight = NextPowerOfTwo(y + shelfHeight + kPadding);
    baked.alpha.assign(size_t(baked.atlasWidth) * size_t(baked.atlasHeight), 0);

    const float width = static_cast<float>(baked.atlasWidth), height = static_cast<float>(baked.atlasHeight);
    for (size_t i = 0; i < bitmaps.size(); ++i)
    {
        const Bitmap& bitmap = bitmaps[i];
        BakedGlyph& glyph = baked.glyphs[i];
        if (bitmap.width == 0 || bitmap.rows == 0)
            continue;
        const Place place = places[i];
        // The bitmap's top row goes highest: atlas rows count from the bottom.
        for (int row = 0; row < bitmap.rows; ++row)
        {
            // Twelve rows placed at y = 14: source row 0 lands in atlas row 25, row 11 in row 14.
            const size_t atlasRow = size_t(place.y + bitmap.rows - 1 - row);
            std::memcpy(&baked.alpha[atlasRow * size_t(baked.atlasWidth) + size_t(place.x)],
                        &bitmap.pixels[size_t(row) * size_t(bitmap.width)], size_t(bitmap.width));
        }
        glyph.uv = Rectf(float(place.x) / width, float(place.y) / height, float(bitmap.width) / width,
                         float(bitmap.rows) / height);
        // top counts from the baseline, vert from the line's top: with ascent 13 and top 10 the
        // quad starts at -3 and goes down by the row count.
        glyph.vert =
            Rectf(float(bitmap.left), float(bitmap.top) - baked.ascent, float(bitmap.width), -float(bitmap.rows));
    }

    if (FT_HAS_KERNING(face.get()))
        for (size_t a = 0; a < baked.glyphs.size(); ++a)
            for (size_t b = 0; b < baked.glyphs.size(); ++b)
            {
                // Each ordered pair is asked, a glyph with itself included, since AV and VA can
                // differ.
                FT_Vector kerning{};
                if (FT_Get_Kerning(face.get(), glyphIndexes[a], glyphIndexes[b], FT_KERNING_DEFAULT, &kerning) != 0 ||
                    kerning.x == 0)
                    continue;
                baked.kerning.push_back({static_cast<uint16_t>(baked.glyphs[a].code),
                                         static_cast<uint16_t>(baked.glyphs[b].code), FromFixed(kerning.x)});
            }
    // Stable, so pairs whose keys tie keep the order of the asked codes.
    std::stable_sort(baked.kerning.begin(), baked.kerning.end(),
                     [](const BakedKerningPair& p, const BakedKerningPair& q) {
                         return KerningKeyLess(p.left, p.right, q.left, q.right);
                     });

    *font = std::move(baked);
    return true;
}
