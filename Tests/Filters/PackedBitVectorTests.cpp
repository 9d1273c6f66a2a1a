/*
 * Packs known floats, integers and quaternions into bit vectors and checks the chosen bit size,
 * the stored bits and the values that come back. The consistency test goes further: it sends a
 * packed vector through the binary writer into a memory cache, alters single bytes there and reads
 * it again, so that counts and data disagree the way a damaged file would make them. The curve
 * tests sit on top, since a compressed rotation curve keeps its times and slopes in such vectors.
 * Tests share no state; each builds its own vectors and curves.
 */
#include "Runtime/Filters/Mesh/CompressedMesh.h"
#include "Runtime/Serialize/BlockMemoryCacher.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
// Reads an item straight from the stored bytes, so the layout is checked without the class's own
// unpacking. Bits are numbered from the lowest bit of the first byte, and the item's lowest bit
// comes first. The caller keeps `first + bits` inside the data and `bits` at 32 or less.
uint32_t ItemBits(const PackedBitVector& vector, int first, int bits)
{
    uint32_t value = 0;
    for (int i = 0; i < bits; ++i)
    {
        const int bit = first + i;
        // The cast comes before the shift: for a 32-bit item the last bit moves by 31, which has
        // to happen in an unsigned type.
        value |= uint32_t((vector.GetData()[size_t(bit >> 3)] >> (bit & 7)) & 1) << i;
    }
    return value;
}

TEST(PackedBitVectorFloats, EightBitsTruncateAndUnpackOverTheRange)
{
    const float values[] = {0.0f, 0.5f, 1.0f};
    PackedBitVector vector(PackedBitVector::Form::kFloat);
    // With 8 bits the range 0..1 maps to 0..255. 0.5 lands on 127.5 and is cut to 127, where
    // rounding would give 128.
    vector.PackFloats(values, 3, 8, false);
    ASSERT_EQ(vector.GetBitSize(), 8);
    ASSERT_EQ(vector.GetData(), (std::vector<uint8_t>{0, 127, 255}));
    float out[3];
    // A count of -1 unpacks from the given item to the end, here all three.
    vector.UnpackFloats(out, 0, -1);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    EXPECT_NEAR(out[1], 127.0f / 255.0f, 1e-6f);
    EXPECT_FLOAT_EQ(out[2], 1.0f);
}

TEST(PackedBitVectorFloats, EqualValuesAndZeroBitsUnpackToTheStart)
{
    const float values[] = {2.5f, 2.5f, 2.5f, 2.5f};
    // Equal values leave a range of 0, so the scale from value to code has nothing to divide by.
    // Each item must still come back as exactly 2.5, with a fixed bit size and with an adjusted
    // one.
    for (const bool adjust : {false, true})
    {
        PackedBitVector vector(PackedBitVector::Form::kFloat);
        vector.PackFloats(values, 4, 16, adjust);
        EXPECT_EQ(vector.GetRange(), 0.0f);
        // Range 0 has no logarithm: the adjusted size falls back to one bit.
        EXPECT_EQ(vector.GetBitSize(), adjust ? 1 : 16);
        float out[4] = {};
        vector.UnpackFloats(out, 0, -1);
        for (const float v : out)
            EXPECT_EQ(v, 2.5f);
    }
    PackedBitVector zeroBits(PackedBitVector::Form::kFloat);
    // With no bits per item there is no code to read, and the start value alone has to supply the
    // result.
    zeroBits.PackFloats(values, 4, 0, false);
    float out[4] = {};
    zeroBits.UnpackFloats(out, 0, -1);
    for (const float v : out)
        EXPECT_EQ(v, 2.5f);
}

