#pragma once
// Shared pieces of the audio manager's and clips' tests: the manager made
// over a recording kit or over the loopback kit, and every log line with its
// source path and severity.

#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Audio/RecordingSoundKit.h"

#include <mutex>
#include <string>
#include <vector>

namespace AudioTest
{

// Every log entry while in scope, from any thread.
class LogLines
{
public:
    struct Line
    {
        std::string message;
        std::string file;
        uint32_t mode;
    };
    LogLines();
    ~LogLines();
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;
    std::vector<Line> Get();
    // Lines holding the text.
    int Count(const std::string& text);

private:
    static void Observe(const LogEntryView& entry);
    std::mutex m_Mutex;
    std::vector<Line> m_Lines;
};

// The manager's kit entry points lead to `kit` (recorded as "Debug_SetLevel N"
// and "System_Create", failing on request like the kit's own calls) while in scope.
class RecordingKitScope
{
public:
    explicit RecordingKitScope(RecordingSoundKit& kit);
    ~RecordingKitScope();
    RecordingKitScope(const RecordingKitScope&) = delete;
    RecordingKitScope& operator=(const RecordingKitScope&) = delete;
};

// The manager's system is the real kit on the loopback output (44100 Hz stereo)
// while in scope, so tests can render what the manager plays.
class LoopbackKitScope
{
public:
    LoopbackKitScope();
    ~LoopbackKitScope();
    LoopbackKitScope(const LoopbackKitScope&) = delete;
    LoopbackKitScope& operator=(const LoopbackKitScope&) = delete;
    static std::vector<float> Render(unsigned frames);
};

// A fresh manager in slot 3 (not yet loaded); every live object is destroyed
// and the slots emptied at the end.
AudioManager* MakeManager();
void DestroyEverything();

} // namespace AudioTest
