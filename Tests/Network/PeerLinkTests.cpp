// The server's window over a real link: ENet and the kit's peers on the
// simulated wire, where a slow reader's link has a rate and a drop-tail queue
// between the server and it. Frames of a thirtieth of a second on the wire's
// clock; the test relays as the server's manager does (each message sent on
// in its sender's lane).
#include "Runtime/Network/Kit/ENetNetworkPeer.h"
#include "Runtime/Network/Kit/FaultSeam.h"
#include "Runtime/Network/Kit/KitLog.h"
#include "Runtime/Network/Kit/PacketIdentifiers.h"
#include "Runtime/Network/Kit/PeerCore.h"
#include "Runtime/Utilities/Clock.h"
#include "Tests/Network/SimulatedWire.h"

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
void QuietOnTheLink(KitLogLevel, const std::string&)
{
}

uint32_t WireHost(const char* dotted)
{
    SystemAddress address;
    ResolveSystemAddress(dotted, 0, address);
    return address.binaryAddress;
}

struct Latencies
{
    std::vector<double> seconds;
    uint64_t dropped = 0;
    uint64_t sent = 0;
    size_t mostQueued = 0;
    size_t calls = 0;
    bool readerClosed = false;

    double Quantile(double q) const
    {
        if (seconds.empty())
            return 1e9;
        std::vector<double> sorted = seconds;
        std::sort(sorted.begin(), sorted.end());
        return sorted[static_cast<size_t>(q * static_cast<double>(sorted.size() - 1))];
    }
};

// A reader behind a link of 32 KiB/s with a 32 KiB queue, on a 100 ms path;
// 20 senders each send it a 1,600-byte call a second (about their share,
// staggered: together a little more than the link carries) and an honest one
// a 20-byte call every 200 ms. What the honest calls wait, from their
// sender's frame to the reader's, sent from the tenth second to the
// thirtieth.
Latencies SlowLink()
{
    SetKitLogSink(&QuietOnTheLink);
    simulated_wire::Reset(7);
    SteppedClockSource clock(0.0, 1.0);
    const uint32_t serverHost = WireHost("127.0.8.1");
    const uint32_t readerHost = WireHost("127.0.8.2");
    simulated_wire::Path down;
    down.oneWaySeconds = 0.05;
    down.bytesPerSecond = 32 * 1024;
    down.queueBytes = 32 * 1024;
    simulated_wire::SetPath(serverHost, readerHost, down);
    simulated_wire::Path up;
    up.oneWaySeconds = 0.05;
    simulated_wire::SetPath(readerHost, serverHost, up);

    ENetNetworkPeer server(clock);
    EXPECT_TRUE(server.Startup(32, 32, "127.0.8.1", 0));
    std::vector<std::unique_ptr<ENetNetworkPeer>> peers;
    const auto add = [&](const std::string& host) {
        peers.push_back(std::make_unique<ENetNetworkPeer>(clock));
        EXPECT_TRUE(peers.back()->Startup(1, 0, host.c_str(), 0));
        peers.back()->Connect(server.GetOwnAddress(), "", 0);
        return peers.back().get();
    };
    ENetNetworkPeer* reader = add("127.0.8.2");
    std::vector<ENetNetworkPeer*> senders;
    for (int i = 0; i < 20; ++i)
        senders.push_back(add("127.0.9." + std::to_string(i + 1)));
    ENetNetworkPeer* honest = add("127.0.10.1");
    for (ENetNetworkPeer* each : senders)
    {
        simulated_wire::Path near;
        near.oneWaySeconds = 0.01;
        simulated_wire::SetPath(each->GetOwnAddress().binaryAddress, serverHost, near);
        simulated_wire::SetPath(serverHost, each->GetOwnAddress().binaryAddress, near);
    }

    Latencies result;
    std::vector<uint8_t> large(1600, 0x51);
    // Each runs its frames at its own pace, as devices do: the server at 30
    // a second, the reader a little slower, the others at 30 from their own
    // starts; the clocks step a millisecond at a time.
    struct Runner
    {
        ENetNetworkPeer* peer;
        double period;
        double next;
    };
    std::vector<Runner> runners{{&server, 1.0 / 30.0, 0.0}, {reader, 1.0 / 29.5, 0.013}};
    for (size_t i = 0; i < senders.size(); ++i)
        runners.push_back({senders[i], 1.0 / 30.0, 0.0017 * static_cast<double>(i)});
    runners.push_back({honest, 1.0 / 30.0, 0.021});
    std::vector<int> secondsSent(senders.size(), 0);
    double honestNext = 1.0;
    for (int millisecond = 1; millisecond <= 32000; ++millisecond)
    {
        simulated_wire::Advance(0.001);
        clock.Advance(0.001);
        const double now = simulated_wire::Now();
        for (Runner& runner : runners)
        {
            if (runner.next > now)
                continue;
            runner.next += runner.period;
            ENetNetworkPeer& peer = *runner.peer;
            // Once connected: each sender a call a second, staggered over the
            // second; the honest one a call every 200 ms until the thirtieth.
            for (size_t i = 0; i < senders.size(); ++i)
                if (&peer == senders[i] && now >= 1.0 + 0.05 * static_cast<double>(i) + secondsSent[i])
                {
                    ++secondsSent[i];
                    peer.Send(large.data(), large.size(), PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0,
                              server.GetOwnAddress(), false);
                }
            if (&peer == honest && now >= honestNext && now < 30.0)
            {
                honestNext += 0.2;
                uint8_t small[20] = {0x52};
                std::memcpy(small + 1, &now, sizeof(now));
                peer.Send(small, sizeof(small), PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0,
                          server.GetOwnAddress(), false);
            }
            peer.Pump(0);
            while (NetworkPacket* packet = peer.Receive())
            {
                if (&peer == &server)
                {
                    if (packet->GetIdentifier() == kPacketConnectionLost &&
                        packet->systemAddress == reader->GetOwnAddress())
                        result.readerClosed = true;
                    // The server relays each message to the reader in its
                    // sender's lane.
                    if (!packet->data.empty() && (packet->data[0] == 0x51 || packet->data[0] == 0x52))
                    {
                        server.SetCause(packet->systemAddress);
                        server.Send(packet->data.data(), packet->data.size(), PacketPriority::kHigh,
                                    PacketReliability::kReliableOrdered, 0, reader->GetOwnAddress(), false);
                        server.SetCause(kUnassignedSystemAddress);
                    }
                }
                else if (&peer == reader && packet->data.size() == 20 && packet->data[0] == 0x52)
                {
                    double sentAt = 0;
                    std::memcpy(&sentAt, packet->data.data() + 1, sizeof(sentAt));
                    if (sentAt >= 10.0)
                        result.seconds.push_back(now - sentAt);
                }
                peer.DeallocatePacket(packet);
            }
            peer.Flush();
        }
    }
    const simulated_wire::PathRecord record = simulated_wire::GetRecord(serverHost, readerHost);
    result.dropped = record.dropped;
    result.sent = record.datagrams;
    SetKitLogSink(nullptr);
    return result;
}
} // namespace

