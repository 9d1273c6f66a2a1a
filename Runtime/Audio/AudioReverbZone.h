#pragma once
// A reverb zone: one of the kit's 3D reverbs around a game object's
// transform, full inside the minimum distance and fading out towards the
// maximum, with the character of a preset or of 14 user values. Not an engine
// class: code makes it for a transform. While enabled it is in the audio
// manager's reverb-zone list, which gives it its per-frame update, a new
// reverb after a reload and its release when the system closes.

#include "Runtime/Audio/SoundKit.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Utilities/LinkedList.h"
#include "Runtime/Utilities/NonCopyable.h"

#include <cstdint>

class Transform;

class AudioReverbZone : private NonCopyable
{
public:
    enum : int32_t
    {
        kPresetOff = 0,
        kPresetHangar = 11,
        kPresetPsychotic = 26,
        // Any preset above the last published one uses the user values.
        kPresetUser = 27,
    };

    explicit AudioReverbZone(Transform& transform);
    // Leaves the list and releases the reverb.
    ~AudioReverbZone();

    // Join and leave the manager's list; enabling applies everything at once.
    void Enable();
    void Disable();
    bool IsEnabled() const { return m_Node.IsInList(); }

    // Makes the reverb when there is none, activates it and updates it; a
    // failed creation is logged and leaves the zone without a reverb.
    void ApplyAll();
    // The reverb follows the transform and takes the current properties.
    void UpdateReverb();
    void Update() { UpdateReverb(); }
    void Cleanup();
    SoundKit::ReverbProperties GetReverbProperties() const;
    // The properties of a preset: the published ones for 0..26, else the off
    // values with the user values put in.
    static SoundKit::ReverbProperties PresetProperties(int32_t preset, const SoundKit::ReverbProperties& user);

    // Calls the action for every live zone, listed or not.
    static void ForEachLive(void (*action)(AudioReverbZone&));

    SoundKit::Reverb* GetReverb() const { return m_Reverb; }

    float m_MinDistance = 10.0f;
    float m_MaxDistance = 15.0f;
    int32_t m_Preset = 1;
    // The 14 user values (with the renderer's extras left at their defaults).
    SoundKit::ReverbProperties m_User;

private:
    friend class AudioManager;
    PPtr<Transform> m_Transform;
    SoundKit::Reverb* m_Reverb = nullptr;
    ListNode<AudioReverbZone> m_Node;
};
