#pragma once
// A peer without sockets for the manager's and the views' tests: the test
// queues the packets it receives and reads back what it sent.

#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/Peer.h"
#include "Runtime/Network/Kit/SystemAddress.h"
#include "Tests/Network/NetworkTestSupport.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

class FakePeer final : public NetworkPeer
{
public:
    struct Sent
    {
        std::vector<uint8_t> bytes;
        SystemAddress address;
        bool broadcast;
        PacketReliability reliability;
        PacketPriority priority;
        int channel;
    };

    bool Startup(int maximumConnections, int, const char*, uint16_t port) override
    {
        if (failStartup)
            return false;
        active = true;
        maximum = maximumConnections;
        own.port = port ? port : 25000;
        return true;
    }
    void Shutdown(unsigned waitMs) override
    {
        active = false;
        shutdownWaits.push_back(waitMs);
    }
    bool IsActive() const override { return active; }
    SystemAddress GetOwnAddress() const override { return own; }
    NetworkGUID GetGUID() const override { return NetworkGUID{7}; }
    int GetNumberOfConnections() const override { return 0; }
    int GetMaximumNumberOfPeers() const override { return maximum; }
    void SetIncomingPassword(const void* bytes, size_t length) override
    {
        password.assign(static_cast<const char*>(bytes), length);
    }
    std::string GetIncomingPassword() const override { return password; }
    void AddToBanList(uint32_t) override {}
    void ClearBanList() override {}
    bool Connect(const char* host, uint16_t port, const void* password, size_t length,
                 const ConnectOptions& options) override
    {
        SystemAddress address;
        if (!ResolveSystemAddress(host, port, address))
            return false;
        return Connect(address, password, length, options);
    }
    bool Connect(const SystemAddress& address, const void* password, size_t length, const ConnectOptions&) override
    {
        connects.push_back({address, std::string(static_cast<const char*>(password), password ? length : 0)});
        return active && !failConnects;
    }
    void CloseConnection(const SystemAddress& address, bool) override { closed.push_back(address); }
    void RefuseConnection(const SystemAddress& address) override
    {
        closed.push_back(address);
        refused.push_back(address);
    }
    RelayVerdict MayRelay(const SystemAddress& origin, size_t bytes, size_t recipients) const override
    {
        relayChecks.push_back({origin, bytes, recipients});
        return relayVerdict;
    }
    void SetRelayOrigin(const SystemAddress& origin) override { relayOrigin = origin; }
    void SetOrderedAfter(const SystemAddress& origin) override { orderedAfter = origin; }
    size_t SendReplay(const SystemAddress& address, ReplaySource next) override
    {
        if (!holdReplays)
            return NetworkPeer::SendReplay(address, std::move(next));
        replays.emplace_back(address, std::move(next));
        return 0;
    }
    bool IsConnected(const SystemAddress&) const override { return connected; }
    bool Send(const BitStream& stream, PacketPriority priority, PacketReliability reliability, int channel,
              const SystemAddress& address, bool broadcast) override
    {
        sent.push_back({BytesOf(stream), address, broadcast, reliability, priority, channel});
        return !failSends;
    }
    bool Send(const uint8_t* data, size_t length, PacketPriority priority, PacketReliability reliability, int channel,
              const SystemAddress& address, bool broadcast) override
    {
        sent.push_back({std::vector<uint8_t>(data, data + length), address, broadcast, reliability, priority, channel});
        return !failSends;
    }
    NetworkPacket* Receive() override
    {
        ++receiveCalls;
        if (queue.empty())
            return nullptr;
        NetworkPacket* packet = queue.front().release();
        queue.pop_front();
        return packet;
    }
    void DeallocatePacket(NetworkPacket* packet) override { delete packet; }
    void Flush() override {}
    void RegisterRPC(const std::string& name, RPCHandler handler) override
    {
        rpcs.push_back(name);
        handlers[name] = std::move(handler);
    }
    void UnregisterRPC(const std::string& name) override { handlers.erase(name); }
    bool RPC(const std::string& name, const BitStream* parameters, PacketPriority priority,
             PacketReliability reliability, int channel, const SystemAddress& address, bool broadcast,
             const uint64_t* timestamp) override
    {
        calls.push_back(MakeCall(name, parameters, priority, reliability, channel, address, timestamp));
        calls.back().broadcast = broadcast;
        calls.back().origin = relayOrigin;
        calls.back().after = orderedAfter;
        return std::find(failCallsTo.begin(), failCallsTo.end(), address) == failCallsTo.end();
    }
    bool RPCThroughProxy(const std::string& name, const BitStream* parameters, PacketPriority priority,
                         PacketReliability reliability, int channel, const SystemAddress& proxy,
                         const SystemAddress& target, const uint64_t* timestamp) override
    {
        calls.push_back(MakeCall(name, parameters, priority, reliability, channel, proxy, timestamp));
        calls.back().proxied = true;
        calls.back().proxyTarget = target;
        calls.back().origin = relayOrigin;
        calls.back().after = orderedAfter;
        return std::find(failCallsTo.begin(), failCallsTo.end(), target) == failCallsTo.end();
    }
    bool HandleRPCPacket(const uint8_t*, size_t, const SystemAddress&, std::string& error) override
    {
        error = "malformed call";
        return false;
    }
    bool Ping(const char* host, uint16_t port) override
    {
        SystemAddress address;
        if (!ResolveSystemAddress(host, port, address))
            return false;
        pings.push_back(address);
        return true;
    }
    uint64_t GetTime() const override { return time; }