namespace
{
// A reader behind a link of `bytesPerSecond` with a drop-tail queue of
// `queueBytes`, on a path of `roundTrip`; with `crowd`, 20 senders each send
// it a 1,500-byte call a second (staggered), and 5 flood it with 1 KB calls,
// 200 a second each (far more than any of these links carries); an honest
// engine sends it a 20-byte call every 100 ms from the tenth second on. All
// but the reader sit 10 ms from the server. Frames of a thirtieth of a
// second; the clocks step a millisecond at a time.
struct LinkPlan
{
    double bytesPerSecond = 32 * 1024;
    size_t queueBytes = 32 * 1024;
    double roundTrip = 0.1;
    bool crowd = true;
    double seconds = 40.0;
};

Latencies BehindALink(const LinkPlan& plan)
{
    SetKitLogSink(&QuietOnTheLink);
    simulated_wire::Reset(11);
    SteppedClockSource clock(0.0, 1.0);
    const uint32_t serverHost = WireHost("127.0.8.1");
    const uint32_t readerHost = WireHost("127.0.8.2");
    simulated_wire::Path down;
    down.oneWaySeconds = plan.roundTrip / 2.0;
    down.bytesPerSecond = plan.bytesPerSecond;
    down.queueBytes = plan.queueBytes;
    simulated_wire::SetPath(serverHost, readerHost, down);
    simulated_wire::Path up;
    up.oneWaySeconds = plan.roundTrip / 2.0;
    simulated_wire::SetPath(readerHost, serverHost, up);

    ENetNetworkPeer server(clock);
    EXPECT_TRUE(server.Startup(32, 32, "127.0.8.1", 0));
    std::vector<std::unique_ptr<ENetNetworkPeer>> peers;
    const auto add = [&](const std::string& host) {
        peers.push_back(std::make_unique<ENetNetworkPeer>(clock));
        EXPECT_TRUE(peers.back()->Startup(1, 0, host.c_str(), 0));
        simulated_wire::Path near;
        near.oneWaySeconds = 0.01;
        if (host != "127.0.8.2")
        {
            simulated_wire::SetPath(peers.back()->GetOwnAddress().binaryAddress, serverHost, near);
            simulated_wire::SetPath(serverHost, peers.back()->GetOwnAddress().binaryAddress, near);
        }
        peers.back()->Connect(server.GetOwnAddress(), "", 0);
        return peers.back().get();
    };
    ENetNetworkPeer* reader = add("127.0.8.2");
    std::vector<ENetNetworkPeer*> senders;
    std::vector<ENetNetworkPeer*> flooders;
    if (plan.crowd)
    {
        for (int i = 0; i < 20; ++i)
            senders.push_back(add("127.0.9." + std::to_string(i + 1)));
        for (int i = 0; i < 5; ++i)
            flooders.push_back(add("127.0.12." + std::to_string(i + 1)));
    }
    ENetNetworkPeer* honest = add("127.0.10.1");

    Latencies result;
    double occupancy = 0.0;
    double occupiedAt = 0.0;
    if (std::getenv("VELTO_LINK_TRACE") != nullptr)
        simulated_wire::SetObserver([&](const simulated_wire::Seen& seen) {
            if (seen.received || seen.fromHost != serverHost || seen.toHost != readerHost)
                return;
            const double now = simulated_wire::Now();
            occupancy = std::max(0.0, occupancy - plan.bytesPerSecond * (now - occupiedAt));
            occupiedAt = now;
            occupancy += static_cast<double>(seen.length + simulated_wire::kHeaderBytes);
            std::fprintf(stderr, "LINK %.3f %zu queue %.0f%s\n", now, seen.length, occupancy,
                         occupancy > static_cast<double>(plan.queueBytes) ? " DROP" : "");
            if (occupancy > static_cast<double>(plan.queueBytes))
                occupancy -= static_cast<double>(seen.length + simulated_wire::kHeaderBytes);
        });
    const std::vector<uint8_t> large(1500, 0x51);
    const std::vector<uint8_t> flood(1000, 0x53);
    struct Runner
    {
        ENetNetworkPeer* peer;
        double period;
        double next;
    };
    std::vector<Runner> runners{{&server, 1.0 / 30.0, 0.0}, {reader, 1.0 / 29.5, 0.013}};
    for (size_t i = 0; i < senders.size(); ++i)
        runners.push_back({senders[i], 1.0 / 30.0, 0.0017 * static_cast<double>(i)});
    for (size_t i = 0; i < flooders.size(); ++i)
        runners.push_back({flooders[i], 1.0 / 30.0, 0.0031 * static_cast<double>(i)});
    runners.push_back({honest, 1.0 / 30.0, 0.021});
    std::vector<int> secondsSent(senders.size(), 0);
    std::vector<double> flooded(flooders.size(), 0.0);
    double honestNext = 10.0;
    const double honestUntil = plan.seconds - 2.0 - plan.roundTrip;
    const int milliseconds = static_cast<int>(plan.seconds * 1000.0);
    for (int millisecond = 1; millisecond <= milliseconds; ++millisecond)
    {
        simulated_wire::Advance(0.001);
        clock.Advance(0.001);
        const double now = simulated_wire::Now();
        for (Runner& runner : runners)
        {
            if (runner.next > now)
                continue;
            runner.next += runner.period;
            ENetNetworkPeer& peer = *runner.peer;
            for (size_t i = 0; i < senders.size(); ++i)
                if (&peer == senders[i] && now >= 1.0 + 0.05 * static_cast<double>(i) + secondsSent[i])
                {
                    ++secondsSent[i];
                    peer.Send(large.data(), large.size(), PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0,
                              server.GetOwnAddress(), false);
                }
            for (size_t i = 0; i < flooders.size(); ++i)
                if (&peer == flooders[i] && now >= 1.0)
                    for (; flooded[i] < (now - 1.0) * 200.0; flooded[i] += 1.0)
                        peer.Send(flood.data(), flood.size(), PacketPriority::kHigh,
                                  PacketReliability::kReliableOrdered, 0, server.GetOwnAddress(), false);
            if (&peer == honest && now >= honestNext && now < honestUntil)
            {
                honestNext += 0.1;
                uint8_t small[20] = {0x52};
                std::memcpy(small + 1, &now, sizeof(now));
                peer.Send(small, sizeof(small), PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0,
                          server.GetOwnAddress(), false);
                ++result.calls;
            }
            peer.Pump(0);
            while (NetworkPacket* packet = peer.Receive())
            {
                if (&peer == &server)
                {
                    if (packet->GetIdentifier() == kPacketConnectionLost &&
                        packet->systemAddress == reader->GetOwnAddress())
                        result.readerClosed = true;
                    // The server relays each message to the reader in its
                    // sender's lane.
                    if (!packet->data.empty() &&
                        (packet->data[0] == 0x51 || packet->data[0] == 0x52 || packet->data[0] == 0x53))
                    {
                        server.SetCause(packet->systemAddress);
                        server.Send(packet->data.data(), packet->data.size(), PacketPriority::kHigh,
                                    PacketReliability::kReliableOrdered, 0, reader->GetOwnAddress(), false);
                        server.SetCause(kUnassignedSystemAddress);
                    }
                }
                else if (&peer == reader && packet->data.size() == 20 && packet->data[0] == 0x52)
                {
                    double sentAt = 0;
                    std::memcpy(&sentAt, packet->data.data() + 1, sizeof(sentAt));
                    result.seconds.push_back(now - sentAt);
                }
                peer.DeallocatePacket(packet);
            }
            peer.Flush();
        }
    }
    const simulated_wire::PathRecord record = simulated_wire::GetRecord(serverHost, readerHost);
    result.dropped = record.dropped;
    result.sent = record.datagrams;
    result.mostQueued = record.mostQueued;
    simulated_wire::SetObserver(nullptr);
    SetKitLogSink(nullptr);
    return result;
}
} // namespace

