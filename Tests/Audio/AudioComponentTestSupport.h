#pragma once
// Shared pieces of the tests of sources, the listener and filters: a low-pass
// filter component of the tests' own (the engine has no concrete filter),
// game objects carrying audio components, sine clips, and the time and
// delayed-call managers the components read.

#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Math/Vector3.h"

#include <initializer_list>
#include <string>

class AudioClip;
class AudioListener;
class AudioSource;
class Transform;

namespace AudioTest
{

// A low-pass unit whose high-frequency gain the test chooses.
class TestLowPassFilter final : public AudioFilter
{
    VELTO_DECLARE_CLASS_WITH_ID(TestLowPassFilter, AudioFilter, 198, false)
public:
    TestLowPassFilter(BaseAllocator* allocator, int32_t mode);
    static float s_GainHF;

protected:
    void ApplyParameters(SoundKit::DSP& dsp) override;
};

// The object model with the audio library and the test filter.
void StartAudioComponentObjectModel();

// A new active game object at the position with a Transform and the classes' components.
Velto::GameObject* MakeObject(const char* name, const Vector3f& position, std::initializer_list<int32_t> classIDs);
Transform* TransformOf(Velto::GameObject& gameObject);
AudioSource* SourceOf(Velto::GameObject& gameObject);
AudioListener* ListenerOf(Velto::GameObject& gameObject);
// A new component on the object (woken as added at run time).
Velto::Component* AddComponent(Velto::GameObject& gameObject, int32_t classID);

// A clip of a mono sine at half scale, loaded into the manager's system.
AudioClip* MakeSineClip(double frequency, double seconds, bool is3D);

// The time manager (frame rate 50 until its first update) and the
// delayed-call manager in their slots.
void MakeTimeManagers();

} // namespace AudioTest

namespace AudioTest
{
// Components first (while the manager they talk to still exists), then every
// other object, as the player's shutdown does.
void DestroyComponentsThenEverything();
} // namespace AudioTest
