using System.Collections.Generic;
using VeltoEngine;

// Logs every event of GameCenterManager while enabled: a text event as its
// label and the text, an event without argument as its label, a list event as
// its label and then one line per record. Its handlers' names differ from the
// manager's receivers, so a logger next to the manager hears the events only.
public class GameCenterEventLogger : MonoBehaviour
{
    private static void LogList<T>(string label, List<T> list)
    {
        Debug.Log(label);
        foreach (T record in list)
            Debug.Log(record.ToString());
    }

    void OnEnable()
    {
        GameCenterManager.OnLoadPlayerDataDidFail += LogLoadPlayerDataDidFail;
        GameCenterManager.OnLoadPlayerDataDidLoad += LogLoadPlayerDataDidLoad;
        GameCenterManager.OnPlayerDidAuthenticate += LogPlayerDidAuthenticate;
        GameCenterManager.OnPlayerAuthenticationFailed += LogPlayerAuthenticationFailed;
        GameCenterManager.OnPlayerDidLogOut += LogPlayerDidLogOut;
        GameCenterManager.OnLoadCategoryTitlesDidFail += LogLoadCategoryTitlesDidFail;
        GameCenterManager.OnCategoriesDidLoad += LogCategoriesDidLoad;
        GameCenterManager.OnReportScoreDidFail += LogReportScoreDidFail;
        GameCenterManager.OnReportScoreDidFinish += LogReportScoreDidFinish;
        GameCenterManager.OnRetrieveScoresDidFail += LogRetrieveScoresDidFail;
        GameCenterManager.OnRetrieveScoresDidLoad += LogRetrieveScoresDidLoad;
        GameCenterManager.OnRetrieveScoresForPlayerIdDidFail += LogRetrieveScoresForPlayerIdDidFail;
        GameCenterManager.OnRetrieveScoresForPlayerIdDidLoad += LogRetrieveScoresForPlayerIdDidLoad;
        GameCenterManager.OnReportAchievementDidFail += LogReportAchievementDidFail;
        GameCenterManager.OnReportAchievementDidFinish += LogReportAchievementDidFinish;
        GameCenterManager.OnLoadAchievementsDidFail += LogLoadAchievementsDidFail;
        GameCenterManager.OnAchievementsDidLoad += LogAchievementsDidLoad;
        GameCenterManager.OnResetAchievementsDidFail += LogResetAchievementsDidFail;
        GameCenterManager.OnResetAchievementsDidFinish += LogResetAchievementsDidFinish;
        GameCenterManager.OnRetrieveAchievementsMetaDataDidFail += LogRetrieveAchievementsMetaDataDidFail;
        GameCenterManager.OnAchievementMetadataDidLoad += LogAchievementMetadataDidLoad;
    }

    void OnDisable()
    {
        GameCenterManager.OnLoadPlayerDataDidFail -= LogLoadPlayerDataDidFail;
        GameCenterManager.OnLoadPlayerDataDidLoad -= LogLoadPlayerDataDidLoad;
        GameCenterManager.OnPlayerDidAuthenticate -= LogPlayerDidAuthenticate;
        GameCenterManager.OnPlayerAuthenticationFailed -= LogPlayerAuthenticationFailed;
        GameCenterManager.OnPlayerDidLogOut -= LogPlayerDidLogOut;
        GameCenterManager.OnLoadCategoryTitlesDidFail -= LogLoadCategoryTitlesDidFail;
        GameCenterManager.OnCategoriesDidLoad -= LogCategoriesDidLoad;
        GameCenterManager.OnReportScoreDidFail -= LogReportScoreDidFail;
        GameCenterManager.OnReportScoreDidFinish -= LogReportScoreDidFinish;
        GameCenterManager.OnRetrieveScoresDidFail -= LogRetrieveScoresDidFail;
        GameCenterManager.OnRetrieveScoresDidLoad -= LogRetrieveScoresDidLoad;
        GameCenterManager.OnRetrieveScoresForPlayerIdDidFail -= LogRetrieveScoresForPlayerIdDidFail;
        GameCenterManager.OnRetrieveScoresForPlayerIdDidLoad -= LogRetrieveScoresForPlayerIdDidLoad;
        GameCenterManager.OnReportAchievementDidFail -= LogReportAchievementDidFail;
        GameCenterManager.OnReportAchievementDidFinish -= LogReportAchievementDidFinish;
        GameCenterManager.OnLoadAchievementsDidFail -= LogLoadAchievementsDidFail;
        GameCenterManager.OnAchievementsDidLoad -= LogAchievementsDidLoad;
        GameCenterManager.OnResetAchievementsDidFail -= LogResetAchievementsDidFail;
        GameCenterManager.OnResetAchievementsDidFinish -= LogResetAchievementsDidFinish;
        GameCenterManager.OnRetrieveAchievementsMetaDataDidFail -= LogRetrieveAchievementsMetaDataDidFail;
        GameCenterManager.OnAchievementMetadataDidLoad -= LogAchievementMetadataDidLoad;
    }

