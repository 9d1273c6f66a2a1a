/*
 * Synthesises the game's sounds in code and packs finished samples into WAV bytes. A generator
 * sums its waves as doubles at whatever loudness they reach, then hands them to ToPcm, which
 * scales them to a chosen peak and rounds them to 16 bits. SynthesiseGameSounds runs the
 * generators with fixed parameters and collects the results under their names. The only randomness
 * is SoundNoise, seeded anew for each burst, so adding or reordering sounds leaves the noise of
 * the others as it was.
 */
#include "Tools/GameContent/GameSounds.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
// The engine tone's period in samples (90 Hz) and the loop's count of them.
constexpr int32_t kEnginePeriod = 245;
// 22,050 / 245 is exactly 90 Hz, and 245 * 36 = 8,820 samples make a loop of 0.4 s.
constexpr int32_t kEnginePeriods = 36;

// A small seeded generator, so every build draws the same noise.
class SoundNoise
{
public:
    // A zero state would stay zero through every shift and xor below, so a zero seed becomes 1.
    explicit SoundNoise(uint32_t seed) : m_State(seed ? seed : 1u) {}
    // Uniform in [-1, 1).
    double Next()
    {
        m_State ^= m_State << 13;
        m_State ^= m_State >> 17;
        m_State ^= m_State << 5;
        return double(m_State) / 2147483648.0 - 1.0;
    }

private:
    uint32_t m_State;
};

std::vector<int16_t> ToPcm(const std::vector<double>& wave, double peak)
{
    std::vector<int16_t> samples(wave.size());
    // The tiny floor keeps the division below from being by zero when the wave is silent; an empty
    // wave gives an empty result.
    double loudest = 1e-9;
    for (const double value : wave)
        loudest = std::max(loudest, std::fabs(value));
    // The loudest sample lands on the peak whatever the wave's own scale: at peak 0.6 it becomes
    // 0.6 * 32767, rounded to 19660.
    for (size_t i = 0; i < wave.size(); ++i)
        samples[i] = int16_t(std::lround(std::clamp(wave[i] / loudest * peak, -1.0, 1.0) * 32767.0));
    return samples;
}

int32_t Samples(double seconds)
{
    return int32_t(std::lround(seconds * kGameSoundRate));
}

// Additive sawtooth (harmonics 1..8): whole periods join without a click.
std::vector<int16_t> EngineLoop()
{
    std::vector<double> wave(size_t(kEnginePeriod) * kEnginePeriods);
    for (size_t i = 0; i < wave.size(); ++i)
    {
        // Taking the phase from the index within the period, not from a running sum, makes all 36
        // periods identical, with no rounding drift to break the join at the loop's end.
        const double phase = double(i % kEnginePeriod) / kEnginePeriod;
        double value = 0.0;
        for (int harmonic = 1; harmonic <= 8; ++harmonic)
            value += std::sin((2.0 * std::numbers::pi) * harmonic * phase) / harmonic;
        wave[i] = value;
    }
    return ToPcm(wave, 0.6);
}

// A glottal pulse train through two resonators, its pitch gliding.
std::vector<int16_t> Voice(double seconds, double startPitch, double endPitch, double formant1, double formant2)
{
    const int32_t count = Samples(seconds);
    std::vector<double> wave(size_t(count), 0.0);
    double phase = 0.0;
    // Two-pole resonators.
    double y1[2] = {0.0, 0.0}, y2[2] = {0.0, 0.0};
    const double formants[2] = {formant1, formant2};
    for (int32_t i = 0; i < count; ++i)
    {
        const double t = double(i) / count;
        const double pitch = startPitch + (endPitch - startPitch) * t;
        // The phase is summed step by step because the pitch changes along the way; at 180 Hz a
        // pulse falls about every 122.5 samples.
        phase += pitch / kGameSoundRate;
        double source = 0.0;
        if (phase >= 1.0)
        {
            // Only the whole cycle is taken off. The fraction left over carries into the next one,
            // so the average pitch stays right although pulses fall on whole samples.
            phase -= 1.0;
            source = 1.0;
        }
        double out = 0.0;
        for (int f = 0; f < 2; ++f)
        {
            // The radius sets how long a pulse rings and must stay below 1, or the feedback would
            // grow without end; the angle puts the resonance at the formant's frequency.
            const double r = 0.97, theta = (2.0 * std::numbers::pi) * formants[f] / kGameSoundRate;
            const double y = source + 2.0 * r * std::cos(theta) * y1[f] - r * r * y2[f];
            // The older output has to take y1's value before y1 is overwritten.
            y2[f] = y1[f];
            y1[f] = y;
            out += y;
        }
        // Rise and fall.
        wave[size_t(i)] = out * std::sin((2.0 * std::numbers::pi) * 0.5 * t);
    }
    return ToPcm(wave, 0.7);
}

