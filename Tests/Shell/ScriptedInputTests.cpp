// The player's scripted input: the line format, its errors, and handing
// events out by frame.
#include "Classes/ScriptedInput.h"
#include "PlatformDependent/Linux/ShellSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <thread>

#include <pthread.h>
#include <sstream>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
// The error pointer is passed on as it is, so a caller that leaves it out also checks that parsing
// copes with a null one.
bool Parse(const std::string& text, std::vector<ScriptedEvent>& events, std::string* error = nullptr)
{
    std::istringstream in(text);
    return ParseScriptedInput(in, events, error);
}
} // namespace

TEST(ScriptedInput, ParsesEveryKindOfEventSortedByFrame)
{
    std::vector<ScriptedEvent> events;
    // Fourteen lines give twelve events: the comment and the blank line add none. The sort shows
    // in the first index, as the accel line of frame 3 is written after a touch of frame 10 and
    // still comes out first.
    ASSERT_TRUE(Parse("# a tap and a drag\n"
                      "10 touch 0 began 160 240\n"
                      "3 accel 0.5 -0.25 -1   # tilted\n"
                      "\n"
                      "10 touch 1 moved 1.5 2.5 2\n"
                      "4 key down left ctrl\n"
                      "5 key up 32\n"
                      "6 resign\n"
                      "7 active\n"
                      "8 orientation 3\n"
                      "9 device 4\n"
                      "9 accel off\n"
                      "11 keyboard text hello  world\n"
                      "11 keyboard done\n",
                      events));
    ASSERT_EQ(12u, events.size());
    EXPECT_EQ(3, events[0].frame);
    EXPECT_EQ(ScriptedEvent::kAccel, events[0].kind);
    EXPECT_FLOAT_EQ(-0.25f, events[0].y);
    EXPECT_EQ(ScriptedEvent::kKey, events[1].kind);
    EXPECT_TRUE(events[1].keyDown);
    // The key's name holds a space, so it is made of more than the one word after "down".
    EXPECT_EQ(306, events[1].keyCode); // "left ctrl"
    EXPECT_FALSE(events[2].keyDown);
    // A key can be given by its code as well as by its name.
    EXPECT_EQ(32, events[2].keyCode);
    EXPECT_EQ(ScriptedEvent::kResign, events[3].kind);
    EXPECT_EQ(ScriptedEvent::kBecomeActive, events[4].kind);
    // "orientation" asks the player for a screen orientation, while "device" turns the device
    // itself: two kinds of event, though both take a number.
    EXPECT_EQ(ScriptedEvent::kRequestOrientation, events[5].kind);
    EXPECT_EQ(3, events[5].orientation);
    EXPECT_EQ(ScriptedEvent::kDeviceOrientation, events[6].kind);
    EXPECT_EQ(ScriptedEvent::kAccelOff, events[7].kind);
    // Same frame: file order.
    EXPECT_EQ(ScriptedEvent::kTouch, events[8].kind);
    EXPECT_EQ(0, events[8].finger);
    EXPECT_EQ(0, events[8].phase);
    // The line gives no tap count, so it is 1; the second touch ends in an explicit 2.
    EXPECT_EQ(1, events[8].tapCount);
    EXPECT_EQ(1, events[9].finger);
    EXPECT_EQ(1, events[9].phase);
    EXPECT_FLOAT_EQ(2.5f, events[9].y);
    EXPECT_EQ(2, events[9].tapCount);
    EXPECT_EQ(ScriptedEvent::kKeyboardText, events[10].kind);
    // The line has two spaces between the words and the event has one: the text is put together
    // again from separate words.
    EXPECT_EQ("hello world", events[10].text);
    EXPECT_EQ(ScriptedEvent::kKeyboardDone, events[11].kind);
}

