#pragma once
// The networking kit's peer: connections with their handshake and refusals,
// sends with priority, reliability and channel, packets received one at a
// time, remote procedure calls by name, time stamps and unconnected pings.
// The engine takes its peers from the factory below; tests put a fake in.
//
// A peer has no thread of its own: Receive polls the transport, and Flush
// (the end of each per-frame update) sends what the frame queued.

#include "Runtime/Network/Kit/PooledNodes.h"
#include "Runtime/Network/Kit/SendSubject.h"
#include "Runtime/Network/Kit/SystemAddress.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class BitStream;
class ClockSource;

// The kit's 64-bit peer identity, random per peer (not the core's 128-bit GUID).
struct NetworkGUID
{
    uint64_t value = 0;
    std::string ToString() const;
    friend bool operator==(const NetworkGUID&, const NetworkGUID&) = default;
};

// Kept for callers that order their sends; the transport does not reorder by it.
enum class PacketPriority
{
    kSystem,
    kHigh,
    kMedium,
    kLow,
};

enum class PacketReliability
{
    // Never arrives older than one already delivered on its channel; may be lost.
    kUnreliableSequenced,
    kReliable,
    kReliableOrdered,
};

// Ordering channels a caller may name (0 to 31).
constexpr int kKitChannelCount = 32;
// Connect attempts and their spacing when the caller gives none.
constexpr int kDefaultConnectAttempts = 12;
constexpr int kDefaultConnectAttemptIntervalMs = 500;
// The largest packet a peer takes or sends, and the data it lets wait.
constexpr size_t kMaximumPacketBytes = 1024 * 1024;

// A packet and its bytes come from the object pools: a flood makes and lets
// go of one for each message that arrives.
struct NetworkPacket
{
    std::vector<uint8_t, PooledAllocator<uint8_t>> data;
    SystemAddress systemAddress;
    NetworkGUID guid;

    static void* operator new(size_t size) { return PooledObject::operator new(size); }
    static void operator delete(void* pointer) { PooledObject::operator delete(pointer); }

    const uint8_t* GetData() const { return data.data(); }
    size_t GetLength() const { return data.size(); }
    size_t GetBitSize() const { return data.size() * 8; }
    // The identifier (after a time stamp when there is one); -1 when empty.
    int GetIdentifier() const;
};

struct RPCParameters
{
    const uint8_t* input = nullptr;
    size_t numberOfBitsOfData = 0;
    SystemAddress sender;
    // The sender's time of the call in this peer's time (ms); 0 without one.
    int64_t remoteTimestamp = 0;
    bool hasTimestamp = false;
    std::string functionName;
};

typedef std::function<void(const RPCParameters&)> RPCHandler;

// What a relay may be sent (NetworkPeer::MayRelay).
enum class RelayVerdict
{
    kAllowed,
    // What waits for all connections together would pass its bound.
    kServerFull,
};

struct ConnectOptions
{
    int attempts = kDefaultConnectAttempts;
    int attemptIntervalMs = kDefaultConnectAttemptIntervalMs;
};

class NetworkPeer
{
public:
    virtual ~NetworkPeer() = default;

    // 0 incoming: a peer that only connects out. Port 0 takes any free port;
    // a bind host of null or "" binds every interface.
    virtual bool Startup(int maximumConnections, int maximumIncoming, const char* bindHost, uint16_t port) = 0;
    // Waits `waitMs` on the kit's clock for notices to leave, then closes
    // every connection and frees the transport.
    virtual void Shutdown(unsigned waitMs) = 0;
    virtual bool IsActive() const = 0;
    virtual SystemAddress GetOwnAddress() const = 0;
    virtual NetworkGUID GetGUID() const = 0;
    // Connections past the handshake, and the most the peer holds.
    virtual int GetNumberOfConnections() const = 0;
    virtual int GetMaximumNumberOfPeers() const = 0;
    virtual void SetIncomingPassword(const void* bytes, size_t length) = 0;
    virtual std::string GetIncomingPassword() const = 0;
    // Peers refused with 22. Empty by default.
    virtual void AddToBanList(uint32_t binaryAddress) = 0;
    virtual void ClearBanList() = 0;

    // False for parameters that cannot be tried (peer not active, a host that
    // does not resolve, a broadcast or unspecified target, no free slot).
    // The outcome arrives as 14, 15, 16, 18, 22 or 23.
    virtual bool Connect(const char* host, uint16_t port, const void* password, size_t passwordLength,
                         const ConnectOptions& options = {}) = 0;
    virtual bool Connect(const SystemAddress& address, const void* password, size_t passwordLength,
                         const ConnectOptions& options = {}) = 0;
    virtual void CloseConnection(const SystemAddress& address, bool notify) = 0;
    // A refusal: the notice goes out once and the connection's place is
    // freed at once, whether or not the notice is acknowledged.
    virtual void RefuseConnection(const SystemAddress& address) = 0;
    virtual bool IsConnected(const SystemAddress& address) const = 0;

