#pragma once
// Lines a remote peer's doing may put in the log, budgeted by its source
// address rather than by connection: a peer that reconnects from new ports,
// or opens many connections at once, draws on the one budget.

#include <cstdint>
#include <map>

class NetworkLogBudget
{
public:
    // Lines an address may cause within a window; one more line then says
    // the rest go unlogged until the window ends.
    static constexpr int kLinesPerWindow = 10;
    // The window starts with the first line an address causes and lasts this
    // long, so a budget survives any number of reconnects for ten minutes.
    static constexpr double kWindowSeconds = 600.0;
    // Addresses remembered at most; past it the oldest windows are forgotten.
    static constexpr size_t kAddresses = 4096;

    enum class Verdict
    {
        kLog,
        // The line is not logged; the caller logs that further lines are not.
        kSayFurther,
        kQuiet,
    };

    // One more line about `address`'s doing, at `now` (seconds).
    Verdict Take(uint32_t address, double now);
    void Clear() { m_Windows.clear(); }

private:
    struct Window
    {
        double start = 0.0;
        int lines = 0;
    };
    std::map<uint32_t, Window> m_Windows;
};
