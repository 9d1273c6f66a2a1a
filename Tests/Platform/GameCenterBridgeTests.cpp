// The game-center stand-in without the managed runtime: the payload texts it
// builds, its configuration and score-store lines, and its entry points
// answering through the process's native message queue, delivered here by a
// recording dispatcher. The worker is drained by shutting the bridge down
// (which joins it), so no test waits on time.
#include "PlatformDependent/Linux/GameCenterBridge/GameCenterBridge.h"
#include "PlatformDependent/Linux/GameCenterBridge/GameCenterModel.h"
#include "PlatformDependent/iPhonePlayer/NativeMessageQueue.h"
#include "Runtime/Utilities/ApplicationFolders.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Utilities/FileModesBind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace gamecenter;

namespace
{
// The payloads are built while the table is filled, before the first comparison; the name tells
// the rows apart in a failure.
struct Row
{
    const char* name;
    std::string built;
    std::string expected;
};

TEST(GameCenterPayloads, AreBuiltExactly)
{
    // 4294967301 less 4294967296 leaves 5, which is what the payload's 32-bit value field shows,
    // while formattedValue keeps all ten digits. The full score can be read from the text field
    // alone.
    RankedScore big;
    big.score = {"board", "G:2", 4294967301ll, 1.5};
    big.rank = 1;
    RankedScore wraps;
    wraps.score = {"board", "G:3", 2147483648ll, 1765000000.25};
    wraps.rank = 2;
    wraps.lookedUp = true;
    wraps.alias = "Ann";
    wraps.isFriend = true;
    // The pair sits on both sides of completion: 99.9 is cut to 99, not rounded to 100, and stays
    // incomplete. "done" has no description in the list below, so its hidden flag falls back to
    // false.
    const std::vector<Achievement> achievements = {{"done", 100.0f, 2.0}, {"half", 99.9f, 0.5}};
    const std::vector<AchievementDescription> descriptions = {{"half", "Half", "got", "get", 5, true}};

    // The payloads are compared as text, so the order of the fields counts as well: in a score the
    // looked-up alias and isFriend follow the value, while a player's record starts with its
    // alias.
    const Row rows[] = {
        {"a player without look-up has neither alias nor isFriend; 2^32 + 5 keeps its low bits", ScoresPayload({big}),
         R"([{"category":"board","date":1.5,"formattedValue":"4294967301","playerId":"G:2","rank":1,"value":5}])"},
        {"2^31 reads as the negative int32; a looked-up player has both fields", ScoresPayload({wraps}),
         R"([{"category":"board","date":1765000000.25,"formattedValue":"2147483648","playerId":"G:3","rank":2,)"
         R"("value":-2147483648,"alias":"Ann","isFriend":true}])"},
        {"quote, backslash and tab are escaped; other controls and broken UTF-8 dropped; UTF-8 raw",
         PlayersPayload({{"G:1", "a\"b\\c\td\x01\xff\xc3\xa9", false}}),
         "[{\"alias\":\"a\\\"b\\\\c\\td\xc3\xa9\",\"isFriend\":false,\"playerId\":\"G:1\"}]"},
        {"newline, return, backspace and form feed keep their named escapes", JsonString("\n\r\b\f"), R"("\n\r\b\f")"},
        {"no players, scores or achievements give []",
         PlayersPayload({}) + ScoresPayload({}) + AchievementsPayload({}, {}) + DescriptionsPayload({}), "[][][][]"},
        {"titles map to identifiers", LeaderboardTitlesPayload({{"b1", "Best Time"}, {"b2", "Total"}}),
         R"({"Best Time":"b1","Total":"b2"})"},
        {"no titles give {}", LeaderboardTitlesPayload({}), "{}"},
        {"percentComplete drops its fraction; hidden comes from the description",
         AchievementsPayload(achievements, descriptions),
         R"([{"identifier":"done","completed":true,"hidden":false,"lastReportedDate":2,"percentComplete":100},)"
         R"({"identifier":"half","completed":false,"hidden":true,"lastReportedDate":0.5,"percentComplete":99}])"},
        {"descriptions", DescriptionsPayload(descriptions),
         R"([{"achievedDescription":"got","identifier":"half","hidden":true,"maximumPoints":5,"title":"Half",)"
         R"("unachievedDescription":"get"}])"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.built, row.expected) << row.name;
}

TEST(GameCenterConfiguration, LinesParseOrAreSkipped)
{
    struct Case
    {
        const char* name;
        std::string text;
        int skipped;
    };
    // The filler alone is as long as the limit, so the fields in front of it push the line over.
    const std::string longLine = "known\tG:9\t" + std::string(kMaxLineBytes, 'x');
    std::string manyPlayers;
    // The loop runs up to and including the cap, which makes one player too many and so exactly
    // one skipped line.
    for (size_t i = 0; i <= kMaxPlayers; ++i)
        manyPlayers += "known\tP" + std::to_string(i) + "\tp\n";
    // The number is the count of lines refused. Comments, blank lines and a carriage return before
    // the line break are not refused, hence 0 for the first case. In the second each of the seven
    // lines has one fault: an unknown kind, a player without its flag, a flag "yes", points
    // "many", 101 percent, an unknown request to fail and a log-out after 0 requests.
    const Case cases[] = {
        {"every kind of line",
         "# a comment\n\navailable\t1\nplayer\tG:7\tRider\t1\nfriend\tG:8\tPal\nknown\tG:9\tOther\r\n"
         "leaderboard\tb1\tBest\ndefault-leaderboard\tb1\nachievement\ta1\tT\tgot\tget\t10\t0\n"
         "progress\ta1\t50\t1.5\nfail\tscores\tNo network\nunknown-players\nlogout-after\t3\n",
         0},
        {"unknown kinds, wrong field counts, bad flags and numbers",
         "colour\tred\nplayer\tG:7\tRider\navailable\tyes\n"
         "achievement\ta\tT\tg\tu\tmany\t0\nprogress\ta\t101\t0\nfail\tdance\tno\nlogout-after\t0\n",
         7},
        {"a control character or broken UTF-8 in a text", "known\tG:\x01\ta\nknown\tG:2\t\xff\n", 2},
        {"a line over 4 KiB", longLine + "\n", 1},
        {"players beyond the cap", manyPlayers, 1},
    };
    for (const Case& c : cases)
    {
        // Each case starts from the defaults, so players read in one case do not count toward the
        // cap in the next.
        Configuration configuration = DefaultConfiguration();
        EXPECT_EQ(ParseConfiguration(c.text, configuration), c.skipped) << c.name;
    }

    // The first case is read once more to look at its values, since the loop checks only the
    // counts.
    Configuration read = DefaultConfiguration();
    ASSERT_EQ(ParseConfiguration(cases[0].text, read), 0);
    EXPECT_EQ(read.playerId, "G:7");
    EXPECT_EQ(read.playerAlias, "Rider");
    EXPECT_TRUE(read.underage);
    // "friend" and "known" lines fill one list in the file's order and differ in the isFriend
    // flag: G:8 comes first as a friend, G:9 second as none.
    ASSERT_EQ(read.players.size(), 2u);
    EXPECT_TRUE(read.players[0].isFriend);
    EXPECT_FALSE(read.players[1].isFriend);
    EXPECT_EQ(read.players[1].alias, "Other");
    EXPECT_EQ(read.defaultLeaderboard, "b1");
    ASSERT_EQ(read.descriptions.size(), 1u) << "a file listing achievements replaces the defaults";
    EXPECT_EQ(read.descriptions[0].points, 10);
    ASSERT_EQ(read.progress.size(), 1u);
    EXPECT_EQ(read.progress[0].percent, 50.0f);
    EXPECT_EQ(read.failures.at("scores"), "No network");
    EXPECT_TRUE(read.unknownPlayers);
    EXPECT_EQ(read.logoutAfter, 3);
    // The defaults bring three achievements. The single description read above therefore replaced
    // them; added to them, it would have made four.
    EXPECT_EQ(DefaultConfiguration().descriptions.size(), 3u);
}

TEST(GameCenterScoreStore, RoundTripsAndKeepsItsBounds)
{
    // The scores cover a value beyond 32 bits, a negative one and a date with six decimals. The
    // store keeps the value whole, unlike the payload's value field.
    ScoreStore store;
    store.leaderboards = {{"b1", "Best Time"}, {"total", "total"}};
    store.scores = {{"b1", "G:1", 4294967301ll, 1765000000.123456}, {"total", "G:2", -7, 0.5}};
    ScoreStore read;
    EXPECT_EQ(ParseScoreStore(FormatScoreStore(store), read), 0);
    // Comparing the two texts covers every field the format writes, including those not checked
    // one by one below.
    EXPECT_EQ(FormatScoreStore(read), FormatScoreStore(store));
    ASSERT_EQ(read.scores.size(), 2u);
    EXPECT_EQ(read.scores[0].value, 4294967301ll);
    EXPECT_EQ(read.scores[0].date, 1765000000.123456);
    EXPECT_EQ(read.leaderboards[0].title, "Best Time");

    // A score of an unlisted leaderboard makes it, titled by its identifier;
    // a player's lower score changes nothing; broken lines are counted.
    ScoreStore edited;
    // Of the five lines three are counted: the value "ten", the empty player identifier and the
    // date "nan". The lower score of 5 is well formed, so it is not counted although it changes
    // nothing.
    EXPECT_EQ(ParseScoreStore("score\tnew\tG:1\t10\t1\nscore\tnew\tG:1\t5\t2\nscore\tnew\tG:2\tten\t1\n"
                              "score\tnew\t\t1\t1\nscore\tnew\tG:3\t1\tnan\n",
                              edited),
              3);
    ASSERT_EQ(edited.leaderboards.size(), 1u);
    EXPECT_EQ(edited.leaderboards[0].title, "new");
    ASSERT_EQ(edited.scores.size(), 1u);
    EXPECT_EQ(edited.scores[0].value, 10);

    // A board holds 10,000 scores: the next player's is refused. Refused, it
    // keeps no place either: that player's later line on the full board is
    // refused too, and leaves the score read in between, another board's, as
    // it was.
    constexpr size_t kBound = 10000;
    // The loop makes 10,001 lines, P0 to P10000, so the last player is the one refused.
    std::string full;
    for (size_t i = 0; i <= kBound; ++i)
        full += "score\tb\tP" + std::to_string(i) + "\t1\t1\n";
    ScoreStore capped;
    EXPECT_EQ(ParseScoreStore(full, capped), 1);
    EXPECT_EQ(capped.scores.size(), kBound);
    // Q's score lands at index 10000 of the list, the place P10000 would have had. P10000's second
    // line carries 9, which beats 1, so if the refused player were remembered by that index, Q's
    // value would turn into 9.
    full += "score\tother\tQ\t1\t1\nscore\tb\tP" + std::to_string(kBound) + "\t9\t1\n";
    ScoreStore again;
    EXPECT_EQ(ParseScoreStore(full, again), 2);
    // The bound is counted for each board, not over the store: 10,000 scores of "b" and one of
    // "other" stand side by side.
    ASSERT_EQ(again.scores.size(), kBound + 1);
    EXPECT_EQ(static_cast<size_t>(std::count_if(again.scores.begin(), again.scores.end(),
                                                [](const Score& score) { return score.leaderboard == "b"; })),
              kBound);
    EXPECT_EQ(again.scores.back().leaderboard, "other");
    EXPECT_EQ(again.scores.back().playerId, "Q");
    EXPECT_EQ(again.scores.back().value, 1);
}

// Best first, ties by the earlier date, then the identifier; ranks over what
// the scope and the filter keep, then the requested ranks.
TEST(GameCenterRanking, BestFirstWithinScopeFilterAndRange)
{
    // p1 and p3 tie at 50, and p3 goes first by its earlier date, 3 against 10. p5 has the highest
    // value of all but belongs to another board, so it would lead the list if boards were mixed.
    const std::vector<Score> scores = {
        {"b", "p1", 50, 10.0}, {"b", "p2", 70, 5.0},     {"b", "p3", 50, 3.0},
        {"b", "p4", 90, 1.0},  {"other", "p5", 99, 9.0},
    };
    // Flattens a ranking into text such as "1:p4 2:p2 ", so that one comparison checks both the
    // order and the rank numbers.
    const auto ranks = [](const std::vector<RankedScore>& ranked) {
        std::string out;
        for (const RankedScore& r : ranked)
            out += std::to_string(r.rank) + ":" + r.score.playerId + " ";
        return out;
    };
    const auto noP2 = [](const Score& score) { return score.playerId != "p2"; };
    struct Case
    {
        const char* name;
        std::vector<RankedScore> ranked;
        std::string expected;
    };
    // Date and filter act before ranks are given, the range after. Without p2, p3 moves up from
    // rank 3 to 2; a range starting at 2 still shows p2 as rank 2. The date bound is inclusive:
    // from 3.0 on, p3 stays and p4, dated 1, goes. With -1.0 every date here passes. Four players
    // are ranked, so a start at 5 gives nothing.
    const Case cases[] = {
        {"all", RankScores(scores, "b", -1.0, nullptr, 1, 25), "1:p4 2:p2 3:p3 4:p1 "},
        {"from rank 2, two ranks", RankScores(scores, "b", -1.0, nullptr, 2, 2), "2:p2 3:p3 "},
        {"dated at or after 3", RankScores(scores, "b", 3.0, nullptr, 1, 25), "1:p2 2:p3 3:p1 "},
        {"a filter ranks what it keeps", RankScores(scores, "b", -1.0, noP2, 1, 25), "1:p4 2:p3 3:p1 "},
        {"past the end", RankScores(scores, "b", -1.0, nullptr, 5, 25), ""},
        {"no ranks", RankScores(scores, "b", -1.0, nullptr, 1, 0), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ranks(c.ranked), c.expected) << c.name;
}

// ---- The bridge through its entry points

class TemporaryHome : public ApplicationFolders
{
public:
    // The bridge's files are placed below this folder, so the path has to be set before the first
    // call that touches the store.
    std::string GetPlayerHomeFolder() override { return path; }
    std::string path;
};

// Turns each delivered message into "method(argument)" in the order of delivery, so a test can
// compare a whole conversation with a list of texts.
class RecordingDispatcher : public NativeMessageDispatcher
{
public:
    Result Dispatch(const NativeMessage& message) override
    {
        // All answers go to one receiving object. A wrong name fails the test, but the message is
        // still recorded and the rest can be compared.
        EXPECT_STREQ(message.objectName.c_str(), "GameCenterManager");
        seen.push_back(std::string(message.methodName.c_str()) + "(" + message.argument.text.c_str() + ")");
        return kDelivered;
    }
    std::vector<std::string> seen;
};

// At namespace scope because the log observer below is a lambda that captures nothing.
int gWarnings = 0;

class GameCenterBridgeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velto-gamecenter-XXXXXX").string();
        // mkdtemp writes the name it chose over the X's, so it needs the string's own writable
        // buffer; the pattern then holds the real path.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_Home.path = pattern;
        // The folder and the clock are in place before a test makes its first request, since
        // scores are dated by this clock and stored below this folder.
        SetApplicationFolders(&m_Home);
        SetGameCenterClock([] { return 1765000000.5; });
        gWarnings = 0;
        SetLogObserver([](const LogEntryView& entry) {
            if (entry.type == kLogTypeWarning)
                ++gWarnings;
        });
    }

    void TearDown() override
    {
        // The bridge is reset and its worker joined first. The hooks and the folder it uses are
        // taken away after that, so no pending request can run into a missing home.
        ResetGameCenterBridge(nullptr, false);
        // The result is dropped on purpose: this empties the process's message queue, so that no
        // answer left over reaches the next test.
        Answered();
        SetLogObserver(nullptr);
        SetGameCenterClock(nullptr);
        SetApplicationFolders(nullptr);
        // With an error code remove_all reports a failure instead of throwing, so a folder that
        // stays behind does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(m_Home.path, ignored);
    }

    // Scores are kept when a test has put a store file in place itself or goes on from its own
    // earlier scores. The text is parsed at the first call that needs it, not here, so warnings
    // about it come later.
    void Reset(const std::string& configuration, bool keepScores = false)
    {
        ResetGameCenterBridge(&configuration, keepScores);
    }

    // What the bridge answered so far: its worker runs what is pending and
    // is joined, then the queue is delivered.
    static std::vector<std::string> Answered()
    {
        // Once the worker is joined, all its answers are in the queue and one delivery takes them
        // all. The dispatcher is new each time, so a second call returns only what has come since
        // the first. Requests made afterwards are served again.
        DrainGameCenterBridge();
        RecordingDispatcher dispatcher;
        GetNativeMessageQueue().Deliver(dispatcher);
        return dispatcher.seen;
    }

    TemporaryHome m_Home;
};

TEST_F(GameCenterBridgeTest, SignInScoresAndTheirStore)
{
    // The alias holds a quote and a backslash. It arrives raw as the argument of
    // playerDidAuthenticate and escaped inside the JSON payloads.
    Reset("player\tG:7\tR\"i\\der\t0\n");
    EXPECT_EQ(VeltoGameCenterPlayerAlias(), nullptr) << "no alias before sign-in";
    EXPECT_EQ(VeltoGameCenterPlayerIdentifier(), nullptr);
    VeltoGameCenterRetrieveFriends();
    VeltoGameCenterAuthenticateLocalPlayer();
    VeltoGameCenterReportScore(4294967301ll, "total");
    // Lower than the score before it: the report still finishes, but the board keeps the first
    // score, as both retrievals below show.
    VeltoGameCenterReportScore(12, "total");
    VeltoGameCenterRetrieveScoresForLeaderboard(0, 2, 1, 25, "total");
    VeltoGameCenterRetrieveScores(1, 0, 1, 25);
    // "nobody" is not a known player. The identifier is left out of the answer, and the request
    // does not fail for it.
    VeltoGameCenterLoadPlayerData("G:7,nobody");
    VeltoGameCenterLoadLeaderboardTitles();
    const std::string score =
        R"([{"category":"total","date":1765000000.5,"formattedValue":"4294967301","playerId":"G:7","rank":1,)"
        R"("value":5,"alias":"R\"i\\der","isFriend":false}])";
    // Signing in answers with two messages, the alias and the achievements. Counts and indexes in
    // the later tests allow for both.
    const std::vector<std::string> expected = {
        "playerDidAuthenticate(R\"i\\der)",
        "achievementsDidLoad([])",
        "reportScoreDidFinish(total)",
        "reportScoreDidFinish(total)",
        "retrieveScoresDidLoad(" + score + ")",
        "retrieveScoresDidLoad(" + score + ")",
        R"(loadPlayerDataDidLoad([{"alias":"R\"i\\der","isFriend":false,"playerId":"G:7"}]))",
        R"(categoriesDidLoad({"total":"total"}))",
    };
    EXPECT_EQ(Answered(), expected) << "friends before sign-in answer nothing; the rest in request order";
    EXPECT_EQ(VeltoGameCenterIsPlayerAuthenticated(), 1);
    // Both functions return a text that the caller owns and releases with free, so each result is
    // released here.
    for (char* (*text)() : {VeltoGameCenterPlayerAlias, VeltoGameCenterPlayerIdentifier})
    {
        char* result = text();
        ASSERT_NE(result, nullptr);
        std::free(result);
    }
    // The file holds the score in full, where the payload's value field showed 5.
    EXPECT_NE(ReadGameCenterScoreStore().find("score\ttotal\tG:7\t4294967301\t1765000000.5\n"), std::string::npos)
        << ReadGameCenterScoreStore();

    // The store outlives a reset that keeps it; another sign-in is needed.
    Reset("player\tG:7\tRider\t0\n", true);
    VeltoGameCenterAuthenticateLocalPlayer();
    VeltoGameCenterRetrieveScoresForPlayerId("G:7");
    const std::vector<std::string> again = Answered();
    // Two answers belong to the new sign-in, so the third is the one for the scores. Its formatted
    // value was reported before the reset and can only come from the kept store.
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again[2].rfind("retrieveScoresForPlayerIdDidLoad(", 0), 0u) << again[2];
    EXPECT_NE(again[2].find(R"("formattedValue":"4294967301")"), std::string::npos) << again[2];

    // A reset that does not keep the scores leaves an empty store.
    Reset("", false);
    EXPECT_EQ(ReadGameCenterScoreStore(), "");
}

