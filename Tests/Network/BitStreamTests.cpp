// The kit's bit stream, system addresses and string codec: exact bytes on the
// wire and reads that stop at the end of what arrived.
#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/StringCodec.h"
#include "Runtime/Network/Kit/SystemAddress.h"
#include "Tests/Network/NetworkTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>
#include <vector>

namespace
{

// Each case writes into a new stream and compares the whole buffer, so bit order within a byte and
// byte order within a value are both pinned. In the first case 1, 0, 1 and eight ones give 1011
// 1111 111, which is BF E0 once the last byte is filled up with zero bits.
TEST(BitStream, WritesBitsAndTypedValuesInNetworkOrder)
{
    const struct
    {
        const char* what;
        std::function<void(BitStream&)> write;
        const char* bytes;
    } cases[] = {
        {"bits 1, 0, 1 then a byte 0xFF",
         [](BitStream& s) {
             s.WriteBool(true);
             s.WriteBool(false);
             s.WriteBool(true);
             s.WriteUInt8(0xFF);
         },
         "BF E0"},
        {"int32 0x01020304", [](BitStream& s) { s.WriteInt32(0x01020304); }, "01 02 03 04"},
        {"uint16 0xA1B2", [](BitStream& s) { s.WriteUInt16(0xA1B2); }, "A1 B2"},
        {"uint64", [](BitStream& s) { s.WriteUInt64(0x0102030405060708ull); }, "01 02 03 04 05 06 07 08"},
        {"float 1.0", [](BitStream& s) { s.WriteFloat(1.0f); }, "3F 80 00 00"},
        {"the ten right-aligned low bits of 0x0201",
         [](BitStream& s) {
             // Right alignment concerns only the last, partial byte. Ten bits are the whole 0x01
             // and then the low two bits of 0x02, which are 10 and land at the top of the second
             // byte as 0x80.
             const uint8_t memory[] = {0x01, 0x02};
             s.WriteBits(memory, 10, true);
         },
         "01 80"},
        {"three left-aligned bits of 0xA0",
         [](BitStream& s) {
             // Left-aligned input gives its high bits instead: 0xA0 starts with 101, and that
             // alone is written.
             const uint8_t memory[] = {0xA0};
             s.WriteBits(memory, 3, false);
         },
         "A0"},
        {"an aligned block after one bit",
         [](BitStream& s) {
             // The single bit leaves seven unused in its byte. The aligned write fills them with
             // zeros, giving 0x80, and starts the block at the next byte.
             s.WriteBool(true);
             const uint8_t block[] = {0x12, 0x34};
             s.WriteAlignedBytes(block, 2);
         },
         "80 12 34"},
    };
    for (const auto& c : cases)
    {
        BitStream stream;
        c.write(stream);
        EXPECT_EQ(Hex(BytesOf(stream)), c.bytes) << c.what;
    }
}

// The leading bit pushes the values after it off the byte boundaries, so each typed read has to
// join pieces of neighbouring bytes. The layout is 1 + 32 + 32 + 16 + 64 + 10 = 155 bits, padded
// to 160 for the aligned block of 24, which makes 23 bytes.
TEST(BitStream, ReadsBackWhatWasWrittenAtAnyBitOffset)
{
    BitStream stream;
    stream.WriteBool(true);
    stream.WriteInt32(-5);
    stream.WriteFloat(2.5f);
    stream.WriteUInt16(0xBEEF);
    stream.WriteUInt64(0x1122334455667788ull);
    const uint8_t memory[] = {0x01, 0x02};
    stream.WriteBits(memory, 10, true);
    const uint8_t block[] = {9, 8, 7};
    stream.WriteAlignedBytes(block, 3);

    ExactCopy copy(BytesOf(stream));
    BitStream& in = *copy.stream;
    bool bit = false;
    int32_t i32 = 0;
    float f = 0;
    uint16_t u16 = 0;
    uint64_t u64 = 0;
    uint8_t bits[2] = {};
    uint8_t readBlock[3] = {};
    // The && chain runs left to right, so the reads take place in the order of the writes. That
    // order matters because the stream holds no type marks that could reveal a swap.
    ASSERT_TRUE(in.ReadBool(bit) && in.ReadInt32(i32) && in.ReadFloat(f) && in.ReadUInt16(u16) && in.ReadUInt64(u64) &&
                in.ReadBits(bits, 10, true) && in.ReadAlignedBytes(readBlock, 3));
    EXPECT_TRUE(bit);
    EXPECT_EQ(i32, -5);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(u16, 0xBEEF);
    EXPECT_EQ(u64, 0x1122334455667788ull);
    // A right-aligned read puts the two bits left over after the first byte at the low end of the
    // second: 0x01 | 0x02 << 8 is 0x201.
    EXPECT_EQ(bits[0] | bits[1] << 8, 0x201);
    EXPECT_EQ(readBlock[0], 9);
    EXPECT_EQ(readBlock[2], 7);
    // The aligned block ends on a byte boundary, so no padding is left over here.
    EXPECT_EQ(in.GetNumberOfUnreadBits(), 0u);
}

TEST(BitStream, AReadPastTheEndFailsAndLeavesItsValueAndOffset)
{
    const uint8_t three[] = {0xAA, 0xBB, 0xCC};
    ExactCopy copy(three, 3);
    BitStream& in = *copy.stream;
    bool bit = false;
    // One bit taken from 24 leaves 23, which makes the 32-bit reads below too long and puts the
    // offset inside a byte.
    ASSERT_TRUE(in.ReadBit(bit));

    int32_t i32 = 77;
    float f = 1.5f;
    uint8_t block[4] = {1, 2, 3, 4};
    EXPECT_FALSE(in.ReadInt32(i32));
    EXPECT_EQ(i32, 77);
    EXPECT_FALSE(in.ReadFloat(f));
    EXPECT_EQ(f, 1.5f);
    // An aligned read first skips the seven bits left in byte 0. When it then finds two bytes
    // instead of three it has to undo that skip as well, or the offset check below would see 8.
    EXPECT_FALSE(in.ReadAlignedBytes(block, 3)) << "two whole bytes remain after the partial one";
    EXPECT_EQ(block[0], 1);
    EXPECT_FALSE(in.IgnoreBits(24));
    // Still 1 after four failed calls, so a caller can try a shorter read from the same place.
    EXPECT_EQ(in.GetReadOffset(), 1u);
    EXPECT_EQ(in.GetNumberOfUnreadBits(), 23u);

    // The same aligned read with a length that fits: it skips to byte 1 and takes 0xBB and 0xCC.
    EXPECT_TRUE(in.ReadAlignedBytes(block, 2));
    EXPECT_EQ(block[0], 0xBB);
    // From bit 4 a byte is made of the low half of 0xAA and the high half of 0xBB, hence 0xAB.
    in.SetReadOffset(4);
    uint8_t nibbleAndMore = 0;
    EXPECT_TRUE(in.ReadUInt8(nibbleAndMore));
    EXPECT_EQ(nibbleAndMore, 0xAB);
    in.ResetReadPointer();
    EXPECT_EQ(in.GetNumberOfUnreadBits(), 24u);
}

TEST(BitStream, CopyingTheUnreadBitsAtAnOddOffsetGivesTheSameBits)
{
    BitStream source;
    // An irregular pattern, so that a copy shifted by a few bits does not match by chance. 700
    // bits also end in the middle of a byte, which makes the copy deal with a partial tail.
    for (int i = 0; i < 700; ++i)
        source.WriteBit((i * 7 + i / 3) % 5 < 2);
    // Offset 3 plus two ignored bits gives 5, leaving 700 - 5 = 695 bits to copy.
    source.SetReadOffset(3);
    source.IgnoreBits(2);

    BitStream target;
    // One bit in the target makes the copy go from bit 5 of a byte to bit 1 of another, so whole
    // bytes cannot simply be moved across.
    target.WriteBit(true);
    source.CopyUnreadBitsTo(target);
    // The copy consumes the source's unread bits, which is why the read offset is set back to 5
    // before the comparison.
    EXPECT_EQ(source.GetNumberOfUnreadBits(), 0u);
    ASSERT_EQ(target.GetNumberOfBitsUsed(), 1u + 695u);

    source.SetReadOffset(5);
    bool marker = false;
    ASSERT_TRUE(target.ReadBit(marker));
    for (int i = 5; i < 700; ++i)
    {
        bool expected = false, copied = false;
        ASSERT_TRUE(source.ReadBit(expected));
        ASSERT_TRUE(target.ReadBit(copied));
        ASSERT_EQ(copied, expected) << "bit " << i;
    }
}

TEST(BitStream, AWrittenStreamIsClearedNotFreedAndReceivedBytesAreReadInPlace)
{
    BitStream stream;
    stream.WriteUInt32(1);
    stream.WriteUInt32(2);
    const uint8_t* buffer = stream.GetData();
    stream.Reset();
    EXPECT_EQ(stream.GetNumberOfBitsUsed(), 0u);
    stream.WriteUInt32(3);
    // The same pointer shows that Reset kept the buffer for the next message. Code that holds on
    // to GetData() must therefore expect later writes to change those bytes.
    EXPECT_EQ(stream.GetData(), buffer);
    EXPECT_EQ(Hex(BytesOf(stream)), "00 00 00 03");

    uint8_t received[] = {0x10, 0x20};
    BitStream in(received, 2);
    EXPECT_EQ(in.GetData(), received);
    // Writing to it copies first: the received bytes stay as they arrived.
    in.WriteUInt8(0x30);
    // The write goes after the two received bytes, because a stream made over received data counts
    // them as already used.
    EXPECT_EQ(Hex(BytesOf(in)), "10 20 30");
    EXPECT_EQ(received[1], 0x20);
}

// The row writers a state packer uses write the bits the single writers do:
// at every bit offset, over a kept buffer full of ones (a cleared stream keeps
// its old bytes), with room and growing, and on a stream of received bytes.
TEST(BitStream, RowWritersWriteWhatTheSingleWritersWrite)
{
    // The values are compared as bytes further down, since -0.0f equals 0.0f as a number and
    // differs only in its sign bit.
    const float floats[4] = {1.5f, -0.0f, 3.0e-38f, -7.25f};
    // Offsets 0 to 7 cover each position within a byte, and 8 adds a start after one whole byte.
    // Nine zeros cross a byte boundary from wherever they begin.
    for (size_t offset = 0; offset < 9; ++offset)
        for (const size_t zeros : {1u, 3u, 4u, 9u})
            for (const bool kept : {false, true})
            {
                BitStream row, single;
                if (kept)
                    for (BitStream* stream : {&row, &single})
                    {
                        // 64 bytes of ones are more than the largest case needs, 8 + 9 + 128 + 1 =
                        // 146 bits. The writes then land on old ones, so a zero that is skipped
                        // instead of stored shows up in the comparison.
                        for (int i = 0; i < 16; ++i)
                            stream->WriteUInt32(0xFFFFFFFFu);
                        stream->Reset();
                    }
                for (size_t i = 0; i < offset; ++i)
                {
                    row.WriteBit(true);
                    single.WriteBit(true);
                }
                row.WriteZeroBits(zeros);
                row.WriteFloats(floats, 4);
                // A closing one marks where the row ended: if the row writers advanced too far or
                // too little, it would be in the wrong place.
                row.WriteBit(true);
                for (size_t i = 0; i < zeros; ++i)
                    single.WriteBit(false);
                for (const float value : floats)
                    single.WriteFloat(value);
                single.WriteBit(true);
                SCOPED_TRACE(testing::Message() << "offset " << offset << ", zeros " << zeros << ", kept " << kept);
                ASSERT_EQ(row.GetNumberOfBitsUsed(), single.GetNumberOfBitsUsed());
                EXPECT_EQ(Hex(BytesOf(row)), Hex(BytesOf(single)));
            }

    uint8_t received[] = {0xFF, 0xFF};
    BitStream in(received, 2);
    // Three zeros push 1.5f, 3F C0 00 00, along by three bits: 000 and then 0011 1111 1100 0000
    // gives 07 F8. The 35 bits take five bytes after the two received ones.
    in.WriteZeroBits(3);
    in.WriteFloats(floats, 1);
    EXPECT_EQ(Hex(BytesOf(in)), "FF FF 07 F8 00 00 00");
    EXPECT_EQ(received[1], 0xFF);
}

// The bits every writer puts on the wire, against a plain bit-by-bit model:
// after every start offset, over a new buffer, a cleared buffer full of ones,
// one cut short by TruncateBits and received bytes; across the buffer's growth.
TEST(BitStream, EveryWriterPutsTheModelsBitsAfterAnyStart)
{
    // The reference keeps one entry per bit and has no buffer to reuse, grow or mask, so it shares
    // none of the stream's shortcuts.
    struct Model
    {
        std::vector<bool> bits;
        // Appends the low count bits of value, highest first. The shift allows at most 64 at a
        // time, and a count of 0 adds nothing.
        void Put(uint64_t value, size_t count)
        {
            for (size_t i = count; i-- > 0;)
                bits.push_back(((value >> i) & 1u) != 0);
        }
        // Packs the first bit into the top of the first byte and leaves unused bits of the last
        // one zero, the form the stream's own bytes are expected to have.
        std::string Bytes() const
        {
            std::vector<uint8_t> bytes((bits.size() + 7) / 8, 0);
            for (size_t i = 0; i < bits.size(); ++i)
                if (bits[i])
                    bytes[i / 8] = static_cast<uint8_t>(bytes[i / 8] | (0x80u >> (i % 8)));
            return Hex(bytes);
        }
    };
    const auto floatBits = [](float value) { return static_cast<uint64_t>(std::bit_cast<uint32_t>(value)); };
    const float row[3] = {1.5f, -0.0f, -7.25f};
    const uint8_t memory[10] = {0xC3, 0x5A, 0xF0, 0x0F, 0x81, 0x7E, 0x99, 0x66, 0xA5, 0x3C};
    // Sends the same sequence to the stream and the model. The writers follow one another without
    // alignment until the block near the end, so each begins at whatever bit the one before it
    // stopped at.
    const auto writeBoth = [&](BitStream& s, Model& m) {
        s.WriteBit(true);
        m.Put(1, 1);
        s.WriteZeroBits(5);
        m.Put(0, 5);
        s.WriteUInt8(0xA5);
        m.Put(0xA5, 8);
        s.WriteUInt16(0xBEEF);
        m.Put(0xBEEF, 16);
        s.WriteInt32(-2);
        // -2 as a 32-bit two's complement number.
        m.Put(0xFFFFFFFEu, 32);
        s.WriteFloats(row, 3);
        for (const float value : row)
            m.Put(floatBits(value), 32);
        s.WriteUInt64(0x0123456789ABCDEFull);
        m.Put(0x0123456789ABCDEFull, 64);
        // Whole bytes then the last one's low bits; then its high bits.
        s.WriteBits(memory, 75, true);
        // 75 bits are nine whole bytes and three more. Right-aligned, those are the low three bits
        // of 0x3C, which are 100.
        for (size_t i = 0; i < 9; ++i)
            m.Put(memory[i], 8);
        m.Put(memory[9] & 0x07u, 3);
        s.WriteBits(memory, 13, false);
        m.Put(memory[0], 8);
        // 13 bits are one byte and five more. Left-aligned, those are the top five of 0x5A, which
        // are 01011.
        m.Put(memory[1] >> 3, 5);
        // 70 zeros are more than a 64-bit word, so the model has to take them in two calls.
        s.WriteZeroBits(70);
        m.Put(0, 64);
        m.Put(0, 6);
        s.WriteFloat(3.0e-38f);
        m.Put(floatBits(3.0e-38f), 32);
        const uint8_t block[] = {1, 2, 3};
        s.WriteAlignedBytes(block, 3);
        // Mirrors the aligned write's padding, and adds nothing if the bits already end on a byte
        // boundary.
        while (m.bits.size() % 8 != 0)
            m.Put(0, 1);
        m.Put(0x010203, 24);
        s.WriteBit(true);
        m.Put(1, 1);
    };

    for (size_t offset = 0; offset < 10; ++offset)
        for (const char* before : {"new", "cleared ones", "truncated"})
        {
            SCOPED_TRACE(testing::Message() << "offset " << offset << ", " << before);
            BitStream stream;
            Model model;
            if (std::string(before) == "cleared ones")
            {
                // 256 bytes of ones reach past all that writeBoth writes, about 57 bytes at most,
                // so this variant covers overwriting without growth.
                for (int i = 0; i < 64; ++i)
                    stream.WriteUInt32(0xFFFFFFFFu);
                stream.Reset();
            }
            else if (std::string(before) == "truncated")
            {
                // The dropped ones must not come back under later writes.
                for (int i = 0; i < 8; ++i)
                    stream.WriteUInt32(0xFFFFFFFFu);
                stream.TruncateBits(offset);
            }
            // Runs only for the new and cleared streams. A truncated one already holds offset
            // bits, all of them ones, and the model is given those separately.
            for (size_t i = stream.GetNumberOfBitsUsed(); i < offset; ++i)
            {
                stream.WriteBit(i % 3 != 1);
                model.Put(i % 3 != 1, 1);
            }
            // Matches the ones that TruncateBits kept: offset 3 gives (1 << 3) - 1 = 7, the bits
            // 111.
            if (std::string(before) == "truncated")
                model.Put(offset ? (1ull << offset) - 1 : 0, offset);
            writeBoth(stream, model);
            ASSERT_EQ(stream.GetNumberOfBitsUsed(), model.bits.size());
            EXPECT_EQ(Hex(BytesOf(stream)), model.Bytes());
        }

    uint8_t received[] = {0xFF, 0x7F};
    BitStream in(received, 2);
    Model model;
    // The received bytes count as written content, so the model starts with their 16 bits and the
    // sequence follows them.
    model.Put(0xFF7F, 16);
    writeBoth(in, model);
    EXPECT_EQ(Hex(BytesOf(in)), model.Bytes());
    EXPECT_EQ(received[1], 0x7F);
}

// The kit form inverts the four octets and puts the port's high byte first. The raw form leaves
// the octets alone and puts the low byte first. Port 25000 is 0x61A8, so it reads 61 A8 in one and
// A8 61 in the other, and octet 192, 0xC0, becomes 3F only in the kit form.
TEST(SystemAddress, KitAndRawFormsAndTheUnassignedAddress)
{
    const struct
    {
        SystemAddress address;
        const char* kit;
        const char* raw;
    } cases[] = {
        {SystemAddress::FromOctets(127, 0, 0, 1, 2), "80 FF FF FE 00 02", "7F 00 00 01 02 00"},
        {kUnassignedSystemAddress, "00 00 00 00 FF FF", "FF FF FF FF FF FF"},
        {SystemAddress::FromOctets(192, 168, 1, 20, 25000), "3F 57 FE EB 61 A8", "C0 A8 01 14 A8 61"},
    };
    for (const auto& c : cases)
    {
        BitStream stream;
        WriteSystemAddress(stream, c.address);
        EXPECT_EQ(Hex(BytesOf(stream)), c.kit);
        SystemAddress read;
        // Differs from the port in each case, so the comparison below cannot pass unless the read
        // sets it.
        read.port = 0;
        ExactCopy copy(BytesOf(stream));
        EXPECT_TRUE(ReadSystemAddress(*copy.stream, read));
        EXPECT_EQ(read, c.address);

        uint8_t raw[kRawSystemAddressSize];
        WriteRawSystemAddress(raw, c.address);
        EXPECT_EQ(Hex(std::vector<uint8_t>(raw, raw + 6)), c.raw);
        EXPECT_EQ(ReadRawSystemAddress(raw), c.address);
    }
    EXPECT_TRUE(kUnassignedSystemAddress.IsUnassigned());

    // One byte short of an address with its port. The four octets are there, yet the read must not
    // store them without the rest.
    const uint8_t five[] = {0, 0, 0, 0, 0};
    ExactCopy shortCopy(five, 5);
    SystemAddress untouched = SystemAddress::FromOctets(1, 2, 3, 4, 5);
    EXPECT_FALSE(ReadSystemAddress(*shortCopy.stream, untouched));
    EXPECT_EQ(untouched, SystemAddress::FromOctets(1, 2, 3, 4, 5));
}

// The unit may be a character of several bytes, which std::string's own repeat constructor cannot
// take.
std::string RepeatText(const char* unit, size_t times)
{
    std::string text;
    for (size_t i = 0; i < times; ++i)
        text += unit;
    return text;
}

TEST(StringCodec, TextsRoundTripWithAByteCount)
{
    // UTF-8 sequences of one, two, three and four bytes, and the empty text.
    const char* const texts[] = {"hello", "\xC3\xA9", "\xE6\xBC\xA2\xE5\xAD\x97", "", "\xF0\x9F\x98\x80 x"};
    for (const char* text : texts)
    {
        BitStream stream;
        stream.WriteBit(true); // at an odd offset
        ASSERT_TRUE(EncodeString(stream, text)) << text;
        ExactCopy copy(BytesOf(stream));
        copy.stream->IgnoreBits(1);
        // Old content shows that decoding replaces the string, which matters most for the empty
        // text.
        std::string read = "junk";
        EXPECT_TRUE(DecodeString(*copy.stream, read));
        EXPECT_EQ(read, text);
        // The bytes were rounded up from an odd bit count, so a few padding bits may remain, but
        // less than a byte.
        EXPECT_LT(copy.stream->GetNumberOfUnreadBits(), 8u);
    }
    BitStream accent;
    EncodeString(accent, "\xC3\xA9");
    // The 16-bit count in front is in bytes: this one character counts as 2.
    EXPECT_EQ(Hex(BytesOf(accent)), "00 02 C3 A9");
}

TEST(StringCodec, TheWriterRefusesMoreThan4095CharactersCountingCodePoints)
{
    // The limit is on characters. 4096 three-byte characters are refused at 12288 bytes, while
    // 4095 four-byte ones pass at 16380. 0xFF cannot occur in UTF-8, so the last text is refused
    // for its content.
    const struct
    {
        std::string text;
        bool accepted;
    } cases[] = {
        {RepeatText("a", 4095), true},
        {RepeatText("a", 4096), false},
        // 4095 four-byte characters: 16380 bytes, still within the limit.
        {RepeatText("\xF0\x9F\x98\x80", 4095), true},
        {RepeatText("\xE6\xBC\xA2", 4096), false},
        {"\xFF", false},
    };
    for (const auto& c : cases)
    {
        BitStream stream;
        EXPECT_EQ(EncodeString(stream, c.text), c.accepted) << c.text.size() << " bytes";
        if (!c.accepted)
        {
            // The text is checked before the count goes out, so a refusal leaves no half-written
            // string in the message.
            EXPECT_EQ(stream.GetNumberOfBitsUsed(), 0u);
            continue;
        }
        std::string read;
        ExactCopy copy(BytesOf(stream));
        EXPECT_TRUE(DecodeString(*copy.stream, read));
        EXPECT_EQ(read, c.text);
    }
}

TEST(StringCodec, TheReaderFailsOnShortCountsBadUTF8AndLongTexts)
{
    // The count 0x1000 is 4096 and just as many bytes follow, so the length limit is the only
    // reason left to refuse it.
    std::vector<uint8_t> tooLong = {0x10, 0x00};
    tooLong.resize(2 + 4096, 'a');
    // The UTF-8 cases have correct byte counts, so only the content can fail them. C0 AF is a
    // two-byte spelling of '/', ED A0 80 encodes the surrogate U+D800, and E6 opens a three-byte
    // sequence that ends at once.
    const struct
    {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"a count past the data", {0x00, 0x05, 'a', 'b'}},
        {"no count", {0x00}},
        {"a stray continuation byte", {0x00, 0x02, 'a', 0x80}},
        {"an overlong form", {0x00, 0x02, 0xC0, 0xAF}},
        {"an encoded surrogate", {0x00, 0x03, 0xED, 0xA0, 0x80}},
        {"a cut-off sequence", {0x00, 0x02, 'a', 0xE6}},
        {"4096 characters", tooLong},
    };
    for (const auto& c : cases)
    {
        ExactCopy copy(c.bytes);
        std::string read = "junk";
        EXPECT_FALSE(DecodeString(*copy.stream, read)) << c.what;
        // Unlike the plain BitStream reads, which leave their value alone, a failed decode empties
        // the string. The offset does go back to where it was, before the count.
        EXPECT_TRUE(read.empty()) << c.what;
        EXPECT_EQ(copy.stream->GetReadOffset(), 0u) << c.what;
    }
}

} // namespace
