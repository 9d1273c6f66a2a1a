// The state packer: plain and delta coding of each kind of value, the state
// record beside the stream, and what a short stream or record reads as.
#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/StatePacker.h"
#include "Tests/Network/NetworkTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace
{
// Drives a StatePacker over a bit stream and checks both the bits it writes and the record of
// values it leaves behind. The same Serialize calls write or read depending on the packer's last
// constructor argument, so a reader must make the writer's calls in the writer's order. A delta
// packer compares each value with the bytes at the same place in the previous record, fills the
// next record as it goes, and the caller hands that record in again as the base of the following
// cycle. A plain packer takes no records. The cases run from single values through short or
// hostile input to full cycles in which both ends must hold identical records.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Bits of a stream as '0'/'1' text, in order.
std::string BitsOf(const BitStream& stream)
{
    std::string bits;
    // The first bit of the stream is the highest of its byte: i = 0 looks at 0x80 of byte 0, and i
    // = 9 at byte 1 shifted right by 6. Stopping at the bits used keeps the padding of the last
    // byte out of the text.
    for (size_t i = 0; i < stream.GetNumberOfBitsUsed(); ++i)
        bits += ((stream.GetData()[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
    return bits;
}

// Appends the value's raw bytes with no alignment between entries, so an int after a one-byte bool
// starts at offset 1. T has to be trivially copyable, and the byte order is the machine's own, as
// it is for the records compared with these.
template <class T>
void Put(std::vector<uint8_t>& record, const T& value)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    record.insert(record.end(), bytes, bytes + sizeof value);
}

TEST(StatePacker, ABoolIsOneBitInEveryModeAndConsumesItsRecordedByte)
{
    for (const bool delta : {false, true})
        for (const bool previous : {false, true})
            for (const bool value : {false, true})
            {
                SCOPED_TRACE(testing::Message() << "delta " << delta << " previous " << previous << " value " << value);
                // Record: the bool's byte, then an int 7; the int is unchanged.
                std::vector<uint8_t> record;
                // The int behind the bool shows whether the bool's byte was passed over. If it
                // were not, the int would be compared with bytes 0 to 3; on a little-endian
                // machine with previous = 1 these read 01 07 00 00, or 1793 instead of 7, and an
                // unchanged 7 would be sent.
                Put(record, uint8_t(previous ? 1 : 0));
                Put(record, int32_t(7));
                std::vector<uint8_t> next;
                BitStream stream;
                StatePacker packer = delta ? StatePacker(stream, &next, record.data(), record.size(), false)
                                           : StatePacker(stream, false);
                bool written = value;
                packer.SerializeBool(written);
                EXPECT_EQ(stream.GetNumberOfBitsUsed(), 1u);
                EXPECT_EQ(BitsOf(stream), value ? "1" : "0");
                if (!delta)
                {
                    // With no record there is nothing to compare with, so a plain packer reports a
                    // change whatever the value. The rest of the loop body is about records and
                    // applies to delta packing alone.
                    EXPECT_TRUE(packer.HasChanged());
                    continue;
                }
                // The bool's single bit is the value itself, not a changed flag, so a difference
                // from the record shows up in HasChanged but not in the stream's size.
                EXPECT_EQ(packer.HasChanged(), value != previous);
                int32_t seven = 7;
                packer.SerializeInt(seven);
                EXPECT_EQ(BitsOf(stream), std::string(value ? "1" : "0") + "0")
                    << "the int read its own previous value";
                std::vector<uint8_t> expected;
                Put(expected, uint8_t(value ? 1 : 0));
                Put(expected, int32_t(7));
                EXPECT_EQ(next, expected);

                // Read back against the same record.
                BitStream in(stream.GetData(), stream.GetNumberOfBytesUsed());
                std::vector<uint8_t> readRecord;
                StatePacker reader(in, &readRecord, record.data(), record.size(), true);
                // Both variables start away from the expected result, so a read that did nothing
                // would be noticed. The 7 cannot come from the stream, which holds just a 0 bit
                // for the int; the reader has to fetch it from the record.
                bool read = !value;
                int32_t readInt = 0;
                reader.SerializeBool(read);
                reader.SerializeInt(readInt);
                EXPECT_TRUE(reader.IsOk());
                EXPECT_EQ(read, value);
                EXPECT_EQ(readInt, 7);
                EXPECT_EQ(readRecord, next) << "both sides hold the same record";
            }
}

// An absent previous record counts as zeros, so a value is held back when its distance from 0 is
// below epsilon. Sending has to be the answer whenever \"below epsilon\" is not true: NaN fails
// every comparison and must still go out, and a distance of 0 is not below an epsilon of 0.
TEST(StatePacker, AnInitialStateSendsTheFloatsAtLeastEpsilonFromZero)
{
    const float epsilon = 0.00001f;
    const struct
    {
        float value;
        float epsilon;
        char bit;
    } cases[] = {
        {0.0f, epsilon, '0'},
        {0.000005f, epsilon, '0'},
        {-0.000009f, epsilon, '0'},
        // Exactly epsilon away counts; in double the float 0.00001 lies below 1e-5.
        {0.00001f, epsilon, '1'},
        {-0.00001f, epsilon, '1'},
        {-3.0f, epsilon, '1'},
        {kNaN, epsilon, '1'},
        {std::numeric_limits<float>::infinity(), epsilon, '1'},
        // An epsilon of 0 or less marks even an identical value.
        {0.0f, 0.0f, '1'},
        {0.0f, -1.0f, '1'},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.value << " epsilon " << c.epsilon);
        BitStream stream;
        std::vector<uint8_t> next;
        StatePacker packer(stream, &next, nullptr, 0, false);
        float value = c.value;
        packer.SerializeFloat(value, c.epsilon);
        EXPECT_EQ(BitsOf(stream)[0], c.bit);
        // A sent float costs its changed bit and 32 bits of value; one held back costs the changed
        // bit alone.
        EXPECT_EQ(stream.GetNumberOfBitsUsed(), c.bit == '1' ? 33u : 1u);
        EXPECT_EQ(packer.HasChanged(), c.bit == '1');
        ASSERT_EQ(next.size(), 4u);
        float recorded = 0;
        // The recorded float is copied out and, where it was sent, compared byte by byte, because
        // an equality check on the NaN case would fail even with the right bytes in place.
        std::memcpy(&recorded, next.data(), 4);
        // Sent: the new value is recorded; not sent: the previous one stays.
        if (c.bit == '1')
            EXPECT_EQ(std::memcmp(&recorded, &c.value, 4), 0);
        else
            EXPECT_EQ(recorded, 0.0f);
    }
}

TEST(StatePacker, ANaNDiffersFromANaNAndAnIdenticalValueAtEpsilonZeroIsSent)
{
    std::vector<uint8_t> record;
    Put(record, kNaN);
    Put(record, 2.5f);
    Put(record, 2.5f);
    BitStream stream;
    std::vector<uint8_t> next;
    StatePacker packer(stream, &next, record.data(), record.size(), false);
    float nan = kNaN, same = 2.5f, alsoSame = 2.5f;
    // The three calls meet the rule in turn. NaN minus NaN is NaN, which is not below 1, so it is
    // sent; 0 is not below an epsilon of 0, so the first 2.5 is sent; 0 is below 0.01, so the
    // second 2.5 is held back.
    packer.SerializeFloat(nan, 1.0f);
    packer.SerializeFloat(same, 0.0f);
    packer.SerializeFloat(alsoSame, 0.01f);
    const std::string bits = BitsOf(stream);
    // Two sent floats of 33 bits and one held back make 67 bits, which puts the changed bits at 0,
    // 33 and 66. The assertion stops the test before those positions are indexed in a shorter
    // text.
    ASSERT_EQ(bits.size(), 33u + 33u + 1u);
    EXPECT_EQ(bits[0], '1');
    EXPECT_EQ(bits[33], '1');
    EXPECT_EQ(bits[66], '0');
}

TEST(StatePacker, ViewIDsAreTwelveRecordedBytesAndTheCompactFormOnTheWire)
{
    NetworkViewID scene{2, 5, NetworkViewID::kScene};
    BitStream stream;
    std::vector<uint8_t> first;
    {
        StatePacker packer(stream, &first, nullptr, 0, false);
        packer.SerializeViewID(scene);
        EXPECT_TRUE(packer.HasChanged());
        EXPECT_TRUE(packer.IsOk());
    }
    EXPECT_EQ(stream.GetNumberOfBitsUsed(), 1u + 16u) << "changed bit and the short scene form";
    std::vector<uint8_t> expected;
    // The record keeps the three fields as full 32-bit words, whatever shorter form goes on the
    // wire, so comparing with it needs no decoding. The last word is the scene kind.
    Put(expected, uint32_t(2));
    Put(expected, uint32_t(5));
    Put(expected, uint32_t(1));
    EXPECT_EQ(first, expected);

    // Unchanged against that record: one bit; any field that differs is sent.
    for (const auto& [id, bits] :
         {std::pair{NetworkViewID{2, 5, 1}, size_t(1)}, std::pair{NetworkViewID{3, 5, 1}, size_t(17)},
          std::pair{NetworkViewID{0, 5, 0}, size_t(17)}})
    {
        BitStream out;
        std::vector<uint8_t> next;
        StatePacker packer(out, &next, first.data(), first.size(), false);
        NetworkViewID value = id;
        packer.SerializeViewID(value);
        EXPECT_EQ(out.GetNumberOfBitsUsed(), bits) << id.ToString();

        BitStream in(out.GetData(), out.GetNumberOfBytesUsed());
        std::vector<uint8_t> readRecord;
        StatePacker reader(in, &readRecord, first.data(), first.size(), true);
        // The default ID is replaced in all three cases: for the unchanged one the stream has a
        // single 0 bit, and the value must be rebuilt from the twelve recorded bytes.
        NetworkViewID read;
        reader.SerializeViewID(read);
        EXPECT_TRUE(reader.IsOk());
        EXPECT_EQ(read, id);
        EXPECT_EQ(readRecord, next);
    }

    // Too large for the wire form: nothing written, and the packer says so.
    BitStream out;
    StatePacker plain(out, false);
    NetworkViewID huge = NetworkViewID::Allocated(kMaxAllocatedViewID + 1);
    plain.SerializeViewID(huge);
    EXPECT_FALSE(plain.IsOk());
}

TEST(StatePacker, APreviousRecordShorterThanTheSequenceReadsAsZeros)
{
    // The record holds one int (3); everything after it reads as zero.
    std::vector<uint8_t> record;
    Put(record, int32_t(3));
    BitStream stream;
    std::vector<uint8_t> next;
    StatePacker packer(stream, &next, record.data(), record.size(), false);
    int32_t three = 3, zero = 0;
    char noChar = 0;
    float zeroFloat = 0.0f;
    NetworkViewID unassigned;
    // The leading zero byte makes this an empty text, equal to a recorded length of 0; the 'x'
    // behind it must not count as a difference.
    char emptyBlock[2] = {0, 'x'};
    bool off = false;
    packer.SerializeInt(three);
    packer.SerializeInt(zero);
    packer.SerializeChar(noChar);
    packer.SerializeFloat(zeroFloat, 0.5f);
    packer.SerializeViewID(unassigned);
    packer.SerializeString(emptyBlock, 2);
    packer.SerializeBool(off);
    EXPECT_EQ(BitsOf(stream), "0000000") << "every value equals its previous value";
    EXPECT_FALSE(packer.HasChanged());
    // The record keeps the previous values: the block as an empty one.
    EXPECT_EQ(next.size(), 4u + 4u + 1u + 4u + 12u + 4u + 1u);
}

TEST(StatePacker, AShortStreamClearsOkAndKeepsOrRestoresTheValues)
{
    BitStream one;
    // These 32 bits are used up by the first int, so the four reads after it find an empty stream.
    one.WriteInt32(5);
    {
        // Plain: the values that could not be read stay as they were.
        BitStream in(one.GetData(), one.GetNumberOfBytesUsed());
        StatePacker reader(in, true);
        int32_t first = 0, second = 77;
        float third = 1.5f;
        NetworkViewID fourth{1, 2, 1};
        char block[3] = {'a', 'b', 'c'};
        reader.SerializeInt(first);
        EXPECT_TRUE(reader.IsOk());
        reader.SerializeInt(second);
        reader.SerializeFloat(third, 0.1f);
        reader.SerializeViewID(fourth);
        reader.SerializeString(block, 3);
        EXPECT_FALSE(reader.IsOk());
        EXPECT_EQ(first, 5);
        EXPECT_EQ(second, 77);
        EXPECT_EQ(third, 1.5f);
        EXPECT_EQ(fourth, (NetworkViewID{1, 2, 1}));
        EXPECT_EQ(std::string(block, 3), "abc");
    }
    {
        // Delta: changed bits that say 1 with no value behind them, then no
        // bits at all: every value takes its previous one, and the record stays whole.
        std::vector<uint8_t> record;
        Put(record, int32_t(10));
        Put(record, 2.25f);
        Put(record, uint8_t(1));
        Put(record, int32_t(-3));
        // The int reads its changed bit as 1 and then finds 7 bits where it needs 32, so it falls
        // back to the recorded 10. The float is no better off and falls back to 2.25.
        const uint8_t twoOnes = 0xC0; // 1, 1, then six zero bits
        BitStream in(&twoOnes, 1);
        std::vector<uint8_t> next;
        StatePacker reader(in, &next, record.data(), record.size(), true);
        int32_t i = -1;
        float f = -1.0f;
        reader.SerializeInt(i);
        reader.SerializeFloat(f, 0.1f);
        EXPECT_FALSE(reader.IsOk());
        // Drops the leftover bits so that the bool and the last int meet an empty stream, where
        // not even a changed bit can be read.
        EXPECT_TRUE(in.IgnoreBits(in.GetNumberOfUnreadBits()));
        bool b = false;
        int32_t j = 0;
        reader.SerializeBool(b);
        reader.SerializeInt(j);
        EXPECT_EQ(i, 10);
        EXPECT_EQ(f, 2.25f);
        EXPECT_TRUE(b);
        EXPECT_EQ(j, -3);
        // Values that could not be read still take up their place in the new record. A gap would
        // shift all later entries, and the next cycle would compare them with the wrong bytes.
        EXPECT_EQ(next, record);
    }
}

TEST(StatePacker, ABlockComparesUpToItsFirstZeroByte)
{
    // A recorded block is its 4-byte length followed by that many bytes, including those behind
    // the zero byte.
    std::vector<uint8_t> record;
    Put(record, int32_t(4));
    record.insert(record.end(), {'a', 'b', 0, 'x'});
    const struct
    {
        const char* what;
        std::vector<char> block;
        bool sent;
    } cases[] = {
        {"the same text with other bytes after its end", {'a', 'b', 0, 'y'}, false},
        {"the same text without a zero byte", {'a', 'b'}, false},
        {"a longer text", {'a', 'b', 'c', 0}, true},
        {"another text", {'a', 'c', 0, 'x'}, true},
        {"an empty text", {0, 'b', 0, 'x'}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<char> block = c.block;
        BitStream out;
        std::vector<uint8_t> next;
        StatePacker writer(out, &next, record.data(), record.size(), false);
        writer.SerializeString(block.data(), int32_t(block.size()));
        EXPECT_EQ(writer.HasChanged(), c.sent);
        // The length is not part of the stream, so both sides must pass the same one: a sent block
        // of four bytes takes 1 + 32 = 33 bits.
        EXPECT_EQ(out.GetNumberOfBitsUsed(), c.sent ? 1 + 8 * block.size() : 1u);
        std::vector<uint8_t> expected;
        if (c.sent)
        {
            // A sent block replaces the entry with its own length and bytes. One held back leaves
            // the old entry whole, so the two-byte \"ab\" case still records length 4 and the 'x'
            // of the earlier block.
            Put(expected, int32_t(block.size()));
            expected.insert(expected.end(), block.begin(), block.end());
        }
        else
            expected = record;
        EXPECT_EQ(next, expected);

        // The reader knows the length; it ends with the writer's record.
        BitStream in(out.GetData(), out.GetNumberOfBytesUsed());
        std::vector<uint8_t> readRecord;
        StatePacker reader(in, &readRecord, record.data(), record.size(), true);
        std::vector<char> read(block.size(), '?');
        reader.SerializeString(read.data(), int32_t(read.size()));
        EXPECT_TRUE(reader.IsOk());
        EXPECT_EQ(readRecord, next);
        if (c.sent)
        {
            EXPECT_EQ(read, block);
        }
    }
}

TEST(StatePacker, APlainBlockLengthFromAPeerMustFitTheUnreadBytes)
{
    const struct
    {
        int32_t length;
        size_t bytesAfter;
        bool accepted;
    } cases[] = {
        {3, 3, true}, {0, 0, true}, {4, 3, false}, {-1, 8, false}, {std::numeric_limits<int32_t>::max(), 16, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.length);
        BitStream out;
        out.WriteInt32(c.length);
        // Fills in 'a', 'b', 'c' and so on behind the length. With length 4 and three such bytes
        // the claim is one byte too long and must be refused.
        for (size_t i = 0; i < c.bytesAfter; ++i)
            out.WriteUInt8(uint8_t('a' + i));
        ExactCopy copy(BytesOf(out));
        StatePacker reader(*copy.stream, true);
        // Starts at a value that no case expects, so the 0 after a refusal is seen to have been
        // written by the call.
        int32_t length = -7;
        EXPECT_EQ(reader.SerializeBlockLength(length), c.accepted);
        EXPECT_EQ(reader.IsOk(), c.accepted);
        EXPECT_EQ(length, c.accepted ? c.length : 0);
        if (c.accepted)
        {
            // Memory is sized by the peer's number only once that number has been checked against
            // the unread bytes; a claim of the largest int32 never reaches this line.
            std::vector<char> bytes(static_cast<size_t>(length));
            reader.SerializeString(bytes.data(), length);
            EXPECT_TRUE(reader.IsOk());
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("abc").substr(0, size_t(length)));
        }
    }
    // A stream too short for the length itself.
    BitStream two;
    two.WriteUInt16(1);
    ExactCopy copy(BytesOf(two));
    StatePacker reader(*copy.stream, true);
    int32_t length = 5;
    EXPECT_FALSE(reader.SerializeBlockLength(length));
    EXPECT_FALSE(reader.IsOk());
    // A failed length becomes 0, unlike a plain SerializeInt, which leaves its variable as it was
    // when the stream runs out. The caller is left with no stale size to use.
    EXPECT_EQ(length, 0);
}

TEST(StatePacker, EveryKindRoundTripsPlainlyAndThroughDeltaCycles)
{
    struct Values
    {
        bool b = false;
        char c = 0;
        int32_t i = 0;
        float f = 0;
        Vector3f v{0, 0, 0};
        Quaternionf q{0, 0, 0, 1};
        NetworkViewID id;
        char block[4] = {0, 0, 0, 0};
    };
    // One function serves writer and reader, which keeps the order of calls and the epsilons the
    // same on both sides. Changing the order here changes the stream and the record together.
    const auto serialize = [](StatePacker& p, Values& v) {
        p.SerializeBool(v.b);
        p.SerializeChar(v.c);
        p.SerializeInt(v.i);
        p.SerializeFloat(v.f, 0.001f);
        p.SerializeVector3(v.v, 0.001f);
        p.SerializeQuaternion(v.q, 0.001f);
        p.SerializeViewID(v.id);
        p.SerializeString(v.block, 4);
    };
    Values cycles[3];
    cycles[0] =
        Values{true, 'x', -4, 1.5f, {1, 2, 3}, {0, 0.6f, 0, 0.8f}, NetworkViewID::Allocated(300), {'h', 'i', 0, 0}};
    cycles[1] = cycles[0];
    cycles[1].i = 9;
    cycles[1].v.y = 2.0005f; // below epsilon: the receiver keeps 2
    cycles[2] = cycles[1];
    cycles[2].b = false;
    cycles[2].v.y = 2.5f;
    // The literal's own terminator makes it four bytes long, so copying four stays inside it and
    // fills the whole block.
    std::memcpy(cycles[2].block, "ok\0", 4);

    // Plain.
    BitStream plainOut;
    StatePacker plainWriter(plainOut, false);
    Values sent = cycles[0];
    serialize(plainWriter, sent);
    BitStream plainIn(plainOut.GetData(), plainOut.GetNumberOfBytesUsed());
    StatePacker plainReader(plainIn, true);
    Values got;
    serialize(plainReader, got);
    EXPECT_TRUE(plainReader.IsOk());
    EXPECT_EQ(std::memcmp(&got.v, &sent.v, sizeof got.v), 0);
    EXPECT_EQ(got.id, sent.id);
    EXPECT_EQ(std::string(got.block), "hi");

    // Delta: three cycles, each side swapping its two records.
    std::vector<uint8_t> writerLast, writerNext, readerLast, readerNext;
    Values received;
    for (int cycle = 0; cycle < 3; ++cycle)
    {
        SCOPED_TRACE(cycle);
        Values value = cycles[cycle];
        BitStream out;
        StatePacker writer(out, &writerNext, writerLast.data(), writerLast.size(), false);
        serialize(writer, value);
        BitStream in(out.GetData(), out.GetNumberOfBytesUsed());
        StatePacker reader(in, &readerNext, readerLast.data(), readerLast.size(), true);
        serialize(reader, received);
        EXPECT_TRUE(reader.IsOk());
        EXPECT_LT(in.GetNumberOfUnreadBits(), 8u) << "only the last byte's padding is left";
        EXPECT_EQ(readerNext, writerNext);
        EXPECT_EQ(received.b, value.b);
        EXPECT_EQ(received.c, value.c);
        EXPECT_EQ(received.i, value.i);
        // In cycle 1 the sender holds 2.0005 while the receiver stays at 2, a gap of 0.0005 that
        // is allowed by the epsilon of 0.001.
        EXPECT_NEAR(received.v.y, value.v.y, 0.001f);
        EXPECT_EQ(received.id, value.id);
        EXPECT_STREQ(received.block, value.block);
        // The record just filled becomes the base of the next cycle. Both sides must swap
        // together, or a 0 bit would stand for different values at the two ends.
        writerLast.swap(writerNext);
        readerLast.swap(readerNext);
    }
    // The last change is measured from the recorded 2, not from the 2.0005 that was held back, and
    // arrives in full, so the result is exact.
    EXPECT_EQ(received.v.y, 2.5f);
}
} // namespace