TEST_F(GameCenterBridgeTest, InjectedFailuresBannersAndLogOut)
{
    // The store is written by hand before the bridge reads it, so its folder has to be made here.
    // The reset that follows keeps scores, or the seeded line would be lost.
    ASSERT_TRUE(CreateDirectoryRecursive(m_Home.path + "/Preferences"));
    const std::string seeded = "score\tb\tG:2\t9\t1765000000\n";
    ASSERT_TRUE(WriteBytesToFile(seeded.data(), seeded.size(), m_Home.path + "/Preferences/gamecenter-scores.txt"));
    Reset("fail\tscores\tNo network\nfail\treport-score\tFull\nunknown-players\nknown\tG:2\tB\nbroken line\n", true);
    EXPECT_EQ(gWarnings, 0) << "the configuration is read on first use";
    VeltoGameCenterAuthenticateLocalPlayer();
    EXPECT_EQ(gWarnings, 1) << "one warning for the file's malformed line";
    // One request, two answers: the injected failure with its text, then an empty list of scores.
    VeltoGameCenterRetrieveScores(0, 2, 1, 10);
    // The failure names the leaderboard, not the configured text "Full".
    VeltoGameCenterReportScore(5, "b");
    // Requests by player are not covered by the "scores" failure. The look-up of players fails
    // instead, so a failure comes first and the score follows without alias and isFriend, although
    // G:2 is listed as known.
    VeltoGameCenterRetrieveScoresForPlayerId("G:2");
    VeltoGameCenterReportAchievement("a1", 100.0f);
    VeltoGameCenterShowCompletionBannerForAchievements();
    VeltoGameCenterReportAchievement("a2", 100.0f);
    VeltoGameCenterReportAchievement("a3", 40.0f);
    VeltoGameCenterShowAchievements();
    TriggerGameCenterLogOut();
    // Three achievements were reported before, yet the list is empty once the player is logged
    // out.
    VeltoGameCenterGetAchievements();
    const std::vector<std::string> expected = {
        "playerDidAuthenticate(Local Player)",
        "achievementsDidLoad([])",
        "retrieveScoresDidFail(No network)",
        "retrieveScoresDidLoad([])",
        "reportScoreDidFail(b)",
        "retrieveScoresDidFail(The players of the scores could not be looked up.)",
        R"(retrieveScoresForPlayerIdDidLoad([{"category":"b","date":1765000000,"formattedValue":"9","playerId":"G:2",)"
        R"("rank":1,"value":9}]))",
        "reportAchievementDidFinish(a1)",
        "reportAchievementDidFinish(a2)",
        "reportAchievementDidFinish(a3)",
        "playerDidLogOut()",
        "achievementsDidLoad([])",
    };
    EXPECT_EQ(Answered(), expected);
    const std::vector<std::string> log = TakeGameCenterLogLines();
    // The view logs at the call, the banner when the worker takes the report.
    ASSERT_EQ(log.size(), 2u) << "a2's banner and the achievements view; a1 came before the switch, a3 is not done";
    // The two lines come from different threads, the view's from the caller and the banner's from
    // the worker, so either may be first.
    EXPECT_TRUE(log[0].find("\"a2\"") != std::string::npos || log[1].find("\"a2\"") != std::string::npos);
    EXPECT_EQ(ReadGameCenterScoreStore(), seeded) << "a failed report writes nothing";
}

