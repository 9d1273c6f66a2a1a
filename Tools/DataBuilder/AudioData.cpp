/*
 * Tells a sound file's type from its first bytes, makes audio clips from such files, copies
 * settings into the audio manager, and adds game objects with a source or a listener to a level.
 * Clips made from a path and from memory share one route: the path version just reads the bytes
 * and passes them on. Both kinds of scene object go through one helper, which leaves the last
 * component out of the level so that the caller can finish it first.
 */
#include "Tools/DataBuilder/AudioData.h"

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Utilities/File.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace
{
bool StartsWith(const std::vector<uint8_t>& bytes, size_t at, const char* text)
{
    // The length is checked before the compare, so data too short to hold the text simply doesn't
    // match.
    const size_t n = std::strlen(text);
    return bytes.size() >= at + n && std::memcmp(bytes.data() + at, text, n) == 0;
}
} // namespace

int32_t SoundTypeOfData(const std::vector<uint8_t>& bytes)
{
    // Bytes 4 to 7 hold the chunk's size and are skipped. A RIFF file of another form matches
    // nothing further down and ends as unknown.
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
    // A negative length becomes 0, so a file whose length cannot be had and an empty file both
    // take the error path below.
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(length, 0)));
    if (bytes.empty() || !ReadFileBytes(description.soundFile, bytes.data(), bytes.size()))
    {
        if (error)
            *error = "Cannot read the sound file '" + description.soundFile + "'";
        return nullptr;
    }
    return MakeAudioClipFromBytes(description, std::move(bytes), error);
}

AudioClip* MakeAudioClipFromBytes(const AudioClipDescription& description, std::vector<uint8_t> bytes,
                                  std::string* error)
{
    // The type is settled before a clip exists, so a refusal leaves nothing to destroy, and before
    // the bytes are moved away.
    const int32_t type = SoundTypeOfData(bytes);
    if (type == SoundKit::kTypeUnknown)
    {
        if (error)
            *error = "'" + (description.soundFile.empty() ? description.name : description.soundFile) +
                     "' is no sound file the kit can play";
        return nullptr;
    }
    auto* clip = static_cast<AudioClip*>(Object::CreateByClassID(CLASS_AudioClip, 0, nullptr, 0));
    // Must come before the fields are set, or the defaults would overwrite them.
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
    // Unchecked cast: the object must be an AudioManager.
    auto& audio = static_cast<AudioManager&>(manager);
    audio.m_Volume = settings.volume;
    audio.m_DopplerFactor = settings.dopplerFactor;
    audio.m_DefaultSpeakerMode = settings.speakerMode;
    audio.m_RolloffScale = settings.rolloffScale;
    audio.m_DSPBufferSize = settings.dspBufferSize;
}

namespace
{
// A game object with a Transform at the position and one component of the class.
Velto::Component* AddAudioObject(SerializedFileWriter& level, std::vector<Object*>& made, const char* name,
                                 const Vector3f& position, int32_t classID)
{
    auto* gameObject = static_cast<Velto::GameObject*>(Object::CreateByClassID(CLASS_GameObject, 0, nullptr, 0));
    auto* transform = static_cast<Transform*>(Object::CreateByClassID(CLASS_Transform, 0, nullptr, 0));
    auto* component = static_cast<Velto::Component*>(Object::CreateByClassID(classID, 0, nullptr, 0));
    // Every object that was made is recorded before the null check below, so after a failure the
    // caller still finds the others in `made` and can destroy them.
    for (Object* object :
         {static_cast<Object*>(gameObject), static_cast<Object*>(transform), static_cast<Object*>(component)})
    {
        if (object)
        {
            object->ResetToDefaults();
            made.push_back(object);
        }
    }
    if (!gameObject || !transform || !component)
        return nullptr;
    gameObject->GetNameString() = name;
    gameObject->SetIsActiveInternal(true);
    transform->GetLocalPositionInternal() = position;
    // The link is made in both directions: the component points at its game object, and the game
    // object lists the component under its class. The transform is listed first.
    for (Velto::Component* part : {static_cast<Velto::Component*>(transform), component})
    {
        part->GetGameObjectReference() = gameObject;
        gameObject->GetComponentContainerInternal().push_back(
            Velto::GameObject::ComponentPair(part->GetClassID(), CachedPPtr<Velto::Component>(part)));
    }
    // The component is not added here. The caller sets its fields and then adds it, so it follows
    // the game object and the transform in the level.
    if (level.AddObject(*gameObject) == 0 || level.AddObject(*transform) == 0)
        return nullptr;
    return component;
}
} // namespace

bool AddAudioSourceObject(SerializedFileWriter& level, std::vector<Object*>& made, const char* name,
                          const Vector3f& position, AudioClip& clip, const std::function<void(AudioSource&)>& configure)
{
    auto* source = static_cast<AudioSource*>(AddAudioObject(level, made, name, position, CLASS_AudioSource));
    if (!source)
        return false;
    source->m_AudioClip = &clip;
    // Runs after the clip is assigned, so `configure` may replace it, and before the source is
    // added to the level.
    if (configure)
        configure(*source);
    return level.AddObject(*source) != 0;
}

bool AddAudioListenerObject(SerializedFileWriter& level, std::vector<Object*>& made, const char* name,
                            const Vector3f& position)
{
    Velto::Component* listener = AddAudioObject(level, made, name, position, CLASS_AudioListener);
    return listener && level.AddObject(*listener) != 0;
}