    private void LogLoadPlayerDataDidFail(string text)
    {
        Debug.Log("loadPlayerDataDidFail: " + text);
    }

    private void LogLoadPlayerDataDidLoad(List<GameCenterPlayer> list)
    {
        LogList("loadPlayerDataDidLoad", list);
    }

    private void LogPlayerDidAuthenticate()
    {
        Debug.Log("playerDidAuthenticate");
    }

    private void LogPlayerAuthenticationFailed(string text)
    {
        Debug.Log("playerAuthenticationFailed: " + text);
    }

    private void LogPlayerDidLogOut()
    {
        Debug.Log("playerDidLogOut");
    }

    private void LogLoadCategoryTitlesDidFail(string text)
    {
        Debug.Log("loadCategoryTitlesDidFail: " + text);
    }

    private void LogCategoriesDidLoad(List<GameCenterLeaderboard> list)
    {
        LogList("categoriesDidLoad", list);
    }

    private void LogReportScoreDidFail(string text)
    {
        Debug.Log("reportScoreDidFail: " + text);
    }

    private void LogReportScoreDidFinish(string text)
    {
        Debug.Log("reportScoreDidFinish: " + text);
    }

    private void LogRetrieveScoresDidFail(string text)
    {
        Debug.Log("retrieveScoresDidFail: " + text);
    }

    private void LogRetrieveScoresDidLoad(List<GameCenterScore> list)
    {
        LogList("retrieveScoresDidLoad", list);
    }

    private void LogRetrieveScoresForPlayerIdDidFail(string text)
    {
        Debug.Log("retrieveScoresForPlayerIdDidFail: " + text);
    }

    private void LogRetrieveScoresForPlayerIdDidLoad(List<GameCenterScore> list)
    {
        LogList("retrieveScoresForPlayerIdDidLoad", list);
    }

    private void LogReportAchievementDidFail(string text)
    {
        Debug.Log("reportAchievementDidFail: " + text);
    }

    private void LogReportAchievementDidFinish(string text)
    {
        Debug.Log("reportAchievementDidFinish: " + text);
    }

    private void LogLoadAchievementsDidFail(string text)
    {
        Debug.Log("loadAchievementsDidFail: " + text);
    }

    private void LogAchievementsDidLoad(List<GameCenterAchievement> list)
    {
        LogList("achievementsDidLoad", list);
    }

    private void LogResetAchievementsDidFail(string text)
    {
        Debug.Log("resetAchievementsDidFail: " + text);
    }

    private void LogResetAchievementsDidFinish()
    {
        Debug.Log("resetAchievementsDidFinish");
    }

    private void LogRetrieveAchievementsMetaDataDidFail(string text)
    {
        Debug.Log("retrieveAchievementsMetaDataDidFail: " + text);
    }

    private void LogAchievementMetadataDidLoad(List<GameCenterAchievementMetadata> list)
    {
        LogList("achievementMetadataDidLoad", list);
    }
}
