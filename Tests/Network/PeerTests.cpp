// The kit's peer on ENet over loopback: peers on 127.0.0.2 to 127.0.0.4 with
// ephemeral ports and one stepped kit clock. Loops are bounded by iteration
// counts; each step waits on the sockets briefly but never times anything.

#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/ENetNetworkPeer.h"
#include "Runtime/Network/Kit/KitLog.h"
#include "Runtime/Network/Kit/PacketIdentifiers.h"
#include "Runtime/Network/Kit/StringCodec.h"
#include "Runtime/Utilities/Clock.h"
#include "Runtime/Utilities/ObjectPoolAllocator.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Network/BareConnect.h"
#include "Tests/Network/DatagramRelay.h"
#include "Tests/Network/NetworkTestSupport.h"

#include <enet/enet.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct Received
{
    int identifier;
    std::vector<uint8_t> data;
    SystemAddress from;
    NetworkGUID guid;
};

struct Node
{
    explicit Node(ClockSource& clock) : peer(clock) {}
    ENetNetworkPeer peer;
    std::vector<Received> got;
    bool pumping = true;
    // Runs after the round's packets are taken, before the flush.
    std::function<void()> afterReceive;

    bool Saw(int identifier) const
    {
        for (const Received& each : got)
            if (each.identifier == identifier)
                return true;
        return false;
    }
    const Received* Find(int identifier) const
    {
        for (const Received& each : got)
            if (each.identifier == identifier)
                return &each;
        return nullptr;
    }
};

class PeerTest : public ::testing::Test
{
protected:
    Node& AddNode(const char* host, int maximumConnections, int maximumIncoming, ClockSource* ownClock = nullptr)
    {
        nodes.push_back(std::make_unique<Node>(ownClock != nullptr ? *ownClock : clock));
        Node& node = *nodes.back();
        EXPECT_TRUE(node.peer.Startup(maximumConnections, maximumIncoming, host, 0));
        return node;
    }

    // One round: every pumping peer services its socket, hands its packets to
    // `got` and flushes; then the relay forwards.
    void Step()
    {
        for (auto& node : nodes)
        {
            if (!node->pumping)
                continue;
            node->peer.Pump(1);
            while (NetworkPacket* packet = node->peer.Receive())
            {
                node->got.push_back({packet->GetIdentifier(),
                                     std::vector<uint8_t>(packet->data.begin(), packet->data.end()),
                                     packet->systemAddress, packet->guid});
                node->peer.DeallocatePacket(packet);
            }
            if (node->afterReceive)
                node->afterReceive();
            node->peer.Flush();
        }
        if (relay)
            relay->Pump();
    }

    bool StepUntil(const std::function<bool()>& done, int rounds = 2000)
    {
        for (int i = 0; i < rounds; ++i)
        {
            if (done())
                return true;
            Step();
        }
        return done();
    }

    bool ConnectAndWait(Node& client, Node& server, const char* password = "")
    {
        const SystemAddress target = server.peer.GetOwnAddress();
        if (!client.peer.Connect(target, password, std::strlen(password)))
            return false;
        return StepUntil(
            [&] { return client.Saw(kPacketConnectionAccepted) && server.Saw(kPacketNewIncomingConnection); });
    }

    // Connects `client` to `server` through a relay on 127.0.0.4 that follows
    // `schedule`; the server sees the relay's address.
    bool ConnectThroughRelay(Node& client, Node& server, const RelaySchedule& schedule)
    {
        relay = std::make_unique<DatagramRelay>("127.0.0.4", server.peer.GetOwnAddress(), schedule);
        return relay->IsOpen() && client.peer.Connect(relay->GetAddress(), nullptr, 0) &&
               StepUntil([&] { return client.Saw(kPacketConnectionAccepted); }, 20000);
    }

    // Unreliable sends of `size` bytes from `from` to `to` until one is
    // refused (a reader that takes nothing: one of the bounds is reached).
    static void FillUntilRefused(Node& from, const SystemAddress& to, size_t size)
    {
        const std::vector<uint8_t> message(size, 200);
        while (from.peer.Send(message.data(), message.size(), PacketPriority::kLow,
                              PacketReliability::kUnreliableSequenced, 0, to, false))
        {
        }
    }

    SteppedClockSource clock{0.0, 1000.0};
    std::vector<std::unique_ptr<Node>> nodes;
    std::unique_ptr<DatagramRelay> relay;
};

std::vector<std::string> gPeerLogLines;
void CapturePeerLogLine(KitLogLevel, const std::string& message)
{
    gPeerLogLines.push_back(message);
}

struct ScopedPeerLog
{
    ScopedPeerLog()
    {
        gPeerLogLines.clear();
        SetKitLogSink(&CapturePeerLogLine);
    }
    ~ScopedPeerLog() { SetKitLogSink(nullptr); }
};

BitStream& Numbered(BitStream& stream, uint32_t number)
{
    stream.Reset();
    stream.WriteUInt8(200);
    stream.WriteUInt32(number);
    return stream;
}

uint32_t NumberOf(const Received& received)
{
    BitStream stream(received.data.data(), received.data.size());
    uint8_t identifier = 0;
    uint32_t number = 0;
    stream.ReadUInt8(identifier);
    stream.ReadUInt32(number);
    return number;
}

// A bare ENet client that speaks no handshake of ours.
struct RawENetClient
{
    explicit RawENetClient(const char* bindHost = "127.0.0.4", uint32_t outgoingBandwidth = 0)
    {
        enet_initialize();
        ENetAddress bind{};
        enet_address_set_host_ip(&bind, bindHost);
        host = enet_host_create(&bind, 1, 33, 0, outgoingBandwidth);
    }
    ~RawENetClient()
    {
        if (host != nullptr)
            enet_host_destroy(host);
        enet_deinitialize();
    }
    // Services once; true when the server closed the connection.
    bool Service(uint32_t waitMs = 1)
    {
        ENetEvent event;
        while (enet_host_service(host, &event, waitMs) > 0)
        {
            if (event.type == ENET_EVENT_TYPE_CONNECT)
                connected = true;
            if (event.type == ENET_EVENT_TYPE_DISCONNECT)
                disconnected = true;
            if (event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
        }
        return disconnected;
    }
    void SendRaw(const std::vector<uint8_t>& bytes)
    {
        enet_peer_send(peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(host);
    }
    // Its address as the server sees it.
    SystemAddress Address() const
    {
        SystemAddress address;
        address.binaryAddress = host->address.host;
        address.port = host->address.port;
        return address;
    }
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    bool connected = false;
    bool disconnected = false;
};

// A UDP socket on `host` that speaks to the server below ENet: it sends
// ENet's connect command and never acknowledges the answer.
class BareSource
{
public:
    BareSource(const char* host, const SystemAddress& server)
    {
        m_Server.sin_family = AF_INET;
        m_Server.sin_port = htons(server.port);
        m_Server.sin_addr.s_addr = server.binaryAddress;
        m_Socket = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, host, &from.sin_addr);
        if (m_Socket >= 0 && bind(m_Socket, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0)
        {
            close(m_Socket);
            m_Socket = -1;
        }
    }
    ~BareSource()
    {
        if (m_Socket >= 0)
            close(m_Socket);
    }
    bool IsOpen() const { return m_Socket >= 0; }

    bool SendConnect(uint32_t connectID)
    {
        const std::vector<uint8_t> datagram = BareConnect(connectID);
        return sendto(m_Socket, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&m_Server),
                      sizeof(m_Server)) == static_cast<ssize_t>(datagram.size());
    }

    // The server's place (ENet's peer index) in its answer to the connect
    // `connectID`, once `serve` has let it answer; -1 when none came.
    int PlaceGivenTo(uint32_t connectID, const std::function<void()>& serve)
    {
        for (int round = 0; round < 200; ++round)
        {
            serve();
            uint8_t datagram[ENET_PROTOCOL_MAXIMUM_MTU];
            ssize_t length;
            while ((length = recv(m_Socket, datagram, sizeof(datagram), MSG_DONTWAIT)) > 0)
            {
                const int place = VerifiedPlace(datagram, static_cast<size_t>(length), connectID);
                if (place >= 0)
                    return place;
            }
        }
        return -1;
    }

private:
    static int VerifiedPlace(const uint8_t* data, size_t length, uint32_t connectID)
    {
        if (length < 2)
            return -1;
        const uint16_t peerID = static_cast<uint16_t>((data[0] << 8) | data[1]);
        size_t at = (peerID & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) != 0 ? sizeof(ENetProtocolHeader) : 2;
        while (at + sizeof(ENetProtocolCommandHeader) <= length)
        {
            const uint8_t command = data[at] & ENET_PROTOCOL_COMMAND_MASK;
            if (command == ENET_PROTOCOL_COMMAND_ACKNOWLEDGE)
            {
                at += sizeof(ENetProtocolAcknowledge);
                continue;
            }
            if (command != ENET_PROTOCOL_COMMAND_VERIFY_CONNECT || at + sizeof(ENetProtocolVerifyConnect) > length)
                return -1;
            ENetProtocolVerifyConnect verify;
            std::memcpy(&verify, data + at, sizeof(verify));
            return verify.connectID == connectID ? ntohs(verify.outgoingPeerID) : -1;
        }
        return -1;
    }

    int m_Socket = -1;
    sockaddr_in m_Server{};
};
} // namespace

TEST_F(PeerTest, ConnectReportsEachSideWithTheOthersAddressAndGUID)
{
    Node& server = AddNode("127.0.0.2", 4, 4);
    Node& client = AddNode("127.0.0.3", 1, 0);
    server.peer.SetIncomingPassword("open sesame", 11);
    ASSERT_NE(server.peer.GetOwnAddress().port, 0);
    ASSERT_NE(server.peer.GetGUID(), client.peer.GetGUID());
    ASSERT_TRUE(ConnectAndWait(client, server, "open sesame"));

    const Received* accepted = client.Find(kPacketConnectionAccepted);
    EXPECT_EQ(accepted->from, server.peer.GetOwnAddress());
    EXPECT_EQ(accepted->guid, server.peer.GetGUID());
    const Received* incoming = server.Find(kPacketNewIncomingConnection);
    EXPECT_EQ(incoming->from, client.peer.GetOwnAddress());
    EXPECT_EQ(incoming->guid, client.peer.GetGUID());
    EXPECT_TRUE(client.peer.IsConnected(server.peer.GetOwnAddress()));
    EXPECT_TRUE(server.peer.IsConnected(client.peer.GetOwnAddress()));
    EXPECT_EQ(server.peer.GetNumberOfConnections(), 1);
    EXPECT_EQ(server.peer.GetIncomingPassword(), "open sesame");
}

