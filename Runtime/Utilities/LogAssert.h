#pragma once
// The engine's one log sink, the plain console printer and the string formatter.

#include <cstdarg>
#include <cstdint>
#include <string>

// Severity handed to the script log callback.
enum LogType : int32_t
{
    kLogTypeError = 0,
    kLogTypeAssert = 1,
    kLogTypeWarning = 2,
    kLogTypeLog = 3,
    kLogTypeException = 4,
};

// Mode bits given by callers; only their groups matter to the sink.
enum LogModeFlags : uint32_t
{
    kLogModeError = 0x1,
    kLogModeAssert = 0x2,
    kLogModeLog = 0x4,
    kLogModeFatal = 0x10,
    kLogModeAssetImportError = 0x40,
    kLogModeAssetImportWarning = 0x80,
    kLogModeScriptingError = 0x100,
    kLogModeScriptingWarning = 0x200,
    kLogModeScriptingLog = 0x400,
    kLogModeScriptCompileError = 0x800,
    kLogModeScriptCompileWarning = 0x1000,
    kLogModeStickyError = 0x2000,
    kLogModeMayIgnoreLineNumber = 0x4000,
    kLogModeReportBug = 0x8000,
    kLogModeScriptingException = 0x20000,
};

// Mode values the engine passes.
constexpr uint32_t kLogEngineError = 0x1;
constexpr uint32_t kLogEngineInfo = 0x4;
constexpr uint32_t kLogScriptWarning = 0x200;
constexpr uint32_t kLogFatal = 0x8011;
constexpr uint32_t kLogManagedException = 0x20104;

LogType LogModeToLogType(uint32_t mode);

int LogMessage(const char* message, int32_t errorNum, const char* file, int32_t line, uint32_t mode,
               int32_t contextInstanceID, int32_t identifier);
int LogMessageString(const std::string& message, int32_t errorNum, const char* file, int32_t line, uint32_t mode,
                     int32_t contextInstanceID, int32_t identifier);

// consoleStackTrace may be null (no stack trace); an empty text counts as present.
void DispatchLogMessage(const char* message, const char* callbackStackTrace, const char* consoleStackTrace,
                        int32_t errorNum, const char* file, int32_t line, uint32_t mode, int32_t contextInstanceID,
                        int32_t identifier);

typedef void (*ScriptLogCallback)(const std::string& message, const std::string& stackTrace, LogType type);
// Installs (or with null removes) the script log callback. With anyThread false
// it only receives entries logged on the main thread.
void SetScriptLogCallback(ScriptLogCallback callback, bool anyThread);
ScriptLogCallback GetScriptLogCallback();

// One entry as the sink received it. The texts are never null and live only
// for the call.
struct LogEntryView
{
    const char* message;
    // What the script log callback gets (a managed exception's processed trace).
    const char* stackTrace;
    const char* file;
    int32_t line;
    uint32_t mode;
    LogType type;
    int32_t contextInstanceID;
};
// A test harness's view of every entry, whatever the console and the script
// log callback do with it: called beside the callback, on the logging thread
// (any thread), never for entries the sink drops as nested. Null removes it.
typedef void (*LogObserver)(const LogEntryView& entry);
void SetLogObserver(LogObserver observer);

// How many error, assert and exception entries this thread has logged (nested
// ones the sink drops included). A reader compares two counts to learn whether
// a piece of work it ran on this thread reported a failure.
uint64_t GetThreadErrorCount();

// Console text for lines that are not log entries; the caller writes its own line feeds.
void PrintConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Start-up failure lines are the only report of a failed start, so they bypass
// the console switch.
void PrintStartupFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The console switch. Closed at start: text is dropped, not kept. The manager
// table opens it once the player settings exist; tools and tests open it themselves.
void SetConsoleOpen(bool open);
bool IsConsoleOpen();

// With marks on, each entry's console text starts with its severity in
// brackets ("[Error] ", "[Assert] ", "[Warning] ", "[Log] ", "[Exception] "),
// so that a reader of the output tells an error from a script's Debug.Log.
// Off at start; the player turns it on.
void SetConsoleSeverityMarks(bool marks);

// printf-style formatting into a 10240-byte buffer; longer results are cut to 10239 characters.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string VFormatString(const char* format, va_list args);

constexpr size_t kFormatStringBufferSize = 10240;

// The main thread is recorded first thing in engine initialisation; the sink only compares against it.
void SetMainThreadID();
bool CurrentThreadIsMainThread();

#define VELTO_LOG_AT(msg, mode, ctx) LogMessageString((msg), 0, __FILE__, __LINE__, (mode), (ctx), 0)

#define ErrorString(msg) VELTO_LOG_AT(msg, kLogEngineError, 0)
#define ErrorStringObject(msg, instanceID) VELTO_LOG_AT(msg, kLogEngineError, (instanceID))
#define WarningString(msg) VELTO_LOG_AT(msg, kLogScriptWarning, 0)
#define WarningStringObject(msg, instanceID) VELTO_LOG_AT(msg, kLogScriptWarning, (instanceID))
#define LogString(msg) VELTO_LOG_AT(msg, kLogEngineInfo, 0)
#define FatalErrorString(msg) VELTO_LOG_AT(msg, kLogFatal, 0)

// The one failure shape: when cond holds, log msg (exactly as given, at the
// caller's line) and return the trailing argument; a void function passes none.
// A site that does more than log and return keeps its own if block.
#define VELTO_LOG_RETURN_IF(cond, msg, mode, ctx, ...)                                                                 \
    do                                                                                                                 \
    {                                                                                                                  \
        if (cond)                                                                                                      \
        {                                                                                                              \
            VELTO_LOG_AT(msg, mode, ctx);                                                                              \
            return __VA_ARGS__;                                                                                        \
        }                                                                                                              \
    } while (0)
#define ErrorReturnIf(cond, msg, ...) VELTO_LOG_RETURN_IF(cond, msg, kLogEngineError, 0, __VA_ARGS__)
#define ErrorObjectReturnIf(cond, msg, instanceID, ...)                                                                \
    VELTO_LOG_RETURN_IF(cond, msg, kLogEngineError, (instanceID), __VA_ARGS__)
#define WarningReturnIf(cond, msg, ...) VELTO_LOG_RETURN_IF(cond, msg, kLogScriptWarning, 0, __VA_ARGS__)
#define LogReturnIf(cond, msg, ...) VELTO_LOG_RETURN_IF(cond, msg, kLogEngineInfo, 0, __VA_ARGS__)

// A failed internal check logs the condition's text and the code carries on.
#define Assert(cond)                                                                                                   \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!(cond))                                                                                                   \
            LogMessage(#cond, 0, __FILE__, __LINE__, kLogEngineError, 0, 0);                                           \
    } while (0)
// The inverted form: logs the condition's text when it holds ("rc != 0").
#define AssertIf(failure)                                                                                              \
    do                                                                                                                 \
    {                                                                                                                  \
        if (failure)                                                                                                   \
            LogMessage(#failure, 0, __FILE__, __LINE__, kLogEngineError, 0, 0);                                        \
    } while (0)
#define AssertMsg(cond, msg)                                                                                           \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!(cond))                                                                                                   \
            VELTO_LOG_AT(msg, kLogEngineError, 0);                                                                     \
    } while (0)
