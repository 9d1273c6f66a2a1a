// The cooking stream: growth, typed round trips, bounded reads, and the
// stores whose sizes would not fit.
#include "Runtime/Dynamics/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace
{
// Keeps the block's filling from being optimised away.
volatile uint8_t gKeepFilled = 0;

TEST(MemoryStream, GrowsByTheBlockOrTwiceTheLengthAndWhenAWriteFillsIt)
{
    struct Case
    {
        const char* name;
        std::vector<uint32_t> writes;
        uint32_t capacity;
    };
    const Case cases[] = {
        {"nothing written", {}, 0},
        {"a first byte", {1}, 4096},
        {"a first 5000 bytes", {5000}, 10000},
        {"the block at once: one growth per store", {4096}, 4096},
        {"exactly what remains", {1, 4095}, 8192},
        {"one short of what remains", {1, 4094}, 4096},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MemoryStream stream;
        EXPECT_TRUE(stream.ownsBuffer());
        uint32_t written = 0;
        for (const uint32_t length : c.writes)
        {
            const std::vector<uint8_t> bytes(length, 0x5a);
            EXPECT_EQ(&stream.storeBuffer(bytes.data(), length), &stream);
            written += length;
        }
        EXPECT_EQ(stream.getCapacity(), c.capacity);
        EXPECT_EQ(stream.getWritePosition(), written);
        EXPECT_FALSE(stream.hasFailed());
    }
}

TEST(MemoryStream, TypedValuesRoundTripInOrder)
{
    MemoryStream stream;
    stream.storeByte(0xab).storeWord(0xbeef).storeDword(0xdeadbeef).storeFloat(-1.25f).storeDouble(3.0e300);
    EXPECT_EQ(stream.getWritePosition(), 1u + 2u + 4u + 4u + 8u);
    EXPECT_EQ(stream.readByte(), 0xab);
    EXPECT_EQ(stream.readWord(), 0xbeef);
    EXPECT_EQ(stream.readDword(), 0xdeadbeefu);
    EXPECT_EQ(stream.readFloat(), -1.25f);
    EXPECT_EQ(stream.readDouble(), 3.0e300);
    EXPECT_EQ(stream.getReadPosition(), stream.getWritePosition());
}

TEST(MemoryStream, ReadsStopAtTheCapacityAndUnwrittenBytesAreZero)
{
    // A freed block full of old bytes, which the stream's first growth is likely to get back.
    {
        std::unique_ptr<uint8_t[]> old(new uint8_t[4096]);
        std::memset(old.get(), 0xee, 4096);
        gKeepFilled = old[17];
    }
    MemoryStream stream;
    stream.storeDword(7);
    // Past the written bytes but within the capacity: zeros, not old heap bytes.
    stream.readDword();
    EXPECT_EQ(stream.readDword(), 0u);
    std::vector<uint8_t> rest(stream.getCapacity() - stream.getReadPosition(), 0xff);
    stream.readBuffer(rest.data(), static_cast<uint32_t>(rest.size()));
    EXPECT_EQ(stream.getReadPosition(), stream.getCapacity());
    for (const uint8_t byte : rest)
        ASSERT_EQ(byte, 0);

    // Past the capacity: nothing copied, the position stays, a typed read gives 0.
    uint8_t untouched[4] = {1, 2, 3, 4};
    stream.readBuffer(untouched, 1);
    EXPECT_EQ(untouched[0], 1);
    EXPECT_EQ(stream.getReadPosition(), stream.getCapacity());
    EXPECT_EQ(stream.readDword(), 0u);
    // A length that would wrap the position past the check.
    MemoryStream small;
    small.storeDword(1);
    small.readDword();
    small.readBuffer(untouched, std::numeric_limits<uint32_t>::max() - 2);
    EXPECT_EQ(small.getReadPosition(), 4u);
    EXPECT_EQ(untouched[0], 1);
}

TEST(MemoryStream, AStoreWhoseGrowthDoesNotFitCopiesNothingAndFails)
{
    MemoryStream stream;
    stream.storeDword(42);
    const uint8_t source[16] = {};
    // Twice this length wraps in 32 bits to a small block; the copy would overrun it.
    stream.storeBuffer(source, 0x80000010u);
    EXPECT_TRUE(stream.hasFailed());
    EXPECT_EQ(stream.getWritePosition(), 4u);
    EXPECT_EQ(stream.getCapacity(), 4096u);
    EXPECT_EQ(stream.readDword(), 42u);
}

TEST(MemoryStream, OverABorrowedBufferUntilItGrows)
{
    uint8_t borrowed[8] = {9, 0, 0, 0, 0, 0, 0, 0};
    MemoryStream stream(borrowed, sizeof(borrowed));
    EXPECT_FALSE(stream.ownsBuffer());
    EXPECT_EQ(stream.readDword(), 9u);
    stream.storeDword(5);
    EXPECT_EQ(borrowed[0], 5) << "writes go into the borrowed buffer while they fit";
    stream.storeDword(6); // fills it: grows into an owned copy
    EXPECT_TRUE(stream.ownsBuffer());
    EXPECT_EQ(stream.getCapacity(), 8u + 4096u);
    EXPECT_EQ(stream.getBuffer()[0], 5);
    EXPECT_EQ(borrowed[4], 0) << "the grown copy took the last write";
}

TEST(MemoryStream, InPlaceStoresGrowToExactlyTheRecordAndZeroARefusedOne)
{
    const auto fillWith = [](uint8_t value, uint32_t length) {
        return [value, length](uint8_t* bytes) {
            std::memset(bytes, value, length);
            return true;
        };
    };
    // After a typed store: the grown buffer is the old bytes plus the record, no more.
    MemoryStream stream;
    stream.storeDword(0x01020304);
    stream.storeInPlace(10000, fillWith(0x77, 10000));
    EXPECT_EQ(stream.getCapacity(), 10004u);
    EXPECT_EQ(stream.getWritePosition(), 10004u);
    EXPECT_EQ(stream.readDword(), 0x01020304u);
    std::vector<uint8_t> record(10000);
    stream.readBuffer(record.data(), 10000);
    EXPECT_EQ(std::vector<uint8_t>(10000, 0x77), record);

    // Within the capacity it writes where the stream stands, without growing.
    MemoryStream roomy;
    roomy.storeByte(1);
    const uint8_t* before = roomy.getBuffer();
    roomy.storeInPlace(100, fillWith(0x33, 100));
    EXPECT_EQ(roomy.getBuffer(), before);
    EXPECT_EQ(roomy.getCapacity(), 4096u);
    EXPECT_EQ(roomy.getBuffer()[100], 0x33);

    // A refused fill leaves zeros, not what it half wrote, and the position stays.
    MemoryStream refused;
    refused.storeInPlace(64, [](uint8_t* bytes) {
        std::memset(bytes, 0xee, 32);
        return false;
    });
    EXPECT_EQ(refused.getWritePosition(), 0u);
    EXPECT_FALSE(refused.hasFailed());
    ASSERT_EQ(refused.getCapacity(), 64u);
    for (uint32_t i = 0; i < 64; ++i)
        ASSERT_EQ(refused.getBuffer()[i], 0) << i;

    // An end past 32 bits fails the stream without calling the fill.
    bool called = false;
    stream.storeInPlace(std::numeric_limits<uint32_t>::max(), [&](uint8_t*) { return called = true; });
    EXPECT_TRUE(stream.hasFailed());
    EXPECT_FALSE(called);
    EXPECT_EQ(stream.getWritePosition(), 10004u);
}
} // namespace
