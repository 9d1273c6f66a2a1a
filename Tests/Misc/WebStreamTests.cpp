// Web streams with their decompression thread: feeding, levels, errors, the
// stream list, reference counts and the file hand-over to the persistent manager.
#include "Runtime/Misc/VeltoWebStream.h"
#include "Runtime/Misc/WebStreamFileOpener.h"
#include "Runtime/Serialize/FileCache.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Misc/WebStreamTestSupport.h"

#include <gtest/gtest.h>

#include <lzma.h>

#include <cstring>
#include <thread>

namespace
{
// Every test here runs with a decompression thread that would wait for a
// very long time unless woken: a missed wake-up stalls the test instead of
// slowing it down by 0.05 s.
class WebStreamTest : public testing::Test
{
protected:
    // The longest wait is a static setting shared by all streams in the process, so the old value
    // is kept for TearDown to put back. Without that, tests outside this fixture would inherit the
    // huge wait.
    void SetUp() override { m_PreviousWait = VeltoWebStream::SetLongestWait(1.0e6); }
    void TearDown() override { VeltoWebStream::SetLongestWait(m_PreviousWait); }

private:
    double m_PreviousWait = 0;
};

std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed)
{
    // The same size and seed give the same bytes on every run, which keeps container sizes, and so
    // the block boundaries the tests depend on, stable.
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(rng());
    return bytes;
}

// Waits (without sleeping) until the thread has decoded `bodyBytes` of the
// compressed body.
void WaitForConsumed(VeltoWebStream& stream, uint64_t bodyBytes)
{
    // The count covers the compressed body without the header, so callers subtract the header size
    // from what they fed. An error also ends the loop, since decoding may then stop short of the
    // target and the loop would spin forever.
    while (stream.GetCompressedBytesConsumed() < bodyBytes && stream.GetError() == nullptr)
        std::this_thread::yield();
}

// Moves the compressed body so that it starts at `headerSize`, padding the
// header with zeros.
std::vector<uint8_t> WithHeaderSize(const std::vector<uint8_t>& container, uint32_t headerSize)
{
    WebStreamHeader header;
    EXPECT_EQ(VeltoWebStream::ParseHeader(header, container.data(), container.data() + container.size()),
              VeltoWebStream::kParsed);
    // The size field sits behind the two texts, so its place depends on their lengths: texts of 1
    // and 7 characters put it at 9 + 4 + 1 + 1 + 7 + 1 + 4 = 27.
    size_t field = 9 + 4 + header.firstText.size() + 1 + header.secondText.size() + 1 + 4;
    std::vector<uint8_t> out(container.begin(), container.begin() + header.headerSize);
    // Growing the copied header appends the zero padding. The new size must not be below the old
    // one, or this would cut off header bytes instead.
    out.resize(headerSize, 0);
    out.insert(out.end(), container.begin() + header.headerSize, container.end());
    // The field is big-endian, highest byte first: 102410 is 0x0001900A and is written as 00 01 90
    // 0A. It has to match the padded length, because the body is found through it.
    for (int i = 0; i < 4; ++i)
        out[field + i] = static_cast<uint8_t>(headerSize >> (24 - 8 * i));
    return out;
}

// The body as liblzma's ready-made .lzma encoder writes it: the size unknown.
std::vector<uint8_t> AloneEncoded(const std::vector<uint8_t>& body)
{
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    lzma_stream stream = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_alone_encoder(&stream, &options), LZMA_OK);
    // The slack of 65536 bytes leaves room for input that does not compress, so that one lzma_code
    // call with LZMA_FINISH can reach the end of the stream. There is no loop to supply more
    // output space.
    std::vector<uint8_t> out(body.size() + 65536);
    stream.next_in = body.data();
    stream.avail_in = body.size();
    stream.next_out = out.data();
    stream.avail_out = out.size();
    EXPECT_EQ(lzma_code(&stream, LZMA_FINISH), LZMA_STREAM_END);
    // avail_out is the space left unused, so the difference is what the encoder wrote. lzma_end
    // then frees the encoder's own memory; the input and output buffers belong to the vectors.
    out.resize(out.size() - stream.avail_out);
    lzma_end(&stream);
    return out;
}
} // namespace

