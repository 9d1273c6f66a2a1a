// Texture work against a plain copy of the bytes it produces, measured in the
// same run: decoding a 512 x 512 PVRTC 4 bpp image and a 512 x 512 ETC1 image
// to RGBA32, each against a memcpy of the 1 MiB output; preparing both
// upload sources of a 1000 x 500 RGBA32 texture (the filtered scale and the
// padded copy, 1024 x 512 each) against a memcpy of its 2 MB of pixels.
// Compare the rows of one run.
#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureDecompression.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Shaders/ShaderRegistration.h"
#include "Tests/GfxDevice/TestGfxDevice.h"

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

constexpr int kTextureWidth = 1000;
constexpr int kTextureHeight = 500;
constexpr size_t kTextureBytes = size_t(kTextureWidth) * kTextureHeight * 4;

void BM_MemcpyTexture1000x500(benchmark::State& state)
{
    const std::vector<uint8_t> source = RandomBytes(kTextureBytes, 3);
    std::vector<uint8_t> destination(kTextureBytes);
    for (auto _ : state)
    {
        std::memcpy(destination.data(), source.data(), kTextureBytes);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTextureBytes));
}

// An upload to a device that keeps nothing: what remains is preparing the
// two sources of a size that is not a power of two.
void BM_PrepareUploadSources1000x500(benchmark::State& state)
{
    static const bool registered = [] {
        RegisterShaderClasses();
        RegisterAllEngineClasses();
        Object::RunClassInitializers();
        return true;
    }();
    (void)registered;
    TestGfxDevice device;
    device.keepUploadedPixels = false;
    SetGfxDevice(&device);
    auto* texture = static_cast<Texture2D*>(Object::CreateByClassID(CLASS_Texture2D, 0, nullptr, kCreateObjectDefault));
    if (!texture->InitTexture(kTextureWidth, kTextureHeight, kTexFormatRGBA32, 0, 1))
        state.SkipWithError("the texture was not made");
    const std::vector<uint8_t> pixels = RandomBytes(kTextureBytes, 4);
    std::memcpy(texture->GetImageData(), pixels.data(), kTextureBytes);
    for (auto _ : state)
    {
        texture->UploadTexture(true);
        device.uploads.clear();
        device.calls.clear();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTextureBytes));
    Object::Destroy(texture);
    SetGfxDevice(nullptr);
}
} // namespace

BENCHMARK(BM_Memcpy1MiB);
BENCHMARK(BM_DecodePVRTC4bpp512);
BENCHMARK(BM_DecodeETC1_512);
BENCHMARK(BM_MemcpyTexture1000x500);
BENCHMARK(BM_PrepareUploadSources1000x500);

BENCHMARK_MAIN();