namespace
{
// A server and a reader that announces no bandwidth, on the wire at 127.0.N.1
// and 127.0.N.2, 50 ms apart each way; the reader has asked to connect.
struct ReaderOnTheWire
{
    explicit ReaderOnTheWire(int site)
        : serverName("127.0." + std::to_string(site) + ".1"), readerName("127.0." + std::to_string(site) + ".2"),
          serverHost(WireHost(serverName.c_str())), readerHost(WireHost(readerName.c_str()))
    {
        SetKitLogSink(&QuietOnTheLink);
        simulated_wire::Reset(static_cast<uint64_t>(site));
        path.oneWaySeconds = 0.05;
        simulated_wire::SetPath(serverHost, readerHost, path);
        simulated_wire::SetPath(readerHost, serverHost, path);
        EXPECT_TRUE(server.Startup(4, 4, serverName.c_str(), 0));
        EXPECT_TRUE(reader.Startup(1, 0, readerName.c_str(), 0));
        reader.Connect(server.GetOwnAddress(), "", 0);
    }
    ~ReaderOnTheWire() { SetKitLogSink(nullptr); }
    ReaderOnTheWire(const ReaderOnTheWire&) = delete;
    ReaderOnTheWire& operator=(const ReaderOnTheWire&) = delete;

    std::string serverName;
    std::string readerName;
    uint32_t serverHost;
    uint32_t readerHost;
    simulated_wire::Path path;
    SteppedClockSource clock{0.0, 1.0};
    ENetNetworkPeer server{clock};
    ENetNetworkPeer reader{clock};
};
} // namespace

// A piece lost on the way is what its reader could not take: once the reader
// acknowledges a piece sent after it, the binding counts it lost until the
// reader acknowledges it (ENet sends it again a time-out later). Nothing is
// counted when nothing was lost.
// The wire's bottleneck serves what waits in its queue at the rate in force:
// a reader whose link speeds up (or slows down) takes what is queued at the
// new rate, not at the one it was queued at.
TEST(SimulatedWire, ABottleneckServesItsQueueAtTheRateInForce)
{
    for (const bool faster : {true, false})
    {
        simulated_wire::Reset(3);
        const uint32_t fromHost = WireHost("127.0.11.1");
        const uint32_t toHost = WireHost("127.0.11.2");
        simulated_wire::Path slow;
        slow.bytesPerSecond = 1000;
        slow.queueBytes = 64 * 1024;
        simulated_wire::SetPath(fromHost, toHost, slow);
        ENetAddress from{};
        from.host = fromHost;
        ENetAddress to{};
        to.host = toHost;
        to.port = 7000;
        const ENetSocket sender = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        const ENetSocket receiver = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        ASSERT_EQ(enet_socket_bind(sender, &from), 0);
        ASSERT_EQ(enet_socket_bind(receiver, &to), 0);
        // Ten datagrams of 1,000 bytes on the link (972 and the headers): a
        // second each at 1,000 bytes a second.
        std::vector<uint8_t> payload(972, 0x5A);
        for (int i = 0; i < 10; ++i)
        {
            ENetBuffer buffer{payload.data(), payload.size()};
            ASSERT_EQ(enet_socket_send(sender, &to, &buffer, 1), 972);
        }
        // Two and a half seconds in, two have crossed and half of the third.
        simulated_wire::Advance(2.5);
        simulated_wire::Path changed = slow;
        changed.bytesPerSecond = faster ? 100000 : 100;
        simulated_wire::SetPath(fromHost, toHost, changed);
        // At 100,000 bytes a second the third's last 500 bytes and the seven
        // behind it take 0.075 s; at 100, the third's take 5 s.
        simulated_wire::Advance(0.1);
        int arrived = 0;
        std::vector<uint8_t> into(2048);
        ENetBuffer buffer{into.data(), into.size()};
        while (enet_socket_receive(receiver, nullptr, &buffer, 1) > 0)
            ++arrived;
        EXPECT_EQ(arrived, faster ? 10 : 2) << (faster ? "sped up" : "slowed down");
        simulated_wire::Advance(4.0);
        while (enet_socket_receive(receiver, nullptr, &buffer, 1) > 0)
            ++arrived;
        EXPECT_EQ(arrived, faster ? 10 : 2) << "the third at 100 bytes a second leaves 5 s after the change";
        simulated_wire::Advance(1.0);
        while (enet_socket_receive(receiver, nullptr, &buffer, 1) > 0)
            ++arrived;
        EXPECT_EQ(arrived, faster ? 10 : 3);
        enet_socket_destroy(sender);
        enet_socket_destroy(receiver);
    }
}

