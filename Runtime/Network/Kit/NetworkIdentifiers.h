#pragma once
// The identifiers every networking message names its objects and peers with:
// view IDs (scene or allocated), player numbers and the record handed to
// scripts with each message.

#include "Runtime/Serialize/SerializeTraits.h"

#include <cstdint>
#include <string>

class BitStream;

struct NetworkViewID
{
    enum : uint32_t
    {
        kAllocated = 0,
        kScene = 1,
    };

    uint32_t levelPrefix = 0;
    uint32_t id = 0;
    uint32_t type = kAllocated;

    static NetworkViewID Scene(uint32_t id) { return NetworkViewID{0, id, kScene}; }
    static NetworkViewID Allocated(uint32_t id) { return NetworkViewID{0, id, kAllocated}; }
    static NetworkViewID Unassigned() { return NetworkViewID{}; }

    bool IsScene() const { return type == kScene; }
    bool IsUnassigned() const { return levelPrefix == 0 && id == 0 && type == 0; }
    // One number for the ID: equal IDs, equal keys (the prefix's 31 low
    // bits, the type and the id).
    uint64_t Key() const
    {
        return (static_cast<uint64_t>(levelPrefix & 0x7FFFFFFFu) << 33) | (static_cast<uint64_t>(type & 1u) << 32) | id;
    }
    // "SceneID: <id> Level Prefix: <prefix>" or "AllocatedID: <id>".
    std::string ToString() const;

    friend bool operator==(const NetworkViewID&, const NetworkViewID&) = default;

    // Stored as "m_ID" and "m_Type"; the level prefix belongs to the loaded
    // level, not to the saved view.
    VELTO_DECLARE_SERIALIZE_NO_PPTR(NetworkViewID)
};

template <class TransferFunction>
void NetworkViewID::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(id, "m_ID");
    transfer.Transfer(type, "m_Type");
}

// A player number; the server hands them out counting from 1 for clients.
typedef int32_t NetworkPlayer;
constexpr NetworkPlayer kNoPlayer = -1;

struct NetworkMessageInfo
{
    // Seconds; -1 when the message carried no time stamp.
    double timestamp = -1.0;
    NetworkPlayer sender = kNoPlayer;
    NetworkViewID viewID;
};

// The largest ids the compact wire form carries.
constexpr uint32_t kMaxSceneViewID = 0x3FFF;
constexpr uint32_t kMaxSceneLevelPrefix = 0x7FFF;
constexpr uint32_t kMaxAllocatedViewID = 0x1FFFFFFF;

// Writes the view ID in 16 or 32 bits. An ID past the form's ranges writes
// nothing, logs an error naming it and returns false: the caller must not
// send the stream.
bool WriteCompactViewID(BitStream& stream, const NetworkViewID& viewID);
// Reads a compact view ID. On failure (too few bits, or a form no writer
// produces) `viewID` is the unassigned ID and the read offset is unchanged.
bool ReadCompactViewID(BitStream& stream, NetworkViewID& viewID);
