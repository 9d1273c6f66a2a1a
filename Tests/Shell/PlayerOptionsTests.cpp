// velto-player's command line: the device model, which option wins when one
// is given twice (the launcher adds its own before the user's), and the lines
// refused.
#include "Classes/PlayerOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
bool ParseWords(std::vector<const char*> words, PlayerShellOptions& options)
{
    words.insert(words.begin(), "velto-player");
    return ParsePlayerOptions(static_cast<int>(words.size()), words.data(), options);
}
} // namespace

TEST(PlayerOptions, TheDeviceModelIsTheHostsUnlessGiven)
{
    PlayerShellOptions options;
    ASSERT_TRUE(ParseWords({"--data", "/game"}, options));
    EXPECT_EQ("", options.deviceModel);

    PlayerShellOptions given;
    ASSERT_TRUE(ParseWords({"--device-model", "iPad", "--data", "/game"}, given));
    EXPECT_EQ("iPad", given.deviceModel);
    EXPECT_EQ("/game", given.data);
}

// The launcher puts --data and --device-model first: what the user gives
// after them counts. Dumps add up instead.
TEST(PlayerOptions, TheLastOfARepeatedOptionWins)
{
    PlayerShellOptions options;
    ASSERT_TRUE(ParseWords({"--data", "/game", "--device-model", "iPad", "--dump-frame", "3:/a.png", "--data",
                            "/other/", "--device-model", "Phone1,1", "--dump-frame", "5:/b.png"},
                           options));
    EXPECT_EQ("/other", options.data);
    EXPECT_EQ("Phone1,1", options.deviceModel);
    ASSERT_EQ(2u, options.dumps.size());
    EXPECT_EQ(3, options.dumps[0].frame);
    EXPECT_EQ("/b.png", options.dumps[1].path);
}

TEST(PlayerOptions, BadLinesAreRefused)
{
    const std::vector<std::vector<const char*>> lines = {
        {"--data", "/game", "--device-model"}, // no value
        {"--device-model", "iPad"}, // no --data
        {"--data", "/game", "--model", "iPad"},
        {"--data", "/game", "--dump-frame", "0:/a.png"},
        {"--data", "/game", "--clock", "step:0"},
    };
    for (const auto& line : lines)
    {
        PlayerShellOptions options;
        EXPECT_FALSE(ParseWords(line, options)) << line.back();
    }
}

TEST(PlayerOptions, RelativePathsAreTakenFromTheStartFolder)
{
    PlayerShellOptions options;
    ASSERT_TRUE(ParseWords({"--data", "game/", "--home", "home", "--dump-frame", "2:out.png"}, options));
    EXPECT_EQ('/', options.data.front());
    EXPECT_EQ("/game", options.data.substr(options.data.size() - 5));
    EXPECT_EQ("/home", options.home.substr(options.home.size() - 5));
    EXPECT_EQ("/out.png", options.dumps[0].path.substr(options.dumps[0].path.size() - 8));
}
