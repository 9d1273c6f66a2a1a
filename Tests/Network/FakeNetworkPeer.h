/*
 * Stands in for the network peer by recording what the code under test asks of it and answering
 * from public fields the test sets. Incoming traffic goes the other way: Push or PushCall queues a
 * packet, Receive hands it out, HandleRPCPacket decodes a call frame and Call runs the registered
 * handler. Sends and calls are stamped with the cause last set, so SetCause must come before the
 * send it is meant for. CreateFakePeer and DestroyFakePeer make and delete the peer, and
 * LastFakePeer lets the test reach the one made last.
 */
#pragma once
// A peer without sockets for the manager's and the views' tests: the test
// queues the packets it receives and reads back what it sent.

#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/PacketIdentifiers.h"
#include "Runtime/Network/Kit/Peer.h"
#include "Runtime/Network/Kit/StringCodec.h"
#include "Runtime/Network/Kit/SystemAddress.h"
#include "Tests/Network/NetworkTestSupport.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The recording fields are public and are not cleared by Startup or Shutdown, so a test that
// restarts the peer still sees what came before.
class FakePeer final : public NetworkPeer
{
public:
    // One entry for each Send, failed ones included. Reliability stands before priority here, the
    // reverse of Send's parameters, and entries are filled by position, so a change of order must
    // be made in both Send overloads too.
    struct Sent
    {
        std::vector<uint8_t> bytes;
        SystemAddress address;
        bool broadcast;
        PacketReliability reliability;
        PacketPriority priority;
        int channel;
        // Whose doing it was (unassigned: the peer's own).
        SystemAddress origin;
    };