TEST(PackedBitVectorFloats, AdjustedBitSizeStaysWithinAByte)
{
    // A tiny range would give a negative size, a huge one more than 32.
    const float tiny[] = {0.0f, 1e-30f};
    PackedBitVector small(PackedBitVector::Form::kFloat);
    small.PackFloats(tiny, 2, 16, true);
    EXPECT_EQ(small.GetBitSize(), 1);
    const float huge[] = {-3e38f, 3e38f};
    PackedBitVector large(PackedBitVector::Form::kFloat);
    large.PackFloats(huge, 2, 16, true);
    EXPECT_EQ(large.GetBitSize(), 1); // the range overflows to infinity
    const float wide[] = {0.0f, 65536.0f};
    PackedBitVector clamped(PackedBitVector::Form::kFloat);
    // The range of 65536 would raise the requested 20 bits beyond 32, the most an item can hold,
    // so the size stops there.
    clamped.PackFloats(wide, 2, 20, true);
    EXPECT_EQ(clamped.GetBitSize(), 32);
    float out[2];
    clamped.UnpackFloats(out, 0, -1);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 65536.0f);
    // The second item starts at bit 32 and holds the largest code. 2^32 - 1 has no exact float and
    // rounds up to 2^32, which no longer fits in uint32_t, so a plain float scaling would not
    // reliably give all ones here.
    EXPECT_EQ(ItemBits(clamped, 32, 32), 0xFFFFFFFFu);
}

TEST(PackedBitVectorFloats, UnpackFromAnItemStartsAtItsBits)
{
    // The range is 7 and 3 bits give codes 0 to 7, so every code equals its value and the results
    // are easy to follow.
    const float values[] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 7.0f};
    PackedBitVector vector(PackedBitVector::Form::kFloat);
    vector.PackFloats(values, 7, 3, false);
    float out[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    // Reads items 2, 3 and 4 only. The fourth output keeps its -1, which shows that the count
    // limits the writes.
    vector.UnpackFloats(out, 2, 3);
    EXPECT_FLOAT_EQ(out[0], 2.0f);
    EXPECT_FLOAT_EQ(out[1], 3.0f);
    EXPECT_FLOAT_EQ(out[2], 4.0f);
    EXPECT_EQ(out[3], -1.0f);
    // Items straddle byte boundaries: item 2 starts at bit 6.
    EXPECT_EQ(ItemBits(vector, 6, 3), 2u);
}

TEST(PackedBitVectorInts, BitSizeFollowsTheLargestValue)
{
    PackedBitVector zeros;
    const uint32_t none[] = {0, 0, 0};
    // A largest value of 0 needs no bits, so no bytes are stored. Unpacking must still write the
    // zeros, which is why the output starts out filled with 9.
    zeros.PackInts(none, 3);
    EXPECT_EQ(zeros.GetBitSize(), 0);
    EXPECT_TRUE(zeros.GetData().empty());
    uint32_t out32[3] = {9, 9, 9};
    zeros.UnpackInts(out32);
    EXPECT_EQ(out32[0] + out32[1] + out32[2], 0u);

    const uint32_t values[] = {5, 0, 7, 3, 0xFFFFFFFFu};
    PackedBitVector full;
    full.PackInts(values, 5);
    EXPECT_EQ(full.GetBitSize(), 32);
    uint32_t back[5];
    full.UnpackInts(back);
    EXPECT_EQ(std::vector<uint32_t>(back, back + 5), std::vector<uint32_t>(values, values + 5));

    PackedBitVector three;
    // Only the first four values go in, leaving out the 32-bit one. The largest is then 7, so 3
    // bits each make 12 bits, rounded up to 2 bytes.
    three.PackInts(values, 4);
    EXPECT_EQ(three.GetBitSize(), 3);
    EXPECT_EQ(three.GetData().size(), 2u);
    uint16_t out16[4];
    three.UnpackInts(out16);
    EXPECT_EQ(std::vector<uint16_t>(out16, out16 + 4), (std::vector<uint16_t>{5, 0, 7, 3}));
}