// A report whose store cannot be written says why; the report fails and the
// scores stay in memory for the next one. The store's place a link to
// /dev/full, which answers every write with "no space left": the link is
// written through and stays.
TEST_F(GameCenterBridgeTest, AStoreThatCannotBeWrittenIsNamedAndTheScoresWaitInMemory)
{
    // Without a device that refuses writes the case cannot be set up, so the test is skipped
    // rather than failed.
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    const std::string store = m_Home.path + "/Preferences/gamecenter-scores.txt";
    Reset("");
    ASSERT_TRUE(CreateDirectoryRecursive(m_Home.path + "/Preferences"));
    ASSERT_EQ(symlink("/dev/full", store.c_str()), 0);
    // Starts capturing before the request is made, because the message is logged while the worker
    // saves.
    LogCapture log;
    VeltoGameCenterAuthenticateLocalPlayer();
    VeltoGameCenterReportScore(40, "total");
    const std::vector<std::string> answered = Answered();
    ASSERT_FALSE(answered.empty());
    EXPECT_EQ(answered.back(), "reportScoreDidFail(total)");
    // The reason is the system's own text for ENOSPC, so the expected line is built with strerror
    // and does not depend on the platform's wording.
    EXPECT_EQ(log.Count("Could not save the game-center score store to " + store + ": " + std::strerror(ENOSPC) +
                        "; the scores stay in memory"),
              1);
    EXPECT_TRUE(std::filesystem::is_symlink(store)) << "the link is as it was";

    // With the link gone, the next save makes an ordinary file. It holds both boards: the 40 was
    // reported as failed but stayed in memory and is written along with the 7.
    ASSERT_TRUE(DeleteFileOrDirectory(store));
    VeltoGameCenterReportScore(7, "other");
    EXPECT_EQ(Answered(), std::vector<std::string>{"reportScoreDidFinish(other)"});
    const std::string written = ReadGameCenterScoreStore();
    EXPECT_NE(written.find("score\ttotal\tG:1000000001\t40\t"), std::string::npos) << written;
    EXPECT_NE(written.find("score\tother\tG:1000000001\t7\t"), std::string::npos) << written;
}

