#pragma once
// Lines a remote peer's doing may put in the log, budgeted by its source
// address rather than by connection: a peer that reconnects from new ports,
// or opens many connections at once, draws on the one budget. Beside each
// address's budget one budget holds for all addresses together, so that many
// addresses cannot grow the log with their number; what neither lets through
// is only counted.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <utility>

// The budgets' figures: README's unless a test moves them.
struct NetworkLogBudgetOptions
{
    // Lines an address may cause within a window; one more line then says
    // the rest go unlogged until the window ends.
    int linesPerWindow = 10;
    // The window starts with the first of an address's lines that reaches
    // the log and lasts this long, so a budget survives any number of
    // reconnects for ten minutes.
    double windowSeconds = 600.0;
    // Addresses remembered at most. A window is forgotten only once it has
    // ended: an address that finds the table full has no window of its own
    // and draws on the shared budget alone, never on a fresh one.
    size_t addresses = 4096;
    // Lines all addresses together may cause within a shared window, which
    // starts with the first line after the last one ended.
    int sharedLinesPerWindow = 100;
    double sharedWindowSeconds = 60.0;
    // The lines not logged are reported at most once in this long.
    double reportSeconds = 60.0;
};

class NetworkLogBudget
{
public:
    NetworkLogBudget() = default;
    explicit NetworkLogBudget(const NetworkLogBudgetOptions& options) : m_Options(options) {}

    const NetworkLogBudgetOptions& GetOptions() const { return m_Options; }
    // New figures start every budget afresh (a window's end is judged by
    // the figures it started with).
    void SetOptions(const NetworkLogBudgetOptions& options)
    {
        m_Options = options;
        Clear();
    }

    enum class Verdict
    {
        kLog,
        // The line is not logged; the caller logs that further lines are not.
        kSayFurther,
        kQuiet,
    };

    // One more line about `address`'s doing, at `now` (seconds). The line
    // announcing that further lines go unlogged draws on the shared budget
    // as any line does.
    Verdict Take(uint32_t address, double now);
    // One more line about peers that names no one address: the shared
    // budget alone.
    bool TakeShared(double now);
    // The lines neither budget let through since the last report, once
    // the report's interval has passed since the first of them; 0 otherwise. The
    // count starts afresh once taken.
    uint64_t TakeUnloggedCount(double now);
    void Clear();

    size_t CountRememberedAddresses() const { return m_Windows.size(); }

private:
    NetworkLogBudgetOptions m_Options;
    struct Window
    {
        double start = 0.0;
        int lines = 0;
    };
    bool HasSharedRoom(double now);
    void CountUnlogged(double now);
    // Drops the windows that have ended, oldest first.
    void ForgetEnded(double now);

    std::unordered_map<uint32_t, Window> m_Windows;
    // The windows' starts and addresses in the order they started (the
    // clock only goes forward): the oldest is always in front.
    std::deque<std::pair<double, uint32_t>> m_Starts;
    double m_SharedStart = 0.0;
    int m_SharedLines = 0;
    bool m_SharedOpen = false;
    uint64_t m_Unlogged = 0;
    double m_UnloggedSince = 0.0;
};
