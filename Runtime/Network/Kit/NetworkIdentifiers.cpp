/*
 * Packs view IDs into 16 or 32 bits and unpacks them again. The first bit gives the length and the
 * bits after it the kind, so the reader knows each field's width before reading it. Writer and
 * reader spell the layout out separately: a width changed in one must change in the other, along
 * with the range check that guards it. The short form is tried first, so small IDs cost half as
 * much.
 */
#include "Runtime/Network/Kit/NetworkIdentifiers.h"

#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/KitLog.h"
#include "Runtime/Utilities/LogAssert.h"

std::string NetworkViewID::ToString() const
{
    if (type == kScene)
        return FormatString("SceneID: %u Level Prefix: %u", id, levelPrefix);
    return FormatString("AllocatedID: %d", static_cast<int>(id));
}

namespace
{
// The low `bitCount` bits of a 32-bit value, its memory bytes in order (so
// the low byte goes out first).
void WriteLowBitsOf(BitStream& stream, uint32_t value, size_t bitCount)
{
    stream.WriteBits(reinterpret_cast<const uint8_t*>(&value), bitCount, true);
}

uint32_t ReadLowBitsOf(BitStream& stream, size_t bitCount)
{
    // Zeroed first because ReadBits fills only `bitCount` bits and the rest must already be 0. The
    // caller checks beforehand that the bits are there.
    uint32_t value = 0;
    stream.ReadBits(reinterpret_cast<uint8_t*>(&value), bitCount, true);
    return value;
}
} // namespace

bool WriteCompactViewID(BitStream& stream, const NetworkViewID& viewID)
{
    if (viewID.type == NetworkViewID::kScene)
    {
        // Id 1023 with prefix 15 still fits: 2 + 4 + 10 = 16 bits. Id 1024 or prefix 16 needs the
        // long form, 3 + 15 + 14 = 32 bits.
        if (viewID.id < 1024 && viewID.levelPrefix <= 15)
        {
            stream.WriteBit(false);
            stream.WriteBit(false);
            WriteLowBitsOf(stream, viewID.levelPrefix, 4);
            WriteLowBitsOf(stream, viewID.id, 10);
            return true;
        }
        if (viewID.id <= kMaxSceneViewID && viewID.levelPrefix <= kMaxSceneLevelPrefix)
        {
            stream.WriteBit(true);
            stream.WriteBit(false);
            stream.WriteBit(false);
            WriteLowBitsOf(stream, viewID.levelPrefix, 15);
            WriteLowBitsOf(stream, viewID.id, 14);
            return true;
        }
    }
    else if (viewID.type == NetworkViewID::kAllocated)
    {
        // An allocated ID's prefix is not sent and reads back as 0. Id 16383 takes 16 bits, 16384
        // takes 32.
        if (viewID.id <= 0x3FFF)
        {
            stream.WriteBit(false);
            stream.WriteBit(true);
            WriteLowBitsOf(stream, viewID.id, 14);
            return true;
        }
        if (viewID.id <= kMaxAllocatedViewID)
        {
            stream.WriteBit(true);
            stream.WriteBit(false);
            stream.WriteBit(true);
            WriteLowBitsOf(stream, viewID.id, 29);
            return true;
        }
    }
    // Writing nothing would shift everything after it for the receiver.
    KitLog(KitLogLevel::kError, FormatString("The view ID (%s, type %u) is too large to be sent; nothing was written",
                                             viewID.ToString().c_str(), viewID.type));
    return false;
}

bool ReadCompactViewID(BitStream& stream, NetworkViewID& viewID)
{
    viewID = NetworkViewID::Unassigned();
    const size_t start = stream.GetReadOffset();
    // The shortest form is 16 bits, so past this check the short form's reads cannot run out.
    if (stream.GetNumberOfUnreadBits() < 16)
        return false;
    bool longForm = false;
    stream.ReadBit(longForm);
    if (longForm)
    {
        bool wideForm = false;
        stream.ReadBit(wideForm);
        // The 64-bit form (leading 1, 1) has no writer: reading it as id 0
        // would leave its bits to be misread as what follows.
        if (wideForm || stream.GetNumberOfUnreadBits() < 30)
        {
            stream.SetReadOffset(start);
            return false;
        }
    }
    bool allocated = false;
    stream.ReadBit(allocated);
    NetworkViewID result;
    if (allocated)
    {
        result.type = NetworkViewID::kAllocated;
        result.id = ReadLowBitsOf(stream, longForm ? 29 : 14);
    }
    else
    {
        // The short scene form's second bit was the type bit just read.
        result.type = NetworkViewID::kScene;
        result.levelPrefix = ReadLowBitsOf(stream, longForm ? 15 : 4);
        result.id = ReadLowBitsOf(stream, longForm ? 14 : 10);
    }
    viewID = result;
    return true;
}
