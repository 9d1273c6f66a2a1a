// The native style record and GUI globals: a new record, the font fallback
// chain, the state a control is drawn in, and the clip texture (on the
// recording device).
#include "External/prismal/Library/properties.h"
#include "External/prismal/Library/texenv.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GUI/GUIRegistration.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/GfxDevice/TestGfxDevice.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
const char kNoFont[] = "Couldn't load default font or font material!";

// Gives each test a started object model, fresh GUI globals and one empty texture. Objects a test
// makes through the fixture stay alive until TearDown, so styles and globals can hold plain
// pointers to them during the test.
class GUIStyleTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The GUI classes have to be registered before CreateByClassID can make a texture or font
        // from its class ID.
        StartObjectModelForTests(&RegisterGUIClasses);
        GUI::ResetGlobals();
        texture = static_cast<Texture2D*>(Object::CreateByClassID(CLASS_Texture2D, 0, nullptr, kCreateObjectDefault));
        texture->ResetToDefaults();
    }
    void TearDown() override
    {
        // The globals are reset while the objects a test may have put in them, such as the default
        // font, still exist; the objects are destroyed after that.
        GUI::ResetGlobals();
        Object::Destroy(texture);
        for (Font* font : fonts)
            Object::Destroy(font);
    }
    // Records the font in fonts, which hands its destruction to TearDown. A test must not destroy
    // it itself, or it would be destroyed twice.
    Font* NewFont()
    {
        Font* font = static_cast<Font*>(Object::CreateByClassID(CLASS_Font, 0, nullptr, kCreateObjectDefault));
        font->ResetToDefaults();
        fonts.push_back(font);
        return font;
    }

    Texture2D* texture = nullptr;
    std::vector<Font*> fonts;
};
} // namespace

TEST_F(GUIStyleTest, ANewRecordHasNoBackgroundsBlackTextAndZeroes)
{
    GUIStyle style;
    for (const GUIStyleStateData* s : {&style.m_Normal, &style.m_Hover, &style.m_Active, &style.m_Focused,
                                       &style.m_OnNormal, &style.m_OnHover, &style.m_OnActive, &style.m_OnFocused})
    {
        EXPECT_FALSE(s->HasBackground());
        EXPECT_EQ(ColorRGBAf(0, 0, 0, 1), s->textColor);
    }
    EXPECT_EQ(0, style.m_Padding.left + style.m_Padding.right + style.m_Border.top + style.m_Overflow.bottom);
    EXPECT_EQ(0, style.m_Alignment);
    EXPECT_EQ(0, style.m_ImagePosition);
    EXPECT_FALSE(style.m_WordWrap);
    // These two values belong to the GUI globals that SetUp has just reset, not to the style:
    // enabled, with a white tint.
    EXPECT_TRUE(GUI::GetEnabled());
    EXPECT_EQ(ColorRGBAf(1, 1, 1, 1), GUI::GetColor());
}

TEST_F(GUIStyleTest, FixedSizesReplaceOnlyTheSetSides)
{
    GUIStyle style;
    const Rectf r(1, 2, 30, 40);
    // Both fixed sizes are still zero here, and zero means not set, so the rectangle comes back
    // unchanged. Setting the width to 7 then turns 30 into 7 and leaves the height at 40; the
    // position 1, 2 stays in every step.
    EXPECT_EQ(r, style.GetFixedRect(r));
    style.m_FixedWidth = 7;
    EXPECT_EQ(Rectf(1, 2, 7, 40), style.GetFixedRect(r));
    style.m_FixedHeight = 9;
    EXPECT_EQ(Rectf(1, 2, 7, 9), style.GetFixedRect(r));
}

TEST_F(GUIStyleTest, FontFallsBackFromTheStyleToTheDefaultAndLogsWhenNoneIsLeft)
{
    LogCapture log;
    GUIStyle style;
    // No built-in resources here: nothing is left.
    EXPECT_EQ(nullptr, style.GetFont());
    EXPECT_EQ(1, log.Count(kNoFont));

    Font* fallback = NewFont();
    GUIStyle::SetDefaultFont(fallback);
    EXPECT_EQ(fallback, style.GetFont());
    Font* own = NewFont();
    // The default font is still set at this point, so this shows that the style's own font wins
    // over it.
    style.m_Font = own;
    EXPECT_EQ(own, style.GetFont());

    // None selects the built-in font, which is missing here.
    GUIStyle::SetDefaultFont(nullptr);
    EXPECT_EQ(nullptr, GUIStyle::GetDefaultFont());
    // The count is still the 1 from the first GetFont: asking for the default font again with none
    // left adds no second message.
    EXPECT_EQ(1, log.Count(kNoFont));
}

