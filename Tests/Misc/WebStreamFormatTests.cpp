// The container format without the decompression thread: header parsing,
// the decoder and the directory of the memory variant, the packer's output.
#include "Runtime/Misc/CompressedFileStream.h"
#include "Runtime/Misc/VeltoWebStream.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Misc/WebStreamTestSupport.h"
#include "Tools/DataBuilder/ContainerPacker.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Takes a std::string, not a C string, so that bytes after an embedded NUL survive. A caller that
// needs the NUL has to build the string with an explicit length, as std::string("VeltoWeb\0", 9)
// does.
std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Hands back the parser's result code. The header is copied to `out` whatever that code is, so a
// test can also look at what a refused or unfinished parse left in it.
int Parse(const std::vector<uint8_t>& bytes, WebStreamHeader* out = nullptr)
{
    WebStreamHeader header;
    int result = VeltoWebStream::ParseHeader(header, bytes.data(), bytes.data() + bytes.size());
    if (out != nullptr)
        *out = header;
    return result;
}

// Uses EXPECT because ASSERT can't be used in a function that returns a value. If compression
// fails, the failure is recorded and the test goes on with whatever `out` holds.
std::vector<uint8_t> Compressed(const std::vector<uint8_t>& body, bool endMarker = false)
{
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(CompressContainerBody(body.data(), body.size(), 6, endMarker, out, &error)) << error;
    return out;
}

// Feeds a compressed body in pieces of `step` bytes (the first piece carries
// the 13-byte LZMA header whole).
void FeedBody(CompressedFileStream& stream, const std::vector<uint8_t>& compressed, size_t step)
{
    // `step` must not be 0: the first piece would still take 13 bytes, but the second would take
    // none and the loop would not end. With a step of 4 the pieces are 13, 4, 4 and so on, the
    // last one cut to what is left.
    size_t position = 0;
    while (position < compressed.size())
    {
        size_t count = std::min(compressed.size() - position, position == 0 ? std::max<size_t>(step, 13) : step);
        stream.Feed(compressed.data() + position, count);
        position += count;
    }
}

// The complete file size is filled in for both versions, so a version 1 header that reads back 0
// shows that the field was left out and not merely unset here.
ContainerHeaderFields SampleFields(uint32_t version)
{
    ContainerHeaderFields fields;
    fields.formatVersion = version;
    fields.firstText = "first";
    fields.secondText = "3.4.2f2";
    fields.word = 0xA1B2C3D4;
    fields.levelsNeeded = 1;
    fields.levels = {{11, 100}, {22, 200}};
    fields.completeFileSize = 12345;
    return fields;
}

// A directory of one entry with the given name, offset and size.
std::vector<uint8_t> OneEntryDirectory(const std::string& name, uint32_t offset, uint32_t size)
{
    // The 64 filler bytes give the entry something to point at. For the name "f" the directory
    // takes 4 + 1 + 1 + 4 + 4 = 14 bytes and the body 78, so offset 20 with size 1 is in range.
    std::vector<uint8_t> body;
    PutBigEndian(body, 1);
    body.insert(body.end(), name.begin(), name.end());
    body.push_back(0);
    PutBigEndian(body, offset);
    PutBigEndian(body, size);
    body.resize(body.size() + 64, 'x');
    return body;
}
} // namespace

TEST(WebStreamHeader, ParsesEveryFieldOfBothFormatVersions)
{
    for (uint32_t version : {1u, 2u})
    {
        std::vector<uint8_t> bytes = EncodeContainerHeader(SampleFields(version));
        WebStreamHeader header;
        ASSERT_EQ(Parse(bytes, &header), VeltoWebStream::kParsed) << version;
        EXPECT_EQ(header.formatVersion, version);
        EXPECT_EQ(header.firstText, "first");
        EXPECT_EQ(header.secondText, "3.4.2f2");
        EXPECT_EQ(header.word, 0xA1B2C3D4u);
        // The encoder's output holds the header alone, so the stated header size has to equal the
        // whole buffer.
        EXPECT_EQ(header.headerSize, bytes.size());
        EXPECT_EQ(header.levelsNeeded, 1u);
        // Fatal on a mismatch, because the next line indexes the second level.
        ASSERT_EQ(header.levels.size(), 2u);
        EXPECT_EQ(header.levels[1], std::make_pair(22u, 200u));
        // Format version 1 has no complete file size.
        EXPECT_EQ(header.completeFileSize, version == 1 ? 0u : 12345u);
        EXPECT_TRUE(header.parsed);
    }
}

