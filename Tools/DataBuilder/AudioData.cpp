#include "Tools/DataBuilder/AudioData.h"

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Utilities/File.h"

#include <algorithm>
#include <cstring>

namespace
{
bool StartsWith(const std::vector<uint8_t>& bytes, size_t at, const char* text)
{
    const size_t n = std::strlen(text);
    return bytes.size() >= at + n && std::memcmp(bytes.data() + at, text, n) == 0;
}
} // namespace

int32_t SoundTypeOfData(const std::vector<uint8_t>& bytes)
{
    if (StartsWith(bytes, 0, "RIFF") && StartsWith(bytes, 8, "WAVE"))
        return SoundKit::kTypeWAV;
    if (StartsWith(bytes, 0, "FORM") && (StartsWith(bytes, 8, "AIFF") || StartsWith(bytes, 8, "AIFC")))
        return SoundKit::kTypeAIFF;
    if (StartsWith(bytes, 0, "OggS"))
        return SoundKit::kTypeOggVorbis;
    if (StartsWith(bytes, 0, "fLaC"))
        return SoundKit::kTypeFLAC;
    // A tag, or straight away a frame's sync word.
    if (StartsWith(bytes, 0, "ID3") || (bytes.size() >= 2 && bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0))
        return SoundKit::kTypeMPEG;
    return SoundKit::kTypeUnknown;
}

AudioClip* MakeAudioClip(const AudioClipDescription& description, std::string* error)
{
    const int64_t length = GetFileLength(description.soundFile);
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(length, 0)));
    if (bytes.empty() || !ReadFileBytes(description.soundFile, bytes.data(), bytes.size()))
    {
        if (error)
            *error = "Cannot read the sound file '" + description.soundFile + "'";
        return nullptr;
    }
    const int32_t type = SoundTypeOfData(bytes);
    if (type == SoundKit::kTypeUnknown)
    {
        if (error)
            *error = "'" + description.soundFile + "' is no sound file the kit can play";
        return nullptr;
    }
    auto* clip = static_cast<AudioClip*>(Object::CreateByClassID(CLASS_AudioClip, 0, nullptr, 0));
    clip->ResetToDefaults();
    clip->SetName(description.name.c_str());
    clip->m_Type = type;
    clip->m_Format = type == SoundKit::kTypeWAV || type == SoundKit::kTypeAIFF ? SoundKit::kFormatPCM16 : 0;
    clip->m_Stream = description.stream;
    clip->m_3D = description.is3D;
    clip->m_UseHardware = description.useHardware;
    clip->m_AudioData = std::move(bytes);
    return clip;
}

void ConfigureAudioManager(Object& manager, const AudioManagerSettings& settings)
{
    auto& audio = static_cast<AudioManager&>(manager);
    audio.m_Volume = settings.volume;
    audio.m_DopplerFactor = settings.dopplerFactor;
    audio.m_DefaultSpeakerMode = settings.speakerMode;
    audio.m_RolloffScale = settings.rolloffScale;
    audio.m_DSPBufferSize = settings.dspBufferSize;
}
