/*
 * Builds fonts and alpha-only textures in memory and notes the instance ID of each in the
 * fixture's object list for later destruction. NewUnwokenFont stops before AfterLoad, so NewFont
 * can apply the caller's edits to the defaults first. NewPixelFont goes through NewFont, so its
 * character records are in place when the font wakes.
 */
#include "Tests/Filters/FontTestSupport.h"

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/Texture2D.h"

namespace renderer_tests
{
Font& FontFixture::NewUnwokenFont()
{
    Font* font = static_cast<Font*>(Object::CreateByClassID(CLASS_Font, 0, nullptr, kCreateObjectDefault));
    objects.push_back(font->GetInstanceID());
    font->ResetToDefaults();
    return *font;
}

Font& FontFixture::NewPixelFont(std::initializer_list<std::pair<uint32_t, float>> characters)
{
    return NewFont(false, [&](Font& font) {
        for (const auto& [code, advance] : characters)
        {
            CharacterInfo info;
            info.index = code;
            info.vert = Rectf(0.0f, 0.0f, advance, -1.0f);
            info.uv = Rectf(float(code) / 256.0f, 0.0f, 1.0f / 256.0f, 1.0f);
            info.width = advance;
            font.m_CharacterRects.push_back(info);
        }
    });
}

Texture2D& FontFixture::NewTexture(int width, int height)
{
    Texture2D* texture =
        static_cast<Texture2D*>(Object::CreateByClassID(CLASS_Texture2D, 0, nullptr, kCreateObjectDefault));
    objects.push_back(texture->GetInstanceID());
    texture->ResetToDefaults();
    // EXPECT, not ASSERT: a fatal assertion can't be used in a function that returns a value.
    EXPECT_TRUE(texture->InitTexture(width, height, kTexFormatAlpha8, 0, 1));
    return *texture;
}
} // namespace renderer_tests
