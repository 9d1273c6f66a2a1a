/*
 * Checks caches that hand out data in fixed-size blocks between a lock and an unlock: one reads a
 * file, one wraps memory blocks given to it and one grows as it is written. The tests build a
 * known pattern, read it back through a block lock, ReadDirect or ReadFileCache, and compare it
 * with the matching slice. Reads that run past the end must fill the rest with zeros. The file
 * cachers share one limit on open handles, so the test of that limit depends on the order of its
 * reads.
 */
#include "Runtime/Serialize/BlockMemoryCacher.h"
#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/FileCache.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Utilities/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

namespace
{
// The bytes are copied while the lock is held, because unlocking may drop the block and the memory
// behind start and end. A block past the end gives an empty vector.
std::vector<uint8_t> LockedBytes(CacheBase& cache, size_t block)
{
    uint8_t* start;
    uint8_t* end;
    cache.LockBlockForRead(block, start, end);
    std::vector<uint8_t> bytes(start, end);
    cache.UnlockBlock(block);
    return bytes;
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t from, size_t count)
{
    return std::vector<uint8_t>(bytes.begin() + from, bytes.begin() + from + count);
}
} // namespace

TEST(FileCacherRead, BlocksHoldTheFileAndTheLastIsShort)
{
    TempFolder folder;
    const std::string path = folder / "level0";
    std::vector<uint8_t> bytes = PatternBytes(40000);
    WriteRawFile(path, bytes);

    FileCacherRead cache(path, 16384, 2);
    EXPECT_EQ(cache.GetSize(), 40000u);
    EXPECT_EQ(cache.GetBlockSize(), 16384u);
    EXPECT_EQ(cache.GetPathName(), path);
    EXPECT_EQ(LockedBytes(cache, 0), Slice(bytes, 0, 16384));
    // Block 2 starts at 2 * 16384 = 32768, which leaves 40000 - 32768 = 7232 bytes; block 3 would
    // start at 49152, past the end.
    EXPECT_EQ(LockedBytes(cache, 2), Slice(bytes, 32768, 7232));
    EXPECT_EQ(LockedBytes(cache, 3).size(), 0u);

    std::vector<uint8_t> direct(20000);
    cache.ReadDirect(direct.data(), 10000, direct.size());
    EXPECT_EQ(direct, Slice(bytes, 10000, 20000));
    std::vector<uint8_t> through(5000);
    // 15000 to 20000 crosses the boundary at 16384: 1384 bytes come from block 0 and 3616 from
    // block 1.
    ReadFileCache(cache, through.data(), 15000, through.size());
    EXPECT_EQ(through, Slice(bytes, 15000, 5000));
}

TEST(FileCacherRead, KeepsTwoBlocksAndFreesTheLeastRecentlyUsed)
{
    TempFolder folder;
    const std::string path = folder / "level0";
    WriteRawFile(path, PatternBytes(40000));
    FileCacherRead cache(path, 16384, 2);

    LockedBytes(cache, 0);
    LockedBytes(cache, 1);
    LockedBytes(cache, 0); // block 0 is now the more recent
    LockedBytes(cache, 2);
    EXPECT_EQ(cache.GetCachedBlockCount(), 2u);
    EXPECT_TRUE(cache.IsBlockCached(0));
    EXPECT_FALSE(cache.IsBlockCached(1));
    EXPECT_TRUE(cache.IsBlockCached(2));

    // With both kept blocks locked a third is added, and trimmed on unlock.
    uint8_t *s, *e;
    cache.LockBlockForRead(0, s, e);
    cache.LockBlockForRead(2, s, e);
    cache.LockBlockForRead(1, s, e);
    EXPECT_EQ(cache.GetCachedBlockCount(), 3u);
    // Block 2 is the only unlocked one at this point, so it is dropped although block 0 was locked
    // earlier. The later unlocks find the count already at two and drop nothing.
    cache.UnlockBlock(2);
    EXPECT_EQ(cache.GetCachedBlockCount(), 2u);
    EXPECT_FALSE(cache.IsBlockCached(2));
    cache.UnlockBlock(0);
    cache.UnlockBlock(1);
    EXPECT_EQ(cache.GetCachedBlockCount(), 2u);
}