TEST_F(WebStreamTest, RandomChunkSizesAlwaysYieldTheSameDirectoryAndBytes)
{
    std::vector<ContainerFile> files = ThreeFiles();
    std::vector<uint8_t> container = Pack(files, {1, 2, 3});
    const auto expected = AsEntries(files);
    // The seed changes only how the container is cut into chunks, not its contents, so every round
    // must give the same outcome. It is added to each message to make a failing split repeatable.
    for (uint32_t seed = 1; seed <= 12; ++seed)
    {
        StreamOutcome outcome = RunStream(container, seed);
        EXPECT_EQ(outcome.error, "") << seed;
        EXPECT_TRUE(outcome.finished) << seed;
        EXPECT_TRUE(outcome.ready) << seed;
        EXPECT_EQ(outcome.levelsReady, 3) << seed;
        EXPECT_TRUE(outcome.files == expected) << seed;
    }
    // RunStream has released its stream by now, so this checks that blocks handed back by twelve
    // streams did not grow the pool past its limit.
    EXPECT_LE(GetDownloadBlockPoolSize(), kMaxPooledDownloadBlocks);
}

TEST_F(WebStreamTest, LevelsBecomeReadyAtTheirTableSizes)
{
    // Incompressible files, so the container spans several download blocks.
    std::vector<ContainerFile> files = {
        {"BuildPlayer-Level", RandomBytes(150001, 1)},
        {"sharedassets0.assets", RandomBytes(7, 2)},
        {"level0.resS", RandomBytes(230000, 3)},
    };
    ContainerOptions options;
    // Two of the three levels are enough to be ready, which separates "ready" from "finished with
    // all levels" in the checks below.
    options.levelsNeeded = 2;
    std::vector<uint8_t> container = Pack(files, {1, 2, 3}, options);
    ASSERT_GT(container.size(), 2 * WebStreamDownloadBlock::kSize);
    WebStreamHeader header;
    ASSERT_EQ(VeltoWebStream::ParseHeader(header, container.data(), container.data() + container.size()), 0);

    VeltoWebStream* stream = new VeltoWebStream();
    stream->Retain();
    // The complete size comes from the container's header, so it is 0 until the first block has
    // been fed and parsed.
    EXPECT_EQ(stream->GetCompleteFileSize(), 0u);
    std::vector<int32_t> seen;
    size_t fed = 0;
    while (fed < container.size())
    {
        // Feeding exactly one block at a time gives the thread a full block to decode at each
        // step. The roughly 380000 incompressible bytes take four feeds.
        size_t count = std::min(WebStreamDownloadBlock::kSize, container.size() - fed);
        bool last = fed + count == container.size();
        stream->FeedDownloadData(container.data() + fed, count, last);
        fed += count;
        if (last)
            stream->WaitForDecompressionAndUpdate();
        else
        {
            // Before the last feed the thread still expects input, so the test waits until it has
            // used up what was fed and then runs the update itself. Levels are looked at only
            // after that, when the decoded count stands still.
            WaitForConsumed(*stream, fed - header.headerSize);
            UpdateWebStreams();
        }
        ASSERT_EQ(stream->GetError(), nullptr);
        EXPECT_EQ(stream->GetCompleteFileSize(), container.size());

        uint32_t decoded = stream->GetFileStream()->GetDecompressedBytes();
        // The expected level count comes from the header's table, whose second value is the
        // decoded size a level needs. Decoded sizes near 100000, 200000, 300000 and 380000 give 0,
        // 2, 2 and 3 levels, as the first two files end just past 150000.
        int32_t levels = 0;
        while (levels < 3 && header.levels[levels].second <= decoded)
            ++levels;
        EXPECT_EQ(stream->GetLevelsReady(), levels) << decoded;
        EXPECT_EQ(stream->IsReady(), levels >= 2) << decoded;
        // Being ready does not take a stream off the list: at two levels it is ready but stays
        // listed, because updates still have to report the third.
        EXPECT_EQ(stream->IsInStreamList(), levels < 3) << decoded;
        // Only complete files are listed.
        for (const CompressedFileStream::Entry& entry : stream->GetFileStream()->GetDirectory())
            EXPECT_LE(entry.end, decoded) << entry.name;
        // One level was packed per file, so the number of listed files equals the number of levels
        // reached.
        EXPECT_EQ(stream->GetFileStream()->GetDirectory().size(), static_cast<size_t>(levels)) << decoded;
        seen.push_back(levels);
    }
    // The levels arrived over several updates, not all at the end.
    EXPECT_EQ(seen.front(), 0);
    EXPECT_NE(std::find(seen.begin(), seen.end(), 2), seen.end());
    EXPECT_EQ(seen.back(), 3);
    // The thread must have consumed the body to its last byte; the header does not count.
    EXPECT_EQ(stream->GetCompressedBytesConsumed(), container.size() - header.headerSize);
    stream->Release();
}

