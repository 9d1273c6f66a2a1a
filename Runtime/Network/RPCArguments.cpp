/*
 * Turns the bits of a remote call into typed values, one entry for each method parameter.
 * ReadRPCArguments walks the kinds in order and passes the supported ones to ReadOneArgument,
 * which reads from the one shared stream, partly through a plain StatePacker and partly directly.
 * No kind is read from the stream, so the kinds must stand in the order the sender wrote the
 * values. The results point into blocks of the caller's TempBlockList and are usable only as long
 * as those blocks are.
 */
#include "Runtime/Network/RPCArguments.h"

#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/StringCodec.h"
#include "Runtime/Network/StatePacker.h"
#include "Runtime/Utilities/TempBlockList.h"

#include <cstring>
#include <string>

namespace
{
// The block is raw memory, so callers assign a whole T to it at once. Alignment is at least 4,
// even for the one-byte bool.
template <class T>
T* NewArgumentValue(TempBlockList& values, RPCArgument& argument)
{
    void* memory = values.Allocate(sizeof(T), alignof(T) < 4 ? 4 : alignof(T));
    argument.value = memory;
    argument.size = sizeof(T);
    return static_cast<T*>(memory);
}

// False when the read failed (the packer's ok flag is cleared).
bool ReadOneArgument(StatePacker& packer, RPCParameterKind kind, const NetworkMessageInfo& info, TempBlockList& values,
                     RPCArgument& argument)
{
    BitStream& stream = packer.GetStream();
    switch (kind)
    {
    case RPCParameterKind::kBool:
    {
        bool value = false;
        packer.SerializeBool(value);
        *NewArgumentValue<uint8_t>(values, argument) = value ? 1 : 0;
        break;
    }
    case RPCParameterKind::kInt:
    case RPCParameterKind::kNetworkPlayer:
    {
        int32_t value = 0;
        packer.SerializeInt(value);
        *NewArgumentValue<int32_t>(values, argument) = value;
        break;
    }
    case RPCParameterKind::kFloat:
    {
        float value = 0.0f;
        packer.SerializeFloat(value, 0.0f);
        *NewArgumentValue<float>(values, argument) = value;
        break;
    }
    case RPCParameterKind::kVector3:
    {
        Vector3f value(0, 0, 0);
        packer.SerializeVector3(value, 0.0f);
        // Stored float by float, so the block is 12 packed bytes whatever the layout of Vector3f.
        float* stored = static_cast<float*>(values.Allocate(3 * sizeof(float), alignof(float)));
        stored[0] = value.x;
        stored[1] = value.y;
        stored[2] = value.z;
        argument.value = stored;
        argument.size = 3 * sizeof(float);
        break;
    }
    case RPCParameterKind::kQuaternion:
    {
        Quaternionf value(0, 0, 0, 1);
        packer.SerializeQuaternion(value, 0.0f);
        float* stored = static_cast<float*>(values.Allocate(4 * sizeof(float), alignof(float)));
        stored[0] = value.x;
        stored[1] = value.y;
        stored[2] = value.z;
        stored[3] = value.w;
        argument.value = stored;
        argument.size = 4 * sizeof(float);
        break;
    }
    case RPCParameterKind::kNetworkViewID:
    {
        NetworkViewID value;
        packer.SerializeViewID(value);
        *NewArgumentValue<NetworkViewID>(values, argument) = value;
        break;
    }
    case RPCParameterKind::kMessageInfo: *NewArgumentValue<NetworkMessageInfo>(values, argument) = info; break;
    case RPCParameterKind::kString:
    {
        // The codec holds at most 4095 characters; what it cannot decode
        // reaches the script as null.
        std::string text;
        // The codec reads the stream itself, past the packer, so a failed decode does not clear ok
        // and the walk goes on with the next parameter.
        if (DecodeString(stream, text))
        {
            // At least one byte is requested, so an empty text still has a block and differs from
            // the null of a failed decode.
            void* stored = values.Allocate(text.size() ? text.size() : 1, 1);
            std::memcpy(stored, text.data(), text.size());
            argument.value = stored;
            argument.size = text.size();
        }
        else
        {
            argument.value = nullptr;
            argument.size = 0;
        }
        break;
    }
    case RPCParameterKind::kByteArray:
    {
        // With 20 unread bits behind the length, 20 / 8 gives 2 whole bytes: a length of 2 passes,
        // 3 is refused.
        int32_t length = 0;
        // Refused when negative or longer than the unread bytes, before anything is allocated.
        if (!stream.ReadInt32(length) || length < 0 || size_t(length) > stream.GetNumberOfUnreadBits() / 8)
            return false;
        void* stored = values.Allocate(length ? size_t(length) : 1, 1);
        if (length > 0 && !stream.ReadBits(static_cast<uint8_t*>(stored), size_t(length) * 8))
            return false;
        argument.value = stored;
        argument.size = size_t(length);
        break;
    }
    case RPCParameterKind::kUnsupported: break;
    }
    return packer.IsOk();
}
} // namespace

RPCArgumentsResult ReadRPCArguments(BitStream& stream, const RPCParameterKind* kinds, size_t count,
                                    const NetworkMessageInfo& info, TempBlockList& values, RPCArgument* out)
{
    RPCArgumentsResult result;
    StatePacker packer(stream, true);
    for (size_t i = 0; i < count; ++i)
    {
        RPCArgument& argument = out[i];
        // Filled before either skip below, so an entry that is never read still has its kind, a
        // null value and size 0.
        argument.kind = kinds[i];
        argument.value = nullptr;
        argument.size = 0;
        // Tested before ok, so a mismatch is reported even behind a failed read. No bits are
        // consumed: for int, unsupported, string, the string is read right behind the int.
        if (kinds[i] == RPCParameterKind::kUnsupported)
        {
            result.mismatched = true;
            continue;
        }
        if (!result.ok)
            continue;
        if (!ReadOneArgument(packer, kinds[i], info, values, argument))
            result.ok = false;
    }
    return result;
}