TEST_F(GUIStyleTest, TheStateFollowsTheFlagsTheBackgroundsAndTheEnabledFlag)
{
    // Each enumerator is both a bit position in Case::missing and an index into the states array
    // below, so the order here and the order there must stay the same.
    enum Name
    {
        Normal,
        Hover,
        Active,
        Focused,
        OnNormal,
        OnHover,
        OnActive,
        OnFocused
    };
    struct Case
    {
        const char* name;
        // The first four are passed to GetStyleState; enabled reaches it through the GUI global
        // instead.
        bool hover, active, on, focus, enabled;
        // States without a background (bit per Name).
        unsigned missing;
        Name expected;
    };
    // Pressed needs active and hover together: active alone gives Normal. It also wins over focus.
    // Disabled ignores hover, active and focus but still respects on, giving OnNormal. A state
    // without a background is passed over: focus tries hover next and then normal, and the on
    // states can end at the plain Normal.
    const Case cases[] = {
        {"plain", false, false, false, false, true, 0, Normal},
        {"hover", true, false, false, false, true, 0, Hover},
        {"hover without background", true, false, false, false, true, 1u << Hover, Normal},
        {"pressed", true, true, false, false, true, 0, Active},
        {"active without hover", false, true, false, false, true, 0, Normal},
        {"focus", false, false, false, true, true, 0, Focused},
        {"focus falls back to hover", false, false, false, true, true, 1u << Focused, Hover},
        {"focus with nothing", false, false, false, true, true, (1u << Focused) | (1u << Hover), Normal},
        {"pressed with focus", true, true, false, true, true, 0, Active},
        {"disabled hover", true, true, false, true, false, 0, Normal},
        {"on", false, false, true, false, true, 0, OnNormal},
        {"on hover", true, false, true, false, true, 0, OnHover},
        {"on pressed", true, true, true, false, true, 0, OnActive},
        {"on focus", false, false, true, true, true, 0, OnFocused},
        {"on focus falls back to on hover", false, false, true, true, true, 1u << OnFocused, OnHover},
        {"on disabled", true, true, true, true, false, 0, OnNormal},
        {"on without on normal", false, false, true, false, true, 1u << OnNormal, Normal},
        {"on hover without backgrounds", true, false, true, false, true, (1u << OnNormal) | (1u << OnHover), Normal},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GUIStyle style;
        GUIStyleStateData* states[] = {&style.m_Normal,   &style.m_Hover,   &style.m_Active,   &style.m_Focused,
                                       &style.m_OnNormal, &style.m_OnHover, &style.m_OnActive, &style.m_OnFocused};
        // A set bit leaves that state bare. For "focus with nothing" missing is 8 | 2 = 10, so
        // states 3 and 1 get no texture and the lookup has to end at state 0.
        for (int i = 0; i < 8; ++i)
            if (!(c.missing & (1u << i)))
                states[i]->background = texture;
        GUI::SetEnabled(c.enabled);
        // Addresses are compared because the states share one texture, so their contents could not
        // tell them apart.
        EXPECT_EQ(states[c.expected], &style.GetStyleState(c.hover, c.active, c.on, c.focus));
    }
}

TEST_F(GUIStyleTest, TheClipTextureIsAnOpaqueCentreInATransparentRingSetGlobally)
{
    TestGfxDevice device;
    SetGfxDevice(&device);
    // The global property sheet has to exist before the clip texture is made, since the texture is
    // registered there under the name looked up below.
    Prismal::InitializeGlobalProperties();
    GUI::InitializeGUIClipTexture();
    Texture2D* clip = GUI::GetGUIClipTexture();
    ASSERT_NE(nullptr, clip);
    // Both sizes are asserted, not just expected, because the loop below reads 16 * 16 texels
    // straight from the image data.
    ASSERT_EQ(16, clip->GetDataWidth());
    ASSERT_EQ(16, clip->GetDataHeight());
    EXPECT_EQ(kTexFormatAlpha8, clip->GetTextureFormat());
    const uint8_t* texels = clip->GetImageData();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            // The ring is one texel wide: (0, 7) is 0, while (1, 1), at index 17, is already 255.
            // That leaves 14 * 14 opaque texels.
            const bool ring = x == 0 || y == 0 || x == 15 || y == 15;
            EXPECT_EQ(ring ? 0 : 255, texels[y * 16 + x]) << x << ", " << y;
        }
    EXPECT_EQ(kTexFilterNearest, clip->GetSettings().m_FilterMode);
    // With clamping, coordinates outside the texture read the transparent ring, so the alpha there
    // is 0 instead of a repeat of the opaque centre.
    EXPECT_EQ(kTexWrapClamp, clip->GetSettings().m_WrapMode);
    EXPECT_EQ(13, clip->GetObjectFlags());

    const FastPropertyName name("_GUIClipTexture");
    Prismal::TexEnv* env = Prismal::GetGlobalPropertySheet()->FindTexEnv(name);
    ASSERT_NE(nullptr, env);
    EXPECT_EQ(clip->GetTextureID(), env->GetTextureID());
    EXPECT_EQ(3, env->GetTexGen());
    EXPECT_EQ(FastPropertyName("_GUIClipTextureMatrix"), env->GetMatrixName());

    // A second call makes no second texture.
    GUI::InitializeGUIClipTexture();
    EXPECT_EQ(clip, GUI::GetGUIClipTexture());
    // TearDown destroys only the fixture's own texture and fonts, so the clip texture is destroyed
    // here, while the device is still set.
    Object::Destroy(clip);
    Prismal::CleanupGlobalProperties();
    // The device is a local of this test and must be unset before it goes out of scope.
    SetGfxDevice(nullptr);
}
