// With the validation switch on, the named locks report to a per-thread
// record, and a lock taken while a later one is held aborts naming both.
// Built only with VELTO_VALIDATE.
#include "Runtime/Threads/LockOrder.h"
#include "Runtime/Threads/Mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

namespace
{
// One mutex for each of three ranks. The legal order is main, then integration, then object, and
// the cases below take them in and out of that order.
struct NamedLocks
{
    Mutex main{LockRank::kPersistentManagerMain};
    Mutex integration{LockRank::kPersistentManagerIntegration};
    Mutex object{LockRank::kObjectRegistry};
};

struct LockOrderCase
{
    const char* name;
    // Runs inside the child process of a death test, on locks built there, so no case inherits a
    // lock held by an earlier one.
    std::function<void(NamedLocks&)> steps;
    // What the abort says after "Validation failed: lock order: "; null when the steps are legal.
    const char* failure;
};

const LockOrderCase kCases[] = {
    {"the documented order, each lock taken again while later ones are held",
     [](NamedLocks& locks) {
         locks.main.Lock();
         locks.integration.Lock();
         locks.object.Lock();
         // Main ranks before the object lock held here, yet taking it is legal because this thread
         // already holds it. Only a first hold is checked against later locks.
         locks.main.Lock();
         locks.integration.Lock();
         locks.integration.Unlock();
         locks.main.Unlock();
         locks.object.Unlock();
         locks.integration.Unlock();
         locks.main.Unlock();
     },
     nullptr},
    {"a released lock leaves the record",
     [](NamedLocks& locks) {
         // Object ranks last, so if its release left anything in the record, taking main next
         // would abort.
         locks.object.Lock();
         locks.object.Unlock();
         locks.main.Lock();
         locks.main.Unlock();
     },
     nullptr},
    {"each thread keeps its own record",
     [](NamedLocks& locks) {
         // Handshake between the threads: 1 means the other thread holds the object lock, 2 means
         // this thread is done with main. Without it, main might be taken before or after the
         // object lock was held, and the case would show nothing.
         std::atomic<int> step{0};
         std::thread other([&] {
             locks.object.Lock();
             step.store(1);
             while (step.load() != 2)
                 std::this_thread::yield();
             locks.object.Unlock();
         });
         while (step.load() != 1)
             std::this_thread::yield();
         locks.main.Lock();
         locks.main.Unlock();
         // Must come before the join, since the other thread spins until it sees 2.
         step.store(2);
         other.join();
     },
     nullptr},
    {"the main lock inside the integration lock",
     [](NamedLocks& locks) {
         locks.integration.Lock();
         locks.main.Lock();
     },
     "taking the persistent manager's main lock while holding the persistent manager's integration lock"},
    {"the integration lock inside the object lock",
     [](NamedLocks& locks) {
         locks.main.Lock();
         locks.object.Lock();
         // Main, held as well, ranks before integration and causes no complaint. The object lock
         // is the one the message names.
         locks.integration.Lock();
     },
     "taking the persistent manager's integration lock while holding the object lock"},
    {"a try-locked lock counts as held",
     [](NamedLocks& locks) {
         ASSERT_TRUE(locks.object.TryLock());
         locks.main.Lock();
     },
     "taking the persistent manager's main lock while holding the object lock"},
    {"a recursive hold lasts until released as often as taken",
     [](NamedLocks& locks) {
         locks.object.Lock();
         locks.object.Lock();
         // Two takes less one release leaves one hold, so the object lock still counts when main
         // is requested.
         locks.object.Unlock();
         locks.main.Lock();
     },
     "taking the persistent manager's main lock while holding the object lock"},
    {"two locks of one rank have no order between them",
     [](NamedLocks& locks) {
         // A separate mutex of the same rank, so taking it is not a recursive hold. The message
         // therefore names the same lock on both sides.
         Mutex otherMain(LockRank::kPersistentManagerMain);
         locks.main.Lock();
         otherMain.Lock();
     },
     "taking the persistent manager's main lock while holding the persistent manager's main lock"},
};
} // namespace

TEST(LockOrderDeathTest, ALockTakenWhileALaterOneIsHeldAborts)
{
    // The record is per thread and some cases start threads: the child
    // process runs the test from the start rather than forking mid-way.
    testing::GTEST_FLAG(death_test_style) = "threadsafe";
    for (const LockOrderCase& c : kCases)
    {
        SCOPED_TRACE(c.name);
        if (c.failure)
        {
            // The expected abort ends the process, so the steps run in a child and its error
            // output is matched against the message. The text is used as a regular expression, so
            // a new failure string with special characters would need escaping.
            EXPECT_DEATH(
                {
                    NamedLocks locks;
                    c.steps(locks);
                },
                std::string("Validation failed: lock order: ") + c.failure);
        }
        else
        {
            // Legal steps return normally, which a death test counts as a failure to die. The
            // explicit exit with code 0 turns reaching the end into the expected result, while an
            // abort gives a different status.
            EXPECT_EXIT(
                {
                    NamedLocks locks;
                    c.steps(locks);
                    std::exit(0);
                },
                testing::ExitedWithCode(0), "");
        }
    }
}