TEST_F(PeerTest, DeliveryThroughALossyRelayKeepsEachReliabilitysPromise)
{
    Node& server = AddNode("127.0.0.2", 2, 2);
    Node& client = AddNode("127.0.0.3", 1, 0);
    ASSERT_TRUE(ConnectThroughRelay(client, server, RelaySchedule{7, 10, 10, 15}));

    BitStream stream;
    for (uint32_t i = 0; i < 100; ++i)
    {
        ASSERT_TRUE(client.peer.Send(Numbered(stream, i), PacketPriority::kHigh, PacketReliability::kReliableOrdered, 3,
                                     relay->GetAddress(), false));
        ASSERT_TRUE(client.peer.Send(Numbered(stream, 1000 + i), PacketPriority::kHigh, PacketReliability::kReliable, 3,
                                     relay->GetAddress(), false));
        if (i % 10 == 9)
            Step();
    }
    auto count = [&](uint32_t low, uint32_t high) {
        int found = 0;
        for (const Received& each : server.got)
            if (each.identifier == 200 && NumberOf(each) >= low && NumberOf(each) < high)
                ++found;
        return found;
    };
    ASSERT_TRUE(StepUntil([&] { return count(0, 100) >= 100 && count(1000, 1100) >= 100; }, 20000));
    std::vector<uint32_t> ordered;
    std::vector<int> unorderedSeen(100, 0);
    for (const Received& each : server.got)
    {
        if (each.identifier != 200)
            continue;
        const uint32_t number = NumberOf(each);
        if (number < 100)
            ordered.push_back(number);
        else
            ++unorderedSeen[number - 1000];
    }
    ASSERT_EQ(ordered.size(), 100u);
    for (uint32_t i = 0; i < 100; ++i)
        EXPECT_EQ(ordered[i], i);
    for (int seen : unorderedSeen)
        EXPECT_EQ(seen, 1);

    // Sequenced: whatever arrives is newer than what came before it.
    server.got.clear();
    for (uint32_t i = 0; i < 300; ++i)
    {
        client.peer.Send(Numbered(stream, 5000 + i), PacketPriority::kLow, PacketReliability::kUnreliableSequenced, 5,
                         relay->GetAddress(), false);
        if (i % 3 == 2)
            Step();
    }
    for (int i = 0; i < 50; ++i)
        Step();
    uint32_t last = 0;
    int arrived = 0;
    for (const Received& each : server.got)
    {
        if (each.identifier != 200)
            continue;
        EXPECT_GT(NumberOf(each), last);
        last = NumberOf(each);
        ++arrived;
    }
    EXPECT_GT(arrived, 0);
    EXPECT_GT(relay->dropped, 0);
    EXPECT_GT(relay->duplicated, 0);
    EXPECT_GT(relay->swapped, 0);
}

TEST_F(PeerTest, PacketsThatOvertakeTheAcceptanceWaitForIt)
{
    Node& server = AddNode("127.0.0.2", 2, 2);
    Node& client = AddNode("127.0.0.3", 1, 0);
    // The server's first packet, sent the moment it accepts, overtakes the
    // acceptance (already waiting at the relay) on the way to the client.
    relay = std::make_unique<DatagramRelay>("127.0.0.4", server.peer.GetOwnAddress(), RelaySchedule{});
    bool sent = false;
    server.afterReceive = [&] {
        if (!sent && server.Saw(kPacketNewIncomingConnection))
        {
            relay->reverseNextFromServer = true;
            BitStream stream;
            sent = server.peer.Send(Numbered(stream, 77), PacketPriority::kHigh, PacketReliability::kReliableOrdered, 4,
                                    server.Find(kPacketNewIncomingConnection)->from, false);
        }
    };
    ASSERT_TRUE(client.peer.Connect(relay->GetAddress(), nullptr, 0));
    ASSERT_TRUE(StepUntil([&] { return client.Saw(200); }, 20000));
    ASSERT_GE(client.got.size(), 2u);
    EXPECT_EQ(client.got[0].identifier, kPacketConnectionAccepted);
    EXPECT_EQ(client.got[1].identifier, 200);
    EXPECT_GT(relay->swapped, 0);
}

TEST_F(PeerTest, RPCDeliversDataSenderNameAndTimestamp)
{
    Node& server = AddNode("127.0.0.2", 2, 2);
    Node& client = AddNode("127.0.0.3", 1, 0);
    ASSERT_TRUE(ConnectAndWait(client, server));
    clock.Advance(12.5);

    std::vector<RPCParameters> calls;
    std::vector<std::vector<uint8_t>> callData;
    server.peer.RegisterRPC("Hit", [&](const RPCParameters& call) {
        calls.push_back(call);
        callData.emplace_back(call.input, call.input + (call.numberOfBitsOfData + 7) / 8);
    });
    BitStream arguments;
    arguments.WriteUInt8(0xAB);
    arguments.WriteBit(true);
    arguments.WriteBit(false);
    arguments.WriteBit(true);
    const uint64_t sentAt = client.peer.GetTime();
    const SystemAddress serverAddress = server.peer.GetOwnAddress();
    ASSERT_TRUE(client.peer.RPC("Hit", &arguments, PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0,
                                serverAddress, false, &sentAt));
    ASSERT_TRUE(client.peer.RPC("Missing", &arguments, PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0,
                                serverAddress, false, nullptr));
    ASSERT_TRUE(StepUntil([&] {
        int rpcs = 0;
        for (const Received& each : server.got)
            rpcs += each.identifier == kPacketRPC;
        return rpcs == 2;
    }));

    std::vector<std::string> errors;
    for (const Received& each : server.got)
    {
        if (each.identifier != kPacketRPC)
            continue;
        std::string error;
        if (!server.peer.HandleRPCPacket(each.data.data(), each.data.size(), each.from, error))
            errors.push_back(error);
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].functionName, "Hit");
    EXPECT_EQ(calls[0].numberOfBitsOfData, 11u);
    EXPECT_EQ(Hex(callData[0]), "AB A0");
    EXPECT_EQ(calls[0].sender, client.peer.GetOwnAddress());
    EXPECT_TRUE(calls[0].hasTimestamp);
    EXPECT_EQ(calls[0].remoteTimestamp, static_cast<int64_t>(sentAt));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("'Missing'"), std::string::npos) << errors[0];
}

TEST_F(PeerTest, TimestampsArriveInTheReceiversTime)
{
    // A client whose clock runs 5 s ahead of the server's.
    SteppedClockSource ahead(0.0, 1005.0);
    Node& server = AddNode("127.0.0.2", 2, 2);
    Node& client = AddNode("127.0.0.3", 1, 0, &ahead);
    ASSERT_TRUE(ConnectAndWait(client, server));
    clock.Advance(2.0);
    ahead.Advance(2.0);
    int64_t received = -1;
    server.peer.RegisterRPC("When", [&](const RPCParameters& call) { received = call.remoteTimestamp; });
    const uint64_t sentAt = client.peer.GetTime();
    ASSERT_TRUE(client.peer.RPC("When", nullptr, PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0,
                                server.peer.GetOwnAddress(), false, &sentAt));
    ASSERT_TRUE(StepUntil([&] { return server.Saw(kPacketRPC); }));
    const Received* call = server.Find(kPacketRPC);
    std::string error;
    ASSERT_TRUE(server.peer.HandleRPCPacket(call->data.data(), call->data.size(), call->from, error)) << error;
    EXPECT_EQ(received, static_cast<int64_t>(server.peer.GetTime()));
    nodes.clear(); // before the client's clock goes
}

TEST_F(PeerTest, RPCThroughAProxyArrivesAsARelayMessageForTheTarget)
{
    Node& proxy = AddNode("127.0.0.2", 2, 2);
    Node& client = AddNode("127.0.0.3", 1, 0);
    ASSERT_TRUE(ConnectAndWait(client, proxy));
    const SystemAddress target = SystemAddress::FromOctets(127, 0, 0, 9, 4321);
    BitStream arguments;
    arguments.WriteUInt32(77);
    ASSERT_TRUE(client.peer.RPCThroughProxy("Relayed", &arguments, PacketPriority::kHigh,
                                            PacketReliability::kReliableOrdered, 0, proxy.peer.GetOwnAddress(), target,
                                            nullptr));
    ASSERT_TRUE(StepUntil([&] { return proxy.Saw(kPacketProxyRelay); }));

    const Received* relayed = proxy.Find(kPacketProxyRelay);
    uint8_t raw[kRawSystemAddressSize];
    WriteRawSystemAddress(raw, target);
    ASSERT_GT(relayed->data.size(), 7u);
    EXPECT_EQ(std::vector<uint8_t>(relayed->data.begin() + 1, relayed->data.begin() + 7),
              std::vector<uint8_t>(raw, raw + 6));
    BitStream frame;
    ASSERT_TRUE(WriteRPCFrame(frame, "Relayed", &arguments, nullptr));
    EXPECT_EQ(Hex(std::vector<uint8_t>(relayed->data.begin() + 7, relayed->data.end())), Hex(BytesOf(frame)));

    // The frame inside is a call the kit's handler takes from its offset.
    int calls = 0;
    proxy.peer.RegisterRPC("Relayed", [&](const RPCParameters& call) {
        ++calls;
        EXPECT_EQ(call.sender, target);
        EXPECT_FALSE(call.hasTimestamp);
    });
    std::string error;
    ExactCopy inner(std::vector<uint8_t>(relayed->data.begin() + 7, relayed->data.end()));
    EXPECT_TRUE(proxy.peer.HandleRPCPacket(inner.bytes.get(), relayed->data.size() - 7, target, error)) << error;
    EXPECT_EQ(calls, 1);
}

