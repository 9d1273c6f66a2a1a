// The default font "Arial.ttf" in the built-in resources: DejaVu Sans baked
// into an Alpha8 atlas, its character records, kerning pairs in the font's
// key order and the material that draws it, read back through the engine.
#include "Runtime/Engine/EngineModules.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Serialize/PersistentManagerTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/BuiltinResourceContent.h"
#include "Tools/DataBuilder/BuiltinResourcesBuilder.h"
#include "Tools/DataBuilder/FontBake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
class DefaultFont : public testing::Test
{
protected:
    void SetUp() override
    {
        InitializePersistentManagerTestClasses(&RegisterEngineModules);
        m_Persistent.reset(new PathNamePersistentManager(0, 2));
        m_Persistent->EnsureMinimumFileInstanceID();
        std::string error;
        ASSERT_TRUE(RegisterBuiltinResourceContent(&error)) << error;
        const std::string path = m_Folder.Path() + "/velto default resources";
        ASSERT_TRUE(WriteBuiltinResourcesFile(path, &error)) << error;
        m_Persistent->SetPathRemap(BuiltinResourceManager::kResourceFileName, path);
        GetBuiltinResourceManager().InitializeResources();
        m_Font = GetBuiltinResourceManager().GetResource<Font>("Arial.ttf");
        m_Texture = GetBuiltinResourceManager().GetResource<Texture2D>("Arial.ttf");
        ASSERT_NE(m_Font, nullptr);
        ASSERT_NE(m_Texture, nullptr);
    }
    void TearDown() override
    {
        ClearBuiltinResourceProviders();
        DestroyAllLiveObjects();
        m_Persistent.reset();
    }

    const CharacterInfo* Record(uint32_t code) const
    {
        for (const CharacterInfo& record : m_Font->m_CharacterRects)
            if (record.index == code)
                return &record;
        return nullptr;
    }

    // The atlas's alpha at a pixel, rows counted from the bottom.
    uint8_t Alpha(int x, int y) const
    {
        return m_Texture->GetImageData()[size_t(y) * size_t(m_Texture->GetDataWidth()) + size_t(x)];
    }

    // The atlas pixels a record's uv rectangle covers, as whole pixels.
    struct PixelRect
    {
        int x0, y0, x1, y1;
    };
    PixelRect Pixels(const CharacterInfo& record) const
    {
        const float w = float(m_Texture->GetDataWidth()), h = float(m_Texture->GetDataHeight());
        return {int(std::lround(record.uv.x * w)), int(std::lround(record.uv.y * h)),
                int(std::lround((record.uv.x + record.uv.width) * w)),
                int(std::lround((record.uv.y + record.uv.height) * h))};
    }

    TempFolder m_Folder;
    std::unique_ptr<PersistentManager> m_Persistent;
    Font* m_Font = nullptr;
    Texture2D* m_Texture = nullptr;
};

bool IsPowerOfTwo(int value)
{
    return value > 0 && (value & (value - 1)) == 0;
}

TEST_F(DefaultFont, IsABakedBitmapFontWithItsTextureAndMaterial)
{
    EXPECT_FALSE(m_Font->m_GridFont);
    EXPECT_EQ(m_Font->m_AsciiStartOffset, 0);
    EXPECT_EQ(m_Font->m_ConvertCase, 0);
    EXPECT_EQ(m_Font->m_Kerning, 1.0f);
    EXPECT_EQ(m_Font->m_FontSize, kDefaultFontPixelSize);
    EXPECT_GT(m_Font->m_LineSpacing, 0.0f);
    EXPECT_EQ(m_Font->m_Texture.Get(), m_Texture);

    EXPECT_EQ(m_Texture->GetTextureFormat(), kTexFormatAlpha8);
    EXPECT_TRUE(IsPowerOfTwo(m_Texture->GetDataWidth())) << m_Texture->GetDataWidth();
    EXPECT_TRUE(IsPowerOfTwo(m_Texture->GetDataHeight())) << m_Texture->GetDataHeight();

    Velto::Material* material = m_Font->m_DefaultMaterial.Get();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material, GetBuiltinResourceManager().GetResource<Velto::Material>("Arial.ttf"));
    EXPECT_EQ(material->GetShader(), GetBuiltinResourceManager().GetResource<Shader>("Font.shader"));
    EXPECT_NE(material->GetShader(), nullptr);
    EXPECT_EQ(material->GetTexture(FastPropertyName("_MainTex")), m_Texture);
}

// Every printable ASCII character has a record under its own code with a
// rectangle inside the atlas and an advance; 160-255 are there too.
TEST_F(DefaultFont, EveryPrintableCharacterHasARecordInsideTheAtlas)
{
    for (uint32_t code = 32; code <= 255; ++code)
    {
        if (code > 126 && code < 160)
            continue;
        const CharacterInfo* record = Record(code);
        ASSERT_NE(record, nullptr) << code;
        EXPECT_GT(record->width, 0.0f) << code;
        EXPECT_GE(record->uv.x, 0.0f) << code;
        EXPECT_GE(record->uv.y, 0.0f) << code;
        EXPECT_LE(record->uv.x + record->uv.width, 1.0f) << code;
        EXPECT_LE(record->uv.y + record->uv.height, 1.0f) << code;
        EXPECT_GE(record->uv.width, 0.0f) << code;
        EXPECT_GE(record->uv.height, 0.0f) << code;
    }
    const CharacterInfo* a = Record('A');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->index, 65u);
    EXPECT_EQ(m_Font->m_CharacterRects[size_t('A' - 32)].index, 65u);
}

