#pragma once
// The documented nesting of the engine's named locks. A thread holding one of
// them may take only a later one (or one it already holds, the locks being
// recursive); taken the other way round, two threads could each hold the
// lock the other waits for. With the validation switch on, every ranked Mutex reports
// to a per-thread record of the ranked locks it holds, and a lock taken out
// of order aborts naming both locks. Try-locks never wait, so they are
// recorded without the check.

#include <cstdint>

enum class LockRank : uint8_t
{
    kUnranked = 0, // not part of the order; never recorded
    kPersistentManagerMain = 1,
    kPersistentManagerIntegration = 2,
    kObjectRegistry = 3,
};

#if defined(VELTO_VALIDATE)
namespace lock_order
{
const char* LockRankName(LockRank rank);
// Before a blocking lock: aborts unless every ranked lock this thread holds
// is this one or comes earlier, then records the lock (the record is the
// thread's own, so noting it before the wait changes nothing others see).
void NoteLocking(const void* lock, LockRank rank);
// After a successful try-lock: records the lock without the check.
void NoteTryLocked(const void* lock, LockRank rank);
void NoteUnlocking(const void* lock);
} // namespace lock_order
#endif
