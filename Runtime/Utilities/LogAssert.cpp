/*
 * Funnels log entries through DispatchLogMessage, which turns the mode bits into a severity,
 * counts failures per thread, calls the script callback and the observer, then prints to stdout if
 * the console is open. LogMessage and LogMessageString are thin ways in. The callbacks and
 * switches are atomics, since logging threads read them while another may set them, and a
 * per-thread flag drops entries logged from inside the sink. SetMainThreadID has to run before a
 * callback limited to the main thread can receive anything.
 */
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Threads/ThreadSpecificValue.h"

#include <atomic>
#include <cstdio>
#include <pthread.h>

namespace
{
// Written on the main thread, read by any logging thread.
std::atomic<ScriptLogCallback> gScriptLogCallback{nullptr};
std::atomic<bool> gScriptLogCallbackAnyThread{false};
std::atomic<LogObserver> gLogObserver{nullptr};
std::atomic<bool> gConsoleOpen{false};
std::atomic<bool> gConsoleSeverityMarks{false};
std::atomic<bool> gMainThreadSet{false};
// Not atomic itself: gMainThreadSet is stored after it with release and loaded with acquire, so a
// thread that sees the flag set also sees this id.
pthread_t gMainThread;

// Per-thread "inside the sink" flag. Built on first use so log calls made from
// other static initialisers still find it.
ThreadSpecificValue& ReentryFlag()
{
    static ThreadSpecificValue flag;
    return flag;
}

void ConsoleVPrintf(const char* format, va_list args)
{
    if (!gConsoleOpen.load(std::memory_order_acquire))
        return;
    vfprintf(stdout, format, args);
    // Flushed on every print, so that text does not sit in the stdio buffer and get lost if the
    // process dies.
    fflush(stdout);
}

const char* SeverityMark(LogType type)
{
    switch (type)
    {
    case kLogTypeError: return "[Error] ";
    case kLogTypeAssert: return "[Assert] ";
    case kLogTypeWarning: return "[Warning] ";
    case kLogTypeLog: return "[Log] ";
    case kLogTypeException: return "[Exception] ";
    }
    return "";
}

// GCC accepts the format attribute here on a declaration but not on a definition, hence the
// separate prototype.
void ConsolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ConsolePrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ConsoleVPrintf(format, args);
    va_end(args);
}

thread_local uint64_t tThreadErrorCount = 0;
} // namespace

uint64_t GetThreadErrorCount()
{
    return tThreadErrorCount;
}

LogType LogModeToLogType(uint32_t mode)
{
    // Tested first because kLogManagedException (0x20104) also carries the scripting error bit
    // 0x100 and would otherwise come out as a plain error.
    if (mode & kLogModeScriptingException)
        return kLogTypeException;
    // The six error bits: 0x2000, 0x800, 0x100, 0x40, 0x10 and 0x1. kLogFatal (0x8011) matches
    // through 0x10 and 0x1.
    if (mode & 0x2951)
        return kLogTypeError;
    if (mode & kLogModeAssert)
        return kLogTypeAssert;
    // The three warning bits: 0x1000, 0x200 and 0x80.
    if (mode & 0x1280)
        return kLogTypeWarning;
    return kLogTypeLog;
}

void SetMainThreadID()
{
    gMainThread = pthread_self();
    gMainThreadSet.store(true, std::memory_order_release);
}

bool CurrentThreadIsMainThread()
{
    // False on every thread until SetMainThreadID has run.
    return gMainThreadSet.load(std::memory_order_acquire) && pthread_equal(gMainThread, pthread_self());
}

void SetScriptLogCallback(ScriptLogCallback callback, bool anyThread)
{
    // The flag goes first so a reader that sees the new callback sees its flag.
    gScriptLogCallbackAnyThread.store(anyThread, std::memory_order_relaxed);
    gScriptLogCallback.store(callback, std::memory_order_release);
}

ScriptLogCallback GetScriptLogCallback()
{
    return gScriptLogCallback.load(std::memory_order_acquire);
}

void SetLogObserver(LogObserver observer)
{
    gLogObserver.store(observer, std::memory_order_release);
}

void SetConsoleOpen(bool open)
{
    gConsoleOpen.store(open, std::memory_order_release);
}