// A store this run could not read whole is kept beside, under a name that
// says so, before the first report replaces it; once. Each row on a fresh
// home: a line skipped, a store past its bound of 64 MiB (sparse, so it takes
// no room), and one of mode 0, which cannot be read at all.
TEST_F(GameCenterBridgeTest, AStoreNotReadWholeIsKeptBesideBeforeAReportReplacesIt)
{
    // The first line is well formed and the second is not, so a reader that skips bad lines still
    // has one score to carry over.
    const std::string skipped = "score\tb\tG:2\t9\t1765000000\nscore\tb\tG:3\tnine\t1765000000\n";
    const struct
    {
        const char* name;
        int64_t length; // the file's length; 0: the text
        mode_t mode;
        const char* warning;
        bool keptScoreRead;
    } rows[] = {
        {"a line skipped", 0, 0644, "Skipped 1 malformed line in the game-center score store", true},
        {"past its bound", 64ll * 1024 * 1024 + 1, 0644, " is too large; it was ignored", false},
        {"mode 0", 0, 0, " could not be read; it was ignored", false},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.name);
        std::error_code ignored;
        // Removes the previous row's store and its kept copy, so the name ending in ".unreadable"
        // is free again.
        std::filesystem::remove_all(m_Home.path + "/Preferences", ignored);
        const std::string store = m_Home.path + "/Preferences/gamecenter-scores.txt";
        ASSERT_TRUE(CreateDirectoryRecursive(m_Home.path + "/Preferences"));
        ASSERT_TRUE(WriteBytesToFile(skipped.data(), skipped.size(), store));
        if (r.length > 0)
        {
            // Lengthening leaves the two lines at the front and fills the rest with zeros. The
            // good first line is still there, so its absence from the new store shows that the
            // whole file was ignored.
            ASSERT_EQ(truncate(store.c_str(), r.length), 0);
        }
        // Set after the writing, which a mode of 0 could prevent.
        ASSERT_EQ(chmod(store.c_str(), r.mode), 0);
        Reset("", true);
        LogCapture log;
        {
            // The first call reads the store.
            FileModesBind modes;
            // A process with enough privilege reads a file whatever its mode, and then this row
            // would prove nothing. The skip ends the whole test, but this is the last row, so no
            // other is lost.
            if (r.mode == 0 && !FileModesBind::RefusesModeZero(store))
            {
                GTEST_SKIP() << "a file of mode 0 can be read here";
            }
            EXPECT_EQ(VeltoGameCenterIsAvailable(), 1);
        }
        EXPECT_EQ(log.Count(r.warning), 1);
        VeltoGameCenterAuthenticateLocalPlayer();
        VeltoGameCenterReportScore(5, "b");
        // Run for its effect: the worker is joined, so the save is finished before the files are
        // looked at.
        Answered();
        const std::string kept = store + ".unreadable";
        ASSERT_TRUE(IsFileCreated(kept));
        // The kept copy may still have the row's mode of 0 and has to be opened below.
        ASSERT_EQ(chmod(kept.c_str(), 0600), 0);
        // For the long file the length is all that is compared; the text is read back for the
        // other rows.
        EXPECT_EQ(GetFileLength(kept), r.length > 0 ? r.length : static_cast<int64_t>(skipped.size()));
        if (r.length == 0)
        {
            std::string text;
            ASSERT_TRUE(ReadTextFile(text, kept));
            EXPECT_EQ(text, skipped);
        }
        EXPECT_EQ(log.Count("The game-center score store " + store + " was not read whole: it is kept as " + kept +
                            " before this save replaces it"),
                  1);
        const std::string written = ReadGameCenterScoreStore();
        // Only the row with the skipped line carries G:2's 9 over into the new store. In the other
        // two the run started without scores, and the new report stands alone.
        EXPECT_EQ(written.find("score\tb\tG:2\t9\t1765000000\n") != std::string::npos, r.keptScoreRead) << written;
        EXPECT_NE(written.find("score\tb\tG:1000000001\t5\t"), std::string::npos) << written;

        // The store now holds what this run wrote, so a second save replaces it without another
        // copy: the message count stays at 1 and no second name appears.
        VeltoGameCenterReportScore(6, "b");
        Answered();
        EXPECT_EQ(log.Count("is kept as"), 1);
        EXPECT_FALSE(IsFileCreated(store + ".unreadable-2"));
    }
}