TEST_F(PeerTest, MalformedRPCFramesAreRefusedWithAnErrorText)
{
    ENetNetworkPeer peer(clock);
    int calls = 0;
    peer.RegisterRPC("Go", [&](const RPCParameters&) { ++calls; });
    BitStream arguments;
    arguments.WriteUInt16(0x1234);
    BitStream good;
    ASSERT_TRUE(WriteRPCFrame(good, "Go", &arguments, nullptr));
    const std::vector<uint8_t> frame = BytesOf(good); // [11][0 2 'G' 'o'][0 0 0 16][12 34]

    auto withBitCount = [&](uint8_t count) {
        std::vector<uint8_t> bytes = frame;
        bytes[8] = count;
        return bytes;
    };
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"timestamp marker alone", {kPacketTimestamp, 0, 0, 0}},
        {"not a call", {kPacketRPC + 1, 0, 2, 'G', 'o', 0, 0, 0, 0}},
        {"name past the end", {kPacketRPC, 0, 9, 'G', 'o'}},
        {"no bit count", {kPacketRPC, 0, 2, 'G', 'o', 0, 0}},
        {"bit count past the data", withBitCount(17)},
        {"bit count short of the data", withBitCount(8)},
        {"huge bit count", {kPacketRPC, 0, 2, 'G', 'o', 0xFF, 0xFF, 0xFF, 0xFF, 1}},
        {"empty name", {kPacketRPC, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& each : cases)
    {
        ExactCopy copy(each.bytes);
        std::string error;
        EXPECT_FALSE(peer.HandleRPCPacket(copy.bytes.get(), each.bytes.size(), {}, error)) << each.name;
        EXPECT_FALSE(error.empty()) << each.name;
    }
    EXPECT_EQ(calls, 0);
    std::string error;
    ExactCopy copy(frame);
    EXPECT_TRUE(peer.HandleRPCPacket(copy.bytes.get(), frame.size(), {}, error)) << error;
    EXPECT_EQ(calls, 1);
}

TEST_F(PeerTest, UnconnectedPingIsAnsweredFromThePingedPort)
{
    Node& pinged = AddNode("127.0.0.2", 2, 2);
    Node& pinger = AddNode("127.0.0.4", 1, 0);
    const SystemAddress target = pinged.peer.GetOwnAddress();
    ASSERT_TRUE(pinger.peer.Ping("127.0.0.2", target.port));
    ASSERT_TRUE(StepUntil([&] { return pinger.Saw(kPacketPong); }));
    EXPECT_EQ(pinger.Find(kPacketPong)->from, target);
    EXPECT_TRUE(pinged.got.empty());
}

