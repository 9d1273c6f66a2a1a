#pragma once
// The persistent manager's integration queue: the objects the loading thread
// read (or is reading), in loading order, until the main thread integrates
// them. Entries sit in fixed chunks taken from the manager's pool, so an entry
// never moves while it is queued (the manager's indices point at it),
// appending is a store, and draining frees a chunk at a time rather than a
// node per object. An entry taken out of the middle is marked and skipped.
// Everything here is used under the integration lock, except an entry's
// object and threaded-awake flag, which the main thread's lock-free first
// test reads.

#include "Runtime/Utilities/MemoryPool.h"
#include "Runtime/Utilities/NonCopyable.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

class Object;

class IntegrationQueue : private NonCopyable
{
public:
    struct Entry
    {
        explicit Entry(int32_t id) : instanceID(id) {}
        int32_t instanceID;
        // Taken out of the middle of the queue: skipped from then on.
        bool removed = false;
        std::atomic<bool> threadedAwakeDone{false};
        // Null until the loading thread has made the object.
        std::atomic<Object*> object{nullptr};
    };

    static constexpr uint32_t kEntriesPerChunk = 255;

    // The block size the pool must have (at least).
    static constexpr uint32_t ChunkSize() { return sizeof(Chunk); }

    explicit IntegrationQueue(MemoryPool& pool) : m_Pool(pool) {}
    ~IntegrationQueue() { clear(); }

    bool empty() const { return m_Size == 0; }
    size_t size() const { return m_Size; }

    Entry& push_back(int32_t instanceID)
    {
        if (!m_Tail || m_Tail->used == kEntriesPerChunk)
            AddChunk();
        Entry* entry = new (m_Tail->At(m_Tail->used)) Entry(instanceID);
        ++m_Tail->used;
        ++m_Size;
        return *entry;
    }

    // The oldest entry still queued; the queue must not be empty.
    Entry& front() { return *m_Head->At(m_HeadIndex); }

    // The entry leaves the queue: popped at the front, marked elsewhere.
    void erase(Entry& entry)
    {
        --m_Size;
        if (&entry != &front())
        {
            entry.removed = true;
            return;
        }
        ++m_HeadIndex;
        SkipToLiveFront();
    }

    // Every queued entry, oldest first.
    template <class Function>
    void ForEach(Function&& function)
    {
        uint32_t index = m_HeadIndex;
        for (Chunk* chunk = m_Head; chunk; chunk = chunk->next, index = 0)
            for (; index < chunk->used; ++index)
            {
                Entry& entry = *chunk->At(index);
                if (!entry.removed)
                    function(entry);
            }
    }

    void clear()
    {
        while (m_Head)
        {
            Chunk* next = m_Head->next;
            m_Pool.Deallocate(m_Head);
            m_Head = next;
        }
        m_Tail = nullptr;
        m_HeadIndex = 0;
        m_Size = 0;
    }

private:
    struct Chunk
    {
        Chunk* next = nullptr;
        uint32_t used = 0;
        alignas(Entry) unsigned char storage[kEntriesPerChunk * sizeof(Entry)];

        Entry* At(uint32_t index) { return reinterpret_cast<Entry*>(storage) + index; }
    };

    void AddChunk()
    {
        Chunk* chunk = new (m_Pool.Allocate(sizeof(Chunk))) Chunk();
        if (m_Tail)
            m_Tail->next = chunk;
        else
            m_Head = chunk;
        m_Tail = chunk;
    }

    // After the front went: past the marked entries, handing back the chunks left behind.
    void SkipToLiveFront()
    {
        if (m_Size == 0)
        {
            clear();
            return;
        }
        for (;;)
        {
            if (m_HeadIndex == m_Head->used)
            {
                Chunk* next = m_Head->next;
                m_Pool.Deallocate(m_Head);
                m_Head = next;
                m_HeadIndex = 0;
                continue;
            }
            if (!m_Head->At(m_HeadIndex)->removed)
                return;
            ++m_HeadIndex;
        }
    }

    MemoryPool& m_Pool;
    Chunk* m_Head = nullptr;
    Chunk* m_Tail = nullptr;
    // The front entry's place in the head chunk.
    uint32_t m_HeadIndex = 0;
    // Entries queued, not counting those marked removed.
    size_t m_Size = 0;
};