TEST_F(GameCenterBridgeTest, WithoutTheServiceNothingAnswersAndAfterShutdownNothingRuns)
{
    // With the service off, requests are dropped without a failure message, the sign-in from
    // outside included, and showing the achievements logs nothing.
    Reset("available\t0\n");
    VeltoGameCenterAuthenticateLocalPlayer();
    TriggerGameCenterSignIn();
    VeltoGameCenterReportScore(1, "b");
    VeltoGameCenterGetAchievements();
    VeltoGameCenterShowAchievements();
    EXPECT_EQ(VeltoGameCenterIsAvailable(), 0);
    EXPECT_EQ(VeltoGameCenterIsPlayerAuthenticated(), 0);
    EXPECT_EQ(VeltoGameCenterIsUnderage(), 0);
    EXPECT_EQ(VeltoGameCenterPlayerAlias(), nullptr);
    EXPECT_EQ(VeltoGameCenterPlayerIdentifier(), nullptr);
    EXPECT_EQ(Answered(), std::vector<std::string>());
    EXPECT_TRUE(TakeGameCenterLogLines().empty());

    Reset("player\tG:7\tKid\t1\n");
    // Shows that the bridge runs with the new configuration before it is shut down, so the silence
    // that follows comes from the shutdown.
    EXPECT_EQ(VeltoGameCenterIsAvailable(), 1);
    ShutdownGameCenterBridge();
    VeltoGameCenterAuthenticateLocalPlayer();
    EXPECT_EQ(Answered(), std::vector<std::string>()) << "a request after the shutdown is dropped";
    // The configuration marks this player as under age with its last field, yet after the shutdown
    // the answer is 0.
    EXPECT_EQ(VeltoGameCenterIsUnderage(), 0);
}

