/*
 * Puts other functions in place of those the audio manager uses to open the sound kit, and gathers
 * log entries for the tests. The replacements are plain functions with no argument for a test
 * object, so they find it through file-wide pointers; only one recording kit and one log collector
 * can be in force at a time. A kit scope must exist before the manager loads, and
 * DestroyEverything should run before the scope ends.
 */
#include "Tests/Audio/AudioTestSupport.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"

namespace AudioTest
{

namespace
{
LogLines* gLines = nullptr;
RecordingSoundKit* gKit = nullptr;

SoundKit::Result RecordingDebugSetLevel(unsigned int level)
{
    return gKit->Record("Debug_SetLevel", " " + std::to_string(level));
}

SoundKit::Result RecordingSystemCreate(SoundKit::System** system)
{
    const SoundKit::Result r = gKit->Record("System_Create");
    *system = r == SoundKit::kOK ? gKit : nullptr;
    return r;
}

SoundKit::Result LoopbackSystemCreate(SoundKit::System** system)
{
    SoundKit::Result r = SoundKit::System_Create(system);
    if (r != SoundKit::kOK)
        return r;
    (*system)->setOutput(SoundKit::kOutputLoopback);
    return (*system)->setLoopbackFormat(44100, SoundKit::kSpeakerStereo);
}
} // namespace

LogLines::LogLines()
{
    // Set before the observer is installed, and cleared after it is removed, so an entry finds its
    // collector.
    gLines = this;
    SetLogObserver(&LogLines::Observe);
}

LogLines::~LogLines()
{
    SetLogObserver(nullptr);
    gLines = nullptr;
}

void LogLines::Observe(const LogEntryView& entry)
{
    if (!gLines)
        return;
    std::lock_guard<std::mutex> lock(gLines->m_Mutex);
    gLines->m_Lines.push_back(Line{entry.message, entry.file, entry.mode});
}

std::vector<LogLines::Line> LogLines::Get()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Lines;
}

int LogLines::Count(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    int n = 0;
    for (const Line& line : m_Lines)
        n += line.message.find(text) != std::string::npos;
    return n;
}

RecordingKitScope::RecordingKitScope(RecordingSoundKit& kit)
{
    gKit = &kit;
    SoundKitEntryPoints entry;
    entry.debugSetLevel = &RecordingDebugSetLevel;
    entry.systemCreate = &RecordingSystemCreate;
    SetSoundKitEntryPoints(&entry);
}

RecordingKitScope::~RecordingKitScope()
{
    SetSoundKitEntryPoints(nullptr);
    gKit = nullptr;
}

LoopbackKitScope::LoopbackKitScope()
{
    // Only the creation of the system is replaced; the debug entry keeps its default.
    SoundKitEntryPoints entry;
    entry.systemCreate = &LoopbackSystemCreate;
    SetSoundKitEntryPoints(&entry);
}

LoopbackKitScope::~LoopbackKitScope()
{
    SetSoundKitEntryPoints(nullptr);
}

std::vector<float> LoopbackKitScope::Render(unsigned frames)
{
    // Starts as zeros, two floats a frame, so without a system the result is silence.
    std::vector<float> out(size_t(frames) * 2);
    SoundKit::System* system = GetAudioSystem();
    if (system)
        system->renderLoopback(out.data(), frames);
    return out;
}

AudioManager* MakeManager()
{
    auto* manager =
        static_cast<AudioManager*>(Object::CreateByClassID(CLASS_AudioManager, 0, nullptr, kCreateObjectDefault));
    ManagerTable::Set(kAudioManager, manager);
    return manager;
}

void DestroyEverything()
{
    // Clips before the manager: their sounds belong to its system.
    std::vector<Object*> live;
    Object::FindAllDerivedObjectPointers(CLASS_AudioClip, &live, false);
    for (Object* object : live)
        Object::Destroy(object);
    // These pointers now lead to destroyed clips, so they must go before the second search fills
    // the list.
    live.clear();
    Object::FindAllDerivedObjectPointers(0, &live, false);
    for (Object* object : live)
        Object::Destroy(object);
    ManagerTable::Slots().fill(nullptr);
}

} // namespace AudioTest