TEST(PeerLink, APieceLostOnTheWayCountsAsLostUntilItIsAcknowledged)
{
    ReaderOnTheWire wire(11);
    SteppedClockSource& clock = wire.clock;
    ENetNetworkPeer& server = wire.server;
    ENetNetworkPeer& reader = wire.reader;
    size_t received = 0;
    // Both run a frame every 10 ms for `seconds`; the most the server
    // counted lost, and what it counts at the end.
    const auto run = [&](double seconds, size_t& most) {
        for (int step = 0; step < static_cast<int>(seconds * 100.0); ++step)
        {
            simulated_wire::Advance(0.01);
            clock.Advance(0.01);
            for (ENetNetworkPeer* peer : {&server, &reader})
            {
                peer->Pump(0);
                while (NetworkPacket* packet = peer->Receive())
                {
                    received += peer == &reader && packet->data.size() == 1000 ? 1 : 0;
                    peer->DeallocatePacket(packet);
                }
                peer->Flush();
            }
            PeerCore::TransportState state;
            if (server.GetTransportState(reader.GetOwnAddress(), state))
                most = std::max(most, state.lostBytes);
        }
        PeerCore::TransportState state;
        EXPECT_TRUE(server.GetTransportState(reader.GetOwnAddress(), state));
        return state.lostBytes;
    };
    size_t most = 0;
    run(1.0, most);
    const std::vector<uint8_t> message(1000, 0x61);
    const auto send = [&] {
        for (int i = 0; i < 6; ++i)
            server.Send(message.data(), message.size(), PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0,
                        reader.GetOwnAddress(), false);
    };
    send();
    EXPECT_EQ(run(1.0, most), 0u);
    EXPECT_EQ(most, 0u);
    EXPECT_EQ(received, 6u);
    // The first of six lost: the five after it are acknowledged a round trip
    // later; ENet sends it again a time-out after that.
    simulated_wire::LoseNext(wire.serverHost, wire.readerHost, 1);
    send();
    EXPECT_EQ(run(3.0, most), 0u);
    EXPECT_GE(most, 1000u);
    EXPECT_LT(most, 2000u);
    EXPECT_EQ(received, 12u);
}

// The path's round trip is the least the binding measured of any message the
// server sent once, its handshake's too: behind a link of 8,000 bytes a
// second on a 100 ms path, the handshake's small messages come back within
// about the path's round trip, while a message of 1,000 bytes, sent alone
// every half second, spends an eighth of a second more on the link.
TEST(PeerLink, TheHandshakesRoundTripCountsAsThePaths)
{
    // The least round trip the server measured to a reader sent eight such
    // messages once it is connected (0: none, or not connected).
    const auto leastRoundTrip = [] {
        ReaderOnTheWire wire(16);
        simulated_wire::Path down = wire.path;
        down.bytesPerSecond = 8000;
        down.queueBytes = 64 * 1024;
        simulated_wire::SetPath(wire.serverHost, wire.readerHost, down);
        SteppedClockSource& clock = wire.clock;
        ENetNetworkPeer& server = wire.server;
        ENetNetworkPeer& reader = wire.reader;
        bool connected = false;
        const auto run = [&](double seconds) {
            for (int step = 0; step < static_cast<int>(seconds * 100.0); ++step)
            {
                simulated_wire::Advance(0.01);
                clock.Advance(0.01);
                for (ENetNetworkPeer* peer : {&server, &reader})
                {
                    peer->Pump(0);
                    while (NetworkPacket* packet = peer->Receive())
                    {
                        connected =
                            connected || (peer == &reader && packet->GetIdentifier() == kPacketConnectionAccepted);
                        peer->DeallocatePacket(packet);
                    }
                    peer->Flush();
                }
            }
        };
        run(1.0);
        if (!connected)
            return 0u;
        const std::vector<uint8_t> message(1000, 0x62);
        for (int i = 0; i < 8; ++i)
        {
            server.Send(message.data(), message.size(), PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0,
                        reader.GetOwnAddress(), false);
            run(0.5);
        }
        PeerCore::TransportState state;
        return server.GetTransportState(reader.GetOwnAddress(), state) ? state.leastRoundTripMs : 0u;
    };
    const uint32_t timed = leastRoundTrip();
    EXPECT_GE(timed, 100u);
    EXPECT_LT(timed, 170u) << "the least round trip is the handshake's, not a piece's behind the link";

    // Without the handshake timed, the least is a piece's: the path's and
    // most of the piece's eighth of a second on the link.
    const ScopedNetworkFault untimed("handshake-untimed");
    EXPECT_GE(leastRoundTrip(), 200u);
}

namespace
{
// The server's reliable pieces to the reader as the wire carries them: the
// copies of each (by channel and sequence) and when the latest went, and
// whether an acknowledgement of it reached the server.
struct CopiesOnTheWire
{
    struct Piece
    {
        size_t length = 0;
        int copies = 0;
        double latest = 0.0;
        bool acknowledged = false;
    };
    std::map<uint32_t, Piece> pieces;

    static uint16_t Net16(const uint8_t* at) { return static_cast<uint16_t>((at[0] << 8) | at[1]); }