TEST_F(PeerTest, RawDatagramsNeedTheExactFormToBeAnswered)
{
    Node& pinged = AddNode("127.0.0.2", 2, 2);
    const SystemAddress target = pinged.peer.GetOwnAddress();
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(probe, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = target.binaryAddress;
    to.sin_port = htons(target.port);
    // A well-formed ping is magic, kind 1 and an 8-byte time: 13 bytes.
    const std::vector<uint8_t> good = {0xFE, 'V', 'k', 'P', 1, 0, 0, 0, 0, 0, 0, 0, 42};
    std::vector<std::vector<uint8_t>> bad = {
        std::vector<uint8_t>(good.begin(), good.end() - 1), good, {0xFE, 'V', 'k', 'Q', 1, 0, 0, 0, 0, 0, 0, 0, 7}};
    bad[1].push_back(0);
    bad[1][12] = 8;
    for (const auto& bytes : bad)
        sendto(probe, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    sendto(probe, good.data(), good.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    std::vector<std::vector<uint8_t>> answers;
    for (int i = 0; i < 2000 && answers.empty(); ++i)
    {
        Step();
        uint8_t buffer[64];
        const ssize_t length = recv(probe, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (length > 0)
            answers.emplace_back(buffer, buffer + length);
    }
    close(probe);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].size(), 13u);
    EXPECT_EQ(answers[0][4], 2); // a pong
    EXPECT_EQ(answers[0][12], 42); // of the well-formed ping, the only one answered
}

TEST_F(PeerTest, RefusalsReachTheConnectingSide)
{
    struct Case
    {
        const char* name;
        int expected;
        std::function<void(Node& server, Node& client)> arrange;
        const char* password;
    };
    const std::vector<Case> cases = {
        {"full server", kPacketNoFreeIncomingConnections,
         [&](Node& server, Node&) {
             Node& first = AddNode("127.0.0.4", 1, 0);
             ASSERT_TRUE(ConnectAndWait(first, server));
         },
         ""},
        {"no incoming connections", kPacketNoFreeIncomingConnections,
         [&](Node& server, Node&) {
             server.peer.Shutdown(0);
             ASSERT_TRUE(server.peer.Startup(1, 0, "127.0.0.2", 0));
         },
         ""},
        {"wrong password", kPacketInvalidPassword,
         [&](Node& server, Node&) { server.peer.SetIncomingPassword("right", 5); }, "wrong"},
        {"banned", kPacketConnectionBanned,
         [&](Node& server, Node& client) { server.peer.AddToBanList(client.peer.GetOwnAddress().binaryAddress); }, ""},
        {"already connected", kPacketAlreadyConnected,
         [&](Node& server, Node& client) { ASSERT_TRUE(ConnectAndWait(client, server)); }, ""},
    };
    for (const Case& each : cases)
    {
        SCOPED_TRACE(each.name);
        nodes.clear();
        Node& server = AddNode("127.0.0.2", 1, 1);
        Node& client = AddNode("127.0.0.3", 1, 0);
        each.arrange(server, client);
        client.got.clear();
        const SystemAddress target = server.peer.GetOwnAddress();
        ASSERT_TRUE(client.peer.Connect(target, each.password, std::strlen(each.password)));
        ASSERT_TRUE(StepUntil([&] { return client.Saw(each.expected); }));
        EXPECT_EQ(client.Find(each.expected)->from, target);
        EXPECT_FALSE(client.Saw(kPacketConnectionAccepted));
        if (each.expected != kPacketAlreadyConnected)
        {
            EXPECT_FALSE(client.peer.IsConnected(target));
        }
    }
}

// Windows that ended together fail in the order their connects were made,
// whichever window ended first.
TEST_F(PeerTest, ConnectWithNoListenerFailsWhenTheWindowPasses)
{
    Node& client = AddNode("127.0.0.3", 2, 0);
    uint16_t closedPort = 0;
    uint16_t otherPort = 0;
    {
        ENetNetworkPeer gone(clock);
        ASSERT_TRUE(gone.Startup(1, 1, "127.0.0.2", 0));
        closedPort = gone.GetOwnAddress().port;
        ENetNetworkPeer other(clock);
        ASSERT_TRUE(other.Startup(1, 1, "127.0.0.4", 0));
        otherPort = other.GetOwnAddress().port;
    }
    ConnectOptions shortWindow;
    shortWindow.attempts = 2;
    shortWindow.attemptIntervalMs = 100;
    ConnectOptions shorter;
    shorter.attempts = 1;
    shorter.attemptIntervalMs = 150;
    ASSERT_TRUE(client.peer.Connect("127.0.0.2", closedPort, nullptr, 0, shortWindow));
    ASSERT_TRUE(client.peer.Connect("127.0.0.4", otherPort, nullptr, 0, shorter));
    for (int i = 0; i < 20; ++i)
        Step();
    EXPECT_FALSE(client.Saw(kPacketConnectionAttemptFailed)); // the window is the kit clock's, not ENet's
    clock.Advance(0.201);
    const auto failed = [&] {
        std::vector<SystemAddress> from;
        for (const Received& each : client.got)
            if (each.identifier == kPacketConnectionAttemptFailed)
                from.push_back(each.from);
        return from;
    };
    ASSERT_TRUE(StepUntil([&] { return failed().size() == 2; }, 10));
    EXPECT_EQ(failed()[0], SystemAddress::FromOctets(127, 0, 0, 2, closedPort));
    EXPECT_EQ(failed()[1], SystemAddress::FromOctets(127, 0, 0, 4, otherPort));
    // The slot is free again.
    ASSERT_TRUE(client.peer.Connect("127.0.0.2", closedPort, nullptr, 0, shortWindow));
}

TEST_F(PeerTest, TargetsThatReachBeyondOneHostAreRefused)
{
    Node& peer = AddNode("127.0.0.3", 2, 0);
    for (const char* host : {"255.255.255.255", "0.0.0.0"})
    {
        EXPECT_FALSE(peer.peer.Connect(host, 4000, nullptr, 0)) << host;
        EXPECT_FALSE(peer.peer.Ping(host, 4000)) << host;
    }
    EXPECT_FALSE(peer.peer.Connect("127.0.0.2", 0, nullptr, 0));
}

TEST_F(PeerTest, ConnectionsCountAgainstTheMaximum)
{
    Node& server = AddNode("127.0.0.2", 2, 2);
    Node& other = AddNode("127.0.0.4", 2, 2);
    Node& client = AddNode("127.0.0.3", 1, 0);
    ASSERT_TRUE(ConnectAndWait(client, server));
    EXPECT_EQ(client.peer.GetNumberOfConnections(), client.peer.GetMaximumNumberOfPeers());
    EXPECT_FALSE(client.peer.Connect(other.peer.GetOwnAddress(), nullptr, 0));
}

TEST_F(PeerTest, BroadcastSkipsExactlyTheExcludedAddress)
{
    Node& server = AddNode("127.0.0.2", 3, 3);
    Node& left = AddNode("127.0.0.3", 1, 0);
    Node& right = AddNode("127.0.0.4", 1, 0);
    ASSERT_TRUE(ConnectAndWait(left, server));
    ASSERT_TRUE(ConnectAndWait(right, server));
    BitStream stream;
    ASSERT_TRUE(server.peer.Send(Numbered(stream, 1), PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0,
                                 left.peer.GetOwnAddress(), true));
    // A later packet on the same ordered channel to each: once it is in, the
    // broadcast would have been too.
    for (Node* each : {&left, &right})
        ASSERT_TRUE(server.peer.Send(Numbered(stream, 2), PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0,
                                     each->peer.GetOwnAddress(), false));
    auto numbers = [](const Node& node) {
        std::vector<uint32_t> found;
        for (const Received& each : node.got)
            if (each.identifier == 200)
                found.push_back(NumberOf(each));
        return found;
    };
    ASSERT_TRUE(StepUntil([&] { return numbers(left).size() >= 1 && numbers(right).size() >= 2; }));
    EXPECT_EQ(numbers(left), std::vector<uint32_t>({2}));
    EXPECT_EQ(numbers(right), std::vector<uint32_t>({1, 2}));
}

TEST_F(PeerTest, DisconnectsAreReportedByKind)
{
    Node& server = AddNode("127.0.0.2", 3, 3);
    Node& graceful = AddNode("127.0.0.3", 1, 0);
    Node& silent = AddNode("127.0.0.4", 1, 0);
    server.peer.SetTransportTimeouts(20, 2, 100, 300);
    ASSERT_TRUE(ConnectAndWait(graceful, server));
    ASSERT_TRUE(ConnectAndWait(silent, server));
    server.got.clear();

    graceful.peer.CloseConnection(server.peer.GetOwnAddress(), true);
    EXPECT_FALSE(graceful.peer.IsConnected(server.peer.GetOwnAddress()));
    ASSERT_TRUE(StepUntil([&] { return server.Saw(kPacketDisconnectionNotification); }));
    EXPECT_EQ(server.Find(kPacketDisconnectionNotification)->from, graceful.peer.GetOwnAddress());

    silent.pumping = false;
    ASSERT_TRUE(StepUntil([&] { return server.Saw(kPacketConnectionLost); }, 5000));
    EXPECT_EQ(server.Find(kPacketConnectionLost)->from, silent.peer.GetOwnAddress());
    EXPECT_EQ(server.peer.GetNumberOfConnections(), 0);
}

// A connection the server closes takes what it sent and the server has not
// yet taken with it, whichever way it closes; another's messages stay. (Five
// small messages flushed at once arrive in one datagram: when the server
// takes the first, the other four wait.)
TEST_F(PeerTest, WhatAClosedConnectionSentAndWasNotYetTakenGoesWithIt)
{
    enum class Close
    {
        kNotified,
        kReset,
        kRefused,
    };
    for (const Close close : {Close::kNotified, Close::kReset, Close::kRefused})
    {
        SCOPED_TRACE(static_cast<int>(close));
        nodes.clear();
        Node& server = AddNode("127.0.0.2", 2, 2);
        Node& closed = AddNode("127.0.0.3", 1, 0);
        Node& kept = AddNode("127.0.0.4", 1, 0);
        ASSERT_TRUE(ConnectAndWait(closed, server));
        ASSERT_TRUE(ConnectAndWait(kept, server));
        const SystemAddress target = server.peer.GetOwnAddress();
        const SystemAddress closedAddress = closed.peer.GetOwnAddress();
        for (uint8_t i = 0; i < 5; ++i)
        {
            const std::vector<uint8_t> message = {200, i};
            ASSERT_TRUE(closed.peer.Send(message.data(), message.size(), PacketPriority::kHigh,
                                         PacketReliability::kReliableOrdered, 0, target, false));
            ASSERT_TRUE(kept.peer.Send(message.data(), message.size(), PacketPriority::kHigh,
                                       PacketReliability::kReliableOrdered, 0, target, false));
        }
        server.pumping = false;
        int fromClosed = 0;
        int fromKept = 0;
        ASSERT_TRUE(StepUntil([&] {
            server.peer.Pump(1);
            while (NetworkPacket* packet = server.peer.Receive())
            {
                if (packet->GetIdentifier() == 200 && packet->systemAddress != closedAddress)
                    ++fromKept;
                else if (packet->GetIdentifier() == 200 && ++fromClosed == 1)
                {
                    if (close == Close::kRefused)
                        server.peer.RefuseConnection(closedAddress);
                    else
                        server.peer.CloseConnection(closedAddress, close == Close::kNotified);
                }
                server.peer.DeallocatePacket(packet);
            }
            server.peer.Flush();
            return fromKept == 5;
        }));
        // A few rounds more: nothing of the closed one's is left to take.
        for (int i = 0; i < 5; ++i)
        {
            server.peer.Pump(1);
            while (NetworkPacket* packet = server.peer.Receive())
            {
                fromClosed += packet->GetIdentifier() == 200 && packet->systemAddress == closedAddress;
                server.peer.DeallocatePacket(packet);
            }
            Step();
        }
        EXPECT_EQ(fromClosed, 1);
        EXPECT_FALSE(server.peer.IsConnected(closedAddress));
        EXPECT_TRUE(server.peer.IsConnected(kept.peer.GetOwnAddress()));
    }
}

// A peer's message that poses as the kit's own report of a connection event
// is dropped; the connection and the peer's real messages go on.
TEST_F(PeerTest, APeersMessagePosingAsAConnectionReportIsDropped)
{
    Node& server = AddNode("127.0.0.2", 2, 2);
    Node& client = AddNode("127.0.0.3", 1, 0);
    ASSERT_TRUE(ConnectAndWait(client, server));
    server.got.clear();
    const SystemAddress target = server.peer.GetOwnAddress();
    std::vector<uint8_t> stamped(kTimestampHeaderSize, 0);
    stamped[0] = kPacketTimestamp;
    stamped.push_back(kPacketConnectionLost);
    const std::vector<std::vector<uint8_t>> messages = {{kPacketDisconnectionNotification},
                                                        stamped,
                                                        {kPacketInvalidPassword, 1},
                                                        {kPacketPong},
                                                        {kPacketNATTargetNotConnected, 0, 0, 0, 0, 0, 0, 0, 1},
                                                        {kPacketNATTargetConnectionLost},
                                                        {kPacketNATPunchthroughFailed, 0x80},
                                                        {kPacketNATPunchthroughSucceeded, 1},
                                                        {kPacketNATTypeDetectionResult, 1},
                                                        {kPacketStateUpdate, 7}};
    for (const std::vector<uint8_t>& message : messages)
        ASSERT_TRUE(client.peer.Send(message.data(), message.size(), PacketPriority::kHigh,
                                     PacketReliability::kReliableOrdered, 0, target, false));
    ASSERT_TRUE(StepUntil([&] { return server.Saw(kPacketStateUpdate); }));
    // The NAT plug-ins' events too: only the plug-ins make them.
    for (int identifier : {kPacketDisconnectionNotification, kPacketConnectionLost, kPacketInvalidPassword, kPacketPong,
                           kPacketNATTargetNotConnected, kPacketNATTargetConnectionLost, kPacketNATPunchthroughFailed,
                           kPacketNATPunchthroughSucceeded, kPacketNATTypeDetectionResult})
        EXPECT_FALSE(server.Saw(identifier)) << identifier;
    EXPECT_TRUE(server.peer.IsConnected(client.peer.GetOwnAddress()));
}

TEST_F(PeerTest, ShutdownWithOpenConnectionsNotifiesAndFreesEverything)
{
    Node& server = AddNode("127.0.0.2", 3, 3);
    Node& client = AddNode("127.0.0.3", 1, 0);
    Node& other = AddNode("127.0.0.4", 1, 0);
    ASSERT_TRUE(ConnectAndWait(client, server));
    ASSERT_TRUE(ConnectAndWait(other, server));
    BitStream stream;
    server.peer.Send(Numbered(stream, 9), PacketPriority::kLow, PacketReliability::kReliableOrdered, 0, {}, true);
    server.peer.Shutdown(100);
    EXPECT_FALSE(server.peer.IsActive());
    EXPECT_EQ(server.peer.GetNumberOfConnections(), 0);
    ASSERT_TRUE(StepUntil([&] { return client.Saw(kPacketDisconnectionNotification); }));
    // The other still has its connection open when its peer is destroyed.
    nodes.erase(nodes.begin());
}

TEST_F(PeerTest, SendsAreBoundedAndNeverSpeakForTheHandshake)
{
    Node& server = AddNode("127.0.0.2", 2, 2);
    Node& client = AddNode("127.0.0.3", 1, 0);
    ASSERT_TRUE(ConnectAndWait(client, server));
    const SystemAddress target = server.peer.GetOwnAddress();
    std::vector<uint8_t> large(kMaximumPacketBytes + 1, 200);
    EXPECT_FALSE(client.peer.Send(large.data(), large.size(), PacketPriority::kLow, PacketReliability::kReliableOrdered,
                                  0, target, false));
    const uint8_t handshake[] = {255, 4};
    EXPECT_FALSE(client.peer.Send(handshake, sizeof(handshake), PacketPriority::kLow,
                                  PacketReliability::kReliableOrdered, 0, target, false));
    const uint8_t small[] = {200};
    EXPECT_FALSE(client.peer.Send(small, 1, PacketPriority::kLow, PacketReliability::kReliableOrdered, kKitChannelCount,
                                  target, false));
    EXPECT_TRUE(
        client.peer.Send(small, 1, PacketPriority::kLow, PacketReliability::kReliableOrdered, 31, target, false));
}

TEST_F(PeerTest, OutOfTurnHandshakeMessagesCloseTheConnectionAtTheThird)
{
    ScopedPeerLog log;
    Node& server = AddNode("127.0.0.2", 2, 2);
    RawENetClient raw;
    ASSERT_NE(raw.host, nullptr);
    const ENetAddress target{server.peer.GetOwnAddress().binaryAddress, server.peer.GetOwnAddress().port};
    raw.peer = enet_host_connect(raw.host, &target, 33, 0);
    ASSERT_TRUE(StepUntil([&] {
        raw.Service();
        return raw.connected;
    }));
    // An answer before any hello, an accept the server never takes, and a
    // message of the engine before the handshake ended.
    raw.SendRaw({255, 3, 1, 2});
    raw.SendRaw({255, 4});
    raw.SendRaw({200, 1});
    ASSERT_TRUE(StepUntil([&] { return raw.Service(); }));
    EXPECT_TRUE(server.got.empty());
    int dropped = 0;
    for (const std::string& line : gPeerLogLines)
        dropped += line.rfind("Dropped", 0) == 0;
    EXPECT_EQ(dropped, 3);
}

TEST_F(PeerTest, AHalfOpenConnectionIsClosedWhenTheWindowPasses)
{
    Node& server = AddNode("127.0.0.2", 1, 1);
    RawENetClient raw;
    const ENetAddress target{server.peer.GetOwnAddress().binaryAddress, server.peer.GetOwnAddress().port};
    raw.peer = enet_host_connect(raw.host, &target, 33, 0);
    ASSERT_TRUE(StepUntil([&] {
        raw.Service();
        return raw.connected;
    }));
    for (int i = 0; i < 10; ++i)
        raw.Service(), Step();
    EXPECT_FALSE(raw.disconnected);
    clock.Advance(6.001);
    ASSERT_TRUE(StepUntil([&] { return raw.Service(); }));
    // Its slot takes a real client again.
    Node& client = AddNode("127.0.0.3", 1, 0);
    EXPECT_TRUE(ConnectAndWait(client, server));
}

TEST_F(PeerTest, PasswordsNeverReachTheLog)
{
    ScopedPeerLog log;
    Node& server = AddNode("127.0.0.2", 2, 2);
    Node& client = AddNode("127.0.0.3", 1, 0);
    Node& intruder = AddNode("127.0.0.4", 1, 0);
    server.peer.SetIncomingPassword("hunter2-server", 14);
    ASSERT_TRUE(ConnectAndWait(client, server, "hunter2-server"));
    ASSERT_TRUE(intruder.peer.Connect(server.peer.GetOwnAddress(), "hunter2-guess", 13));
    ASSERT_TRUE(StepUntil([&] { return intruder.Saw(kPacketInvalidPassword); }));
    for (const std::string& line : gPeerLogLines)
        EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
}

// ENet's own blocks (its hosts' tables aside) come from the object pools,
// for a host of any maker: they are taken as the host is made and given
// back as it goes, whatever peers are made meanwhile.
TEST(ENetAllocation, ENetsBlocksComeFromThePoolsForABareHostToo)
{
    ObjectPoolAllocator& pools = GetObjectAllocator();
    const size_t before = pools.GetStats().liveBlocks;
    enet_initialize();
    ENetAddress bind{};
    enet_address_set_host_ip(&bind, "127.0.0.9");
    ENetHost* host = enet_host_create(&bind, 1, 2, 0, 0);
    ASSERT_NE(host, nullptr);
    ENetAddress target{};
    enet_address_set_host_ip(&target, "127.0.0.10");
    target.port = 9;
    // A connection attempt queues ENet's commands and packets.
    ASSERT_NE(enet_host_connect(host, &target, 2, 0), nullptr);
    ENetPacket* packet = enet_packet_create("x", 1, ENET_PACKET_FLAG_RELIABLE);
    EXPECT_GT(pools.GetStats().liveBlocks, before);
    {
        // A peer made while the bare host lives changes nothing of that.
        SteppedClockSource clock{0.0, 1000.0};
        ENetNetworkPeer peer(clock);
    }
    enet_packet_destroy(packet);
    LogCapture capture;
    enet_host_destroy(host);
    enet_deinitialize();
    EXPECT_EQ(pools.GetStats().liveBlocks, before);
    EXPECT_EQ(capture.Count("not live"), 0);
}

TEST(NetworkPeerFactory, ATestCanPutItsOwnPeerIn)
{
    static int created = 0;
    static int destroyed = 0;
    SetNetworkPeerFactory(
        [](ClockSource& clock) -> NetworkPeer* {
            ++created;
            return new ENetNetworkPeer(clock);
        },
        [](NetworkPeer* peer) {
            ++destroyed;
            delete peer;
        });
    SteppedClockSource clock(0.0, 3.0);
    NetworkPeer* peer = CreateNetworkPeer(clock);
    EXPECT_EQ(peer->GetTime(), 3000u);
    DestroyNetworkPeer(peer);
    SetNetworkPeerFactory(nullptr, nullptr);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(destroyed, 1);
}

// A reader that has not read for a while reads both the first copy of what
// ENet sent and the copies ENet sent again on its time-outs: ENet drops the
// repeated acknowledgements, the peer counts them as read.
TEST_F(PeerTest, CopiesSentAgainOnATimeOutCountAsReadWhenTheReaderAcknowledgesThem)
{
    Node& server = AddNode("127.0.0.2", 1, 1);
    Node& reader = AddNode("127.0.0.3", 1, 0);
    ASSERT_TRUE(ConnectAndWait(reader, server));
    const SystemAddress to = reader.peer.GetOwnAddress();
    ENetNetworkPeer::TransportState state;
    for (int i = 0; i < 20; ++i)
        Step();
    ASSERT_TRUE(server.peer.GetTransportState(to, state));
    EXPECT_EQ(state.readAgainBytes, 0u) << "nothing was sent twice";

    // The reader stops reading; ENet, with a round trip of a millisecond
    // or so, times out on the messages and sends them again and again.
    reader.pumping = false;
    BitStream stream;
    for (uint32_t i = 0; i < 4; ++i)
        ASSERT_TRUE(server.peer.Send(Numbered(stream, i), PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0,
                                     to, false));
    for (int i = 0; i < 300; ++i)
        Step();
    reader.pumping = true;
    ASSERT_TRUE(StepUntil([&] {
        return std::count_if(reader.got.begin(), reader.got.end(),
                             [](const Received& each) { return each.identifier == 200; }) == 4 &&
               server.peer.GetTransportState(to, state) && state.readAgainBytes > 0;
    })) << "read again: "
        << state.readAgainBytes;
    // Each message once to the reader, and each copy read again is a whole
    // message's data (5 bytes here).
    EXPECT_EQ(std::count_if(reader.got.begin(), reader.got.end(),
                            [](const Received& each) { return each.identifier == 200; }),
              4);
    EXPECT_EQ(state.readAgainBytes % 5, 0u) << state.readAgainBytes;
}

// Only copies ENet sent again count: a path that repeats every datagram makes
// the reader acknowledge each message twice or more, and none of it was sent
// twice, so none of it counts.
TEST_F(PeerTest, RepeatedAcknowledgementsOfWhatWasSentOnceCountForNothing)
{
    Node& server = AddNode("127.0.0.2", 1, 1);
    Node& reader = AddNode("127.0.0.3", 1, 0);
    ASSERT_TRUE(ConnectThroughRelay(reader, server, RelaySchedule{3, 0, 100, 0}));
    const SystemAddress to = relay->GetAddress();
    BitStream stream;
    for (uint32_t i = 0; i < 20; ++i)
        ASSERT_TRUE(server.peer.Send(Numbered(stream, i), PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0,
                                     to, false));
    const auto numbered = [&] {
        return std::count_if(reader.got.begin(), reader.got.end(),
                             [](const Received& each) { return each.identifier == 200; });
    };
    ASSERT_TRUE(StepUntil([&] { return numbered() == 20; }));
    for (int i = 0; i < 20; ++i)
        Step();
    EXPECT_GT(relay->duplicated, 0);
    ENetNetworkPeer::TransportState state;
    ASSERT_TRUE(server.peer.GetTransportState(to, state));
    EXPECT_EQ(state.readAgainBytes, 0u);
    EXPECT_EQ(numbered(), 20);
}

TEST_F(PeerTest, WhatWaitsForASlowReaderIsBoundedAndItsBandwidthHasAFloor)
{
    Node& server = AddNode("127.0.0.2", 2, 2);
    Node& reader = AddNode("127.0.0.3", 1, 0);
    reader.peer.SetIncomingBandwidth(1);
    ASSERT_TRUE(ConnectAndWait(reader, server));
    Node& unlimited = AddNode("127.0.0.4", 1, 0);
    ASSERT_TRUE(ConnectAndWait(unlimited, server));
    const SystemAddress to = reader.peer.GetOwnAddress();
    // It announces 1 byte/s once it has served its socket; the server takes
    // the floor.
    ENetNetworkPeer::TransportState state;
    ASSERT_TRUE(StepUntil([&] { return server.peer.GetTransportState(to, state) && state.incomingBandwidth != 0; }));
    EXPECT_EQ(state.incomingBandwidth, kMinimumIncomingBandwidth);
    // A peer that announces no limit (0) keeps none: the floor is for small
    // announcements only.
    for (int i = 0; i < 5; ++i)
        Step();
    ASSERT_TRUE(server.peer.GetTransportState(unlimited.peer.GetOwnAddress(), state));
    EXPECT_EQ(state.incomingBandwidth, 0u);

    // The reader takes nothing: what the server sends waits in ENet.
    reader.pumping = false;
    const auto sendUntilRefused = [&](size_t size, PacketReliability reliability, size_t most) {
        const std::vector<uint8_t> message(size, 200);
        size_t sent = 0;
        while (sent <= most &&
               server.peer.Send(message.data(), message.size(), PacketPriority::kLow, reliability, 0, to, false))
            ++sent;
        return sent;
    };
    // What the handshake left may still wait for its acknowledgement.
    const auto fitting = [&](size_t size) {
        EXPECT_TRUE(server.peer.GetTransportState(to, state));
        return std::min((kMaximumQueuedBytes - state.queuedBytes) / size, kMaximumQueuedPackets - state.queuedPackets);
    };
    // Unreliable sends past the bound are dropped, by bytes and by count;
    // the connection stays.
    size_t fits = fitting(64 * 1024);
    EXPECT_GE(fits, kMaximumQueuedBytes / (64 * 1024) - 1);
    EXPECT_EQ(sendUntilRefused(64 * 1024, PacketReliability::kUnreliableSequenced, kMaximumQueuedBytes), fits);
    ASSERT_TRUE(server.peer.GetTransportState(to, state));
    EXPECT_LE(state.queuedBytes, kMaximumQueuedBytes);
    EXPECT_GT(state.queuedBytes + 64 * 1024, kMaximumQueuedBytes);
    const SystemAddress other = unlimited.peer.GetOwnAddress();
    unlimited.pumping = false;
    size_t sent = 0;
    const std::vector<uint8_t> small(16, 200);
    while (sent <= kMaximumQueuedPackets && server.peer.Send(small.data(), small.size(), PacketPriority::kLow,
                                                             PacketReliability::kUnreliableSequenced, 0, other, false))
        ++sent;
    ASSERT_TRUE(server.peer.GetTransportState(other, state));
    EXPECT_EQ(state.queuedPackets, kMaximumQueuedPackets);
    EXPECT_GE(sent, kMaximumQueuedPackets - 2);
    EXPECT_TRUE(server.peer.IsConnected(to));
    EXPECT_TRUE(server.peer.IsConnected(other));

    // A reliable backlog past the bound closes the connection with one line,
    // frees what waited and reports the loss.
    ScopedPeerLog log;
    fits = fitting(64 * 1024);
    EXPECT_EQ(sendUntilRefused(64 * 1024, PacketReliability::kReliableOrdered, kMaximumQueuedBytes), fits);
    EXPECT_FALSE(server.peer.IsConnected(to));
    EXPECT_FALSE(server.peer.GetTransportState(to, state));
    EXPECT_EQ(sendUntilRefused(16, PacketReliability::kReliableOrdered, 1), 0u);
    ASSERT_EQ(gPeerLogLines.size(), 1u);
    EXPECT_NE(gPeerLogLines[0].find("Closed the connection to 127.0.0.3:"), std::string::npos) << gPeerLogLines[0];
    server.got.clear();
    ASSERT_TRUE(StepUntil([&] { return server.Saw(kPacketConnectionLost); }, 10));
    EXPECT_EQ(server.Find(kPacketConnectionLost)->from, to);
}

TEST_F(PeerTest, ASourcesNewConnectTakesThePlaceOfItsHalfOpenOne)
{
    Node& server = AddNode("127.0.0.2", 2, 2);
    const auto serve = [&] { server.peer.Pump(1); };
    BareSource source("127.0.0.5", server.peer.GetOwnAddress());
    BareSource other("127.0.0.5", server.peer.GetOwnAddress());
    ASSERT_TRUE(source.IsOpen() && other.IsOpen());
    ASSERT_TRUE(source.SendConnect(1));
    const int place = source.PlaceGivenTo(1, serve);
    ASSERT_GE(place, 0);
    // Each new connect of the source is given the place of the one before:
    // the source never holds two.
    for (uint32_t connectID = 2; connectID <= 20; ++connectID)
    {
        ASSERT_TRUE(source.SendConnect(connectID));
        EXPECT_EQ(source.PlaceGivenTo(connectID, serve), place) << "connect " << connectID;
    }
    ASSERT_TRUE(other.SendConnect(99));
    EXPECT_EQ(other.PlaceGivenTo(99, serve), place + 1);
}

TEST_F(PeerTest, AHandshakeThatSaidHelloOutlastsConnectsThatNeverDo)
{
    Node& server = AddNode("127.0.0.2", 1, 1);
    const ENetAddress target{server.peer.GetOwnAddress().binaryAddress, server.peer.GetOwnAddress().port};
    const auto open = [&](const std::string& host) {
        auto raw = std::make_unique<RawENetClient>(host.c_str());
        raw->peer = raw->host != nullptr ? enet_host_connect(raw->host, &target, 33, 0) : nullptr;
        EXPECT_TRUE(raw->peer != nullptr && StepUntil([&] {
                        raw->Service();
                        return raw->connected;
                    }));
        return raw;
    };
    // The oldest handshake says hello (and never answers the challenge).
    std::unique_ptr<RawENetClient> greeting = open("127.0.3.1");
    ASSERT_TRUE(greeting->connected);
    std::vector<uint8_t> hello(18, 0);
    hello[0] = 255;
    hello[1] = 1;
    greeting->SendRaw(hello);
    for (int i = 0; i < 5; ++i)
        Step();
    // ENet connects that never say hello, eight an address, until the
    // server closes one to make room.
    std::vector<std::unique_ptr<RawENetClient>> silent;
    const auto closedOne = [&] {
        for (const auto& raw : silent)
            if (raw->Service(0))
                return true;
        return greeting->Service(0);
    };
    for (int i = 0; i < 400 && !closedOne(); ++i)
        silent.push_back(open("127.0.3." + std::to_string(2 + i / 8)));
    ASSERT_LT(silent.size(), 400u);
    EXPECT_FALSE(greeting->disconnected);
    EXPECT_TRUE(silent.front()->disconnected);
}

// Each recipient of a send is judged on its own: one that is full holds up
// no other, whether the send is unreliable (the full one is passed over) or
// reliable (the full one is closed).
TEST_F(PeerTest, ASendToManyGoesOnPastARecipientThatIsFull)
{
    Node& server = AddNode("127.0.0.2", 3, 3);
    Node& full = AddNode("127.0.0.3", 1, 0);
    Node& other = AddNode("127.0.0.4", 1, 0);
    ASSERT_TRUE(ConnectAndWait(full, server));
    ASSERT_TRUE(ConnectAndWait(other, server));
    full.pumping = false;
    const SystemAddress to = full.peer.GetOwnAddress();
    FillUntilRefused(server, to, 64 * 1024);
    const std::vector<uint8_t> message(64 * 1024, 200);
    for (PacketReliability reliability : {PacketReliability::kUnreliableSequenced, PacketReliability::kReliableOrdered})
        EXPECT_TRUE(server.peer.Send(message.data(), message.size(), PacketPriority::kLow, reliability, 0,
                                     kUnassignedSystemAddress, true));
    EXPECT_FALSE(server.peer.IsConnected(to));
    EXPECT_TRUE(server.peer.IsConnected(other.peer.GetOwnAddress()));
    ASSERT_TRUE(StepUntil([&] {
        return std::count_if(other.got.begin(), other.got.end(),
                             [](const Received& each) { return each.identifier == 200; }) == 2;
    }));
}

// Every refusal and close for a connection's conduct holds no ENet peer once
// it is out, though the refused side never acknowledges it: a flood of
// refusals keeps nothing. Each kind from a bare ENet client that speaks our
// handshake by hand and, after its last message, acknowledges nothing.
TEST_F(PeerTest, ARefusalFreesItsPeerAtOnceUnacknowledged)
{
    enum class Answer
    {
        kNone,
        kWrong,
        kRight,
    };
    struct Case
    {
        const char* name;
        const char* host;
        // A client connected with the right password holds the one place
        // before the bare one connects, or between its hello and its answer.
        bool heldAtConnect;
        bool heldAtAnswer;
        Answer answer;
        // Once accepted, the engine refuses it (after 100 refused messages,
        // or on a peer that is not a server).
        bool closedByEngine;
    };
    const Case cases[] = {
        {"a wrong answer", "127.0.0.5", false, false, Answer::kWrong, false},
        {"banned, at its connect", "127.0.0.6", false, false, Answer::kNone, false},
        {"full, at its connect", "127.0.0.5", true, false, Answer::kNone, false},
        {"full, at its answer", "127.0.0.5", false, true, Answer::kRight, false},
        {"closed by the engine", "127.0.0.5", false, false, Answer::kRight, true},
    };
    for (const Case& each : cases)
    {
        SCOPED_TRACE(each.name);
        nodes.clear();
        Node& server = AddNode("127.0.0.2", 1, 1);
        server.peer.SetIncomingPassword("right", 5);
        server.peer.AddToBanList(SystemAddress::FromOctets(127, 0, 0, 6, 0).binaryAddress);
        const ENetAddress target{server.peer.GetOwnAddress().binaryAddress, server.peer.GetOwnAddress().port};
        if (each.heldAtConnect)
        {
            ASSERT_TRUE(ConnectAndWait(AddNode("127.0.0.3", 1, 0), server, "right"));
        }
        RawENetClient raw(each.host);
        raw.peer = enet_host_connect(raw.host, &target, 33, 0);
        ASSERT_TRUE(StepUntil([&] {
            raw.Service();
            return raw.connected;
        }));
        if (each.answer != Answer::kNone)
        {
            std::vector<uint8_t> hello(18, 0);
            hello[0] = 255;
            hello[1] = 1;
            raw.SendRaw(hello);
            // The challenge's nonce, read off the bare client's host.
            std::vector<uint8_t> nonce;
            ASSERT_TRUE(StepUntil([&] {
                ENetEvent event;
                while (nonce.empty() && enet_host_service(raw.host, &event, 1) > 0)
                {
                    if (event.type != ENET_EVENT_TYPE_RECEIVE)
                        continue;
                    const ENetPacket& packet = *event.packet;
                    if (packet.dataLength == 34 && packet.data[0] == 255 && packet.data[1] == 2)
                        nonce.assign(packet.data + 18, packet.data + 34);
                    enet_packet_destroy(event.packet);
                }
                return !nonce.empty();
            }));
            if (each.heldAtAnswer)
            {
                ASSERT_TRUE(ConnectAndWait(AddNode("127.0.0.3", 1, 0), server, "right"));
            }
            std::vector<uint8_t> answer(34, 0);
            answer[0] = 255;
            answer[1] = 3;
            unsigned length = 32;
            if (each.answer == Answer::kRight)
            {
                ASSERT_NE(HMAC(EVP_sha256(), "right", 5, nonce.data(), nonce.size(), answer.data() + 2, &length),
                          nullptr);
            }
            raw.SendRaw(answer);
        }
        if (each.closedByEngine)
        {
            ASSERT_TRUE(StepUntil([&] { return server.Saw(kPacketNewIncomingConnection); }, 50));
            server.peer.RefuseConnection(server.Find(kPacketNewIncomingConnection)->from);
        }
        // From here on it acknowledges nothing; the place held, if any, is
        // all that stays in use.
        const size_t held = each.heldAtConnect || each.heldAtAnswer ? 1 : 0;
        EXPECT_TRUE(StepUntil([&] { return server.peer.CountPeersInUse() == held; }, 50))
            << server.peer.CountPeersInUse() << " ENet peers in use";
        if (held == 0)
        {
            EXPECT_TRUE(ConnectAndWait(AddNode("127.0.0.3", 1, 0), server, "right"));
        }
    }
}

// A peer whose disconnect waits for an acknowledgement that never comes
// gives way to a new connect: an address whose eight places all wait so
// still connects at once.
TEST_F(PeerTest, PeersAwaitingADisconnectGiveWayToANewConnect)
{
    Node& server = AddNode("127.0.0.2", 16, 16);
    std::vector<Node*> leaving;
    for (int i = 0; i < 8; ++i)
    {
        Node& client = AddNode("127.0.0.7", 1, 0);
        ASSERT_TRUE(ConnectAndWait(client, server));
        leaving.push_back(&client);
    }
    for (Node* client : leaving)
    {
        client->pumping = false;
        server.peer.CloseConnection(client->peer.GetOwnAddress(), true);
    }
    Step();
    ASSERT_EQ(server.peer.CountPeersInUse(), 8u) << "eight disconnects wait, unacknowledged";
    server.got.clear();
    Node& newcomer = AddNode("127.0.0.7", 1, 0);
    ASSERT_TRUE(newcomer.peer.Connect(server.peer.GetOwnAddress(), nullptr, 0));
    EXPECT_TRUE(StepUntil(
        [&] { return newcomer.Saw(kPacketConnectionAccepted) && server.Saw(kPacketNewIncomingConnection); }, 100));
    EXPECT_EQ(server.peer.CountPeersInUse(), 8u) << "one that waited gave way";
}

// A peer whose disconnect waits for an acknowledgement that may never come
// gives way to a connect before any connect still under way does.
TEST_F(PeerTest, APeerAwaitingItsDisconnectGivesWayFirst)
{
    Node& server = AddNode("127.0.0.2", 1, 1);
    const ENetAddress target{server.peer.GetOwnAddress().binaryAddress, server.peer.GetOwnAddress().port};
    // A peer that connected and is closed with a notice it never
    // acknowledges.
    RawENetClient closing("127.0.6.1");
    closing.peer = enet_host_connect(closing.host, &target, 33, 0);
    ASSERT_TRUE(StepUntil([&] {
        closing.Service();
        return closing.connected;
    }));
    for (int i = 0; i < 5; ++i)
        Step();
    const int closingPlace = closing.peer->outgoingPeerID;
    server.peer.CloseConnection(SystemAddress::FromOctets(127, 0, 6, 1, closing.host->address.port), true);
    Step();
    // Connects that never finish take every other place (eight an address).
    const auto serve = [&] { server.peer.Pump(1); };
    std::vector<std::unique_ptr<BareSource>> sources;
    uint32_t connectID = 1;
    while (server.peer.CountPeersInUse() < static_cast<size_t>(1 + 1 + 256))
    {
        const std::string host = "127.0.7." + std::to_string(1 + sources.size() / 8);
        sources.push_back(std::make_unique<BareSource>(host.c_str(), server.peer.GetOwnAddress()));
        ASSERT_TRUE(sources.back()->IsOpen());
        ASSERT_TRUE(sources.back()->SendConnect(connectID));
        ASSERT_GE(sources.back()->PlaceGivenTo(connectID, serve), 0);
        ++connectID;
        ASSERT_LT(sources.size(), 300u);
    }
    // The next connect takes the closing peer's place, not the oldest
    // connect's.
    BareSource newcomer("127.0.8.1", server.peer.GetOwnAddress());
    ASSERT_TRUE(newcomer.SendConnect(999));
    EXPECT_EQ(newcomer.PlaceGivenTo(999, serve), closingPlace);
}

// A connection still in the handshake may hold no more of an unfinished
// incoming packet than its handshake messages: a large one closes it at once.
TEST_F(PeerTest, AConnectionInTheHandshakeHoldsNoLargeIncomingPacket)
{
    Node& server = AddNode("127.0.0.2", 1, 1);
    const ENetAddress target{server.peer.GetOwnAddress().binaryAddress, server.peer.GetOwnAddress().port};
    // It sends 4 KB a second: a large packet arrives over many services.
    RawENetClient raw("127.0.0.5", 4096);
    raw.peer = enet_host_connect(raw.host, &target, 33, 0);
    ASSERT_TRUE(StepUntil([&] {
        raw.Service();
        return raw.connected;
    }));
    // 100 KB in pieces, before any hello: the handshake's messages are 18 to
    // 34 bytes.
    raw.SendRaw(std::vector<uint8_t>(100 * 1000, 7));
    EXPECT_TRUE(StepUntil([&] {
        raw.Service();
        return raw.disconnected;
    }));
    EXPECT_TRUE(StepUntil([&] { return server.peer.CountPeersInUse() == 0; }, 50));
}

// What arrives in pieces and is not yet whole is bounded by what has
// arrived of it, not by what its first piece announces: packets that
// announce more than the bound together, arriving slowly, close nobody (the
// policy past the bound is PeerCore's, tested with a simulated transport).
TEST_F(PeerTest, IncomingPacketsNotYetWholeCountWhatArrivedOfThem)
{
    Node& server = AddNode("127.0.0.2", 12, 12);
    const ENetAddress target{server.peer.GetOwnAddress().binaryAddress, server.peer.GetOwnAddress().port};
    // Raw clients that finish our handshake (empty password), then send
    // 1,000,000 bytes at 4 KB a second: ENet makes room for the whole packet
    // at its first piece.
    std::vector<std::unique_ptr<RawENetClient>> clients;
    const auto handshake = [&](RawENetClient& raw) {
        std::vector<uint8_t> hello(18, 0);
        hello[0] = 255;
        hello[1] = 1;
        raw.SendRaw(hello);
        std::vector<uint8_t> challenge;
        for (int round = 0; round < 2000 && challenge.empty(); ++round)
        {
            Step();
            ENetEvent event;
            while (enet_host_service(raw.host, &event, 0) > 0)
                if (event.type == ENET_EVENT_TYPE_RECEIVE)
                {
                    if (event.packet->dataLength == 34 && event.packet->data[1] == 2)
                        challenge.assign(event.packet->data, event.packet->data + event.packet->dataLength);
                    enet_packet_destroy(event.packet);
                }
        }
        if (challenge.empty())
            return false;
        static const uint8_t key = 0;
        std::vector<uint8_t> answer(34, 0);
        answer[0] = 255;
        answer[1] = 3;
        unsigned length = 32;
        HMAC(EVP_sha256(), &key, 0, challenge.data() + 18, 16, answer.data() + 2, &length);
        raw.SendRaw(answer);
        return true;
    };
    for (int i = 0; i < 9; ++i)
    {
        clients.push_back(std::make_unique<RawENetClient>(("127.0.9." + std::to_string(i + 1)).c_str(), 4096));
        RawENetClient& raw = *clients.back();
        raw.peer = enet_host_connect(raw.host, &target, 33, 0);
        ASSERT_TRUE(StepUntil([&] {
            raw.Service();
            return raw.connected;
        }));
        ASSERT_TRUE(handshake(raw));
        ASSERT_TRUE(StepUntil([&] { return server.peer.GetNumberOfConnections() == i + 1; }));
    }
    const auto open = [&] {
        int count = 0;
        for (const auto& raw : clients)
            count += raw->disconnected ? 0 : 1;
        return count;
    };
    ScopedPeerLog log;
    // Each starts a 1,000,000-byte packet: nine announce 9,000,000 bytes, past
    // the bound, but what arrived of them is a few pieces each.
    for (const auto& raw : clients)
        raw->SendRaw(std::vector<uint8_t>(1000 * 1000, 9));
    ENetNetworkPeer::TransportState state;
    const auto arriving = [&] {
        for (const auto& raw : clients)
            if (!server.peer.GetTransportState(raw->Address(), state) || state.unfinishedArrived == 0)
                return false;
        return true;
    };
    for (int round = 0; round < 200 && !arriving(); ++round)
    {
        Step();
        for (const auto& raw : clients)
            raw->Service(0);
    }
    for (int round = 0; round < 20; ++round)
    {
        Step();
        for (const auto& raw : clients)
            raw->Service(0);
    }
    EXPECT_EQ(open(), 9);
    EXPECT_EQ(server.peer.GetNumberOfConnections(), 9);
    EXPECT_TRUE(gPeerLogLines.empty()) << gPeerLogLines[0];
    ASSERT_TRUE(server.peer.GetTransportState(clients[0]->Address(), state));
    EXPECT_GE(state.unfinishedAnnounced, 1000u * 1000);
    EXPECT_GT(state.unfinishedArrived, 0u);
    EXPECT_LT(state.unfinishedArrived, 100u * 1000);
}

// Relays wait in a lane of their origin's address to each receiver: a full
// lane refuses that origin's calls for that receiver alone, never closes it,
// and holds no other origin's calls back; the receiver's own bound counts
// only the server's own sends; all of it is freed with the receiver.
TEST_F(PeerTest, RelaysWaitInTheirOriginsLaneAndNeverCloseTheirReceiver)
{
    Node& server = AddNode("127.0.0.2", 3, 3);
    Node& reader = AddNode("127.0.0.3", 1, 0);
    Node& other = AddNode("127.0.0.4", 1, 0);
    ASSERT_TRUE(ConnectAndWait(reader, server));
    ASSERT_TRUE(ConnectAndWait(other, server));
    reader.pumping = false;
    const SystemAddress to = reader.peer.GetOwnAddress();
    const SystemAddress origin = SystemAddress::FromOctets(127, 0, 0, 9, 4000);
    SystemAddress samePlace = origin;
    samePlace.port = 4001;
    const SystemAddress elsewhere = SystemAddress::FromOctets(127, 0, 0, 10, 4000);

    // The reader's own bound is nearly full of the server's own sends.
    FillUntilRefused(server, to, 64 * 1024);
    const std::vector<uint8_t> call(1000, 201);
    const auto relay = [&](const SystemAddress& from, const SystemAddress& target, bool broadcast) {
        server.peer.SetCause(from);
        const bool sent = server.peer.Send(call.data(), call.size(), PacketPriority::kHigh,
                                           PacketReliability::kReliableOrdered, 0, target, broadcast);
        server.peer.SetCause(kUnassignedSystemAddress);
        return sent;
    };
    // 64 KiB of 1,000-byte calls, each with 256 bytes beside it: 52.
    size_t fits = 0;
    while (fits < 1000 && relay(origin, to, false))
        ++fits;
    EXPECT_EQ(fits, 52u);
    EXPECT_EQ(server.peer.GetRelayedBytes(origin), fits * (call.size() + kPacketOverheadBytes));
    EXPECT_TRUE(server.peer.IsConnected(to)) << "relays never close their receiver";
    EXPECT_EQ(server.peer.MayRelay(origin, call.size(), 2), RelayVerdict::kAllowed)
        << "a full lane is no verdict on its origin";
    // The lane is the address's; another origin has a lane of its own; the
    // full one still reaches every receiver with room.
    EXPECT_FALSE(relay(samePlace, to, false));
    EXPECT_TRUE(relay(elsewhere, to, false));
    EXPECT_TRUE(relay(origin, kUnassignedSystemAddress, true));
    ASSERT_TRUE(StepUntil([&] {
        return std::count_if(other.got.begin(), other.got.end(),
                             [](const Received& each) { return each.identifier == 201; }) == 1;
    }));

    // The server's own sends count against the bound without the relays: the
    // bound fills with them beside the relays, and one past it closes the
    // reader; what waited for it is freed, the origins' lanes with it.
    FillUntilRefused(server, to, 64 * 1024);
    ENetNetworkPeer::TransportState state;
    ASSERT_TRUE(server.peer.GetTransportState(to, state));
    EXPECT_GT(state.ownBytes + 64 * 1024, kMaximumQueuedBytes);
    EXPECT_GE(state.relayedBytes, (fits + 1) * call.size());
    EXPECT_GT(state.queuedBytes, kMaximumQueuedBytes);
    const std::vector<uint8_t> own(64 * 1024, 200);
    EXPECT_FALSE(server.peer.Send(own.data(), own.size(), PacketPriority::kLow, PacketReliability::kReliableOrdered, 0,
                                  to, false));
    EXPECT_FALSE(server.peer.IsConnected(to));
    EXPECT_EQ(server.peer.GetRelayedBytes(elsewhere), 0u);
    // The call to the other receiver waits only for its acknowledgement.
    EXPECT_LE(server.peer.GetRelayedBytes(origin), call.size() + kPacketOverheadBytes);
    EXPECT_TRUE(StepUntil([&] { return server.peer.GetRelayedBytes(origin) == 0; }));
}

// A replay is read from its source as the connection takes it: a window at
// a time, never all at once; it arrives whole and in order, ahead of what
// was sent after it began.
TEST_F(PeerTest, AReplayIsTakenFromItsSourceAsTheConnectionTakesIt)
{
    Node& server = AddNode("127.0.0.2", 1, 1);
    Node& reader = AddNode("127.0.0.3", 1, 0);
    ASSERT_TRUE(ConnectAndWait(reader, server));
    reader.pumping = false;
    const SystemAddress to = reader.peer.GetOwnAddress();
    // 2,000 calls of 1,000 bytes, numbered.
    size_t pulled = 0;
    const size_t count = 2000;
    server.peer.SendReplay(
        to,
        [&](NetworkPeer::ReplayCall& call) {
            if (pulled == count)
                return false;
            BitStream data;
            Numbered(data, static_cast<uint32_t>(pulled++));
            data.WriteAlignedBytes(std::vector<uint8_t>(995, 5).data(), 995);
            call.name = "Replayed";
            call.data.assign(data.GetData(), data.GetData() + data.GetNumberOfBytesUsed());
            call.bitCount = data.GetNumberOfBitsUsed();
            call.timestamp = 77;
            return true;
        },
        [&] { return (count - pulled) * 1000; });
    // A state sent while the replay is under way names views the newcomer
    // has not made yet: it is let go as if lost.
    const uint8_t viewState[] = {206, 1};
    EXPECT_TRUE(server.peer.Send(viewState, sizeof(viewState), PacketPriority::kHigh,
                                 PacketReliability::kUnreliableSequenced, 1, to, false));
    const uint8_t after[] = {205, 1, 2, 3};
    ASSERT_TRUE(server.peer.Send(after, sizeof(after), PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0,
                                 to, false));
    for (int i = 0; i < 5; ++i)
        Step();
    // About one window (64 KiB) of it was read from the source.
    EXPECT_LT(pulled, 200u);
    ENetNetworkPeer::TransportState state;
    ASSERT_TRUE(server.peer.GetTransportState(to, state));
    EXPECT_LT(state.windowBytes, 200u * 1000);

    std::vector<uint32_t> numbers;
    reader.pumping = true;
    reader.peer.RegisterRPC("Replayed", [&](const RPCParameters& parameters) {
        BitStream stream(parameters.input, (parameters.numberOfBitsOfData + 7) / 8);
        uint8_t identifier = 0;
        uint32_t number = 0;
        stream.ReadUInt8(identifier);
        stream.ReadUInt32(number);
        numbers.push_back(number);
    });
    reader.afterReceive = [&] {
        for (Received& each : reader.got)
            if (each.identifier == kPacketRPC || each.identifier == kPacketTimestamp)
            {
                std::string error;
                EXPECT_TRUE(reader.peer.HandleRPCPacket(each.data.data(), each.data.size(), to, error)) << error;
                each.identifier = -2;
            }
    };
    ASSERT_TRUE(StepUntil([&] { return reader.Saw(205); }, 20000));
    ASSERT_EQ(numbers.size(), count);
    for (size_t i = 0; i < count; ++i)
        ASSERT_EQ(numbers[i], i);
    EXPECT_FALSE(reader.Saw(206));
}

// Calls from many origins to one receiver are served in turn: a flood from
// one address never holds another's call back by more than a turn.
TEST_F(PeerTest, AFloodFromOneOriginHoldsNoOtherOriginsCallBack)
{
    Node& server = AddNode("127.0.0.2", 2, 2);
    Node& reader = AddNode("127.0.0.3", 1, 0);
    ASSERT_TRUE(ConnectAndWait(reader, server));
    reader.pumping = false;
    const SystemAddress to = reader.peer.GetOwnAddress();
    const auto relay = [&](uint8_t octet, uint8_t mark, size_t size) {
        const std::vector<uint8_t> call(size, mark);
        server.peer.SetCause(SystemAddress::FromOctets(127, 0, 0, octet, 4000));
        const bool sent = server.peer.Send(call.data(), call.size(), PacketPriority::kHigh,
                                           PacketReliability::kReliableOrdered, 0, to, false);
        server.peer.SetCause(kUnassignedSystemAddress);
        return sent;
    };
    // The flood fills the window and its lane; the honest call comes after.
    while (relay(9, 210, 4000))
    {
    }
    ASSERT_TRUE(relay(10, 211, 20));
    reader.pumping = true;
    ASSERT_TRUE(StepUntil([&] { return reader.Saw(211); }));
    // What arrived before it: the window the flood had when the call came,
    // and at most one turn of its lane (64 KiB and 4 KB of the flood).
    const size_t before =
        static_cast<size_t>(std::find_if(reader.got.begin(), reader.got.end(),
                                         [](const Received& each) { return each.identifier == 211; }) -
                            reader.got.begin());
    EXPECT_LE(before, (64 * 1024) / 4000 + 2);
}

// What is queued for all connections together is bounded: unreliable sends
// past it are dropped, and a reliable one within its share closes the
// connection furthest over its share.
TEST_F(PeerTest, WhatIsQueuedForAllConnectionsIsBoundedAndTheFurthestOverItsShareMakesRoom)
{
    Node& server = AddNode("127.0.0.2", 3, 3);
    Node& first = AddNode("127.0.0.3", 1, 0);
    Node& second = AddNode("127.0.0.4", 1, 0);
    Node& third = AddNode("127.0.0.5", 1, 0);
    for (Node* each : {&first, &second, &third})
    {
        ASSERT_TRUE(ConnectAndWait(*each, server));
        each->pumping = false;
    }
    const auto fill = [&](const Node& reader, size_t size) {
        FillUntilRefused(server, reader.peer.GetOwnAddress(), size);
    };
    // The first two reach their own bounds, which all but fills what may be
    // queued for all.
    fill(first, 64 * 1024);
    fill(second, 64 * 1024);
    ENetNetworkPeer::TransportState state;
    // What each of the two has queued beyond what ENet holds.
    const auto queued = [&](const Node& reader) {
        EXPECT_TRUE(server.peer.GetTransportState(reader.peer.GetOwnAddress(), state));
        return state.ownBytes - state.windowBytes;
    };
    const size_t firstQueued = queued(first);
    const size_t secondQueued = queued(second);

    // The third's sends, far within its share, find the pool full: the one
    // holding the most gives way, the other and the third stay.
    ScopedPeerLog log;
    const std::vector<uint8_t> message(1024, 202);
    const SystemAddress to = third.peer.GetOwnAddress();
    for (int i = 0; i < 2000 && server.peer.IsConnected(first.peer.GetOwnAddress()) &&
                    server.peer.IsConnected(second.peer.GetOwnAddress());
         ++i)
        ASSERT_TRUE(server.peer.Send(message.data(), message.size(), PacketPriority::kLow,
                                     PacketReliability::kReliableOrdered, 0, to, false));
    const bool firstStays = server.peer.IsConnected(first.peer.GetOwnAddress());
    EXPECT_NE(firstStays, server.peer.IsConnected(second.peer.GetOwnAddress())) << "exactly one gives way";
    EXPECT_GE(firstStays ? secondQueued : firstQueued, firstStays ? firstQueued : secondQueued);
    EXPECT_TRUE(server.peer.IsConnected(to));
    ASSERT_TRUE(server.peer.GetTransportState(to, state));
    EXPECT_LT(state.queuedBytes, 2 * 1024 * 1024);
    EXPECT_LE(server.peer.GetQueuedBytes(), kMaximumWaitingBytes);
    ASSERT_EQ(gPeerLogLines.size(), 1u);
    EXPECT_NE(gPeerLogLines[0].find("it held the most over its share"), std::string::npos) << gPeerLogLines[0];
}

// A reader that takes less than the floor while at least the floor waits
// for it is closed once the span of the kit's clock has passed; one with
// less than the floor waiting is not judged.
TEST_F(PeerTest, AReaderThatLetsTheFloorWaitUntakenIsClosedInTime)
{
    Node& server = AddNode("127.0.0.2", 3, 3);
    Node& slow = AddNode("127.0.0.3", 1, 0);
    Node& little = AddNode("127.0.0.4", 1, 0);
    ASSERT_TRUE(ConnectAndWait(slow, server));
    ASSERT_TRUE(ConnectAndWait(little, server));
    slow.pumping = false;
    little.pumping = false;
    const std::vector<uint8_t> message(40 * 1024, 200);
    server.peer.SetCause(SystemAddress::FromOctets(127, 0, 0, 9, 4000));
    ASSERT_TRUE(server.peer.Send(message.data(), message.size(), PacketPriority::kLow,
                                 PacketReliability::kReliableOrdered, 0, slow.peer.GetOwnAddress(), false));
    server.peer.SetCause(kUnassignedSystemAddress);
    ASSERT_TRUE(server.peer.Send(message.data(), 8000, PacketPriority::kLow, PacketReliability::kReliableOrdered, 0,
                                 little.peer.GetOwnAddress(), false));
    ScopedPeerLog log;
    // Ten whole seconds of the watch after the first: still there.
    for (int second = 0; second < 10; ++second)
    {
        clock.Advance(1.0);
        Step();
    }
    EXPECT_TRUE(server.peer.IsConnected(slow.peer.GetOwnAddress()));
    clock.Advance(1.0);
    Step();
    EXPECT_FALSE(server.peer.IsConnected(slow.peer.GetOwnAddress()));
    EXPECT_TRUE(server.peer.IsConnected(little.peer.GetOwnAddress()));
    ASSERT_EQ(gPeerLogLines.size(), 1u);
    EXPECT_NE(gPeerLogLines[0].find("it took 0 bytes a second over 10 seconds while at least"), std::string::npos)
        << gPeerLogLines[0];
}

// Once a large backlog has gone (a closed reader's), the allocator is asked
// to hand its pages back; a small one is not worth the call.
TEST_F(PeerTest, PagesAreHandedBackAfterALargeBacklogGoes)
{
    Node& server = AddNode("127.0.0.2", 2, 2);
    Node& small = AddNode("127.0.0.3", 1, 0);
    Node& large = AddNode("127.0.0.4", 1, 0);
    ASSERT_TRUE(ConnectAndWait(small, server));
    ASSERT_TRUE(ConnectAndWait(large, server));
    small.pumping = false;
    large.pumping = false;
    const std::vector<uint8_t> message(64 * 1024, 200);
    const auto fill = [&](const Node& reader, int messages) {
        for (int i = 0; i < messages; ++i)
            ASSERT_TRUE(server.peer.Send(message.data(), message.size(), PacketPriority::kLow,
                                         PacketReliability::kReliableOrdered, 0, reader.peer.GetOwnAddress(), false));
    };
    // 2 MiB goes: nothing handed back.
    size_t before = server.peer.CountPageHandBacks();
    fill(small, 32);
    server.peer.CloseConnection(small.peer.GetOwnAddress(), false);
    Step();
    EXPECT_EQ(server.peer.CountPageHandBacks(), before);
    // 6 MiB goes: handed back once.
    fill(large, 96);
    server.peer.CloseConnection(large.peer.GetOwnAddress(), false);
    Step();
    EXPECT_EQ(server.peer.CountPageHandBacks(), before + 1);
}