    // A failed start changes nothing: active, maximum and the port keep their values. Port 0
    // becomes 25000, so GetOwnAddress gives a usable port after a start.
    bool Startup(int maximumConnections, int, const char*, uint16_t port) override
    {
        if (failStartup)
            return false;
        active = true;
        maximum = maximumConnections;
        own.port = port ? port : 25000;
        return true;
    }
    // Only marks the peer inactive and notes the wait asked for; queued packets and registered
    // handlers stay.
    void Shutdown(unsigned waitMs) override
    {
        active = false;
        shutdownWaits.push_back(waitMs);
    }
    bool IsActive() const override { return active; }
    SystemAddress GetOwnAddress() const override { return own; }
    NetworkGUID GetGUID() const override { return NetworkGUID{7}; }
    // Fixed at 0 whatever connected says; the two answers are independent.
    int GetNumberOfConnections() const override { return 0; }
    int GetMaximumNumberOfPeers() const override { return maximum; }
    void SetIncomingPassword(const void* bytes, size_t length) override
    {
        password.assign(static_cast<const char*>(bytes), length);
    }
    std::string GetIncomingPassword() const override { return password; }
    void AddToBanList(uint32_t) override {}
    void ClearBanList() override {}
    // A host that does not resolve fails before anything is recorded, so connects holds only
    // attempts that had an address.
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
        // The attempt is recorded before the answer is chosen, so a test can inspect failed ones
        // too. A null password counts as length 0 whatever length says.
        connects.push_back({address, std::string(static_cast<const char*>(password), password ? length : 0)});
        // Connecting needs a successful Startup first: an inactive peer answers false even when
        // failConnects is not set.
        return active && !failConnects;
    }
    void CloseConnection(const SystemAddress& address, bool) override { closed.push_back(address); }
    // Goes into both lists, so closed counts refusals as well as ordinary closes.
    void RefuseConnection(const SystemAddress& address) override
    {
        closed.push_back(address);
        refused.push_back(address);
    }
    RelayVerdict MayRelay(const SystemAddress& origin, size_t bytes, size_t recipients) const override
    {
        // The method is const, which is why relayChecks is mutable.
        relayChecks.push_back({origin, bytes, recipients});
        return relayVerdict;
    }
    bool HasLaneRoom(const SystemAddress& origin, size_t, const SystemAddress& receiver) const override
    {
        // The pair is ordered: with (A, B) listed, what A causes toward B has no room, while B
        // toward A still has.
        return std::find(lanesFull.begin(), lanesFull.end(), std::make_pair(origin, receiver)) == lanesFull.end();
    }
    void SetCause(const SystemAddress& origin) override { cause = origin; }
    void SetSubject(const SendSubject& about) override { subject = about; }
    // With holdReplays set, the source and its backlog are moved into replays and backlogs at the
    // same index, and 0 is returned because nothing was sent yet. Otherwise the base class does
    // the work.
    size_t SendReplay(const SystemAddress& address, ReplaySource next, ReplayBacklog backlog) override
    {
        if (!holdReplays)
            return NetworkPeer::SendReplay(address, std::move(next), std::move(backlog));
        replays.emplace_back(address, std::move(next));
        backlogs.push_back(std::move(backlog));
        return 0;
    }
    bool IsConnected(const SystemAddress&) const override { return connected; }
    bool Send(const BitStream& stream, PacketPriority priority, PacketReliability reliability, int channel,
              const SystemAddress& address, bool broadcast) override
    {
        // The cause is copied now, so a later SetCause does not alter this entry. The subject is
        // kept for calls only, not here.
        sent.push_back({BytesOf(stream), address, broadcast, reliability, priority, channel, cause});
        return !failSends;
    }
    bool Send(const uint8_t* data, size_t length, PacketPriority priority, PacketReliability reliability, int channel,
              const SystemAddress& address, bool broadcast) override
    {
        sent.push_back(
            {std::vector<uint8_t>(data, data + length), address, broadcast, reliability, priority, channel, cause});
        return !failSends;
    }
    // Hands out packets in the order they were pushed, null when none is left. The caller owns the
    // packet and must give it back through DeallocatePacket.
    NetworkPacket* Receive() override
    {
        // Counts empty polls too.
        ++receiveCalls;
        if (queue.empty())
            return nullptr;
        // Ownership leaves the unique_ptr before the pop, which then destroys only an empty
        // pointer and not the packet.
        NetworkPacket* packet = queue.front().release();
        queue.pop_front();
        return packet;
    }
    void DeallocatePacket(NetworkPacket* packet) override { delete packet; }
    void Flush() override {}
    void RegisterRPC(const std::string& name, RPCHandler handler) override
    {
        // A history of registrations: a name registered twice appears twice, and UnregisterRPC
        // leaves it here while removing the handler.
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
        // The call is recorded first, so a test sees it even when its address is listed to fail.
        return std::find(failCallsTo.begin(), failCallsTo.end(), address) == failCallsTo.end();
    }
    bool RPCThroughProxy(const std::string& name, const BitStream* parameters, PacketPriority priority,
                         PacketReliability reliability, int channel, const SystemAddress& proxy,
                         const SystemAddress& target, const uint64_t* timestamp) override
    {
        calls.push_back(MakeCall(name, parameters, priority, reliability, channel, proxy, timestamp));
        calls.back().proxied = true;
        calls.back().proxyTarget = target;
        // Failure is matched on the final target, not on the proxy that the call's address field
        // holds.
        return std::find(failCallsTo.begin(), failCallsTo.end(), target) == failCallsTo.end();
    }
    // A call frame ([27][ms]?[11][name][bit count][data]) to the handler
    // registered for its name.
    bool HandleRPCPacket(const uint8_t* data, size_t length, const SystemAddress& sender, std::string& error) override
    {
        BitStream frame(data, length);
        uint8_t identifier = 0;
        uint64_t timestamp = 0;
        bool timed = false;
        // The leading byte is either the call identifier or the timestamp marker; after the marker
        // come the time and then the call identifier, read into the same variable.
        bool read = frame.ReadUInt8(identifier);
        if (read && identifier == kPacketTimestamp)
        {
            timed = true;
            read = frame.ReadUInt64(timestamp) && frame.ReadUInt8(identifier);
        }
        std::string name;
        uint32_t bits = 0;
        // The order matters: each read relies on the one before it, and the bit count is checked
        // against what is left before it sizes a buffer. A name with no handler gets the same
        // error as a broken frame.
        if (!read || identifier != kPacketRPC || !DecodeString(frame, name) || !frame.ReadUInt32(bits) ||
            bits > frame.GetNumberOfUnreadBits() || handlers.find(name) == handlers.end())
        {
            error = "malformed call";
            return false;
        }
        // Rounds up to whole bytes: 13 bits need (13 + 7) / 8 = 2, and 0 bits need none.
        std::vector<uint8_t> bytes((bits + 7) / 8);
        if (bits > 0 && !frame.ReadBits(bytes.data(), bits, false))
        {
            error = "malformed call";
            return false;
        }
        // A call without arguments skips the copy and still reaches its handler, with an empty
        // stream.
        BitStream arguments;
        if (bits > 0)
            arguments.WriteBits(bytes.data(), bits, false);
        return Call(name, arguments, sender, timed ? &timestamp : nullptr);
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
        // Tells a call sent at time 0 from one without a timestamp, since remoteTimestamp is 0 in
        // both.
        parameters.hasTimestamp = timestamp != nullptr;
        parameters.remoteTimestamp = timestamp ? static_cast<int64_t>(*timestamp) : 0;
        parameters.functionName = name;
        // A copy, so the handler stays alive even if it unregisters or replaces itself while
        // running.
        RPCHandler call = handler->second;
        call(parameters);
        return true;
    }

    // A call frame from `from`, queued as the kit receives one.
    void PushCall(const std::string& name, const BitStream& arguments, const SystemAddress& from,
                  const uint64_t* timestamp = nullptr)
    {
        // Only queues the frame: the handler runs once the code under test receives the packet and
        // passes it to HandleRPCPacket.
        BitStream frame;
        WriteRPCFrame(frame, name, &arguments, timestamp);
        Push(BytesOf(frame), from);
    }

    // Builds a packet from raw bytes without checking them, so malformed ones can be queued as
    // well.
    void Push(std::vector<uint8_t> bytes, const SystemAddress& from)
    {
        auto packet = std::make_unique<NetworkPacket>();
        packet->data.assign(bytes.begin(), bytes.end());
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
    // One entry for each MayRelay question, whatever the answer was.
    mutable std::vector<RelayCheck> relayChecks;
    // What MayRelay answers.
    RelayVerdict relayVerdict = RelayVerdict::kAllowed;
    // (cause, receiver) pairs whose lane HasLaneRoom answers as full.
    std::vector<std::pair<SystemAddress, SystemAddress>> lanesFull;
    // Replays kept to be read later (as a peer with lanes reads them), else
    // sent at once.
    bool holdReplays = false;
    // Entry i belongs with entry i of backlogs.
    std::vector<std::pair<SystemAddress, ReplaySource>> replays;
    std::vector<ReplayBacklog> backlogs;
    // The cause the sends are charged to (unassigned: the peer's own), and
    // what they are about.
    SystemAddress cause;
    SendSubject subject;
    std::vector<SystemAddress> pings;
    std::vector<unsigned> shutdownWaits;
    bool failConnects = false;
    bool failStartup = false;
    // The answer of IsConnected for every address.
    bool connected = true;
    bool active = false;
    int maximum = 0;
    // The port is 0 until Startup sets it.
    SystemAddress own = SystemAddress::FromOctets(127, 0, 0, 2, 0);
    std::string password;
    // Owns the packets not yet received; those still waiting are freed with the peer.
    std::deque<std::unique_ptr<NetworkPacket>> queue;
    std::vector<Sent> sent;
    std::vector<std::string> rpcs;
    // Keyed by name, so registering a name again replaces its handler.
    std::map<std::string, RPCHandler> handlers;
    // Calls sent, direct or through the proxy.
    struct SentCall
    {
        std::string name;
        std::vector<uint8_t> bytes;
        // Kept beside the bytes because arguments need not end on a byte boundary.
        size_t bitCount = 0;
        // The proxy when proxied is true; the final receiver is then in proxyTarget.
        SystemAddress address;
        bool broadcast = false;
        bool proxied = false;
        SystemAddress proxyTarget;
        bool hasTimestamp = false;
        uint64_t timestamp = 0;
        PacketPriority priority = PacketPriority::kLow;
        PacketReliability reliability = PacketReliability::kUnreliableSequenced;
        int channel = -1;
        // Whose doing it was (unassigned: the peer's own call), and what it
        // was about.
        SystemAddress origin;
        SendSubject subject;
    };
    std::vector<SentCall> calls;
    // Calls to these addresses (or proxy targets) are recorded, then answered as failed.
    std::vector<SystemAddress> failCallsTo;
    int receiveCalls = 0;
    // Sends are recorded, then answered as failed.
    bool failSends = false;
    // Stands still unless the test changes it.
    uint64_t time = 0;

private:
    // Fills what direct and proxied calls share, with the cause and subject in force now.
    // Broadcast and the proxy fields keep their defaults for the caller to set afterwards. Null
    // parameters leave no bytes and a bit count of 0.
    SentCall MakeCall(const std::string& name, const BitStream* parameters, PacketPriority priority,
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
        call.origin = cause;
        call.subject = subject;
        return call;
    }
};

// Returns a reference to the pointer so that CreateFakePeer can assign through it. As the function
// is inline, all source files share the one static. The pointer does not own the peer.
inline FakePeer*& LastFakePeer()
{
    static FakePeer* peer = nullptr;
    return peer;
}
// Ignores the clock it is given, since the fake tells time from its own field. Making a second
// peer replaces the first in LastFakePeer without deleting it.
inline NetworkPeer* CreateFakePeer(ClockSource&)
{
    LastFakePeer() = new FakePeer;
    return LastFakePeer();
}
// The cast is unchecked, so the peer must be a FakePeer, as those from CreateFakePeer are.
inline void DestroyFakePeer(NetworkPeer* peer)
{
    delete static_cast<FakePeer*>(peer);
}
