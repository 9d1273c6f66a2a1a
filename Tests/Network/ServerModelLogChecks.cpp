// The model search's checks of README's log paragraph: the budgets of lines
// about what peers send, by the address whose message the server was
// handling, and a connection's close line, once.
#include "Tests/Network/ServerModelRun.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string>

namespace server_model
{
LogWindowExcess ExcessLogWindow(const std::vector<double>& times, double seconds, size_t most, double slack)
{
    // Which lines some reading of the stamps lets open a window, the budget
    // kept before them.
    std::vector<bool> opens(times.size() + 1, false);
    opens[0] = true;
    LogWindowExcess excess;
    for (size_t first = 0; first < times.size(); ++first)
    {
        if (!opens[first])
            continue;
        // Lines before `surelyIn` are surely in the window; those from
        // `surelyOut` on surely after it.
        size_t surelyIn = first + 1;
        while (surelyIn < times.size() && times[surelyIn] - times[first] < seconds - slack)
            ++surelyIn;
        size_t surelyOut = surelyIn;
        while (surelyOut < times.size() && times[surelyOut] - times[first] < seconds + slack)
            ++surelyOut;
        if (surelyIn - first > most)
        {
            excess = {surelyIn - first, times[first]};
            continue;
        }
        for (size_t next = surelyIn; next <= std::min(surelyOut, first + most); ++next)
            opens[next] = true;
    }
    return opens[times.size()] ? LogWindowExcess{} : excess;
}

void Model::LogBudgetChecks()
{
    const std::vector<LogCapture::Entry> entries = m_Log.Entries();
    // Lines about peers by their cause (an address whose message the server
    // was handling, 0: none), the lines giving the number held back, and the
    // close lines, apart.
    std::map<uint32_t, std::vector<double>> byAddress;
    // Of those, the address's own lines, without the one saying the rest go
    // unlogged.
    std::map<uint32_t, std::vector<double>> ownByAddress;
    std::vector<double> aboutPeers;
    std::vector<double> heldBack;
    size_t cause = 0;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        while (cause < m_LineCauses.size() && m_LineCauses[cause].first <= i)
            ++cause;
        if (cause == 0 || !m_LineCauses[cause - 1].server)
            continue;
        const uint32_t address = m_LineCauses[cause - 1].address;
        const std::string& line = entries[i].message;
        const double at = entries[i].time;
        if (line.rfind("Closed", 0) == 0)
            continue;
        if (line.find("more lines about what peers send were not logged") != std::string::npos)
        {
            heldBack.push_back(at);
            continue;
        }
        aboutPeers.push_back(at);
        if (address != 0)
        {
            byAddress[address].push_back(at);
            if (line.find("Further lines about what") == std::string::npos)
                ownByAddress[address].push_back(at);
        }
    }
    // A line's stamp is the clock's last reading, a few readings after the
    // server's own for its budget.
    const double slack = 0.005;
    const Thresholds& o = m_Mix.thresholds;
    // The address's lines in a window from its first, and the one saying
    // the rest go unlogged.
    for (const auto& [address, times] : byAddress)
        if (const LogWindowExcess excess =
                ExcessLogWindow(times, o.logAddressSeconds, static_cast<size_t>(o.logLinesPerAddress) + 1, slack);
            excess.lines != 0)
        {
            const std::string text = AddressText(SystemAddress{address, 0});
            Fail("the server wrote " + std::to_string(excess.lines) + " lines about what " +
                 text.substr(0, text.rfind(':')) + " sent in " + std::to_string(o.logAddressSeconds) + " s from " +
                 std::to_string(excess.from) + " s (its budget: " + std::to_string(o.logLinesPerAddress) +
                 " and the one saying the rest are not)");
        }
    // Of them, the lines about what it sent: its budget's, never one more in
    // place of the line saying the rest go unlogged.
    for (const auto& [address, times] : ownByAddress)
        if (const LogWindowExcess excess =
                ExcessLogWindow(times, o.logAddressSeconds, static_cast<size_t>(o.logLinesPerAddress), slack);
            excess.lines != 0)
        {
            const std::string text = AddressText(SystemAddress{address, 0});
            Fail("the server wrote " + std::to_string(excess.lines) + " lines about what " +
                 text.substr(0, text.rfind(':')) + " sent in " + std::to_string(o.logAddressSeconds) + " s from " +
                 std::to_string(excess.from) + " s beside the one saying the rest are not (its budget: " +
                 std::to_string(o.logLinesPerAddress) + ")");
        }
    // All addresses together, in a shared window.
    if (const LogWindowExcess excess =
            ExcessLogWindow(aboutPeers, o.logSharedSeconds, static_cast<size_t>(o.logSharedLines), slack);
        excess.lines != 0)
        Fail("the server wrote " + std::to_string(excess.lines) + " lines about peers in " +
             std::to_string(o.logSharedSeconds) + " s from " + std::to_string(excess.from) +
             " s (the shared budget: " + std::to_string(o.logSharedLines) + ")");
    // The number of those held back, one line in the report's interval at most.
    for (size_t i = 1; i < heldBack.size(); ++i)
        if (heldBack[i] - heldBack[i - 1] < o.logReportSeconds - slack)
            Fail("two lines gave the number of lines held back " + std::to_string(heldBack[i] - heldBack[i - 1]) +
                 " s apart (at most one in " + std::to_string(o.logReportSeconds) + " s)");
}

void Model::CloseLineChecks()
{
    // Every connection the server closed has its line, once (a line that
    // begins so and names its address and port, not a longer port).
    const std::vector<LogCapture::Entry> entries = m_Log.Entries();
    for (uint32_t link : m_Closed)
    {
        const LinkRecord& to = m_Links[link];
        bool found = false;
        size_t lines = 0;
        for (const LogCapture::Entry& entry : entries)
        {
            const std::string& line = entry.message;
            const size_t at = line.find(to.address);
            if (at == std::string::npos || line.find("Closed") == std::string::npos)
                continue;
            found = true;
            const size_t after = at + to.address.size();
            if (line.rfind("Closed", 0) == 0 &&
                (after == line.size() || !std::isdigit(static_cast<unsigned char>(line[after]))))
                ++lines;
        }
        if (!found)
            Fail("player " + std::to_string(to.player) + "'s connection was closed with no line saying so");
        else if (lines > 1)
            Fail("player " + std::to_string(to.player) + "'s connection was closed with " + std::to_string(lines) +
                 " lines saying so");
    }
}
} // namespace server_model
