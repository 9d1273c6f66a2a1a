// The largest texture the class takes: 10000 x 10000 RGBA32, 400 MB (more
// with the sanitizers' shadow memory). A program of its own, labelled
// large_memory, so that a runner short of memory can leave it out
// (ctest -LE large_memory).
#include "Tests/Graphics/Texture2DTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using Texture2DLargeTest = Texture2DFixture;
} // namespace

TEST_F(Texture2DLargeTest, InitTextureTakesTheLargestSize)
{
    Texture2D* texture = NewTexture2D();
    LogLines log;
    ASSERT_TRUE(texture->InitTexture(10000, 10000, kTexFormatRGBA32, 0, 1));
    EXPECT_TRUE(log.Take().empty());
    EXPECT_EQ(texture->GetCompleteImageSize(), 400000000);
    EXPECT_EQ(texture->GetDeviceWidth(), 16384);
    EXPECT_FALSE(texture->IsPowerOfTwo());
    // Both ends of the image are in the buffer (the sanitizer tree checks).
    uint8_t* pixels = texture->GetImageData();
    ASSERT_NE(pixels, nullptr);
    pixels[0] = 1;
    pixels[399999999] = 2;
    EXPECT_EQ(pixels[0] + pixels[399999999], 3);
}
