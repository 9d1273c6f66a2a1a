// Texture work against a plain copy of the bytes it produces, measured in the
// same run: decoding a 512 x 512 PVRTC 4 bpp image and a 512 x 512 ETC1 image
// to RGBA32, each against a memcpy of the 1 MiB output. Compare the rows of
// one run. (Preparing the sources of a Texture2D upload joins this program
// with the texture class.)
#include "Runtime/Graphics/TextureDecompression.h"
#include "Runtime/Graphics/TextureFormat.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
constexpr int kSize = 512;
constexpr size_t kOutputBytes = size_t(kSize) * kSize * 4;

// Any bytes are valid PVRTC and ETC1 blocks.
std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& byte : bytes)
        byte = uint8_t(random());
    return bytes;
}

void BM_Memcpy1MiB(benchmark::State& state)
{
    const std::vector<uint8_t> source = RandomBytes(kOutputBytes, 1);
    std::vector<uint8_t> destination(kOutputBytes);
    for (auto _ : state)
    {
        std::memcpy(destination.data(), source.data(), kOutputBytes);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kOutputBytes));
}

void Decode(benchmark::State& state, TextureFormat format)
{
    const std::vector<uint8_t> source = RandomBytes(GetTextureFormatImageSize(kSize, kSize, format), 2);
    std::vector<uint8_t> destination(kOutputBytes);
    for (auto _ : state)
    {
        if (!DecompressPVRTCAndETC1(format, kSize, kSize, source.data(), source.size(), kSize, kSize,
                                    destination.data()))
        {
            state.SkipWithError("decoding refused");
            break;
        }
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kOutputBytes));
}

void BM_DecodePVRTC4bpp512(benchmark::State& state)
{
    Decode(state, kTexFormatPVRTC_RGBA4);
}

void BM_DecodeETC1_512(benchmark::State& state)
{
    Decode(state, kTexFormatETC1_RGB);
}
} // namespace

BENCHMARK(BM_Memcpy1MiB);
BENCHMARK(BM_DecodePVRTC4bpp512);
BENCHMARK(BM_DecodeETC1_512);

BENCHMARK_MAIN();
