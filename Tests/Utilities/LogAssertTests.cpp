/*
 * Tests the logging functions by comparing captured standard output with exact strings and by
 * installing a callback or observer that records entries. CaptureLog runs a lambda and returns
 * what it printed, while ConsoleState sets the console switch for one test. The switch, the
 * severity marks, the callback and the observer are process-wide, so a test that changes one has
 * to put it back before the next test runs.
 */
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Common/LogCapture.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Returns what fn wrote to standard output. GoogleTest allows one stdout capture at a time, so fn
// must not call CaptureLog itself.
std::string CaptureLog(const std::function<void()>& fn)
{
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

struct ConsoleState
{
    // m_Was is filled in the initializer list, before the body changes the switch; read after
    // SetConsoleOpen, it would hold the new state and the destructor would restore nothing.
    explicit ConsoleState(bool open) : m_Was(IsConsoleOpen()) { SetConsoleOpen(open); }
    ~ConsoleState() { SetConsoleOpen(m_Was); }
    bool m_Was;
};
} // namespace

// Pins which bits decide the type when several are set. 0x4 alone is a plain log but 0x44 is an
// error, so bit 0x40 decides there. 0x20104 also holds 0x100, the bit that makes 0x4100 an error,
// and is still an exception, so exception ranks above error.
TEST(LogModeToLogType, GroupsAndPrecedence)
{
    struct Case
    {
        uint32_t mode;
        LogType type;
    } cases[] = {
        {0x0, kLogTypeLog},
        {0x4, kLogTypeLog},
        {0x4400, kLogTypeLog},
        {0x8000, kLogTypeLog},
        {0x1, kLogTypeError},
        {0x11, kLogTypeError},
        {0x44, kLogTypeError},
        {0x804, kLogTypeError},
        {0x8011, kLogTypeError},
        {0x4100, kLogTypeError},
        {0x2000, kLogTypeError},
        {0x2, kLogTypeAssert},
        {0x200, kLogTypeWarning},
        {0x4200, kLogTypeWarning},
        {0x1000, kLogTypeWarning},
        {0x80, kLogTypeWarning},
        {0x20104, kLogTypeException},
        {0x20000, kLogTypeException},
        // Combined bits: error beats assert beats warning.
        {0x3, kLogTypeError},
        {0x82, kLogTypeAssert},
        {0x201, kLogTypeError},
        {0x20201, kLogTypeException},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LogModeToLogType(c.mode), c.type) << std::hex << "mode 0x" << c.mode;
}

TEST(LogMessage, ConsoleFormats)
{
    ConsoleState open(true);
    EXPECT_EQ(CaptureLog([] { LogMessage("abc", 0, "F", 12, 1, 0, 0); }), "abc\n \n(Filename: F Line: 12)\n\n");
    EXPECT_EQ(CaptureLog([] { LogMessage("abc", 7, "F", 12, 1, 0, 0); }),
              "abc\n \n(Error: 7 Filename: F Line: 12)\n\n");
    // The one-line forms: a managed exception without a stack trace and no line break.
    EXPECT_EQ(CaptureLog([] { DispatchLogMessage("boom", "", nullptr, 0, "G", 3, 0x20104, 0, 0); }),
              "boom (Filename: G Line: 3)\n");
    EXPECT_EQ(CaptureLog([] { DispatchLogMessage("boom", "", nullptr, 5, "G", 3, 0x20104, 0, 0); }),
              "boom (Error: 5 Filename: G Line: 3)\n");
    // The console prints the third argument, "at X", as the stack text; the second, "cb", does not
    // appear. Having stack text also moves the entry from the one-line form to the one with a
    // separate Filename line and a blank line after it.
    EXPECT_EQ(CaptureLog([] { DispatchLogMessage("boom", "cb", "at X", 0, "G", 3, 0x20104, 0, 0); }),
              "boom\nat X \n(Filename: G Line: 3)\n\n");
}

TEST(LogMessage, SeverityMarksStartEachEntrysText)
{
    ConsoleState open(true);
    // The marks are switched off by hand below, so nothing in between may leave the test early:
    // the outputs are stored first and compared once the marks are off.
    SetConsoleSeverityMarks(true);
    const std::string error = CaptureLog([] { LogMessage("abc", 0, "F", 12, 1, 0, 0); });
    const std::string scriptLog = CaptureLog([] { LogMessage("abc", 0, "F", 12, 0x4400, 0, 0); });
    const std::string assert = CaptureLog([] { LogMessage("abc", 0, "F", 12, 2, 0, 0); });
    const std::string warning = CaptureLog([] { LogMessage("abc", 7, "F", 12, 0x200, 0, 0); });
    const std::string exception = CaptureLog([] { DispatchLogMessage("boom", "", nullptr, 0, "G", 3, 0x20104, 0, 0); });
    const std::string lines = CaptureLog([] { PrintConsole("not an entry\n"); });
    SetConsoleSeverityMarks(false);
    EXPECT_EQ(error, "[Error] abc\n \n(Filename: F Line: 12)\n\n");
    EXPECT_EQ(scriptLog, "[Log] abc\n \n(Filename: F Line: 12)\n\n");
    EXPECT_EQ(assert, "[Assert] abc\n \n(Filename: F Line: 12)\n\n");
    EXPECT_EQ(warning, "[Warning] abc\n \n(Error: 7 Filename: F Line: 12)\n\n");
    EXPECT_EQ(exception, "[Exception] boom (Filename: G Line: 3)\n");
    EXPECT_EQ(lines, "not an entry\n");
    EXPECT_EQ(CaptureLog([] { LogMessage("abc", 0, "F", 12, 1, 0, 0); }), "abc\n \n(Filename: F Line: 12)\n\n");
}

