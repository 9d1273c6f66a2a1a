#pragma once
// Control identifiers of the immediate-mode GUI. A control has no object: it
// is made again by every OnGUI call, so it asks for an id at the same point of
// every pass. An IDList remembers, per OnGUI owner, the (hint, id) pairs of
// earlier passes and hands the same id to the control that asks with the same
// hint at the same point of the sequence. Ids come from one global counter
// that only grows, so no two controls of the run share one; 0 is never
// handed out. Main thread only.

#include <cstdint>
#include <vector>

struct IDListEntry
{
    int32_t hint;
    int32_t id;
};

class IDList
{
public:
    // The next search starts at the first entry.
    void ResetIdx() { m_Index = 0; }
    // The id of the next control asking with this hint: its old one when the
    // hint is found from the read position on, else a fresh id appended.
    int32_t CalculateNextFromHintList(int32_t hint);
    // Moves the read position to the first entry from it on holding id, so
    // that entry is handed out next; nothing changes when there is none.
    void SkipToControlID(int32_t id);
    // Frees the entries' storage.
    void ClearIDs();

    int32_t GetIndex() const { return m_Index; }
    const std::vector<IDListEntry>& GetIDs() const { return m_IDs; }

private:
    int32_t m_Index = 0;
    std::vector<IDListEntry> m_IDs;
};

struct GUIState
{
    // The next id to hand out.
    int32_t nextControlID = 1;
    // The in-game windows' list.
    IDList inGameWindowsIDList;
    // Strong handle of the managed list wrapping inGameWindowsIDList; 0 until
    // the script assemblies are loaded and the scripting side makes it.
    uint32_t inGameWindowsHandle = 0;
};

// The one global state, built on first use; its storage is freed at process exit.
GUIState& GetGUIState();
