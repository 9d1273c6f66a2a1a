using System.Collections.Generic;
using VeltoEngine;

// The receiving end of the game-center bridge. The bridge answers each request
// with a message (a method name and one text) to the root game object named
// "GameCenterManager"; the native message queue delivers it during the frame
// to the receiver of that name below, which raises one of the class-wide
// events. Scripts subscribe with the class name alone, so subscriptions
// outlive any manager and level load. The behaviour itself holds no state.
public class GameCenterManager : MonoBehaviour
{
    private static readonly object s_Lock = new object();
    private static GameCenterTextHandler s_LoadPlayerDataDidFail;
    private static GameCenterListHandler<GameCenterPlayer> s_LoadPlayerDataDidLoad;
    private static GameCenterHandler s_PlayerDidAuthenticate;
    private static GameCenterTextHandler s_PlayerAuthenticationFailed;
    private static GameCenterHandler s_PlayerDidLogOut;
    private static GameCenterTextHandler s_LoadCategoryTitlesDidFail;
    private static GameCenterListHandler<GameCenterLeaderboard> s_CategoriesDidLoad;
    private static GameCenterTextHandler s_ReportScoreDidFail;
    private static GameCenterTextHandler s_ReportScoreDidFinish;
    private static GameCenterTextHandler s_RetrieveScoresDidFail;
    private static GameCenterListHandler<GameCenterScore> s_RetrieveScoresDidLoad;
    private static GameCenterTextHandler s_RetrieveScoresForPlayerIdDidFail;
    private static GameCenterListHandler<GameCenterScore> s_RetrieveScoresForPlayerIdDidLoad;
    private static GameCenterTextHandler s_ReportAchievementDidFail;
    private static GameCenterTextHandler s_ReportAchievementDidFinish;
    private static GameCenterTextHandler s_LoadAchievementsDidFail;
    private static GameCenterListHandler<GameCenterAchievement> s_AchievementsDidLoad;
    private static GameCenterTextHandler s_ResetAchievementsDidFail;
    private static GameCenterHandler s_ResetAchievementsDidFinish;
    private static GameCenterTextHandler s_RetrieveAchievementsMetaDataDidFail;
    private static GameCenterListHandler<GameCenterAchievementMetadata> s_AchievementMetadataDidLoad;

    public static event GameCenterTextHandler OnLoadPlayerDataDidFail
    {
        add { GameCenterEventLists.Add(s_Lock, ref s_LoadPlayerDataDidFail, value); }
        remove { GameCenterEventLists.Remove(s_Lock, ref s_LoadPlayerDataDidFail, value); }
    }

    public static event GameCenterListHandler<GameCenterPlayer> OnLoadPlayerDataDidLoad
    {
        add { GameCenterEventLists.Add(s_Lock, ref s_LoadPlayerDataDidLoad, value); }
        remove { GameCenterEventLists.Remove(s_Lock, ref s_LoadPlayerDataDidLoad, value); }
    }

    public static event GameCenterHandler OnPlayerDidAuthenticate
    {
        add { GameCenterEventLists.Add(s_Lock, ref s_PlayerDidAuthenticate, value); }
        remove { GameCenterEventLists.Remove(s_Lock, ref s_PlayerDidAuthenticate, value); }
    }

    public static event GameCenterTextHandler OnPlayerAuthenticationFailed
    {
        add { GameCenterEventLists.Add(s_Lock, ref s_PlayerAuthenticationFailed, value); }
        remove { GameCenterEventLists.Remove(s_Lock, ref s_PlayerAuthenticationFailed, value); }
    }

    public static event GameCenterHandler OnPlayerDidLogOut
    {
        add { GameCenterEventLists.Add(s_Lock, ref s_PlayerDidLogOut, value); }
        remove { GameCenterEventLists.Remove(s_Lock, ref s_PlayerDidLogOut, value); }
    }

    public static event GameCenterTextHandler OnLoadCategoryTitlesDidFail
    {
        add { GameCenterEventLists.Add(s_Lock, ref s_LoadCategoryTitlesDidFail, value); }
        remove { GameCenterEventLists.Remove(s_Lock, ref s_LoadCategoryTitlesDidFail, value); }
    }

    public static event GameCenterListHandler<GameCenterLeaderboard> OnCategoriesDidLoad
    {
        add { GameCenterEventLists.Add(s_Lock, ref s_CategoriesDidLoad, value); }
        remove { GameCenterEventLists.Remove(s_Lock, ref s_CategoriesDidLoad, value); }
    }

