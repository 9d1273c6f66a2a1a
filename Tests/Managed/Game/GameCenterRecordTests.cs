using System;
using System.Collections;
using System.Collections.Generic;
using System.Globalization;
using VeltoTesting;

// The Game Center records: what each factory makes of a payload, which key a
// conversion error names, the dates, and the one-line text forms.
public class GameCenterRecordTests
{
    // The factory's list, one record per line in the test's own form, or
    // the error that ended it.
    private static string Outcome<T>(Func<string, List<T>> factory, string payload, Func<T, string> show)
    {
        List<T> records;
        try
        {
            records = factory(payload);
        }
        catch (GameCenterRecordException error)
        {
            return "error at " + (error.Key ?? "(no key)") + " on " + (error.Text ?? "(nothing)");
        }
        catch (Exception thrown)
        {
            return thrown.GetType().Name;
        }
        var lines = new List<string>();
        foreach (T record in records)
            lines.Add(show(record));
        return records.Count + ": " + string.Join(" / ", lines.ToArray());
    }

    private static string Iso(DateTime date)
    {
        return date.ToString("yyyy-MM-dd HH:mm:ss.fffffff", CultureInfo.InvariantCulture) + " " + date.Kind;
    }

    private static string Players(string payload)
    {
        return Outcome(GameCenterPlayer.ListFromPayload, payload,
                       p => (p.playerId ?? "null") + " " + (p.alias ?? "null") + " " + p.isFriend);
    }

    private static string Scores(string payload)
    {
        return Outcome(GameCenterScore.ListFromPayload, payload,
                       s => (s.category ?? "null") + " " + (s.formattedValue ?? "null") + " " + s.value + " " +
                            (s.playerId ?? "null") + " " + s.rank + " " + s.isFriend + " " + (s.alias ?? "null") +
                            " " + Iso(s.date));
    }

    private static string Achievements(string payload)
    {
        return Outcome(GameCenterAchievement.ListFromPayload, payload,
                       a => (a.identifier ?? "null") + " " + a.hidden + " " + a.completed + " " +
                            a.percentComplete.ToString("R", CultureInfo.InvariantCulture) + " " +
                            Iso(a.lastReportedDate));
    }

    private static string Descriptions(string payload)
    {
        return Outcome(GameCenterAchievementMetadata.ListFromPayload, payload,
                       m => (m.identifier ?? "null") + " " + (m.achievedDescription ?? "null") + " " +
                            (m.unachievedDescription ?? "null") + " " + m.hidden + " " + m.maximumPoints + " " +
                            (m.title ?? "null"));
    }

    private static string Leaderboards(string payload)
    {
        return Outcome(GameCenterLeaderboard.ListFromPayload, payload,
                       l => (l.leaderboardId ?? "null") + " " + (l.title ?? "null"));
    }

    // A score payload of one object: the good score with `members` added or
    // replacing its own ("-key" leaves the key out).
    private static string Score(params string[] members)
    {
        var fields = new Dictionary<string, string> {
            {"category", "\"fastest\""}, {"formattedValue", "\"1,500 pts\""}, {"value", "1500"},
            {"playerId", "\"G:7\""},     {"rank", "3"},                        {"isFriend", "true"},
            {"alias", "\"Ann\""},        {"date", "86400"}};
        foreach (string member in members)
        {
            if (member.StartsWith("-"))
            {
                fields.Remove(member.Substring(1));
                continue;
            }
            int colon = member.IndexOf(':');
            fields[member.Substring(0, colon)] = member.Substring(colon + 1);
        }
        var json = new List<string>();
        foreach (KeyValuePair<string, string> field in fields)
            json.Add("\"" + field.Key + "\":" + field.Value);
        return "[{" + string.Join(",", json.ToArray()) + "}]";
    }

    private static string Achievement(string percent, string date)
    {
        return "[{\"identifier\":\"a1\",\"hidden\":false,\"completed\":true,\"percentComplete\":" + percent +
               ",\"lastReportedDate\":" + date + "}]";
    }

    // Whether every piece occurs in the line, each after the one before.
    private static string InOrder(string line, params object[] pieces)
    {
        int from = 0;
        foreach (object piece in pieces)
        {
            string text = Convert.ToString(piece, CultureInfo.InvariantCulture);
            int at = line.IndexOf(text, from, StringComparison.Ordinal);
            if (at < 0)
                return "\"" + text + "\" not after " + from + " in \"" + line + "\"";
            from = at + text.Length;
        }
        return "in order";
    }

