/*
 * Drives the block cursors over several caches and checks how ResourceImage loads files.
 * VectorCache records held locks and direct reads, so the tests can see which block a reader sits
 * in and when it asks the storage for whole blocks. A cursor is set up with Init, moved and used,
 * then closed with End or Finish, which gives back its block. Positions are offsets in the cache,
 * not in the range passed to Init. A reader that leaves its range or the cache logs an error and
 * yields zeros.
 */
#include "Runtime/Serialize/BlockMemoryCacher.h"
#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/FileCache.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Utilities/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sys/stat.h>

namespace
{
// A read-only cache over a byte vector with small blocks, recording what the
// cursors ask of it.
class VectorCache : public CacheBase
{
public:
    VectorCache(std::vector<uint8_t> bytes, size_t blockSize) : m_Bytes(std::move(bytes)), m_BlockSize(blockSize) {}

    void LockBlockForRead(size_t block, uint8_t*& start, uint8_t*& end) override
    {
        ++locks[block];
        // The clamp makes a block past the end start at the end and so be empty. With 200 bytes in
        // blocks of 16, block 12 covers 192 to 200 and block 13 has no bytes.
        size_t begin = std::min(block * m_BlockSize, m_Bytes.size());
        start = m_Bytes.data() + begin;
        end = m_Bytes.data() + std::min(begin + m_BlockSize, m_Bytes.size());
    }
    void LockBlockForWrite(size_t block, uint8_t*& start, uint8_t*& end) override
    {
        ++locks[block];
        // The lock still counts and must be given back, but the empty range leaves a writer no
        // room, which is how it finds that the cache is read-only.
        start = end = GetEmptyCacheBlock();
    }
    void UnlockBlock(size_t block) override
    {
        EXPECT_GT(locks[block], 0) << "unlocking block " << block;
        // Dropping entries at zero keeps the map equal to the blocks held now, so tests can
        // compare it as a whole.
        if (--locks[block] == 0)
            locks.erase(block);
    }
    bool SetSize(size_t) override { return false; }
    size_t GetSize() const override { return m_Bytes.size(); }
    void ReadDirect(void* destination, size_t position, size_t size) override
    {
        directReads.push_back({position, size});
        ReadFileCache(*this, destination, position, size);
    }
    size_t GetBlockSize() const override { return m_BlockSize; }
    std::string GetPathName() const override { return "test/vector"; }

    std::map<size_t, int> locks; // block -> lock count, held blocks only
    std::vector<std::pair<size_t, size_t>> directReads;

private:
    std::vector<uint8_t> m_Bytes;
    size_t m_BlockSize;
};

std::vector<uint8_t> Read(BlockCacheReader& reader, size_t count)
{
    std::vector<uint8_t> out(count, 0xEE);
    reader.Read(out.data(), count);
    return out;
}

std::vector<uint8_t> CacheCursorSlice(const std::vector<uint8_t>& bytes, size_t from, size_t count)
{
    return std::vector<uint8_t>(bytes.begin() + from, bytes.begin() + from + count);
}

const char kCorrupted[] = "' is corrupted! Remove it and launch velto again!\n[Position out of bounds!]";
} // namespace

TEST(BlockCacheReader, SmallReadsAcrossABlockBoundary)
{
    std::vector<uint8_t> bytes = PatternBytes(64);
    VectorCache cache(bytes, 16);
    BlockCacheReader reader;
    reader.Init(cache, 0, 64);
    EXPECT_EQ((std::map<size_t, int>{{0, 1}}), cache.locks);

    reader.Seek(14);
    // Two bytes come from block 0 and two from block 1, whose lock then replaces the first.
    EXPECT_EQ(Read(reader, 4), CacheCursorSlice(bytes, 14, 4));
    EXPECT_EQ(reader.GetPosition(), 18u);
    EXPECT_EQ((std::map<size_t, int>{{1, 1}}), cache.locks); // the cursor sits in the second block

    uint32_t value = 0;
    reader.Seek(30);
    reader.ReadValue(value);
    uint32_t expected;
    std::memcpy(&expected, bytes.data() + 30, 4);
    EXPECT_EQ(value, expected);

    // A read ending exactly at a block end stays in that block.
    reader.Seek(40);
    EXPECT_EQ(Read(reader, 8), CacheCursorSlice(bytes, 40, 8));
    // Block 2 ends at 48, and the lock on the next block is not taken until more is asked for.
    EXPECT_EQ((std::map<size_t, int>{{2, 1}}), cache.locks);
    EXPECT_EQ(reader.GetPosition(), 48u);

    reader.Skip(3);
    EXPECT_EQ(reader.GetPosition(), 51u);
    // Rounds the position up to a multiple of 4: 51 becomes 52, and 52 stays.
    reader.Align();
    EXPECT_EQ(reader.GetPosition(), 52u);
    reader.Align();
    EXPECT_EQ(reader.GetPosition(), 52u);
    reader.Skip(12); // to the very end
    EXPECT_EQ(reader.GetPosition(), 64u);
    EXPECT_EQ(reader.End(), 64u);
    EXPECT_TRUE(cache.locks.empty());
    EXPECT_FALSE(reader.HasFailed());
}