    void Look(const simulated_wire::Seen& seen, uint32_t server, uint32_t reader)
    {
        const bool sent = !seen.received && seen.fromHost == server && seen.toHost == reader;
        const bool answered = seen.received && seen.fromHost == reader && seen.toHost == server;
        if ((!sent && !answered) || seen.length < 2)
            return;
        const uint8_t* data = seen.data;
        size_t at = (Net16(data) & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) != 0 ? 4 : 2;
        while (at + sizeof(ENetProtocolCommandHeader) <= seen.length)
        {
            const uint8_t command = data[at] & ENET_PROTOCOL_COMMAND_MASK;
            if (command >= ENET_PROTOCOL_COMMAND_COUNT)
                return;
            const size_t size = enet_protocol_command_size(command);
            if (size == 0 || at + size > seen.length)
                return;
            const uint8_t channel = data[at + offsetof(ENetProtocolCommandHeader, channelID)];
            size_t length = 0;
            switch (command)
            {
            case ENET_PROTOCOL_COMMAND_SEND_RELIABLE:
                length = Net16(data + at + offsetof(ENetProtocolSendReliable, dataLength));
                break;
            case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE:
                length = Net16(data + at + offsetof(ENetProtocolSendUnreliable, dataLength));
                break;
            case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED:
                length = Net16(data + at + offsetof(ENetProtocolSendUnsequenced, dataLength));
                break;
            case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
            case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT:
                length = Net16(data + at + offsetof(ENetProtocolSendFragment, dataLength));
                break;
            default: break;
            }
            const auto key = [&](size_t offset) {
                return (static_cast<uint32_t>(channel) << 16) | Net16(data + at + offset);
            };
            if (sent &&
                (command == ENET_PROTOCOL_COMMAND_SEND_RELIABLE || command == ENET_PROTOCOL_COMMAND_SEND_FRAGMENT))
            {
                Piece& piece = pieces[key(offsetof(ENetProtocolCommandHeader, reliableSequenceNumber))];
                piece.length = length;
                ++piece.copies;
                piece.latest = simulated_wire::Now();
            }
            if (answered && command == ENET_PROTOCOL_COMMAND_ACKNOWLEDGE)
            {
                const auto found = pieces.find(key(offsetof(ENetProtocolAcknowledge, receivedReliableSequenceNumber)));
                if (found != pieces.end())
                    found->second.acknowledged = true;
            }
            at += size + length;
        }
    }

    // Of the pieces not acknowledged: those that went again, and those that
    // went once, no later than `before`.
    size_t SentAgain() const
    {
        size_t total = 0;
        for (const auto& [key, piece] : pieces)
            total += !piece.acknowledged && piece.copies > 1 ? piece.length : 0;
        return total;
    }
    size_t SentOnce(double before) const
    {
        size_t total = 0;
        for (const auto& [key, piece] : pieces)
            total += !piece.acknowledged && piece.copies == 1 && piece.latest <= before ? piece.length : 0;
        return total;
    }
};
} // namespace

// A piece ENet takes back on its time-out counts as one it sends again from
// then on, however long ENet's window keeps the copy from going: the reader
// waits on it. Never less than what the wire shows went again, never a piece
// that went once less than the path's round trip ago. A reader behind a link
// of 64 KiB/s with a 32 KiB queue, 3 % lost on the way, sent a 20,000-byte
// message every half second. At 3 s, as one goes out, the link carries
// nothing for a second: every piece of it in flight is taken back at its
// time-out, while the window, paced down meanwhile to less than they fill,
// lets all but the last go again at once; that one waits for an
// acknowledgement after the link is back.
TEST(PeerLink, APieceTakenBackToGoAgainCountsAsSentAgainBeforeItsCopyGoes)
{
    ReaderOnTheWire wire(14);
    simulated_wire::Path down = wire.path;
    down.bytesPerSecond = 65536;
    down.queueBytes = 32 * 1024;
    down.loss = 0.03;
    simulated_wire::SetPath(wire.serverHost, wire.readerHost, down);
    simulated_wire::Path dark = down;
    dark.loss = 1.0;
    CopiesOnTheWire copies;
    simulated_wire::SetObserver(
        [&](const simulated_wire::Seen& seen) { copies.Look(seen, wire.serverHost, wire.readerHost); });
    const std::vector<uint8_t> message(20000, 0x61);
    size_t ahead = 0;
    size_t misjudged = 0;
    for (int step = 1; step <= 1500; ++step)
    {
        simulated_wire::Advance(0.01);
        wire.clock.Advance(0.01);
        if (step == 300 || step == 400)
            simulated_wire::SetPath(wire.serverHost, wire.readerHost, step == 300 ? dark : down);
        if (step % 50 == 0)
            wire.server.Send(message.data(), message.size(), PacketPriority::kHigh, PacketReliability::kReliableOrdered,
                             0, wire.reader.GetOwnAddress(), false);
        for (ENetNetworkPeer* peer : {&wire.server, &wire.reader})
        {
            peer->Pump(0);
            while (NetworkPacket* packet = peer->Receive())
                peer->DeallocatePacket(packet);
            peer->Flush();
        }
        // Connected within the first second.
        PeerCore::TransportState state;
        if (!wire.server.GetTransportState(wire.reader.GetOwnAddress(), state))
        {
            ASSERT_LT(step, 100);
            continue;
        }
        const size_t again = copies.SentAgain();
        const size_t due = copies.SentOnce(simulated_wire::Now() - 0.1);
        if (state.resentBytes < again || state.resentBytes > again + due)
        {
            ++misjudged;
            ADD_FAILURE() << "at " << simulated_wire::Now() << " s the binding counted " << state.resentBytes
                          << " bytes sent again; the wire shows " << again << " sent again and " << due
                          << " sent once a round trip ago or more";
        }
        ahead = std::max(ahead, state.resentBytes - std::min(state.resentBytes, again));
        if (misjudged > 3)
            break;
    }
    simulated_wire::SetObserver(nullptr);
    // At least a fragment counted before its copy went.
    EXPECT_GE(ahead, 1372u);
}