TEST(PackedBitVectorQuaternions, LargestComponentIndexAndSign)
{
    struct Case
    {
        // The low two bits of the header give the index of the largest component, and the bit
        // worth 4 is set when that component is negative. For (0, 0, -1, 0) this is 2 | 4.
        Quaternionf q;
        uint32_t header;
    };
    const Case cases[] = {
        {Quaternionf(0.0f, 0.0f, 0.0f, 1.0f), 3},
        {Quaternionf(0.6f, 0.8f, 0.0f, 0.0f), 1},
        {Quaternionf(0.0f, 0.0f, -1.0f, 0.0f), 2 | 4},
        // Ties keep the earlier component.
        {Quaternionf(0.5f, 0.5f, 0.5f, 0.5f), 0},
    };
    for (const Case& c : cases)
    {
        PackedBitVector vector(PackedBitVector::Form::kQuaternion);
        vector.PackQuaternions(&c.q, 1);
        ASSERT_EQ(vector.GetData().size(), 4u);
        EXPECT_EQ(ItemBits(vector, 0, 3), c.header);
        Quaternionf out;
        vector.UnpackQuaternions(&out);
        // The comparison is by component, not by rotation: q and -q turn alike, but the sign bit
        // has to bring back the original signs.
        EXPECT_NEAR(out.x, c.q.x, 0.003f);
        EXPECT_NEAR(out.y, c.q.y, 0.003f);
        EXPECT_NEAR(out.z, c.q.z, 0.003f);
        EXPECT_NEAR(out.w, c.q.w, 0.003f);
    }
}

// Writes `vector`, lets `patch` change the stored bytes, reads it back.
template <class Patch>
PackedBitVector RereadPatched(PackedBitVector& vector, Patch patch)
{
    BlockMemoryCacher cache;
    BinaryWriter writer(0, -2);
    writer.GetCacheWriter().Init(cache);
    writer.Transfer(vector, "v");
    // The writer is finished before the block is locked and before the reader is given the cache's
    // size.
    writer.GetCacheWriter().Finish();
    uint8_t* start = nullptr;
    uint8_t* end = nullptr;
    cache.LockBlockForWrite(0, start, end);
    // The patch gets only the start of block 0, so its offsets must stay within the few bytes
    // written there.
    patch(start);
    cache.UnlockBlock(0);
    // The form is chosen at construction, so the reading vector takes it from the source.
    PackedBitVector read(vector.GetForm());
    BinaryReader reader(0);
    reader.GetCacheReader().Init(cache, 0, cache.GetSize());
    reader.Transfer(read, "v");
    return read;
}

TEST(PackedBitVectorConsistency, ReadCountsAndBitSizesBeyondTheBytesAreRefused)
{
    // Integer form: m_NumItems, then 4 bytes of count and 2 data bytes padded
    // to 4, then m_BitSize.
    const uint32_t values[] = {1, 2, 3, 4};
    PackedBitVector ints;
    // The largest value, 4, needs 3 bits, so four items fill 12 of the 16 stored bits. A sixth
    // item would need 18.
    ints.PackInts(values, 4);
    EXPECT_TRUE(RereadPatched(ints, [](uint8_t*) {}).IsConsistent());
    EXPECT_TRUE(RereadPatched(ints, [](uint8_t* bytes) { bytes[0] = 5; }).IsConsistent()); // 15 of 16 bits
    EXPECT_FALSE(RereadPatched(ints, [](uint8_t* bytes) { bytes[0] = 6; }).IsConsistent());
    // Sets the top byte of the little-endian count, making it 0x80000004, which would be negative
    // in a signed int.
    EXPECT_FALSE(RereadPatched(ints, [](uint8_t* bytes) { bytes[3] = 0x80; }).IsConsistent());
    // Offset 12 is the bit size: 4 bytes of item count, 4 of byte count, 4 of padded data. 33 is
    // more than a 32-bit item can hold.
    EXPECT_FALSE(RereadPatched(ints, [](uint8_t* bytes) { bytes[12] = 33; }).IsConsistent());
    // Quaternion form: 32 bits an item whatever m_BitSize says.
    const Quaternionf q = Quaternionf::identity();
    PackedBitVector quaternions(PackedBitVector::Form::kQuaternion);
    quaternions.PackQuaternions(&q, 1);
    EXPECT_TRUE(RereadPatched(quaternions, [](uint8_t*) {}).IsConsistent());
    // Two quaternions need 8 bytes, and 4 are stored.
    EXPECT_FALSE(RereadPatched(quaternions, [](uint8_t* bytes) { bytes[0] = 2; }).IsConsistent());

    CompressedAnimationCurve curve;
    curve.m_Times = RereadPatched(ints, [](uint8_t* bytes) { bytes[0] = 200; });
    QuaternionCurveKeys out;
    // Keys are put in beforehand to show that a refused curve empties the output instead of
    // leaving old keys in it.
    out.keys.resize(2);
    EXPECT_FALSE(curve.DecompressQuaternionCurve(out));
    EXPECT_TRUE(out.keys.empty());
}