    public static event GameCenterTextHandler OnReportScoreDidFail
    {
        add { GameCenterEventLists.Add(s_Lock, ref s_ReportScoreDidFail, value); }
        remove { GameCenterEventLists.Remove(s_Lock, ref s_ReportScoreDidFail, value); }
    }

    public static event GameCenterTextHandler OnReportScoreDidFinish
    {
        add { GameCenterEventLists.Add(s_Lock, ref s_ReportScoreDidFinish, value); }
        remove { GameCenterEventLists.Remove(s_Lock, ref s_ReportScoreDidFinish, value); }
    }

    public static event GameCenterTextHandler OnRetrieveScoresDidFail
    {
        add { GameCenterEventLists.Add(s_Lock, ref s_RetrieveScoresDidFail, value); }
        remove { GameCenterEventLists.Remove(s_Lock, ref s_RetrieveScoresDidFail, value); }
    }

    public static event GameCenterListHandler<GameCenterScore> OnRetrieveScoresDidLoad
    {
        add { GameCenterEventLists.Add(s_Lock, ref s_RetrieveScoresDidLoad, value); }
        remove { GameCenterEventLists.Remove(s_Lock, ref s_RetrieveScoresDidLoad, value); }
    }

    public static event GameCenterTextHandler OnRetrieveScoresForPlayerIdDidFail
    {
        add { GameCenterEventLists.Add(s_Lock, ref s_RetrieveScoresForPlayerIdDidFail, value); }
        remove { GameCenterEventLists.Remove(s_Lock, ref s_RetrieveScoresForPlayerIdDidFail, value); }
    }

    public static event GameCenterListHandler<GameCenterScore> OnRetrieveScoresForPlayerIdDidLoad
    {
        add { GameCenterEventLists.Add(s_Lock, ref s_RetrieveScoresForPlayerIdDidLoad, value); }
        remove { GameCenterEventLists.Remove(s_Lock, ref s_RetrieveScoresForPlayerIdDidLoad, value); }
    }

    public static event GameCenterTextHandler OnReportAchievementDidFail
    {
        add { GameCenterEventLists.Add(s_Lock, ref s_ReportAchievementDidFail, value); }
        remove { GameCenterEventLists.Remove(s_Lock, ref s_ReportAchievementDidFail, value); }
    }

    public static event GameCenterTextHandler OnReportAchievementDidFinish
    {
        add { GameCenterEventLists.Add(s_Lock, ref s_ReportAchievementDidFinish, value); }
        remove { GameCenterEventLists.Remove(s_Lock, ref s_ReportAchievementDidFinish, value); }
    }

    public static event GameCenterTextHandler OnLoadAchievementsDidFail
    {
        add { GameCenterEventLists.Add(s_Lock, ref s_LoadAchievementsDidFail, value); }
        remove { GameCenterEventLists.Remove(s_Lock, ref s_LoadAchievementsDidFail, value); }
    }

    public static event GameCenterListHandler<GameCenterAchievement> OnAchievementsDidLoad
    {
        add { GameCenterEventLists.Add(s_Lock, ref s_AchievementsDidLoad, value); }
        remove { GameCenterEventLists.Remove(s_Lock, ref s_AchievementsDidLoad, value); }
    }

    public static event GameCenterTextHandler OnResetAchievementsDidFail
    {
        add { GameCenterEventLists.Add(s_Lock, ref s_ResetAchievementsDidFail, value); }
        remove { GameCenterEventLists.Remove(s_Lock, ref s_ResetAchievementsDidFail, value); }
    }

    public static event GameCenterHandler OnResetAchievementsDidFinish
    {
        add { GameCenterEventLists.Add(s_Lock, ref s_ResetAchievementsDidFinish, value); }
        remove { GameCenterEventLists.Remove(s_Lock, ref s_ResetAchievementsDidFinish, value); }
    }

    public static event GameCenterTextHandler OnRetrieveAchievementsMetaDataDidFail
    {
        add { GameCenterEventLists.Add(s_Lock, ref s_RetrieveAchievementsMetaDataDidFail, value); }
        remove { GameCenterEventLists.Remove(s_Lock, ref s_RetrieveAchievementsMetaDataDidFail, value); }
    }

    public static event GameCenterListHandler<GameCenterAchievementMetadata> OnAchievementMetadataDidLoad
    {
        add { GameCenterEventLists.Add(s_Lock, ref s_AchievementMetadataDidLoad, value); }
        remove { GameCenterEventLists.Remove(s_Lock, ref s_AchievementMetadataDidLoad, value); }
    }

