/*
 * Simulates a Game Center service inside the process. C entry points answer queries at once and
 * queue requests for one worker thread, which sends its results as messages to a named receiver.
 * Requests work on an in-memory model of players, scores and achievements, loaded on first use
 * from a configuration and a saved score file. Each task runs under the state lock and only
 * collects its messages; saving and posting follow once that lock is released, so a failed save
 * can still turn a success message into a failure. Further functions trigger sign-in and log-out,
 * replace the clock, and drain, reset or shut down the worker.
 */
#include "PlatformDependent/Linux/GameCenterBridge/GameCenterBridge.h"

#include "PlatformDependent/Linux/GameCenterBridge/GameCenterModel.h"
#include "PlatformDependent/Linux/PlayerDataFiles.h"
#include "PlatformDependent/iPhonePlayer/NativeMessageQueue.h"
#include "Runtime/Utilities/ApplicationFolders.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

using namespace gamecenter;

namespace
{
constexpr const char* kReceiver = "GameCenterManager";
constexpr const char* kNotSignedIn = "The local player is not signed in.";
constexpr const char* kPlayersNotFound = "The players of the scores could not be looked up.";
// Past this count Log still prints a line but no longer keeps it, until TakeLog empties the list.
constexpr size_t kMaxLogLines = 1000;
constexpr double kDaySeconds = 24.0 * 60.0 * 60.0;

// Counts in microseconds before dividing, so fractions of a second survive: 1,500,000 microseconds
// give 1.5.
double SystemNow()
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(since).count()) / 1e6;
}

// Requests run after the entry point has returned, so they need their own copy of the caller's
// text. Null becomes empty, which the leaderboard requests take as the default leaderboard.
std::string Text(const char* text)
{
    return text ? std::string(text) : std::string();
}