// The configuration's log-out trigger: the second request after sign-in logs
// the player out, which empties the achievements; a sign-in from outside
// loads them again.
TEST_F(GameCenterBridgeTest, TheConfigurationLogsThePlayerOut)
{
    // The sign-in itself is not counted. The metadata is the first request and the first list of
    // achievements the second: that one is still answered in full, then the log-out is announced.
    // The third request gets an empty list, which makes six messages with the two from signing in.
    Reset("logout-after\t2\nprogress\tclean-run\t100\t2\n");
    VeltoGameCenterAuthenticateLocalPlayer();
    VeltoGameCenterRetrieveAchievementMetadata();
    VeltoGameCenterGetAchievements();
    VeltoGameCenterGetAchievements();
    const std::string loaded =
        R"(achievementsDidLoad([{"identifier":"clean-run","completed":true,"hidden":false,"lastReportedDate":2,)"
        R"("percentComplete":100}]))";
    const std::vector<std::string> answered = Answered();
    ASSERT_EQ(answered.size(), 6u);
    EXPECT_EQ(answered[1], loaded);
    EXPECT_EQ(answered[2].rfind("achievementMetadataDidLoad([{", 0), 0u) << answered[2];
    EXPECT_EQ(answered[3], loaded);
    EXPECT_EQ(answered[4], "playerDidLogOut()");
    EXPECT_EQ(answered[5], "achievementsDidLoad([])");
    EXPECT_EQ(VeltoGameCenterIsPlayerAuthenticated(), 0);

    // Signed in again from outside: told, with the achievements loaded anew.
    TriggerGameCenterSignIn();
    // The configured progress was emptied by the log-out and not lost: it is the same payload as
    // after the first sign-in.
    EXPECT_EQ(Answered(), std::vector<std::string>({"playerDidAuthenticate(Local Player)", loaded}));
}

