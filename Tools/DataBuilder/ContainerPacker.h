#pragma once
// Packs web-stream containers: the "VeltoWeb" header, then the 13-byte LZMA
// header (5 property bytes and the real decoded size, which liblzma's .lzma
// encoder would write as unknown) and raw LZMA1 data of the body: the directory
// followed by the files.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ContainerFile
{
    std::string name;
    std::vector<uint8_t> bytes;
};

struct ContainerOptions
{
    // 1 leaves out the complete file size.
    uint32_t formatVersion = 2;
    // Stored, not interpreted by the player.
    std::string firstText = "1";
    std::string secondText = "3.4.2f2";
    uint32_t word = 0;
    // How many leading levels must be decoded before the stream is ready.
    uint32_t levelsNeeded = 1;
    // liblzma preset 0-9.
    uint32_t preset = 6;
    // Ends the LZMA data with an end marker after the declared size, as some
    // other encoders do.
    bool endMarker = false;
};

// The header fields before the header size and the level table are known.
struct ContainerHeaderFields
{
    uint32_t formatVersion = 2;
    std::string firstText;
    std::string secondText;
    uint32_t word = 0;
    uint32_t levelsNeeded = 0;
    std::vector<std::pair<uint32_t, uint32_t>> levels;
    uint32_t completeFileSize = 0;
};

// The header bytes; the header size field is the length of the result.
std::vector<uint8_t> EncodeContainerHeader(const ContainerHeaderFields& fields);

// The decoded body: directory, then each file at an offset rounded up to 4
// bytes (the serialized-file reader aligns relative to the file's start).
// `ends` receives each file's end offset.
std::vector<uint8_t> BuildContainerBody(const std::vector<ContainerFile>& files, std::vector<uint32_t>* ends = nullptr);

// The 13-byte LZMA header stating `size` bytes, then raw LZMA1 data. False
// with a message in `error` when liblzma fails.
[[nodiscard]] bool CompressContainerBody(const uint8_t* body, size_t size, uint32_t preset, bool endMarker,
                                         std::vector<uint8_t>& out, std::string* error);

// Packs the files. levelFileCounts[i] is how many leading files level i
// completes (increasing; the last one covers every file); empty makes one
// level of all files. Names must be valid container file names. False with a
// message in `error` on bad input.
[[nodiscard]] bool PackContainer(const std::vector<ContainerFile>& files, const std::vector<uint32_t>& levelFileCounts,
                                 const ContainerOptions& options, std::vector<uint8_t>& container, std::string* error);
// Writes the container to a file (through a temporary file and a rename).
[[nodiscard]] bool PackContainerToFile(const std::vector<ContainerFile>& files,
                                       const std::vector<uint32_t>& levelFileCounts, const ContainerOptions& options,
                                       const std::string& path, std::string* error);