bool IsConsoleOpen()
{
    return gConsoleOpen.load(std::memory_order_acquire);
}

void SetConsoleSeverityMarks(bool marks)
{
    gConsoleSeverityMarks.store(marks, std::memory_order_release);
}

void DispatchLogMessage(const char* message, const char* callbackStackTrace, const char* consoleStackTrace,
                        int32_t errorNum, const char* file, int32_t line, uint32_t mode, int32_t contextInstanceID,
                        int32_t)
{
    LogType type = LogModeToLogType(mode);
    // Counted before the nested check below, so a failure logged from inside a callback still
    // shows in GetThreadErrorCount.
    if (type == kLogTypeError || type == kLogTypeAssert || type == kLogTypeException)
        ++tThreadErrorCount;
    ThreadSpecificValue& reentry = ReentryFlag();
    if (reentry.Get() != nullptr)
        return;

    // Any non-null value will do as the mark. Without it, a callback that logs would enter the
    // sink again and could recurse without end.
    reentry.Set(reinterpret_cast<void*>(1));

    ScriptLogCallback callback = gScriptLogCallback.load(std::memory_order_acquire);
    if (callback && (gScriptLogCallbackAnyThread.load(std::memory_order_relaxed) || CurrentThreadIsMainThread()))
        callback(message ? message : "", callbackStackTrace ? callbackStackTrace : "", type);
    if (LogObserver observer = gLogObserver.load(std::memory_order_acquire))
        observer(LogEntryView{message ? message : "", callbackStackTrace ? callbackStackTrace : "", file ? file : "",
                              line, mode, type, contextInstanceID});

    std::string text = gConsoleSeverityMarks.load(std::memory_order_acquire) ? SeverityMark(type) : "";
    text += message ? message : "";
    // LogMessage passes "", not null, so its entries gain a line feed here and take the multi-line
    // form: "hi" prints as "hi", a line holding one space, then the file line.
    if (consoleStackTrace)
    {
        text += '\n';
        text += consoleStackTrace;
    }
    bool multiLine = text.find('\n') != std::string::npos;
    const char* fileText = file ? file : "";
    long lineNumber = line;
    if (errorNum == 0)
    {
        if (multiLine)
            ConsolePrintf("%s \n(Filename: %s Line: %li)\n\n", text.c_str(), fileText, lineNumber);
        else
            ConsolePrintf("%s (Filename: %s Line: %li)\n", text.c_str(), fileText, lineNumber);
    }
    else
    {
        long error = errorNum;
        if (multiLine)
            ConsolePrintf("%s \n(Error: %li Filename: %s Line: %li)\n\n", text.c_str(), error, fileText, lineNumber);
        else
            ConsolePrintf("%s (Error: %li Filename: %s Line: %li)\n", text.c_str(), error, fileText, lineNumber);
    }

    reentry.Set(nullptr);
}

int LogMessage(const char* message, int32_t errorNum, const char* file, int32_t line, uint32_t mode,
               int32_t contextInstanceID, int32_t identifier)
{
    DispatchLogMessage(message, "", "", errorNum, file, line, mode, contextInstanceID, identifier);
    return 0;
}

int LogMessageString(const std::string& message, int32_t errorNum, const char* file, int32_t line, uint32_t mode,
                     int32_t contextInstanceID, int32_t identifier)
{
    // The text travels as a C string from here on, so a message with an embedded null character is
    // cut at it.
    return LogMessage(message.c_str(), errorNum, file, line, mode, contextInstanceID, identifier);
}

void PrintConsole(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ConsoleVPrintf(format, args);
    va_end(args);
}

void PrintStartupFailure(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vfprintf(stdout, format, args);
    fflush(stdout);
    va_end(args);
}

std::string VFormatString(const char* format, va_list args)
{
    char buffer[kFormatStringBufferSize];
    int n = vsnprintf(buffer, sizeof(buffer), format, args);
    // Negative means a formatting error. A result of 10240 or more only says the text was cut, and
    // the shortened text is still returned.
    if (n < 0)
        return std::string();
    return std::string(buffer);
}

std::string FormatString(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string result = VFormatString(format, args);
    va_end(args);
    return result;
}