TEST(FileCacherRead, AtMostFiveFilesAreOpen)
{
    TempFolder folder;
    std::vector<std::unique_ptr<FileCacherRead>> caches;
    std::vector<std::vector<uint8_t>> contents;
    for (int i = 0; i < 6; ++i)
    {
        std::string path = folder / ("sharedassets" + std::to_string(i) + ".assets");
        contents.push_back(PatternBytes(3000, i));
        WriteRawFile(path, contents.back());
        caches.emplace_back(new FileCacherRead(path, 1024, 2));
    }
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(LockedBytes(*caches[i], 0), Slice(contents[i], 0, 1024));

    // The sixth took the handle of the least recently used file, the first.
    EXPECT_EQ(FileCacherRead::GetOpenFileCount(), 5);
    EXPECT_FALSE(caches[0]->IsFileOpen());
    for (int i = 1; i < 6; ++i)
        EXPECT_TRUE(caches[i]->IsFileOpen());

    // The first reopens its file on its next read; the second is now the oldest.
    EXPECT_EQ(LockedBytes(*caches[0], 2), Slice(contents[0], 2048, 952));
    // Block 2 was not cached yet, so the read had to reach the file; it holds 3000 - 2 * 1024 =
    // 952 bytes.
    EXPECT_TRUE(caches[0]->IsFileOpen());
    EXPECT_FALSE(caches[1]->IsFileOpen());

    // Destroying a cacher gives its handle back.
    caches[3].reset();
    EXPECT_EQ(FileCacherRead::GetOpenFileCount(), 4);
    // Only four handles are open, so this reopening evicts nobody, and caches[2], the least
    // recently used by now, keeps its handle.
    EXPECT_EQ(LockedBytes(*caches[1], 1), Slice(contents[1], 1024, 1024));
    EXPECT_EQ(FileCacherRead::GetOpenFileCount(), 5);
    EXPECT_TRUE(caches[2]->IsFileOpen());
    caches.clear();
    EXPECT_EQ(FileCacherRead::GetOpenFileCount(), 0);
}

TEST(FileCacherRead, FailedAndShortReadsLeaveZeros)
{
    TempFolder folder;
    LogCapture log;
    const std::string missing = folder / "missing";
    {
        FileCacherRead cache(missing, 16384, 2);
        EXPECT_EQ(cache.GetSize(), 0u);
        std::vector<uint8_t> destination(64, 0xEE);
        cache.ReadDirect(destination.data(), 0, destination.size());
        EXPECT_EQ(destination, std::vector<uint8_t>(64, 0));
        // With file size and position both 0, 0 - 0 < 64 holds, so the request is reported as too
        // long. The open failure is logged once over construction and read together.
        EXPECT_EQ(log.Count("m_FileSize - position < size"), 1);
        EXPECT_EQ(log.Count("Could not open file " + missing + " for read"), 1);
        EXPECT_EQ(log.Count("Failed to open file"), 0);
    }

    // The file shrinks after the cacher measured it.
    const std::string path = folder / "shrinking";
    std::vector<uint8_t> bytes = PatternBytes(40000);
    WriteRawFile(path, bytes);
    FileCacherRead cache(path, 16384, 2);
    // The cacher keeps the size of 40000 it took at construction, so block 2 still has 7232 bytes
    // although it starts beyond the new end.
    ASSERT_EQ(truncate(path.c_str(), 20000), 0);
    EXPECT_EQ(LockedBytes(cache, 2), std::vector<uint8_t>(7232, 0));
    // Block 1 still has 20000 - 16384 = 3616 real bytes; the rest of its 16384 must be zeros.
    std::vector<uint8_t> expected = Slice(bytes, 16384, 3616);
    expected.resize(16384, 0);
    EXPECT_EQ(LockedBytes(cache, 1), expected);

    // A direct read running past the file's end: the tail is zeros.
    std::vector<uint8_t> destination(200, 0xEE);
    cache.ReadDirect(destination.data(), 19900, destination.size());
    expected = Slice(bytes, 19900, 100);
    expected.resize(200, 0);
    EXPECT_EQ(destination, expected);
}

TEST(MemoryCacherReadBlocks, EqualBlocksWithAShortLastOne)
{
    std::vector<uint8_t> bytes = PatternBytes(250000);
    uint8_t* blocks[3] = {bytes.data(), bytes.data() + 102400, bytes.data() + 204800};
    // Separate copies, so blocks are not adjacent in memory.
    std::vector<std::vector<uint8_t>> copies;
    // Taken by reference, so each entry is redirected to its copy. The min cuts the last copy to
    // 45200 bytes.
    for (uint8_t*& block : blocks)
    {
        copies.emplace_back(block, block + std::min<size_t>(102400, bytes.data() + bytes.size() - block));
        // Growing copies moves the inner vectors but not their heap buffers, so pointers stored in
        // earlier rounds stay valid.
        block = copies.back().data();
    }
    MemoryCacherReadBlocks cache(blocks, bytes.size());
    EXPECT_EQ(MemoryCacherReadBlocks::GetBlockCount(250000), 3u);
    EXPECT_EQ(cache.GetPathName(), "none");
    EXPECT_EQ(cache.GetBlockSize(), 102400u);
    EXPECT_EQ(LockedBytes(cache, 2), Slice(bytes, 204800, 45200));
    EXPECT_EQ(LockedBytes(cache, 3).size(), 0u);

    std::vector<uint8_t> across(150000);
    // Takes 2400 bytes from block 0, all 102400 of block 1 and the 45200 of block 2.
    cache.ReadDirect(across.data(), 100000, across.size());
    EXPECT_EQ(across, Slice(bytes, 100000, 150000));
    // Past the end: zeros.
    std::vector<uint8_t> tail(100, 0xEE);
    ReadFileCache(cache, tail.data(), 249950, tail.size());
    std::vector<uint8_t> expected = Slice(bytes, 249950, 50);
    expected.resize(100, 0);
    EXPECT_EQ(tail, expected);

    uint8_t* s;
    uint8_t* e;
    cache.LockBlockForWrite(0, s, e);
    EXPECT_EQ(s, e);
    EXPECT_FALSE(cache.SetSize(10));
    EXPECT_EQ(cache.GetSize(), 250000u);
}

