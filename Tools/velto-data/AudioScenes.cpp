// The sound scenes of `velto-data player-folder --sound` and `--sound-source`.
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioSource.h"
#include "Tools/DataBuilder/AudioData.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"
#include "Tools/velto-data/TestScenes.h"

#include <cstdio>
#include <string>

namespace
{
// The clip made again from the (already checked) sound file, written into `level`.
AudioClip* AddSoundClip(const AudioClipDescription& sound, SerializedFileWriter& level, BuiltObjects& made)
{
    // No reason is asked for here; on failure nothing is added and the caller gets null.
    AudioClip* clip = MakeAudioClip(sound, nullptr);
    if (!clip)
        return nullptr;
    made.push_back(clip);
    level.AddObject(*clip);
    return clip;
}
} // namespace

// Makes a trial clip only to learn whether the description is usable, then destroys it; the scenes
// below make their own. The reason for a refusal is printed here.
bool CheckSoundFile(const AudioClipDescription& sound)
{
    std::string reason;
    AudioClip* clip = MakeAudioClip(sound, &reason);
    if (!clip)
    {
        std::fprintf(stderr, "velto-data: %s\n", reason.c_str());
        return false;
    }
    Object::Destroy(clip);
    return true;
}

// The returned build holds its own copy of the description, so it can run after the caller's is
// gone.
SceneBuild SoundClipScene(const AudioClipDescription& sound)
{
    return [sound](SerializedFileWriter& level, SerializedFileWriter&, BuiltObjects& made) {
        (void)AddSoundClip(sound, level, made);
    };
}

// With the listener at the origin, x alone sets the distance: -5 puts the source 5 units away
// along -x. If the clip cannot be made, neither object is added.
SceneBuild SoundSourceScene(const AudioClipDescription& sound, float x)
{
    return [sound, x](SerializedFileWriter& level, SerializedFileWriter&, BuiltObjects& made) {
        AudioClip* clip = AddSoundClip(sound, level, made);
        if (!clip)
            return;
        AddAudioListenerObject(level, made, "Listener", Vector3f(0, 0, 0));
        AddAudioSourceObject(level, made, "Source", Vector3f(x, 0, 0), *clip, [](AudioSource& source) {
            source.m_Loop = true;
            source.m_PlayOnAwake = true;
            source.m_RolloffMode = AudioSource::kRolloffLogarithmic;
            source.m_MinDistance = 1.0f;
        });
    };
}