TEST(WebStreamHeader, EveryShorterPrefixNeedsMoreData)
{
    std::vector<uint8_t> bytes = EncodeContainerHeader(SampleFields(2));
    for (size_t length = 0; length < bytes.size(); ++length)
    {
        // Each prefix is copied to a vector of its own, so a read past its end leaves the
        // allocation and a memory checker can see it. Length 0 hands the parser an empty range.
        std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(Parse(prefix), VeltoWebStream::kMoreDataNeeded) << length;
    }
}

TEST(WebStreamHeader, AnythingElseIsRefusedAsSoonAsItDiffers)
{
    struct Case
    {
        std::string bytes;
        int expected;
    };
    // A proper prefix of the signature stays undecided, while one differing byte settles it:
    // "Velto" may still become a container, "VeltoWex" fails at its eighth byte, and "VeltoWebX"
    // has an X where the NUL belongs. The last case is the whole signature with nothing behind it,
    // so the parser has to ask for more.
    const Case cases[] = {
        {"H", VeltoWebStream::kNotAContainer},
        // An ordinary download without a NUL anywhere is settled at once.
        {"HTTP/1.1 200 OK and a long body without any NUL byte", VeltoWebStream::kNotAContainer},
        {"Velto", VeltoWebStream::kMoreDataNeeded},
        {"VeltoWex", VeltoWebStream::kNotAContainer},
        {"VeltoWebX", VeltoWebStream::kNotAContainer},
        {"VeltoRaw", VeltoWebStream::kNotAContainer},
        {std::string("VeltoWeb\0", 9), VeltoWebStream::kMoreDataNeeded},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Parse(Bytes(c.bytes)), c.expected) << c.bytes;
}

TEST(WebStreamHeader, LevelsNeededAgainstTheLevelCount)
{
    // The sample has two levels. Needing three of them can't be met and is refused; needing two is
    // the upper limit and needing none is allowed.
    ContainerHeaderFields fields = SampleFields(2);
    fields.levelsNeeded = 3;
    EXPECT_EQ(Parse(EncodeContainerHeader(fields)), VeltoWebStream::kNotAContainer);
    fields.levelsNeeded = 2;
    EXPECT_EQ(Parse(EncodeContainerHeader(fields)), VeltoWebStream::kParsed);
    fields.levelsNeeded = 0;
    EXPECT_EQ(Parse(EncodeContainerHeader(fields)), VeltoWebStream::kParsed);
}

TEST(WebStreamHeader, AHugeLevelCountIsNotAllocatedBeforeItsBytesArrive)
{
    // Header size says 40 bytes; the count claims two billion levels.
    std::vector<uint8_t> bytes = Bytes(std::string("VeltoWeb\0", 9));
    // The fields follow in file order: format version, two empty texts (one NUL each), the word,
    // the header size, the levels needed and the level count. That makes 9 + 4 + 2 + 4 + 4 + 4 + 4
    // = 31 bytes, padded to 64 below. The buffer is thus longer than the stated 40 bytes, and
    // still the answer is to wait for more data, with no level stored.
    PutBigEndian(bytes, 2);
    bytes.push_back(0);
    bytes.push_back(0);
    PutBigEndian(bytes, 0);
    PutBigEndian(bytes, 40);
    PutBigEndian(bytes, 1);
    PutBigEndian(bytes, 0x7FFFFFFF);
    bytes.resize(64, 0);
    WebStreamHeader header;
    EXPECT_EQ(Parse(bytes, &header), VeltoWebStream::kMoreDataNeeded);
    EXPECT_TRUE(header.levels.empty());
}