TEST(BlockCacheReader, LargeReadsGoStraightToTheStorageForWholeBlocks)
{
    std::vector<uint8_t> bytes = PatternBytes(200);
    VectorCache cache(bytes, 16);
    BlockCacheReader reader;
    reader.Init(cache, 0, 200);
    reader.Seek(3);
    EXPECT_EQ(Read(reader, 100), CacheCursorSlice(bytes, 3, 100));
    // 13 bytes to the boundary, then five whole blocks in one direct read, then 7.
    EXPECT_EQ(cache.directReads, (std::vector<std::pair<size_t, size_t>>{{16, 80}}));
    EXPECT_EQ(reader.GetPosition(), 103u);
    // Checks that the cursor is in the right place after a direct read: 9 bytes up to 112, then 1
    // from the next block.
    EXPECT_EQ(Read(reader, 10), CacheCursorSlice(bytes, 103, 10));

    // Whole blocks only as far as the cache reaches.
    reader.Seek(176);
    cache.directReads.clear();
    // 176 is the start of block 11, whose 16 bytes are read directly. The other 8 lie in the last
    // block, which is short and so not read that way.
    EXPECT_EQ(Read(reader, 24), CacheCursorSlice(bytes, 176, 24));
    EXPECT_EQ(cache.directReads, (std::vector<std::pair<size_t, size_t>>{{176, 16}}));
    EXPECT_EQ(reader.End(), 200u);
    EXPECT_TRUE(cache.locks.empty());
}

TEST(BlockCacheReader, AReadPastTheRangeLogsOnceAndYieldsZeros)
{
    std::vector<uint8_t> bytes = PatternBytes(256);
    VectorCache cache(bytes, 64);
    LogCapture log;
    BlockCacheReader reader;
    reader.Init(cache, 0, 100);
    reader.Seek(98);
    // The read would end at 102, past the range end of 100. The whole result is zeros, even bytes
    // 98 and 99, which are in range, and although the cache itself holds 256 bytes.
    EXPECT_EQ(Read(reader, 4), std::vector<uint8_t>(4, 0));
    EXPECT_TRUE(reader.HasFailed());
    EXPECT_EQ(log.Count(std::string("The file 'test/vector") + kCorrupted), 1);
    EXPECT_EQ(log.Size(), 1u);
    EXPECT_EQ(log.Entries()[0].type, kLogTypeError);

    // Later reads that leave the block yield zeros, quietly.
    EXPECT_EQ(Read(reader, 40), std::vector<uint8_t>(40, 0));
    uint32_t value = 123;
    reader.ReadValue(value);
    EXPECT_EQ(value, 0u);
    reader.Seek(10);
    reader.End();
    EXPECT_EQ(log.Size(), 1u);
}

