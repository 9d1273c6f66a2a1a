// velto-player's command line: the device model, which option wins when one
// is given twice (the launcher adds its own before the user's), and the lines
// refused.
#include "Classes/PlayerOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
// The words are taken by value because the program name has to go in front of them; the caller's
// list stays as it was.
bool ParseWords(std::vector<const char*> words, PlayerShellOptions& options, std::string& error)
{
    // The parser gets the same shape as main's argc and argv, so index 0 must be a program name.
    // Without it the first option would stand in its place.
    words.insert(words.begin(), "velto-player");
    return ParsePlayerOptions(static_cast<int>(words.size()), words.data(), options, error);
}

bool ParseWords(std::vector<const char*> words, PlayerShellOptions& options)
{
    std::string error;
    const bool parsed = ParseWords(std::move(words), options, error);
    // Result and message must agree: a parsed line leaves the error empty, a refused one fills it.
    // Tests using this overload check that without naming it.
    EXPECT_EQ(parsed, error.empty()) << error;
    return parsed;
}
} // namespace

TEST(PlayerOptions, TheDeviceModelIsTheHostsUnlessGiven)
{
    PlayerShellOptions options;
    ASSERT_TRUE(ParseWords({"--data", "/game"}, options));
    // Empty stands for "not given", which leaves the choice of model to the host.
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
    // The later --data wins and loses its trailing slash: "/other/" is stored as "/other".
    EXPECT_EQ("/other", options.data);
    EXPECT_EQ("Phone1,1", options.deviceModel);
    // Fatal on a wrong count, since the next checks index into the list.
    ASSERT_EQ(2u, options.dumps.size());
    EXPECT_EQ(3, options.dumps[0].frame);
    EXPECT_EQ("/b.png", options.dumps[1].path);
}

// Each refused with a line naming what was wrong.
TEST(PlayerOptions, BadLinesAreRefused)
{
    const struct
    {
        std::vector<const char*> line;
        const char* error;
    } rows[] = {
        {{"--data", "/game", "--device-model"}, "velto-player: --device-model needs a value"},
        {{"--device-model", "iPad"}, "velto-player: no --data DIR given"},
        {{"--data", "/game", "--model", "iPad"}, "velto-player: unknown option '--model'"},
        {{"--data", "/game", "--dump-frame", "0:/a.png"},
         "velto-player: --dump-frame takes K:FILE.png with a frame K from 1, not '0:/a.png'"},
        {{"--data", "/game", "--clock", "step:0"},
         "velto-player: --clock takes step:SECONDS, above 0 and at most 3600, not 'step:0'"},
        {{"--data", "/game", "--gles", "3"}, "velto-player: --gles takes 1 or 2, not '3'"},
    };
    for (const auto& row : rows)
    {
        PlayerShellOptions options;
        std::string error;
        EXPECT_FALSE(ParseWords(row.line, options, error)) << row.error;
        // The whole message is compared, so a change of wording in the parser has to be made here
        // too.
        EXPECT_EQ(row.error, error);
    }
}

TEST(PlayerOptions, RelativePathsAreTakenFromTheStartFolder)
{
    PlayerShellOptions options;
    ASSERT_TRUE(ParseWords({"--data", "game/", "--home", "home", "--dump-frame", "2:out.png"}, options));
    EXPECT_EQ('/', options.data.front());
    // The start folder differs from run to run, so only the tail is compared: "game/" must end as
    // "/game", 5 characters, with its slash gone.
    EXPECT_EQ("/game", options.data.substr(options.data.size() - 5));
    EXPECT_EQ("/home", options.home.substr(options.home.size() - 5));
    EXPECT_EQ("/out.png", options.dumps[0].path.substr(options.dumps[0].path.size() - 8));
}
