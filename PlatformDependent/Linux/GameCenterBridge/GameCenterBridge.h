#pragma once
// The host's stand-in for the phone's game service: the 22 entry points the
// managed GameCenterBinding calls through platform invoke, answered as the
// service would, with messages to the game object "GameCenterManager" posted
// through the native message queue. What it knows (players, leaderboards,
// scores, achievements, injected failures) comes from a configuration file
// under the player home; scores persist in a second file there. The file
// formats are in GameCenterModel.h.
//
// The queries answer at once; every other request is handed to one worker
// thread of the bridge, which changes the state and posts the answers in
// request order. The thread starts with the first request and is joined by
// ShutdownGameCenterBridge (player clean-up); requests after that are dropped.
// While the configuration says the service is not available, every query
// answers false or no text and nothing is ever posted.
//
// Text arguments are NUL-terminated UTF-8, null read as empty text. A text
// result is a malloc'd UTF-8 copy the caller frees with free(), or null.
// Flags and boolean results are 0 or 1.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

extern "C"
{
    int32_t VeltoGameCenterIsAvailable();
    void VeltoGameCenterAuthenticateLocalPlayer();
    int32_t VeltoGameCenterIsPlayerAuthenticated();
    char* VeltoGameCenterPlayerAlias();
    char* VeltoGameCenterPlayerIdentifier();
    int32_t VeltoGameCenterIsUnderage();
    void VeltoGameCenterRetrieveFriends();
    // Identifiers separated by ','.
    void VeltoGameCenterLoadPlayerData(const char* playerIds);
    void VeltoGameCenterLoadLeaderboardTitles();
    void VeltoGameCenterReportScore(int64_t score, const char* leaderboardId);
    void VeltoGameCenterShowLeaderboard(int32_t timeScope);
    void VeltoGameCenterShowLeaderboardWithId(int32_t timeScope, const char* leaderboardId);
    void VeltoGameCenterRetrieveScores(int32_t friendsOnly, int32_t timeScope, int32_t rangeStart, int32_t rangeLength);
    void VeltoGameCenterRetrieveScoresForLeaderboard(int32_t friendsOnly, int32_t timeScope, int32_t rangeStart,
                                                     int32_t rangeLength, const char* leaderboardId);
    void VeltoGameCenterRetrieveScoresForPlayerId(const char* playerId);
    void VeltoGameCenterRetrieveScoresForPlayerIdAndLeaderboard(const char* playerId, const char* leaderboardId);
    void VeltoGameCenterReportAchievement(const char* achievementId, float percentComplete);
    void VeltoGameCenterGetAchievements();
    void VeltoGameCenterResetAchievements();
    void VeltoGameCenterShowAchievements();
    void VeltoGameCenterRetrieveAchievementMetadata();
    void VeltoGameCenterShowCompletionBannerForAchievements();
}

// Player clean-up: lets the worker post what was asked before, joins it, and
// drops every later request.
void ShutdownGameCenterBridge();
// Deterministic runs (the stepped clock), before each frame: returns once the
// worker has answered every request asked so far, so the answers arrive at
// the same frame on any machine. The worker keeps running.
void WaitForGameCenterBridgeIdle();

// ---- For tests

// The bridge as at start: worker stopped with its pending requests dropped,
// nothing loaded, nothing asked yet. With a configuration text the bridge
// reads that text on first use instead of the file; otherwise the file. The
// score store is read again on first use when kept, else its file is deleted.
void ResetGameCenterBridge(const std::string* configuration, bool keepScores);
// Runs what is pending and joins the worker; the next request starts another.
void DrainGameCenterBridge();
// A change of the sign-in state from outside, as the platform would make it:
// answered through the worker like a request.
void TriggerGameCenterSignIn();
void TriggerGameCenterLogOut();
// The score store file's text ("" without one).
std::string ReadGameCenterScoreStore();
// The lines the bridge logged (views shown, banners) since the last call.
std::vector<std::string> TakeGameCenterLogLines();
// How many times an entry point was called since the last reset.
int64_t GetGameCenterCallCount();
// Seconds since 1970 UTC for the dates the bridge gives; null: the system clock.
void SetGameCenterClock(std::function<double()> now);
