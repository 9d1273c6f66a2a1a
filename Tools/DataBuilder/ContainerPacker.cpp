/*
 * Packs a set of files into one container: an uncompressed big-endian header followed by a single
 * LZMA-compressed body. The body starts with a directory of names, offsets and sizes, and the file
 * bytes follow. PackContainer checks the input, builds the body, compresses it and only then
 * encodes the header, because the header records sizes known only after compression. Levels are
 * cumulative file counts, which the header expresses as byte positions in the uncompressed body.
 */
#include "Tools/DataBuilder/ContainerPacker.h"

#include "Runtime/Misc/CompressedFileStream.h"
#include "Runtime/Misc/VeltoWebStream.h"
#include "Runtime/Utilities/ErrorText.h"
#include "Runtime/Utilities/File.h"

#include <lzma.h>

#include <algorithm>
#include <cstring>
#include <limits>

// Appends the most significant byte first: 0x01020304 becomes 01 02 03 04.
static void PutBigEndian32(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 24));
    out.push_back(static_cast<uint8_t>(value >> 16));
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// The zero byte marks the end of the text, so a text holding a zero itself would read back
// shortened.
static void PutString(std::vector<uint8_t>& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

// Overwrites four bytes already in the buffer, for a value that is known only after later fields
// were appended.
static void SetBigEndian32(uint8_t* p, uint32_t value)
{
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

std::vector<uint8_t> EncodeContainerHeader(const ContainerHeaderFields& fields)
{
    std::vector<uint8_t> out;
    PutString(out, VeltoWebStream::kSignature);
    PutBigEndian32(out, fields.formatVersion);
    PutString(out, fields.firstText);
    PutString(out, fields.secondText);
    PutBigEndian32(out, fields.word);
    // The header's own size comes before fields of varying number, so its place is remembered and
    // a zero holds it until the end.
    size_t headerSizeAt = out.size();
    PutBigEndian32(out, 0);
    PutBigEndian32(out, fields.levelsNeeded);
    PutBigEndian32(out, static_cast<uint32_t>(fields.levels.size()));
    for (const std::pair<uint32_t, uint32_t>& level : fields.levels)
    {
        PutBigEndian32(out, level.first);
        PutBigEndian32(out, level.second);
    }
    // This word exists only from format version 2 on, so the version changes the header's length
    // by four bytes.
    if (fields.formatVersion >= 2)
        PutBigEndian32(out, fields.completeFileSize);
    // The pointer is taken after the last append, since growing the vector may move its storage.
    // The size counts the whole header, this word included.
    SetBigEndian32(out.data() + headerSizeAt, static_cast<uint32_t>(out.size()));
    return out;
}

// Offsets count from the start of the body, and `ends` receives the position just past each file.
// With "a" of 5 bytes and "b" of 2, the directory takes 4 + 10 + 10 = 24 bytes; "a" lies at 24 to
// 29, "b" starts at 32 and ends at 34, so `ends` is {29, 34}.
std::vector<uint8_t> BuildContainerBody(const std::vector<ContainerFile>& files, std::vector<uint32_t>* ends)
{
    // Four bytes for the file count, then per file the name, its terminator and two 32-bit words.
    // This must match what the loop below writes, or the offsets would be wrong.
    size_t directorySize = 4;
    for (const ContainerFile& file : files)
        directorySize += file.name.size() + 1 + 8;

    std::vector<uint8_t> body;
    PutBigEndian32(body, static_cast<uint32_t>(files.size()));
    size_t offset = directorySize;
    std::vector<size_t> offsets;
    for (const ContainerFile& file : files)
    {
        // Rounds up to a multiple of four: 29 becomes 32, while 24 stays.
        offset = (offset + 3) & ~size_t(3);
        offsets.push_back(offset);
        PutString(body, file.name);
        PutBigEndian32(body, static_cast<uint32_t>(offset));
        PutBigEndian32(body, static_cast<uint32_t>(file.bytes.size()));
        offset += file.bytes.size();
    }
    if (ends != nullptr)
        ends->clear();
    for (size_t i = 0; i < files.size(); ++i)
    {
        // Pads with zeros up to the aligned offset. The offset is never below the current size, so
        // nothing is cut off.
        body.resize(offsets[i], 0);
        body.insert(body.end(), files[i].bytes.begin(), files[i].bytes.end());
        if (ends != nullptr)
            ends->push_back(static_cast<uint32_t>(body.size()));
    }
    return body;
}

// Produces five property bytes, the uncompressed size in eight bytes, then the raw LZMA1 stream.
// `out` is replaced, and after a failure its content is not usable.
bool CompressContainerBody(const uint8_t* body, size_t size, uint32_t preset, bool endMarker, std::vector<uint8_t>& out,
                           std::string* error)
{
    lzma_options_lzma options;
    // The liblzma call returns true on failure. Presets above 9 are treated as 9.
    if (lzma_lzma_preset(&options, std::min<uint32_t>(preset, 9)))
        return FailWithError(error, "Unsupported compression preset");
    // A dictionary beyond the body buys nothing and costs the reader memory.
    size_t wanted = std::max<size_t>(size, LZMA_DICT_SIZE_MIN);
    // Preset 6 has an 8 MiB dictionary: a 1 MiB body lowers it to 1 MiB, a 100-byte body to the
    // library's minimum, and a 20 MiB body leaves it alone.
    if (wanted < options.dict_size)
        options.dict_size = static_cast<uint32_t>(wanted);
    // The extended LZMA1 filter makes the end marker optional; the plain filter's raw encoder
    // would write one regardless.
    options.ext_flags = endMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    options.ext_size_low = 0;
    options.ext_size_high = 0;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

    uint8_t properties[5];
    lzma_filter plain = {LZMA_FILTER_LZMA1, &options};
    // The properties include the dictionary size, so they are encoded after it has been reduced.
    if (lzma_properties_encode(&plain, properties) != LZMA_OK)
        return FailWithError(error, "Couldn't encode the LZMA properties");
    out.assign(properties, properties + 5);
    uint64_t declared = size;
    // Least significant byte first, unlike the container's own words: 300 is stored as 2C 01 and
    // six zeros.
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(declared >> (8 * i)));

    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK)
        return FailWithError(error, "Couldn't start the LZMA encoder");
    size_t header = out.size();
    // Room for the body plus half again and a fixed reserve, so the loop below seldom has to grow
    // the buffer.
    out.resize(header + size + size / 2 + 65536);
    stream.next_in = body;
    stream.avail_in = size;
    stream.next_out = out.data() + header;
    stream.avail_out = out.size() - header;
    lzma_ret rc;
    for (;;)
    {
        // All input is present from the start, so every call asks to finish. LZMA_OK means there
        // is more to write; the end of the stream and errors both leave the loop.
        rc = lzma_code(&stream, LZMA_FINISH);
        if (rc != LZMA_OK)
            break;
        if (stream.avail_out == 0)
        {
            size_t used = out.size();
            out.resize(used * 2);
            // Resizing may move the storage, so the output pointer is set again from the new
            // start.
            stream.next_out = out.data() + used;
            stream.avail_out = out.size() - used;
        }
    }
    size_t written = static_cast<size_t>(stream.next_out - out.data());
    // Freed before the result is checked, so a failed run releases the encoder too.
    lzma_end(&stream);
    if (rc != LZMA_STREAM_END)
        return FailWithError(error, "LZMA compression failed");
    out.resize(written);
    return true;
}

