#pragma once
// The bytes of a serialized asset file, laid out from a plain description of
// its header, metadata and object data. SerializedFileWriter fills one from
// engine objects (version 9, little-endian, "3.4.2f2", platform 9); tests
// describe older versions, the other byte order and damaged files with it.

#include "Runtime/Serialize/SerializedFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct SerializedFileLayout
{
    struct Object
    {
        // With long path identifiers all 64 bits are stored; otherwise the low 32.
        int64_t pathID = 0;
        int32_t classID = 0;
        int32_t typeID = 0;
        uint16_t isDestroyed = 0;
        // The object's stream (its class's write pass), stored as it is.
        std::vector<uint8_t> bytes;
        // When set, the record claims these instead of where the bytes went
        // (relative to where byte starts count from).
        std::optional<int32_t> byteStart;
        std::optional<int32_t> byteSize;
    };

    int32_t version = 9;
    // 0 little-endian; 1 stores every multi-byte metadata field byte-swapped.
    uint8_t endianness = 0;
    std::string engineVersion = SerializedFile::kEngineVersion; // version 7 and later
    int32_t targetPlatform = SerializedFile::kTargetPlatform; // version 8 and later
    int32_t typeTreeFlag = 0;
    int32_t longPathIDs = 0; // version 7 and later
    // In table order (the reader wants ascending path identifiers).
    std::vector<Object> objects;
    // Version 0 to 4 store the path only; 5 the GUID, type and path; 6 and later the second text first.
    std::vector<FileIdentifier> externals;
    std::string trailingText; // version 5 and later
    // False leaves the last text of the metadata without its NUL.
    bool terminateLastText = true;
};

// The whole file. Every object's data starts at a 4-byte-aligned offset from
// the start of the file (the reader aligns relative to the cache start, the
// writer relative to the object's own start), with zeros between objects.
// Version 9: header, metadata, padding to 4, data (the data offset); the
// endianness byte at 16. Other versions: header, data from offset 20, then
// the endianness byte and the metadata at the end.
std::vector<uint8_t> ComposeSerializedFile(const SerializedFileLayout& layout);
