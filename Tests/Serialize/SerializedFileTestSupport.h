#pragma once
// Shared by the serialized-file tests: a stand-in for the persistent manager's
// reference conversion, and small helpers over file bytes.

#include "Runtime/BaseClasses/PersistentObjectProvider.h"
#include "Runtime/Serialize/FileCache.h"
#include "Runtime/Serialize/SerializedFile.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

// Converts (m_FileID, m_PathID) to a recognisable even identifier, as the
// persistent manager would relative to the active file; installed for its lifetime.
class EncodingReferenceProvider : public PersistentObjectProvider
{
public:
    EncodingReferenceProvider() { SetPersistentObjectProvider(this); }
    ~EncodingReferenceProvider() override { SetPersistentObjectProvider(nullptr); }

    static int32_t Encode(int32_t fileID, int32_t pathID)
    {
        return pathID == 0 ? 0 : 2 * (50000 + fileID * 1000 + pathID);
    }

    int32_t FileReferenceToInstanceID(int32_t fileID, int32_t pathID) override { return Encode(fileID, pathID); }
};

struct ObjectDestroyer
{
    void operator()(Object* object) const { Object::Destroy(object); }
};
typedef std::unique_ptr<Object, ObjectDestroyer> OwnedObject;

// Reads the entry into a new object (creation mode 0, a new run-time identifier, persistent).
inline OwnedObject ReadEntry(SerializedFile& file, int32_t pathID)
{
    Object* object = nullptr;
    file.ReadObject(pathID, 0, kCreateObjectDefault, true, object);
    return OwnedObject(object);
}

inline void PutBigEndian32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

inline uint32_t GetBigEndian32(const std::vector<uint8_t>& bytes, size_t at)
{
    return (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) | (uint32_t(bytes[at + 2]) << 8) |
           uint32_t(bytes[at + 3]);
}

inline void PutLittleEndian32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// A file held in memory as the web-stream code holds it: equal blocks, the last one short.
class MemoryBlocks
{
public:
    explicit MemoryBlocks(const std::vector<uint8_t>& bytes)
    {
        const size_t blockSize = MemoryCacherReadBlocks::kBlockSize;
        for (size_t at = 0; at < bytes.size(); at += blockSize)
        {
            const size_t count = std::min(blockSize, bytes.size() - at);
            m_Storage.emplace_back(bytes.begin() + static_cast<ptrdiff_t>(at),
                                   bytes.begin() + static_cast<ptrdiff_t>(at + count));
        }
        for (std::vector<uint8_t>& block : m_Storage)
            m_Pointers.push_back(block.data());
        if (m_Pointers.empty())
            m_Pointers.push_back(nullptr);
    }
    uint8_t** Blocks() { return m_Pointers.data(); }

private:
    std::vector<std::vector<uint8_t>> m_Storage;
    std::vector<uint8_t*> m_Pointers;
};