TEST(BlockCacheReader, ReadsInsideABlockAreCutAtTheRangeEnd)
{
    // The range ends mid-block: a read there is still caught.
    std::vector<uint8_t> bytes = PatternBytes(256);
    VectorCache cache(bytes, 64);
    LogCapture log;
    BlockCacheReader reader;
    reader.Init(cache, 20, 10);
    EXPECT_EQ(Read(reader, 8), CacheCursorSlice(bytes, 20, 8));
    // The range covers 20 to 30, all inside block 0, so the block's end at 64 can't catch this
    // read from 28 to 32; the range end has to.
    EXPECT_EQ(Read(reader, 4), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(log.Count(kCorrupted), 1);

    // So is a skip or an alignment past it, and a seek before its start.
    reader.Init(cache, 20, 10);
    reader.Skip(11);
    EXPECT_EQ(log.Count(kCorrupted), 2);
    reader.Init(cache, 20, 10);
    reader.Skip(9);
    reader.Align(); // 29 -> 32, past the end at 30
    EXPECT_EQ(log.Count(kCorrupted), 3);
    reader.Init(cache, 20, 10);
    // Seek takes a position in the cache, so 19 is one byte before the range that starts at 20.
    reader.Seek(19);
    EXPECT_EQ(log.Count(kCorrupted), 4);
    EXPECT_TRUE(reader.HasFailed());
    // A position exactly at the range end is fine.
    reader.Init(cache, 20, 10);
    reader.Skip(10);
    EXPECT_EQ(reader.End(), 30u);
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(log.Count(kCorrupted), 4);
    // Four earlier passes had no End, yet no lock is left over from them.
    EXPECT_TRUE(cache.locks.empty());
}

TEST(BlockCacheReader, AReadPastRangeAndCacheLogsEachFailedTest)
{
    std::vector<uint8_t> bytes = PatternBytes(100);
    VectorCache cache(bytes, 64);
    LogCapture log;
    BlockCacheReader reader;
    reader.Init(cache, 0, 100);
    reader.Seek(98);
    EXPECT_EQ(Read(reader, 4), std::vector<uint8_t>(4, 0));
    // Range and cache both end at 100, so the read to 102 fails both tests and logs twice.
    EXPECT_EQ(log.Count(kCorrupted), 2);

    // A range running past the cache: only the cache test fails.
    reader.Init(cache, 0, 500);
    reader.Seek(98);
    EXPECT_EQ(Read(reader, 4), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(log.Count(kCorrupted), 3);

    // Huge counts from a corrupted file do not wrap around.
    reader.Init(cache, 0, 100);
    // Added to an address p, this count would wrap to p - 3 and seem to lie before the end.
    // Measured from position 0 it is past both limits, which gives two more messages.
    reader.Skip(~size_t(0) - 2);
    EXPECT_EQ(log.Count(kCorrupted), 5);
    EXPECT_TRUE(reader.HasFailed());
}

TEST(BlockCacheReader, OverAFileCacheWithRangesOfObjects)
{
    TempFolder folder;
    const std::string path = folder / "level1";
    std::vector<uint8_t> bytes = PatternBytes(40000);
    WriteRawFile(path, bytes);
    FileCacherRead cache(path, 16384, 2);
    LogCapture log;

    BlockCacheReader reader;
    reader.Init(cache, 16000, 20000);
    EXPECT_EQ(Read(reader, 1000), CacheCursorSlice(bytes, 16000, 1000));
    // 17000 to 35000 crosses 32768 but covers no whole block: 15768 bytes from block 1 and 2232
    // from block 2.
    EXPECT_EQ(Read(reader, 18000), CacheCursorSlice(bytes, 17000, 18000));
    EXPECT_EQ(Read(reader, 1000), CacheCursorSlice(bytes, 35000, 1000));
    EXPECT_EQ(reader.End(), 36000u);
    EXPECT_EQ(log.Size(), 0u);
    // Unlocked blocks trimmed back to the two kept.
    EXPECT_LE(cache.GetCachedBlockCount(), 2u);

    // The last object of the file, read to its end.
    reader.Init(cache, 39000, 1000);
    EXPECT_EQ(Read(reader, 1000), CacheCursorSlice(bytes, 39000, 1000));
    EXPECT_EQ(reader.End(), 40000u);
    EXPECT_EQ(log.Size(), 0u);
}

TEST(BlockCacheWriter, RoundTripThroughABlockMemoryCacher)
{
    BlockMemoryCacher cache;
    std::vector<uint8_t> big = PatternBytes(1000, 3);
    BlockCacheWriter writer;
    writer.Init(cache);
    for (uint32_t i = 0; i < 100; ++i)
        writer.WriteValue(i * 2654435761u);
    writer.Write(big.data(), big.size()); // starts mid-block
    writer.WriteValue(uint8_t(7));
    EXPECT_EQ(writer.GetPosition(), 1401u);
    writer.MoveToPosition(4); // patch an earlier value
    writer.WriteValue(uint32_t(0xABCD1234u));
    // Returns to the end, 100 * 4 + 1000 + 1 = 1401, to append; the two bytes that follow make
    // 1403.
    writer.MoveToPosition(1401);
    writer.WriteValue(uint16_t(0x55AA));
    writer.Finish();
    EXPECT_EQ(cache.GetSize(), 1403u);
    EXPECT_EQ(cache.GetLockCount(), 0);

    BlockCacheReader reader;
    reader.Init(cache, 0, cache.GetSize());
    for (uint32_t i = 0; i < 100; ++i)
    {
        uint32_t value;
        reader.ReadValue(value);
        EXPECT_EQ(value, i == 1 ? 0xABCD1234u : i * 2654435761u) << i;
    }
    EXPECT_EQ(Read(reader, 1000), big);
    // Values must be read with the widths and in the order in which they were written. Nothing
    // pads them, so the uint16_t sits at the odd position 1401.
    uint8_t byte;
    uint16_t half;
    reader.ReadValue(byte);
    reader.ReadValue(half);
    EXPECT_EQ(byte, 7);
    EXPECT_EQ(half, 0x55AA);
    EXPECT_EQ(reader.End(), 1403u);
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(cache.GetLockCount(), 0);

    // The buffer is reused for a smaller source.
    writer.Init(cache);
    writer.WriteValue(uint32_t(1));
    writer.Finish();
    EXPECT_EQ(cache.GetSize(), 4u);
    // The earlier 1403 bytes needed 6 blocks; a size of 4 needs one, so reuse also gives blocks
    // back.
    EXPECT_EQ(cache.GetBlockCount(), 1u);
}

TEST(BlockCacheWriter, AReadOnlyCacheTakesNothing)
{
    VectorCache cache(PatternBytes(64), 16);
    LogCapture log;
    BlockCacheWriter writer;
    writer.Init(cache);
    writer.WriteValue(uint32_t(5));
    EXPECT_EQ(log.Count("Writing failed because the cache is not writable"), 1);
    // Finish has to give back the lock even though nothing was written and SetSize returns false.
    writer.Finish();
    EXPECT_TRUE(cache.locks.empty());
}

TEST(ResourceImage, LoadsWholeFilesOrOnlyNamesAndMeasuresStreamingOnes)
{
    TempFolder folder;
    const std::string level = folder / "level0";
    std::vector<uint8_t> bytes = PatternBytes(5000);
    WriteRawFile(level + ".resourceImage", bytes);
    WriteRawFile(level + ".streamingResourceImage", "audio");

    ResourceImageGroup group = LoadResourceImages(level);
    EXPECT_EQ(group.images[ResourceImage::kGPUResourceImage], nullptr);
    ResourceImage* image = group.images[ResourceImage::kResourceImage];
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetSize(), 5000u);
    EXPECT_EQ(std::vector<uint8_t>(image->GetData(), image->GetData() + 5000), bytes);
    EXPECT_EQ(image->GetPath(), level + ".resourceImage");
    EXPECT_FALSE(image->IsStreaming());
    ResourceImage* streaming = group.images[ResourceImage::kStreamingResourceImage];
    ASSERT_NE(streaming, nullptr);
    EXPECT_EQ(streaming->GetPath(), level + ".streamingResourceImage");
    EXPECT_TRUE(streaming->IsStreaming());
    EXPECT_EQ(streaming->GetData(), nullptr);
    // A streaming image keeps no data in memory, so even an empty range has no address.
    EXPECT_EQ(streaming->GetRange(0, 0), nullptr);
    // Its length bounds what streamed objects may ask of it.
    EXPECT_EQ(streaming->GetSize(), 5u);
    EXPECT_TRUE(streaming->Holds(1, 4));
    EXPECT_FALSE(streaming->Holds(1, 5));
    // offset + size would wrap to 1 here and seem to fit in 5 bytes.
    EXPECT_FALSE(streaming->Holds(~uint64_t(0), 2));

    // Ranges named by a file are checked against the image.
    EXPECT_EQ(image->GetRange(100, 50), image->GetData() + 100);
    EXPECT_EQ(image->GetRange(4990, 10), image->GetData() + 4990);
    // An empty range exactly at the end is allowed, while 5001 is refused even with size 0.
    EXPECT_EQ(image->GetRange(5000, 0), image->GetData() + 5000);
    EXPECT_EQ(image->GetRange(4990, 11), nullptr);
    EXPECT_EQ(image->GetRange(5001, 0), nullptr);
    // 10 + (max - 5) would wrap to 4, so the check can't rely on the plain sum.
    EXPECT_EQ(image->GetRange(10, ~size_t(0) - 5), nullptr);

    EXPECT_EQ(ResourceImage::GetImagePath("a/b", ResourceImage::kGPUResourceImage), "a/b.gpuResourceImage");
}

TEST(ResourceImage, AnIncompleteImageIsLoggedAndZeroFilled)
{
    LogCapture log;
    TempFolder folder;
    ResourceImage missing;
    missing.Load(folder / "absent.resourceImage", false);
    EXPECT_EQ(missing.GetData(), nullptr);
    EXPECT_EQ(log.Count("Resource image couldn't be loaded completely"), 1);

    // A file whose length is larger than what it gives: a sysfs attribute
    // reports a page but holds a line.
    const char* shortFile = "/sys/kernel/mm/transparent_hugepage/enabled";
    struct stat st;
    // Where the file is absent or its reported length is too small to leave room after the line,
    // the rest is skipped; the checks on the missing file have run by then.
    if (stat(shortFile, &st) != 0 || GetFileLength(shortFile) <= 64)
        GTEST_SKIP() << "no file here reads shorter than its length";
    ResourceImage image;
    image.Load(shortFile, false);
    EXPECT_EQ(log.Count("Resource image couldn't be loaded completely"), 2);
    ASSERT_EQ(image.GetSize(), static_cast<size_t>(GetFileLength(shortFile)));
    const uint8_t* data = image.GetData();
    // The line, then zeros where the read came short.
    size_t used = static_cast<size_t>(std::find(data, data + image.GetSize(), 0) - data);
    EXPECT_GT(used, 0u);
    EXPECT_LT(used, image.GetSize());
    for (size_t i = used; i < image.GetSize(); ++i)
        ASSERT_EQ(data[i], 0) << "byte " << i;
}