namespace
{
// A message lost on the way until its time-out grew to seconds, then a
// message on another channel that loses its first copy alone: when each
// reached the reader, and when the second was sent. A steady reader is sent
// a small message on a third channel every 0.1 s once the link carries again,
// and acknowledges each as it arrives.
struct BehindABackedOffPiece
{
    double sent = -1.0;
    double tookFirst = -1.0;
    double tookSecond = -1.0;
};

BehindABackedOffPiece SendBehindABackedOffPiece(bool steady)
{
    ReaderOnTheWire wire(12);
    SteppedClockSource& clock = wire.clock;
    ENetNetworkPeer& server = wire.server;
    ENetNetworkPeer& reader = wire.reader;
    const uint32_t serverHost = wire.serverHost;
    const uint32_t readerHost = wire.readerHost;
    const simulated_wire::Path path = wire.path;
    BehindABackedOffPiece seen;
    double now = 0.0;
    bool streaming = false;
    const std::vector<uint8_t> small(100, 0x63);
    const auto run = [&](double seconds) {
        for (int step = 0; step < static_cast<int>(seconds * 100.0); ++step)
        {
            simulated_wire::Advance(0.01);
            clock.Advance(0.01);
            now += 0.01;
            if (streaming && step % 10 == 9)
                server.Send(small.data(), small.size(), PacketPriority::kHigh, PacketReliability::kReliableOrdered, 2,
                            reader.GetOwnAddress(), false);
            for (ENetNetworkPeer* peer : {&server, &reader})
            {
                peer->Pump(0);
                while (NetworkPacket* packet = peer->Receive())
                {
                    if (peer == &reader && packet->data.size() == 700 && seen.tookFirst < 0.0)
                        seen.tookFirst = now;
                    if (peer == &reader && packet->data.size() == 800 && seen.tookSecond < 0.0)
                        seen.tookSecond = now;
                    peer->DeallocatePacket(packet);
                }
                peer->Flush();
            }
        }
    };
    run(2.0);
    // Nothing reaches the reader for 3.5 s: the first message's time-out
    // doubles with each copy lost.
    simulated_wire::Path lossy = path;
    lossy.loss = 1.0;
    simulated_wire::SetPath(serverHost, readerHost, lossy);
    const std::vector<uint8_t> first(700, 0x61);
    server.Send(first.data(), first.size(), PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0,
                reader.GetOwnAddress(), false);
    run(3.5);
    simulated_wire::SetPath(serverHost, readerHost, path);
    streaming = steady;
    run(0.5);
    simulated_wire::LoseNext(serverHost, readerHost, 1);
    const std::vector<uint8_t> second(800, 0x62);
    server.Send(second.data(), second.size(), PacketPriority::kHigh, PacketReliability::kReliableOrdered, 1,
                reader.GetOwnAddress(), false);
    seen.sent = now;
    run(6.0);
    return seen;
}
} // namespace

// Each piece goes again at its own time-out, not at the oldest one's: a
// piece lost once behind a message whose time-out grew to seconds reaches
// the reader a time-out of its own later, long before that message's next
// copy (ENet looks at a peer's time-outs only once its oldest piece is due,
// and such pieces, filling a window, leave a reader that took all it was
// handed with nothing for seconds). So too while the reader acknowledges
// what was sent after the lost piece: it passed the piece over, so the piece
// was lost on the way, not held up in a queue at its link.
TEST(PeerLink, APieceLostOnceGoesAgainAtItsOwnTimeOutBehindOneThatBackedOff)
{
    for (const bool steady : {false, true})
    {
        SCOPED_TRACE(steady ? "a reader acknowledging what follows" : "a reader acknowledging nothing else");
        const BehindABackedOffPiece seen = SendBehindABackedOffPiece(steady);
        ASSERT_GT(seen.tookFirst, 0.0);
        ASSERT_GT(seen.tookSecond, 0.0);
        EXPECT_LT(seen.tookSecond, seen.tookFirst);
        // A time-out on a path of 0.1 s, not the seconds the first one's grew
        // to.
        EXPECT_LT(seen.tookSecond - seen.sent, 1.0);

        const ScopedNetworkFault oldest("timeouts-at-the-oldest");
        const BehindABackedOffPiece held = SendBehindABackedOffPiece(steady);
        ASSERT_GT(held.tookSecond, 0.0);
        EXPECT_GE(held.tookSecond, held.tookFirst);
        EXPECT_GE(held.tookSecond - held.sent, 1.0);
    }
}

// ENet holds what arrives behind a piece lost on the way until that piece
// comes again, and counts it, whole or not, against what one connection may
// hold: past that it refuses every new piece without acknowledging it, the
// lost one too. A reader that takes everything it is handed must still get
// the lost piece and all that waited for it, however much arrived meanwhile.
// Here every copy of a message is lost for ten seconds while the 1.2 MB sent
// right after it arrives and waits.
TEST(PeerLink, AReaderTakesAllThatWaitedBehindAPieceLostOnTheWay)
{
    ReaderOnTheWire wire(15);
    // Time-outs that let the lost message go again for long without closing.
    wire.server.SetTransportTimeouts(0, 1024, 60000, 60000);
    const std::vector<uint8_t> first(700, 0x61);
    const std::vector<uint8_t> after(1000, 0x62);
    constexpr size_t kAfter = 1200;
    double losingUntil = 0.0;
    simulated_wire::SetObserver([&](const simulated_wire::Seen& seen) {
        if (seen.received || seen.fromHost != wire.serverHost || simulated_wire::Now() >= losingUntil ||
            seen.length < 2)
            return;
        const auto net16 = [&](size_t at) { return static_cast<size_t>((seen.data[at] << 8) | seen.data[at + 1]); };
        size_t at = (net16(0) & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) != 0 ? 4 : 2;
        while (at + sizeof(ENetProtocolCommandHeader) <= seen.length)
        {
            const uint8_t command = seen.data[at] & ENET_PROTOCOL_COMMAND_MASK;
            const size_t size = command < ENET_PROTOCOL_COMMAND_COUNT ? enet_protocol_command_size(command) : 0;
            if (size == 0 || at + size > seen.length)
                return;
            const auto field = [&](size_t offset) { return net16(at + offset); };
            size_t length = 0;
            switch (command)
            {
            case ENET_PROTOCOL_COMMAND_SEND_RELIABLE:
                length = field(offsetof(ENetProtocolSendReliable, dataLength));
                // The first message, in whatever the engine frames it with.
                if (length >= first.size() && length < after.size())
                {
                    simulated_wire::LoseNext(wire.serverHost, wire.readerHost, 1);
                    return;
                }
                break;
            case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE:
                length = field(offsetof(ENetProtocolSendUnreliable, dataLength));
                break;
            case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED:
                length = field(offsetof(ENetProtocolSendUnsequenced, dataLength));
                break;
            case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
            case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT:
                length = field(offsetof(ENetProtocolSendFragment, dataLength));
                break;
            default: break;
            }
            at += size + length;
        }
    });
    std::vector<size_t> taken;
    const auto run = [&](double seconds) {
        for (int step = 0; step < static_cast<int>(seconds * 100.0); ++step)
        {
            simulated_wire::Advance(0.01);
            wire.clock.Advance(0.01);
            for (ENetNetworkPeer* peer : {&wire.server, &wire.reader})
            {
                peer->Pump(0);
                while (NetworkPacket* packet = peer->Receive())
                {
                    if (peer == &wire.reader && packet->data.size() >= first.size())
                        taken.push_back(packet->data.size());
                    peer->DeallocatePacket(packet);
                }
                peer->Flush();
            }
        }
    };
    run(2.0);
    losingUntil = simulated_wire::Now() + 10.0;
    ASSERT_TRUE(wire.server.Send(first.data(), first.size(), PacketPriority::kHigh, PacketReliability::kReliableOrdered,
                                 0, wire.reader.GetOwnAddress(), false));
    for (size_t i = 0; i < kAfter; ++i)
        ASSERT_TRUE(wire.server.Send(after.data(), after.size(), PacketPriority::kHigh,
                                     PacketReliability::kReliableOrdered, 0, wire.reader.GetOwnAddress(), false));
    run(10.0);
    EXPECT_TRUE(taken.empty());
    run(20.0);
    simulated_wire::SetObserver(nullptr);
    ASSERT_EQ(taken.size(), kAfter + 1);
    EXPECT_EQ(taken.front(), first.size());
}

