/*
 * Gives sound tests known input, a kit to play it on and ways to measure what comes out.
 * SoundFolder owns a temporary folder, MakeSine fills interleaved floats, and the Write functions
 * turn samples or a hand-built module into files there. LoopbackKit sets up a system whose output
 * is pulled by Render, so the test decides how many frames pass, and Clock reads how far it has
 * come. The measuring functions take interleaved floats and count positions in frames, not in
 * floats.
 */
#include "Tests/Audio/SoundKitTestSupport.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace SoundKitTest
{

SoundFolder::SoundFolder()
{
    // mkdtemp needs the six X's at the end and overwrites them in place, so it gets a writable,
    // null-terminated copy rather than the string itself.
    std::string pattern = (std::filesystem::temp_directory_path() / "velto-audio-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const char* made = mkdtemp(buffer.data());
    m_Path = made ? made : pattern;
}

SoundFolder::~SoundFolder()
{
    // The overload with an error code reports failure through it instead of throwing, which a
    // destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(m_Path, ignored);
}

std::vector<float> MakeSine(const SineSpec& spec)
{
    // Rounds because the product can land just under a whole number: 400.0 / 44100 seconds times
    // 44100 must give 400 frames, not 399.
    const auto frames = static_cast<size_t>(std::lround(spec.seconds * spec.sampleRate));
    std::vector<float> out(frames * static_cast<size_t>(spec.channels));
    for (size_t i = 0; i < frames; ++i)
    {
        // The phase starts at 0, so frame 0 is exactly 0 and the first audible frame is frame 1.
        // Each channel gets the same value.
        const double v = spec.amplitude * std::sin(2.0 * M_PI * spec.frequency * static_cast<double>(i) /
                                                   static_cast<double>(spec.sampleRate));
        for (int c = 0; c < spec.channels; ++c)
            out[i * static_cast<size_t>(spec.channels) + static_cast<size_t>(c)] = static_cast<float>(v);
    }
    return out;
}

bool WriteSound(const std::string& path, int sndfileFormat, const std::vector<float>& samples, int channels,
                int sampleRate)
{
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = sndfileFormat;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        return false;
    // libsndfile counts frames here, so 88200 floats in two channels are 44100. The count must
    // match for the write to succeed.
    const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
    const bool ok = sf_writef_float(f, samples.data(), frames) == frames;
    sf_close(f);
    return ok;
}

bool WriteRawPCM16(const std::string& path, const std::vector<float>& samples)
{
    std::ofstream out(path, std::ios::binary);
    for (float s : samples)
    {
        // The clamp keeps the product within int16_t, as 1.5 would otherwise give 49150. A sample
        // of 0.5 becomes 16384.
        const auto v = static_cast<int16_t>(std::lrint(std::clamp(s, -1.0f, 1.0f) * 32767.0f));
        // Splitting by shifts gives low byte first on any host: 16384, or 0x4000, is written as 00
        // 40.
        const char bytes[2] = {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)};
        out.write(bytes, 2);
    }
    return static_cast<bool>(out);
}

bool WriteMinimalMOD(const std::string& path)
{
    constexpr int kSampleBytes = 256;
    // The header is a 20-byte title, 31 sample headers of 30 bytes, the song length and restart
    // bytes at 950 and 951, 128 orders, and the tag at 1080. The zero fill makes each order name
    // pattern 0.
    std::vector<uint8_t> mod(1084, 0);
    std::memcpy(mod.data(), "velto test", 10);
    // Sample 1: 256 bytes (128 words), volume 64, looping over all of it.
    uint8_t* s1 = mod.data() + 20;
    std::memcpy(s1, "square", 6);
    // Lengths are big-endian counts of 16-bit words, so 256 bytes are stored as 128.
    s1[22] = 0, s1[23] = kSampleBytes / 2;
    s1[24] = 0; // finetune
    s1[25] = 64; // volume
    s1[26] = 0, s1[27] = 0;
    s1[28] = 0, s1[29] = kSampleBytes / 2;
    for (int i = 1; i < 31; ++i) // unused samples: loop length 1 word
        mod[20 + static_cast<size_t>(i) * 30 + 29] = 1;
    mod[950] = 1; // song length: one order
    mod[951] = 127; // restart
    std::memcpy(mod.data() + 1080, "M.K.", 4);
    // 64 rows of 4 channels with 4 bytes per cell, 1024 bytes in all, follow the header directly.
    std::vector<uint8_t> pattern(64 * 4 * 4, 0);
    // Row 0, channel 0: sample 1 at period 428; channel 1: speed 1 (short song).
    const int period = 428;
    // Period 428 is 0x1AC, so the first byte holds 1 and the second 0xAC. The high half of the
    // third byte is the low digit of the sample number.
    pattern[0] = static_cast<uint8_t>(period >> 8);
    pattern[1] = static_cast<uint8_t>(period & 0xff);
    pattern[2] = 0x10;
    pattern[4 + 2] = 0x0f;
    pattern[4 + 3] = 0x01;
    mod.insert(mod.end(), pattern.begin(), pattern.end());
    // Samples are signed bytes: 16 of -96, then 16 of 96. Eight such cycles fill the 256 bytes, so
    // the loop joins without a break.
    for (int i = 0; i < kSampleBytes; ++i)
        mod.push_back(static_cast<uint8_t>((i / 16) % 2 ? 0x60 : 0xa0));
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(mod.data()), static_cast<std::streamsize>(mod.size()));
    return static_cast<bool>(out);
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    // A file that cannot be opened gives an empty vector, not an error.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double ChannelRMS(const std::vector<float>& frames, int channels, int channel, size_t begin, size_t end)
{
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i)
    {
        const double v = frames[i * static_cast<size_t>(channels) + static_cast<size_t>(channel)];
        sum += v * v;
    }
    // An empty range answers 0 instead of dividing by zero.
    return end > begin ? std::sqrt(sum / static_cast<double>(end - begin)) : 0.0;
}