// The bridge keeps no pointer to the copy: whoever receives it owns it and must release it with
// free, not delete. Null when the allocation fails.
char* MallocCopy(const std::string& text)
{
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// What one request answers: messages in order, and the score store's new text
// when it changed. Made under the state lock, sent after it is released, so
// the lock is never held while the queue's lock is taken.
struct Answers
{
    std::vector<std::pair<std::string, std::string>> messages;
    std::optional<std::string> store;
    void Add(const char* method, std::string argument) { messages.emplace_back(method, std::move(argument)); }
};

// Three locks guard separate parts: m_Mutex the state, m_QueueMutex the tasks and the worker,
// m_LogMutex the kept log lines. The log lock may be taken while the state lock is held, never the
// other way round. The queue lock is not held together with either of them; keep it so, or two
// threads can block each other.
class Bridge
{
public:
    // ---- Main thread (any thread for the queries)

    // Loads on first use and marks that the bridge was called.
    template <typename Query>
    auto Ask(Query query)
    {
        // The query runs under this lock, which is not recursive, so it must not call a method
        // that locks again, such as CallCount or ReadStoreFile. The lock is released by hand below
        // because FlushWarnings takes it too.
        std::unique_lock<std::mutex> lock(m_Mutex);
        LoadLocked();
        m_Called = true;
        ++m_CallCount;
        auto result = query(*this);
        lock.unlock();
        FlushWarnings();
        return result;
    }

    // False while the service is not available.
    bool Begin()
    {
        // Going through Ask means that even this check loads the configuration, marks the bridge
        // as called and adds one to the call count.
        return Ask([](Bridge& b) { return b.m_Config.available; });
    }

    // Queues work that runs on the worker under the state lock.
    void Request(std::function<void(Bridge&, Answers&)> work, bool countsForLogOut = true)
    {
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        if (m_ShutDown)
            return;
        // Starts the worker on the first request, and again after Drain or Reset, because
        // StopWorker moves the old handle out and leaves m_Thread not joinable.
        if (!m_Thread.joinable())
            m_Thread = std::thread([this] { WorkerLoop(); });
        m_Tasks.push_back({std::move(work), countsForLogOut});
        m_Wake.notify_one();
    }

    // Called from the callers' threads and from a task that already holds the state lock, hence a
    // lock of its own.
    void Log(const std::string& line)
    {
        {
            std::lock_guard<std::mutex> lock(m_LogMutex);
            if (m_LogLines.size() < kMaxLogLines)
                m_LogLines.push_back(line);
        }
        PrintConsole("%s\n", line.c_str());
    }

    std::vector<std::string> TakeLog()
    {
        std::lock_guard<std::mutex> lock(m_LogMutex);
        return std::exchange(m_LogLines, {});
    }

    // Both let the queued requests finish. After Shutdown later requests are dropped until Reset;
    // after Drain the next request starts a new worker.
    void Shutdown() { StopWorker(false, true); }
    void Drain() { StopWorker(false, false); }

    // Until the worker has run every request queued so far and posted its
    // answers; the worker keeps running.
    void WaitUntilIdle()
    {
        std::unique_lock<std::mutex> lock(m_QueueMutex);
        // An empty queue is not enough: the worker removes a task before running it, and m_Busy
        // covers the time until its answers are posted.
        m_Idle.wait(lock, [this] { return (m_Tasks.empty() || m_ShutDown) && !m_Busy; });
    }

    // Puts the bridge back to its state before first use; the next query or task loads again. A
    // null configuration means that the file is read instead. A clock given to SetClock stays in
    // force.
    void Reset(const std::string* configuration, bool keepScores)
    {
        // The worker has to be gone before the state is cleared, or a late task would write into
        // the fresh state. A task already running still finishes and posts its answers; those
        // waiting are dropped.
        StopWorker(true, false);
        {
            std::lock_guard<std::mutex> lock(m_QueueMutex);
            m_ShutDown = false;
        }
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Warnings.clear();
        m_ConfigurationText.reset();
        if (configuration)
            m_ConfigurationText = *configuration;
        m_Loaded = false;
        m_KeepStoreBeforeSave = false;
        m_Called = false;
        m_CallCount = 0;
        m_Authenticated = false;
        m_Banner = false;
        m_RequestsSinceSignIn = 0;
        m_Store = ScoreStore();
        m_Progress.clear();
        m_Achievements.clear();
        if (!keepScores)
        {
            // Without this deletion the next load would read the old scores back from the file.
            const std::string path = StorePath();
            if (!path.empty() && IsFileCreated(path))
                DeleteFileOrDirectory(path);
        }
        // Called only to empty the list; the returned lines are discarded.
        TakeLog();
    }

    // Locks directly instead of using Ask, so reading the count neither raises it nor triggers a
    // load.
    int64_t CallCount()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_CallCount;
    }

    // The function gives seconds on the scale of the stored score dates; an empty one restores the
    // system clock. Tasks call it while holding the state lock, so it must not call back into the
    // bridge.
    void SetClock(std::function<double()> now)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Now = std::move(now);
    }

    // ---- Worker, under the state lock

    double Now() const { return m_Now ? m_Now() : SystemNow(); }
    const Configuration& Config() const { return m_Config; }
    bool Authenticated() const { return m_Authenticated; }

    // Looks up the error text configured for an operation; null means that it should succeed. An
    // empty text still counts as a failure, as callers test only the pointer. The pointer refers
    // into m_Config, so use it only while the state lock is held.
    const char* Failure(const char* operation) const
    {
        const auto found = m_Config.failures.find(operation);
        return found == m_Config.failures.end() ? nullptr : found->second.c_str();
    }

    // Before the first call of the bridge the change is made but not told.
    void SignIn(Answers& answers)
    {
        m_Authenticated = true;
        m_RequestsSinceSignIn = 0;
        if (m_Called)
            answers.Add("playerDidAuthenticate", m_Config.playerAlias);
        // The service loads the player's achievements after every sign-in.
        const char* error = Failure("achievements");
        // Copies what the service stores into the list the player sees. LogOut clears only that
        // list, so the progress returns with the next sign-in.
        m_Achievements = error ? std::vector<Achievement>() : m_Progress;
        if (m_Called && error)
            answers.Add("loadAchievementsDidFail", error);
        else if (m_Called)
            answers.Add("achievementsDidLoad", AchievementsPayload(m_Achievements, m_Config.descriptions));
    }

    void LogOut(Answers& answers)
    {
        m_Authenticated = false;
        m_Achievements.clear();
        if (m_Called)
            answers.Add("playerDidLogOut", "");
    }

    // The default leaderboard: the configured one, else the first made.
    std::string DefaultLeaderboard() const
    {
        if (!m_Config.defaultLeaderboard.empty())
            return m_Config.defaultLeaderboard;
        // Loading adds the configured leaderboards before the score file is parsed, so the first
        // configured one comes ahead of those created by reports.
        return m_Store.leaderboards.empty() ? std::string() : m_Store.leaderboards.front().id;
    }

    const Player* FindPlayer(const std::string& id) const
    {
        for (const Player& player : m_Config.players)
        {
            if (player.id == id)
                return &player;
        }
        return nullptr;
    }

    // The player's record as a look-up gives it, the local player included.
    std::optional<Player> LookUp(const std::string& id) const
    {
        // Tested before the player list, so the local player gets the configured alias even if the
        // list holds the same id.
        if (id == m_Config.playerId)
            return Player{id, m_Config.playerAlias, false};
        if (const Player* player = FindPlayer(id))
            return *player;
        return std::nullopt;
    }

    const std::vector<Player>& Players() const { return m_Config.players; }
    const std::vector<Leaderboard>& Leaderboards() const { return m_Store.leaderboards; }

    void LoadPlayerData(const std::string& joined, Answers& answers)
    {
        if (const char* error = Failure("players"))
            return answers.Add("loadPlayerDataDidFail", error);
        std::vector<Player> found;
        size_t start = 0;
        // Using <= lets the last piece through, even an empty one. For "a,b" the first pass takes
        // "a" and moves start to 2; the second finds no comma, takes "b" and sets start to 4, past
        // the size of 3. Unknown ids are left out and repeated ones are answered again.
        while (start <= joined.size() && found.size() < kMaxPlayers)
        {
            size_t comma = joined.find(',', start);
            if (comma == std::string::npos)
                comma = joined.size();
            if (std::optional<Player> player = LookUp(joined.substr(start, comma - start)))
                found.push_back(*player);
            start = comma + 1;
        }
        answers.Add("loadPlayerDataDidLoad", PlayersPayload(found));
    }

    void ReportScore(int64_t value, const std::string& requested, Answers& answers)
    {
        // An empty id stands for the default leaderboard. Failures send back the id as it was
        // requested, perhaps empty, while success names the leaderboard actually used.
        const std::string id = requested.empty() ? DefaultLeaderboard() : requested;
        if (!m_Authenticated || Failure("report-score") || id.empty() || !IsAcceptableText(id))
            return answers.Add("reportScoreDidFail", requested);
        bool known = false;
        for (const Leaderboard& board : m_Store.leaderboards)
            known = known || board.id == id;
        size_t count = 0;
        // Points into m_Store.scores, so it would dangle if that vector grew. The code below
        // appends only when this is null.
        Score* best = nullptr;
        for (Score& score : m_Store.scores)
        {
            if (score.leaderboard != id)
                continue;
            ++count;
            if (score.playerId == m_Config.playerId)
                best = &score;
        }
        // Both limits are checked before anything changes, so a refused report leaves the store as
        // it was. A full leaderboard still accepts a report from a player who already has a score
        // there.
        if ((!known && m_Store.leaderboards.size() >= kMaxLeaderboards) || (!best && count >= kMaxScoresPerLeaderboard))
            return answers.Add("reportScoreDidFail", requested);
        if (!known)
            m_Store.leaderboards.push_back({id, TitleOf(id)});
        // One best score per player: a lower one is taken but changes nothing.
        if (!best)
            m_Store.scores.push_back({id, m_Config.playerId, value, Now()});
        else if (value > best->value)
            *best = {id, m_Config.playerId, value, Now()};
        // Set for every accepted report, even one that does not beat the best score. With a best
        // of 500, a report of 300 or of 500 keeps the old value and date, yet the whole store is
        // written, including scores that an earlier failed save left only in memory.
        answers.store = FormatScoreStore(m_Store);
        answers.Add("reportScoreDidFinish", id);
    }

    void RetrieveScores(bool friendsOnly, int32_t scope, int32_t rangeStart, int32_t rangeLength,
                        const std::string& requested, Answers& answers)
    {
        const char* error = m_Authenticated ? Failure("scores") : kNotSignedIn;
        // Ranks count from 1, so a start of 0 or a length of 0 is refused. This error is used only
        // when no earlier one applies.
        if (!error && (rangeStart < 1 || rangeLength < 1))
            error = "The range of ranks is empty.";
        if (error)
        {
            // A failed load still answers, with no scores.
            answers.Add("retrieveScoresDidFail", error);
            return answers.Add("retrieveScoresDidLoad", "[]");
        }
        const std::string id = requested.empty() ? DefaultLeaderboard() : requested;
        // Scope 0 covers the last 24 hours, 1 the last seven days, and any other value all time,
        // as no date lies before minus infinity. With the clock at 1,000,000, scope 0 starts at
        // 913,600 and scope 1 at 395,200.
        const double since = scope == 0   ? Now() - kDaySeconds
                             : scope == 1 ? Now() - 7.0 * kDaySeconds
                                          : -std::numeric_limits<double>::infinity();
        std::vector<RankedScore> ranked = RankScores(
            m_Store.scores, id, since,
            [&](const Score& score) {
                // The local player's own score stays in a friends-only list. Scores from ids
                // missing from the player list are left out of it.
                if (!friendsOnly || score.playerId == m_Config.playerId)
                    return true;
                const Player* player = FindPlayer(score.playerId);
                return player && player->isFriend;
            },
            rangeStart, rangeLength);
        AnswerScores(ranked, "retrieveScoresDidLoad", answers);
    }

    void RetrieveScoresForPlayer(const std::string& playerId, const std::string& requested, Answers& answers)
    {
        if (const char* error = m_Authenticated ? Failure("player-scores") : kNotSignedIn)
        {
            answers.Add("retrieveScoresForPlayerIdDidFail", error);
            return answers.Add("retrieveScoresForPlayerIdDidLoad", "[]");
        }
        const std::string id = requested.empty() ? DefaultLeaderboard() : requested;
        // Ranks the whole leaderboard first and picks the player's entries afterwards, so that
        // they are ranked against everyone and not only against themselves. The range is wide
        // enough for a full leaderboard, since ReportScore enforces the same maximum.
        std::vector<RankedScore> all = RankScores(m_Store.scores, id, -std::numeric_limits<double>::infinity(), nullptr,
                                                  1, static_cast<int32_t>(kMaxScoresPerLeaderboard));
        std::vector<RankedScore> ranked;
        for (const RankedScore& score : all)
        {
            if (score.score.playerId == playerId)
                ranked.push_back(score);
        }
        AnswerScores(ranked, "retrieveScoresForPlayerIdDidLoad", answers);
    }

    void ReportAchievement(const std::string& id, float percent, Answers& answers)
    {
        if (const char* error = m_Authenticated ? Failure("report-achievement") : kNotSignedIn)
            return answers.Add("reportAchievementDidFail", error);
        // NaN has to be refused before the clamp: comparisons with it are false, so min and max
        // would pass it on unchanged.
        if (id.empty() || !IsAcceptableText(id) || std::isnan(percent))
            return answers.Add("reportAchievementDidFail", "The achievement or its percentage is not valid.");
        // Brings the value into 0 to 100: 120 becomes 100 and -5 becomes 0.
        percent = std::min(std::max(percent, 0.0f), 100.0f);
        Achievement* stored = Find(m_Progress, id);
        // The limit applies to new achievements only; those already stored can still be updated
        // when the list is full.
        if (!stored && m_Progress.size() >= kMaxAchievements)
            return answers.Add("reportAchievementDidFail", "The player has too many achievements.");
        if (!stored)
            stored = &m_Progress.emplace_back(Achievement{id, 0.0f, 0.0});
        // Progress never goes back.
        stored->percent = std::max(stored->percent, percent);
        // The date moves with every accepted report, even when the percentage does not: with 60
        // stored, a report of 40 keeps 60 but takes the new time.
        stored->date = Now();
        // The visible list was copied at sign-in, so it needs the same change; otherwise
        // GetAchievements would show the old progress until the next sign-in.
        if (Achievement* loaded = Find(m_Achievements, id))
            *loaded = *stored;
        else
            m_Achievements.push_back(*stored);
        if (m_Banner && stored->completed())
            Log("Game Center: the completion banner of achievement \"" + id + "\" (not shown on this host)");
        answers.Add("reportAchievementDidFinish", id);
    }

    // Makes no sign-in check of its own. While the player is signed out the visible list is empty,
    // so the answer is a load without achievements.
    void GetAchievements(Answers& answers)
    {
        if (const char* error = Failure("achievements"))
            return answers.Add("loadAchievementsDidFail", error);
        answers.Add("achievementsDidLoad", AchievementsPayload(m_Achievements, m_Config.descriptions));
    }

    // Clears the stored progress as well as the visible list; clearing only the latter would bring
    // everything back at the next sign-in. It also works while signed out.
    void ResetAchievements(Answers& answers)
    {
        if (const char* error = Failure("reset-achievements"))
            return answers.Add("resetAchievementsDidFail", error);
        m_Progress.clear();
        m_Achievements.clear();
        answers.Add("resetAchievementsDidFinish", "");
    }

    // There is no way to switch this off again except Reset.
    void ShowBanners() { m_Banner = true; }

    // Takes the state lock itself, unlike the methods above, so a task or query must not call it.
    // A missing or unreadable file gives empty text. A report still queued is not in the file yet;
    // wait for the worker to be idle to see it.
    std::string ReadStoreFile()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::string text;
        const std::string path = StorePath();
        if (path.empty() || !IsFileCreated(path) || !ReadTextFile(text, path))
            return std::string();
        return text;
    }