// A slow reader's window is what its link carries in two of its path's round
// trips: the link's queue never fills, and an honest sender's small calls
// wait about a path's round trip, however the others keep the link busy.
TEST(PeerLink, AReaderBehindASlowLinkIsHandedWhatItsLinkCarriesInTwoRoundTrips)
{
    const Latencies slow = SlowLink();
    std::printf("[ link     ] 32 KiB/s: median %.3f s, p90 %.3f s, max %.3f s over %zu calls; %llu of %llu datagrams "
                "dropped at the link\n",
                slow.Quantile(0.5), slow.Quantile(0.9), slow.Quantile(1.0), slow.seconds.size(),
                static_cast<unsigned long long>(slow.dropped), static_cast<unsigned long long>(slow.sent));
    EXPECT_FALSE(slow.readerClosed);
    EXPECT_GE(slow.seconds.size(), 95u);
    EXPECT_LT(slow.Quantile(0.5), 0.3);
    EXPECT_LT(slow.Quantile(1.0), 1.0);

    // A window in bytes overfills the link: calls wait behind what ENet sends
    // again.
    const ScopedNetworkFault bytes("window-by-bytes");
    const Latencies filled = SlowLink();
    std::printf("[ link     ] window in bytes: median %.3f s, max %.3f s; %llu of %llu datagrams dropped\n",
                filled.Quantile(0.5), filled.Quantile(1.0), static_cast<unsigned long long>(filled.dropped),
                static_cast<unsigned long long>(filled.sent));
    EXPECT_TRUE(filled.Quantile(0.5) >= 0.3 || filled.Quantile(1.0) >= 1.0);
}

namespace
{
// A server and one device announcing a bandwidth, on the wire at 127.0.N.1
// and 127.0.N.2, with the device's links as a test sets them before it
// connects; a frame of either takes all it was handed.
struct DeviceOnTheWire
{
    DeviceOnTheWire(int site, uint32_t announced, const simulated_wire::Path& up, const simulated_wire::Path& down)
        : serverHost("127.0." + std::to_string(site) + ".1"), deviceHost("127.0." + std::to_string(site) + ".2")
    {
        SetKitLogSink(&QuietOnTheLink);
        simulated_wire::Reset(static_cast<uint64_t>(site));
        EXPECT_TRUE(server.Startup(4, 4, serverHost.c_str(), 0));
        device.SetIncomingBandwidth(announced);
        EXPECT_TRUE(device.Startup(1, 0, deviceHost.c_str(), 0));
        simulated_wire::SetPath(WireHost(deviceHost.c_str()), WireHost(serverHost.c_str()), up);
        simulated_wire::SetPath(WireHost(serverHost.c_str()), WireHost(deviceHost.c_str()), down);
        device.Connect(server.GetOwnAddress(), "", 0);
    }
    ~DeviceOnTheWire() { SetKitLogSink(nullptr); }

    void Advance(double seconds)
    {
        simulated_wire::Advance(seconds);
        clock.Advance(seconds);
    }
    // The messages of more than 1,000 bytes it took.
    static int Frame(ENetNetworkPeer& peer)
    {
        peer.Pump(0);
        int large = 0;
        while (NetworkPacket* packet = peer.Receive())
        {
            large += packet->GetLength() > 1000 ? 1 : 0;
            peer.DeallocatePacket(packet);
        }
        peer.Flush();
        return large;
    }
    simulated_wire::PathRecord Down() const
    {
        return simulated_wire::GetRecord(WireHost(serverHost.c_str()), WireHost(deviceHost.c_str()));
    }

    std::string serverHost;
    std::string deviceHost;
    SteppedClockSource clock{0.0, 1.0};
    ENetNetworkPeer server{clock};
    ENetNetworkPeer device{clock};
};
} // namespace

// A device that announces a small bandwidth keeps it at the server, frame
// after frame: ENet's own recalculation would tell a server without a limit
// of its own that the device has none (0), and the server would pour a whole
// window into the device's link until the device said its own again.
TEST(PeerLink, ADeviceThatAnnouncesItsBandwidthIsNeverTakenForUnlimited)
{
    // A slow uplink: the device's datagrams reach the server apart.
    simulated_wire::Path up;
    up.oneWaySeconds = 0.02;
    up.bytesPerSecond = 2000;
    DeviceOnTheWire wire(12, 20000, up, simulated_wire::Path());
    int known = 0;
    int unlimited = 0;
    // Ten seconds: the device's frames every 33 ms, the server's every 5 ms,
    // each of the server's followed by a look at what it holds of the device.
    for (int millisecond = 1; millisecond <= 10000; ++millisecond)
    {
        wire.Advance(0.001);
        if (millisecond % 33 == 0)
            DeviceOnTheWire::Frame(wire.device);
        if (millisecond % 5 != 0)
            continue;
        DeviceOnTheWire::Frame(wire.server);
        ENetNetworkPeer::TransportState state;
        if (!wire.server.GetTransportState(wire.device.GetOwnAddress(), state))
            continue;
        ++known;
        unlimited += state.incomingBandwidth == 0 ? 1 : 0;
    }
    EXPECT_GT(known, 1500);
    EXPECT_EQ(unlimited, 0) << "of " << known << " looks, the server took the device for unlimited";
}

