// Seeded mutation runs over containers (header and body) fed with random split
// points, and over decoded directories. The iteration counts keep each run to
// a few seconds under AddressSanitizer; a failing case prints its seed.
#include "Runtime/Misc/VeltoWebStream.h"
#include "Tests/Misc/WebStreamTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace
{
// The error texts a damaged container may end with. They are compared by content, not by pointer,
// so a new or reworded message in the stream has to be entered here too or the fuzz run fails.
const std::set<std::string>& KnownErrors()
{
    static const std::set<std::string> errors = {
        "Invalid Velto Web File (Can't parse header).",
        "Invalid Velto Web File (Couldn't Decode Properties).",
        "Invalid Velto Web File (Decompression Failure).",
        "Invalid Velto Web File (Can't read Directory).",
        "Bad file length.",
        "Not enough memory to decompress the file.",
    };
    return errors;
}

// Covers both format versions, explicit and default level lists, an end marker and a container
// whose only file is empty.
std::vector<std::vector<uint8_t>> SeedContainers()
{
    std::vector<ContainerFile> small = {
        {"BuildPlayer-A", TextBytes(3000, 11)},
        {"b", TextBytes(17, 12)},
        {"c.assets", TextBytes(900, 13)},
    };
    ContainerOptions v1;
    v1.formatVersion = 1;
    ContainerOptions marker;
    marker.endMarker = true;
    marker.levelsNeeded = 2;
    return {Pack(small, {1, 3}), Pack(small, {}, v1), Pack(small, {1, 2, 3}, marker), Pack({{"x", {}}})};
}

// 1 to 8 edits; most land in the header and the LZMA header, where the
// parsing is, the rest anywhere.
std::vector<uint8_t> Mutate(std::vector<uint8_t> bytes, uint32_t headerEnd, std::mt19937& rng)
{
    // Edits build on each other, and `headerEnd` is not adjusted when one inserts or removes
    // bytes. A cut at offset 0 leaves nothing to edit and ends the loop.
    int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits && !bytes.empty(); ++e)
    {
        // The signature only now and then: a different one ends the run at once.
        uint32_t where = rng() % 20;
        // Of 20 draws, 0 and 1 pick from the header including the 9 signature bytes, 2 to 13 from
        // the header behind them, and 14 to 19 from anywhere behind them. The loop condition keeps
        // size() - 1 from wrapping.
        size_t first = where < 2 ? 0 : std::min<size_t>(9, bytes.size() - 1);
        size_t limit = where < 14 ? std::min<size_t>(headerEnd, bytes.size()) : bytes.size();
        // Stays below bytes.size() even after the data has shrunk: with 5 bytes left, `first` is 4
        // and the range is 1, so `at` is 4. If `limit` is not above `first`, the range is 1 as
        // well, not 0, which would divide by zero.
        size_t at = first + rng() % std::max<size_t>(1, limit - std::min(first, limit));
        switch (rng() % 7)
        {
        case 0: bytes[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
        case 1: bytes[at] = static_cast<uint8_t>(rng()); break;
        case 2: bytes[at] = rng() % 2 ? 0x00 : 0xFF; break;
        case 3: bytes.resize(at); break;
        case 4:
        {
            size_t count = 1 + rng() % 16;
            std::vector<uint8_t> insert(count);
            for (uint8_t& b : insert)
                b = static_cast<uint8_t>(rng());
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), insert.begin(), insert.end());
            break;
        }
        case 5:
        {
            size_t count = std::min<size_t>(1 + rng() % 32, bytes.size() - at);
            bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
            break;
        }
        case 6:
        {
            // A big-endian word set to an interesting value.
            static const uint32_t values[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 131072, 102400, 13};
            // The modulus must match the number of values in the table.
            uint32_t value = values[rng() % 8];
            for (int i = 0; i < 4 && at + i < bytes.size(); ++i)
                bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
            break;
        }
        }
    }
    return bytes;
}

