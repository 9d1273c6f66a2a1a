/*
 * Turns tab-separated text into the service's records and those records into JSON answers. Both
 * parsers run ForEachLine, which cuts the text into lines and fields and counts refused ones; the
 * field readers check a value before it reaches a record, and the records are merged by identifier
 * under fixed caps. RankScores picks and orders the scores of one leaderboard, and the payload
 * functions write lists through the shared Append helpers, so quoting and number format are
 * decided in JsonString and JsonNumber alone. Nothing here keeps state between calls: results live
 * in the Configuration or ScoreStore the caller passes in.
 */
#include "PlatformDependent/Linux/GameCenterBridge/GameCenterModel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <system_error>

namespace gamecenter
{
namespace
{
// The length of the valid UTF-8 sequence starting at text[i], or 0 when the
// bytes there are no valid sequence (overlong forms, surrogates and values
// above U+10FFFF are refused).
size_t Utf8SequenceLength(std::string_view text, size_t i)
{
    // The index i must lie inside the text, since the lead byte is read before any length check.
    // The cast to unsigned keeps bytes from 0x80 up from comparing as negative numbers.
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    uint32_t code = 0;
    // C0 and C1 are left out because they could only start overlong two-byte forms, so the later
    // overlong test needs no case for length 2. Leads above F4 would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF)
    {
        length = 2;
        code = lead & 0x1F;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        code = lead & 0x0F;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        code = lead & 0x07;
    }
    else
    {
        return 0;
    }
    // A sequence cut off by the end of the text is refused here, before the loop would read past
    // it.
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k)
    {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits. For E2 82 AC the code goes from 0x02 to 0x82 to
        // 0x20AC.
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // The value decides what the byte pattern cannot: ED A0 80 is well formed but gives 0xD800, a
    // surrogate, and E0 80 80 gives 0, which is overlong for three bytes.
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// Gives at least one field whatever the line, which is why the parsers may read f[0] unchecked.
// Empty fields are kept, so a line "a", tab, tab, "b" has three fields and a trailing tab adds an
// empty last one; the parsers rely on exact counts. The views point into the caller's text and
// must not outlive it.
std::vector<std::string_view> SplitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;)
    {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos)
            return fields;
        start = tab + 1;
    }
}

// Calls `take` with each line's fields; lines too long, or refused by `take`,
// are counted.
template <typename Take>
int ForEachLine(const std::string& text, Take take)
{
    int skipped = 0;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        // A last line without a newline still counts as a line; start then becomes size + 1, which
        // ends the loop.
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        // Lets files with CRLF line ends read the same. It must come before the empty test, or a
        // blank CRLF line would be counted as skipped.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        // The length is tested first, so an overlong line is neither split nor handed to `take`.
        if (line.size() > kMaxLineBytes || !take(SplitFields(line)))
            ++skipped;
    }
    return skipped;
}

// Writes `out` only when the field is accepted, so a refused field leaves the earlier value in
// place. Empty text is refused unless the caller allows it, as for aliases and titles; identifiers
// must not be empty.
bool ReadText(std::string_view field, std::string& out, bool mayBeEmpty = false)
{
    std::string text(field);
    if (!IsAcceptableText(text) || (!mayBeEmpty && text.empty()))
        return false;
    out = std::move(text);
    return true;
}

// Accepts a field only when the number fills all of it: "12x", " 12", "+12" and an empty field are
// refused, as are values out of range for the type. from_chars ignores the locale, so the decimal
// sign is a point on any machine.
template <typename Number>
bool ReadNumber(std::string_view field, Number& out)
{
    Number value{};
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size())
        return false;
    // from_chars also reads "inf" and "nan". A NaN would slip through range tests such as percent
    // < 0 || percent > 100, and as a date it would break the ordering the sort in RankScores
    // needs.
    if constexpr (std::is_floating_point_v<Number>)
    {
        if (!std::isfinite(value))
            return false;
    }
    out = value;
    return true;
}

bool ReadFlag(std::string_view field, bool& out)
{
    if (field != "0" && field != "1")
        return false;
    out = field == "1";
    return true;
}

// The operation names a "fail" line may use; one that is not listed here makes the line count as
// skipped.
const char* const kFailingOperations[] = {"authenticate",
                                          "achievements",
                                          "friends",
                                          "players",
                                          "titles",
                                          "report-score",
                                          "scores",
                                          "player-scores",
                                          "report-achievement",
                                          "reset-achievements",
                                          "metadata"};

