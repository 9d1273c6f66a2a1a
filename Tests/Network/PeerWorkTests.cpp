// The ENet binding's work grows with what moves, never with what waits: it
// counts the ENet commands it looks at (in the datagrams ENet sends and
// receives, and in ENet's lists) and the connections whose figures it reads,
// and a frame's count is held to a small multiple of its events and
// connections however full the windows are. A count, not a time, so a walk
// of what waits brought back fails on any machine, loaded or not. ENet runs on the simulated wire (this program
// supplies its sockets and clock).
#include "Runtime/Network/Kit/ENetPeerInternal.h"
#include "Runtime/Network/Kit/FaultSeam.h"
#include "Runtime/Network/Kit/KitLog.h"
#include "Tests/Network/WireService.h"

#include <gtest/gtest.h>

namespace
{
void Quiet(KitLogLevel, const std::string&)
{
}

// The commands the server looked at in one frame of 1,000 incoming messages
// (eight players' 125 each), beside 64 connections each holding a full window
// of 20-byte messages that nobody acknowledges.
uint64_t VisitsOfAFrame(ENetNetworkPeer::TransportState& window)
{
    SetKitLogSink(&Quiet);
    wire_service::Service service(64, 1, 125, false);
    EXPECT_TRUE(service.Server().GetTransportState(service.Player(40).GetOwnAddress(), window));
    service.Prepare();
    const uint64_t before = service.Server().CountCommandsVisited();
    EXPECT_EQ(service.Frame(), 1000);
    SetKitLogSink(nullptr);
    return service.Server().CountCommandsVisited() - before;
}
// One player sending to the server over the simulated wire, quiet.
struct OnePlayer
{
    // First, so the wire is quiet from its start to its end.
    struct QuietLog
    {
        QuietLog() { SetKitLogSink(&Quiet); }
        ~QuietLog() { SetKitLogSink(nullptr); }
    } quiet;

    void Round()
    {
        player.Pump(0);
        player.Flush();
        service.Frame();
    }

    // ENet's time moves on and the player sends its lost pieces again, the
    // first of them lost once more: the commands the server looked at in the
    // frame they arrived in (a frame that hands nothing up).
    uint64_t VisitsOfAResend()
    {
        simulated_wire::Advance(5.0);
        simulated_wire::LoseNext(from, server.binaryAddress, 1);
        player.Pump(0);
        player.Flush();
        const uint64_t before = service.Server().CountCommandsVisited();
        EXPECT_EQ(service.Frame(), 0);
        return service.Server().CountCommandsVisited() - before;
    }

    wire_service::Service service{1, 1, 0, false};
    ENetNetworkPeer& player = service.Player(0);
    const SystemAddress server = service.Server().GetOwnAddress();
    const uint32_t from = player.GetOwnAddress().binaryAddress;
};
} // namespace

TEST(PeerWork, AFramesWorkGrowsWithItsEventsNotWithTheWindowsThatWait)
{
    ENetNetworkPeer::TransportState window;
    const uint64_t visits = VisitsOfAFrame(window);
    // Each connection holds a window: 20-byte messages, more than 200 of them.
    EXPECT_GE(window.windowBytes, 200u * 20u);
    // Each message arrives and is acknowledged once: a few commands each, and
    // the connections at most a few times.
    EXPECT_LE(visits, 4u * (1000u + 64u));

    // ENet's lists walked after every event, and every connection's
    // unfinished packets counted again: the same frame costs every window,
    // again and again.
    const ScopedNetworkFault walk("figures-per-event");
    const uint64_t walked = VisitsOfAFrame(window);
    EXPECT_GT(walked, 100u * (1000u + 64u));
    std::printf("[ visits   ] %llu a frame; %llu with ENet's lists walked after every event\n",
                static_cast<unsigned long long>(visits), static_cast<unsigned long long>(walked));
}

