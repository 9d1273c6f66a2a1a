#pragma once
// The engine's packets and built-in remote calls: one builder and one parser
// each. Builders append to a stream and return false, having appended
// nothing the caller may send, when a view ID cannot be written. Parsers read
// from the stream's read offset, check every length against the bits that
// arrived before reading or allocating, and return false on anything short
// or malformed (their output then holds no meaning).

#include "Runtime/Network/Kit/NetworkIdentifiers.h"
#include "Runtime/Network/Kit/PacketIdentifiers.h"
#include "Runtime/Network/Kit/SystemAddress.h"

#include <cstdint>
#include <string>
#include <vector>

class BitStream;

constexpr int32_t kNetworkProtocolVersion = 1;

// 127 and 128: [133 when proxied][27][64-bit ms][127|128][view ID], the
// observed state following.
struct StateHeader
{
    bool proxied = false;
    uint64_t timeMs = 0;
    bool initial = false;
    NetworkViewID viewID;
};
bool WriteStateHeader(BitStream& stream, const StateHeader& header);
bool ReadStateHeader(BitStream& stream, StateHeader& header);

// 129, prefixed with [134][address] for a client behind the proxy.
struct PlayerInit
{
    NetworkPlayer serverPlayer = 0;
    NetworkPlayer player = kNoPlayer;
    uint32_t batchSize = 0;
    std::vector<uint32_t> batches;
};
bool WritePlayerInit(BitStream& stream, const PlayerInit& init);
// Refuses (and logs) a batch size of 0 or one past the largest allocated id,
// and any batch whose ids would pass it (ViewIDBatchPool::IsValidBatch).
bool ReadPlayerInit(BitStream& stream, PlayerInit& init);
// [134][address]: the proxy forwards what follows to the address.
void WriteProxyRelayHeader(BitStream& stream, const SystemAddress& address);
bool ReadProxyRelayHeader(BitStream& stream, SystemAddress& address);

// 130: player -1 and the unassigned view ID mean any.
struct RemoveRPCs
{
    NetworkPlayer player = kNoPlayer;
    NetworkViewID viewID;
    uint32_t groupMask = 0;
};
bool WriteRemoveRPCs(BitStream& stream, const RemoveRPCs& request);
bool ReadRemoveRPCs(BitStream& stream, RemoveRPCs& request);

// 131.
void WriteClientInit(BitStream& stream);
bool ReadClientInit(BitStream& stream, int32_t& protocolVersion);

// 132, to the proxy.
struct ProxyClientInit
{
    SystemAddress server;
    bool hasPassword = false;
    std::string password;
    bool natAssisted = false;
    int32_t protocolVersion = kNetworkProtocolVersion;
};
void WriteProxyClientInit(BitStream& stream, const ProxyClientInit& init);
bool ReadProxyClientInit(BitStream& stream, ProxyClientInit& init);

// 134 around a state packet, in raw bytes: [134][6-byte raw address][packet].
constexpr size_t kProxyRelayedStateHeaderSize = 1 + kRawSystemAddressSize;
void BuildProxyRelayedState(std::vector<uint8_t>& out, const SystemAddress& player, const uint8_t* packet,
                            size_t packetSize);
// The packet starts at kProxyRelayedStateHeaderSize; false when the bytes are
// not such a packet or carry nothing after the address.
bool ParseProxyRelayedState(const uint8_t* data, size_t length, SystemAddress& player);

// 135 from the proxy: [135][address][the client's packet as sent].
struct ProxyMessage
{
    SystemAddress client;
    // Offset of the client's packet in the bytes (7).
    size_t payloadOffset = 0;
    // The client's identifier: the byte at offset 7, or at 16 when that byte
    // is the time-stamp marker and the packet reaches that far.
    uint8_t relayedIdentifier = 0;
};
bool WriteProxyMessageHeader(BitStream& stream, const SystemAddress& client);
bool ParseProxyMessage(const uint8_t* data, size_t length, ProxyMessage& message);
// A relayed 131: [131][proxy version][protocol version].
struct ProxiedClientInit
{
    int32_t proxyVersion = 0;
    int32_t protocolVersion = 0;
};
void WriteProxiedClientInit(BitStream& stream, const ProxiedClientInit& init);
bool ReadProxiedClientInit(BitStream& stream, ProxiedClientInit& init);