// A linear search returning a pointer into the vector, or null. The pointer is valid only until
// the vector grows, so callers write through it at once.
template <typename Record>
Record* FindById(std::vector<Record>& records, const std::string& id)
{
    for (Record& record : records)
    {
        if (record.id == id)
            return &record;
    }
    return nullptr;
}

void AppendFlag(std::string& out, const char* key, bool value)
{
    out += JsonString(key);
    out += value ? ":true" : ":false";
}

void AppendText(std::string& out, const char* key, const std::string& value)
{
    out += JsonString(key);
    out += ':';
    out += JsonString(value);
}

void AppendInteger(std::string& out, const char* key, int64_t value)
{
    out += JsonString(key);
    out += ':';
    out += std::to_string(value);
}

void AppendNumber(std::string& out, const char* key, double value)
{
    out += JsonString(key);
    out += ':';
    out += JsonNumber(value);
}
} // namespace

// Refusing bytes below 0x20 also keeps tabs and line breaks out of identifiers and titles, which
// the line formats depend on because they have no escaping. The size limit counts bytes, not
// characters.
bool IsAcceptableText(const std::string& text)
{
    if (text.size() > kMaxTextBytes)
        return false;
    for (size_t i = 0; i < text.size();)
    {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F)
            return false;
        const size_t length = Utf8SequenceLength(text, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

// Walks whole UTF-8 sequences rather than single bytes, so multi-byte text is copied unchanged and
// the two extra reserved bytes are for the quotes.
std::string JsonString(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (size_t i = 0; i < text.size();)
    {
        const char c = text[i];
        switch (c)
        {
        case '"':
            out += "\\\"";
            ++i;
            continue;
        case '\\':
            out += "\\\\";
            ++i;
            continue;
        case '\b':
            out += "\\b";
            ++i;
            continue;
        case '\f':
            out += "\\f";
            ++i;
            continue;
        case '\n':
            out += "\\n";
            ++i;
            continue;
        case '\r':
            out += "\\r";
            ++i;
            continue;
        case '\t':
            out += "\\t";
            ++i;
            continue;
        default: break;
        }
        if (static_cast<unsigned char>(c) < 0x20)
        {
            ++i;
            continue;
        }
        const size_t length = Utf8SequenceLength(text, i);
        if (length == 0)
        {
            // Drops one byte and tries again at the next, so a bad byte costs no valid text after
            // it: 'a', FF, 'b' becomes "ab".
            ++i;
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    out += '"';
    return out;
}

std::string JsonNumber(double value)
{
    if (!std::isfinite(value))
        return "0";
    // Fixed notation: a date reads as seconds, never as an exponent form.
    // The largest double takes 309 digits.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed);
    // to_chars writes no terminating NUL, so the length comes from result.ptr.
    return std::string(buffer, result.ptr);
}

// These descriptions stand until ParseConfiguration accepts a first "achievement" line, which
// clears them.
Configuration DefaultConfiguration()
{
    Configuration configuration;
    configuration.descriptions = {
        {"first-finish", "First Finish", "You finished a course.", "Finish any course.", 10, false},
        {"clean-run", "Clean Run", "You finished a course without a crash.", "Finish a course without a crash.", 20,
         false},
        {"all-courses", "Every Course", "You finished every course.", "Finish every course.", 50, true},
    };
    return configuration;
}

// Each record kind is matched together with its exact field count, so a known word with too many
// or too few fields falls through to the final false and is counted. Records with an identifier
// already present replace the old one, even when the list is full; the caps apply to new
// identifiers.
int ParseConfiguration(const std::string& text, Configuration& out)
{
    bool listsAchievements = false;
    return ForEachLine(text, [&](const std::vector<std::string_view>& f) {
        const std::string_view kind = f[0];
        if (kind == "available" && f.size() == 2)
            return ReadFlag(f[1], out.available);
        if (kind == "player" && f.size() == 4)
        {
            // All three fields are read into locals first, so a line with a bad flag leaves the
            // earlier player untouched instead of half replaced.
            std::string id, alias;
            bool underage = false;
            if (!ReadText(f[1], id) || !ReadText(f[2], alias, true) || !ReadFlag(f[3], underage))
                return false;
            out.playerId = id;
            out.playerAlias = alias;
            out.underage = underage;
            return true;
        }
        if ((kind == "friend" || kind == "known") && f.size() == 3)
        {
            Player player;
            if (!ReadText(f[1], player.id) || !ReadText(f[2], player.alias, true))
                return false;
            // The word sets the flag, and a later line for the same identifier wins: "known"
            // followed by "friend" leaves one player who is a friend.
            player.isFriend = kind == "friend";
            if (Player* known = FindById(out.players, player.id))
                *known = player;
            else if (out.players.size() < kMaxPlayers)
                out.players.push_back(player);
            else
                return false;
            return true;
        }
        if (kind == "leaderboard" && f.size() == 3)
        {
            Leaderboard board;
            if (!ReadText(f[1], board.id) || !ReadText(f[2], board.title, true))
                return false;
            if (Leaderboard* known = FindById(out.leaderboards, board.id))
                *known = board;
            else if (out.leaderboards.size() < kMaxLeaderboards)
                out.leaderboards.push_back(board);
            else
                return false;
            return true;
        }
        if (kind == "default-leaderboard" && f.size() == 2)
            return ReadText(f[1], out.defaultLeaderboard);
        if (kind == "achievement" && f.size() == 7)
        {
            AchievementDescription d;
            if (!ReadText(f[1], d.id) || !ReadText(f[2], d.title, true) || !ReadText(f[3], d.achieved, true) ||
                !ReadText(f[4], d.unachieved, true) || !ReadNumber(f[5], d.points) || d.points < 0 ||
                !ReadFlag(f[6], d.hidden))
                return false;
            // The clearing happens after the line has been checked, so a file whose achievement
            // lines are all malformed keeps the defaults. The flag limits it to the first good
            // line; without it each line would erase the one before.
            if (!listsAchievements)
                out.descriptions.clear();
            listsAchievements = true;
            if (AchievementDescription* known = FindById(out.descriptions, d.id))
                *known = d;
            else if (out.descriptions.size() < kMaxAchievements)
                out.descriptions.push_back(d);
            else
                return false;
            return true;
        }
        if (kind == "progress" && f.size() == 4)
        {
            Achievement a;
            if (!ReadText(f[1], a.id) || !ReadNumber(f[2], a.percent) || a.percent < 0.0f || a.percent > 100.0f ||
                !ReadNumber(f[3], a.date))
                return false;
            if (Achievement* known = FindById(out.progress, a.id))
                *known = a;
            else if (out.progress.size() < kMaxAchievements)
                out.progress.push_back(a);
            else
                return false;
            return true;
        }
        if (kind == "fail" && f.size() == 3)
        {
            // The comparison is by text, not by pointer, because f[1] is a string_view.
            const auto known = std::find(std::begin(kFailingOperations), std::end(kFailingOperations), f[1]);
            std::string error;
            if (known == std::end(kFailingOperations) || !ReadText(f[2], error))
                return false;
            // A repeated operation takes the error text of its last line.
            out.failures[std::string(f[1])] = error;
            return true;
        }
        if (kind == "unknown-players" && f.size() == 1)
        {
            out.unknownPlayers = true;
            return true;
        }
        if (kind == "logout-after" && f.size() == 2)
            return ReadNumber(f[1], out.logoutAfter) && out.logoutAfter > 0;
        return false;
    });
}

// Adds to what `out` already holds rather than starting afresh: the counts and the index are first
// filled from its scores, so the cap and the one-score rule cover old and new together. The index
// maps leaderboard and player to a position in out.scores, which stays right because scores are
// only appended or overwritten in place.
int ParseScoreStore(const std::string& text, ScoreStore& out)
{
    std::map<std::string, size_t> counts;
    std::map<std::pair<std::string, std::string>, size_t> index;
    for (size_t i = 0; i < out.scores.size(); ++i)
    {
        ++counts[out.scores[i].leaderboard];
        index.emplace(std::make_pair(out.scores[i].leaderboard, out.scores[i].playerId), i);
    }
    const auto makeBoard = [&](const Leaderboard& board) {
        // A board already present takes the new title and keeps its place in the list.
        if (Leaderboard* known = FindById(out.leaderboards, board.id))
        {
            known->title = board.title;
            return true;
        }
        if (out.leaderboards.size() >= kMaxLeaderboards)
            return false;
        out.leaderboards.push_back(board);
        return true;
    };
    return ForEachLine(text, [&](const std::vector<std::string_view>& f) {
        if (f[0] == "leaderboard" && f.size() == 3)
        {
            Leaderboard board;
            return ReadText(f[1], board.id) && ReadText(f[2], board.title, true) && makeBoard(board);
        }
        if (f[0] != "score" || f.size() != 5)
            return false;
        Score score;
        if (!ReadText(f[1], score.leaderboard) || !ReadText(f[2], score.playerId) || !ReadNumber(f[3], score.value) ||
            !ReadNumber(f[4], score.date))
            return false;
        // One best score per player and leaderboard.
        const auto [slot, added] = index.try_emplace({score.leaderboard, score.playerId}, out.scores.size());
        if (!added)
        {
            Score& known = out.scores[slot->second];
            // A higher value replaces the score together with its date. On a tie the first one
            // read stays, so 500 followed by a later 500 keeps the first date. A lower score is
            // not a broken line and is not counted as skipped.
            if (score.value > known.value)
                known = score;
            return true;
        }
        size_t& count = counts[score.leaderboard];
        // The search comes before makeBoard because makeBoard would overwrite an existing title
        // with the identifier.
        if (count >= kMaxScoresPerLeaderboard ||
            (!FindById(out.leaderboards, score.leaderboard) && !makeBoard({score.leaderboard, score.leaderboard})))
        {
            // The entry was added before the checks, and no score is appended now. Left in, it
            // would point past the end or at the next score appended, and a later line for this
            // player would change the wrong score.
            index.erase(slot);
            return false;
        }
        ++count;
        out.scores.push_back(score);
        return true;
    });
}

// Leaderboards are written before scores so that reading the text back makes them in the same
// order with their titles; scores first would make boards in score order. Texts go out unescaped,
// so they must be free of tabs and line breaks, as IsAcceptableText ensures for those the parser
// read.
std::string FormatScoreStore(const ScoreStore& store)
{
    std::string text = "# Game-center scores: leaderboard<TAB>id<TAB>title, "
                       "score<TAB>leaderboard<TAB>player<TAB>value<TAB>date\n";
    for (const Leaderboard& board : store.leaderboards)
        text += "leaderboard\t" + board.id + "\t" + board.title + "\n";
    for (const Score& score : store.scores)
        text += "score\t" + score.leaderboard + "\t" + score.playerId + "\t" + std::to_string(score.value) + "\t" +
                JsonNumber(score.date) + "\n";
    return text;
}

std::string PlayersPayload(const std::vector<Player>& players)
{
    std::string out = "[";
    for (const Player& player : players)
    {
        // The text is longer than its opening bracket once an element has been written, so the
        // comma falls between elements and an empty list gives "[]". The other payload functions
        // use the same test.
        if (out.size() > 1)
            out += ',';
        out += '{';
        AppendText(out, "alias", player.alias);
        out += ',';
        AppendFlag(out, "isFriend", player.isFriend);
        out += ',';
        AppendText(out, "playerId", player.id);
        out += '}';
    }
    return out + "]";
}

std::string LeaderboardTitlesPayload(const std::vector<Leaderboard>& leaderboards)
{
    std::string out = "{";
    for (const Leaderboard& board : leaderboards)
    {
        if (out.size() > 1)
            out += ',';
        // The title is the key and the identifier the value, so a reader goes from title to
        // identifier.
        AppendText(out, board.title.c_str(), board.id);
    }
    return out + "}";
}

std::string ScoresPayload(const std::vector<RankedScore>& scores)
{
    std::string out = "[";
    for (const RankedScore& ranked : scores)
    {
        if (out.size() > 1)
            out += ',';
        out += '{';
        AppendText(out, "category", ranked.score.leaderboard);
        out += ',';
        AppendNumber(out, "date", ranked.score.date);
        out += ',';
        // Carries the full 64-bit value as text, where the number field below keeps its low half:
        // 4294967297 reads "4294967297" here and 1 there, and 2147483648 turns into -2147483648
        // there.
        AppendText(out, "formattedValue", std::to_string(ranked.score.value));
        out += ',';
        AppendText(out, "playerId", ranked.score.playerId);
        out += ',';
        AppendInteger(out, "rank", ranked.rank);
        out += ',';
        // The platform's 32-bit value field: the score's low 32 bits.
        AppendInteger(out, "value", static_cast<int32_t>(static_cast<uint32_t>(ranked.score.value)));
        // The two fields are left out, not sent empty, when the player was not looked up.
        if (ranked.lookedUp)
        {
            out += ',';
            AppendText(out, "alias", ranked.alias);
            out += ',';
            AppendFlag(out, "isFriend", ranked.isFriend);
        }
        out += '}';
    }
    return out + "]";
}

std::string AchievementsPayload(const std::vector<Achievement>& achievements,
                                const std::vector<AchievementDescription>& descriptions)
{
    std::string out = "[";
    for (const Achievement& achievement : achievements)
    {
        // An achievement without a description is answered as not hidden.
        bool hidden = false;
        for (const AchievementDescription& d : descriptions)
        {
            if (d.id == achievement.id)
                hidden = d.hidden;
        }
        if (out.size() > 1)
            out += ',';
        out += '{';
        AppendText(out, "identifier", achievement.id);
        out += ',';
        AppendFlag(out, "completed", achievement.completed());
        out += ',';
        AppendFlag(out, "hidden", hidden);
        out += ',';
        AppendNumber(out, "lastReportedDate", achievement.date);
        out += ',';
        // Cuts the fraction off instead of rounding, so 99.9 is sent as 99 and 100 does not appear
        // beside a false "completed" flag.
        AppendInteger(out, "percentComplete", static_cast<int64_t>(achievement.percent));
        out += '}';
    }
    return out + "]";
}

std::string DescriptionsPayload(const std::vector<AchievementDescription>& descriptions)
{
    std::string out = "[";
    for (const AchievementDescription& d : descriptions)
    {
        if (out.size() > 1)
            out += ',';
        out += '{';
        AppendText(out, "achievedDescription", d.achieved);
        out += ',';
        AppendText(out, "identifier", d.id);
        out += ',';
        AppendFlag(out, "hidden", d.hidden);
        out += ',';
        AppendInteger(out, "maximumPoints", d.points);
        out += ',';
        AppendText(out, "title", d.title);
        out += ',';
        AppendText(out, "unachievedDescription", d.unachieved);
        out += '}';
    }
    return out + "]";
}

std::vector<RankedScore> RankScores(const std::vector<Score>& scores, const std::string& leaderboard, double since,
                                    const std::function<bool(const Score&)>& include, int32_t rangeStart,
                                    int32_t rangeLength)
{
    // Filtering comes before ranking, so ranks count only the scores kept: with a friends filter
    // the best friend has rank 1 whatever others scored. An empty `include` keeps all.
    std::vector<Score> kept;
    for (const Score& score : scores)
    {
        if (score.leaderboard == leaderboard && score.date >= since && (!include || include(score)))
            kept.push_back(score);
    }
    // The player identifier settles ties of value and date, so the order does not depend on how
    // the scores were stored, given one score per player and leaderboard.
    std::sort(kept.begin(), kept.end(), [](const Score& a, const Score& b) {
        if (a.value != b.value)
            return a.value > b.value;
        if (a.date != b.date)
            return a.date < b.date;
        return a.playerId < b.playerId;
    });
    std::vector<RankedScore> ranked;
    const int64_t first = std::max<int64_t>(rangeStart, 1);
    // Worked out in 64 bits so that a large start plus a large length cannot overflow. Start 11
    // with length 10 gives ranks 11 to 20; start 0 with length 10 gives 1 to 9, as the range is
    // cut at rank 1 and not shifted. A zero or negative length gives nothing, and a range beyond
    // the last score ends with it.
    const int64_t last = static_cast<int64_t>(rangeStart) + rangeLength - 1;
    for (int64_t rank = first; rank <= last && rank <= static_cast<int64_t>(kept.size()); ++rank)
    {
        RankedScore entry;
        // Ranks start at 1 and positions at 0. The lookedUp flag and alias keep their defaults for
        // the caller to fill in.
        entry.score = kept[static_cast<size_t>(rank - 1)];
        entry.rank = static_cast<int32_t>(rank);
        ranked.push_back(std::move(entry));
    }
    return ranked;
}
} // namespace gamecenter
