// The sound kit's per-frame cost against bare OpenAL Soft. Both render 10 s
// of 44100-Hz stereo on a loopback device in 20-ms updates with 32 voices of
// decoded 16-bit mono sound placed in 3D:
//   Kit:  the kit's channels, each moved with set3DAttributes every update,
//         the kit's update (which asks the rolloff callback for every voice),
//         then the kit's render;
//   Bare: 32 OpenAL sources on static looping buffers, each given the same
//         gain and position every update, rendered with alcRenderSamplesSOFT.
// Compare the rows of one run (the ratio Kit / Bare, not absolutes).
#include "Runtime/Audio/SoundKit.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{

// Plays the same set of looping sine voices through two paths and times the rendering of a fixed
// stretch of sound. The helpers for samples, positions and gain are shared, so both paths get
// equal input. An iteration walks through 500 updates: move the voices, let the path process the
// changes, then pull 882 stereo frames into a float buffer. Loopback output means rendering
// happens when asked for and is not paced by a sound card.
constexpr int kRate = 44100;
constexpr int kVoices = 32;
constexpr int kUpdates = 500; // 10 s
constexpr int kFramesPerUpdate = 882;

std::vector<int16_t> SinePCM16(double hertz)
{
    std::vector<int16_t> out(kRate);
    // Fills exactly one second. The callers pass whole frequencies from 200 to 820 Hz, so the
    // buffer holds complete cycles and the loop point is seamless.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * hertz * static_cast<double>(i) / kRate));
    return out;
}

SoundKit::Vector PositionOf(int voice, int update)
{
    // Voices circle the origin at radius 5 in the horizontal plane. Voice 3 at update 10 has angle
    // 0.7 and sits near (3.82, 0, 3.22).
    const double angle = 0.2 * voice + 0.01 * update;
    return {static_cast<float>(5.0 * std::cos(angle)), 0.0f, static_cast<float>(5.0 * std::sin(angle))};
}

float Rolloff(SoundKit::Channel, float distance)
{
    // Distances below 1 count as 1, so the gain never exceeds 1 and zero is never a divisor. The
    // circle's radius of 5 gives 0.2.
    return 1.0f / std::max(distance, 1.0f);
}

void Kit(benchmark::State& state)
{
    SoundKit::System* system = nullptr;
    SoundKit::System_Create(&system);
    // The output type and format are chosen before init, which opens the output.
    system->setOutput(SoundKit::kOutputLoopback);
    system->setLoopbackFormat(kRate, SoundKit::kSpeakerStereo);
    if (system->init(100, 0, nullptr) != SoundKit::kOK)
    {
        state.SkipWithError("no loopback device");
        system->release();
        return;
    }
    system->set3DRolloffCallback(&Rolloff);
    std::vector<SoundKit::Sound*> sounds;
    std::vector<SoundKit::Channel> channels(kVoices);
    for (int i = 0; i < kVoices; ++i)
    {
        const std::vector<int16_t> pcm = SinePCM16(200.0 + 20.0 * i);
        // Raw samples carry no header, so the format, channel count and rate have to be given
        // here; the length is in bytes, 44100 * 2 = 88200.
        SoundKit::CreateSoundInfo info;
        info.length = static_cast<unsigned>(pcm.size() * sizeof(int16_t));
        info.format = SoundKit::kFormatPCM16;
        info.numChannels = 1;
        info.defaultFrequency = kRate;
        SoundKit::Sound* sound = nullptr;
        system->createSound(reinterpret_cast<const char*>(pcm.data()),
                            SoundKit::kMode3D | SoundKit::kModeLoopNormal | SoundKit::kModeOpenMemory |
                                SoundKit::kModeOpenRaw | SoundKit::kMode3DCustomRolloff,
                            &info, &sound);
        sounds.push_back(sound);
        system->playSound(SoundKit::kChannelFree, sound, false, &channels[static_cast<size_t>(i)]);
    }
    // Two floats per frame, for left and right.
    std::vector<float> out(static_cast<size_t>(kFramesPerUpdate) * 2);
    const SoundKit::Vector still{0, 0, 0};
    for (auto _ : state)
    {
        for (int u = 0; u < kUpdates; ++u)
        {
            for (int i = 0; i < kVoices; ++i)
            {
                const SoundKit::Vector p = PositionOf(i, u);
                // The positions are set before update, so the render that follows uses this step's
                // values.
                channels[static_cast<size_t>(i)].set3DAttributes(&p, &still);
            }
            system->update();
            system->renderLoopback(out.data(), kFramesPerUpdate);
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Sounds belong to the system, so they are released while it is still open.
    for (SoundKit::Sound* s : sounds)
        s->release();
    system->close();
    system->release();
}

void Bare(benchmark::State& state)
{
    ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
    // Asks for the same rate and stereo layout as the kit, with float samples to match the output
    // vector. HRTF and the output limiter are switched off to leave those stages out of the floor.
    // The final 0 ends the list.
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
    // Turns off OpenAL's own attenuation; otherwise distance would be applied on top of the gain
    // computed by Rolloff.
    alDistanceModel(AL_NONE);
    std::vector<ALuint> buffers(kVoices), sources(kVoices);
    alGenBuffers(kVoices, buffers.data());
    alGenSources(kVoices, sources.data());
    for (int i = 0; i < kVoices; ++i)
    {
        const std::vector<int16_t> pcm = SinePCM16(200.0 + 20.0 * i);
        // OpenAL copies the samples, so pcm may go out of scope after this pass.
        alBufferData(buffers[static_cast<size_t>(i)], AL_FORMAT_MONO16, pcm.data(),
                     static_cast<ALsizei>(pcm.size() * sizeof(int16_t)), kRate);
        alSourcei(sources[static_cast<size_t>(i)], AL_BUFFER, static_cast<ALint>(buffers[static_cast<size_t>(i)]));
        alSourcei(sources[static_cast<size_t>(i)], AL_LOOPING, AL_TRUE);
        alSourcePlay(sources[static_cast<size_t>(i)]);
    }
    std::vector<float> out(static_cast<size_t>(kFramesPerUpdate) * 2);
    for (auto _ : state)
    {
        for (int u = 0; u < kUpdates; ++u)
        {
            for (int i = 0; i < kVoices; ++i)
            {
                const SoundKit::Vector p = PositionOf(i, u);
                const float distance = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
                alSourcef(sources[static_cast<size_t>(i)], AL_GAIN, Rolloff(SoundKit::Channel(), distance));
                // OpenAL's default listener faces negative z, so z is negated to put positive z in
                // front.
                alSource3f(sources[static_cast<size_t>(i)], AL_POSITION, p.x, p.y, -p.z);
            }
            alcRenderSamplesSOFT(device, out.data(), kFramesPerUpdate);
        }
        benchmark::DoNotOptimize(out.data());
    }
    // A buffer still attached to a source cannot be deleted, so the sources go first.
    alDeleteSources(kVoices, sources.data());
    alDeleteBuffers(kVoices, buffers.data());
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}

// A reported time covers 500 updates: 50 ms would be 0.1 ms per update.
BENCHMARK(Bare)->Unit(benchmark::kMillisecond);
BENCHMARK(Kit)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
