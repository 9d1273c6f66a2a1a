#pragma once
// The game's sounds, synthesised from fixed seeds (the same bytes every
// build) as mono 16-bit PCM WAV files at 22,050 Hz: the engine loop, rider
// voices, impacts, landings, crashes, finish jingles, three music loops and
// the menu sounds.
#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t kGameSoundRate = 22050;

struct GameSound
{
    // The clip's name and its Resources path below the sounds folder.
    std::string name;
    std::vector<int16_t> samples;
    // Music streams from its level's file; effects load whole.
    bool music = false;
};

// Every sound, in a fixed order.
std::vector<GameSound> SynthesiseGameSounds();

// The samples as a WAV file (RIFF, "fmt " PCM mono 16-bit, "data").
std::vector<uint8_t> WaveFileBytes(const std::vector<int16_t>& samples, int32_t rate);

// The engine loop's length in samples: whole periods of its tone.
int32_t EngineLoopPeriod();
