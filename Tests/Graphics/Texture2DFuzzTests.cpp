// Reading damaged Texture2D data: seeded mutations of valid streams (sizes,
// formats, counts, image sizes and the stored byte count planted with values
// at and beyond their limits, bytes flipped, streams cut short) are read into
// fresh textures, which are then uploaded and read back. Nothing may read or
// write outside its buffers (the sanitizer tree checks): a texture the reader
// keeps must hold every byte its images take.
#include "Runtime/Graphics/Image.h"
#include "Tests/Common/ObjectStream.h"
#include "Tests/Graphics/Texture2DTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

class Texture2DFuzzTest : public Texture2DFixture
{
protected:
    void SetUp() override
    {
        Texture2DFixture::SetUp();
        m_WasOpen = IsConsoleOpen();
        // Thousands of refusals go by.
        SetConsoleOpen(false);
    }
    void TearDown() override
    {
        SetConsoleOpen(m_WasOpen);
        Texture2DFixture::TearDown();
    }

private:
    bool m_WasOpen = false;
};

// The stored fields up to the image data are words from byte 4 (after an
// empty name) to byte 56; most edits land there.
Bytes Mutate(Bytes bytes, std::mt19937& random)
{
    const int32_t interesting[] = {-1,   0,     1,     2,       3,          4,         6,        16,   17,
                                   25,   29,    30,    34,      36,         37,        255,      1024, 4096,
                                   9999, 10000, 10001, 0x10000, 0x40000000, INT32_MAX, INT32_MIN};
    const int edits = 1 + int(random() % 3);
    for (int e = 0; e < edits && !bytes.empty(); ++e)
    {
        switch (random() % 5)
        {
        case 0:
        case 1:
        {
            const size_t word = 4 + 4 * (random() % 13);
            if (word + 4 <= bytes.size())
            {
                const int32_t value = interesting[random() % std::size(interesting)];
                std::memcpy(bytes.data() + word, &value, 4);
            }
            break;
        }
        case 2: bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8)); break;
        case 3: bytes.resize(random() % bytes.size()); break;
        default:
        {
            // A stored byte count a little short of, or beyond, what follows.
            const size_t at = 52;
            if (at + 4 <= bytes.size())
            {
                const int32_t value = int32_t(bytes.size() - 56) + int32_t(random() % 17) - 8;
                std::memcpy(bytes.data() + at, &value, 4);
            }
            break;
        }
        }
    }
    return bytes;
}
} // namespace

TEST_F(Texture2DFuzzTest, MutatedStreamsReadUploadAndExtractSafely)
{
    struct Seed
    {
        int width, height;
        TextureFormat format;
        int flags;
        int images;
    };
    const Seed seeds[] = {
        {12, 6, kTexFormatRGBA32, Texture2D::kMipMapFlag, 1},     {6, 6, kTexFormatETC1_RGB, 0, 1},
        {8, 8, kTexFormatPVRTC_RGBA4, Texture2D::kMipMapFlag, 1}, {16, 4, kTexFormatPVRTC_RGB2, 0, 2},
        {10, 10, kTexFormatDXT1, Texture2D::kMipMapFlag, 1},      {5, 3, kTexFormatAlpha8, 0, 6},
        {4, 4, kTexFormatRGB565, Texture2D::kMipMapFlag, 1},      {9, 5, kTexFormatTiled19, 0, 1},
    };
    std::vector<Bytes> streams;
    for (const Seed& seed : seeds)
    {
        Texture2D* texture = MakeTexture2D(seed.width, seed.height, seed.format, seed.flags, seed.images);
        streams.push_back(WriteObject(*texture));
        Object::Destroy(texture);
    }

    std::mt19937 random(20240917);
    int kept = 0;
    for (int iteration = 0; iteration < 4000; ++iteration)
    {
        const Bytes bytes = Mutate(streams[size_t(iteration) % streams.size()], random);
        Texture2D* texture = NewTexture2D();
        ASSERT_LE(ReadObject(*texture, bytes), bytes.size()) << "iteration " << iteration;
        if (texture->GetImageData())
        {
            ++kept;
            // Everything the images take lies inside what was stored.
            ASSERT_LE(int64_t(texture->GetCompleteImageSize()) * std::max(texture->GetImageCount(), 1),
                      int64_t(bytes.size()))
                << "iteration " << iteration;
        }
        texture->AfterLoad(kAfterLoadFromFile);
        Image image(5, 3, kTexFormatRGBA32);
        texture->ExtractImage(&image, 0);
        texture->ExtractImage(&image, texture->GetImageCount() - 1);
        Object::Destroy(texture);
        m_Texture2Ds.clear();
        device.uploads.clear();
        device.calls.clear();
    }
    // The mutations leave a share of the streams readable, so uploads ran too.
    EXPECT_GT(kept, 400);
}