// A device that announces more than its link carries: the server paces a
// message larger than the window to what the device takes, and its link's
// queue never overflows. Announced again each frame, the device's bandwidth
// had the server's ENet take its own window anew ahead of the pace, and let
// a whole window into the link at once.
TEST(PeerLink, ALargeMessageToADeviceBehindASlowLinkIsLetOutAtItsPace)
{
    simulated_wire::Path down;
    down.oneWaySeconds = 0.025;
    down.bytesPerSecond = 20000;
    down.queueBytes = 8 * 1024;
    // ENet's own window for it: three times its least (12,288 bytes).
    DeviceOnTheWire wire(13, 200000, simulated_wire::Path(), down);
    const std::vector<uint8_t> large(30000, 0x61);
    int sent = 0;
    int taken = 0;
    // What the first message dropped, before the server knew the device's
    // pace (its first window may be ENet's whole).
    uint64_t droppedFirst = 0;
    // Forty seconds of frames of a thirtieth of a second; once connected, a
    // 30,000-byte message every two seconds (a little more than half of what
    // the link carries).
    for (int step = 0; step < 1200; ++step)
    {
        if (step == 150)
            droppedFirst = wire.Down().dropped;
        wire.Advance(1.0 / 30.0);
        taken += DeviceOnTheWire::Frame(wire.device);
        if (wire.server.IsConnected(wire.device.GetOwnAddress()) && step % 60 == 0 && sent < 15)
        {
            wire.server.Send(large.data(), large.size(), PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0,
                             wire.device.GetOwnAddress(), false);
            ++sent;
        }
        DeviceOnTheWire::Frame(wire.server);
    }
    const simulated_wire::PathRecord link = wire.Down();
    EXPECT_EQ(sent, 15);
    EXPECT_EQ(taken, 15);
    EXPECT_EQ(link.dropped, droppedFirst)
        << "of " << link.datagrams << " datagrams, dropped at the device's link once its pace was known";
}

// A device that announces its bandwidth anew while the server paces a large
// message to it: ENet takes its own window from the announcement as it reads
// it, and would let the rest of the message into the device's link at once
// before the server paced it again. The pace holds within a datagram: the
// link's queue never overflows after the announcement.
TEST(PeerLink, ADeviceAnnouncingAnewMidMessageKeepsItsPace)
{
    simulated_wire::Path down;
    down.oneWaySeconds = 0.05;
    down.bytesPerSecond = 20000;
    down.queueBytes = 8 * 1024;
    // Announces nothing at first: ENet's own window is its largest.
    DeviceOnTheWire wire(14, 0, simulated_wire::Path(), down);
    const std::vector<uint8_t> large(60000, 0x61);
    int taken = 0;
    double sentAt = -1.0;
    // What the link dropped before the announcement (the message's first
    // pieces go before the server knows the device's pace).
    uint64_t droppedBefore = 0;
    bool announced = false;
    // Frames of a thirtieth of a second for twelve seconds; once connected a
    // 60,000-byte message (three seconds of the link), and a second into it
    // the device announces a megabyte a second.
    for (int step = 0; step < 360; ++step)
    {
        const double now = step / 30.0;
        wire.Advance(1.0 / 30.0);
        taken += DeviceOnTheWire::Frame(wire.device);
        if (sentAt < 0.0 && now >= 1.0 && wire.server.IsConnected(wire.device.GetOwnAddress()))
        {
            wire.server.Send(large.data(), large.size(), PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0,
                             wire.device.GetOwnAddress(), false);
            sentAt = now;
        }
        if (!announced && sentAt >= 0.0 && now - sentAt >= 1.0)
        {
            droppedBefore = wire.Down().dropped;
            wire.device.SetIncomingBandwidth(1000000);
            announced = true;
        }
        DeviceOnTheWire::Frame(wire.server);
    }
    const simulated_wire::PathRecord link = wire.Down();
    EXPECT_TRUE(announced);
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(link.dropped, droppedBefore)
        << "of " << link.datagrams << " datagrams, dropped at the device's link after it announced anew";
}

// By hand (VELTO_LINK_MATRIX=1): every link of the matrix, its figures.
TEST(PeerLink, TheLinkMatrixByHand)
{
    if (!std::getenv("VELTO_LINK_MATRIX"))
        GTEST_SKIP() << "by hand";
    const char* only = std::getenv("VELTO_LINK_ONLY");
    // VELTO_LINK_FAULT puts that fault in.
    const ScopedNetworkFault fault(std::getenv("VELTO_LINK_FAULT") ? std::getenv("VELTO_LINK_FAULT") : "");
    for (const double roundTrip : {0.1, 0.8})
        for (const double rate : {16.0, 32.0, 64.0, 128.0})
            for (const size_t queue : {8, 16, 32})
            {
                char name[64];
                std::snprintf(name, sizeof(name), "%.0f,%zu,%.0f", rate, queue, roundTrip * 1000);
                if (only != nullptr && std::string(only) != name)
                    continue;
                LinkPlan plan;
                plan.bytesPerSecond = rate * 1024;
                plan.queueBytes = queue * 1024;
                plan.roundTrip = roundTrip;
                plan.crowd = false;
                const Latencies alone = BehindALink(plan);
                plan.crowd = true;
                const Latencies crowd = BehindALink(plan);
                std::printf(
                    "[ matrix   ] %3.0f KiB/s %2zu KiB %3.0f ms: alone median %.3f; crowd median %.3f p90 %.3f max "
                    "%.3f, %zu of %zu arrived, %llu of %llu dropped, most queued %zu%s\n",
                    rate, queue, roundTrip * 1000, alone.Quantile(0.5), crowd.Quantile(0.5), crowd.Quantile(0.9),
                    crowd.Quantile(1.0), crowd.seconds.size(), crowd.calls,
                    static_cast<unsigned long long>(crowd.dropped), static_cast<unsigned long long>(crowd.sent),
                    crowd.mostQueued, crowd.readerClosed ? ", reader closed" : "");
            }
}
