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
};

// Constant-initialised, so reaching it costs no guard on any thread.
thread_local HeldLocks tHeldLocks{};
} // namespace

void lock_order::CheckBeforeLock(const void* lock, LockRank rank)
{
    const HeldLocks& held = tHeldLocks;
    if (held.Find(lock) >= 0)
        return;
    for (int i = 0; i < held.count; ++i)
    {
        if (held.items[i].rank >= rank)
            FailValidation(kLockOrderInvariant, FormatString("taking %s while holding %s", LockRankName(rank),
                                                             LockRankName(held.items[i].rank)));
    }
}

void lock_order::NoteLocked(const void* lock, LockRank rank)
{
    HeldLocks& held = tHeldLocks;
    const int found = held.Find(lock);
    if (found >= 0)
    {
        ++held.items[found].depth;
        return;
    }
    if (held.count == HeldLocks::kCapacity)
        FailValidation(kLockOrderInvariant, FormatString("more than %d ranked locks held at once", held.count));
    held.items[held.count++] = HeldLocks::Held{lock, rank, 1};
}

void lock_order::NoteUnlocking(const void* lock)
{
    HeldLocks& held = tHeldLocks;
    const int found = held.Find(lock);
    if (found < 0)
        FailValidation(kLockOrderInvariant, "releasing a ranked lock this thread does not hold");
    if (--held.items[found].depth == 0)
        held.items[found] = held.items[--held.count];
}
#endif
