#include "Tests/GfxDevice/TestGfxDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

// The loading thread makes texture identifiers while the main thread does too.
TEST(GfxTextureIDs, TwoThreadsNeverGetTheSameIdentifier)
{
    TestGfxDevice device;
    constexpr int kPerThread = 20000;
    std::vector<TextureID> first(kPerThread), second(kPerThread);
    std::thread other([&] {
        for (TextureID& id : second)
            id = device.CreateTextureID();
    });
    for (TextureID& id : first)
        id = device.CreateTextureID();
    other.join();

    std::vector<TextureID> all(first);
    all.insert(all.end(), second.begin(), second.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    // Every identifier from 1 up was handed out exactly once.
    EXPECT_EQ(all.front(), 1u);
    EXPECT_EQ(all.back(), TextureID(2 * kPerThread));
    // Each thread saw its own identifiers rising.
    EXPECT_TRUE(std::is_sorted(first.begin(), first.end()));
    EXPECT_TRUE(std::is_sorted(second.begin(), second.end()));
}