// `container` is assigned only once everything has succeeded; on failure it keeps its old content.
bool PackContainer(const std::vector<ContainerFile>& files, const std::vector<uint32_t>& levelFileCounts,
                   const ContainerOptions& options, std::vector<uint8_t>& container, std::string* error)
{
    // An upper bound on the body size, summed in 64 bits before anything is built. The 3 is the
    // most padding that alignment can add before a file.
    uint64_t total = 4;
    for (const ContainerFile& file : files)
    {
        if (!IsValidWebStreamFileName(file.name))
            return FailWithError(error, "Invalid file name in container: '" + file.name + "'");
        total += file.name.size() + 1 + 8 + 3 + file.bytes.size();
    }
    if (total > kMaxWebStreamUncompressedSize)
        return FailWithError(error, "The files are too large for one container");

    // Each count includes the files of the levels before it: {1, 3} means the first level needs
    // one file and the second all three. Without counts there is one level holding everything.
    std::vector<uint32_t> counts = levelFileCounts;
    if (counts.empty())
        counts.push_back(static_cast<uint32_t>(files.size()));
    for (size_t i = 0; i < counts.size(); ++i)
    {
        // Equal neighbours pass, so {2, 2, 5} describes a second level that adds no files.
        if ((i > 0 && counts[i] < counts[i - 1]) || counts[i] > files.size())
            return FailWithError(error, "Level file counts must increase and stay within the file count");
    }
    if (counts.back() != files.size())
        return FailWithError(error, "The last level must cover every file");
    if (options.levelsNeeded > counts.size())
        return FailWithError(error, "More levels needed than there are levels");

    std::vector<uint32_t> ends;
    std::vector<uint8_t> body = BuildContainerBody(files, &ends);
    std::vector<uint8_t> compressed;
    if (!CompressContainerBody(body.data(), body.size(), options.preset, options.endMarker, compressed, error))
        return false;

    ContainerHeaderFields fields;
    fields.formatVersion = options.formatVersion;
    fields.firstText = options.firstText;
    fields.secondText = options.secondText;
    fields.word = options.word;
    fields.levelsNeeded = options.levelsNeeded;
    // The same sum as in BuildContainerBody; the two have to change together.
    uint32_t directorySize = 4;
    for (const ContainerFile& file : files)
        directorySize += static_cast<uint32_t>(file.name.size() + 1 + 8);
    // The first word of each pair stays 0 until the compressed size is known.
    for (uint32_t count : counts)
    {
        // A level is complete once its last file is; one without files once the directory is.
        fields.levels.emplace_back(0, count == 0 ? directorySize : ends[count - 1]);
    }
    // The header's length does not depend on the values, so size it first.
    size_t headerSize = EncodeContainerHeader(fields).size();
    uint64_t completeSize = headerSize + compressed.size();
    if (completeSize > std::numeric_limits<uint32_t>::max())
        return FailWithError(error, "The container is too large");
    // The stored word of each level: the container bytes that hold it for sure.
    for (std::pair<uint32_t, uint32_t>& level : fields.levels)
        level.first = static_cast<uint32_t>(completeSize);
    // Below version 2 the header has no such word, so the value stays 0 and is not written.
    fields.completeFileSize = options.formatVersion >= 2 ? static_cast<uint32_t>(completeSize) : 0;

    container = EncodeContainerHeader(fields);
    container.insert(container.end(), compressed.begin(), compressed.end());
    return true;
}

// The container is assembled in memory first, so a packing failure leaves `path` untouched.
bool PackContainerToFile(const std::vector<ContainerFile>& files, const std::vector<uint32_t>& levelFileCounts,
                         const ContainerOptions& options, const std::string& path, std::string* error)
{
    std::vector<uint8_t> container;
    if (!PackContainer(files, levelFileCounts, options, container, error))
        return false;
    if (!WriteBytesToFile(container.data(), container.size(), path))
        return FailWithError(error, "Couldn't write " + path);
    return true;
}