TEST(ScriptedInput, BadLinesNameTheLineAndTheReason)
{
    // The reason is only a part of the message, looked up with find; the position in front of it
    // is checked on its own.
    const struct
    {
        const char* line;
        const char* reason;
    } cases[] = {
        {"touch 0 began 1 2", "bad frame number 'touch'"},
        {"0 resign", "bad frame number '0'"},
        {"-4 resign", "bad frame number '-4'"},
        {"12", "expected FRAME EVENT"},
        {"3 jump", "unknown event 'jump'"},
        {"3 touch 0 pressed 1 2", "bad phase 'pressed'"},
        {"3 touch x began 1 2", "bad finger 'x'"},
        {"3 touch 0 began 1", "'touch' takes FINGER PHASE X Y [TAPS]"},
        {"3 touch 0 began 1 nan", "bad position"},
        {"3 touch 0 began 1 2 -1", "bad tap count"},
        {"3 accel 1 2", "'accel' takes 3 arguments"},
        {"3 accel 1 2 z", "bad acceleration"},
        {"3 key press a", "'key' takes down|up NAME"},
        {"3 key down Space", "unknown key 'Space'"},
        {"3 key down 9999", "unknown key '9999'"},
        {"3 resign now", "'resign' takes 0 arguments"},
        {"3 orientation x", "bad orientation 'x'"},
        {"3 device 5", "bad orientation '5'"},
        {"3 device 0", "bad orientation '0'"},
        {"3 keyboard enter", "'keyboard' takes text WORDS..., backspace, return or done"},
    };
    for (const auto& c : cases)
    {
        std::vector<ScriptedEvent> events;
        std::string error;
        // The bad line stands between two good ones and after a blank one. It is the third line
        // only if blank lines are counted too.
        EXPECT_FALSE(Parse(std::string("5 resign\n\n") + c.line + "\n6 active\n", events, &error)) << c.line;
        // rfind with position 0 can match only at the start, so this is a test for the prefix "3:
        // ".
        EXPECT_EQ(0u, error.rfind("3: ", 0)) << c.line << " -> " << error;
        EXPECT_NE(std::string::npos, error.find(c.reason)) << c.line << " -> " << error;
        // "5 resign" was good and came before the error, yet it must not be handed out: a script
        // is taken whole or not at all.
        EXPECT_TRUE(events.empty());
    }
}

TEST(ScriptedInput, MissingFileIsAnError)
{
    std::vector<ScriptedEvent> events;
    std::string error;
    EXPECT_FALSE(LoadScriptedInput("/nonexistent/velto-input.txt", events, &error));
    EXPECT_NE(std::string::npos, error.find("/nonexistent/velto-input.txt"));
}

TEST(ScriptedInput, QueueHandsOutEachEventOnceWhenItsFrameComes)
{
    std::vector<ScriptedEvent> events;
    ASSERT_TRUE(Parse("1 resign\n2 active\n5 resign\n5 active\n9 resign\n", events));
    ScriptedInputQueue queue(events);
    // The start-up frames have no run loop before them: frame 3 gets 1 and 2.
    EXPECT_EQ(2u, queue.TakeDue(3).size());
    // Asking again for the same frame gives nothing, because taking an event removes it from the
    // queue.
    EXPECT_TRUE(queue.TakeDue(3).empty());
    EXPECT_TRUE(queue.TakeDue(4).empty());
    EXPECT_EQ(2u, queue.TakeDue(5).size());
    EXPECT_FALSE(queue.IsEmpty());
    // A frame number that jumps past an event still delivers it: frame 100 takes the one set for
    // frame 9.
    EXPECT_EQ(1u, queue.TakeDue(100).size());
    EXPECT_TRUE(queue.IsEmpty());
}

TEST(ShellSignals, AreTakenInArrivalOrderAndTerminateLast)
{
    // The record of signals is shared by the whole process, so what an earlier test left is
    // dropped first.
    TakeShellSignals();
    RecordShellSignal(SIGUSR2);
    RecordShellSignal(SIGTERM);
    RecordShellSignal(SIGUSR1);
    RecordShellSignal(SIGUSR2);
    // SIGTERM was recorded second and comes out last; the others keep their order, and the
    // repeated SIGUSR2 is not merged with the first.
    EXPECT_EQ((std::vector<ShellSignal>{kShellSignalBecomeActive, kShellSignalResign, kShellSignalBecomeActive,
                                        kShellSignalTerminate}),
              TakeShellSignals());
    EXPECT_TRUE(TakeShellSignals().empty());

    // A burst larger than the ring keeps its first signals; terminate is never lost.
    for (int i = 0; i < 100; ++i)
        RecordShellSignal(SIGUSR1);
    RecordShellSignal(SIGINT);
    const std::vector<ShellSignal> taken = TakeShellSignals();
    // 64 of the 100 resigns fit in the ring, and the terminate comes on top of them: 64 + 1 = 65.
    // SIGINT counts as a terminate just as SIGTERM does.
    ASSERT_EQ(65u, taken.size());
    EXPECT_EQ(kShellSignalTerminate, taken.back());
}

