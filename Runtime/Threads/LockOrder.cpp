#include "Runtime/Threads/LockOrder.h"

#if defined(VELTO_VALIDATE)
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Validation.h"

const char* lock_order::LockRankName(LockRank rank)
{
    switch (rank)
    {
    case LockRank::kUnranked: return "an unranked lock";
    case LockRank::kPersistentManagerMain: return "the persistent manager's main lock";
    case LockRank::kPersistentManagerIntegration: return "the persistent manager's integration lock";
    case LockRank::kObjectRegistry: return "the object lock";
    }
    return "?";
}

namespace
{
constexpr const char* kLockOrderInvariant = "lock order";

// The failures are out of line and cold, so the record's fast paths build no
// strings and save no registers for them.
[[noreturn]] __attribute__((noinline, cold)) void FailLockOrder(const char* detail)
{
    FailValidation(kLockOrderInvariant, detail);
}

[[noreturn]] __attribute__((noinline, cold)) void FailOutOfOrder(LockRank taking, LockRank held)
{
    FailValidation(kLockOrderInvariant, FormatString("taking %s while holding %s", lock_order::LockRankName(taking),
                                                     lock_order::LockRankName(held)));
}

// The ranked locks this thread holds, each once with its depth. There are
// three ranks, so a few slots cover any legal nesting (more than one
// persistent manager may exist in a process, never nested).
struct HeldLocks
{
    struct Held
    {
        const void* lock;
        LockRank rank;
        uint32_t depth;
    };
    static constexpr int kCapacity = 8;
    Held items[kCapacity];
    int count;

    int Find(const void* lock) const
    {
        for (int i = 0; i < count; ++i)
            if (items[i].lock == lock)
                return i;
        return -1;
    }
    void Add(const void* lock, LockRank rank)
    {
        if (count == kCapacity)
            FailLockOrder("more ranked locks held at once than the record has room for");
        items[count++] = Held{lock, rank, 1};
    }
};

// Constant-initialised, so reaching it costs no guard on any thread.
thread_local HeldLocks tHeldLocks{};
} // namespace

void lock_order::NoteLocking(const void* lock, LockRank rank)
{
    HeldLocks& held = tHeldLocks;
    LockRank latest = LockRank::kUnranked;
    for (int i = 0; i < held.count; ++i)
    {
        HeldLocks::Held& item = held.items[i];
        if (item.lock == lock)
        {
            ++item.depth;
            return;
        }
        if (item.rank > latest)
            latest = item.rank;
    }
    if (latest >= rank)
        FailOutOfOrder(rank, latest);
    held.Add(lock, rank);
}

void lock_order::NoteTryLocked(const void* lock, LockRank rank)
{
    HeldLocks& held = tHeldLocks;
    const int found = held.Find(lock);
    if (found >= 0)
        ++held.items[found].depth;
    else
        held.Add(lock, rank);
}

void lock_order::NoteUnlocking(const void* lock)
{
    HeldLocks& held = tHeldLocks;
    const int found = held.Find(lock);
    if (found < 0)
        FailLockOrder("releasing a ranked lock this thread does not hold");
    if (--held.items[found].depth == 0)
        held.items[found] = held.items[--held.count];
}
#endif