// Noise through a one-pole low-pass, decaying.
std::vector<int16_t> NoiseBurst(uint32_t seed, double seconds, double smoothing, double decay, double thump)
{
    SoundNoise noise(seed);
    const int32_t count = Samples(seconds);
    std::vector<double> wave(static_cast<size_t>(count));
    double filtered = 0.0;
    for (int32_t i = 0; i < count; ++i)
    {
        const double t = double(i) / kGameSoundRate;
        // A smoothing of 1 would pass the noise unchanged; the nearer to 0, the duller the sound,
        // as in the landings' 0.08 and 0.05.
        filtered += (noise.Next() - filtered) * smoothing;
        // The 55 Hz thump fades by its own rate and again by the burst's, so with a decay of 18 it
        // dies at 26 per second.
        const double low = thump * std::sin((2.0 * std::numbers::pi) * 55.0 * t) * std::exp(-t * 8.0);
        wave[size_t(i)] = (filtered + low) * std::exp(-t * decay);
    }
    return ToPcm(wave, 0.8);
}

// Notes given in semitones above A 220 Hz, each `noteSeconds` long.
std::vector<int16_t> Jingle(const std::vector<int>& notes, double noteSeconds)
{
    const int32_t perNote = Samples(noteSeconds);
    std::vector<double> wave;
    for (const int note : notes)
    {
        // Twelve semitones double the frequency: note 12 sounds at 440 Hz.
        const double frequency = 220.0 * std::pow(2.0, note / 12.0);
        for (int32_t i = 0; i < perNote; ++i)
        {
            const double t = double(i) / kGameSoundRate;
            // The attack reaches full level after 5 ms, while the decay runs from the note's
            // start.
            const double envelope = std::min(1.0, t * 200.0) * std::exp(-t * 5.0);
            wave.push_back(envelope * (std::sin((2.0 * std::numbers::pi) * frequency * t) +
                                       0.3 * std::sin((2.0 * std::numbers::pi) * 2 * frequency * t)));
        }
    }
    return ToPcm(wave, 0.7);
}

// A loop of chords (semitone offsets above A 110 Hz), each `chordSeconds`.
std::vector<int16_t> ChordLoop(const std::vector<std::vector<int>>& chords, double chordSeconds)
{
    const int32_t perChord = Samples(chordSeconds);
    std::vector<double> wave;
    for (const auto& chord : chords)
        for (int32_t i = 0; i < perChord; ++i)
        {
            const double t = double(i) / kGameSoundRate;
            // Soft edges, so the loop and the chord changes do not click.
            const double edge = std::min({1.0, t * 50.0, (chordSeconds - t) * 50.0});
            double value = 0.0;
            for (const int note : chord)
                value += std::sin((2.0 * std::numbers::pi) * 110.0 * std::pow(2.0, note / 12.0) * t);
            wave.push_back(edge * value);
        }
    return ToPcm(wave, 0.5);
}

// A short tone sweeping from one frequency to another.
std::vector<int16_t> Beep(double seconds, double from, double to, double square)
{
    const int32_t count = Samples(seconds);
    std::vector<double> wave(static_cast<size_t>(count));
    double phase = 0.0;
    for (int32_t i = 0; i < count; ++i)
    {
        const double t = double(i) / count;
        // The phase counts cycles, summed so that the sweep stays continuous while the frequency
        // moves.
        phase += (from + (to - from) * t) / kGameSoundRate;
        const double sine = std::sin((2.0 * std::numbers::pi) * phase);
        const double shaped = sine + square * (sine >= 0.0 ? 1.0 : -1.0);
        // The fades are fractions of the tone's length, not seconds: the first fortieth rises and
        // the last tenth falls.
        wave[size_t(i)] = shaped * std::min(1.0, (1.0 - t) * 10.0) * std::min(1.0, t * 40.0);
    }
    return ToPcm(wave, 0.6);
}
} // namespace

