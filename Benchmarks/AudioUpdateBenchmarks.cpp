// The audio update's per-frame cost against bare OpenAL Soft. One iteration
// is one 20-ms frame with 64 playing 3D sources that move every frame:
//   Engine: each source's Transform moved, AudioManager::FixedUpdate and
//           AudioManager::Update (the sources' 3D updates, the listener's, the
//           kit's update with a rolloff callback per voice), then one 20-ms
//           render of the kit's loopback output;
//   Bare:   64 OpenAL sources on looping buffers, each given the same position
//           and gain, then the same 20-ms render.
// Compare the rows of one run (the ratio Engine / Bare, not absolutes).
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioRegistration.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Utilities/LogAssert.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

// Measures one moving 20-ms frame at a time, first set up through game objects and managers, then
// through plain OpenAL calls. Both paths loop the same generated sine, follow the same circular
// motion and finish a frame by rendering 882 stereo frames on a loopback device. The engine path
// gets its loopback device by registering its own system creation function before the audio
// manager loads. Setup and teardown lie outside the timed loops, and teardown runs from the
// dependent objects back to the managers they use.
constexpr int kRate = 44100;
constexpr int kSources = 64;
constexpr int kFramesPerUpdate = 882;

// One second of a 440-Hz sine as a 16-bit mono WAV file in memory.
std::vector<uint8_t> SineWAV()
{
    // One second holds 440 whole cycles, so the end of the buffer runs smoothly into its start
    // when looped.
    std::vector<int16_t> pcm(kRate);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / kRate));
    const auto dataBytes = static_cast<uint32_t>(pcm.size() * sizeof(int16_t));
    // The header takes 44 bytes and the samples 88200, which makes a file of 88244 bytes.
    std::vector<uint8_t> file(44 + dataBytes);
    // Copies integers in the host's byte order. WAV fields are little-endian, so this needs a
    // little-endian host.
    auto put32 = [&file](size_t at, uint32_t v) { std::memcpy(file.data() + at, &v, 4); };
    auto put16 = [&file](size_t at, uint16_t v) { std::memcpy(file.data() + at, &v, 2); };
    std::memcpy(file.data(), "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 36 + 88200 = 88236.
    put32(4, 36 + dataBytes);
    std::memcpy(file.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    // Format 1 is uncompressed PCM, followed by one channel; the byte rate is 44100 * 2 and a
    // sample frame takes 2 bytes. These fields must agree with the 16-bit mono samples above.
    put16(20, 1);
    put16(22, 1);
    put32(24, kRate);
    put32(28, kRate * 2);
    put16(32, 2);
    put16(34, 16);
    std::memcpy(file.data() + 36, "data", 4);
    put32(40, dataBytes);
    std::memcpy(file.data() + 44, pcm.data(), dataBytes);
    return file;
}

Vector3f PositionOf(int source, int update)
{
    // Steps of 0.1 radian spread 64 sources over about one full turn, at radius 5. Source 10 at
    // update 50 has angle 1.5 and sits near (0.35, 0, 4.99).
    const double angle = 0.1 * source + 0.01 * update;
    return Vector3f(static_cast<float>(5.0 * std::cos(angle)), 0.0f, static_cast<float>(5.0 * std::sin(angle)));
}

float GainAt(float distance)
{
    // The tiny lower bound prevents a division by zero at the listener's position. At the radius
    // used here the gain is 0.2.
    return 1.0f / std::max(distance, 0.000001f);
}

SoundKit::Result LoopbackSystemCreate(SoundKit::System** system)
{
    // A failed creation is passed on before the system pointer is used. On success the output is
    // already set to loopback when the caller receives the system, so the caller's own start-up
    // code needs no special case.
    SoundKit::Result r = SoundKit::System_Create(system);
    if (r != SoundKit::kOK)
        return r;
    (*system)->setOutput(SoundKit::kOutputLoopback);
    return (*system)->setLoopbackFormat(kRate, SoundKit::kSpeakerStereo);
}

void StartObjectModel()
{
    // Class registration and the tables built from it are set up once per process, while the
    // benchmark function itself may be entered repeatedly.
    static const bool started = [] {
        SetMainThreadID();
        RegisterAudioClasses();
        RegisterAllEngineClasses();
        Object::RunClassInitializers();
        InitializeEngineMessages();
        ManagerTable::InitClassIDs();
        Object::RunClassPostInitializers();
        BuildEngineMessageTables();
        return true;
    }();
    (void)started;
}

Velto::GameObject* MakeObject(const char* name, const Vector3f& position, int32_t classID)
{
    const char* const transformOnly[] = {"Transform", nullptr};
    Velto::GameObject* gameObject = CreateGameObjectWithComponents(name, transformOnly);
    // The Transform is placed before the audio component is added, so the component starts out on
    // an object that already has its position.
    gameObject->QueryComponent<Transform>()->SetPosition(position);
    std::string error;
    CreateAndAddComponent(*gameObject, classID, nullptr, &error);
    return gameObject;
}

void Engine(benchmark::State& state)
{
    StartObjectModel();
    SoundKitEntryPoints entry;
    entry.systemCreate = &LoopbackSystemCreate;
    // Has to come before the manager's AfterLoad, after which the sound system is expected to
    // exist.
    SetSoundKitEntryPoints(&entry);
    auto* time =
        static_cast<TimeManager*>(Object::CreateByClassID(CLASS_TimeManager, 0, nullptr, kCreateObjectDefault));
    // The time manager is in its slot and reset before the audio manager is created and loaded.
    ManagerTable::Set(kTimeManager, time);
    time->ResetTime();
    auto* manager =
        static_cast<AudioManager*>(Object::CreateByClassID(CLASS_AudioManager, 0, nullptr, kCreateObjectDefault));
    ManagerTable::Set(kAudioManager, manager);
    manager->AfterLoad(kAfterLoadFromFile);
    // No system after loading means the device could not be started, so the row is reported as
    // skipped.
    if (!manager->GetSystem())
    {
        state.SkipWithError("no loopback device");
        return;
    }
    auto* clip = static_cast<AudioClip*>(Object::CreateByClassID(CLASS_AudioClip, 0, nullptr, kCreateObjectDefault));
    // The bytes and their type must be in place before LoadSound turns them into a sound.
    clip->m_AudioData = SineWAV();
    clip->m_Type = SoundKit::kTypeWAV;
    clip->LoadSound();
    std::vector<Velto::GameObject*> objects;
    // The listener stays at the origin: it goes into objects for teardown but not into transforms,
    // which the timed loop moves.
    objects.push_back(MakeObject("ear", Vector3f(0, 0, 0), CLASS_AudioListener));
    std::vector<Transform*> transforms;
    for (int i = 0; i < kSources; ++i)
    {
        Velto::GameObject* gameObject = MakeObject("source", PositionOf(i, 0), CLASS_AudioSource);
        objects.push_back(gameObject);
        auto* source = gameObject->QueryComponent<AudioSource>();
        // Leaves the explicit Play below as the one start of the source, after its clip and loop
        // flag are set.
        source->SetPlayOnAwake(false);
        source->SetClip(clip);
        source->SetLoop(true);
        source->Play(0);
        transforms.push_back(gameObject->QueryComponent<Transform>());
    }
    // An untimed update handles the freshly started sources, so that work does not fall into the
    // first measured frame.
    manager->Update();
    std::vector<float> out(static_cast<size_t>(kFramesPerUpdate) * 2);
    int update = 0;
    for (auto _ : state)
    {
        // The counter runs on across iterations, so the sources keep circling; the first timed
        // frame uses update 1, as in Bare.
        ++update;
        for (int i = 0; i < kSources; ++i)
            transforms[static_cast<size_t>(i)]->SetPosition(PositionOf(i, update));
        // Transforms move first, then the managers pass the new positions on, and the render comes
        // last so that it mixes this frame's state.
        manager->FixedUpdate();
        manager->Update();
        manager->GetSystem()->renderLoopback(out.data(), kFramesPerUpdate);
        benchmark::DoNotOptimize(out.data());
    }
    // The sources refer to the clip and are driven by the manager, so the objects are destroyed
    // before both.
    for (Velto::GameObject* gameObject : objects)
        DestroyGameObjectHierarchy(*gameObject);
    Object::Destroy(clip);
    // The slot is emptied before the manager is destroyed, so the table never holds a pointer to a
    // dead object; the time manager below is handled the same way.
    ManagerTable::Set(kAudioManager, nullptr);
    Object::Destroy(manager);
    ManagerTable::Set(kTimeManager, nullptr);
    Object::Destroy(time);
    SetSoundKitEntryPoints(nullptr);
}

void Bare(benchmark::State& state)
{
    ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
    // The zero-terminated list requests float stereo at the common rate without HRTF or limiter.
    // It also asks for 100 mono sources, enough for the 64 used here.
    const ALCint attrs[] = {ALC_FORMAT_TYPE_SOFT,
                            ALC_FLOAT_SOFT,
                            ALC_FORMAT_CHANNELS_SOFT,
                            ALC_STEREO_SOFT,
                            ALC_FREQUENCY,
                            kRate,
                            ALC_HRTF_SOFT,
                            ALC_FALSE,
                            ALC_OUTPUT_LIMITER_SOFT,
                            ALC_FALSE,
                            ALC_MONO_SOURCES,
                            100,
                            0};
    ALCcontext* context = device ? alcCreateContext(device, attrs) : nullptr;
    if (!context)
    {
        state.SkipWithError("no loopback device");
        if (device)
            alcCloseDevice(device);
        return;
    }
    alcMakeContextCurrent(context);
    // With OpenAL's distance model off, the gain from GainAt is the sole attenuation.
    alDistanceModel(AL_NONE);
    const std::vector<uint8_t> wav = SineWAV();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    // OpenAL expects bare samples, so the 44-byte header is skipped. The one buffer serves all 64
    // sources, just as the engine's sources share a single clip.
    alBufferData(buffer, AL_FORMAT_MONO16, wav.data() + 44, static_cast<ALsizei>(wav.size() - 44), kRate);
    std::vector<ALuint> sources(kSources);
    alGenSources(kSources, sources.data());
    for (ALuint source : sources)
    {
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcei(source, AL_LOOPING, AL_TRUE);
        alSourcePlay(source);
    }
    std::vector<float> out(static_cast<size_t>(kFramesPerUpdate) * 2);
    int update = 0;
    for (auto _ : state)
    {
        ++update;
        for (int i = 0; i < kSources; ++i)
        {
            const Vector3f p = PositionOf(i, update);
            alSourcef(sources[static_cast<size_t>(i)], AL_GAIN, GainAt(Magnitude(p)));
            // Negating z puts positive z in front of OpenAL's default listener, which faces
            // negative z.
            alSource3f(sources[static_cast<size_t>(i)], AL_POSITION, p.x, p.y, -p.z);
        }
        alcRenderSamplesSOFT(device, out.data(), kFramesPerUpdate);
        benchmark::DoNotOptimize(out.data());
    }
    // Sources are deleted first because a buffer in use by a source cannot be deleted; the context
    // is then released before it is destroyed, and the device closes last.
    alDeleteSources(kSources, sources.data());
    alDeleteBuffers(1, &buffer);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}

// An iteration stands for 20 ms of sound, so 200 microseconds would be 1 percent of real time.
BENCHMARK(Bare)->Unit(benchmark::kMicrosecond);
BENCHMARK(Engine)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