    // The decoded table's own enumeration order, the order the factory must keep.
    private static string BoardsInTableOrder(string payload)
    {
        var expected = new List<string>();
        foreach (DictionaryEntry entry in GameCenterJson.ParseJsonObject(payload))
            expected.Add((entry.Value as string ?? "null") + " " + entry.Key);
        return expected.Count + ": " + string.Join(" / ", expected.ToArray());
    }

    public static ExampleTable Table()
    {
        const string good = "fastest 1,500 pts 1500 G:7 3 True Ann 1970-01-02 00:00:00.0000000 Utc";
        const string twoBoards = "{\"Fastest lap\":\"lap\", \"Total\":\"total\", \"Odd\":12}";
        return new ExampleTable()
            // whole payloads
            .Add("[] players", "0: ", () => Players("[]"))
            .Add("[] scores", "0: ", () => Scores(" [ ] "))
            .Add("[] achievements", "0: ", () => Achievements("[]"))
            .Add("[] descriptions", "0: ", () => Descriptions("[]"))
            .Add("two players", "2: G:1 Ann True / G:2 null False",
                 () => Players("[{\"playerId\":\"G:1\",\"alias\":\"Ann\",\"isFriend\":true}," +
                               "{\"playerId\":\"G:2\",\"alias\":null,\"isFriend\":false}]"))
            .Add("a null player fails at its first key", "error at playerId on (nothing)", () => Players("[null]"))
            .Add("a null score fails at its first key", "error at category on (nothing)", () => Scores("[null]"))
            .Add("a null achievement fails at its first key", "error at identifier on (nothing)",
                 () => Achievements("[null]"))
            .Add("a null description fails at its first key", "error at identifier on (nothing)",
                 () => Descriptions("[null]"))
            .Add("an element that is no object", "error at (no key) on \"p\"", () => Players("[\"p\"]"))
            .Add("an object where an array is expected", "error at (no key) on {}", () => Players("{}"))
            .Add("a null payload", "error at (no key) on (nothing)", () => Scores(null))
            .Add("an array where an object is expected", "error at (no key) on []", () => Leaderboards("[]"))
            .Add("a payload that fails to read", "error at (no key) on [{\"a\":}]", () => Achievements("[{\"a\":}]"))
            .Add("a payload with an invalid number fails to read", "error at (no key) on [1-2]",
                 () => Scores("[1-2]"))
            .Add("a payload with a number too large fails to read", "error at (no key) on [1e400]",
                 () => Scores("[1e400]"))
            // scores
            .Add("a good score", "1: " + good, () => Scores(Score()))
            .Add("value 1.5", "error at value on 1.5", () => Scores(Score("value:1.5")))
            .Add("value 2147483648", "error at value on 2147483648", () => Scores(Score("value:2147483648")))
            .Add("value -1 and rank -2147483648", "1: " + good.Replace(" 1500 ", " -1 ").Replace(" 3 ", " -2147483648 "),
                 () => Scores(Score("value:-1", "rank:-2147483648")))
            .Add("value 1e20", "error at value on 1E+20", () => Scores(Score("value:1e20")))
            .Add("value as a text of digits", "1: " + good.Replace(" 1500 ", " 42 "), () => Scores(Score("value:\"42\"")))
            .Add("value true", "error at value on True", () => Scores(Score("value:true")))
            .Add("rank missing", "error at rank on (nothing)", () => Scores(Score("-rank")))
            .Add("category 12 and alias true give null texts", "1: " + good.Replace("fastest", "null").Replace("Ann", "null"),
                 () => Scores(Score("category:12", "alias:true")))
            .Add("no isFriend", "error at isFriend on (nothing)", () => Scores(Score("-isFriend", "-alias")))
            .Add("isFriend 1", "error at isFriend on 1", () => Scores(Score("isFriend:1")))
            .Add("isFriend \"true\"", "error at isFriend on true", () => Scores(Score("isFriend:\"true\"")))
            .Add("of bad date and rank, rank is named", "error at rank on 1.5",
                 () => Scores(Score("date:\"x\"", "rank:1.5")))
            .Add("of bad isFriend and value, value is named", "error at value on x",
                 () => Scores(Score("isFriend:null", "value:\"x\"")))
            .Add("a bad second score fails the list", "error at date on soon",
                 () => Scores(Score().Replace("}]", "},{\"value\":1,\"rank\":1,\"isFriend\":false,\"date\":\"soon\"}]")))
            // dates and the float
            .Add("date 0, percent 37", "1: a1 False True 37 1970-01-01 00:00:00.0000000 Utc",
                 () => Achievements(Achievement("37", "0")))
            .Add("date 1.5", "1: a1 False True 37 1970-01-01 00:00:01.5000000 Utc",
                 () => Achievements(Achievement("37", "1.5")))
            .Add("date -0.25, percent 12.5", "1: a1 False True 12.5 1969-12-31 23:59:59.7500000 Utc",
                 () => Achievements(Achievement("12.5", "-0.25")))
            .Add("a date of 100-nanosecond ticks", "1: a1 False True 37 1970-01-01 00:00:00.0000003 Utc",
                 () => Achievements(Achievement("37", "3e-7")))
            .Add("a date beyond the calendar", "error at lastReportedDate on 1E+20",
                 () => Achievements(Achievement("37", "1e20")))
            .Add("a percentage that is text", "error at percentComplete on most",
                 () => Achievements(Achievement("\"most\"", "0")))
            .Add("hidden missing", "error at hidden on (nothing)",
                 () => Achievements("[{\"identifier\":\"a1\",\"completed\":true}]"))
            // descriptions
            .Add("a description", "1: d1 Won Not yet True 25 Winner",
                 () => Descriptions("[{\"identifier\":\"d1\",\"achievedDescription\":\"Won\"," +
                                    "\"unachievedDescription\":\"Not yet\",\"hidden\":true,\"maximumPoints\":25," +
                                    "\"title\":\"Winner\"}]"))
            .Add("maximumPoints 2.5", "error at maximumPoints on 2.5",
                 () => Descriptions("[{\"identifier\":\"d1\",\"hidden\":true,\"maximumPoints\":2.5}]"))
            // leaderboards, in the decoded table's own order
            .Add("leaderboards from titles to identifiers", BoardsInTableOrder(twoBoards), () => Leaderboards(twoBoards))
            .Add("no leaderboards", "0: ", () => Leaderboards("{}"))
            // what the error says
            .Add("the message names key and text",
                 "Game Center record: \"value\" holds 1.5, not a whole number from -2147483648 to 2147483647",
                 () =>
                 {
                     try
                     {
                         GameCenterScore.ListFromPayload(Score("value:1.5"));
                         return "no error";
                     }
                     catch (GameCenterRecordException error)
                     {
                         return error.Message;
                     }
                 })
            // the text forms hold the values in order
            .Add("player text", "in order", () => InOrder(
                 GameCenterPlayer.ListFromPayload("[{\"playerId\":\"G:1\",\"alias\":\"Ann\",\"isFriend\":true}]")[0]
                     .ToString(), "G:1", "Ann", true))
            .Add("score text", "in order", () => InOrder(GameCenterScore.ListFromPayload(Score("rank:17"))[0].ToString(),
                                                         "fastest", "1,500 pts",
                                                         new DateTime(1970, 1, 2, 0, 0, 0, DateTimeKind.Utc), 17, "Ann"))
            .Add("leaderboard text", "in order", () => InOrder(new GameCenterLeaderboard("lap", "Fastest lap").ToString(),
                                                               "lap", "Fastest lap"))
            .Add("achievement text", "in order", () => InOrder(
                 GameCenterAchievement.ListFromPayload(Achievement("12.5", "1.5"))[0].ToString(), "a1", false, true,
                 12.5f, new DateTime(1970, 1, 1, 0, 0, 1, 500, DateTimeKind.Utc)))
            .Add("description text", "in order", () => InOrder(
                 GameCenterAchievementMetadata.ListFromPayload(
                     "[{\"identifier\":\"d1\",\"achievedDescription\":\"Won\",\"unachievedDescription\":\"Not yet\"," +
                     "\"hidden\":true,\"maximumPoints\":25,\"title\":\"Winner\"}]")[0].ToString(),
                 "d1", true, 25, "Winner", "Won", "Not yet"));
    }

    [Test]
    public void PayloadsBecomeRecordsOrFailWhole()
    {
        Table().CheckAll();
    }
}