    // The name the bridge sends to is the type's name; the object outlives the
    // scene it came from, so answers to requests made there still arrive.
    void Awake()
    {
        gameObject.name = GetType().Name;
        DontDestroyOnLoad(this);
    }

    private static void Raise(GameCenterHandler handlers)
    {
        if (handlers != null)
            handlers();
    }

    private static void Raise(GameCenterTextHandler handlers, string text)
    {
        if (handlers != null)
            handlers(text);
    }

    // The list is made before the subscribers are looked at, so a broken
    // payload fails (and is logged by the delivery) even with none; each raise
    // hands out a list of its own.
    private static void Raise<T>(ref GameCenterListHandler<T> list, List<T> converted)
    {
        GameCenterListHandler<T> handlers = GameCenterEventLists.Snapshot(ref list);
        if (handlers != null)
            handlers(converted);
    }

    public void loadPlayerDataDidFail(string text)
    {
        Raise(GameCenterEventLists.Snapshot(ref s_LoadPlayerDataDidFail), text);
    }

    public void loadPlayerDataDidLoad(string text)
    {
        Raise(ref s_LoadPlayerDataDidLoad, GameCenterPlayer.ListFromPayload(text));
    }

    public void playerDidAuthenticate(string text)
    {
        Raise(GameCenterEventLists.Snapshot(ref s_PlayerDidAuthenticate));
    }

    public void playerAuthenticationFailed(string text)
    {
        Raise(GameCenterEventLists.Snapshot(ref s_PlayerAuthenticationFailed), text);
    }

    public void playerDidLogOut(string text)
    {
        Raise(GameCenterEventLists.Snapshot(ref s_PlayerDidLogOut));
    }

    public void loadCategoryTitlesDidFail(string text)
    {
        Raise(GameCenterEventLists.Snapshot(ref s_LoadCategoryTitlesDidFail), text);
    }

    public void categoriesDidLoad(string text)
    {
        Raise(ref s_CategoriesDidLoad, GameCenterLeaderboard.ListFromPayload(text));
    }

    public void reportScoreDidFail(string text)
    {
        Raise(GameCenterEventLists.Snapshot(ref s_ReportScoreDidFail), text);
    }

    public void reportScoreDidFinish(string text)
    {
        Raise(GameCenterEventLists.Snapshot(ref s_ReportScoreDidFinish), text);
    }

    public void retrieveScoresDidFail(string text)
    {
        Raise(GameCenterEventLists.Snapshot(ref s_RetrieveScoresDidFail), text);
    }

    public void retrieveScoresDidLoad(string text)
    {
        Raise(ref s_RetrieveScoresDidLoad, GameCenterScore.ListFromPayload(text));
    }

    public void retrieveScoresForPlayerIdDidFail(string text)
    {
        Raise(GameCenterEventLists.Snapshot(ref s_RetrieveScoresForPlayerIdDidFail), text);
    }

    public void retrieveScoresForPlayerIdDidLoad(string text)
    {
        Raise(ref s_RetrieveScoresForPlayerIdDidLoad, GameCenterScore.ListFromPayload(text));
    }

    public void reportAchievementDidFail(string text)
    {
        Raise(GameCenterEventLists.Snapshot(ref s_ReportAchievementDidFail), text);
    }

    public void reportAchievementDidFinish(string text)
    {
        Raise(GameCenterEventLists.Snapshot(ref s_ReportAchievementDidFinish), text);
    }

    public void loadAchievementsDidFail(string text)
    {
        Raise(GameCenterEventLists.Snapshot(ref s_LoadAchievementsDidFail), text);
    }

    public void achievementsDidLoad(string text)
    {
        Raise(ref s_AchievementsDidLoad, GameCenterAchievement.ListFromPayload(text));
    }

    public void resetAchievementsDidFail(string text)
    {
        Raise(GameCenterEventLists.Snapshot(ref s_ResetAchievementsDidFail), text);
    }

    public void resetAchievementsDidFinish(string text)
    {
        Raise(GameCenterEventLists.Snapshot(ref s_ResetAchievementsDidFinish));
    }

    public void retrieveAchievementsMetaDataDidFail(string text)
    {
        Raise(GameCenterEventLists.Snapshot(ref s_RetrieveAchievementsMetaDataDidFail), text);
    }

    public void achievementMetadataDidLoad(string text)
    {
        Raise(ref s_AchievementMetadataDidLoad, GameCenterAchievementMetadata.ListFromPayload(text));
    }
}