int RisingZeroCrossings(const std::vector<float>& frames, int channels, int channel, size_t begin, size_t end)
{
    int count = 0;
    for (size_t i = begin + 1; i < end; ++i)
    {
        const float a = frames[(i - 1) * static_cast<size_t>(channels) + static_cast<size_t>(channel)];
        const float b = frames[i * static_cast<size_t>(channels) + static_cast<size_t>(channel)];
        // A sample of exactly 0 counts as the end of the rise, so -0.1, 0, 0.1 is one crossing,
        // and a waveform that starts at 0 gets none for its first frame.
        if (a < 0.0f && b >= 0.0f)
            ++count;
    }
    return count;
}

long FirstNonZeroFrame(const std::vector<float>& frames, int channels, int channel)
{
    const size_t n = frames.size() / static_cast<size_t>(channels);
    for (size_t i = 0; i < n; ++i)
        if (frames[i * static_cast<size_t>(channels) + static_cast<size_t>(channel)] != 0.0f)
            return static_cast<long>(i);
    return -1;
}

LoopbackKit::LoopbackKit(int sampleRate, int speakerMode)
{
    SoundKit::System_Create(&system);
    // Output and loopback format are chosen before init opens the output. A constructor cannot use
    // gtest's fatal assertions, so init's answer is kept for the test to check.
    system->setOutput(SoundKit::kOutputLoopback);
    system->setLoopbackFormat(sampleRate, speakerMode);
    initResult = system->init(100, 0, nullptr);
    // Sets how many floats one frame takes in Render's buffer. Modes not listed, stereo among
    // them, give two.
    switch (speakerMode)
    {
    case SoundKit::kSpeakerMono: channels = 1; break;
    case SoundKit::kSpeakerQuad: channels = 4; break;
    case SoundKit::kSpeaker5Point1: channels = 6; break;
    case SoundKit::kSpeaker7Point1: channels = 8; break;
    default: channels = 2; break;
    }
}

LoopbackKit::~LoopbackKit()
{
    system->close();
    system->release();
}

std::vector<float> LoopbackKit::Render(unsigned frames)
{
    // The fill value is not silence, so frames the kit leaves unwritten show up in a test that
    // expects zeros.
    std::vector<float> out(static_cast<size_t>(frames) * static_cast<size_t>(channels), 123.0f);
    system->renderLoopback(out.data(), frames);
    return out;
}

SoundKit::Sound* LoopbackKit::Create(const std::string& path, unsigned mode, int suggestedType)
{
    SoundKit::CreateSoundInfo info;
    info.suggestedSoundType = suggestedType;
    SoundKit::Sound* sound = nullptr;
    system->createSound(path.c_str(), mode, &info, &sound);
    return sound;
}

uint64_t LoopbackKit::Clock()
{
    unsigned hi = 0, lo = 0;
    system->getDSPClock(&hi, &lo);
    // The high half is widened before the shift, since shifting a 32-bit value by 32 bits is
    // undefined.
    return (static_cast<uint64_t>(hi) << 32) | lo;
}

} // namespace SoundKitTest