// Three keys with a negative first time, so that the time shift shows, and with in and out slopes
// that differ. `steppedKey` puts a NaN into one component of the middle key's in slope.
QuaternionCurveKeys MakeCurve(bool steppedKey)
{
    QuaternionCurveKeys curve;
    curve.path = "Root/Arm";
    curve.preInfinity = 2;
    curve.postInfinity = 8;
    const float times[] = {-0.5f, 0.0f, 1.25f};
    for (int i = 0; i < 3; ++i)
    {
        QuaternionCurveKey key;
        key.time = times[i];
        key.value = i == 1 ? Quaternionf(0.6f, 0.8f, 0.0f, 0.0f) : Quaternionf::identity();
        key.inSlope = Quaternionf(0.25f * float(i), -1.0f, 1.0f, 0.0f);
        key.outSlope = Quaternionf(1.0f, 1.0f, -1.0f, 0.5f);
        curve.keys.push_back(key);
    }
    if (steppedKey)
        curve.keys[1].inSlope.y = std::numeric_limits<float>::quiet_NaN();
    return curve;
}

TEST(CompressedAnimationCurveTests, TimesInHundredthsShiftedByTheSmallestTime)
{
    CompressedAnimationCurve compressed;
    compressed.CompressQuaternionCurve(MakeCurve(false));
    QuaternionCurveKeys out;
    ASSERT_TRUE(compressed.DecompressQuaternionCurve(out));
    ASSERT_EQ(out.keys.size(), 3u);
    // The smallest time, -0.5, becomes 0. The others move with it, to 50 and 175 hundredths, and
    // the original offset does not come back.
    EXPECT_FLOAT_EQ(out.keys[0].time, 0.0f);
    EXPECT_FLOAT_EQ(out.keys[1].time, 0.5f);
    EXPECT_FLOAT_EQ(out.keys[2].time, 1.75f);
    EXPECT_NEAR(out.keys[1].value.x, 0.6f, 0.003f);
    EXPECT_NEAR(out.keys[1].value.y, 0.8f, 0.003f);
    EXPECT_EQ(out.path, "Root/Arm");
    EXPECT_EQ(out.preInfinity, 2);
    EXPECT_EQ(out.postInfinity, 8);
}

TEST(CompressedAnimationCurveTests, OutSlopesTravelOnlyWithANaNInSlope)
{
    CompressedAnimationCurve plain;
    plain.CompressQuaternionCurve(MakeCurve(false));
    // Three keys of four components give 12 in slopes. With the out slopes stored as well it is
    // 24.
    EXPECT_EQ(plain.m_Slopes.GetNumItems(), 12u);
    EXPECT_EQ(plain.m_Slopes.GetBitSize(), 6);
    QuaternionCurveKeys out;
    ASSERT_TRUE(plain.DecompressQuaternionCurve(out));
    for (const QuaternionCurveKey& key : out.keys)
    {
        // Without stored out slopes the in slopes are copied over, so the match is exact and the
        // original out slope x of 1 is lost.
        EXPECT_EQ(key.outSlope.x, key.inSlope.x);
        EXPECT_EQ(key.outSlope.w, key.inSlope.w);
    }
    // The slopes span -1 to 1 and 6 bits make 63 steps, so the tolerance is one step, 2/63.
    EXPECT_NEAR(out.keys[2].inSlope.x, 0.5f, 2.0f / 63.0f);

    CompressedAnimationCurve stepped;
    stepped.CompressQuaternionCurve(MakeCurve(true));
    EXPECT_EQ(stepped.m_Slopes.GetNumItems(), 24u);
    ASSERT_TRUE(stepped.DecompressQuaternionCurve(out));
    // Key 0 is not the one holding the NaN: a single NaN makes the whole curve store its out
    // slopes, and it must not spoil the range used for the other values.
    EXPECT_NEAR(out.keys[0].outSlope.x, 1.0f, 2.0f / 63.0f);
    EXPECT_NEAR(out.keys[0].outSlope.z, -1.0f, 2.0f / 63.0f);
    EXPECT_NEAR(out.keys[0].inSlope.x, 0.0f, 2.0f / 63.0f);
}
} // namespace