// A stepped-clock frame first waits for the worker: then every answer asked
// for so far is in the queue, and the worker goes on serving.
TEST_F(GameCenterBridgeTest, WaitingForTheIdleWorkerFindsEveryAnswerPosted)
{
    Reset("");
    VeltoGameCenterAuthenticateLocalPlayer();
    constexpr int kCount = 500;
    for (int i = 0; i < kCount; ++i)
        VeltoGameCenterReportAchievement(("a" + std::to_string(i)).c_str(), 10.0f);
    // Unlike Answered, this leaves the worker running. One delivery must then find all 502
    // messages: 500 reports and the two from signing in.
    WaitForGameCenterBridgeIdle();
    RecordingDispatcher dispatcher;
    GetNativeMessageQueue().Deliver(dispatcher);
    ASSERT_EQ(dispatcher.seen.size(), static_cast<size_t>(kCount + 2));
    EXPECT_EQ(dispatcher.seen.back(), "reportAchievementDidFinish(a" + std::to_string(kCount - 1) + ")");

    // A further request after the wait shows that the worker still takes work.
    VeltoGameCenterReportAchievement("later", 10.0f);
    WaitForGameCenterBridgeIdle();
    RecordingDispatcher later;
    GetNativeMessageQueue().Deliver(later);
    EXPECT_EQ(later.seen, std::vector<std::string>{"reportAchievementDidFinish(later)"});
    // Nothing asked: no wait.
    WaitForGameCenterBridgeIdle();
}

