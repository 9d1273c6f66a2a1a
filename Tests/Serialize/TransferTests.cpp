// The write, read and reference passes: stream layout, alignment, references
// in memory and file form, the reference pass, hardened counts and resource images.
#include "Runtime/BaseClasses/PersistentObjectProvider.h"
#include "Runtime/Serialize/BlockMemoryCacher.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Serialize/TransferTestClasses.h"
#include "Tests/Utilities/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <tuple>

namespace
{
struct ObjectDeleter
{
    void operator()(Object* object) const { Object::Destroy(object); }
};
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectDeleter>;

// Creates an object through the class registry, so the fixture's SetUp must have registered T
// first. The unchecked cast holds because the ID comes from T itself.
template <class T>
ObjectPtr<T> Make()
{
    return ObjectPtr<T>(static_cast<T*>(Object::CreateByClassID(T::kClassID, 0, nullptr, kCreateObjectDefault)));
}

// Appends the value's bytes as they lie in memory, so T must be trivially copyable. Callers spell
// out T to fix the width in the stream.
template <class T>
void Put(std::vector<uint8_t>& bytes, T value)
{
    const size_t at = bytes.size();
    bytes.resize(at + sizeof(T));
    std::memcpy(bytes.data() + at, &value, sizeof(T));
}

// Copies instead of casting the pointer, so `at` need not be aligned for T. The range up to at +
// sizeof(T) must lie inside the vector; nothing here checks it.
template <class T>
T Get(const std::vector<uint8_t>& bytes, size_t at)
{
    T value;
    std::memcpy(&value, bytes.data() + at, sizeof(T));
    return value;
}

// Runs one step of the write pass on a value and returns the bytes.
template <class T>
std::vector<uint8_t> WriteValue(T& value, int32_t flags = 0, bool alignAfter = false)
{
    BlockMemoryCacher cache;
    BinaryWriter writer(flags, -2);
    writer.GetCacheWriter().Init(cache);
    writer.Transfer(value, "value");
    // Stands in for the Align call that a class's Transfer makes after a text field.
    if (alignAfter)
        writer.Align();
    // Finish comes before the size is taken and the bytes are copied out, so that what the writer
    // still holds has reached the cache.
    writer.GetCacheWriter().Finish();
    std::vector<uint8_t> bytes(cache.GetSize());
    cache.ReadDirect(bytes.data(), 0, bytes.size());
    return bytes;
}

// A reader over a copy of `bytes` (kept alive with it).
struct ReaderOver
{
    explicit ReaderOver(const std::vector<uint8_t>& bytes, int32_t flags = 0) : reader(flags)
    {
        // The bytes are copied into the cache before the reader is set over it, so a caller may
        // pass a temporary, as with WriteValue(source).
        BlockCacheWriter writer;
        writer.Init(cache);
        if (!bytes.empty())
            writer.Write(bytes.data(), bytes.size());
        writer.Finish();
        reader.GetCacheReader().Init(cache, 0, bytes.size());
    }
    // Declared before the reader, which reads from it, and therefore destroyed after it.
    BlockMemoryCacher cache;
    BinaryReader reader;
};

class TransferPasses : public testing::Test
{
protected:
    void SetUp() override { InitializeTransferTestClasses(); }
};

TEST_F(TransferPasses, ByteFieldFollowedByAlignTakesFourBytes)
{
    ObjectPtr<TransferEnabledOnly> object = Make<TransferEnabledOnly>();
    object->m_Enabled = 1;
    EXPECT_EQ(WriteObject(*object), (std::vector<uint8_t>{1, 0, 0, 0}));

    ObjectPtr<TransferEnabledOnly> copy = Make<TransferEnabledOnly>();
    // The padding is non-zero here to show that the reader skips it without looking at its value;
    // the end is still 4.
    EXPECT_EQ(ReadObject(*copy, {1, 0xAA, 0xBB, 0xCC}), 4u);
    EXPECT_EQ(copy->m_Enabled, 1);
}

TEST_F(TransferPasses, AlignmentCountsFromTheStartOfTheCache)
{
    // The object's data starts at byte 2: its 1-byte field ends at 3, so one
    // byte of padding reaches 4.
    ObjectPtr<TransferEnabledOnly> object = Make<TransferEnabledOnly>();
    object->m_Enabled = 9;
    BlockMemoryCacher cache;
    BinaryWriter writer(0, -2);
    writer.GetCacheWriter().Init(cache);
    const uint16_t prefix = 0x7777;
    writer.GetCacheWriter().WriteValue(prefix);
    object->VirtualWriteFields(writer);
    writer.GetCacheWriter().Finish();
    // Two prefix bytes, one field byte and one of padding. Alignment counted from the object's own
    // start would pad three bytes and give 6.
    ASSERT_EQ(cache.GetSize(), 4u);

    ObjectPtr<TransferEnabledOnly> copy = Make<TransferEnabledOnly>();
    BinaryReader reader(0);
    // The range starts at byte 2 and is 2 bytes long, so it covers the field and its padding but
    // not the prefix. The end below is a position in the cache, 4, and not a length.
    reader.GetCacheReader().Init(cache, 2, 2);
    copy->VirtualReadFields(reader);
    EXPECT_EQ(reader.GetCacheReader().End(), 4u);
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(copy->m_Enabled, 9);
}

TEST_F(TransferPasses, TextTakesLengthBytesAndPadding)
{
    std::string text = "hello";
    // The writer leaves the padding after a string field to the transfer...
    EXPECT_EQ(WriteValue(text).size(), 4u + 5u);
    // ...which aligns next: 4 + 5 + 3.
    const std::vector<uint8_t> bytes = WriteValue(text, 0, true);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o', 0, 0, 0}));

    // The reader aligns after the text on its own.
    ReaderOver over(bytes);
    std::string read;
    over.reader.Transfer(read, "value");
    EXPECT_EQ(read, "hello");
    // Reaches 12 and not 9, although nothing here calls Align on the reader.
    EXPECT_EQ(over.reader.GetCacheReader().End(), 12u);

    // Inside a sequence the writer pads each element itself, so the two passes agree.
    std::vector<std::string> list = {"abc", "hello", ""};
    const std::vector<uint8_t> listBytes = WriteValue(list);
    // The count, then "abc" as 4 + 3 + 1, "hello" as 4 + 5 + 3, and the empty text as its length
    // word alone: 28 bytes.
    EXPECT_EQ(listBytes.size(), 4u + 8u + 12u + 4u);
    ReaderOver listOver(listBytes);
    std::vector<std::string> readList;
    listOver.reader.Transfer(readList, "value");
    EXPECT_EQ(readList, list);
    EXPECT_EQ(listOver.reader.GetCacheReader().End(), listBytes.size());
}

TEST_F(TransferPasses, EveryFieldKindRoundTripsByteForByte)
{
    ObjectPtr<TransferEverything> source = Make<TransferEverything>();
    // Seed 3 gives the values checked below: the name "name3", an alpha of 4 + 3 = 7 and a double
    // of 3.25 + 3 = 6.25.
    source->Fill(3);
    const std::vector<uint8_t> bytes = WriteObject(*source);
    EXPECT_EQ(bytes.size() % 4, 0u);

    ObjectPtr<TransferEverything> copy = Make<TransferEverything>();
    EXPECT_EQ(ReadObject(*copy, bytes), bytes.size());
    // Comparing the rewritten bytes also covers fields without a check of their own, such as
    // m_Rect and m_Bounds. A field lost by both passes would still match here, which is why
    // members are compared with the source as well.
    EXPECT_EQ(WriteObject(*copy), bytes);

    EXPECT_EQ(copy->m_Float, source->m_Float);
    EXPECT_EQ(copy->m_Layer, 31);
    EXPECT_EQ(copy->m_Short, source->m_Short);
    EXPECT_TRUE(copy->m_Flag);
    EXPECT_EQ(copy->m_Mode, TestMode::kOn);
    EXPECT_EQ(copy->m_Name, "name3");
    EXPECT_EQ(copy->m_Position, source->m_Position);
    EXPECT_EQ(copy->m_Color32.a, 7);
    EXPECT_EQ(copy->m_Matrix[7], source->m_Matrix[7]);
    EXPECT_EQ(copy->m_Bits, source->m_Bits);
    EXPECT_EQ(copy->m_Strings, source->m_Strings);
    EXPECT_EQ(copy->m_Map, source->m_Map);
    EXPECT_EQ(copy->m_RefMap, source->m_RefMap);
    ASSERT_EQ(copy->m_Keys.size(), 2u);
    EXPECT_EQ(copy->m_Keys[0].label, "key");
    EXPECT_EQ(copy->m_Keys[0].target.GetInstanceID(), -30);
    EXPECT_EQ(copy->m_RefList, source->m_RefList);
    ASSERT_EQ(copy->m_Blob.Size(), 7u);
    EXPECT_EQ(copy->m_Blob[6], source->m_Blob[6]);
    EXPECT_EQ(copy->m_Typeless, source->m_Typeless);
    ASSERT_EQ(copy->m_Samples.Size(), 2u);
    EXPECT_EQ(copy->m_Samples[1], -2.0f);
    EXPECT_EQ(copy->m_Double, 6.25);
}

TEST_F(TransferPasses, MatrixIsStoredRowByRow)
{
    Matrix4x4f matrix;
    for (int i = 0; i < 16; ++i)
        matrix[i] = static_cast<float>(i);
    const std::vector<uint8_t> bytes = WriteValue(matrix);
    ASSERT_EQ(bytes.size(), 64u);
    // Memory holds the matrix column by column, so the first stored row is elements 0, 4, 8 and
    // 12. Stream element 1 is therefore matrix[4].
    const float expected[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(Get<float>(bytes, 4 * i), expected[i]) << "stream element " << i;

    ReaderOver over(bytes);
    Matrix4x4f read;
    over.reader.Transfer(read, "value");
    // Reading has to undo the reordering; the same order in both directions would leave 4 at index
    // 1.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(read[i], static_cast<float>(i));
}

TEST_F(TransferPasses, MemoryReferencesCarryTheInstanceIDAndZero)
{
    PPtr<Object> reference(-12);
    const std::vector<uint8_t> bytes = WriteValue(reference);
    // A reference takes two words in either form. Without the file flag these are the instance ID
    // and a zero.
    ASSERT_EQ(bytes.size(), 8u);
    EXPECT_EQ(Get<int32_t>(bytes, 0), -12);
    EXPECT_EQ(Get<int32_t>(bytes, 4), 0);

    // The second word is read and dropped.
    std::vector<uint8_t> stored;
    // The 77 would show up in an identifier, or push the second reference out of step, if the
    // second word were used or left unread.
    Put<int32_t>(stored, -40);
    Put<int32_t>(stored, 77);
    Put<int32_t>(stored, -40);
    Put<int32_t>(stored, 77);
    ReaderOver over(stored);
    PPtr<Object> plain;
    CachedPPtr<Object> cached;
    over.reader.Transfer(plain, "a");
    over.reader.Transfer(cached, "b");
    EXPECT_EQ(plain.GetInstanceID(), -40);
    // The low bit of the word is set while the reference holds an identifier and not a resolved
    // object.
    EXPECT_EQ(cached.GetWord() & 1u, 1u);
    EXPECT_EQ(cached.GetInstanceID(), -40);
    EXPECT_EQ(over.reader.GetCacheReader().End(), 16u);

    // A cached reference written and read back keeps its identifier, unresolved.
    CachedPPtr<Object> source;
    source.SetUnresolvedInstanceID(-44);
    ReaderOver again(WriteValue(source));
    CachedPPtr<Object> copy;
    again.reader.Transfer(copy, "value");
    // Reading stores the number without looking up an object, so an identifier that names nothing
    // survives the round trip.
    EXPECT_FALSE(copy.IsResolved());
    EXPECT_EQ(copy.GetInstanceID(), -44);
}

// Files hold object n as (1, n * 10); identifiers come back from the pair.
class FileReferences : public PersistentObjectProvider
{
public:
    int32_t FileReferenceToInstanceID(int32_t fileID, int32_t pathID) override
    {
        toInstanceID.emplace_back(fileID, pathID);
        // Deliberately not the inverse of the function below: 10004 is written as (1, 100040) and
        // comes back as 1000 + 10004 = 11004. A reader that passed a stored number through
        // unchanged would give a different result. A path of 0 stays the null reference.
        return pathID == 0 ? 0 : fileID * 1000 + pathID / 10;
    }
    FileReference InstanceIDToFileReference(int32_t instanceID) override
    {
        toFileReference.push_back(instanceID);
        return {1, instanceID * 10};
    }
    std::vector<std::pair<int32_t, int32_t>> toInstanceID;
    std::vector<int32_t> toFileReference;
};

TEST_F(TransferPasses, FileReferencesConvertThroughThePersistentManager)
{
    FileReferences files;
    SetPersistentObjectProvider(&files);
    PPtr<Object> reference(10004);
    // The flag turns the instance ID into a file and path pair through the provider set above, so
    // the provider must be in place before the write.
    const std::vector<uint8_t> bytes = WriteValue(reference, kSerializeFileReferences);
    EXPECT_EQ(Get<int32_t>(bytes, 0), 1);
    EXPECT_EQ(Get<int32_t>(bytes, 4), 100040);
    EXPECT_EQ(files.toFileReference, std::vector<int32_t>{10004});

    // Nothing in the bytes tells a file pair from a memory reference, so the reader has to be
    // given the same flag as the writer.
    ReaderOver over(bytes, kSerializeFileReferences);
    CachedPPtr<Object> cached;
    over.reader.Transfer(cached, "value");
    EXPECT_EQ(cached.GetInstanceID(), 1000 + 10004);
    EXPECT_FALSE(cached.IsResolved());
    // One stored reference must cause exactly one conversion, with the pair as it stands in the
    // stream.
    ASSERT_EQ(files.toInstanceID.size(), 1u);
    EXPECT_EQ(files.toInstanceID[0], std::make_pair(1, 100040));
    SetPersistentObjectProvider(nullptr);
}

// Records what the reference pass hands over and answers with id + 1000.
class RecordingFunctor : public GenerateIDFunctor
{
public:
    int32_t GenerateInstanceID(int32_t instanceID, TransferMetaFlags metaFlags) override
    {
        seen.emplace_back(instanceID, metaFlags);
        // Null stays null, so a pass that writes back does not turn an empty reference into
        // identifier 1000.
        return instanceID == 0 ? 0 : instanceID + 1000;
    }
    std::vector<std::pair<int32_t, TransferMetaFlags>> seen;
};

TEST_F(TransferPasses, ReferencePassVisitsEveryReferenceWithItsFlags)
{
    ObjectPtr<TransferEverything> object = Make<TransferEverything>();
    object->Fill(0);
    const std::vector<uint8_t> before = WriteObject(*object);

    RecordingFunctor functor;
    // False turns write-back off: the functor is asked, but its answers are not stored. The second
    // remapper below passes true.
    ReferenceRemapper remapper(0, false);
    remapper.SetGenerateIDFunctor(&functor);
    object->VirtualRemapReferences(remapper);

    // Follows the order of the lines in TransferEverything::Transfer, with map entries sorted by
    // key. Null references are visited too, as the second key's target and the middle of m_RefList
    // show. A new reference field in that class needs its entry at the matching place here.
    const std::vector<std::pair<int32_t, TransferMetaFlags>> expected = {
        {-20, 0x2},     {40, 0x2}, // m_RefMap values
        {-30, 0x40},    {0, 0x40}, // m_Keys[].target
        {-12, 0x40}, // m_Ref
        {-14, 0x80}, // m_CachedRef
        {-16, 0x10000}, {0, 0x10000},   {10002, 0x10000}, // m_RefList
        {-18, 0x10061}, {-22, 0x10061}, // m_Pairs[].second
    };
    EXPECT_EQ(functor.seen, expected);
    // Without write-back nothing changes, whatever the functor answers.
    EXPECT_EQ(WriteObject(*object), before);
    // The flags pushed for the fields have been popped again, so nothing carries over to what the
    // remapper visits next.
    EXPECT_EQ(remapper.GetMetaFlags(), 0u);

    ReferenceRemapper writeBack(0, true);
    writeBack.SetGenerateIDFunctor(&functor);
    object->VirtualRemapReferences(writeBack);
    // Each expected value is the old identifier plus 1000: -12 gives 988, -14 gives 986, 10002
    // gives 11002, -22 gives 978 and 40 gives 1040.
    EXPECT_EQ(object->m_Ref.GetInstanceID(), 988);
    EXPECT_EQ(object->m_CachedRef.GetInstanceID(), 986);
    // Write-back leaves the cached reference in its identifier form, to be resolved later.
    EXPECT_EQ(object->m_CachedRef.GetWord() & 1u, 1u);
    EXPECT_EQ(object->m_RefList[2].GetInstanceID(), 11002);
    EXPECT_EQ(object->m_Pairs[1].second.GetInstanceID(), 978);
    EXPECT_EQ(object->m_RefMap.at(2).GetInstanceID(), 1040);
}

TEST_F(TransferPasses, ReferencePassGivesTheIdentifierOfAResolvedCachedReference)
{
    ObjectPtr<TransferEnabledOnly> target = Make<TransferEnabledOnly>();
    // Built from a live object, so the reference starts out resolved and the pass has to take the
    // identifier from the object itself.
    CachedPPtr<Object> cached(target.get());
    RecordingFunctor functor;
    ReferenceRemapper remapper(0, true);
    remapper.SetGenerateIDFunctor(&functor);
    remapper.Transfer(cached, "m_Target", kStrongReferenceFlag);
    ASSERT_EQ(functor.seen.size(), 1u);
    EXPECT_EQ(functor.seen[0], std::make_pair(target->GetInstanceID(), TransferMetaFlags(0x40)));
    // Storing the functor's answer replaces the object pointer, so the reference has to be looked
    // up again, now under the new identifier.
    EXPECT_FALSE(cached.IsResolved());
    EXPECT_EQ(cached.GetInstanceID(), target->GetInstanceID() + 1000);
}

TEST_F(TransferPasses, NestedMetaFlagPushesCombine)
{
    ReferenceRemapper remapper(0, false);
    // A push adds its bits to those already in force: 0x10000 and then 0x40 give 0x10040. A pop
    // goes back to the previous combination.
    remapper.PushMetaFlags(0x10000);
    remapper.PushMetaFlags(0x40);
    EXPECT_EQ(remapper.GetMetaFlags(), 0x10040u);
    remapper.PopMetaFlags();
    remapper.PopMetaFlags();
    EXPECT_EQ(remapper.GetMetaFlags(), 0u);
    remapper.PopMetaFlags(); // the bottom entry stays
    EXPECT_EQ(remapper.GetMetaFlags(), 0u);

    // Deeper than the inline stack.
    for (uint32_t bit = 0; bit < 8; ++bit)
        remapper.PushMetaFlags(1u << (bit + 20));
    // Eight pushes set bits 20 to 27. The entries are checked on the way back as well, since a
    // stack that moves its contents when it grows could lose the earlier ones.
    EXPECT_EQ(remapper.GetMetaFlags(), 0xFF00000u);
    for (int depth = 7; depth >= 0; --depth)
    {
        remapper.PopMetaFlags();
        // After the first pop depth is 7, and (128 - 1) << 20 leaves bits 20 to 26. At depth 0 the
        // shift gives 1 - 1 = 0, the empty bottom entry.
        EXPECT_EQ(remapper.GetMetaFlags(), ((1u << depth) - 1) << 20) << "depth " << depth;
    }
}

template <class TransferFunction>
void TransferNested(PPtr<Object>& target, TransferFunction& transfer)
{
    // A step pushed with 0x10000 around a field with 0x40.
    transfer.PushMetaFlags(0x10000);
    // The field's own 0x40 is combined with the pushed 0x10000 for this one call, and the pop
    // below then takes away the outer flag.
    transfer.Transfer(target, "target", kStrongReferenceFlag);
    transfer.PopMetaFlags();
}

TEST_F(TransferPasses, AFieldInsideAPushedStepReachesTheFunctorWithBothFlags)
{
    PPtr<Object> target(-50);
    RecordingFunctor functor;
    ReferenceRemapper remapper(0, false);
    remapper.SetGenerateIDFunctor(&functor);
    TransferNested(target, remapper);
    ASSERT_EQ(functor.seen.size(), 1u);
    EXPECT_EQ(functor.seen[0].second, 0x10040u);
    // Both the field's flags and the pushed ones are gone after the balanced pop.
    EXPECT_EQ(remapper.GetMetaFlags(), 0u);
    EXPECT_EQ(target.GetInstanceID(), -50);
}

TEST_F(TransferPasses, ObjectsIgnoreByteSwappedData)
{
    ObjectPtr<TransferEverything> object = Make<TransferEverything>();
    object->Fill(1);
    const std::vector<uint8_t> before = WriteObject(*object);
    // A repeated non-zero byte, so a field that took data from it would differ in the comparison
    // below.
    std::vector<uint8_t> garbage(64, 0xEE);
    BlockMemoryCacher cache;
    BlockCacheWriter writer;
    writer.Init(cache);
    writer.Write(garbage.data(), garbage.size());
    writer.Finish();
    SwappedBinaryReader swapped(kSerializeFileReferences);
    swapped.GetCacheReader().Init(cache, 0, garbage.size());
    object->VirtualReadFieldsSwapped(swapped);
    // An end of 0 shows that the swapped pass did not even consume the bytes, in addition to
    // leaving the fields as they were.
    EXPECT_EQ(swapped.GetCacheReader().End(), 0u);
    EXPECT_EQ(WriteObject(*object), before);
}

// ---------------------------------------------------------------------------
// Counts from the data

struct CorruptCountCase
{
    // Shown by SCOPED_TRACE, so a failure names its row.
    const char* what;
    // The exact range given to the reader; the test puts a further word behind it.
    std::vector<uint8_t> bytes;
    // Reads the value under test; true when it came out empty.
    bool (*readEmpty)(BinaryReader&);
};

// Builds a count word followed by filler. The filler is 0x11 and not zero, so elements read from
// it by mistake would be visible.
std::vector<uint8_t> CountThenBytes(int32_t count, size_t bytesAfter)
{
    std::vector<uint8_t> bytes;
    Put<int32_t>(bytes, count);
    bytes.resize(bytes.size() + bytesAfter, 0x11);
    return bytes;
}

template <class T>
bool ReadsEmpty(BinaryReader& reader)
{
    T value;
    reader.Transfer(value, "value");
    // GrowableArray offers Size() where the standard containers offer empty(), so the check is
    // picked at compile time from what T has.
    if constexpr (requires { value.Size(); })
        return value.Size() == 0;
    else
        return value.empty();
}

bool TypelessReadsEmpty(BinaryReader& reader)
{
    // Starts with three elements, so a failed read that merely left the vector alone would not
    // count as empty.
    std::vector<uint8_t> value(3, 1);
    reader.TransferTypelessData("value", value);
    return value.empty();
}

TEST_F(TransferPasses, CountsThatCannotFitTakeTheCorruptedDataPath)
{
    // Sixteen bytes follow each count. They hold four floats, two references of 8 bytes, or at
    // most four strings, since even an empty string needs its 4-byte length; the rows with 5 and 3
    // go one past that. The typeless block counts single bytes, so 17 is its first bad value. The
    // huge rows catch size arithmetic that wraps: 0x40000000 floats come to 0 bytes in 32 bits.
    const CorruptCountCase cases[] = {
        {"negative vector count", CountThenBytes(-1, 16), &ReadsEmpty<std::vector<float>>},
        {"huge vector count", CountThenBytes(0x40000000, 16), &ReadsEmpty<std::vector<float>>},
        {"floats one past the end", CountThenBytes(5, 16), &ReadsEmpty<std::vector<float>>},
        {"references one past the end", CountThenBytes(3, 16), &ReadsEmpty<std::vector<PPtr<Object>>>},
        {"strings at four bytes each", CountThenBytes(5, 16), &ReadsEmpty<std::vector<std::string>>},
        {"huge string", CountThenBytes(0x7FFFFFFF, 16), &ReadsEmpty<std::string>},
        {"negative string", CountThenBytes(-5, 16), &ReadsEmpty<std::string>},
        {"huge map", CountThenBytes(0x10000000, 16), &ReadsEmpty<std::map<int32_t, int32_t>>},
        {"huge growable array", CountThenBytes(1 << 30, 16), &ReadsEmpty<GrowableArray<uint8_t>>},
        {"typeless block past the end", CountThenBytes(17, 16), &TypelessReadsEmpty},
        {"negative typeless block", CountThenBytes(INT32_MIN, 16), &TypelessReadsEmpty},
    };
    for (const CorruptCountCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Made anew for each row, so the count of messages below belongs to this row alone.
        LogCapture log;
        std::vector<uint8_t> bytes = c.bytes;
        Put<int32_t>(bytes, 0x5A5A5A5A); // what a later read would find
        ReaderOver over(bytes);
        // The range ends before the trailing word.
        over.reader.GetCacheReader().Init(over.cache, 0, c.bytes.size());
        EXPECT_TRUE(c.readEmpty(over.reader));
        EXPECT_TRUE(over.reader.HasFailed());
        EXPECT_EQ(log.Count("' is corrupted! Remove it and launch velto again!"), 1);
        // Later reads yield zeros.
        int32_t later = -1;
        // Starts at -1, so the zero must have been written by the reader. A value of 0x5A5A5A5A
        // would mean that it went on past its range.
        over.reader.Transfer(later, "later");
        EXPECT_EQ(later, 0);
    }
}

TEST_F(TransferPasses, CountsThatFitExactlyAreRead)
{
    LogCapture log;
    // Four floats fill the 16 bytes to the last one, as do the two references below. These are the
    // largest counts that must pass, and one more of either fails in the test above.
    ReaderOver floats(CountThenBytes(4, 16));
    std::vector<float> values;
    floats.reader.Transfer(values, "value");
    EXPECT_EQ(values.size(), 4u);
    ReaderOver references(CountThenBytes(2, 16));
    std::vector<PPtr<Object>> pointers;
    references.reader.Transfer(pointers, "value");
    EXPECT_EQ(pointers.size(), 2u);
    EXPECT_FALSE(floats.reader.HasFailed() || references.reader.HasFailed());
    // A count that exactly fits must not leave a warning either.
    EXPECT_EQ(log.Size(), 0u);
}

// ---------------------------------------------------------------------------
// Resource images

class ResourceImages : public TransferPasses
{
protected:
    void SetUp() override
    {
        // Registers the classes first; the tests below create a TransferImageUser.
        TransferPasses::SetUp();
        std::vector<uint8_t> bytes(100);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i);
        const std::string path = m_Folder / "level0.resourceImage";
        WriteRawFile(path, bytes);
        m_Image.Load(path, false);
        const std::string streamingPath = m_Folder / "level0.streamingResourceImage";
        WriteRawFile(streamingPath, std::vector<uint8_t>(kStreamingImageSize));
        // Loaded as a streaming image, which knows its path and size but offers no bytes for
        // arrays to borrow.
        m_Streaming.Load(streamingPath, true);
        // The group holds plain pointers to the fixture's members. The GPU slot is left unset, and
        // the case of a missing image depends on that.
        m_Images.images[ResourceImage::kResourceImage] = &m_Image;
        m_Images.images[ResourceImage::kStreamingResourceImage] = &m_Streaming;
    }

    // m_Data as ri_size, ri_offset; m_Inline with one float; the stream block inline and empty.
    static std::vector<uint8_t> ImageForm(uint32_t size, uint32_t offset)
    {
        // The leading pair is a slice only while m_ImageForData names an image. The closing zero
        // is the count of m_StreamInline, which is read when no streaming image is marked. The
        // whole form is 20 bytes.
        std::vector<uint8_t> bytes;
        Put<uint32_t>(bytes, size);
        Put<uint32_t>(bytes, offset);
        Put<int32_t>(bytes, 1);
        Put<float>(bytes, 2.5f);
        Put<int32_t>(bytes, 0);
        return bytes;
    }

    // Equal to 4096 + 128, so the range used in the streaming info test ends exactly at the last
    // byte.
    static constexpr size_t kStreamingImageSize = 4224;
    // Declared before the images loaded from it, so the folder is removed after they are gone.
    TempFolder m_Folder;
    ResourceImage m_Image;
    ResourceImage m_Streaming;
    ResourceImageGroup m_Images;
};

TEST_F(ResourceImages, AMarkedByteArrayBorrowsTheImage)
{
    ObjectPtr<TransferImageUser> object = Make<TransferImageUser>();
    object->m_ImageForData = ResourceImage::kResourceImage;
    const std::vector<uint8_t> bytes = ImageForm(10, 5);
    EXPECT_EQ(ReadObject(*object, bytes, kSerializeFileReferences, &m_Images), bytes.size());
    ASSERT_EQ(object->m_Data.Size(), 10u);
    EXPECT_TRUE(object->m_Data.IsBorrowed());
    // Capacity equal to size leaves no spare room, so an append cannot go on into the image bytes
    // behind the slice.
    EXPECT_EQ(object->m_Data.Capacity(), 10u);
    // The same address, and not equal contents, shows that nothing was copied.
    EXPECT_EQ(object->m_Data.Data(), m_Image.GetData() + 5);
    // The image was spent by that array: the next one is inline.
    EXPECT_EQ(object->m_Inline, std::vector<float>{2.5f});
    EXPECT_FALSE(object->m_HadStream);
}

TEST_F(ResourceImages, ReadingAgainIntoABorrowingArrayLeavesTheImageAlone)
{
    ObjectPtr<TransferImageUser> object = Make<TransferImageUser>();
    object->m_ImageForData = ResourceImage::kResourceImage;
    ReadObject(*object, ImageForm(8, 0), 0, &m_Images);
    ASSERT_TRUE(object->m_Data.IsBorrowed());

    // Now inline: eight bytes of 0xEE.
    std::vector<uint8_t> bytes;
    // A count of 8 with its bytes, then empty m_Inline and m_StreamInline: 20 bytes in all.
    Put<int32_t>(bytes, 8);
    bytes.resize(bytes.size() + 8, 0xEE);
    Put<int32_t>(bytes, 0);
    Put<int32_t>(bytes, 0);
    // Without this the first two words would be taken as a size and an offset again.
    object->m_ImageForData = BinaryReader::kNoResourceImage;
    EXPECT_EQ(ReadObject(*object, bytes, 0, &m_Images), bytes.size());
    // The array has to let go of the slice and take storage of its own. Filling the old storage in
    // place would put 0xEE over the image's first eight bytes, which the loop below would catch.
    EXPECT_FALSE(object->m_Data.IsBorrowed());
    ASSERT_EQ(object->m_Data.Size(), 8u);
    EXPECT_EQ(object->m_Data[7], 0xEE);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(m_Image.GetData()[i], i);
}

TEST_F(ResourceImages, MissingImagesAndBadSlicesLeaveTheArrayEmpty)
{
    const std::string damaged = "Resource image '" + m_Image.GetPath() + "' is damaged: TransferImageUser asks for ";
    // The expected text is compared with the log, so a reworded message must be changed here too.
    // The bad slices report the numbers as read, unsigned: 0xFFFFFFF0 appears as 4294967280. The
    // slice of 10 bytes at 95 would end at 105. For the overflow row, 0xFFFFFFF0 + 0x20 is 0x10 in
    // 32 bits, which a check on the wrapped sum would accept.
    const struct
    {
        const char* what;
        int kind;
        uint32_t size;
        uint32_t offset;
        std::string message;
    } cases[] = {
        {"no such image", ResourceImage::kGPUResourceImage, 4, 0,
         "Resource image for 'MemoryStream' couldn't be loaded!"},
        {"streaming image has no bytes", ResourceImage::kStreamingResourceImage, 4, 0,
         "Resource image for 'MemoryStream' couldn't be loaded!"},
        {"slice past the end", ResourceImage::kResourceImage, 10, 95,
         damaged + "10 bytes at 95, but the image holds 100 bytes; it gets no data from it."},
        {"offset and size overflow", ResourceImage::kResourceImage, 0x20, 0xFFFFFFF0u,
         damaged + "32 bytes at 4294967280, but the image holds 100 bytes; it gets no data from it."},
        {"size beyond any array", ResourceImage::kResourceImage, 0x80000000u, 0,
         damaged + "2147483648 bytes at 0, but the image holds 100 bytes; it gets no data from it."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        LogCapture log;
        ObjectPtr<TransferImageUser> object = Make<TransferImageUser>();
        object->m_ImageForData = c.kind;
        // One element beforehand, so an empty result shows that the failed read cleared the array
        // and did not just skip it.
        object->m_Data.Append(1);
        const std::vector<uint8_t> bytes = ImageForm(c.size, c.offset);
        // The size and offset are consumed even when the slice is refused. That keeps the stream
        // in step, and m_Inline still reads its 2.5 below.
        EXPECT_EQ(ReadObject(*object, bytes, 0, &m_Images), bytes.size());
        EXPECT_EQ(object->m_Data.Size(), 0u);
        EXPECT_EQ(log.Count(c.message), 1);
        // Together with the count above: the expected message once, and nothing else.
        EXPECT_EQ(log.Size(), 1u);
        EXPECT_EQ(object->m_Inline, std::vector<float>{2.5f});
    }
}

TEST_F(ResourceImages, WithoutAnActiveImageArraysAreInline)
{
    ObjectPtr<TransferImageUser> source = Make<TransferImageUser>();
    for (uint8_t i = 0; i < 6; ++i)
        source->m_Data.Append(i);
    source->m_Inline = {1, 2};
    source->m_StreamInline = {7};
    // The source's image kinds are at their default of none, so both the data and the stream block
    // are written and read inline.
    const std::vector<uint8_t> bytes = WriteObject(*source);

    ObjectPtr<TransferImageUser> copy = Make<TransferImageUser>();
    // The reader is given the images here, yet the array stays inline, because a group alone does
    // nothing until an image is made active.
    EXPECT_EQ(ReadObject(*copy, bytes, 0, &m_Images), bytes.size());
    ASSERT_EQ(copy->m_Data.Size(), 6u);
    EXPECT_FALSE(copy->m_Data.IsBorrowed());
    EXPECT_EQ(copy->m_Data[5], 5);
    EXPECT_EQ(copy->m_StreamInline, std::vector<uint8_t>{7});
}

TEST_F(ResourceImages, StreamingInfoNamesTheSliceAndKeepsTheImageActive)
{
    std::vector<uint8_t> bytes;
    Put<int32_t>(bytes, 0); // m_Data, inline and empty
    Put<int32_t>(bytes, 0); // m_Inline
    // The size comes before the offset: 4096 bytes from 128 end at 4224, the last byte of the
    // streaming image.
    Put<uint32_t>(bytes, 4096);
    Put<uint32_t>(bytes, 128);

    BlockMemoryCacher cache;
    BlockCacheWriter writer;
    writer.Init(cache);
    writer.Write(bytes.data(), bytes.size());
    writer.Finish();
    // Drives the reader directly, because TransferImageUser clears the active image after its
    // stream block and would hide the state checked at the end.
    BinaryReader reader(0);
    reader.GetCacheReader().Init(cache, 0, bytes.size());
    reader.SetResourceImages(m_Images);
    GrowableArray<uint8_t> data;
    std::vector<float> inlineValues;
    reader.Transfer(data, "m_Data");
    reader.Transfer(inlineValues, "m_Inline");
    // Marked after the two arrays, which would otherwise take their words as slices of the image.
    reader.SetActiveResourceImage(ResourceImage::kStreamingResourceImage);
    StreamingInfo info;
    EXPECT_TRUE(reader.GetStreamingResourceInfo(info));
    EXPECT_EQ(info.size, 4096u);
    EXPECT_EQ(info.offset, 128u);
    EXPECT_EQ(info.path, m_Folder / "level0.streamingResourceImage");
    // Unlike an array read, asking for the streaming info does not spend the mark; the caller has
    // to clear it.
    EXPECT_EQ(reader.GetActiveResourceImage(), ResourceImage::kStreamingResourceImage);
    EXPECT_EQ(reader.GetCacheReader().End(), bytes.size());

    // Without an active image nothing is read.
    BinaryReader idle(0);
    idle.GetCacheReader().Init(cache, 0, bytes.size());
    // False together with an end of 0 lets a class fall back to an inline block at the same
    // position.
    EXPECT_FALSE(idle.GetStreamingResourceInfo(info));
    EXPECT_EQ(idle.GetCacheReader().End(), 0u);
}

// However many of its arrays a damaged image fails, an object's damage is
// one error; reading the object again (a second copy, a reload) adds none.
TEST_F(ResourceImages, ADamagedImageIsReportedOncePerObjectAndRange)
{
    std::vector<uint8_t> bytes;
    Put<uint32_t>(bytes, 10); // m_Data: past the plain image's 100 bytes
    Put<uint32_t>(bytes, 95);
    Put<int32_t>(bytes, 0); // m_Inline
    Put<uint32_t>(bytes, 8); // the stream: past the streaming image's end
    // An offset equal to the image's size with 8 bytes asked for: the range starts just behind the
    // last byte.
    Put<uint32_t>(bytes, kStreamingImageSize);
    for (int read = 0; read < 2; ++read)
    {
        SCOPED_TRACE(read);
        // A fresh object in each round, so the record of what was already reported cannot live in
        // the object.
        ObjectPtr<TransferImageUser> object = Make<TransferImageUser>();
        object->m_ImageForData = ResourceImage::kResourceImage;
        object->m_ImageForStream = ResourceImage::kStreamingResourceImage;
        LogCapture log;
        EXPECT_EQ(ReadObject(*object, bytes, 0, &m_Images), bytes.size());
        EXPECT_EQ(object->m_Data.Size(), 0u);
        // True although the range was refused: the two words were there and have been consumed, so
        // there is no inline block to fall back on. The empty path and zero size are what mark the
        // record as having no data.
        EXPECT_TRUE(object->m_HadStream);
        EXPECT_EQ(object->m_StreamPath, "");
        EXPECT_EQ(object->m_StreamSize, 0u);
        // Both ranges are bad, but the first round logs the m_Data range alone and the second
        // round logs nothing.
        EXPECT_EQ(log.Size(), read == 0 ? 1u : 0u);
        EXPECT_EQ(log.Count("Resource image '" + m_Image.GetPath() +
                            "' is damaged: TransferImageUser asks for 10 bytes at 95"),
                  read == 0 ? 1 : 0);
    }
}

// A range the streaming image does not hold would be read later as nothing:
// it is refused when read, with the damage named, and the record stays empty.
TEST_F(ResourceImages, AStreamingRangePastTheImageEndGivesAnEmptyRecord)
{
    // The reader is used without an object here, so the message says "an object" where the earlier
    // tests see a class name.
    const std::string damaged = "Resource image '" + m_Streaming.GetPath() + "' is damaged: an object asks for ";
    // 128 + 4097 is 4225, one byte past the end. The second row asks for nothing, but its offset
    // already lies behind the end, so an empty range is refused too. In the third row the sum
    // wraps to 0x10 in 32 bits and would look small.
    const struct
    {
        uint32_t size;
        uint32_t offset;
        std::string message;
    } cases[] = {
        {4097, 128, damaged + "4097 bytes at 128, but the image holds 4224 bytes; it gets no data from it."},
        {0, 4225, damaged + "0 bytes at 4225, but the image holds 4224 bytes; it gets no data from it."},
        {0x20, 0xFFFFFFF0u,
         damaged + "32 bytes at 4294967280, but the image holds 4224 bytes; it gets no data from it."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        std::vector<uint8_t> bytes;
        Put<uint32_t>(bytes, c.size);
        Put<uint32_t>(bytes, c.offset);
        ReaderOver over(bytes);
        over.reader.SetResourceImages(m_Images);
        over.reader.SetActiveResourceImage(ResourceImage::kStreamingResourceImage);
        LogCapture log;
        StreamingInfo info;
        // Planted to show that a refused range resets the record and does not leave old values in
        // it.
        info.path = "stale";
        EXPECT_TRUE(over.reader.GetStreamingResourceInfo(info));
        EXPECT_EQ(info.path, "");
        EXPECT_EQ(info.offset, 0u);
        EXPECT_EQ(info.size, 0u);
        EXPECT_EQ(log.Count(c.message), 1);
        EXPECT_EQ(log.Size(), 1u);
        EXPECT_EQ(over.reader.GetCacheReader().End(), bytes.size());
    }
    // The whole image, to its last byte, is a range it holds.
    std::vector<uint8_t> bytes;
    // The end is compared as an inclusive limit: 0 + 4224 equals the image's size and must pass
    // without a message.
    Put<uint32_t>(bytes, 4224);
    Put<uint32_t>(bytes, 0);
    ReaderOver over(bytes);
    over.reader.SetResourceImages(m_Images);
    over.reader.SetActiveResourceImage(ResourceImage::kStreamingResourceImage);
    LogCapture log;
    StreamingInfo info;
    EXPECT_TRUE(over.reader.GetStreamingResourceInfo(info));
    EXPECT_EQ(info.size, 4224u);
    EXPECT_EQ(info.path, m_Streaming.GetPath());
    EXPECT_EQ(log.Size(), 0u);
}

TEST_F(ResourceImages, ArraysOfOtherElementsCopyFromTheSlice)
{
    // Floats 1.0 and 2.0 and the references (-8, 0) and (-10, 0) in a second image.
    std::vector<uint8_t> imageBytes;
    Put<float>(imageBytes, 1);
    Put<float>(imageBytes, 2);
    Put<int32_t>(imageBytes, -8);
    Put<int32_t>(imageBytes, 0);
    Put<int32_t>(imageBytes, -10);
    Put<int32_t>(imageBytes, 0);
    const std::string path = m_Folder / "other.resourceImage";
    WriteRawFile(path, imageBytes);
    ResourceImage image;
    image.Load(path, false);
    ResourceImageGroup group;
    group.images[ResourceImage::kGPUResourceImage] = &image;

    std::vector<uint8_t> bytes;
    // Sizes are in bytes, not elements: 8 bytes at 0 make two floats, and 16 bytes at 8 make two
    // references.
    Put<uint32_t>(bytes, 8);
    Put<uint32_t>(bytes, 0);
    Put<uint32_t>(bytes, 16);
    Put<uint32_t>(bytes, 8);
    ReaderOver over(bytes);
    // The reader has no file flag, so the references in the image are in memory form, an
    // identifier and a zero.
    over.reader.SetResourceImages(group);
    std::vector<float> floats;
    std::vector<PPtr<Object>> references;
    over.reader.SetActiveResourceImage(ResourceImage::kGPUResourceImage);
    over.reader.Transfer(floats, "floats");
    // The first array spent the mark, so it is set again; otherwise 16 would be read as an inline
    // count.
    over.reader.SetActiveResourceImage(ResourceImage::kGPUResourceImage);
    over.reader.Transfer(references, "references");
    EXPECT_EQ(floats, (std::vector<float>{1, 2}));
    ASSERT_EQ(references.size(), 2u);
    EXPECT_EQ(references[0].GetInstanceID(), -8);
    EXPECT_EQ(references[1].GetInstanceID(), -10);
    // Four words were consumed from the stream; the elements themselves came from the image.
    EXPECT_EQ(over.reader.GetCacheReader().End(), bytes.size());
}
} // namespace
