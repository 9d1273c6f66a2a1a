/*
 * Decides whether one more line about a remote peer reaches the log, by a budget for the peer's
 * address and one shared by all addresses. Take drops ended windows, asks the address's budget,
 * then the shared one; TakeShared asks the shared one alone. A refused line only raises a count,
 * which TakeUnloggedCount hands out later. The caller supplies the time, which must not go
 * backward, since m_Starts is expired from its front.
 */
#include "Runtime/Network/NetworkLogBudget.h"

#include "Runtime/Network/Kit/FaultSeam.h"

void NetworkLogBudget::ForgetEnded(double now)
{
    const double window = VELTO_FAULT(kLogWindowShared) ? m_Options.sharedWindowSeconds : m_Options.windowSeconds;
    while (!m_Starts.empty() && !(now - m_Starts.front().first < window))
    {
        // An entry whose address has since started a new window is stale.
        const auto found = m_Windows.find(m_Starts.front().second);
        if (found != m_Windows.end() && found->second.start == m_Starts.front().first)
            m_Windows.erase(found);
        m_Starts.pop_front();
    }
}

bool NetworkLogBudget::HasSharedRoom(double now)
{
    if (!m_SharedOpen || !(now - m_SharedStart < m_Options.sharedWindowSeconds))
    {
        m_SharedOpen = true;
        m_SharedStart = now;
        m_SharedLines = 0;
    }
    return m_SharedLines < m_Options.sharedLinesPerWindow;
}

void NetworkLogBudget::CountUnlogged(double now)
{
    // Only the first refusal sets the time, so a steady flow of refused lines cannot keep pushing
    // the report back.
    if (m_Unlogged++ == 0)
        m_UnloggedSince = now;
}

NetworkLogBudget::Verdict NetworkLogBudget::Take(uint32_t address, double now)
{
    ForgetEnded(now);
    auto found = m_Windows.find(address);
    if (found != m_Windows.end() && found->second.lines > m_Options.linesPerWindow)
    {
        CountUnlogged(now);
        return Verdict::kQuiet;
    }
    // What the shared budget holds back is no address's: it neither counts
    // toward a window nor opens one.
    if (!HasSharedRoom(now))
    {
        CountUnlogged(now);
        return Verdict::kQuiet;
    }
    ++m_SharedLines;
    if (found == m_Windows.end())
    {
        if (m_Windows.size() >= m_Options.addresses)
            return Verdict::kLog;
        found = m_Windows.emplace(address, Window{now, 0}).first;
        m_Starts.emplace_back(now, address);
    }
    // With 10 lines per window, the first ten calls find 0 to 9 and log. The eleventh finds 10,
    // leaves 11 and returns kSayFurther; after that the test at the top sees 11 > 10 and stays
    // quiet.
    if (found->second.lines++ < m_Options.linesPerWindow + (VELTO_FAULT(kLogEleventhLine) ? 1 : 0))
        return Verdict::kLog;
    // The announcement takes a shared line; the line it stands for is counted.
    CountUnlogged(now);
    return Verdict::kSayFurther;
}

bool NetworkLogBudget::TakeShared(double now)
{
    if (!HasSharedRoom(now))
    {
        CountUnlogged(now);
        return false;
    }
    ++m_SharedLines;
    return true;
}

uint64_t NetworkLogBudget::TakeUnloggedCount(double now)
{
    if (m_Unlogged == 0 || now - m_UnloggedSince < m_Options.reportSeconds)
        return 0;
    const uint64_t unlogged = m_Unlogged;
    m_Unlogged = 0;
    return unlogged;
}

void NetworkLogBudget::Clear()
{
    m_Windows.clear();
    m_Starts.clear();
    m_SharedOpen = false;
    m_SharedLines = 0;
    m_Unlogged = 0;
}