TEST_F(WebStreamTest, LevelsNeededZeroIsReadyAtTheFirstCompletedLevel)
{
    std::vector<ContainerFile> files = {{"a", RandomBytes(200000, 4)}, {"b", RandomBytes(100, 5)}};
    ContainerOptions options;
    options.levelsNeeded = 0;
    std::vector<uint8_t> container = Pack(files, {1, 2}, options);
    uint32_t headerSize = HeaderSizeOf(container);

    VeltoWebStream* stream = new VeltoWebStream();
    stream->Retain();
    // The first file alone holds 200000 random bytes, so one block of the container cannot
    // complete it, and the level count has to stay at 0 after this feed.
    stream->FeedDownloadData(container.data(), WebStreamDownloadBlock::kSize, false);
    WaitForConsumed(*stream, WebStreamDownloadBlock::kSize - headerSize);
    UpdateWebStreams();
    // Nothing is complete yet: not ready, although no level is needed.
    EXPECT_FALSE(stream->IsReady());
    EXPECT_EQ(stream->GetLevelsReady(), 0);
    stream->FeedDownloadData(container.data() + WebStreamDownloadBlock::kSize,
                             container.size() - WebStreamDownloadBlock::kSize, true);
    stream->WaitForDecompressionAndUpdate();
    EXPECT_TRUE(stream->IsReady());
    EXPECT_EQ(stream->GetLevelsReady(), 2);
    stream->Release();
}

TEST_F(WebStreamTest, ContainersWithoutLevelsOrWithUnreachableLevelsAreReadyOnceDecoded)
{
    std::vector<uint8_t> body = BuildContainerBody(ThreeFiles());
    std::vector<uint8_t> compressed;
    std::string error;
    ASSERT_TRUE(CompressContainerBody(body.data(), body.size(), 6, false, compressed, &error)) << error;

    ContainerHeaderFields noLevels;
    ContainerHeaderFields unreachable;
    unreachable.levelsNeeded = 1;
    // No body reaches this decoded size, so the level can become ready only because decoding has
    // ended, not by passing its table entry.
    unreachable.levels = {{0, 0xFFFFFFFFu}};
    for (const ContainerHeaderFields* fields : {&noLevels, &unreachable})
    {
        std::vector<uint8_t> container = EncodeContainerHeader(*fields);
        container.insert(container.end(), compressed.begin(), compressed.end());
        StreamOutcome outcome = RunStream(container, 7);
        EXPECT_EQ(outcome.error, "") << fields->levels.size();
        EXPECT_TRUE(outcome.ready) << fields->levels.size();
        // At the end of decoding the levels in the table all count as ready: 0 for the container
        // without levels, 1 for the unreachable one.
        EXPECT_EQ(outcome.levelsReady, static_cast<int32_t>(fields->levels.size()));
        EXPECT_TRUE(outcome.files == AsEntries(ThreeFiles())) << fields->levels.size();
    }
}

