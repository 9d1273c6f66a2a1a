// View IDs: the compact wire form, its refusals, the text forms and the
// serialized form through the four transfer passes; packet identifiers.
#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/KitLog.h"
#include "Runtime/Network/Kit/NetworkIdentifiers.h"
#include "Runtime/Network/Kit/PacketIdentifiers.h"
#include "Runtime/Serialize/BlockMemoryCacher.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/Network/NetworkTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// The recorder is a free function with no object to write to, so its lines land in a global, which
// RecordedKitLog empties at the start of each recording.
std::vector<std::string> gKitLines;
void RecordKitLine(KitLogLevel level, const std::string& line)
{
    gKitLines.push_back((level == KitLogLevel::kError ? "error: " : "info: ") + line);
}

// The recorder stays installed for the object's lifetime. Leaving the scope, even through a failed
// ASSERT, sets the sink back to null.
struct RecordedKitLog
{
    RecordedKitLog()
    {
        gKitLines.clear();
        SetKitLogSink(&RecordKitLine);
    }
    ~RecordedKitLog() { SetKitLogSink(nullptr); }
};

NetworkViewID SceneID(uint32_t prefix, uint32_t id)
{
    NetworkViewID viewID = NetworkViewID::Scene(id);
    viewID.levelPrefix = prefix;
    return viewID;
}

TEST(CompactViewID, EachFormHasItsExactBitsAndReadsBackEqual)
{
    // The first bit picks 16 or 32 bits. In the short form a kind bit follows, then 4 prefix and
    // 10 id bits for a scene ID or 14 id bits for an allocated one. In the long form a 0 and the
    // kind bit come before 15 and 14 bits or 29 bits. Values go low byte first: scene 256 with
    // prefix 1 is 00, 0001, 00000000, 01, which makes 04 01. The rows sit on both sides of the
    // limits, such as 1023 and 1024.
    const struct
    {
        NetworkViewID viewID;
        const char* bytes;
    } cases[] = {
        {SceneID(1, 256), "04 01"},
        {SceneID(0, 1), "00 04"},
        {SceneID(15, 1023), "3F FF"},
        {SceneID(0, 1024), "80 00 00 04"},
        {SceneID(16, 0), "82 00 00 00"},
        {SceneID(0x7FFF, 0x3FFF), "9F FF FF FF"},
        {NetworkViewID::Allocated(256), "40 01"},
        {NetworkViewID::Allocated(16383), "7F FF"},
        {NetworkViewID::Allocated(16384), "A0 08 00 00"},
        {NetworkViewID::Allocated(0x1FFFFFFF), "BF FF FF FF"},
        {NetworkViewID::Unassigned(), "40 00"},
    };
    for (const auto& c : cases)
    {
        BitStream stream;
        ASSERT_TRUE(WriteCompactViewID(stream, c.viewID)) << c.viewID.ToString();
        const std::vector<uint8_t> bytes = BytesOf(stream);
        EXPECT_EQ(Hex(bytes), c.bytes) << c.viewID.ToString();

        ExactCopy copy(bytes);
        // Preset to an ID that none of the cases uses, so a read that left it untouched would fail
        // the comparison.
        NetworkViewID read = SceneID(9, 9);
        EXPECT_TRUE(ReadCompactViewID(*copy.stream, read));
        EXPECT_EQ(read, c.viewID) << c.viewID.ToString();
        EXPECT_EQ(copy.stream->GetNumberOfUnreadBits(), 0u);

        // Every proper prefix fails and yields the unassigned ID, reading nothing.
        for (size_t bits = 0; bits < bytes.size() * 8; ++bits)
        {
            BitStream prefix;
            // The full read above left no unread bits, so the pointer goes back to the start
            // before the copy; otherwise the prefix would be empty whatever the cut.
            copy.stream->ResetReadPointer();
            copy.stream->CopyUnreadBitsTo(prefix);
            prefix.TruncateBits(bits);
            NetworkViewID cut = SceneID(9, 9);
            EXPECT_FALSE(ReadCompactViewID(prefix, cut)) << c.bytes << " cut to " << bits << " bits";
            EXPECT_TRUE(cut.IsUnassigned());
            EXPECT_EQ(prefix.GetReadOffset(), 0u);
        }
    }
}

TEST(CompactViewID, IDsPastTheFormAreRefusedLoudlyAndWriteNothing)
{
    // The first three are one past a field of the long form: 29 bits for an allocated id, 14 for a
    // scene id, 15 for the prefix. The last has a small id, so its refusal is due to the type.
    const NetworkViewID tooLarge[] = {
        NetworkViewID::Allocated(0x20000000),
        SceneID(0, 0x4000),
        SceneID(0x8000, 0),
        NetworkViewID{0, 1, 2},
    };
    for (const NetworkViewID& viewID : tooLarge)
    {
        RecordedKitLog log;
        BitStream stream;
        // One bit is already in the stream, so the size check below shows that a refusal adds
        // nothing after earlier content.
        stream.WriteBit(true);
        EXPECT_FALSE(WriteCompactViewID(stream, viewID));
        EXPECT_EQ(stream.GetNumberOfBitsUsed(), 1u);
        ASSERT_EQ(gKitLines.size(), 1u);
        EXPECT_EQ(gKitLines[0].rfind("error: ", 0), 0u);
        EXPECT_NE(gKitLines[0].find(viewID.ToString()), std::string::npos) << gKitLines[0];
    }
}