private:
    struct Task
    {
        std::function<void(Bridge&, Answers&)> work;
        bool countsForLogOut = true;
    };

    // The pointer refers into the given vector and is valid only until that vector grows or is
    // cleared.
    static Achievement* Find(std::vector<Achievement>& achievements, const std::string& id)
    {
        for (Achievement& achievement : achievements)
        {
            if (achievement.id == id)
                return &achievement;
        }
        return nullptr;
    }

    // A leaderboard absent from the configuration uses its id as its title.
    std::string TitleOf(const std::string& id) const
    {
        for (const Leaderboard& board : m_Config.leaderboards)
        {
            if (board.id == id)
                return board.title;
        }
        return id;
    }

    // A load's scores with their players looked up. When the look-up fails
    // the failure comes first and the scores follow without player fields.
    void AnswerScores(std::vector<RankedScore>& ranked, const char* method, Answers& answers)
    {
        // An empty result has no players to look up, so no look-up failure is told for it.
        if (m_Config.unknownPlayers && !ranked.empty())
            answers.Add("retrieveScoresDidFail", kPlayersNotFound);
        for (RankedScore& score : ranked)
        {
            // A single player that LookUp does not know also goes out without alias or friend
            // mark, but causes no failure message.
            const std::optional<Player> player = m_Config.unknownPlayers ? std::nullopt : LookUp(score.score.playerId);
            score.lookedUp = player.has_value();
            if (player)
            {
                score.alias = player->alias;
                score.isFriend = player->isFriend;
            }
        }
        answers.Add(method, ScoresPayload(ranked));
    }

    // Without a home folder this is empty and so is StorePath. The users of these paths test for
    // that, and the bridge then works in memory only.
    std::string PreferencesFolder() const
    {
        const std::string home = GetPlayerHomeFolder();
        return home.empty() ? std::string() : JoinPath(home, "Preferences");
    }

    std::string StorePath() const
    {
        const std::string folder = PreferencesFolder();
        return folder.empty() ? std::string() : JoinPath(folder, "gamecenter-scores.txt");
    }

    // Both files are bounded before they are read whole. False (with a
    // warning when the file is there) when it was not read.
    bool ReadBoundedFile(const std::string& path, std::string& text)
    {
        constexpr int64_t kMaxFileBytes = 64ll * 1024 * 1024;
        if (path.empty() || !IsFileCreated(path))
            return false;
        // The limit is 67,108,864 bytes; a file of exactly that size is still read.
        if (GetFileLength(path) > kMaxFileBytes)
        {
            m_Warnings.push_back("The game-center file " + path + " is too large; it was ignored");
            return false;
        }
        if (ReadTextFile(text, path))
            return true;
        m_Warnings.push_back("The game-center file " + path + " could not be read; it was ignored");
        return false;
    }

    // One warning per file; logged once the state lock is released, as a log
    // handler may call the bridge again.
    void WarnSkipped(int skipped, const std::string& what)
    {
        if (skipped > 0)
            m_Warnings.push_back(
                FormatString("Skipped %d malformed line%s in %s", skipped, skipped == 1 ? "" : "s", what.c_str()));
    }

    // The swap empties the shared list under the lock, so no warning is logged twice even when two
    // threads flush at once.
    void FlushWarnings()
    {
        std::vector<std::string> warnings;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            warnings.swap(m_Warnings);
        }
        for (const std::string& warning : warnings)
            WarningString(warning);
    }

    void LoadLocked()
    {
        if (m_Loaded)
            return;
        // Set before the work and not undone on failure, so a file that cannot be read is tried
        // once and not again until Reset.
        m_Loaded = true;
        m_Config = DefaultConfiguration();
        std::string text;
        const std::string folder = PreferencesFolder();
        const std::string configPath = folder.empty() ? std::string() : JoinPath(folder, "gamecenter.txt");
        // Text given to Reset takes precedence, and the configuration file is then not read at
        // all.
        if (m_ConfigurationText)
            WarnSkipped(ParseConfiguration(*m_ConfigurationText, m_Config), "the game-center configuration");
        else if (ReadBoundedFile(configPath, text))
            WarnSkipped(ParseConfiguration(text, m_Config), "the game-center configuration " + configPath);
        // Reported achievements are not saved to a file, so after a Reset the progress starts
        // again from the configuration.
        m_Progress = m_Config.progress;
        m_Store = ScoreStore();
        for (const Leaderboard& board : m_Config.leaderboards)
            m_Store.leaderboards.push_back(board);
        std::string scores;
        const std::string storePath = StorePath();
        // Checked here as well as in ReadBoundedFile, so that a failed read below means a file
        // that exists but was not taken in. A missing file needs no keeping.
        if (!storePath.empty() && IsFileCreated(storePath))
        {
            const bool read = ReadBoundedFile(storePath, scores);
            const int skipped = read ? ParseScoreStore(scores, m_Store) : 0;
            WarnSkipped(skipped, "the game-center score store " + storePath);
            // What was not read whole is kept before a report replaces it.
            m_KeepStoreBeforeSave = !read || skipped > 0;
        }
    }

    void WorkerLoop()
    {
        for (;;)
        {
            Task task;
            {
                std::unique_lock<std::mutex> lock(m_QueueMutex);
                // The condition is tested again after every wake-up, which covers spurious ones
                // and requests queued before the wait began.
                m_Wake.wait(lock, [this] { return !m_Tasks.empty() || m_Stopping; });
                // The worker ends only once the queue is empty, even when it is told to stop. That
                // is how Drain and Shutdown get the pending requests answered.
                if (m_Tasks.empty())
                    return;
                task = std::move(m_Tasks.front());
                m_Tasks.pop_front();
                // Set under the same lock that removed the task; otherwise WaitUntilIdle could see
                // an empty queue and return before the task had run.
                m_Busy = true;
            }
            Answers answers;
            std::string storePath;
            bool keepStore = false;
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                // The sign-in and log-out triggers queue work without going through Ask, so a task
                // may be the first to need the configuration.
                LoadLocked();
                // Noted before the work, so a request that starts signed out, such as the first
                // sign-in, is not counted. With logoutAfter at 3, the third counted request is
                // still answered, and the log-out message follows its answers. At 0 or below this
                // log-out never happens.
                const bool signedIn = m_Authenticated;
                task.work(*this, answers);
                if (signedIn && task.countsForLogOut && m_Authenticated && m_Config.logoutAfter > 0 &&
                    ++m_RequestsSinceSignIn >= m_Config.logoutAfter)
                    LogOut(answers);
                if (answers.store)
                {
                    // Copied while the state lock is held, because the save below runs without it.
                    storePath = StorePath();
                    keepStore = m_KeepStoreBeforeSave;
                }
            }
            FlushWarnings();
            // With no store path the save is skipped and the report still counts as finished.
            if (answers.store && !storePath.empty() && !SaveStore(storePath, *answers.store, keepStore))
            {
                // The score is kept in memory, but the request did not reach its store.
                for (auto& [method, argument] : answers.messages)
                {
                    if (method == "reportScoreDidFinish")
                        method = "reportScoreDidFail";
                }
            }
            for (const auto& [method, argument] : answers.messages)
                PostNativeMessage(kReceiver, method.c_str(), argument.c_str());
            // Taken only after posting, so whoever waits for idle finds the answers already in the
            // message queue.
            std::lock_guard<std::mutex> lock(m_QueueMutex);
            m_Busy = false;
            m_Idle.notify_all();
        }
    }

    // Writes the store's new text (worker, without the state lock), first
    // keeping a file that was not read whole. A failure is named; the scores
    // stay in memory, and the next report that changes them writes them all.
    bool SaveStore(const std::string& path, const std::string& text, bool keepFirst)
    {
        // If the old file cannot be kept, nothing is written over it. The flag stays set, so the
        // next accepted report tries again.
        if (keepFirst && IsFileCreated(path))
        {
            std::string kept;
            if (!KeepUnreadablePlayerDataFile(path, kept))
            {
                ErrorString("Could not save the game-center score store to " + path +
                            ": the file there was not read whole and could not be kept beside it; the scores stay "
                            "in memory");
                return false;
            }
            WarningString("The game-center score store " + path + " was not read whole: it is kept as " + kept +
                          " before this save replaces it");
        }
        // Cleared once the old file is kept or found to be gone, and before the write, so a retry
        // after a failed write does not keep a second copy.
        if (keepFirst)
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_KeepStoreBeforeSave = false;
        }
        std::string reason;
        if (WritePlayerDataFile(path, text, reason))
            return true;
        ErrorString("Could not save the game-center score store to " + path + (reason.empty() ? "" : ": " + reason) +
                    "; the scores stay in memory");
        return false;
    }

    // Joins the worker; with `dropPending` the requests not yet run go, else
    // the worker runs them first. `shutDown` refuses every later request.
    void StopWorker(bool dropPending, bool shutDown)
    {
        std::thread worker;
        {
            std::lock_guard<std::mutex> lock(m_QueueMutex);
            if (dropPending)
            {
                m_Tasks.clear();
                // Clearing the queue can satisfy WaitUntilIdle, whose waiters would otherwise not
                // be woken.
                m_Idle.notify_all();
            }
            m_Stopping = true;
            // Drain cannot undo an earlier Shutdown; only Reset clears the flag.
            m_ShutDown = m_ShutDown || shutDown;
            // The handle is moved out under the lock but joined after its release, because the
            // worker needs this lock to take its remaining tasks and finish.
            worker = std::move(m_Thread);
            m_Wake.notify_one();
        }
        if (worker.joinable())
            worker.join();
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        // Lowered only after the join. Left set, it would make the next worker end as soon as its
        // queue ran empty.
        m_Stopping = false;
    }

    // State, under m_Mutex.
    std::mutex m_Mutex;
    // Set only by a Reset that was given text; when absent, LoadLocked reads the configuration
    // file.
    std::optional<std::string> m_ConfigurationText;
    bool m_Loaded = false;
    // The score store's file was not read whole: it is kept before a report replaces it.
    bool m_KeepStoreBeforeSave = false;
    // Until this is set, sign-in and log-out change the state without sending messages.
    bool m_Called = false;
    // Counts calls made through Ask; the sign-in and log-out triggers do not add to it.
    int64_t m_CallCount = 0;
    bool m_Authenticated = false;
    bool m_Banner = false;
    // Starts again from zero at each sign-in and is compared with logoutAfter in WorkerLoop.
    int32_t m_RequestsSinceSignIn = 0;
    Configuration m_Config;
    ScoreStore m_Store;
    std::vector<Achievement> m_Progress; // what the service stores for the player
    std::vector<Achievement> m_Achievements; // what GetAchievements answers
    std::function<double()> m_Now;
    std::vector<std::string> m_Warnings;

    // Worker, under m_QueueMutex.
    std::mutex m_QueueMutex;
    std::condition_variable m_Wake;
    std::deque<Task> m_Tasks;
    // The worker runs a task; m_Idle is told when it has posted its answers.
    bool m_Busy = false;
    std::condition_variable m_Idle;
    // Not joinable while no worker exists, which Request uses as its sign to start one.
    std::thread m_Thread;
    bool m_Stopping = false;
    bool m_ShutDown = false;

    std::mutex m_LogMutex;
    std::vector<std::string> m_LogLines;
};