// 136 both ways.
void WriteProxyInitRequest(BitStream& stream);
bool ReadProxyInitRequest(BitStream& stream);
struct ProxyInitReply
{
    int32_t proxyVersion = 0;
    // 0: no relay port available.
    uint16_t relayPort = 0;
};
void WriteProxyInitReply(BitStream& stream, const ProxyInitReply& reply);
bool ReadProxyInitReply(BitStream& stream, ProxyInitReply& reply);

// 253 and 254.
void WriteConnectionTestRequest(BitStream& stream, int32_t port);
bool ReadConnectionTestRequest(BitStream& stream, int32_t& port);
void WriteConnectionTestAnswer(BitStream& stream);
bool ReadConnectionTestAnswer(BitStream& stream);

// The built-in remote calls, registered with the kit by name.
inline constexpr const char* kRPCNetworkInstantiate = "__RPCNetworkInstantiate";
inline constexpr const char* kRPCReceiveViewIDBatch = "__RPCReceiveViewIDBatch";
inline constexpr const char* kRPCRequestViewIDBatch = "__RPCRequestViewIDBatch";
inline constexpr const char* kRPCNetworkDestroy = "__RPCNetworkDestroy";

// Their arguments ("__RPCRequestViewIDBatch" has none).
struct NetworkInstantiateArgs
{
    uint32_t group = 0;
    uint32_t assetGUID[4] = {};
    // 255: the game object itself.
    uint8_t componentIndex = 255;
    float position[3] = {};
    float rotation[4] = {0, 0, 0, 1};
    std::vector<NetworkViewID> viewIDs;
};
bool WriteNetworkInstantiateArgs(BitStream& stream, const NetworkInstantiateArgs& args);
bool ReadNetworkInstantiateArgs(BitStream& stream, NetworkInstantiateArgs& args);
// Everything up to the view IDs (`args.viewIDs` is left alone); `count` is
// the number of IDs that follow, refused when negative or more than the
// unread bits can hold.
bool ReadNetworkInstantiateHeader(BitStream& stream, NetworkInstantiateArgs& args, int32_t& count);
void WriteReceiveViewIDBatchArgs(BitStream& stream, uint32_t batchIndex);
bool ReadReceiveViewIDBatchArgs(BitStream& stream, uint32_t& batchIndex);
bool WriteNetworkDestroyArgs(BitStream& stream, const NetworkViewID& viewID);
bool ReadNetworkDestroyArgs(BitStream& stream, NetworkViewID& viewID);

// A script call's mode: its target in the low two bits, and a flag bit above
// them. On the wire it takes kScriptRPCModeBits bits.
enum ScriptRPCMode : uint8_t
{
    kRPCModeServer = 0,
    kRPCModeOthers = 1,
    kRPCModeAll = 2,
    // The server passes the call on to the one player the header names.
    kRPCModeOnePlayer = 3,

    kRPCModeTargetMask = 3,

    // The server buffers the call and replays it to every player that
    // connects later.
    kRPCModeFlagBuffered = (1 << 2),
};
inline constexpr int kScriptRPCModeBits = 3;

inline constexpr ScriptRPCMode GetScriptRPCTarget(uint8_t mode)
{
    return static_cast<ScriptRPCMode>(mode & kRPCModeTargetMask);
}
inline constexpr bool IsScriptRPCBuffered(uint8_t mode)
{
    return (mode & kRPCModeFlagBuffered) != 0;
}

// A script call's header: [view ID][the mode][when its target is
// kRPCModeOnePlayer: a relay-to-one bit, and the int32 target player when it
// is 1]. The one reader and the one writer of the header are these two.
struct ScriptRPCHeader
{
    NetworkViewID viewID;
    // A ScriptRPCMode: a target, perhaps with kRPCModeFlagBuffered.
    uint8_t mode = 0;
    bool relayToOne = false;
    NetworkPlayer target = kNoPlayer;
};
bool WriteScriptRPCHeader(BitStream& stream, const ScriptRPCHeader& header);
bool ReadScriptRPCHeader(BitStream& stream, ScriptRPCHeader& header);
