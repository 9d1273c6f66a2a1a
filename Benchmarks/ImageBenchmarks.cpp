// Images against their plain baselines, in one run: a same-format 1024 x 1024
// RGBA32 blit (a row copy) and an RGBA32 -> RGB565 conversion of the same
// size, each against one memcpy of the 4 MiB; EncodeToPNG of that image
// against zlib's compress2 at level 1 (the level the encoder uses) on the same
// bytes. Compare the rows of one run (ratios, not absolutes).
#include "Runtime/Graphics/Image.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace
{
constexpr int kSide = 1024;
constexpr size_t kBytes = size_t(kSide) * kSide * 4;

// A picture rather than noise, so compression has work of the usual kind:
// smooth gradients with a little grain.
const Image& GetPicture()
{
    static const Image* picture = [] {
        Image* image = new Image(kSide, kSide, kTexFormatRGBA32);
        std::mt19937 rng(7);
        for (int y = 0; y < kSide; ++y)
        {
            uint8_t* row = image->GetRowPtr(y);
            for (int x = 0; x < kSide; ++x)
            {
                const int grain = int(rng() % 8);
                row[x * 4 + 0] = uint8_t((x / 4 + grain) & 0xff);
                row[x * 4 + 1] = uint8_t((y / 4 + grain) & 0xff);
                row[x * 4 + 2] = uint8_t(((x + y) / 8) & 0xff);
                row[x * 4 + 3] = 255;
            }
        }
        return image;
    }();
    return *picture;
}

void BM_Memcpy4MiB(benchmark::State& state)
{
    const Image& source = GetPicture();
    std::vector<uint8_t> destination(kBytes, 0);
    for (auto _ : state)
    {
        std::memcpy(destination.data(), source.GetImageData(), kBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_Memcpy4MiB)->Unit(benchmark::kMicrosecond);

void BlitInto(benchmark::State& state, TextureFormat format)
{
    const Image& source = GetPicture();
    Image destination(kSide, kSide, format);
    for (auto _ : state)
    {
        destination.BlitImage(source, kImageBlitConvert);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

void BM_BlitSameFormatRGBA32(benchmark::State& state)
{
    BlitInto(state, kTexFormatRGBA32);
}
BENCHMARK(BM_BlitSameFormatRGBA32)->Unit(benchmark::kMicrosecond);

void BM_BlitRGBA32ToRGB565(benchmark::State& state)
{
    BlitInto(state, kTexFormatRGB565);
}
BENCHMARK(BM_BlitRGBA32ToRGB565)->Unit(benchmark::kMicrosecond);

void BM_Compress2Level1(benchmark::State& state)
{
    const Image& source = GetPicture();
    std::vector<uint8_t> compressed(compressBound(kBytes));
    for (auto _ : state)
    {
        uLongf length = compressed.size();
        if (compress2(compressed.data(), &length, source.GetImageData(), kBytes, 1) != Z_OK)
            state.SkipWithError("compress2 failed");
        benchmark::DoNotOptimize(length);
        state.counters["compressed_KiB"] = double(length) / 1024.0;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_Compress2Level1)->Unit(benchmark::kMillisecond);

void BM_EncodeToPNG(benchmark::State& state)
{
    const Image& source = GetPicture();
    std::vector<uint8_t> png;
    for (auto _ : state)
    {
        if (!source.EncodeToPNG(png))
            state.SkipWithError("encoding failed");
        benchmark::DoNotOptimize(png.data());
        state.counters["png_KiB"] = double(png.size()) / 1024.0;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_EncodeToPNG)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