    // With `broadcast`, every connection but `address` (unassigned: none left out).
    virtual bool Send(const BitStream& stream, PacketPriority priority, PacketReliability reliability, int channel,
                      const SystemAddress& address, bool broadcast) = 0;
    virtual bool Send(const uint8_t* data, size_t length, PacketPriority priority, PacketReliability reliability,
                      int channel, const SystemAddress& address, bool broadcast) = 0;
    // What a peer sends because of a remote peer (`cause`: the player whose
    // message a server is handling) waits charged to that peer's address,
    // never to its receivers. Whether `recipients` sends of `bytes` each may
    // be made for it as things stand.
    virtual RelayVerdict MayRelay(const SystemAddress& cause, size_t bytes, size_t recipients) const = 0;
    // Whether what `cause` has waiting for `receiver` leaves room for `bytes`
    // more (a peer without lanes of its own always has room).
    virtual bool HasLaneRoom(const SystemAddress& cause, size_t bytes, const SystemAddress& receiver) const;
    // The sends that follow are made because of `cause` (unassigned: this
    // peer's own, the default).
    virtual void SetCause(const SystemAddress& cause) = 0;
    // What the sends that follow are about, for the order each receiver sees
    // across senders (empty: nothing in particular, the default).
    virtual void SetSubject(const SendSubject& subject) = 0;
    // A replay: calls sent to one connection from a buffer, reliable and
    // ordered on channel 0, ahead of anything sent to it later. `next` writes
    // the next call (false at the end). A peer with lanes of its own takes
    // them one at a time as the connection takes them, so the buffer is read
    // where it lies; this one sends them all at once and answers how many
    // could not be sent.
    struct ReplayCall
    {
        std::string name;
        std::vector<uint8_t> data;
        size_t bitCount = 0;
        uint64_t timestamp = 0;
        // The proxy form, for `proxyTarget` behind the proxy the replay goes to.
        bool throughProxy = false;
        SystemAddress proxyTarget;
    };
    typedef std::function<bool(ReplayCall& call)> ReplaySource;
    // What the replay still holds for the connection, as the buffer holds it
    // now (the data of the calls not yet written): it waits for the reader
    // as much as what it was handed.
    typedef std::function<size_t()> ReplayBacklog;
    virtual size_t SendReplay(const SystemAddress& address, ReplaySource next, ReplayBacklog backlog);
    // The next packet, or null. Hand every packet back.
    virtual NetworkPacket* Receive() = 0;
    virtual void DeallocatePacket(NetworkPacket* packet) = 0;
    // Sends what was queued since the last flush.
    virtual void Flush() = 0;

    virtual void RegisterRPC(const std::string& name, RPCHandler handler) = 0;
    virtual void UnregisterRPC(const std::string& name) = 0;
    // `timestamp` null: the call carries none.
    virtual bool RPC(const std::string& name, const BitStream* parameters, PacketPriority priority,
                     PacketReliability reliability, int channel, const SystemAddress& address, bool broadcast,
                     const uint64_t* timestamp) = 0;
    // The proxy form: [134][target's raw address][the call], sent to `proxy`.
    virtual bool RPCThroughProxy(const std::string& name, const BitStream* parameters, PacketPriority priority,
                                 PacketReliability reliability, int channel, const SystemAddress& proxy,
                                 const SystemAddress& target, const uint64_t* timestamp) = 0;
    // Runs the handler of a call frame that starts at `data` (a received 11,
    // or one relayed inside another message). False with `error` set when
    // the frame is malformed or its name not registered.
    virtual bool HandleRPCPacket(const uint8_t* data, size_t length, const SystemAddress& sender,
                                 std::string& error) = 0;

    // The answer arrives as 28 from the pinged address and port.
    virtual bool Ping(const char* host, uint16_t port) = 0;

    // The kit's clock in ms.
    virtual uint64_t GetTime() const = 0;
};

// Appends a call frame: [27][ms] when timed, [11][name][bit count][data].
// False (nothing appended) for an empty or unencodable name.
bool WriteRPCFrame(BitStream& frame, std::string_view name, const BitStream* parameters, const uint64_t* timestamp);

typedef NetworkPeer* (*NetworkPeerCreateFunction)(ClockSource& clock);
typedef void (*NetworkPeerDestroyFunction)(NetworkPeer* peer);

// The peers the engine uses: ENet's unless a test installed its own.
NetworkPeer* CreateNetworkPeer(ClockSource& clock);
void DestroyNetworkPeer(NetworkPeer* peer);
// Nulls restore the ENet peers.
void SetNetworkPeerFactory(NetworkPeerCreateFunction create, NetworkPeerDestroyFunction destroy);
