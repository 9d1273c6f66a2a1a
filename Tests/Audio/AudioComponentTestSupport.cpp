/*
 * Builds and tears down the small scenes that tests of audio components run in. The object model
 * has to be started first, because clips, managers and components are all created by class ID.
 * Game objects are then assembled from a Transform plus the requested components, and clips are
 * made from a generated sine that passes through a real WAV file. Teardown removes game objects
 * ahead of all other objects.
 */
#include "Tests/Audio/AudioComponentTestSupport.h"

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioRegistration.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/Audio/SoundKitTestSupport.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"

#include <sndfile.h>

#include <vector>

VELTO_IMPLEMENT_CLASS(AudioTest::TestLowPassFilter)

namespace AudioTest
{

float TestLowPassFilter::s_GainHF = 0.1f;

TestLowPassFilter::TestLowPassFilter(BaseAllocator* allocator, int32_t mode) : AudioFilter(allocator, mode)
{
    m_EffectType = SoundKit::kDSPTypeLowPass;
}

void TestLowPassFilter::ApplyParameters(SoundKit::DSP& dsp)
{
    // The gain is read at each call, so a new value reaches a unit only when its parameters are
    // next applied. It is static: filters share it, and a changed value stays for later tests
    // until it is set back.
    dsp.setParameter(SoundKit::kDSPParamBandGain, s_GainHF);
}

namespace
{
void DeclareAudioComponentTestClasses()
{
    TestLowPassFilter::DeclareClass();
}
} // namespace

void StartAudioComponentObjectModel()
{
    StartObjectModelForTests(&RegisterAudioClasses, &DeclareAudioComponentTestClasses);
}

Velto::GameObject* MakeObject(const char* name, const Vector3f& position, std::initializer_list<int32_t> classIDs)
{
    const char* const transformOnly[] = {"Transform", nullptr};
    Velto::GameObject* gameObject = CreateGameObjectWithComponents(name, transformOnly);
    // Placed before the other components are added, so that a component woken on being added
    // already finds the object at its position.
    TransformOf(*gameObject)->SetPosition(position);
    for (int32_t classID : classIDs)
        AddComponent(*gameObject, classID);
    return gameObject;
}

Velto::Component* AddComponent(Velto::GameObject& gameObject, int32_t classID)
{
    // The error text is dropped here; callers have only the returned pointer to go by.
    std::string error;
    return CreateAndAddComponent(gameObject, classID, nullptr, &error);
}

Transform* TransformOf(Velto::GameObject& gameObject)
{
    return gameObject.QueryComponent<Transform>();
}

AudioSource* SourceOf(Velto::GameObject& gameObject)
{
    return gameObject.QueryComponent<AudioSource>();
}

AudioListener* ListenerOf(Velto::GameObject& gameObject)
{
    return gameObject.QueryComponent<AudioListener>();
}

AudioClip* MakeSineClip(double frequency, double seconds, bool is3D)
{
    SoundKitTest::SoundFolder folder;
    SoundKitTest::SineSpec spec;
    spec.frequency = frequency;
    spec.seconds = seconds;
    const std::string path = folder.Path("sine.wav");
    // The spec's sample rate is left at its default, which has to agree with the 44100 written to
    // the header: one second made at 48000 would last 48000 / 44100, about 1.09 s, and sound
    // lower. A failed write gives a null clip.
    if (!SoundKitTest::WriteSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, SoundKitTest::MakeSine(spec), 1, 44100))
        return nullptr;
    auto* clip = static_cast<AudioClip*>(Object::CreateByClassID(CLASS_AudioClip, 0, nullptr, kCreateObjectDefault));
    clip->m_AudioData = SoundKitTest::ReadFile(path);
    // Type and format must match the 16-bit WAV written above, and all the fields are set before
    // LoadSound runs.
    clip->m_Type = SoundKit::kTypeWAV;
    clip->m_Format = SoundKit::kFormatPCM16;
    clip->m_3D = is3D;
    clip->LoadSound();
    return clip;
}

void MakeTimeManagers()
{
    auto* time =
        static_cast<TimeManager*>(Object::CreateByClassID(CLASS_TimeManager, 0, nullptr, kCreateObjectDefault));
    ManagerTable::Set(kTimeManager, time);
    time->ResetTime();
    auto* calls = static_cast<DelayedCallManager*>(
        Object::CreateByClassID(CLASS_DelayedCallManager, 0, nullptr, kCreateObjectDefault));
    ManagerTable::Set(kDelayedCallManager, calls);
}

} // namespace AudioTest

namespace AudioTest
{
void DestroyComponentsThenEverything()
{
    std::vector<Object*> gameObjects;
    Object::FindAllDerivedObjectPointers(CLASS_GameObject, &gameObjects, false);
    // IDs are kept because pointers would dangle: if a father and its child are both listed,
    // destroying the father frees the child too, and the later lookup of the child's ID gives null
    // and is skipped.
    std::vector<int32_t> ids;
    for (Object* gameObject : gameObjects)
        ids.push_back(gameObject->GetInstanceID());
    // A child goes with its father's hierarchy: look each one up again.
    for (int32_t id : ids)
        if (auto* gameObject = static_cast<Velto::GameObject*>(Object::LookupInstanceID(id)))
            DestroyGameObjectHierarchy(*gameObject);
    DestroyEverything();
}
} // namespace AudioTest
