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

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

namespace
{
// The connections' windows the server looked at in one frame in which each
// of eight players sends it `perSender` messages, each answered with a send
// of the server's own to its sender, beside `connections` connections each
// holding a full window and a backlog.
uint64_t WindowsOfAnAnsweredFrame(int connections, int perSender)
{
    SetKitLogSink(&Quiet);
    wire_service::Service service(connections, 1, perSender, true);
    service.Answer();
    // A frame first: what the players acknowledged of their first windows
    // arrives in it.
    service.Prepare();
    service.Frame();
    service.Prepare();
    const uint64_t before = service.Server().CountWindowsLooked();
    EXPECT_EQ(service.Frame(), wire_service::kSenders * perSender);
    SetKitLogSink(nullptr);
    return service.Server().CountWindowsLooked() - before;
}
} // namespace

// A send queued for one connection looks at that connection's window alone,
// and a service at those of the connections something moved for, never at
// every window that waits: a frame's looks grow with its events and sends,
// and with its connections once (as the frame ends).
TEST(PeerWork, ASendOrAServiceLooksAtTheWindowsItMovedAlone)
{
    // 1,000 messages and answers at 64 connections: each answer's
    // recipient, the services' few, each connection at the frame's end.
    const uint64_t busy = WindowsOfAnAnsweredFrame(64, 125);
    EXPECT_LE(busy, 2u * (1000u + 64u));
    // Eight messages and answers at 128 connections: the frame's end looks
    // at each window once, the rest at the senders' alone.
    const uint64_t quiet = WindowsOfAnAnsweredFrame(128, 1);
    EXPECT_LE(quiet, 128u + 4u * 8u);

    // Each send filling every connection's window: the busy frame costs
    // every window for each answer.
    {
        const ScopedNetworkFault every("send-fills-every-window");
        const uint64_t filled = WindowsOfAnAnsweredFrame(64, 125);
        EXPECT_GT(filled, 20u * (1000u + 64u));
        std::printf("[ windows  ] %llu a frame of 1,000 answers at 64 connections; %llu with each send filling "
                    "every window\n",
                    static_cast<unsigned long long>(busy), static_cast<unsigned long long>(filled));
    }
    // Each service filling every window: the quiet frame's services cost
    // every window too.
    const ScopedNetworkFault every("service-fills-every-window");
    const uint64_t serviced = WindowsOfAnAnsweredFrame(128, 1);
    EXPECT_GE(serviced, 2u * 128u);
    std::printf("[ windows  ] %llu a frame of 8 answers at 128 connections; %llu with each service filling every "
                "window\n",
                static_cast<unsigned long long>(quiet), static_cast<unsigned long long>(serviced));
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

// Full of records within their time, the binding's new record takes the
// oldest's place and is handed that record, so the copies it still awaited
// count as read (a reader at the floor whose resends outnumber the records
// was closed for copies it read that nobody followed).
TEST(PeerWork, FullResentRecordsHandTheOldestOnForItsCopies)
{
    constexpr size_t most = 3;
    constexpr uint32_t keepMs = 30000;
    enet_peer::ResentRecords records;
    for (uint32_t key = 0; key < most; ++key)
        records.Note(key, {200 + key, key + 1, 100 * key, false}, most, keepMs);
    enet_peer::Resent evicted;
    EXPECT_LE(records.Note(50, {999, 1, 400, true}, most, keepMs, &evicted), 2u);
    EXPECT_EQ(evicted.length, 200u);
    EXPECT_EQ(evicted.copies, 1u);
    EXPECT_EQ(records.Size(), most);
    enet_peer::Resent taken;
    EXPECT_FALSE(records.TakeCopy(0, taken));
    EXPECT_TRUE(records.TakeCopy(50, taken));
    EXPECT_EQ(taken.length, 999u);
    // Room again: nothing goes.
    enet_peer::Resent none;
    records.Note(60, {10, 1, 500, false}, most, keepMs, &none);
    EXPECT_EQ(none.copies, 0u);
    EXPECT_TRUE(records.TakeCopy(1, taken));
}

// The copies full records let go count as read once the reader acknowledges
// a datagram sent when they went or later (it reads in the order sent), not a
// round trip after their record: a queue ahead of a reader on a 1 s path held
// a burst of copies for five seconds, they counted before it read them, and
// it was closed as slow. A copy let go later but sent earlier is not held
// back by one sent after it; across the wrap of ENet's clock.
TEST(PeerWork, CopiesLetGoCountOnceADatagramAfterThemIsAcknowledged)
{
    enet_peer::AwaitedCopies awaited;
    awaited.Add(UINT32_MAX - 100, 900, 2);
    awaited.Add(UINT32_MAX - 300, 600, 1);
    awaited.Add(200, 70, 1);
    uint64_t bytes = 0;
    uint64_t messages = 0;
    // Acknowledged: what went before them all.
    EXPECT_EQ(awaited.Release(UINT32_MAX - 301, bytes, messages), 0u);
    EXPECT_EQ(bytes, 0u);
    // What went with the earliest: it was read, the later one let go before
    // it waits.
    EXPECT_EQ(awaited.Release(UINT32_MAX - 300, bytes, messages), 1u);
    EXPECT_EQ(bytes, 600u);
    EXPECT_EQ(messages, 1u);
    // An acknowledgement of an older datagram arriving late shows nothing more.
    EXPECT_EQ(awaited.Release(UINT32_MAX - 400, bytes, messages), 0u);
    // Past the wrap: the other two.
    EXPECT_EQ(awaited.Release(250, bytes, messages), 2u);
    EXPECT_EQ(bytes, 1570u);
    EXPECT_EQ(messages, 4u);
    EXPECT_EQ(awaited.Size(), 0u);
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

namespace
{
// What the server looked at while connections came and went beside `held`
// quiet ones, by what happened, leaving out its frames' ends and ENet's
// send passes (each looks at every connection once: what a frame or a
// service costs, not what an event does).
struct ComingAndGoing
{
    // Four players connected, finished their handshake and went (two left,
    // the server closed two).
    uint64_t joinedAndWent = 0;
    // Four connected to ENet and never said hello: their windows ended.
    uint64_t silentExpired = 0;
    // 132 more silent ones: past the handshakes' room the oldest gave way.
    uint64_t gaveWay = 0;
    int connectionsAfter = 0;
    // The server's notices: connections that joined, and that left.
    int joined = 0;
    int left = 0;
};

ComingAndGoing ConnectionsComingAndGoing(int held)
{
    SetKitLogSink(&Quiet);
    simulated_wire::Reset(7);
    SteppedClockSource clock(0.0, 1.0);
    ENetNetworkPeer server(clock);
    EXPECT_TRUE(server.Startup(held + 8, held + 8, "127.0.9.0", 0));
    server.SetTransportTimeouts(600000, 32, 600000, 600000);
    // A server without a bandwidth of its own has ENet tell every connection
    // its bandwidths again a second after each connect and leave: ENet's
    // send to all, not the binding's bookkeeping. One of its own leaves ENet
    // nothing to say.
    server.SetIncomingBandwidth(10 * 1000 * 1000);
    const SystemAddress serverAddress = server.GetOwnAddress();
    const auto hostOf = [](int i) { return "127.9." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250); };
    int hosts = 0;
    uint64_t outside = 0;
    std::map<int, int> seen;
    std::vector<std::unique_ptr<ENetNetworkPeer>> joining;
    std::vector<ENetHost*> silent;
    // One frame of the server's after `seconds`, and of those coming.
    const auto frame = [&](double seconds) {
        simulated_wire::Advance(seconds);
        clock.Advance(seconds);
        for (ENetHost* host : silent)
        {
            ENetEvent event;
            while (enet_host_service(host, &event, 0) > 0)
                if (event.type == ENET_EVENT_TYPE_RECEIVE)
                    enet_packet_destroy(event.packet);
        }
        for (auto& player : joining)
        {
            player->Pump(0);
            while (NetworkPacket* packet = player->Receive())
                player->DeallocatePacket(packet);
            player->Flush();
        }
        const uint64_t before = server.CountCommandsVisited() - server.CountSendPassLooks();
        server.Pump(0);
        while (NetworkPacket* packet = server.Receive())
        {
            ++seen[packet->GetIdentifier()];
            server.DeallocatePacket(packet);
        }
        const uint64_t beforeEnd = server.CountCommandsVisited() - server.CountSendPassLooks();
        server.Flush();
        outside += beforeEnd - before;
    };
    const auto connectPlayers = [&](int count) {
        const int first = static_cast<int>(joining.size());
        for (int i = 0; i < count; ++i)
        {
            joining.push_back(std::make_unique<ENetNetworkPeer>(clock));
            EXPECT_TRUE(joining.back()->Startup(1, 0, hostOf(hosts++).c_str(), 0));
            joining.back()->SetTransportTimeouts(600000, 32, 600000, 600000);
            joining.back()->Connect(serverAddress, "", 0);
        }
        for (int round = 0; round < 200; ++round)
        {
            frame(0.001);
            bool all = true;
            for (size_t i = static_cast<size_t>(first); i < joining.size(); ++i)
                all = all && joining[i]->GetNumberOfConnections() == 1;
            if (all)
                return;
        }
        ADD_FAILURE() << "players did not connect";
    };
    const auto connectSilent = [&](int count) {
        for (int i = 0; i < count; ++i)
        {
            ENetAddress address{};
            enet_address_set_host_ip(&address, hostOf(hosts++).c_str());
            ENetHost* host = enet_host_create(&address, 1, 1, 0, 0);
            ENetAddress to{serverAddress.binaryAddress, serverAddress.port};
            enet_host_connect(host, &to, 1, 0);
            silent.push_back(host);
        }
    };
    const auto closeSilent = [&] {
        for (ENetHost* host : silent)
            enet_host_destroy(host);
        silent.clear();
    };

    // The held ones, 100 at a time (the handshakes' room is 128), then
    // quiet: nothing moves for them.
    for (int first = 0; first < held; first += 100)
        connectPlayers(std::min(100, held - first));
    EXPECT_EQ(server.GetNumberOfConnections(), held);
    std::vector<std::unique_ptr<ENetNetworkPeer>> quiet = std::move(joining);
    joining.clear();

    ComingAndGoing result;
    outside = 0;
    connectPlayers(4);
    joining[0]->CloseConnection(serverAddress, true);
    joining[1]->CloseConnection(serverAddress, true);
    server.CloseConnection(joining[2]->GetOwnAddress(), true);
    server.CloseConnection(joining[3]->GetOwnAddress(), true);
    for (int round = 0; round < 50; ++round)
        frame(0.001);
    EXPECT_EQ(server.GetNumberOfConnections(), held);
    result.joinedAndWent = outside;
    joining.clear();

    // The handshake's window is seconds long: frames of 50 ms for 7 s.
    outside = 0;
    connectSilent(4);
    for (int round = 0; round < 140; ++round)
        frame(0.05);
    result.silentExpired = outside;
    closeSilent();

    outside = 0;
    connectSilent(132);
    for (int round = 0; round < 5; ++round)
        frame(0.001);
    result.gaveWay = outside;
    closeSilent();
    result.connectionsAfter = server.GetNumberOfConnections();
    result.joined = seen[kPacketNewIncomingConnection];
    result.left = seen[kPacketDisconnectionNotification];
    quiet.clear();
    server.Shutdown(0);
    SetKitLogSink(nullptr);
    return result;
}
} // namespace

// Connections coming and going beside 8 or 256 held ones: each connect, its
// handshake and its close, each handshake window that ends and each that
// gives way to a newer one costs the same look however many are held (the
// connections are counted as they change, found by address and by their
// order, their handshakes by order and by when their windows end). Each walk
// of them put back makes the same events cost what is held.
TEST(PeerWork, ConnectsHandshakesAndClosesCostTheSameHoweverManyConnectionsAreHeld)
{
    const auto flat = [](uint64_t few, uint64_t many) { return static_cast<double>(many) <= 1.5 * few + 20; };
    const ComingAndGoing few = ConnectionsComingAndGoing(8);
    const ComingAndGoing many = ConnectionsComingAndGoing(256);
    EXPECT_EQ(few.connectionsAfter, 8);
    EXPECT_EQ(many.connectionsAfter, 256);
    // The silent ones never joined; of the four that did, two left.
    EXPECT_EQ(many.joined, 256 + 4);
    EXPECT_EQ(many.left, 2);
    std::printf("[ visits   ] joined and went %llu / %llu, silent expired %llu / %llu, gave way %llu / %llu (8 / 256 "
                "held)\n",
                static_cast<unsigned long long>(few.joinedAndWent), static_cast<unsigned long long>(many.joinedAndWent),
                static_cast<unsigned long long>(few.silentExpired), static_cast<unsigned long long>(many.silentExpired),
                static_cast<unsigned long long>(few.gaveWay), static_cast<unsigned long long>(many.gaveWay));
    EXPECT_TRUE(flat(few.joinedAndWent, many.joinedAndWent));
    EXPECT_TRUE(flat(few.silentExpired, many.silentExpired));
    EXPECT_TRUE(flat(few.gaveWay, many.gaveWay));

    for (const NetworkFaultEntry& entry : kBookkeepingFaults)
    {
        // The lanes' own walk is theirs to count (SendLanesTests).
        if (entry.fault == NetworkFault::kMarkersWalked)
            continue;
        const ScopedNetworkFault fault(entry.name);
        const ComingAndGoing walkedFew = ConnectionsComingAndGoing(8);
        const ComingAndGoing walked = ConnectionsComingAndGoing(256);
        EXPECT_EQ(walked.connectionsAfter, 256) << entry.name;
        std::printf("[ visits   ] %s: %llu / %llu, %llu / %llu, %llu / %llu\n", entry.name,
                    static_cast<unsigned long long>(walkedFew.joinedAndWent),
                    static_cast<unsigned long long>(walked.joinedAndWent),
                    static_cast<unsigned long long>(walkedFew.silentExpired),
                    static_cast<unsigned long long>(walked.silentExpired),
                    static_cast<unsigned long long>(walkedFew.gaveWay),
                    static_cast<unsigned long long>(walked.gaveWay));
        EXPECT_FALSE(flat(walkedFew.joinedAndWent, walked.joinedAndWent) &&
                     flat(walkedFew.silentExpired, walked.silentExpired) && flat(walkedFew.gaveWay, walked.gaveWay))
            << entry.what;
    }
}
