#pragma once
// What the host's game-center stand-in knows, and the texts it reads and
// writes: its configuration file, its score store and the JSON payloads of its
// answers. No threads and no files here; GameCenterBridge owns one model under
// its lock and does the reading, writing and posting.
//
// Configuration, Preferences/gamecenter.txt under the player home, read on
// first use. One record per line, fields separated by one tab; empty lines and
// lines starting with '#' are ignored:
//     available<TAB>0|1                     the service exists (default 1)
//     player<TAB>ID<TAB>ALIAS<TAB>0|1       the local player; the flag: under age
//     friend<TAB>ID<TAB>ALIAS               a known player, a friend
//     known<TAB>ID<TAB>ALIAS                a known player, not a friend
//     leaderboard<TAB>ID<TAB>TITLE          a leaderboard; the first is the default
//     default-leaderboard<TAB>ID            the default leaderboard (one listed above)
//     achievement<TAB>ID<TAB>TITLE<TAB>ACHIEVED<TAB>UNACHIEVED<TAB>POINTS<TAB>0|1
//                                           a description; the flag: hidden
//     progress<TAB>ID<TAB>PERCENT<TAB>DATE  the player's stored progress of an achievement
//     fail<TAB>OPERATION<TAB>ERROR          the operation fails with that error text
//     unknown-players                       score loads cannot look their players up
//     logout-after<TAB>N                    the N-th request after a sign-in logs the player out
// Operations that fail: authenticate, achievements (every achievement load),
// friends, players, titles, report-score, scores, player-scores,
// report-achievement, reset-achievements, metadata. Dates are seconds since
// 1970-01-01 00:00:00 UTC.
//
// Score store, Preferences/gamecenter-scores.txt, rewritten after every
// report that changes it (as PlayerDataFiles.h writes; a failed write is
// logged with its reason and the report fails, the scores staying in memory;
// a file that was not read whole is first kept beside it as
// "gamecenter-scores.txt.unreadable", or "-2", ...): a comment line, then one
// line per leaderboard and one per score:
//     leaderboard<TAB>ID<TAB>TITLE
//     score<TAB>LEADERBOARD<TAB>PLAYER<TAB>VALUE<TAB>DATE
//
// Both files are local files anything may edit: a line is at most 4 KiB,
// texts are at most 1 KiB of UTF-8 without control characters, counts are
// capped (10,000 scores per leaderboard, 100 leaderboards, 1,000 players,
// 1,000 achievements), and a line that breaks a rule is skipped and counted.
// No text read here ever becomes part of a file name.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace gamecenter
{
constexpr size_t kMaxLineBytes = 4096;
constexpr size_t kMaxTextBytes = 1024;
constexpr size_t kMaxScoresPerLeaderboard = 10000;
constexpr size_t kMaxLeaderboards = 100;
constexpr size_t kMaxPlayers = 1000;
constexpr size_t kMaxAchievements = 1000;

struct Player
{
    std::string id;
    std::string alias;
    bool isFriend = false;
};

struct Leaderboard
{
    std::string id;
    std::string title;
};

struct Score
{
    std::string leaderboard;
    std::string playerId;
    int64_t value = 0;
    double date = 0.0;
};

struct Achievement
{
    std::string id;
    float percent = 0.0f;
    double date = 0.0;
    bool completed() const { return percent >= 100.0f; }
};

struct AchievementDescription
{
    std::string id;
    std::string title;
    std::string achieved;
    std::string unachieved;
    int32_t points = 0;
    bool hidden = false;
};

// A score as a load answers it: its rank, and the player's alias and friend
// flag when the player could be looked up.
struct RankedScore
{
    Score score;
    int32_t rank = 0;
    bool lookedUp = false;
    std::string alias;
    bool isFriend = false;
};

struct Configuration
{
    bool available = true;
    std::string playerId = "G:1000000001";
    std::string playerAlias = "Local Player";
    bool underage = false;
    std::vector<Player> players;
    std::vector<Leaderboard> leaderboards;
    std::string defaultLeaderboard;
    std::vector<AchievementDescription> descriptions;
    std::vector<Achievement> progress;
    std::map<std::string, std::string> failures; // operation -> error text
    bool unknownPlayers = false;
    int32_t logoutAfter = 0; // 0: never
};

// What a configuration holds when there is no file.
Configuration DefaultConfiguration();

// Reads a configuration over the defaults (a file's leaderboards, players and
// descriptions replace none of the defaults but the descriptions: a file
// listing achievements lists all of them). Returns the count of skipped lines.
int ParseConfiguration(const std::string& text, Configuration& out);

struct ScoreStore
{
    std::vector<Leaderboard> leaderboards; // in the order they were made
    std::vector<Score> scores;
};

// Returns the count of skipped lines. Scores of a leaderboard the store does
// not list make it, titled by its identifier.
int ParseScoreStore(const std::string& text, ScoreStore& out);
std::string FormatScoreStore(const ScoreStore& store);

// A text a script or a file may hand in as an identifier, alias or title:
// at most kMaxTextBytes of valid UTF-8 without control characters.
bool IsAcceptableText(const std::string& text);

// JSON text of one string, quotes included: '"' and '\\' escaped, the named
// control escapes (\b \f \n \r \t) written as such, other control characters
// and bytes that are not valid UTF-8 dropped, everything else as raw UTF-8.
std::string JsonString(const std::string& text);
// The shortest fixed-notation decimal text that reads back as the same
// double; "0" for NaN and the infinities, which JSON cannot hold.
std::string JsonNumber(double value);

std::string PlayersPayload(const std::vector<Player>& players);
std::string LeaderboardTitlesPayload(const std::vector<Leaderboard>& leaderboards);
std::string ScoresPayload(const std::vector<RankedScore>& scores);
// Hidden flags come from the descriptions with the same identifier.
std::string AchievementsPayload(const std::vector<Achievement>& achievements,
                                const std::vector<AchievementDescription>& descriptions);
std::string DescriptionsPayload(const std::vector<AchievementDescription>& descriptions);

// The scores of one leaderboard a load answers: best first (higher value,
// then the earlier date, then the player identifier), only those dated at or
// after `since` and kept by `include`, ranked from 1 over what is kept, then
// those ranked from rangeStart to rangeStart + rangeLength - 1. No player is
// looked up here.
std::vector<RankedScore> RankScores(const std::vector<Score>& scores, const std::string& leaderboard, double since,
                                    const std::function<bool(const Score&)>& include, int32_t rangeStart,
                                    int32_t rangeLength);
} // namespace gamecenter