namespace
{
// Records the order in which blocks come and go.
class RecordingAllocator : public BaseAllocator
{
public:
    void* Allocate(size_t size) override
    {
        void* p = std::malloc(size);
        // Only requests of exactly one block are recorded, so allocations of other sizes don't
        // upset the counts and the order.
        if (size == BlockMemoryCacher::kBlockSize)
            allocated.push_back(p);
        return p;
    }
    void Deallocate(void* p) override
    {
        for (void* a : allocated)
            if (a == p)
            {
                // One entry per call: malloc may hand out the same address again, so p can appear
                // in allocated more than once.
                freed.push_back(p);
                break;
            }
        std::free(p);
    }
    bool ShouldFallBack() const override { return false; }
    bool Contains(const void*) const override { return true; }

    std::vector<void*> allocated;
    std::vector<void*> freed;
};
} // namespace

TEST(BlockMemoryCacher, SizingIn256ByteBlocks)
{
    RecordingAllocator allocator;
    {
        // The inner scope ends the cache before the allocator, so the frees made by its destructor
        // can be checked afterwards.
        BlockMemoryCacher cache(&allocator);
        EXPECT_EQ(cache.GetBlockSize(), 256u);
        EXPECT_EQ(cache.GetPathName(), "MemoryStream");
        EXPECT_EQ(cache.GetBlockCapacity(), 256u);
        EXPECT_EQ(cache.GetBlockCount(), 0u);

        // The block count is size / 256 + 1, so the block holding the end position exists even at
        // a multiple of 256: 1024 gives 5 and 0 gives 1. The final drop to 100 covers shrinking.
        struct Case
        {
            size_t size;
            size_t blocks;
        } cases[] = {{0, 1}, {255, 1}, {256, 2}, {1000, 4}, {1024, 5}, {100, 1}};
        for (const Case& c : cases)
        {
            EXPECT_TRUE(cache.SetSize(c.size));
            EXPECT_EQ(cache.GetSize(), c.size);
            EXPECT_EQ(cache.GetBlockCount(), c.blocks) << "size " << c.size;
        }
        // Shrinking from 5 to 1 block gave back the last four, last first.
        ASSERT_EQ(allocator.allocated.size(), 5u);
        EXPECT_EQ(allocator.freed, (std::vector<void*>{allocator.allocated[4], allocator.allocated[3],
                                                       allocator.allocated[2], allocator.allocated[1]}));

        // Writing grows the list; reading sees only the stored length.
        uint8_t* start;
        uint8_t* end;
        cache.LockBlockForWrite(5, start, end);
        EXPECT_EQ(cache.GetBlockCount(), 6u);
        EXPECT_EQ(end - start, 256);
        EXPECT_EQ(cache.GetLockCount(), 1);
        cache.UnlockBlock(5);
        cache.SetSize(5 * 256 + 10);
        // 5 * 256 + 10 = 1290 bytes end 10 bytes into block 5.
        EXPECT_EQ(LockedBytes(cache, 5).size(), 10u);
        EXPECT_EQ(LockedBytes(cache, 4).size(), 256u);
        EXPECT_EQ(cache.GetLockCount(), 0);

        // Past the reserved 256 pointers the capacity doubles.
        cache.LockBlockForWrite(300, start, end);
        cache.UnlockBlock(300);
        EXPECT_EQ(cache.GetBlockCount(), 301u);
        EXPECT_EQ(cache.GetBlockCapacity(), 512u);
        allocator.freed.clear();
    }
    // Destruction returns every block, last first.
    ASSERT_EQ(allocator.freed.size(), 301u);
    EXPECT_EQ(allocator.freed.front(), allocator.allocated.back());
}

TEST(BlockMemoryCacher, ReadDirectCrossesBlocks)
{
    BlockMemoryCacher cache;
    std::vector<uint8_t> bytes = PatternBytes(1000);
    BlockCacheWriter writer;
    writer.Init(cache);
    writer.Write(bytes.data(), bytes.size());
    writer.Finish();
    EXPECT_EQ(cache.GetSize(), 1000u);
    EXPECT_EQ(cache.GetBlockCount(), 4u);

    std::vector<uint8_t> out(700);
    // 100 to 800 takes 156 bytes from block 0, 256 each from blocks 1 and 2, and 32 from block 3.
    cache.ReadDirect(out.data(), 100, out.size());
    EXPECT_EQ(out, Slice(bytes, 100, 700));
    std::vector<uint8_t> tail(50, 0xEE);
    // Only 20 bytes remain from 980 to 1000. The last block reaches to 1024, but its bytes past
    // the stored size must come out as zeros too.
    cache.ReadDirect(tail.data(), 980, tail.size());
    std::vector<uint8_t> expected = Slice(bytes, 980, 20);
    expected.resize(50, 0);
    EXPECT_EQ(tail, expected);
}