// What a download does: parse the bytes received so far until they decide,
// then stream them. Checks what a ready stream hands out.
void RunDownload(const std::vector<uint8_t>& bytes, std::mt19937& rng, uint32_t seed)
{
    size_t received = 0;
    VeltoWebStream* stream = nullptr;
    // The second condition lets an empty input through once. `last` is then true at once, so the
    // loop can't repeat.
    while (received < bytes.size() || (received == 0 && bytes.empty()))
    {
        size_t count = std::min(bytes.size() - received, RandomChunkSize(rng, 40000));
        size_t fed = received;
        received += count;
        bool last = received == bytes.size();
        if (stream == nullptr)
        {
            WebStreamHeader header;
            int result = VeltoWebStream::ParseHeader(header, bytes.data(), bytes.data() + received);
            ASSERT_TRUE(result >= 0 && result <= 2) << seed;
            if (result == VeltoWebStream::kNotAContainer)
                return;
            // With data still to come, the next round parses again from the first byte, with a
            // longer range.
            if (result == VeltoWebStream::kMoreDataNeeded)
            {
                if (last)
                    return;
                continue;
            }
            stream = new VeltoWebStream();
            stream->Retain();
            // The stream has seen nothing yet, so its first feed starts at byte 0, header
            // included, and not at the current chunk.
            fed = 0;
        }
        stream->FeedDownloadData(bytes.data() + fed, received - fed, last);
        // Updates fall between random chunks, so they meet the stream in different states.
        if (rng() % 4 == 0)
            UpdateWebStreams();
        if (last)
            break;
    }
    if (stream == nullptr)
        return;
    // Decompression has to be finished before the file stream and its directory are read below.
    stream->WaitForDecompressionAndUpdate();
    // No return here: the limits checked below must hold for a stream that failed, too.
    if (const char* error = stream->GetError())
    {
        EXPECT_TRUE(KnownErrors().count(error)) << error << " seed " << seed;
    }
    CompressedFileStream* files = stream->GetFileStream();
    ASSERT_NE(files, nullptr);
    EXPECT_LE(files->GetDecompressedBytes(), files->GetUncompressedSize()) << seed;
    auto& memory = static_cast<CompressedFileStreamMemory&>(*files);
    for (const CompressedFileStream::Entry& entry : memory.GetDirectory())
    {
        EXPECT_TRUE(IsValidWebStreamFileName(entry.name)) << seed;
        // Fatal, because the unsigned subtraction below would wrap to a huge allocation.
        ASSERT_LE(entry.start, entry.end) << seed;
        std::vector<uint8_t> copy(entry.end - entry.start);
        EXPECT_TRUE(memory.CopyBytes(entry.start, entry.end - entry.start, copy.data())) << seed;
    }
    stream->Release();
}
} // namespace

TEST(WebStreamFuzz, MutatedContainersWithRandomSplitPoints)
{
    std::vector<std::vector<uint8_t>> seeds = SeedContainers();
    int before = GetWebStreamCount();
    for (uint32_t seed = 1; seed <= 6000; ++seed)
    {
        // The seed picks the container and starts the generator behind the edits and chunk sizes,
        // so the printed number is enough to build the same input again. One run in ten uses an
        // unchanged container.
        std::mt19937 rng(seed);
        const std::vector<uint8_t>& original = seeds[seed % seeds.size()];
        uint32_t headerEnd = HeaderSizeOf(original) + CompressedFileStream::kLzmaHeaderSize;
        std::vector<uint8_t> bytes = seed % 10 == 0 ? original : Mutate(original, headerEnd, rng);
        RunDownload(bytes, rng, seed);
        // A failed ASSERT leaves only RunDownload and skips its Release, so the run stops here,
        // before the stream count is compared.
        if (HasFatalFailure())
            return;
    }
    EXPECT_EQ(GetWebStreamCount(), before);
}

TEST(WebStreamFuzz, MutatedDirectories)
{
    std::vector<uint8_t> body = BuildContainerBody({
        {"BuildPlayer-A", TextBytes(300, 21)},
        {"b", TextBytes(5, 22)},
        {"c.assets", TextBytes(90, 23)},
    });
    // The count, then for each entry its name length plus 9 (a NUL, offset and size): 4 + 22 + 10
    // + 17 = 53 bytes.
    uint32_t directorySize = 4 + (13 + 9) + (1 + 9) + (8 + 9);
    for (uint32_t seed = 1; seed <= 1000; ++seed)
    {
        std::mt19937 rng(seed);
        std::vector<uint8_t> mutated = Mutate(body, directorySize, rng);
        std::vector<uint8_t> compressed;
        std::string error;
        // The damage is done before compression, so the decoder gets a well-formed stream and only
        // the directory reader meets the bad data. The mutated body may be empty.
        ASSERT_TRUE(CompressContainerBody(mutated.data(), mutated.size(), 0, false, compressed, &error));
        CompressedFileStreamMemory stream;
        stream.Feed(compressed.data(), compressed.size());
        ASSERT_EQ(stream.GetError(), nullptr) << seed;
        if (!stream.ReadDirectoryFromBlocks())
        {
            EXPECT_STREQ(stream.GetError(), "Invalid Velto Web File (Can't read Directory).") << seed;
            continue;
        }
        for (const CompressedFileStream::Entry& entry : stream.GetDirectory())
        {
            EXPECT_TRUE(IsValidWebStreamFileName(entry.name)) << seed;
            EXPECT_LE(entry.end, mutated.size()) << seed;
            std::vector<uint8_t> copy(entry.end - entry.start);
            // Fatal, since the comparison below reads the same range of `mutated` and relies on it
            // being inside the body.
            ASSERT_TRUE(stream.CopyBytes(entry.start, entry.end - entry.start, copy.data())) << seed;
            EXPECT_TRUE(std::equal(copy.begin(), copy.end(), mutated.begin() + entry.start)) << seed;
        }
    }
}