TEST(WebStreamSHA1, DigestsAsLowerCaseHex)
{
    // A null pointer with length 0 is valid input and gives the digest of the empty message.
    EXPECT_EQ(ComputeSHA1Hash(nullptr, 0), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    std::vector<uint8_t> abc = Bytes("abc");
    EXPECT_EQ(ComputeSHA1Hash(abc.data(), abc.size()), "a9993e364706816aba3e25717850c26c9cd0d89d");
    std::vector<uint8_t> key = Bytes("bundle.velto3d@3");
    // Only the length is checked for this key: 20 digest bytes, two hex digits each.
    EXPECT_EQ(ComputeSHA1Hash(key.data(), key.size()).size(), 40u);
}

TEST(CompressedFileStreamMemory, AFileEntersTheDirectoryOnlyWithItsLastByte)
{
    std::vector<ContainerFile> files = ThreeFiles();
    // ends[i] is the offset in the decompressed body just past file i. It serves as the reference
    // for which files may be listed at any moment.
    std::vector<uint32_t> ends;
    std::vector<uint8_t> body = BuildContainerBody(files, &ends);
    std::vector<uint8_t> compressed = Compressed(body);

    CompressedFileStreamMemory stream;
    size_t position = 0;
    const size_t step = 997;
    while (position < compressed.size())
    {
        size_t count = std::min(compressed.size() - position, position == 0 ? size_t(1000) : step);
        stream.Feed(compressed.data() + position, count);
        position += count;
        ASSERT_EQ(stream.GetError(), nullptr);
        // The read is repeated after each piece on the same stream. It has to add the files
        // finished since the last call without listing earlier ones twice, and a file that is
        // still incomplete must not make it fail.
        ASSERT_TRUE(stream.ReadDirectoryFromBlocks());
        uint32_t decoded = stream.GetDecompressedBytes();
        // Counts the files whose last byte is decoded. With ends at 100, 300 and 500 and 350 bytes
        // decoded, the count is 2, and the directory must then hold exactly two entries.
        size_t complete = 0;
        while (complete < ends.size() && ends[complete] <= decoded)
            ++complete;
        // Before the directory itself is decoded the read fails; the
        // progress update only reads it once a level's bytes are there.
        if (decoded == 0)
            continue;
        ASSERT_EQ(stream.GetDirectory().size(), complete) << decoded;
    }
    EXPECT_EQ(stream.GetDecompressedBytes(), body.size());
    EXPECT_EQ(stream.GetUncompressedSize(), body.size());
    ASSERT_EQ(stream.GetDirectory().size(), 3u);
    for (size_t i = 0; i < files.size(); ++i)
    {
        const CompressedFileStream::Entry& entry = stream.GetDirectory()[i];
        EXPECT_EQ(entry.name, files[i].name);
        EXPECT_EQ(entry.end, ends[i]);
        // File data starts on a 4-byte boundary, so there can be padding between one file's end
        // and the next one's start.
        EXPECT_EQ(entry.start % 4, 0u);
        std::vector<uint8_t> bytes(entry.end - entry.start);
        ASSERT_TRUE(stream.CopyBytes(entry.start, entry.end - entry.start, bytes.data()));
        EXPECT_EQ(bytes, files[i].bytes) << entry.name;
    }
    // Bytes not decoded are not handed out.
    uint8_t byte;
    // Offset body.size() is the first one past the decoded data, so even a single byte from there
    // must be refused.
    EXPECT_FALSE(stream.CopyBytes(static_cast<uint32_t>(body.size()), 1, &byte));
}

TEST(CompressedFileStreamMemory, RefusesBadDirectories)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> body;
    };
    // In the name cases offset 20 and size 1 lie behind the directory and inside the body, so the
    // name is the only thing wrong. In the wrap-around case 0xFFFFFFF0 + 0x20 gives 0x10 in 32
    // bits, which would look like an end inside the body if the sum were checked without regard to
    // overflow.
    std::vector<Case> cases;
    cases.push_back({"empty name", OneEntryDirectory("", 20, 1)});
    cases.push_back({"slash", OneEntryDirectory("a/b", 20, 1)});
    cases.push_back({"parent", OneEntryDirectory("..", 20, 1)});
    cases.push_back({"dots inside", OneEntryDirectory("a..b", 20, 1)});
    cases.push_back({"cache info", OneEntryDirectory("__info", 20, 1)});
    cases.push_back({"cache lock", OneEntryDirectory("__lock", 20, 1)});
    cases.push_back({"past the declared size", OneEntryDirectory("f", 20, 1000)});
    // offset + size wraps around in 32 bits.
    cases.push_back({"wrap-around", OneEntryDirectory("f", 0xFFFFFFF0u, 0x20)});
    {
        // 100000 entries can't fit in the 196 bytes after the count.
        std::vector<uint8_t> body;
        PutBigEndian(body, 100000);
        body.resize(200, 'a');
        cases.push_back({"count beyond the bytes", body});
    }
    {
        // The 36 bytes after the count are all 'a', so a search for the end of the name has to
        // stop at the end of the data.
        std::vector<uint8_t> body;
        PutBigEndian(body, 1);
        body.resize(40, 'a');
        cases.push_back({"name without NUL", body});
    }
    {
        // The body ends right after the offset, 10 bytes in all, so the 4-byte size would be read
        // past the end.
        std::vector<uint8_t> body;
        PutBigEndian(body, 1);
        body.push_back('f');
        body.push_back(0);
        PutBigEndian(body, 0);
        cases.push_back({"size missing", body});
    }
    for (const Case& c : cases)
    {
        CompressedFileStreamMemory stream;
        FeedBody(stream, Compressed(c.body), 4096);
        // The whole body must be decoded first. A directory that is only partly there is no error
        // while data is still coming, so without this check a refusal could not be told from a
        // decoding problem.
        ASSERT_EQ(stream.GetDecompressedBytes(), c.body.size()) << c.what;
        EXPECT_FALSE(stream.ReadDirectoryFromBlocks()) << c.what;
        ASSERT_NE(stream.GetError(), nullptr) << c.what;
        EXPECT_STREQ(stream.GetError(), "Invalid Velto Web File (Can't read Directory).") << c.what;
        EXPECT_TRUE(stream.GetDirectory().empty()) << c.what;
    }
}

