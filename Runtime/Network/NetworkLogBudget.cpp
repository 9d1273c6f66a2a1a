#include "Runtime/Network/NetworkLogBudget.h"

#include <iterator>

NetworkLogBudget::Verdict NetworkLogBudget::Take(uint32_t address, double now)
{
    auto found = m_Windows.find(address);
    if (found != m_Windows.end() && !(now - found->second.start < kWindowSeconds))
    {
        m_Windows.erase(found);
        found = m_Windows.end();
    }
    if (found == m_Windows.end())
    {
        if (m_Windows.size() >= kAddresses)
        {
            // Many sources at once: the window that started first goes.
            auto oldest = m_Windows.begin();
            for (auto each = std::next(oldest); each != m_Windows.end(); ++each)
                if (each->second.start < oldest->second.start)
                    oldest = each;
            m_Windows.erase(oldest);
        }
        found = m_Windows.emplace(address, Window{now, 0}).first;
    }
    Window& window = found->second;
    if (window.lines < kLinesPerWindow)
    {
        ++window.lines;
        return Verdict::kLog;
    }
    if (window.lines == kLinesPerWindow)
    {
        ++window.lines;
        return Verdict::kSayFurther;
    }
    return Verdict::kQuiet;
}