// Glyphs hang from the line's top: 'A' sits inside the line above the
// baseline, 'g' reaches below it, and the quad's size is the rectangle's in pixels.
TEST_F(DefaultFont, QuadsHangFromTheLineTopInPixels)
{
    const CharacterInfo* a = Record('A');
    const CharacterInfo* g = Record('g');
    ASSERT_NE(a, nullptr);
    ASSERT_NE(g, nullptr);
    const float ascent = m_Font->m_Ascent;
    ASSERT_GT(ascent, 0.0f);
    EXPECT_LE(a->vert.y, 0.0f);
    EXPECT_LT(a->vert.height, 0.0f);
    EXPECT_NEAR(a->vert.y + a->vert.height, -ascent, 0.5f);
    EXPECT_LT(g->vert.y + g->vert.height, -ascent - 1.0f);
    EXPECT_GT(g->vert.y + g->vert.height, -m_Font->m_LineSpacing);
    const PixelRect pixels = Pixels(*a);
    EXPECT_EQ(float(pixels.x1 - pixels.x0), a->vert.width);
    EXPECT_EQ(float(pixels.y1 - pixels.y0), -a->vert.height);
}

// The atlas is empty outside every glyph's rectangle; inside 'A' the apex
// (the rectangle's top, v upward) is narrower than the feet.
TEST_F(DefaultFont, AtlasHoldsGlyphsOnlyInsideTheirRectanglesRightSideUp)
{
    ASSERT_NE(m_Texture->GetImageData(), nullptr);
    const int width = m_Texture->GetDataWidth(), height = m_Texture->GetDataHeight();
    std::vector<bool> covered(size_t(width) * size_t(height), false);
    for (const CharacterInfo& record : m_Font->m_CharacterRects)
    {
        const PixelRect r = Pixels(record);
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x)
                covered[size_t(y) * size_t(width) + size_t(x)] = true;
    }
    int stray = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (!covered[size_t(y) * size_t(width) + size_t(x)] && Alpha(x, y) != 0)
                ++stray;
    EXPECT_EQ(stray, 0);

    const CharacterInfo* a = Record('A');
    ASSERT_NE(a, nullptr);
    const PixelRect r = Pixels(*a);
    ASSERT_GT(r.y1 - r.y0, 2);
    const auto litInRow = [&](int y) {
        int lit = 0;
        for (int x = r.x0; x < r.x1; ++x)
            lit += Alpha(x, y) > 128 ? 1 : 0;
        return lit;
    };
    int litInside = 0;
    for (int y = r.y0; y < r.y1; ++y)
        litInside += litInRow(y);
    EXPECT_GT(litInside, 0);
    // The feet are two strokes apart; the apex is one.
    EXPECT_LT(litInRow(r.y1 - 1), litInRow(r.y0));
}

// Kerning pairs follow the font's key order: low bytes as signed, so a pair
// whose left character is 160-255 comes before every ASCII one.
TEST_F(DefaultFont, KerningPairsFollowTheKeyOrder)
{
    const FontKerningValues& pairs = m_Font->m_KerningValues;
    ASSERT_FALSE(pairs.empty());
    for (size_t i = 1; i < pairs.size(); ++i)
        EXPECT_FALSE(KerningKeyLess(pairs[i].first.first, pairs[i].first.second, pairs[i - 1].first.first,
                                    pairs[i - 1].first.second))
            << i;
    EXPECT_GE(pairs.front().first.first, 160u);
    EXPECT_LT(pairs.back().first.first, 127u);
    bool foundAV = false;
    for (const KerningValue& pair : pairs)
        if (pair.first == KerningCharacters('A', 'V'))
        {
            foundAV = true;
            EXPECT_LT(pair.second, 0.0f);
        }
    EXPECT_TRUE(foundAV);
}

TEST(KerningKeyOrder, ComparesLowBytesAsSignedLeftThenRight)
{
    struct Case
    {
        uint16_t leftA, rightA, leftB, rightB;
        bool less;
    };
    const Case cases[] = {
        {0xE9, 'V', 'A', 'V', true}, // 0xE9 is negative as a signed byte
        {'A', 'V', 0xE9, 'V', false}, //
        {'A', 0xE9, 'A', 'V', true}, // then the right character, the same way
        {'A', 'T', 'A', 'V', true}, //
        {0x141, 'V', 0x41, 'V', false}, // codes that differ only above bit 7 are equal
        {0x41, 'V', 0x141, 'V', false}, //
        {'B', 0x00, 'A', 0x7F, false}, // the left character decides first
    };
    for (const Case& c : cases)
        EXPECT_EQ(KerningKeyLess(c.leftA, c.rightA, c.leftB, c.rightB), c.less)
            << c.leftA << "," << c.rightA << " < " << c.leftB << "," << c.rightB;
}

TEST(FontBake, RefusesWhatItCannotBake)
{
    struct Case
    {
        std::string file;
        int size;
        std::vector<uint32_t> codes;
        const char* message;
    };
    const Case cases[] = {
        {"/nonexistent/font.ttf", 16, {65}, "could not be read"}, {"/etc/hostname", 16, {65}, "could not be read"},
        {GetDefaultFontFile(), 0, {65}, "outside 1..256"},        {GetDefaultFontFile(), 257, {65}, "outside 1..256"},
        {GetDefaultFontFile(), 16, {0x10000}, "16-bit"},
    };
    for (const Case& c : cases)
    {
        BakedFont font;
        std::string error;
        EXPECT_FALSE(BakeFont(c.file, c.size, c.codes, &font, &error)) << c.file << " " << c.size;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}
} // namespace