int32_t EngineLoopPeriod()
{
    // This is a single period, 245 samples, not the 8,820 of the whole loop.
    return kEnginePeriod;
}

std::vector<GameSound> SynthesiseGameSounds()
{
    std::vector<GameSound> sounds;
    sounds.push_back({"EngineLoop", EngineLoop()});
    sounds.push_back({"Voice1", Voice(0.45, 180.0, 260.0, 700.0, 1200.0)});
    sounds.push_back({"Voice2", Voice(0.35, 240.0, 160.0, 500.0, 1700.0)});
    sounds.push_back({"Voice3", Voice(0.55, 150.0, 300.0, 800.0, 1100.0)});
    sounds.push_back({"Impact1", NoiseBurst(11u, 0.25, 0.30, 18.0, 0.6)});
    sounds.push_back({"Impact2", NoiseBurst(12u, 0.20, 0.50, 24.0, 0.3)});
    sounds.push_back({"Impact3", NoiseBurst(13u, 0.30, 0.15, 14.0, 0.9)});
    sounds.push_back({"Landing1", NoiseBurst(21u, 0.18, 0.08, 20.0, 1.2)});
    sounds.push_back({"Landing2", NoiseBurst(22u, 0.22, 0.05, 16.0, 1.5)});
    sounds.push_back({"Crash1", NoiseBurst(31u, 0.9, 0.40, 4.0, 1.0)});
    sounds.push_back({"Crash2", NoiseBurst(32u, 1.1, 0.25, 3.0, 1.4)});
    sounds.push_back({"Finish1", Jingle({0, 4, 7, 12}, 0.15)});
    sounds.push_back({"Finish2", Jingle({0, 5, 9, 12, 17}, 0.12)});
    // The trailing true marks a sound as music; the effects leave the flag at its default of
    // false.
    sounds.push_back({"MenuMusic", ChordLoop({{0, 4, 7}, {5, 9, 12}, {7, 11, 14}, {0, 4, 7}}, 0.8), true});
    sounds.push_back({"CrashMusic", ChordLoop({{0, 3, 7}, {-2, 2, 5}, {-4, 0, 3}, {-5, -1, 2}}, 0.7), true});
    sounds.push_back({"FinishMusic", ChordLoop({{0, 4, 7}, {7, 11, 14}, {9, 12, 16}, {5, 9, 12}}, 0.6), true});
    sounds.push_back({"Click", NoiseBurst(41u, 0.03, 0.9, 120.0, 0.0)});
    sounds.push_back({"Select", Beep(0.08, 660.0, 990.0, 0.0)});
    sounds.push_back({"Focus", Beep(0.06, 880.0, 880.0, 0.0)});
    sounds.push_back({"Key", NoiseBurst(42u, 0.02, 0.6, 150.0, 0.0)});
    sounds.push_back({"Limit", Beep(0.12, 140.0, 120.0, 0.5)});
    return sounds;
}

std::vector<uint8_t> WaveFileBytes(const std::vector<int16_t>& samples, int32_t rate)
{
    std::vector<uint8_t> bytes;
    const auto text = [&bytes](const char* four) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(four[i]));
    };
    // Writing byte by byte, lowest first, gives WAV's little-endian order on any host.
    const auto u32 = [&bytes](uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(value >> (8 * i)));
    };
    const auto u16 = [&bytes](uint16_t value) {
        bytes.push_back(uint8_t(value));
        bytes.push_back(uint8_t(value >> 8));
    };
    const uint32_t dataSize = uint32_t(samples.size() * 2);
    text("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make the 36.
    u32(36 + dataSize);
    text("WAVE");
    text("fmt ");
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(uint32_t(rate));
    u32(uint32_t(rate) * 2);
    u16(2);
    u16(16);
    text("data");
    u32(dataSize);
    for (const int16_t sample : samples)
        u16(uint16_t(sample));
    return bytes;
}
