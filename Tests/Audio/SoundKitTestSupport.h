#pragma once
// Shared pieces of the sound kit's tests: sounds written at test time into a
// temporary folder, and measurements of rendered output.

#include "Runtime/Audio/SoundKit.h"

#include <cstdint>
#include <string>
#include <vector>

namespace SoundKitTest
{

// A folder of its own for one test, removed with its contents at the end.
class SoundFolder
{
public:
    SoundFolder();
    ~SoundFolder();
    SoundFolder(const SoundFolder&) = delete;
    SoundFolder& operator=(const SoundFolder&) = delete;
    std::string Path() const { return m_Path; }
    std::string Path(const std::string& name) const { return m_Path + "/" + name; }

private:
    std::string m_Path;
};

struct SineSpec
{
    int sampleRate = 44100;
    int channels = 1;
    double seconds = 1.0;
    double frequency = 440.0;
    double amplitude = 0.5;
};

std::vector<float> MakeSine(const SineSpec& spec);
// Writes the samples with libsndfile in a major|subtype format; false when the
// library cannot write it.
bool WriteSound(const std::string& path, int sndfileFormat, const std::vector<float>& samples, int channels,
                int sampleRate);
// Writes the samples as headerless little-endian 16-bit PCM.
bool WriteRawPCM16(const std::string& path, const std::vector<float>& samples);
// A minimal Protracker module: one looping sample, one pattern, one note.
bool WriteMinimalMOD(const std::string& path);
std::vector<uint8_t> ReadFile(const std::string& path);

// RMS of one channel of interleaved frames [begin, end).
double ChannelRMS(const std::vector<float>& frames, int channels, int channel, size_t begin, size_t end);
// Positive-going zero crossings of one channel over [begin, end).
int RisingZeroCrossings(const std::vector<float>& frames, int channels, int channel, size_t begin, size_t end);
// Index of the first frame whose sample in that channel is not 0, or -1.
long FirstNonZeroFrame(const std::vector<float>& frames, int channels, int channel);

// A kit on the loopback output, initialised with 100 channels.
struct LoopbackKit
{
    explicit LoopbackKit(int sampleRate = 44100, int speakerMode = SoundKit::kSpeakerStereo);
    ~LoopbackKit();
    LoopbackKit(const LoopbackKit&) = delete;
    LoopbackKit& operator=(const LoopbackKit&) = delete;

    std::vector<float> Render(unsigned frames);
    SoundKit::Sound* Create(const std::string& path, unsigned mode, int suggestedType = 0);
    uint64_t Clock();

    SoundKit::System* system = nullptr;
    int channels = 2;
    SoundKit::Result initResult = SoundKit::kOK;
};

} // namespace SoundKitTest