TEST(CompactViewID, TheSixtyFourBitFormIsAFailedRead)
{
    // Leading bits 1, 1 with plenty of bits after them.
    const uint8_t wide[] = {0xC0, 0, 0, 0, 0, 0, 0, 0x2A};
    ExactCopy copy(wide, sizeof wide);
    NetworkViewID read = SceneID(1, 1);
    EXPECT_FALSE(ReadCompactViewID(*copy.stream, read));
    EXPECT_TRUE(read.IsUnassigned());
    EXPECT_EQ(copy.stream->GetReadOffset(), 0u);
}

TEST(NetworkViewID, TextFormsAndEquality)
{
    EXPECT_EQ(SceneID(3, 7).ToString(), "SceneID: 7 Level Prefix: 3");
    EXPECT_EQ(NetworkViewID::Allocated(42).ToString(), "AllocatedID: 42");
    // Any type other than the scene's prints the allocated form.
    EXPECT_EQ((NetworkViewID{5, 42, 7}).ToString(), "AllocatedID: 42");
    EXPECT_TRUE(NetworkViewID().IsUnassigned());
    EXPECT_EQ(NetworkViewID::Scene(4), SceneID(0, 4));
    EXPECT_FALSE(SceneID(1, 4) == SceneID(0, 4));
    EXPECT_FALSE(NetworkViewID::Scene(4) == NetworkViewID::Allocated(4));

    NetworkMessageInfo info;
    EXPECT_EQ(info.timestamp, -1.0);
    EXPECT_EQ(info.sender, kNoPlayer);
    EXPECT_TRUE(info.viewID.IsUnassigned());
}

TEST(NetworkViewID, TheSerializedFormStoresIDAndTypeAndDropsThePrefix)
{
    // The id needs 24 bits, more than the 14 a compact scene ID can hold, as the serialized form
    // keeps a full 32-bit id.
    NetworkViewID source = SceneID(3, 0xABCDEF);

    TypeTree tree;
    TypeTreeBuilder builder(tree, 0);
    builder.Transfer(source, "m_ViewID");
    // The field is the tree's root node.
    EXPECT_EQ(tree.m_Name, "m_ViewID");
    EXPECT_EQ(tree.m_Type, "NetworkViewID");
    ASSERT_EQ(tree.m_Children.size(), 2u);
    EXPECT_EQ(tree.m_Children.front().m_Name, "m_ID");
    EXPECT_EQ(tree.m_Children.front().m_Type, "UInt32");
    EXPECT_EQ(tree.m_Children.back().m_Name, "m_Type");
    EXPECT_EQ(tree.m_Children.back().m_Type, "UInt32");

    BlockMemoryCacher cache;
    BinaryWriter writer(0, -2);
    writer.GetCacheWriter().Init(cache);
    writer.Transfer(source, "m_ViewID");
    writer.GetCacheWriter().Finish();
    ASSERT_EQ(cache.GetSize(), 8u);

    BinaryReader reader(0);
    reader.GetCacheReader().Init(cache, 0, cache.GetSize());
    NetworkViewID read = SceneID(9, 9);
    reader.Transfer(read, "m_ViewID");
    EXPECT_EQ(read.id, 0xABCDEFu);
    EXPECT_EQ(read.type, NetworkViewID::kScene);
    EXPECT_EQ(read.levelPrefix, 9u) << "the prefix is not stored, so reading leaves it";

    // This pass must leave the ID as it is, since its stored fields are plain numbers and hold no
    // object reference.
    ReferenceRemapper remapper(0, true);
    remapper.Transfer(read, "m_ViewID");
    EXPECT_EQ(read, SceneID(9, 0xABCDEF));
}

TEST(PacketIdentifiers, TheTimeStampMarkerDefersToTheByteAtNine)
{
    // Byte 27 marks a leading time stamp of 8 bytes, so the real identifier is at index 9: ten
    // bytes ending in 127 give 127, while nine bytes have no index 9 and give 27 itself. An empty
    // packet gives -1.
    const struct
    {
        std::vector<uint8_t> bytes;
        int identifier;
    } cases[] = {
        {{}, -1},   {{129, 0, 0}, 129}, {{27, 0, 0, 0, 0, 0, 0, 0, 0, 127}, 127}, {{27, 0, 0, 0, 0, 0, 0, 0, 0}, 27},
        {{27}, 27},
    };
    for (const auto& c : cases)
    {
        ExactCopy copy(c.bytes);
        EXPECT_EQ(GetPacketIdentifier(copy.bytes.get(), c.bytes.size()), c.identifier) << Hex(c.bytes);
    }
}

} // namespace