// A packet two of whose pieces were lost waits at the head of its channel,
// and the 500 small messages its sender sent after it wait behind it. When
// one of the two is sent again and arrives, its packet is found in ENet's
// list without a walk past those messages.
TEST(PeerWork, APieceOfAPacketHeldBackIsFoundWithoutWalkingWhatWaitsBehindIt)
{
    OnePlayer one;
    wire_service::Service& service = one.service;
    ENetNetworkPeer& player = one.player;
    const SystemAddress server = one.server;
    const uint32_t from = one.from;
    const auto round = [&] { one.Round(); };
    round();
    // 30,000 bytes: 22 pieces of ENet's, a datagram each; the first two lost.
    simulated_wire::LoseNext(from, server.binaryAddress, 2);
    const std::vector<uint8_t> large(30000, 0x17);
    player.Send(large.data(), large.size(), PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0, server,
                false);
    for (int i = 0; i < 500; ++i)
        player.Send(wire_service::kSmall.data(), wire_service::kSmall.size(), PacketPriority::kHigh,
                    PacketReliability::kReliableOrdered, 0, server, false);
    for (int i = 0; i < 100; ++i)
        round();
    ENetNetworkPeer::TransportState state;
    ASSERT_TRUE(service.Server().GetTransportState(player.GetOwnAddress(), state));
    const size_t held = state.unfinishedArrived;
    EXPECT_GE(held, 19u * 1000);
    // ENet's time moves on: the player sends the two again, the first lost.
    const uint64_t visits = one.VisitsOfAResend();
    ASSERT_TRUE(service.Server().GetTransportState(player.GetOwnAddress(), state));
    // The piece arrived, and its packet is still not whole.
    EXPECT_GT(state.unfinishedArrived, held);
    EXPECT_LT(visits, 100u);
    std::printf("[ visits   ] %llu for a piece whose packet 500 messages wait behind\n",
                static_cast<unsigned long long>(visits));
}

namespace
{
// Two packets of 3,000 bytes (three of ENet's pieces each) whose first pieces
// were lost, with 250 small messages behind each: the first packet holds its
// channel, and the second waits in the middle of what waits. Both pieces
// are sent again and the first packet's copy lost: the commands the server
// looked at in the frame the second's piece arrived in, and what it holds of
// packets not yet whole before and after.
struct DeepPiece
{
    uint64_t visits = 0;
    size_t heldBefore = 0;
    size_t heldAfter = 0;
};

DeepPiece APieceArrivingDeepInItsChannel()
{
    OnePlayer one;
    wire_service::Service& service = one.service;
    ENetNetworkPeer& player = one.player;
    const SystemAddress server = one.server;
    const uint32_t from = one.from;
    const auto round = [&] { one.Round(); };
    const auto send = [&](const std::vector<uint8_t>& data) {
        player.Send(data.data(), data.size(), PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0, server,
                    false);
    };
    const std::vector<uint8_t> large(3000, 0x17);
    round();
    for (int packet = 0; packet < 2; ++packet)
    {
        simulated_wire::LoseNext(from, server.binaryAddress, 1);
        send(large);
        round();
        for (int i = 0; i < 250; ++i)
            send(wire_service::kSmall);
        for (int i = 0; i < 20; ++i)
            round();
    }
    DeepPiece result;
    ENetNetworkPeer::TransportState state;
    EXPECT_TRUE(service.Server().GetTransportState(player.GetOwnAddress(), state));
    result.heldBefore = state.unfinishedArrived;
    result.visits = one.VisitsOfAResend();
    EXPECT_TRUE(service.Server().GetTransportState(player.GetOwnAddress(), state));
    result.heldAfter = state.unfinishedArrived;
    return result;
}
} // namespace

// A piece sent again whose packet waits in the middle of its channel (a lost
// piece ahead holds everything back, and more arrived after it) is found
// where ENet keeps it without a walk past what waits on either side.
TEST(PeerWork, APieceOfAPacketDeepInItsChannelIsFoundWithoutAWalk)
{
    const DeepPiece deep = APieceArrivingDeepInItsChannel();
    // The second packet is whole (still behind the first): only the first's
    // two pieces are held.
    EXPECT_GT(deep.heldAfter, 0u);
    EXPECT_LT(deep.heldAfter, deep.heldBefore);
    EXPECT_LT(deep.visits, 100u);

    // Found by a walk from both ends: 250 messages on each side of it.
    const ScopedNetworkFault walk("pieces-found-by-walk");
    const DeepPiece walked = APieceArrivingDeepInItsChannel();
    EXPECT_EQ(walked.heldAfter, deep.heldAfter);
    EXPECT_GT(walked.visits, 400u);
    std::printf("[ visits   ] %llu for a piece whose packet waits between 500 messages; %llu by a walk\n",
                static_cast<unsigned long long>(deep.visits), static_cast<unsigned long long>(walked.visits));
}

