// The ENet binding's work grows with what moves, never with what waits: it
// counts the ENet commands it looks at (in the datagrams ENet sends and
// receives, and in ENet's lists) and the connections whose figures it reads,
// and a frame's count is held to a small multiple of its events and
// connections however full the windows are. A count, not a time, so a walk
// of what waits brought back fails on any machine, loaded or not. ENet runs on the simulated wire (this program
// supplies its sockets and clock).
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
