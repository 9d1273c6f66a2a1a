/*
 * Hands out ids by walking the list forward from m_Index; a hit moves the position past its entry,
 * so two controls sharing a hint get different ids within a pass.
 */
#include "Runtime/GUI/IDList.h"

int32_t IDList::CalculateNextFromHintList(int32_t hint)
{
    const int32_t count = static_cast<int32_t>(m_IDs.size());
    for (int32_t i = m_Index; i < count; ++i)
    {
        if (m_IDs[i].hint != hint)
            continue;
        m_Index = i + 1;
        if (m_IDs[i].id != 0)
            return m_IDs[i].id;
        break;
    }
    GUIState& state = GetGUIState();
    const int32_t id = state.nextControlID++;
    m_IDs.push_back({hint, id});
    // A miss moves the position to the end, so later requests append too until ResetIdx: with
    // hints 5 and 7 stored, asking 9 then 7 appends both.
    m_Index = static_cast<int32_t>(m_IDs.size());
    return id;
}

void IDList::SkipToControlID(int32_t id)
{
    const int32_t count = static_cast<int32_t>(m_IDs.size());
    for (int32_t i = m_Index; i < count; ++i)
    {
        if (m_IDs[i].id == id)
        {
            m_Index = i;
            return;
        }
    }
}

void IDList::ClearIDs()
{
    // Swapping with a temporary releases the capacity, which clear() would keep.
    std::vector<IDListEntry>().swap(m_IDs);
}

namespace
{
// Clears the handle and frees the windows' list at process exit.
struct GUIStateHolder
{
    GUIState state;
    ~GUIStateHolder()
    {
        state.inGameWindowsHandle = 0;
        state.inGameWindowsIDList.ClearIDs();
    }
};
GUIStateHolder gGUIState;
} // namespace

GUIState& GetGUIState()
{
    return gGUIState.state;
}