TEST(CompressedFileStreamMemory, TheDirectoryIsReadFromTheFirstBlockOnly)
{
    // 6000 entries with long names fill about 300 KB: the count passes its
    // check, the entries run past the first block.
    std::vector<ContainerFile> files;
    // An entry takes 34 name bytes, a NUL and two 4-byte words, 43 bytes together. The files are
    // empty, so nearly the whole body is directory.
    for (int i = 0; i < 6000; ++i)
        files.push_back({FormatString("file-with-a-rather-long-name-%05d", i), {}});
    std::vector<uint8_t> body = BuildContainerBody(files);
    // Guards the premise of the test: if the block size were raised far enough for the directory
    // to fit in one block, this line would fail and show that more entries are needed.
    ASSERT_GT(body.size(), 2 * CompressedFileStreamMemory::kBlockSize);
    CompressedFileStreamMemory stream;
    FeedBody(stream, Compressed(body), 65536);
    ASSERT_EQ(stream.GetDecompressedBytes(), body.size());
    EXPECT_FALSE(stream.ReadDirectoryFromBlocks());
    EXPECT_STREQ(stream.GetError(), "Invalid Velto Web File (Can't read Directory).");
}

TEST(CompressedFileStreamMemory, PropertyAndSizeChecksComeBeforeTheDecoder)
{
    std::vector<uint8_t> body = BuildContainerBody(ThreeFiles());
    std::vector<uint8_t> good = Compressed(body);
    // Overwrites `bytes` bytes at offset `at` in a copy of the good stream, lowest byte first. In
    // the LZMA header byte 0 packs lc, lp and pb, bytes 1 to 4 hold the dictionary size and bytes
    // 5 to 12 the uncompressed size; the coded data starts at 13.
    auto withLittleEndian = [&](size_t at, uint64_t value, int bytes) {
        std::vector<uint8_t> out = good;
        for (int i = 0; i < bytes; ++i)
            out[at + i] = static_cast<uint8_t>(value >> (8 * i));
        return out;
    };
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    // 225 is the first properties byte out of range, as 9 * 5 * 5 combinations use 0 to 224. The
    // size beyond 32 bits has 100 in its low half, so it would pass as a small size if it were cut
    // to 32 bits before the check. Twelve bytes are one short of the LZMA header.
    std::vector<Case> cases = {
        {"lc/lp/pb byte out of range", withLittleEndian(0, 225, 1),
         "Invalid Velto Web File (Couldn't Decode Properties)."},
        {"dictionary above the cap", withLittleEndian(1, uint64_t(kMaxWebStreamDictionarySize) + 1, 4),
         "Invalid Velto Web File (Couldn't Decode Properties)."},
        {"size unknown (.lzma files)", withLittleEndian(5, ~uint64_t(0), 8), "Bad file length."},
        {"size above the cap", withLittleEndian(5, uint64_t(kMaxWebStreamUncompressedSize) + 1, 8), "Bad file length."},
        {"size beyond 32 bits", withLittleEndian(5, (uint64_t(1) << 32) | 100, 8), "Bad file length."},
        {"twelve bytes only", std::vector<uint8_t>(good.begin(), good.begin() + 12),
         "Invalid Velto Web File (Couldn't Decode Properties)."},
        {"first range-coder byte not 0", withLittleEndian(13, 0xFF, 1),
         "Invalid Velto Web File (Decompression Failure)."},
    };
    for (const Case& c : cases)
    {
        CompressedFileStreamMemory stream;
        // The stream gets everything in one call, so the error has to be set by the time Feed
        // returns, with no output counted.
        stream.Feed(c.bytes.data(), c.bytes.size());
        ASSERT_NE(stream.GetError(), nullptr) << c.what;
        EXPECT_STREQ(stream.GetError(), c.error) << c.what;
        EXPECT_EQ(stream.GetDecompressedBytes(), 0u) << c.what;
    }
}

