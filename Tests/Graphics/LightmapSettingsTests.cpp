// The level's lightmap list: its defaults, the identifiers drawing binds, and
// appending an additive level's lightmaps up to the limit.
#include "Runtime/Graphics/LightmapSettings.h"
#include "Tests/Graphics/Texture2DTestSupport.h"

#include <memory>

namespace
{
// Drives one settings object through setting, querying and appending lightmaps. The fixture
// creates it on first use and destroys it before the base teardown. Identifier queries follow
// straight after a set or an append, with no other call between, so both have to refresh the
// identifiers themselves. The append test marks its entries with made-up references, which lets it
// tell copied entries from empty ones, and compares the log with the exact limit message.
class LightmapSettingsTest : public Texture2DFixture
{
protected:
    void TearDown() override
    {
        if (m_Settings)
            Object::Destroy(m_Settings);
        Texture2DFixture::TearDown();
    }
    // Later calls within a test return the same object, so state set by one call is there for the
    // next.
    LightmapSettings& Settings()
    {
        if (!m_Settings)
            m_Settings = static_cast<LightmapSettings*>(
                Object::CreateByClassID(CLASS_LightmapSettings, 0, nullptr, kCreateObjectDefault));
        return *m_Settings;
    }
    // `count` entries whose references carry distinct identifiers (none of
    // which resolves), so copied entries are recognisable.
    static std::vector<LightmapData> Marked(int count, int32_t firstID)
    {
        std::vector<LightmapData> list(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
        {
            // Entry i takes two neighbouring numbers: from 1000, entry 3 carries 1006 and 1007.
            list[size_t(i)].m_Lightmap.SetInstanceID(firstID + 2 * i);
            list[size_t(i)].m_IndirectLightmap.SetInstanceID(firstID + 2 * i + 1);
        }
        return list;
    }

    LightmapSettings* m_Settings = nullptr;
};

// Also checks where each line was logged from. That is an expectation and not an assertion,
// because the function returns a value.
std::vector<std::string> MessagesOf(LogLines& log)
{
    std::vector<std::string> messages;
    for (const LogLines::Line& line : log.Take())
    {
        EXPECT_EQ(line.file, "Runtime/Graphics/LightmapSettings");
        messages.push_back(line.message);
    }
    return messages;
}

// The first number is how many were asked for, the second how many still fit.
std::string LimitMessage(int appended, int copied)
{
    return FormatString("Can't append %i lightmaps, since that would exceed the 254 lightmaps limit. Appending "
                        "only %i lightmaps. Objects that use lightmaps past that limit won't get proper lightmaps.",
                        appended, copied);
}
} // namespace

TEST_F(LightmapSettingsTest, AFreshManagerHasModeOneAndNoLightmaps)
{
    LightmapSettings& settings = Settings();
    EXPECT_EQ(settings.GetLightmapsMode(), 1);
    EXPECT_FALSE(settings.GetUseDualLightmapsInForward());
    EXPECT_TRUE(settings.GetLightmaps().empty());
    // Asking for an entry of an empty list is allowed and gives a pair of zeros.
    EXPECT_EQ(settings.GetLightmapTextureIDs(0), LightmapSettings::TextureIDPair(0, 0));
}

TEST_F(LightmapSettingsTest, IdentifiersFollowTheReferencesAndAreZeroWhereNoneResolves)
{
    Texture2D* main = MakeTexture2D(4, 4, kTexFormatRGBA32);
    Texture2D* indirect = MakeTexture2D(4, 4, kTexFormatRGBA32);
    std::vector<LightmapData> list(3);
    list[0].m_Lightmap = main;
    list[0].m_IndirectLightmap = indirect;
    list[1].m_Lightmap = indirect;
    list[2].m_Lightmap.SetInstanceID(123456); // nothing lives there
    Settings().SetLightmaps(list);
    EXPECT_EQ(Settings().GetLightmapTextureIDs(0),
              LightmapSettings::TextureIDPair(main->GetTextureID(), indirect->GetTextureID()));
    EXPECT_EQ(Settings().GetLightmapTextureIDs(1), LightmapSettings::TextureIDPair(indirect->GetTextureID(), 0));
    EXPECT_EQ(Settings().GetLightmapTextureIDs(2), LightmapSettings::TextureIDPair(0, 0));
    // Index 3 is one past the end and -1 lies before the start; both give zeros like an unresolved
    // reference.
    EXPECT_EQ(Settings().GetLightmapTextureIDs(3), LightmapSettings::TextureIDPair(0, 0));
    EXPECT_EQ(Settings().GetLightmapTextureIDs(-1), LightmapSettings::TextureIDPair(0, 0));

    // Appending rebuilds them too.
    std::vector<LightmapData> more(1);
    more[0].m_IndirectLightmap = main;
    Settings().AppendLightmaps(more);
    // The appended entry follows the three already there, so index 3, which gave zeros above, now
    // has a texture.
    EXPECT_EQ(Settings().GetLightmapTextureIDs(3), LightmapSettings::TextureIDPair(0, main->GetTextureID()));
}

TEST_F(LightmapSettingsTest, AppendingCopiesOnlyWhatFitsUnderTheLimitAndGrowsByAll)
{
    struct Case
    {
        const char* name;
        int before, appended;
        int copied;
        bool logged;
    };
    // The room is 254 minus the entries already there: 250 leaves 4, 244 leaves exactly 10, and
    // 260 leaves none, not -6. Appending nothing logs nothing, even with the list full.
    const Case cases[] = {
        {"250 + 10", 250, 10, 4, true},
        {"244 + 10 reaches the limit exactly", 244, 10, 10, false},
        {"already past the limit", 260, 3, 0, true},
        {"nothing appended", 254, 0, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Replaces the previous case's list. The limit concerns appending only: 260 entries are
        // taken here as they are.
        Settings().SetLightmaps(std::vector<LightmapData>(size_t(c.before)));
        LogLines log;
        Settings().AppendLightmaps(Marked(c.appended, 1000));
        EXPECT_EQ(MessagesOf(log),
                  c.logged ? std::vector<std::string>{LimitMessage(c.appended, c.copied)} : std::vector<std::string>{});
        const std::vector<LightmapData>& list = Settings().GetLightmaps();
        // The list grows by the full number even when fewer are copied: 250 + 10 gives 260
        // entries.
        ASSERT_EQ(list.size(), size_t(c.before + c.appended));
        for (int i = 0; i < c.appended; ++i)
        {
            const LightmapData& entry = list[size_t(c.before + i)];
            // In the first case entries 0 to 3 keep their marks, while 4 to 9 exist but hold
            // identifier 0 in both references.
            const bool copied = i < c.copied;
            EXPECT_EQ(entry.m_Lightmap.GetInstanceID(), copied ? 1000 + 2 * i : 0) << i;
            EXPECT_EQ(entry.m_IndirectLightmap.GetInstanceID(), copied ? 1001 + 2 * i : 0) << i;
        }
    }
}