TEST_F(WebStreamTest, EachBadInputEndsWithItsError)
{
    std::vector<ContainerFile> files = ThreeFiles();
    std::vector<uint8_t> good = Pack(files);
    uint32_t headerSize = HeaderSizeOf(good);
    std::vector<uint8_t> body = BuildContainerBody(files);
    const size_t block = WebStreamDownloadBlock::kSize;

    struct Case
    {
        const char* what;
        std::vector<uint8_t> container;
        const char* error;
    };
    std::vector<Case> cases;
    {
        // The container is longer than a block, its header is not inside the first.
        std::vector<uint8_t> large = Pack({{"a", RandomBytes(300000, 9)}});
        cases.push_back({"header past the first block", WithHeaderSize(large, block + 10),
                         "Invalid Velto Web File (Can't parse header)."});
        // The LZMA properties and size take 5 + 8 = 13 bytes after the header. With 12 left in the
        // first block, they are one byte short.
        cases.push_back({"12 bytes after the header in the first block", WithHeaderSize(large, block - 12),
                         "Invalid Velto Web File (Can't parse header)."});
    }
    cases.push_back({"container ends 12 bytes after the header",
                     std::vector<uint8_t>(good.begin(), good.begin() + headerSize + 12),
                     "Invalid Velto Web File (Can't parse header)."});
    cases.push_back({"container ends inside the header", std::vector<uint8_t>(good.begin(), good.begin() + 20),
                     "Invalid Velto Web File (Can't parse header)."});
    {
        std::vector<uint8_t> bad = good;
        // The first LZMA property byte packs three settings as (pb * 5 + lp) * 9 + lc. Its highest
        // legal value is (4 * 5 + 4) * 9 + 8 = 224, so 225 is the first that cannot be decoded.
        bad[headerSize] = 225;
        cases.push_back({"bad properties", bad, "Invalid Velto Web File (Couldn't Decode Properties)."});
    }
    {
        std::vector<uint8_t> bad = good;
        // Compressed data starts after the 13 bytes of properties and size. An LZMA range-coded
        // stream begins with a zero byte, so 0x80 here makes it invalid while the properties stay
        // good.
        bad[headerSize + 13] = 0x80;
        cases.push_back({"corrupt LZMA data", bad, "Invalid Velto Web File (Decompression Failure)."});
    }
    {
        std::vector<uint8_t> crafted;
        PutBigEndian(crafted, 1);
        for (char c : std::string("../escape"))
            crafted.push_back(static_cast<uint8_t>(c));
        crafted.push_back(0);
        PutBigEndian(crafted, 20);
        PutBigEndian(crafted, 4);
        crafted.resize(64, 'x');
        cases.push_back(
            {"name leaving the folder", ContainerWithBody(crafted), "Invalid Velto Web File (Can't read Directory)."});
    }
    cases.push_back({"truncated download", std::vector<uint8_t>(good.begin(), good.end() - 100), "Bad file length."});
    {
        std::vector<uint8_t> alone = AloneEncoded(body);
        // Keeps the good header and swaps only the body behind it, so the header itself still
        // parses.
        std::vector<uint8_t> container(good.begin(), good.begin() + headerSize);
        container.insert(container.end(), alone.begin(), alone.end());
        cases.push_back({"size written as unknown", container, "Bad file length."});
    }
    {
        std::vector<uint8_t> longer = good;
        uint64_t declared = body.size() + 5000;
        // The decoded size follows the 5 property bytes as 8 bytes, lowest first, unlike the
        // big-endian container header. Only this number changes; the container keeps its length
        // and its compressed data.
        for (int i = 0; i < 8; ++i)
            longer[headerSize + 5 + i] = static_cast<uint8_t>(declared >> (8 * i));
        cases.push_back({"declared size above the body", longer, "Bad file length."});
    }

    for (const Case& c : cases)
    {
        // Two seeds cut the same input differently, since the reported error must not depend on
        // where the chunks happen to end.
        for (uint32_t seed : {1u, 2u})
        {
            StreamOutcome outcome = RunStream(c.container, seed);
            EXPECT_EQ(outcome.error, c.error) << c.what << " seed " << seed;
            EXPECT_FALSE(outcome.ready) << c.what;
        }
    }
}