// Posts from the worker while this thread delivers: all arrive, in order.
TEST_F(GameCenterBridgeTest, AThousandAnswersArriveCompleteAndInOrder)
{
    Reset("");
    VeltoGameCenterAuthenticateLocalPlayer();
    constexpr int kCount = 1000;
    for (int i = 0; i < kCount; ++i)
        VeltoGameCenterReportAchievement(("a" + std::to_string(i)).c_str(), 10.0f);
    // One dispatcher collects over all passes, so its list shows the order across deliveries and
    // not just within one.
    RecordingDispatcher dispatcher;
    // The limit on passes keeps lost answers from hanging the test: the loop ends and the count
    // below fails.
    for (int pass = 0; dispatcher.seen.size() < kCount + 2 && pass < 10000000; ++pass)
    {
        GetNativeMessageQueue().Deliver(dispatcher);
        std::this_thread::yield();
    }
    // Picks up what had not arrived when the loop ended. It is appended behind the rest, which
    // keeps the order of posting.
    const std::vector<std::string> rest = Answered();
    dispatcher.seen.insert(dispatcher.seen.end(), rest.begin(), rest.end());
    ASSERT_EQ(dispatcher.seen.size(), static_cast<size_t>(kCount + 2));
    // The first two messages belong to the sign-in, so report i stands at i + 2. The check stops
    // at the first one out of place.
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(dispatcher.seen[i + 2], "reportAchievementDidFinish(a" + std::to_string(i) + ")");
}
} // namespace
