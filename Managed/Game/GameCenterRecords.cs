using System;
using System.Collections;
using System.Collections.Generic;
using System.Globalization;

// The records the Game Center bridge's JSON payloads are read into. Each
// table constructor reads its keys in a fixed order, so of two bad keys the
// error names the first in that order; the factories turn a whole payload
// into a list or fail as a whole with GameCenterRecordException.

public class GameCenterPlayer
{
    public string playerId;
    public string alias;
    public bool isFriend;

    public GameCenterPlayer(Hashtable table)
    {
        playerId = GameCenterRecordFields.Text(table, "playerId");
        alias = GameCenterRecordFields.Text(table, "alias");
        isFriend = GameCenterRecordFields.Flag(table, "isFriend");
    }

    public static List<GameCenterPlayer> ListFromPayload(string payload)
    {
        return GameCenterRecordFields.ListFromArray(payload, table => new GameCenterPlayer(table));
    }

    public override string ToString()
    {
        return String.Format(CultureInfo.InvariantCulture, "player {0}, alias {1}, friend {2}", playerId, alias,
                             isFriend);
    }
}

public class GameCenterScore
{
    public string category;
    public string formattedValue;
    public string playerId;
    public string alias;
    public int value;
    public DateTime date;
    public int rank;
    public bool isFriend;

    public GameCenterScore(Hashtable table)
    {
        category = GameCenterRecordFields.Text(table, "category");
        formattedValue = GameCenterRecordFields.Text(table, "formattedValue");
        value = GameCenterRecordFields.Int(table, "value");
        playerId = GameCenterRecordFields.Text(table, "playerId");
        rank = GameCenterRecordFields.Int(table, "rank");
        // The bridge leaves "alias" and "isFriend" out for players it could
        // not look up, so such a payload fails here as a whole.
        isFriend = GameCenterRecordFields.Flag(table, "isFriend");
        alias = GameCenterRecordFields.Text(table, "alias");
        date = GameCenterRecordFields.Date(table, "date");
    }

    public static List<GameCenterScore> ListFromPayload(string payload)
    {
        return GameCenterRecordFields.ListFromArray(payload, table => new GameCenterScore(table));
    }

    public override string ToString()
    {
        return String.Format(CultureInfo.InvariantCulture, "score in {0}: {1}, on {2}, rank {3}, by {4}", category,
                             formattedValue, date, rank, alias);
    }
}

public class GameCenterLeaderboard
{
    public string leaderboardId;
    public string title;

    public GameCenterLeaderboard(string leaderboardId, string title)
    {
        this.leaderboardId = leaderboardId;
        this.title = title;
    }

    // One JSON object mapping titles to identifiers, taken in the table's
    // enumeration order.
    public static List<GameCenterLeaderboard> ListFromPayload(string payload)
    {
        Hashtable table = GameCenterJson.ParseJsonObject(payload);
        if (table == null)
            throw GameCenterRecordFields.NotA("object", payload);
        var leaderboards = new List<GameCenterLeaderboard>(table.Count);
        foreach (DictionaryEntry entry in table)
            leaderboards.Add(new GameCenterLeaderboard(entry.Value as string, (string)entry.Key));
        return leaderboards;
    }

    public override string ToString()
    {
        return String.Format(CultureInfo.InvariantCulture, "leaderboard {0}, title {1}", leaderboardId, title);
    }
}

public class GameCenterAchievement
{
    public string identifier;
    public bool hidden;
    public bool completed;
    public DateTime lastReportedDate;
    public float percentComplete;

    public GameCenterAchievement(Hashtable table)
    {
        identifier = GameCenterRecordFields.Text(table, "identifier");
        hidden = GameCenterRecordFields.Flag(table, "hidden");
        completed = GameCenterRecordFields.Flag(table, "completed");
        percentComplete = GameCenterRecordFields.Float(table, "percentComplete");
        lastReportedDate = GameCenterRecordFields.Date(table, "lastReportedDate");
    }

    public static List<GameCenterAchievement> ListFromPayload(string payload)
    {
        return GameCenterRecordFields.ListFromArray(payload, table => new GameCenterAchievement(table));
    }

    public override string ToString()
    {
        return String.Format(CultureInfo.InvariantCulture,
                             "achievement {0}, hidden {1}, completed {2}, {3} percent, last reported {4}", identifier,
                             hidden, completed, percentComplete, lastReportedDate);
    }
}

public class GameCenterAchievementMetadata
{
    public string identifier;
    public string achievedDescription;
    public string unachievedDescription;
    public string title;
    public bool hidden;
    public int maximumPoints;

    public GameCenterAchievementMetadata(Hashtable table)
    {
        identifier = GameCenterRecordFields.Text(table, "identifier");
        achievedDescription = GameCenterRecordFields.Text(table, "achievedDescription");
        unachievedDescription = GameCenterRecordFields.Text(table, "unachievedDescription");
        hidden = GameCenterRecordFields.Flag(table, "hidden");
        maximumPoints = GameCenterRecordFields.Int(table, "maximumPoints");
        title = GameCenterRecordFields.Text(table, "title");
    }

    public static List<GameCenterAchievementMetadata> ListFromPayload(string payload)
    {
        return GameCenterRecordFields.ListFromArray(payload, table => new GameCenterAchievementMetadata(table));
    }

    public override string ToString()
    {
        return String.Format(CultureInfo.InvariantCulture,
                             "achievement description {0}, hidden {1}, {2} points, title {3}, achieved: {4}, " +
                                 "unachieved: {5}",
                             identifier, hidden, maximumPoints, title, achievedDescription, unachievedDescription);
    }
}