TEST_F(WebStreamTest, AnEndMarkerAfterTheDeclaredSizeIsAccepted)
{
    ContainerOptions options;
    // The size is still declared here, unlike in the output of AloneEncoded, so the marker is
    // merely extra data after the last decoded byte.
    options.endMarker = true;
    std::vector<ContainerFile> files = ThreeFiles();
    StreamOutcome outcome = RunStream(Pack(files, {}, options), 3);
    EXPECT_EQ(outcome.error, "");
    EXPECT_TRUE(outcome.ready);
    EXPECT_TRUE(outcome.files == AsEntries(files));
}

TEST_F(WebStreamTest, ReleaseDestroysAtZeroAndTheDestructorStopsAWaitingThread)
{
    // The count covers listed streams, not living ones, and is compared with a starting value so
    // that streams from elsewhere do not matter.
    int before = GetWebStreamCount();
    std::vector<uint8_t> container = Pack(ThreeFiles());

    VeltoWebStream* stream = new VeltoWebStream();
    EXPECT_EQ(GetWebStreamCount(), before + 1);
    EXPECT_TRUE(stream->IsInStreamList());
    stream->Retain();
    stream->Retain();
    // Half a download: the thread waits for the rest.
    stream->FeedDownloadData(container.data(), container.size() / 2, false);
    stream->Release();
    EXPECT_EQ(GetWebStreamCount(), before + 1);
    // This second release matches the second retain and runs the destructor. It has to wake the
    // thread that is waiting for data, or the test would hang on the fixture's huge wait.
    stream->Release();
    EXPECT_EQ(GetWebStreamCount(), before);

    // A release without a retain destroys as well (the count drops below 1).
    VeltoWebStream* unretained = new VeltoWebStream();
    unretained->Release();
    EXPECT_EQ(GetWebStreamCount(), before);
    EXPECT_LE(GetDownloadBlockPoolSize(), kMaxPooledDownloadBlocks);
}

TEST_F(WebStreamTest, AReadyStreamLeavesTheListAndFurtherUpdatesChangeNothing)
{
    int before = GetWebStreamCount();
    VeltoWebStream* stream = new VeltoWebStream();
    stream->Retain();
    std::vector<uint8_t> container = Pack(ThreeFiles());
    stream->FeedDownloadData(container.data(), container.size(), true);
    stream->WaitForDecompressionAndUpdate();
    EXPECT_TRUE(stream->IsReady());
    EXPECT_FALSE(stream->IsInStreamList());
    EXPECT_EQ(GetWebStreamCount(), before);
    UpdateWebStreams();
    stream->UpdateProgress();
    // Pack was given no levels, yet the container still has one, which covers the whole download;
    // repeated updates must not count it again.
    EXPECT_EQ(stream->GetLevelsReady(), 1);
    // Bytes after the end change nothing either.
    stream->FeedDownloadData(container.data(), 100, true);
    EXPECT_EQ(stream->GetError(), nullptr);
    stream->Release();
}

TEST_F(WebStreamTest, AStreamAskedToCacheWithoutADiskCacheFails)
{
    VeltoWebStream* stream = new VeltoWebStream("http://example.com/bundle.velto3d", 3);
    stream->Retain();
    // The error is already set by the constructor, before any data arrives. Feeding and waiting
    // afterwards must still return normally and leave the stream not ready.
    EXPECT_STREQ(stream->GetError(), "The asset bundle disk cache is not available.");
    EXPECT_EQ(stream->GetFileStream(), nullptr);
    std::vector<uint8_t> container = Pack(ThreeFiles());
    stream->FeedDownloadData(container.data(), container.size(), true);
    stream->WaitForDecompressionAndUpdate();
    EXPECT_FALSE(stream->IsReady());
    stream->Release();
}

