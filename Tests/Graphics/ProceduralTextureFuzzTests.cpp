// Reading damaged ProceduralTexture data: seeded mutations of valid streams
// (the baked parameters and the baked byte count planted with values at and
// beyond their limits, bytes flipped, streams cut short) are read into fresh
// textures, which are then uploaded. No upload may walk past the baked bytes
// (the sanitizer tree also checks every read the device makes).
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/ProceduralTexture.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Common/ObjectStream.h"
#include "Tests/Graphics/TextureTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
using ProceduralTextureFuzzBytes = std::vector<uint8_t>;

// With an empty name the baked byte count is the word at 64; the baked
// parameters are the four words before the last one.
constexpr size_t kBakedCountOffset = 64;
constexpr size_t kBakedParametersFromEnd = 20;

ProceduralTextureFuzzBytes MutateTexture(ProceduralTextureFuzzBytes bytes, std::mt19937& random)
{
    const int32_t interesting[] = {-1, 0,  1,   2,    3,    4,     5,     13,      14,         20,        21,       30,
                                   36, 37, 255, 1024, 9999, 10000, 10001, 0x10000, 0x40000000, INT32_MAX, INT32_MIN};
    const int edits = 1 + int(random() % 3);
    for (int e = 0; e < edits && !bytes.empty(); ++e)
    {
        switch (random() % 5)
        {
        case 0:
        case 1:
        {
            // One of the baked parameters, or the baked byte count.
            const size_t pick = random() % 5;
            const size_t at = pick == 4 ? kBakedCountOffset
                              : bytes.size() >= kBakedParametersFromEnd
                                  ? bytes.size() - kBakedParametersFromEnd + 4 * pick
                                  : 0;
            if (at + 4 <= bytes.size())
            {
                const int32_t value = interesting[random() % std::size(interesting)];
                std::memcpy(bytes.data() + at, &value, 4);
            }
            break;
        }
        case 2: bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8)); break;
        case 3: bytes.resize(random() % bytes.size()); break;
        default:
        {
            // A baked byte count a little short of, or beyond, the real one.
            if (kBakedCountOffset + 4 <= bytes.size())
            {
                uint32_t value = 0;
                std::memcpy(&value, bytes.data() + kBakedCountOffset, 4);
                value += uint32_t(random() % 17) - 8u;
                std::memcpy(bytes.data() + kBakedCountOffset, &value, 4);
            }
            break;
        }
        }
    }
    return bytes;
}

ProceduralTexture* NewProceduralTexture()
{
    auto* texture = static_cast<ProceduralTexture*>(
        Object::CreateByClassID(CLASS_ProceduralTexture, 0, nullptr, kCreateObjectDefault));
    texture->ResetToDefaults();
    return texture;
}
} // namespace

TEST_F(TextureFixture, ProceduralTextureMutatedStreamsReadAndUploadSafely)
{
    const TextureParameters seeds[] = {
        {8, 4, 4, kTexFormatRGBA32}, {16, 16, 1, kTexFormatETC1_RGB}, {8, 8, 4, kTexFormatPVRTC_RGBA4},
        {12, 6, 2, kTexFormatDXT1},  {5, 3, 3, kTexFormatAlpha8},     {4, 4, 3, kTexFormatRGB565},
    };
    std::vector<ProceduralTextureFuzzBytes> streams;
    for (const TextureParameters& seed : seeds)
    {
        ProceduralTexture* texture = NewProceduralTexture();
        texture->GetBakedParameters() = seed;
        texture->GetBakedData().assign(
            CalculateMipMapsSize(seed.width, seed.height, seed.textureFormat, seed.mipLevels), 0x5A);
        streams.push_back(WriteObject(*texture));
        Object::Destroy(texture);
    }

    const bool wasOpen = IsConsoleOpen();
    // Thousands of refusals go by.
    SetConsoleOpen(false);
    std::mt19937 random(20261214);
    int uploaded = 0;
    for (int iteration = 0; iteration < 4000; ++iteration)
    {
        const ProceduralTextureFuzzBytes bytes = MutateTexture(streams[size_t(iteration) % streams.size()], random);
        ProceduralTexture* texture = NewProceduralTexture();
        ASSERT_LE(ReadObject(*texture, bytes), bytes.size()) << "iteration " << iteration;
        device.uploads.clear();
        texture->AfterLoad(kAfterLoadFromFile);
        texture->UploadToGfxDevice();
        for (const TestGfxDevice::TextureUpload& upload : device.uploads)
        {
            ++uploaded;
            // Every level the device was told to read lies inside the baked bytes.
            ASSERT_LE(CalculateMipMapsSize(upload.width, upload.height, upload.format, upload.mipCount),
                      texture->GetBakedData().size())
                << "iteration " << iteration;
        }
        Object::Destroy(texture);
    }
    SetConsoleOpen(wasOpen);
    // The mutations leave a share of the streams readable, so uploads ran too.
    EXPECT_GT(uploaded, 400);
}