TEST(CompressedFileStreamMemory, StopsAtTheDeclaredSize)
{
    std::vector<uint8_t> body = BuildContainerBody(ThreeFiles());
    struct Case
    {
        const char* what;
        bool endMarker;
        size_t trailing;
    };
    // With 70000 trailing bytes and pieces of 8192, several Feed calls carry nothing but trailing
    // data. They must leave the finished stream without an error and its size unchanged.
    const Case cases[] = {
        {"no end marker", false, 0},
        {"an end marker after the declared size", true, 0},
        {"bytes after the stream", false, 70000},
        {"an end marker and bytes after it", true, 5000},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> compressed = Compressed(body, c.endMarker);
        compressed.resize(compressed.size() + c.trailing, 0x5A);
        CompressedFileStreamMemory stream;
        FeedBody(stream, compressed, 8192);
        EXPECT_EQ(stream.GetError(), nullptr) << c.what;
        EXPECT_EQ(stream.GetDecompressedBytes(), body.size()) << c.what;
        EXPECT_TRUE(stream.ReadDirectoryFromBlocks()) << c.what;
        EXPECT_EQ(stream.GetDirectory().size(), 3u) << c.what;
    }
}

TEST(CompressedFileStreamMemory, DataBeyondASmallerDeclaredSizeIsAFailure)
{
    std::vector<uint8_t> body = BuildContainerBody(ThreeFiles());
    std::vector<uint8_t> compressed = Compressed(body);
    // Here the coded data itself goes on past the declared size, unlike an end marker or stray
    // bytes behind a complete stream. The false size replaces bytes 5 to 12 of the LZMA header.
    uint64_t smaller = body.size() - 1000;
    for (int i = 0; i < 8; ++i)
        compressed[5 + i] = static_cast<uint8_t>(smaller >> (8 * i));
    CompressedFileStreamMemory stream;
    FeedBody(stream, compressed, 8192);
    EXPECT_STREQ(stream.GetError(), "Invalid Velto Web File (Decompression Failure).");
    EXPECT_LE(stream.GetDecompressedBytes(), smaller);
}

