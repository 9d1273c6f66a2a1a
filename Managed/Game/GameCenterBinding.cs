using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using VeltoEngine;

// The leaderboard time scopes, passed to the bridge as their values.
public enum LeaderboardPeriod
{
    Today = 0,
    Week = 1,
    AllTime = 2,
}

// The only way scripts reach the platform's game service. On the device
// player every operation calls the game-center bridge's entry point; on any
// other platform it does nothing and returns false, the empty text or
// nothing, so scripts may call it anywhere. Asynchronous results come back as
// messages to the game object "GameCenterManager".
//
// Texts cross as UTF-8 (null as empty text): the runtime marshals LPStr as
// UTF-8 on this platform. A text result is a malloc'd
// UTF-8 copy that the runtime's marshaller turns into a string and frees;
// no text gives null. Booleans cross as 0 or 1.
public static class GameCenterBinding
{
    private const int DevicePlatform = 8;

    // Read anew on every call; tests put another code here.
    private static Func<int> s_PlatformCode = () => (int)Application.platform;

    private static bool OnDevice
    {
        get { return s_PlatformCode() == DevicePlatform; }
    }

    private static string Text(string text)
    {
        return text ?? "";
    }

    [DllImport("__Internal")]
    private static extern int VeltoGameCenterIsAvailable();
    [DllImport("__Internal")]
    private static extern void VeltoGameCenterAuthenticateLocalPlayer();
    [DllImport("__Internal")]
    private static extern int VeltoGameCenterIsPlayerAuthenticated();
    [DllImport("__Internal")]
    private static extern string VeltoGameCenterPlayerAlias();
    [DllImport("__Internal")]
    private static extern string VeltoGameCenterPlayerIdentifier();
    [DllImport("__Internal")]
    private static extern int VeltoGameCenterIsUnderage();
    [DllImport("__Internal")]
    private static extern void VeltoGameCenterRetrieveFriends();
    [DllImport("__Internal")]
    private static extern void VeltoGameCenterLoadPlayerData([MarshalAs(UnmanagedType.LPStr)] string playerIds);
    [DllImport("__Internal")]
    private static extern void VeltoGameCenterLoadLeaderboardTitles();
    [DllImport("__Internal")]
    private static extern void VeltoGameCenterReportScore(long score,
                                                          [MarshalAs(UnmanagedType.LPStr)] string leaderboardId);
    [DllImport("__Internal")]
    private static extern void VeltoGameCenterShowLeaderboard(int timeScope);
    [DllImport("__Internal")]
    private static extern void VeltoGameCenterShowLeaderboardWithId(
        int timeScope, [MarshalAs(UnmanagedType.LPStr)] string leaderboardId);
    [DllImport("__Internal")]
    private static extern void VeltoGameCenterRetrieveScores(int friendsOnly, int timeScope, int rangeStart,
                                                             int rangeLength);
    [DllImport("__Internal")]
    private static extern void VeltoGameCenterRetrieveScoresForLeaderboard(
        int friendsOnly, int timeScope, int rangeStart, int rangeLength,
        [MarshalAs(UnmanagedType.LPStr)] string leaderboardId);
    [DllImport("__Internal")]
    private static extern void VeltoGameCenterRetrieveScoresForPlayerId(
        [MarshalAs(UnmanagedType.LPStr)] string playerId);
    [DllImport("__Internal")]
    private static extern void VeltoGameCenterRetrieveScoresForPlayerIdAndLeaderboard(
        [MarshalAs(UnmanagedType.LPStr)] string playerId,
        [MarshalAs(UnmanagedType.LPStr)] string leaderboardId);
    [DllImport("__Internal")]
    private static extern void VeltoGameCenterReportAchievement(
        [MarshalAs(UnmanagedType.LPStr)] string achievementId, float percentComplete);
    [DllImport("__Internal")]
    private static extern void VeltoGameCenterGetAchievements();
    [DllImport("__Internal")]
    private static extern void VeltoGameCenterResetAchievements();
    [DllImport("__Internal")]
    private static extern void VeltoGameCenterShowAchievements();
    [DllImport("__Internal")]
    private static extern void VeltoGameCenterRetrieveAchievementMetadata();
    [DllImport("__Internal")]
    private static extern void VeltoGameCenterShowCompletionBannerForAchievements();