// Made on first use and never destroyed, like the message queue it posts to:
// a worker left running at exit must not meet a destroyed bridge.
Bridge& GetBridge()
{
    static Bridge* bridge = new Bridge();
    return *bridge;
}

// Queues a request when the service is available.
void RequestIfAvailable(std::function<void(Bridge&, Answers&)> work)
{
    // Begin counts the call even when the service is unavailable; in that case nothing is queued
    // and no message is sent.
    Bridge& bridge = GetBridge();
    if (bridge.Begin())
        bridge.Request(std::move(work));
}
} // namespace

extern "C"
{
    int32_t VeltoGameCenterIsAvailable()
    {
        return GetBridge().Ask([](Bridge& b) { return b.Config().available ? 1 : 0; });
    }

    void VeltoGameCenterAuthenticateLocalPlayer()
    {
        RequestIfAvailable([](Bridge& b, Answers& answers) {
            // A configured failure leaves the sign-in state as it was; a player already signed in
            // stays so.
            if (const char* error = b.Failure("authenticate"))
                return answers.Add("playerAuthenticationFailed", error);
            b.SignIn(answers);
        });
    }

    // Reports the state at this moment: after an authentication request it still gives 0 until the
    // worker has run that request.
    int32_t VeltoGameCenterIsPlayerAuthenticated()
    {
        return GetBridge().Ask([](Bridge& b) { return b.Config().available && b.Authenticated() ? 1 : 0; });
    }

    // Gives null when the service is unavailable or the player is not signed in. Otherwise the
    // caller gets a new copy on every call and must free it.
    char* VeltoGameCenterPlayerAlias()
    {
        return GetBridge().Ask([](Bridge& b) -> char* {
            return b.Config().available && b.Authenticated() ? MallocCopy(b.Config().playerAlias) : nullptr;
        });
    }

    char* VeltoGameCenterPlayerIdentifier()
    {
        return GetBridge().Ask([](Bridge& b) -> char* {
            return b.Config().available && b.Authenticated() ? MallocCopy(b.Config().playerId) : nullptr;
        });
    }

    // A 0 does not prove that the player is of age: it is also the answer while signed out or
    // unavailable.
    int32_t VeltoGameCenterIsUnderage()
    {
        return GetBridge().Ask(
            [](Bridge& b) { return b.Config().available && b.Authenticated() && b.Config().underage ? 1 : 0; });
    }

    void VeltoGameCenterRetrieveFriends()
    {
        RequestIfAvailable([](Bridge& b, Answers& answers) {
            // Nothing answers a request made before sign-in.
            if (!b.Authenticated())
                return;
            if (const char* error = b.Failure("friends"))
                return answers.Add("loadPlayerDataDidFail", error);
            std::vector<Player> friends;
            for (const Player& player : b.Players())
            {
                if (player.isFriend)
                    friends.push_back(player);
            }
            answers.Add("loadPlayerDataDidLoad", PlayersPayload(friends));
        });
    }

    void VeltoGameCenterLoadPlayerData(const char* playerIds)
    {
        RequestIfAvailable([ids = Text(playerIds)](Bridge& b, Answers& answers) { b.LoadPlayerData(ids, answers); });
    }

    // Needs no sign-in. The list holds the configured leaderboards and those in the score store,
    // including any created by reports.
    void VeltoGameCenterLoadLeaderboardTitles()
    {
        RequestIfAvailable([](Bridge& b, Answers& answers) {
            if (const char* error = b.Failure("titles"))
                return answers.Add("loadCategoryTitlesDidFail", error);
            answers.Add("categoriesDidLoad", LeaderboardTitlesPayload(b.Leaderboards()));
        });
    }

    void VeltoGameCenterReportScore(int64_t score, const char* leaderboardId)
    {
        RequestIfAvailable(
            [score, id = Text(leaderboardId)](Bridge& b, Answers& answers) { b.ReportScore(score, id, answers); });
    }

    // Logs at once on the calling thread, so the line can appear before the effects of requests
    // queued earlier.
    void VeltoGameCenterShowLeaderboard(int32_t timeScope)
    {
        if (GetBridge().Begin())
            GetBridge().Log(FormatString("Game Center: the leaderboard view of the default leaderboard for time "
                                         "scope %d (not shown on this host)",
                                         timeScope));
    }

    void VeltoGameCenterShowLeaderboardWithId(int32_t timeScope, const char* leaderboardId)
    {
        if (GetBridge().Begin())
            GetBridge().Log(FormatString("Game Center: the leaderboard view of \"%s\" for time scope %d (not shown "
                                         "on this host)",
                                         Text(leaderboardId).c_str(), timeScope));
    }

    void VeltoGameCenterRetrieveScores(int32_t friendsOnly, int32_t timeScope, int32_t rangeStart, int32_t rangeLength)
    {
        VeltoGameCenterRetrieveScoresForLeaderboard(friendsOnly, timeScope, rangeStart, rangeLength, "");
    }

    void VeltoGameCenterRetrieveScoresForLeaderboard(int32_t friendsOnly, int32_t timeScope, int32_t rangeStart,
                                                     int32_t rangeLength, const char* leaderboardId)
    {
        // The numbers are captured by value and the text as its own string, since nothing on the
        // caller's stack can be relied on when the worker runs this.
        RequestIfAvailable([=, id = Text(leaderboardId)](Bridge& b, Answers& answers) {
            b.RetrieveScores(friendsOnly != 0, timeScope, rangeStart, rangeLength, id, answers);
        });
    }

    void VeltoGameCenterRetrieveScoresForPlayerId(const char* playerId)
    {
        VeltoGameCenterRetrieveScoresForPlayerIdAndLeaderboard(playerId, "");
    }

    void VeltoGameCenterRetrieveScoresForPlayerIdAndLeaderboard(const char* playerId, const char* leaderboardId)
    {
        RequestIfAvailable([player = Text(playerId), id = Text(leaderboardId)](Bridge& b, Answers& answers) {
            b.RetrieveScoresForPlayer(player, id, answers);
        });
    }

    void VeltoGameCenterReportAchievement(const char* achievementId, float percentComplete)
    {
        RequestIfAvailable([id = Text(achievementId), percentComplete](Bridge& b, Answers& answers) {
            b.ReportAchievement(id, percentComplete, answers);
        });
    }

    void VeltoGameCenterGetAchievements()
    {
        RequestIfAvailable([](Bridge& b, Answers& answers) { b.GetAchievements(answers); });
    }

    void VeltoGameCenterResetAchievements()
    {
        RequestIfAvailable([](Bridge& b, Answers& answers) { b.ResetAchievements(answers); });
    }

    void VeltoGameCenterShowAchievements()
    {
        if (GetBridge().Begin())
            GetBridge().Log("Game Center: the achievements view (not shown on this host)");
    }

    void VeltoGameCenterRetrieveAchievementMetadata()
    {
        RequestIfAvailable([](Bridge& b, Answers& answers) {
            if (const char* error = b.Failure("metadata"))
                return answers.Add("retrieveAchievementsMetaDataDidFail", error);
            answers.Add("achievementMetadataDidLoad", DescriptionsPayload(b.Config().descriptions));
        });
    }

    void VeltoGameCenterShowCompletionBannerForAchievements()
    {
        // Through the worker, so a report asked for before the switch shows no banner.
        RequestIfAvailable([](Bridge& b, Answers&) { b.ShowBanners(); });
    }
}