TEST(ContainerPacker, WritesTheHeaderTheSizesAndTheLevelTable)
{
    std::vector<ContainerFile> files = ThreeFiles();
    ContainerOptions options;
    options.levelsNeeded = 2;
    // The level list gives, for each level, how many files are complete by its end. Level 2
    // repeats level 1's count and so adds no file, which is why both share the end offset ends[0]
    // below.
    std::vector<uint8_t> container = Pack(files, {1, 1, 3}, options);
    WebStreamHeader header;
    ASSERT_EQ(Parse(container, &header), VeltoWebStream::kParsed);
    EXPECT_EQ(header.formatVersion, 2u);
    EXPECT_EQ(header.completeFileSize, container.size());
    EXPECT_EQ(header.levelsNeeded, 2u);
    std::vector<uint32_t> ends;
    std::vector<uint8_t> body = BuildContainerBody(files, &ends);
    ASSERT_EQ(header.levels.size(), 3u);
    EXPECT_EQ(header.levels[0].second, ends[0]);
    EXPECT_EQ(header.levels[1].second, ends[0]);
    EXPECT_EQ(header.levels[2].second, ends[2]);

    // The LZMA header states the real size, never "unknown".
    const uint8_t* lzma = container.data() + header.headerSize;
    uint64_t declared = 0;
    // Reads the little-endian size from its highest byte, lzma[12], down to lzma[5]: E8 03
    // followed by zeros gives 0x3E8, which is 1000.
    for (int i = 7; i >= 0; --i)
        declared = (declared << 8) | lzma[5 + i];
    EXPECT_EQ(declared, body.size());

    // An empty level list still has to yield a level, since a header that needs one level would
    // otherwise be refused. Parse assigns a fresh header, so the 0 below is not left over from the
    // first container.
    options.formatVersion = 1;
    options.levelsNeeded = 1;
    ASSERT_EQ(Parse(Pack(files, {}, options), &header), VeltoWebStream::kParsed);
    EXPECT_EQ(header.completeFileSize, 0u);
}

TEST(ContainerPacker, RefusesWhatTheReaderWouldRefuse)
{
    std::vector<uint8_t> container;
    std::string error;
    for (const char* name : {"", "a/b", "..", "__info", "__lock"})
    {
        EXPECT_FALSE(PackContainer({{name, {1, 2}}}, {}, ContainerOptions(), container, &error)) << name;
        EXPECT_NE(error.find("Invalid file name"), std::string::npos) << name;
    }
    std::vector<ContainerFile> files = ThreeFiles();
    // The counts must not decrease (2, 1), the last must cover all three files (1, 2 stops short),
    // and none may exceed the number of files (4).
    EXPECT_FALSE(PackContainer(files, {2, 1, 3}, ContainerOptions(), container, &error));
    EXPECT_FALSE(PackContainer(files, {1, 2}, ContainerOptions(), container, &error));
    EXPECT_FALSE(PackContainer(files, {4}, ContainerOptions(), container, &error));
    ContainerOptions tooMany;
    // One level is listed but two are needed, the same mismatch that the header parser refuses.
    tooMany.levelsNeeded = 2;
    EXPECT_FALSE(PackContainer(files, {3}, tooMany, container, &error));
    // A caller that only wants the answer passes no error text.
    EXPECT_FALSE(PackContainer(files, {3}, tooMany, container, nullptr));
}