    // A call as the kit hands it to the handler registered for `name`;
    // false when none is.
    bool Call(const std::string& name, const BitStream& arguments, const SystemAddress& sender,
              const uint64_t* timestamp = nullptr)
    {
        auto handler = handlers.find(name);
        if (handler == handlers.end())
            return false;
        RPCParameters parameters;
        parameters.input = arguments.GetData();
        parameters.numberOfBitsOfData = arguments.GetNumberOfBitsUsed();
        parameters.sender = sender;
        parameters.hasTimestamp = timestamp != nullptr;
        parameters.remoteTimestamp = timestamp ? static_cast<int64_t>(*timestamp) : 0;
        parameters.functionName = name;
        RPCHandler call = handler->second;
        call(parameters);
        return true;
    }

    void Push(std::vector<uint8_t> bytes, const SystemAddress& from)
    {
        auto packet = std::make_unique<NetworkPacket>();
        packet->data = std::move(bytes);
        packet->systemAddress = from;
        queue.push_back(std::move(packet));
    }

    struct ConnectAttempt
    {
        SystemAddress address;
        std::string password;
    };
    std::vector<ConnectAttempt> connects;
    std::vector<SystemAddress> closed;
    // Of those closed, the ones refused (freed at once).
    std::vector<SystemAddress> refused;
    struct RelayCheck
    {
        SystemAddress origin;
        size_t bytes;
        size_t recipients;
    };
    mutable std::vector<RelayCheck> relayChecks;
    // What MayRelay answers.
    RelayVerdict relayVerdict = RelayVerdict::kAllowed;
    // Replays kept to be read later (as a peer with lanes reads them), else
    // sent at once.
    bool holdReplays = false;
    std::vector<std::pair<SystemAddress, ReplaySource>> replays;
    // The origin the sends are charged to (unassigned: the peer's own).
    SystemAddress relayOrigin;
    SystemAddress orderedAfter;
    std::vector<SystemAddress> pings;
    std::vector<unsigned> shutdownWaits;
    bool failConnects = false;
    bool failStartup = false;
    // The answer of IsConnected for every address.
    bool connected = true;
    bool active = false;
    int maximum = 0;
    SystemAddress own = SystemAddress::FromOctets(127, 0, 0, 2, 0);
    std::string password;
    std::deque<std::unique_ptr<NetworkPacket>> queue;
    std::vector<Sent> sent;
    std::vector<std::string> rpcs;
    std::map<std::string, RPCHandler> handlers;
    // Calls sent, direct or through the proxy.
    struct SentCall
    {
        std::string name;
        std::vector<uint8_t> bytes;
        size_t bitCount = 0;
        SystemAddress address;
        bool broadcast = false;
        bool proxied = false;
        SystemAddress proxyTarget;
        bool hasTimestamp = false;
        uint64_t timestamp = 0;
        PacketPriority priority = PacketPriority::kLow;
        PacketReliability reliability = PacketReliability::kUnreliableSequenced;
        int channel = -1;
        // Whose relay it was (unassigned: the peer's own call).
        SystemAddress origin;
        // The sender whose earlier calls it waits behind (a destruction).
        SystemAddress after;
    };
    std::vector<SentCall> calls;
    // Calls to these addresses (or proxy targets) are recorded, then answered as failed.
    std::vector<SystemAddress> failCallsTo;
    int receiveCalls = 0;
    // Sends are recorded, then answered as failed.
    bool failSends = false;
    uint64_t time = 0;

private:
    static SentCall MakeCall(const std::string& name, const BitStream* parameters, PacketPriority priority,
                             PacketReliability reliability, int channel, const SystemAddress& address,
                             const uint64_t* timestamp)
    {
        SentCall call;
        call.name = name;
        if (parameters)
        {
            call.bytes = BytesOf(*parameters);
            call.bitCount = parameters->GetNumberOfBitsUsed();
        }
        call.address = address;
        call.hasTimestamp = timestamp != nullptr;
        call.timestamp = timestamp ? *timestamp : 0;
        call.priority = priority;
        call.reliability = reliability;
        call.channel = channel;
        return call;
    }
};

inline FakePeer*& LastFakePeer()
{
    static FakePeer* peer = nullptr;
    return peer;
}
inline NetworkPeer* CreateFakePeer(ClockSource&)
{
    LastFakePeer() = new FakePeer;
    return LastFakePeer();
}
inline void DestroyFakePeer(NetworkPeer* peer)
{
    delete static_cast<FakePeer*>(peer);
}