TEST(LogMessage, ClosedConsoleDropsTextButCallbackStillReceives)
{
    ConsoleState closed(false);
    LogCapture capture;
    std::string out = CaptureLog([] {
        LogMessage("hidden", 0, "F", 1, 1, 0, 0);
        PrintConsole("also hidden %d\n", 3);
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(capture.Count("hidden"), 1);
    // Start-up failure lines are the only report of a failed start: always printed.
    EXPECT_EQ(CaptureLog([] { PrintStartupFailure("   engine intialization failed\n"); }),
              "   engine intialization failed\n");
}

TEST(LogMessage, PrintConsoleHasNoSuffix)
{
    ConsoleState open(true);
    EXPECT_EQ(CaptureLog([] { PrintConsole("SendMessage: object %s not found!\n", "Foo"); }),
              "SendMessage: object Foo not found!\n");
}

namespace
{
// A nested entry that got through would run the callback again, which would log again, and so on.
// A count of 1 shows that the recursion stops at the first level.
int gReentrantCalls = 0;
void ReentrantCallback(const std::string&, const std::string&, LogType)
{
    ++gReentrantCalls;
    LogMessage("nested", 0, "N", 1, 1, 0, 0);
}

std::vector<std::pair<std::string, LogType>> gSeen;
void RecordingCallback(const std::string& message, const std::string& stack, LogType type)
{
    EXPECT_EQ(stack, "");
    gSeen.emplace_back(message, type);
}
} // namespace

TEST(LogMessage, NestedLogOnSameThreadIsDropped)
{
    ConsoleState open(true);
    gReentrantCalls = 0;
    SetScriptLogCallback(&ReentrantCallback, false);
    std::string out = CaptureLog([] { LogMessage("outer", 0, "O", 2, 4, 0, 0); });
    SetScriptLogCallback(nullptr, false);
    EXPECT_EQ(gReentrantCalls, 1);
    EXPECT_EQ(out, "outer\n \n(Filename: O Line: 2)\n\n");
    // The flag is reset afterwards: the next entry prints.
    EXPECT_NE(CaptureLog([] { LogMessage("after", 0, "O", 3, 4, 0, 0); }), "");
}

TEST(LogMessage, CallbackReceivesTypeAndThreadRule)
{
    ConsoleState closed(false);
    gSeen.clear();
    SetScriptLogCallback(&RecordingCallback, false);
    // 0x4200 carries the warning bit 0x200, hence kLogTypeWarning below. The worker's entry must
    // not arrive, because passing false on registration keeps the callback to the main thread.
    LogMessage("main", 0, "F", 1, 0x4200, 0, 0);
    std::thread([] { LogMessage("worker", 0, "F", 1, 1, 0, 0); }).join();
    SetScriptLogCallback(nullptr, false);
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(gSeen[0].first, "main");
    EXPECT_EQ(gSeen[0].second, kLogTypeWarning);

    LogCapture anyThread(true);
    std::thread([] { LogMessage("worker", 0, "F", 1, 0x20104, 0, 0); }).join();
    ASSERT_EQ(anyThread.Size(), 1u);
    EXPECT_EQ(anyThread.Entries()[0].type, kLogTypeException);
}

namespace
{
struct ObservedEntry
{
    std::string message, stackTrace, file;
    int32_t line;
    uint32_t mode;
    LogType type;
    int32_t context;
};
std::mutex gObservedMutex;
std::vector<ObservedEntry> gObserved;
void RecordingObserver(const LogEntryView& entry)
{
    // The lock is still held during the nested LogMessage below. std::mutex is not recursive, so
    // this relies on the nested entry being dropped before it reaches the observer; otherwise the
    // same thread would lock the mutex twice.
    std::lock_guard<std::mutex> lock(gObservedMutex);
    gObserved.push_back(
        {entry.message, entry.stackTrace, entry.file, entry.line, entry.mode, entry.type, entry.contextInstanceID});
    // Logging from inside is a nested entry: dropped, not observed.
    LogMessage("from the observer", 0, "N", 1, 1, 0, 0);
}
} // namespace

// The observer sees every entry with its fields, from any thread, whether or
// not the console is open and whatever thread rule the script callback has.
TEST(LogObserver, SeesEveryEntryBesideTheCallback)
{
    ConsoleState closed(false);
    gObserved.clear();
    SetLogObserver(&RecordingObserver);
    {
        // Takes main-thread entries alone, so it counts 1 where the observer gets 2. The inner
        // scope ends the capture before the observer is removed.
        LogCapture mainThreadOnly(false);
        DispatchLogMessage("boom", "Script.Run () (at Assets/Script.cs:4)", "raw", 0, "Assets/Script.cs", 4, 0x20104,
                           77, 0);
        std::thread([] { LogMessage("worker", 0, "W", 9, 1, 0, 0); }).join();
        // The callback keeps its own thread rule.
        EXPECT_EQ(mainThreadOnly.Size(), 1u);
    }
    SetLogObserver(nullptr);
    // Must leave gObserved at two entries. The reads below need no lock, since the worker has been
    // joined.
    LogMessage("after removal", 0, "F", 1, 1, 0, 0);

    ASSERT_EQ(gObserved.size(), 2u);
    const ObservedEntry& exception = gObserved[0];
    EXPECT_EQ(exception.message, "boom");
    EXPECT_EQ(exception.stackTrace, "Script.Run () (at Assets/Script.cs:4)");
    EXPECT_EQ(exception.file, "Assets/Script.cs");
    EXPECT_EQ(exception.line, 4);
    EXPECT_EQ(exception.mode, 0x20104u);
    EXPECT_EQ(exception.type, kLogTypeException);
    EXPECT_EQ(exception.context, 77);
    EXPECT_EQ(gObserved[1].message, "worker");
    EXPECT_EQ(gObserved[1].type, kLogTypeError);
}

TEST(FormatString, FormatsAndCutsAtBuffer)
{
    EXPECT_EQ(FormatString("%d-%s", 42, "x"), "42-x");
    std::string longText(20000, 'a');
    // Index 10239 is the first character that must be cut. The result keeps indexes 0 to 10238, so
    // a 'b' in it would mean that one character too many got through.
    longText[10239] = 'b';
    std::string formatted = FormatString("%s", longText.c_str());
    EXPECT_EQ(formatted.size(), 10239u);
    EXPECT_EQ(formatted, longText.substr(0, 10239));
    EXPECT_EQ(FormatString("%s", std::string(10239, 'c').c_str()).size(), 10239u);
}

// AssertIf fires when its condition is true, the reverse of the standard assert. With rc = 3, rc
// != 0 holds and logs its own source text, while rc == 0 stays silent. The entry's type is error,
// not kLogTypeAssert.
TEST(LogMacros, AssertIfLogsConditionText)
{
    LogCapture capture;
    int rc = 3;
    AssertIf(rc != 0);
    AssertIf(rc == 0);
    ASSERT_EQ(capture.Size(), 1u);
    EXPECT_EQ(capture.Entries()[0].message, "rc != 0");
    EXPECT_EQ(capture.Entries()[0].type, kLogTypeError);
}

namespace
{
int gReturnIfLine = 0;
int ErrorReturnIfSite(bool fail)
{
    // __LINE__ + 1 has to name the line of the ErrorReturnIf call, so the two statements must stay
    // on adjacent lines; even a comment between them would break the Line check in the test.
    gReturnIfLine = __LINE__ + 1;
    ErrorReturnIf(fail, std::string("no ") + "luck", -1);
    return 7;
}
void VoidReturnIfSite(bool fail, int& reached)
{
    WarningReturnIf(fail, "warned");
    ++reached;
}
} // namespace

TEST(LogMacros, ReturnIfLogsTheGivenTextAtTheCallersLineAndReturns)
{
    ConsoleState open(true);
    LogCapture capture;
    int result = 0;
    std::string console = CaptureLog([&] { result = ErrorReturnIfSite(true); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(console, FormatString("no luck\n \n(Filename: %s Line: %d)\n\n", __FILE__, gReturnIfLine));
    ASSERT_EQ(capture.Size(), 1u);
    EXPECT_EQ(capture.Entries()[0].type, kLogTypeError);

    // A condition that does not hold logs nothing and falls through.
    EXPECT_EQ(CaptureLog([&] { result = ErrorReturnIfSite(false); }), "");
    EXPECT_EQ(result, 7);

    // The void form, in its own mode.
    int reached = 0;
    // The first call logs and returns before the increment; the second logs nothing and
    // increments. So reached ends at 1 and the capture grows from one entry to two.
    CaptureLog([&] {
        VoidReturnIfSite(true, reached);
        VoidReturnIfSite(false, reached);
    });
    EXPECT_EQ(reached, 1);
    ASSERT_EQ(capture.Size(), 2u);
    EXPECT_EQ(capture.Entries()[1].message, "warned");
    EXPECT_EQ(capture.Entries()[1].type, kLogTypeWarning);
}