// A connection's records of resent pieces: a slow reader's resends keep
// them full, and each acknowledgement of a resent piece makes one. Making a
// record looks at no more of them than expire, whatever waits; they expire
// oldest first, and a renewed record counts from its renewal.
TEST(PeerWork, ResentRecordsExpireFromTheOldestWithoutLookingAtTheRest)
{
    constexpr size_t most = 500;
    constexpr uint32_t keepMs = 10000;
    const auto record = [](uint32_t atMs) { return enet_peer::Resent{100, 1, atMs, false}; };
    const auto fill = [&](enet_peer::ResentRecords& records) {
        size_t looks = 0;
        for (uint32_t key = 0; key < most; ++key)
            looks += records.Note(key, record(key), most, keepMs);
        // Full: 2,000 more within the records' time, each refused.
        for (uint32_t key = most; key < most + 2000; ++key)
            looks += records.Note(key, record(1000), most, keepMs);
        return looks;
    };

    enet_peer::ResentRecords records;
    EXPECT_LE(fill(records), 2u * (most + 2000));
    EXPECT_EQ(records.Size(), most);
    enet_peer::Resent taken;
    EXPECT_FALSE(records.TakeCopy(most + 10, taken));
    // Record 7 renewed at 5,000 ms with two copies: it outlives 0 to 499.
    records.Note(7, {100, 2, 5000, true}, most, keepMs);
    // At 10,250 ms the first 250 but 7 have expired: a new record lets
    // them go (one look each) and is made.
    EXPECT_LE(records.Note(9000, record(10250), most, keepMs), 252u);
    EXPECT_FALSE(records.TakeCopy(100, taken));
    EXPECT_TRUE(records.TakeCopy(300, taken));
    EXPECT_EQ(taken.atMs, 300u);
    // The renewed one is read twice, then it is gone.
    EXPECT_TRUE(records.TakeCopy(7, taken));
    EXPECT_TRUE(taken.last);
    EXPECT_TRUE(records.TakeCopy(7, taken));
    EXPECT_FALSE(records.TakeCopy(7, taken));
    // Not full: a record is made at one look, nothing expired let go.
    EXPECT_EQ(records.Note(9001, record(60000), most, keepMs), 1u);
    // 249 expired (7 was renewed), 300 and 7 taken, two made.
    EXPECT_EQ(records.Size(), most - 249 - 2 + 2);

    // Swept whole whenever full: each refused record looks at every one.
    const ScopedNetworkFault swept("resent-swept");
    enet_peer::ResentRecords sweeping;
    EXPECT_GE(fill(sweeping), most * 2000);
}

namespace
{
// The server's work for each event of a frame of 1,000 incoming messages
// (eight players' 125 each) at `connections` connections, each holding a
// window of the server's messages that nobody acknowledges.
double VisitsPerEvent(int connections)
{
    SetKitLogSink(&Quiet);
    wire_service::Service service(connections, 1, 125, false);
    // A frame first: what the players sent as they connected is taken.
    service.Frame();
    service.Prepare();
    const uint64_t before = service.Server().CountCommandsVisited();
    const int events = service.Frame();
    SetKitLogSink(nullptr);
    EXPECT_EQ(events, 1000) << connections << " connections";
    return static_cast<double>(service.Server().CountCommandsVisited() - before) / std::max(events, 1);
}
} // namespace

// ENet's send pass looks at every peer it holds: a frame sends a few times
// (its drain and its flush), never once for each event, so the work of each
// event stays as it is from 8 connections to 128.
TEST(PeerWork, AFramesWorkForEachEventStaysFlatFrom8To128Connections)
{
    const double few = VisitsPerEvent(8);
    const double many = VisitsPerEvent(128);
    EXPECT_LE(many / few, 1.5) << few << " at 8, " << many << " at 128";

    // A send pass after every event: each event walks every connection.
    const ScopedNetworkFault fault("send-pass-per-event");
    const double fewWalked = VisitsPerEvent(8);
    const double manyWalked = VisitsPerEvent(128);
    EXPECT_GT(manyWalked / fewWalked, 5.0) << fewWalked << " at 8, " << manyWalked << " at 128";
    std::printf("[ visits   ] %.2f an event at 8 connections, %.2f at 128 (%.2f); a send pass after each event: "
                "%.2f and %.2f\n",
                few, many, many / few, fewWalked, manyWalked);
}