TEST(ShellSignals, InstalledHandlersRecordRealSignals)
{
    TakeShellSignals();
    InstallShellSignalHandlers();
    // raise returns only after the handler has run on this thread, so the records can be read
    // without waiting.
    std::raise(SIGUSR1);
    std::raise(SIGINT);
    UninstallShellSignalHandlers();
    EXPECT_EQ((std::vector<ShellSignal>{kShellSignalResign, kShellSignalTerminate}), TakeShellSignals());
}

TEST(ShellSignals, AWaitEndsAtOnceForASignalNotYetTakenAndOnlyThen)
{
    TakeShellSignals();
    // Nothing recorded: a wait of no time says so.
    EXPECT_FALSE(WaitForShellSignal(0.0));
    // Recorded before the wait: it returns at once, and again until taken.
    RecordShellSignal(SIGUSR1);
    // A negative time sets no limit, so a wake that got lost would hang here rather than fail. The
    // second wait shows that waiting does not use the signal up; only taking it does.
    EXPECT_TRUE(WaitForShellSignal(-1.0));
    EXPECT_TRUE(WaitForShellSignal(-1.0));
    EXPECT_EQ(std::vector<ShellSignal>{kShellSignalResign}, TakeShellSignals());
    EXPECT_FALSE(WaitForShellSignal(0.0)) << "a taken signal leaves nothing to wake a wait";

    // A terminate wakes it too; a real signal through the installed handler as well.
    RecordShellSignal(SIGTERM);
    EXPECT_TRUE(WaitForShellSignal(-1.0));
    TakeShellSignals();
    InstallShellSignalHandlers();
    std::raise(SIGUSR2);
    EXPECT_TRUE(WaitForShellSignal(-1.0));
    UninstallShellSignalHandlers();
    EXPECT_EQ(std::vector<ShellSignal>{kShellSignalBecomeActive}, TakeShellSignals());
}

// A signal whose handler runs on another thread leaves the waiting thread's
// poll uninterrupted: only the wake byte can end the wait. The record is made
// once the waiter is seen blocked in its poll (its syscall number read from
// /proc), so without the byte this wait would never end.
TEST(ShellSignals, ASignalRecordedOnAnotherThreadWakesABlockedWait)
{
    TakeShellSignals();
    // 0 means that the thread has not stored its id yet; no real thread has that id.
    std::atomic<pid_t> waiter{0};
    std::atomic<bool> woke{false};
    std::thread thread([&] {
        // The kernel's thread id is what names the folder under /proc; the pthread handle would
        // not do.
        waiter.store(static_cast<pid_t>(syscall(SYS_gettid)));
        woke.store(WaitForShellSignal(-1.0));
    });
    // True while the kernel shows the waiter inside poll. The file starts with the syscall number
    // of a blocked thread; for a running one it holds a word instead, the read fails and the value
    // left over matches neither call. Both calls are accepted because a C library may use either
    // for poll().
    const auto inPoll = [&] {
        const pid_t tid = waiter.load();
        if (tid == 0)
            return false;
        std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
        long number = -1;
        file >> number;
        return number == SYS_poll || number == SYS_ppoll;
    };
    bool blocked = false;
    // A bounded spin: if the waiter is never seen in its poll, the test goes on and fails below
    // instead of looping forever.
    for (int i = 0; i < 1000000 && !blocked; ++i)
    {
        blocked = inPoll();
        if (!blocked)
            std::this_thread::yield();
    }
    RecordShellSignal(SIGUSR1);
    // A waiter still asleep long after is interrupted by a signal of its own,
    // so that a missing wake fails here rather than hanging the run.
    bool ended = false;
    for (int i = 0; i < 1000000 && !ended; ++i)
    {
        ended = !inPoll();
        if (!ended)
            std::this_thread::yield();
    }
    if (!ended)
    {
        InstallShellSignalHandlers();
        // Sent to the waiter itself, so the handler runs on that thread and interrupts its poll.
        // The handlers stay installed until the join, as without them SIGUSR2 would end the
        // process.
        pthread_kill(thread.native_handle(), SIGUSR2);
        thread.join();
        UninstallShellSignalHandlers();
    }
    else
    {
        thread.join();
    }
    // The fatal check comes after both joins: returning earlier would destroy a thread that can
    // still be joined, which terminates the program.
    ASSERT_TRUE(blocked) << "the waiter was never seen in its poll";
    EXPECT_TRUE(ended) << "the recorded signal did not end the wait";
    EXPECT_TRUE(woke.load());
    // Only the first entry is compared, because the rescue above may have added a SIGUSR2 behind
    // it.
    EXPECT_EQ(kShellSignalResign, TakeShellSignals().at(0));
}