    public static bool IsGameCenterAvailable()
    {
        return OnDevice && VeltoGameCenterIsAvailable() != 0;
    }

    public static void AuthenticateLocalPlayer()
    {
        if (OnDevice)
            VeltoGameCenterAuthenticateLocalPlayer();
    }

    public static bool IsPlayerAuthenticated()
    {
        return OnDevice && VeltoGameCenterIsPlayerAuthenticated() != 0;
    }

    // Null on the device while the bridge has no alias (before sign-in).
    public static string PlayerAlias()
    {
        return OnDevice ? VeltoGameCenterPlayerAlias() : "";
    }

    public static string PlayerIdentifier()
    {
        return OnDevice ? VeltoGameCenterPlayerIdentifier() : "";
    }

    public static bool IsUnderage()
    {
        return OnDevice && VeltoGameCenterIsUnderage() != 0;
    }

    public static void RetrieveFriends()
    {
        if (OnDevice)
            VeltoGameCenterRetrieveFriends();
    }

    // The bridge splits the joined text at each ",".
    public static void LoadPlayerData(List<string> playerIds)
    {
        if (!OnDevice)
            return;
        string joined = playerIds == null ? "" : String.Join(",", playerIds.ToArray());
        VeltoGameCenterLoadPlayerData(joined);
    }

    public static void LoadLeaderboardLeaderboardTitles()
    {
        if (OnDevice)
            VeltoGameCenterLoadLeaderboardTitles();
    }

    public static void ReportScore(long score, string leaderboardId)
    {
        if (OnDevice)
            VeltoGameCenterReportScore(score, Text(leaderboardId));
    }

    public static void ShowLeaderboardWithTimeScope(LeaderboardPeriod timeScope)
    {
        if (OnDevice)
            VeltoGameCenterShowLeaderboard((int)timeScope);
    }

    public static void ShowLeaderboardWithTimeScopeAndLeaderboardId(LeaderboardPeriod timeScope, string leaderboardId)
    {
        if (OnDevice)
            VeltoGameCenterShowLeaderboardWithId((int)timeScope, Text(leaderboardId));
    }

    public static void RetrieveScores(bool friendsOnly, LeaderboardPeriod timeScope, int rangeStart, int rangeLength)
    {
        if (OnDevice)
            VeltoGameCenterRetrieveScores(friendsOnly ? 1 : 0, (int)timeScope, rangeStart, rangeLength);
    }

    public static void RetrieveScoresForLeaderboard(bool friendsOnly, LeaderboardPeriod timeScope, int rangeStart,
                                                    int rangeLength, string leaderboardId)
    {
        if (OnDevice)
            VeltoGameCenterRetrieveScoresForLeaderboard(friendsOnly ? 1 : 0, (int)timeScope, rangeStart, rangeLength,
                                                        Text(leaderboardId));
    }

    public static void RetrieveScoresForPlayerId(string playerId)
    {
        if (OnDevice)
            VeltoGameCenterRetrieveScoresForPlayerId(Text(playerId));
    }

    public static void RetrieveScoresForPlayerIdAndLeaderboard(string playerId, string leaderboardId)
    {
        if (OnDevice)
            VeltoGameCenterRetrieveScoresForPlayerIdAndLeaderboard(Text(playerId), Text(leaderboardId));
    }

    public static void ReportAchievement(string achievementId, float percentComplete)
    {
        if (OnDevice)
            VeltoGameCenterReportAchievement(Text(achievementId), percentComplete);
    }

    public static void GetAchievements()
    {
        if (OnDevice)
            VeltoGameCenterGetAchievements();
    }

    public static void ResetAchievements()
    {
        if (OnDevice)
            VeltoGameCenterResetAchievements();
    }

    public static void ShowAchievements()
    {
        if (OnDevice)
            VeltoGameCenterShowAchievements();
    }

    public static void RetrieveAchievementMetadata()
    {
        if (OnDevice)
            VeltoGameCenterRetrieveAchievementMetadata();
    }

    // From now on a completed achievement's report also shows its banner.
    public static void ShowCompletionBannerForAchievements()
    {
        if (OnDevice)
            VeltoGameCenterShowCompletionBannerForAchievements();
    }
}