// Blocks until the queued requests have run and their answers are posted. Queries still work
// afterwards, but new requests are dropped without an answer.
void ShutdownGameCenterBridge()
{
    GetBridge().Shutdown();
}

void ResetGameCenterBridge(const std::string* configuration, bool keepScores)
{
    GetBridge().Reset(configuration, keepScores);
}

// Only a change is told, and nothing while the service is not available.
void DrainGameCenterBridge()
{
    GetBridge().Drain();
}

void WaitForGameCenterBridgeIdle()
{
    GetBridge().WaitUntilIdle();
}

void TriggerGameCenterSignIn()
{
    // Uses Request directly, so this does not count as a call, and a game that has not used the
    // bridge gets no message. The state is tested inside the task because requests queued earlier
    // may still change it. The false keeps the trigger out of the count towards the automatic
    // log-out.
    GetBridge().Request(
        [](Bridge& b, Answers& answers) {
            if (b.Config().available && !b.Authenticated())
                b.SignIn(answers);
        },
        false);
}

void TriggerGameCenterLogOut()
{
    GetBridge().Request(
        [](Bridge& b, Answers& answers) {
            // When the player is already signed out by the time this runs, nothing changes and no
            // second log-out message is sent.
            if (b.Config().available && b.Authenticated())
                b.LogOut(answers);
        },
        false);
}

std::string ReadGameCenterScoreStore()
{
    return GetBridge().ReadStoreFile();
}

std::vector<std::string> TakeGameCenterLogLines()
{
    return GetBridge().TakeLog();
}

int64_t GetGameCenterCallCount()
{
    return GetBridge().CallCount();
}

void SetGameCenterClock(std::function<double()> now)
{
    GetBridge().SetClock(std::move(now));
}
