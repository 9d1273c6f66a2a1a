#pragma once
// Containers for the web-stream tests, and a driver that feeds one through a
// stream the way a download does.

#include "Runtime/Misc/VeltoWebStream.h"
#include "Tools/DataBuilder/ContainerPacker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

// Text-like bytes: words from a small random vocabulary, so LZMA has matches
// at every distance but the data is not trivial.
inline std::vector<uint8_t> TextBytes(size_t size, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<std::string> words;
    for (int i = 0; i < 200; ++i)
    {
        std::string word;
        int length = 2 + static_cast<int>(rng() % 9);
        for (int c = 0; c < length; ++c)
            word.push_back(static_cast<char>('a' + rng() % 26));
        words.push_back(word);
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(size + 16);
    while (bytes.size() < size)
    {
        const std::string& word = words[rng() % words.size()];
        bytes.insert(bytes.end(), word.begin(), word.end());
        // Some binary noise as well.
        bytes.push_back(rng() % 7 == 0 ? static_cast<uint8_t>(rng()) : ' ');
    }
    bytes.resize(size);
    return bytes;
}

// Three files; the first ends past the first 102400-byte block and the last
// is the largest.
inline std::vector<ContainerFile> ThreeFiles()
{
    return {
        {"BuildPlayer-Level", TextBytes(150001, 1)},
        {"sharedassets0.assets", TextBytes(7, 2)},
        {"level0.resS", TextBytes(230000, 3)},
    };
}

inline std::vector<uint8_t> Pack(const std::vector<ContainerFile>& files, const std::vector<uint32_t>& levels = {},
                                 const ContainerOptions& options = ContainerOptions())
{
    std::vector<uint8_t> container;
    std::string error;
    EXPECT_TRUE(PackContainer(files, levels, options, container, &error)) << error;
    return container;
}

// A container around an arbitrary decoded body (a crafted directory, say).
inline std::vector<uint8_t> ContainerWithBody(const std::vector<uint8_t>& body, bool endMarker = false,
                                              uint32_t levelValue = 0)
{
    std::vector<uint8_t> compressed;
    std::string error;
    EXPECT_TRUE(CompressContainerBody(body.data(), body.size(), 6, endMarker, compressed, &error)) << error;
    ContainerHeaderFields fields;
    fields.firstText = "1";
    fields.secondText = "3.4.2f2";
    fields.levelsNeeded = 1;
    fields.levels = {{0, levelValue != 0 ? levelValue : static_cast<uint32_t>(body.size())}};
    std::vector<uint8_t> container = EncodeContainerHeader(fields);
    container.insert(container.end(), compressed.begin(), compressed.end());
    return container;
}

// The header size field of a container (at a fixed place after the texts).
inline uint32_t HeaderSizeOf(const std::vector<uint8_t>& container)
{
    WebStreamHeader header;
    EXPECT_EQ(VeltoWebStream::ParseHeader(header, container.data(), container.data() + container.size()),
              VeltoWebStream::kParsed);
    return header.headerSize;
}

inline void PutBigEndian(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

struct StreamOutcome
{
    std::string error;
    bool ready = false;
    bool finished = false;
    int32_t levelsReady = 0;
    // Directory entries in order, with their bytes.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
};

// Chunk sizes spread evenly over their logarithm, so single bytes and
// several blocks at once both come up.
inline size_t RandomChunkSize(std::mt19937& rng, size_t maxChunk)
{
    double exponent = std::uniform_real_distribution<double>(0.0, std::log(static_cast<double>(maxChunk)))(rng);
    return std::max<size_t>(1, std::min(maxChunk, static_cast<size_t>(std::exp(exponent))));
}

inline void FeedInChunks(VeltoWebStream& stream, const std::vector<uint8_t>& bytes, std::mt19937& rng, size_t maxChunk)
{
    size_t position = 0;
    while (position < bytes.size())
    {
        size_t count = std::min(bytes.size() - position, RandomChunkSize(rng, maxChunk));
        stream.FeedDownloadData(bytes.data() + position, count, position + count == bytes.size());
        position += count;
    }
    if (bytes.empty())
        stream.FeedDownloadData(nullptr, 0, true);
}

inline StreamOutcome CollectOutcome(VeltoWebStream& stream)
{
    StreamOutcome outcome;
    outcome.error = stream.GetError() ? stream.GetError() : "";
    outcome.ready = stream.IsReady();
    outcome.finished = stream.IsFinished();
    outcome.levelsReady = stream.GetLevelsReady();
    CompressedFileStream* fileStream = stream.GetFileStream();
    if (fileStream != nullptr)
    {
        auto& memory = static_cast<CompressedFileStreamMemory&>(*fileStream);
        for (const CompressedFileStream::Entry& entry : memory.GetDirectory())
        {
            std::vector<uint8_t> bytes(entry.end - entry.start);
            EXPECT_TRUE(memory.CopyBytes(entry.start, entry.end - entry.start, bytes.data())) << entry.name;
            outcome.files.emplace_back(entry.name, bytes);
        }
    }
    return outcome;
}

// Feeds the whole container, waits for the thread and reports.
inline StreamOutcome RunStream(const std::vector<uint8_t>& container, uint32_t seed, size_t maxChunk = 300000)
{
    std::mt19937 rng(seed);
    VeltoWebStream* stream = new VeltoWebStream();
    stream->Retain();
    FeedInChunks(*stream, container, rng, maxChunk);
    stream->WaitForDecompressionAndUpdate();
    StreamOutcome outcome = CollectOutcome(*stream);
    stream->Release();
    return outcome;
}

inline std::vector<std::pair<std::string, std::vector<uint8_t>>> AsEntries(const std::vector<ContainerFile>& files)
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> entries;
    for (const ContainerFile& file : files)
        entries.emplace_back(file.name, file.bytes);
    return entries;
}