namespace
{
// Stands in for the persistent manager: records what it is asked and reads
// each file back through the serialized-file reader's memory cache.
class RecordingOpener : public WebStreamFileOpener
{
public:
    void Lock() override { calls.push_back("lock"); }
    void Unlock() override { calls.push_back("unlock"); }
    bool HasOpenStream(const std::string& name) override
    {
        calls.push_back("has " + name);
        return name == alreadyOpen;
    }
    bool OpenFileFromMemory(const std::string& name, uint8_t** blocks, size_t totalSize, size_t baseOffset,
                            size_t size) override
    {
        calls.push_back("open " + name);
        // The cache reads through the array of block pointers, so a file that crosses a block
        // boundary comes back as one run starting at baseOffset.
        MemoryCacherReadBlocks cache(blocks, totalSize);
        std::vector<uint8_t> bytes(size);
        ReadFileCache(cache, bytes.data(), baseOffset, size);
        // Recorded before the result is decided, so a file that is made to fail appears here too.
        opened.emplace_back(name, bytes);
        return name != failing;
    }
    void UnloadFile(const std::string& name) override { calls.push_back("close " + name); }

    std::string alreadyOpen;
    std::string failing;
    std::vector<std::string> calls;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> opened;
};
} // namespace

TEST_F(WebStreamTest, FilesReachThePersistentManagerStraightFromTheBlocks)
{
    std::vector<ContainerFile> files = ThreeFiles();
    VeltoWebStream* stream = new VeltoWebStream();
    stream->Retain();
    std::vector<uint8_t> container = Pack(files);
    stream->FeedDownloadData(container.data(), container.size(), true);
    stream->WaitForDecompressionAndUpdate();
    ASSERT_TRUE(stream->IsReady());

    RecordingOpener opener;
    std::string failed;
    EXPECT_EQ(OpenWebStreamFilesFromMemory(*stream, opener, &failed), kWebStreamFilesOpened);
    EXPECT_EQ(opener.calls, (std::vector<std::string>{"lock", "has BuildPlayer-Level", "has sharedassets0.assets",
                                                      "has level0.resS", "open BuildPlayer-Level",
                                                      "open sharedassets0.assets", "open level0.resS", "unlock"}));
    EXPECT_TRUE(opener.opened == AsEntries(files));

    // A name already open: every name is checked first, nothing is opened.
    RecordingOpener conflicting;
    // The last name is chosen so that the two checks before it succeed; an opener that mixed
    // checking with opening would already have opened files by then.
    conflicting.alreadyOpen = "level0.resS";
    EXPECT_EQ(OpenWebStreamFilesFromMemory(*stream, conflicting, &failed), kWebStreamFilesAlreadyOpen);
    EXPECT_EQ(failed, "level0.resS");
    EXPECT_TRUE(conflicting.opened.empty());
    EXPECT_EQ(conflicting.calls.back(), "unlock");

    // A file that fails to open stops the rest; those before it are closed again under the lock.
    RecordingOpener failing;
    failing.failing = "sharedassets0.assets";
    EXPECT_EQ(OpenWebStreamFilesFromMemory(*stream, failing, &failed), kWebStreamFilesOpenFailed);
    EXPECT_EQ(failed, "sharedassets0.assets");
    // Two entries are the first file and the failing one; the third was never tried. Only the
    // first is closed, as the failing one never opened.
    EXPECT_EQ(failing.opened.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(failing.calls.end() - 3, failing.calls.end()),
              (std::vector<std::string>{"open sharedassets0.assets", "close BuildPlayer-Level", "unlock"}));

    // Until the persistent manager's opener is installed nothing can be opened;
    // installed while there is no persistent manager, nothing either.
    EXPECT_EQ(OpenWebStreamFilesFromMemory(*stream, GetWebStreamFileOpener(), &failed), kWebStreamFilesOpenFailed);
    // The next call relies on there being no manager; with one present, the installed opener would
    // have something to open the files in.
    ASSERT_EQ(PersistentManager::Get(), nullptr);
    InstallWebStreamFileOpener();
    EXPECT_EQ(OpenWebStreamFilesFromMemory(*stream, GetWebStreamFileOpener(), &failed), kWebStreamFilesOpenFailed);
    EXPECT_EQ(failed, "BuildPlayer-Level");
    // The opener is a global setting, so it is cleared to keep it from reaching later tests.
    SetWebStreamFileOpener(nullptr);
    stream->Release();
}
