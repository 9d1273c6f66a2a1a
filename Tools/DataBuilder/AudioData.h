#pragma once
// The data builder's audio: clips made from sound files, and the audio
// manager's settings. A clip's data goes into the streaming side file when it
// streams (m_Stream 2) from a level file written with that image
// (PlayerDataDescription::levelsWithStreamingResourceImage); otherwise inline.
#include "Runtime/Math/Vector3.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class AudioClip;
class AudioSource;
class Object;
class SerializedFileWriter;

// The kit's sound-type number of a sound file's bytes, from its header: WAV
// 20, AIFF 2, MPEG audio 13, Ogg Vorbis 14, FLAC 6; 0 when none matches.
int32_t SoundTypeOfData(const std::vector<uint8_t>& bytes);

struct AudioClipDescription
{
    std::string name;
    std::string soundFile;
    int32_t stream = 0; // 0 decode when loaded, 1 keep compressed, 2 stream from the side file
    bool is3D = true;
    bool useHardware = false;
};

// A new clip holding the file's bytes, with its type and sample format (2, 16-bit
// PCM, for WAV and AIFF); null with the reason when the file cannot be read or
// is no sound file the kit knows. The caller destroys it.
AudioClip* MakeAudioClip(const AudioClipDescription& description, std::string* error);
// The same from a sound file's bytes in memory (soundFile unused).
AudioClip* MakeAudioClipFromBytes(const AudioClipDescription& description, std::vector<uint8_t> bytes,
                                  std::string* error);

struct AudioManagerSettings
{
    float volume = 1.0f;
    float dopplerFactor = 1.0f;
    int32_t speakerMode = 2;
    float rolloffScale = 1.0f;
    int32_t dspBufferSize = 0;
};

// Sets the settings on the builder's audio manager (the object of manager slot 3).
void ConfigureAudioManager(Object& manager, const AudioManagerSettings& settings);

// A root game object at the position with a Transform and an audio source
// playing `clip` (set up further by `configure`, which may set any field), or
// with an audio listener; every object made goes into `made` and `level`.
// False when an object could not be made or written.
bool AddAudioSourceObject(SerializedFileWriter& level, std::vector<Object*>& made, const char* name,
                          const Vector3f& position, AudioClip& clip,
                          const std::function<void(AudioSource&)>& configure);
bool AddAudioListenerObject(SerializedFileWriter& level, std::vector<Object*>& made, const char* name,
                            const Vector3f& position);