// Messages that arrive while the server handles a frame's messages (each
// one the server takes has a player send another at once) wait for the
// next frame's drain: a frame walks ENet's peers a few times, whatever
// trickles in meanwhile.
TEST(PeerWork, WhatArrivesWhileAFrameHandlesItsMessagesWaitsForTheNextDrain)
{
    SetKitLogSink(&Quiet);
    constexpr int kConnections = 128;
    constexpr int kMessages = 200;
    wire_service::Service service(kConnections, 1, 0, false);
    ENetNetworkPeer& server = service.Server();
    int sent = 0;
    const auto sendOne = [&] {
        ENetNetworkPeer& player = service.Player(static_cast<size_t>(sent % wire_service::kSenders));
        player.Send(wire_service::kSmall.data(), wire_service::kSmall.size(), PacketPriority::kHigh,
                    PacketReliability::kReliableOrdered, 0, server.GetOwnAddress(), false);
        player.Flush();
        ++sent;
    };
    sendOne();
    const uint64_t before = server.CountCommandsVisited();
    int taken = 0;
    int frames = 0;
    for (; taken < kMessages && frames < 2 * kMessages; ++frames)
    {
        while (NetworkPacket* packet = server.Receive())
        {
            ++taken;
            server.DeallocatePacket(packet);
            if (sent < kMessages)
                sendOne();
        }
        server.Flush();
    }
    const uint64_t visits = server.CountCommandsVisited() - before;
    SetKitLogSink(nullptr);
    EXPECT_EQ(taken, kMessages);
    // A frame: its drain's two send passes and its flush's one over every
    // connection, each window's figures once, and a few looks for each
    // message it took.
    EXPECT_LE(visits, 6u * (kConnections + 1) * static_cast<uint64_t>(frames) + 8u * kMessages) << frames << " frames";
    std::printf("[ visits   ] %llu in %d frames for %d messages arriving one by one at %d connections\n",
                static_cast<unsigned long long>(visits), frames, taken, kConnections);
}

// More datagrams than ENet's receive pass takes wait at the server's socket
// (300 pings, which no event reports): one frame reads them all.
TEST(PeerWork, AFrameReadsEveryDatagramWaitingAtTheSocket)
{
    OnePlayer one;
    one.Round();
    const std::string server = "127.0.1.0";
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(one.player.Ping(server.c_str(), one.server.port));
    one.service.Frame();
    int pongs = 0;
    one.player.Pump(0);
    while (NetworkPacket* packet = one.player.Receive())
    {
        pongs += packet->GetIdentifier() == kPacketPong ? 1 : 0;
        one.player.DeallocatePacket(packet);
    }
    EXPECT_EQ(pongs, 300);
}

// Each of 240 players sends the server four messages of 1,000 bytes at once
// (a datagram each: what ENet's least window lets out before the server
// acknowledges; 960 datagrams, about 1.7 MB as the kernel counts them, where
// ENet's own buffer would hold under 300) before the server's next frame.
// Its socket, sized for its connections, holds them all, and the frame
// takes them all.
TEST(PeerWork, TheServersSocketHoldsWhatItsConnectionsSendBetweenTwoFrames)
{
    SetKitLogSink(&Quiet);
    constexpr int kPlayers = 240;
    wire_service::Service service(kPlayers, 1, 0, false);
    service.Frame();
    simulated_wire::ModelReceiveBuffers(true);
    const std::vector<uint8_t> message(1000, 0x33);
    const SystemAddress server = service.Server().GetOwnAddress();
    for (int i = 0; i < kPlayers; ++i)
    {
        ENetNetworkPeer& player = service.Player(static_cast<size_t>(i));
        for (int k = 0; k < 4; ++k)
            player.Send(message.data(), message.size(), PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0,
                        server, false);
        player.Flush();
    }
    const int taken = service.Frame();
    const uint64_t drops = simulated_wire::CountReceiveBufferDrops(server.binaryAddress, server.port);
    simulated_wire::ModelReceiveBuffers(false);
    SetKitLogSink(nullptr);
    EXPECT_EQ(drops, 0u);
    EXPECT_EQ(taken, 4 * kPlayers);
}
