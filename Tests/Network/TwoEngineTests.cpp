// Engines connected over loopback: each velto-netpeer process runs one
// engine on the net-views folder; the test steps them alternately in loops
// bounded by frame counts and reads their script messages and log lines.
// Engine start-up costs most of a case, so a case follows one set of engines
// through several steps.
#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/ENetNetworkPeer.h"
#include "Runtime/Network/Kit/LightweightDatabase.h"
#include "Runtime/Network/Kit/PacketIdentifiers.h"
#include "Runtime/Network/Kit/Packets.h"
#include "Runtime/Network/StatePacker.h"
#include "Runtime/Utilities/Clock.h"
#include "Tests/Network/DatagramRelay.h"
#include "Tests/Network/NetPeerHarness.h"
#include "Tools/velto-netd/MasterServerTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
// Checks that a peer's output holds a text and, on failure, prints the peer's name, the missing
// text and its full transcript. It is a macro so that GoogleTest reports the line of the calling
// check; it is non-fatal, so the steps after a missing line still run.
#define EXPECT_SAW(peer, text)                                                                                         \
    EXPECT_TRUE((peer).Saw(text)) << (peer).Name() << " lacks '" << (text) << "':\n" << (peer).Transcript()

// Follows a server with a single slot through its life: the slot is taken, a second client is
// refused, the first leaves, the second gets in, and the server's process is killed. The steps
// depend on each other, since each starts from the connections the previous one left.
TEST(TwoEngines, ConnectFillDisconnectReuseAndLoseTheServer)
{
    // The two clients are given a timeout because the last step waits for one of them to notice a
    // dead server. The server gets none, as it is the one that is killed.
    NetPeerProcess server("server", {"--debug", "2"});
    NetPeerProcess client("client", {"--timeout", "400"});
    NetPeerProcess second("second client", {"--timeout", "400"});
    ASSERT_TRUE(server.IsReady() && client.IsReady() && second.IsReady());

    // The port is known only after the server has started, so the address used by both clients is
    // built from the returned number. It holds the server's address, its port and the loopback
    // address the client binds to.
    const int port = StartServer(server, "server 1 127.0.0.2");
    ASSERT_GT(port, 0) << server.Transcript();
    EXPECT_SAW(server, "log: [net] OnServerInitialized 0");
    const std::string address = "127.0.0.2 " + std::to_string(port) + " 127.0.0.3";
    // The "0" answers the command alone: the attempt has begun. Whether it succeeds is told later
    // by a script message, which is why each connect is followed by a stepping loop.
    EXPECT_EQ(NetPeerProcess::ValueAfter(client.Run("connect " + address), "connect "), "0");
    EXPECT_TRUE(StepUntil({&client, &server}, 200, [&] { return client.Saw("[net] OnConnectedToServer"); }))
        << client.Transcript();
    // A second wait, because the two sides hear of the connection in their own frames: the client
    // may already report success while the server has not yet told its scripts about player 1.
    EXPECT_TRUE(StepUntil({&client, &server}, 50, [&] { return server.Saw("[net] OnPlayerConnected 1"); }))
        << server.Transcript();
    // Role 2 is a client and role 1, checked on the server further down, a server. Two batches of
    // 50 give this player 100 view IDs to start with, which the server's log line confirms from
    // its side.
    EXPECT_EQ(NetPeerProcess::ValueAfter(client.Run("state"), "state "), "role 2 own 1 players 1 batches 2 size 50");
    EXPECT_SAW(server, "log: Allocated 2 batches of size 50 for player 1");

    // A one-connection server refuses a second client.
    EXPECT_EQ(NetPeerProcess::ValueAfter(second.Run("connect " + address), "connect "), "0");
    EXPECT_TRUE(StepUntil({&second, &server}, 200, [&] { return second.Saw("[net] OnFailedToConnect 18"); }))
        << second.Transcript();
    EXPECT_SAW(second, "The system we attempted to connect to is not accepting new connections.");

    // The first client leaves; its slot takes the next client.
    client.Run("disconnect");
    // The message is expected without stepping the client, so it must come out while the
    // disconnect command itself runs. Code 19 marks a disconnect the peer asked for; the lost
    // connection at the end of the test brings 20.
    EXPECT_SAW(client, "log: [net] OnDisconnectedFromServer 19");
    EXPECT_TRUE(StepUntil({&server}, 100, [&] { return server.Saw("[net] OnPlayerDisconnected 1"); }))
        << server.Transcript();
    // With the player gone the server must also hold no batches. If the count stayed at 2, the
    // leaving player's view-ID batches would still be booked to it.
    EXPECT_EQ(NetPeerProcess::ValueAfter(server.Run("state"), "state "), "role 1 own 0 players 0 batches 0 size 50");
    // The refused client is reset with a disconnect before it tries again, so the second attempt
    // starts from a closed state and not on top of the failed one.
    second.Run("disconnect");
    EXPECT_EQ(NetPeerProcess::ValueAfter(second.Run("connect " + address), "connect "), "0");
    EXPECT_TRUE(StepUntil({&second, &server}, 200, [&] { return second.Saw("[net] OnConnectedToServer"); }))
        << second.Transcript();
    // The slot is reused but the number is not: the new player is 2 although player 1 has left.
    EXPECT_TRUE(StepUntil({&server}, 50, [&] { return server.Saw("[net] OnPlayerConnected 2"); }))
        << server.Transcript();

    // The server's process dies: the client times out (each frame waits on
    // the socket for at most 20 ms, so the frames bound the wait).
    server.Kill();
    // Real time has to pass for the timeout, so this loop uses frames that wait and not StepUntil.
    // At most 100 rounds of 5 frames of 20 ms are run, which is 10 s; the loop ends sooner when
    // the message appears.
    for (int i = 0; i < 100 && !second.Saw("[net] OnDisconnectedFromServer 20"); ++i)
        second.Run("waited-frames 5 20");
    EXPECT_SAW(second, "log: The server has disconnected from the client. Most likely the server has shut down.");
    EXPECT_SAW(second, "log: [net] OnDisconnectedFromServer 20");
}

// Covers two ways a connect can fail, told apart by their codes: a server that answers with a
// refusal (23) and an address that stays silent (15). It ends with the server quitting while it
// still runs a game.
TEST(TwoEngines, AWrongPasswordAndAPortWithoutAServerAreRefused)
{
    NetPeerProcess server("server");
    NetPeerProcess client("client");
    ASSERT_TRUE(server.IsReady() && client.IsReady());
    const int port = StartServer(server, "server 4 127.0.0.2 opensesame");
    ASSERT_GT(port, 0) << server.Transcript();
    EXPECT_EQ(NetPeerProcess::ValueAfter(
                  client.Run("connect 127.0.0.2 " + std::to_string(port) + " 127.0.0.3 badpass42"), "connect "),
              "0");
    EXPECT_TRUE(StepUntil({&client, &server}, 200, [&] { return client.Saw("[net] OnFailedToConnect 23"); }))
        << client.Transcript();
    EXPECT_SAW(client, "The remote system is using a password and has refused our connection because we did not set "
                       "the correct password.");
    // Both passwords are looked for in both transcripts: the one the server was started with and
    // the wrong one the client sent. Either side could leak either of them.
    EXPECT_FALSE(client.Saw("opensesame") || client.Saw("badpass42") || server.Saw("badpass42") ||
                 server.Saw("opensesame"))
        << "passwords stay out of the log";

    // A bound socket that never answers: the connect window runs out.
    const int silent = socket(AF_INET, SOCK_DGRAM, 0);
    // The socket must stay bound while nobody reads it. Datagrams to an unbound port could be
    // answered with a port-unreachable error, which would end the attempt in another way than by
    // running out of time.
    ASSERT_GE(silent, 0);
    // The port is left at zero so that the system picks a free one. It is read back with
    // getsockname after the bind and turned to host byte order for the connect command.
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = inet_addr("127.0.0.2");
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&at), sizeof(at)), 0);
    socklen_t length = sizeof(at);
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&at), &length), 0);
    client.Run("disconnect");
    EXPECT_EQ(NetPeerProcess::ValueAfter(
                  client.Run("connect 127.0.0.2 " + std::to_string(ntohs(at.sin_port)) + " 127.0.0.3"), "connect "),
              "0");
    // Only the client is stepped, as there is no engine at the other end. Code 15 stands for an
    // attempt that got no answer at all.
    EXPECT_TRUE(StepUntil({&client}, 200, [&] { return client.Saw("[net] OnFailedToConnect 15"); }))
        << client.Transcript();
    EXPECT_SAW(client, "Are you sure the server can be connected to?");
    close(silent);

    // The player's clean-up resets the networking: the server's scripts hear
    // the disconnect.
    EXPECT_EQ(server.Count("[net] OnDisconnectedFromServer 19"), 0);
    // The count was zero just before this call, so the single line found afterwards must come from
    // quitting and not from an earlier step.
    server.Quit();
    EXPECT_EQ(server.Count("log: [net] OnDisconnectedFromServer 19"), 1) << server.Transcript();
}

// A state packet for scene view `id` as a peer could craft it: a body's
// position and velocity, coded against an empty record (an initial state) or
// plainly.
std::string CraftedBodyState(uint32_t id, bool initial, Vector3f position, Vector3f velocity)
{
    BitStream stream;
    StateHeader header;
    header.viewID = NetworkViewID::Scene(id);
    header.initial = initial;
    // The header goes first and names the view and the kind of state. The receiver needs both
    // before it can make sense of the packed values behind it.
    WriteStateHeader(stream, header);
    {
        // The record starts empty and there is no previous one to compare with (null and 0), so
        // the values are packed without relying on anything the receiver holds. The inner block
        // ends the packer before the stream's bytes are read below.
        std::vector<uint8_t> record;
        StatePacker packer(stream, &record, nullptr, 0, false);
        Quaternionf rotation = Quaternionf::identity();
        Vector3f angular(0, 0, 0);
        // The order is part of the format: position, rotation, velocity, angular velocity.
        // Rotation and angular velocity are the identity and zero, so when a crafted state is
        // refused, the cause can only be the position or the velocity passed in.
        packer.SerializeVector3(position, 0.00001f);
        packer.SerializeQuaternion(rotation, 0.0001f);
        packer.SerializeVector3(velocity, 0.00001f);
        packer.SerializeVector3(angular, 0.00001f);
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < stream.GetNumberOfBytesUsed(); ++i)
    {
        // High half of the byte first, then the low half: 0xa7 becomes "a7". The raw command takes
        // its bytes in this form.
        hex += kDigits[stream.GetData()[i] >> 4];
        hex += kDigits[stream.GetData()[i] & 15];
    }
    return hex;
}

// Asks a peer for the state of the object a view observes, as one line of text. Callers compare
// the start of it with rfind(text, 0) == 0, because further fields such as the record sizes follow
// the transform.
std::string Observed(NetPeerProcess& peer, int id)
{
    return NetPeerProcess::ValueAfter(peer.Run("observed " + std::to_string(id)), "observed ");
}

// Follows view states from the server to its clients for several kinds of views, then has the
// server send states a client must not accept. The clients' observed values show what arrived; the
// server's log lines, counted before and after a step, show what was sent.
TEST(TwoEngines, ViewStatesReachTheClientsAndPeerStatesAreChecked)
{
    // The test counts the log lines written for single state packets, so it runs the peers with
    // debug output turned on.
    NetPeerProcess server("server", {"--debug", "2"});
    NetPeerProcess client("client", {"--debug", "2"});
    NetPeerProcess second("second client", {"--debug", "2"});
    ASSERT_TRUE(server.IsReady() && client.IsReady() && second.IsReady());
    const int port = StartServer(server, "server 4 127.0.0.2");
    ASSERT_GT(port, 0) << server.Transcript();
    // 4294967295 has all 32 bits set, one for each of the groups 0 to 31, so no view is held back
    // by its group.
    server.Run("send-groups 4294967295");
    const std::string address = "127.0.0.2 " + std::to_string(port) + " 127.0.0.3";
    // The body's view exists on the client before the server sends it.
    client.Run("view-add 20 1 Rigidbody");
    // View 30 is added on the client and not on the server. The server therefore sends no state
    // for it by itself, and the crafted update further down is the first the client hears about
    // this view.
    client.Run("view-add 30 1");
    client.Run("view-add 40 2");
    client.Run("view-add 60 1 Animation");
    server.Run("view-add 20 1 Rigidbody");
    server.Run("view-add 60 1 Animation");
    server.Run("view-add 40 2");
    server.Run("move 1 1.5 2 -3");
    // 0, 0.6, 0, 0.8 is a rotation of length one (0.36 + 0.64 = 1), so normalising it leaves the
    // digits as they are and they can be compared as text.
    server.Run("rotate 1 0 0.6 0 0.8");
    EXPECT_EQ(NetPeerProcess::ValueAfter(client.Run("connect " + address), "connect "), "0");
    EXPECT_TRUE(StepUntil({&client, &server}, 200, [&] { return server.Saw("[net] OnPlayerConnected 1"); }))
        << server.Transcript();

    // Synchronisation 1: the initial state first, then updates of what moved.
    const std::string viewA = "pos 1.5 2 -3 rot 0 0.6 0 0.8 scale 1 1 1";
    // The server is stepped first, so a state it sends can be picked up by the client in the same
    // round. The comparison covers position, rotation and scale and leaves the rest of the line
    // open.
    EXPECT_TRUE(StepUntil({&server, &client}, 50, [&] { return Observed(client, 1).rfind(viewA, 0) == 0; }))
        << Observed(client, 1) << "\n"
        << client.Transcript();
    // One client has joined, so exactly one initial state is expected for this view. The same
    // count must be 2 once the second client has come.
    EXPECT_EQ(
        server.Count("log: Sending generic initial state update, broadcast on, view ID 'SceneID: 1 Level Prefix: 0'"),
        1);
    server.Run("move 1 4 5 6");
    // The space at the end of the text matters: without it "pos 4 5 6" would also match a position
    // such as 4 5 61.
    EXPECT_TRUE(StepUntil({&server, &client}, 50, [&] { return Observed(client, 1).rfind("pos 4 5 6 ", 0) == 0; }))
        << client.Transcript();
    EXPECT_FALSE(client.Saw("no initial state has ever been sent"));
    const std::string updates = "log: Sending generic state update, broadcast on, view ID 'SceneID: 1 Level Prefix: 0'";
    const std::string fullStates =
        "log: Sending generic state update, broadcast on, view ID 'SceneID: 40 Level Prefix: 0'";
    // Both counts are taken before the idle frames, because the transcript keeps growing and
    // already holds lines from the steps above. What counts is the difference.
    const int updatesBefore = server.Count(updates);
    const int fullBefore = server.Count(fullStates);
    EXPECT_GE(updatesBefore, 1);
    // Ten rounds of two frames make 20 frames, or 0.4 s of the engine's clock. At 15 cycles a
    // second that is 6 sends, of which at least 5 are demanded below, leaving one for where in a
    // cycle the frames begin.
    for (int i = 0; i < 10; ++i)
    {
        server.Run("frames 2");
        client.Run("frames 2");
    }
    EXPECT_EQ(server.Count(updates), updatesBefore) << "nothing moved: no update packets";
    // Synchronisation 2: a full state every cycle,
    // 20 frames of 0.02 s at 15 cycles a second.
    EXPECT_GE(server.Count(fullStates) - fullBefore, 5) << server.Transcript();
    // The text is cut from "sent " to its end, so the comparison also shows that nothing follows
    // this field. A view in mode 2 sends its full state each time and so has no last sent state to
    // compare with.
    const std::string unreliable = Observed(server, 40);
    EXPECT_EQ(unreliable.substr(unreliable.find("sent ")), "sent 0") << "the last sent state stays empty";
    EXPECT_NE(Observed(client, 40).find("record 0 initial 1 "), std::string::npos) << "received, no record kept";

    // A body's state.
    server.Run("move 20 7 8 9");
    server.Run("velocity 20 0 0 2");
    EXPECT_TRUE(
        StepUntil({&server, &client}, 50, [&] { return Observed(client, 20).find("vel 0 0 2 ") != std::string::npos; }))
        << Observed(client, 20) << "\n"
        << client.Transcript();

    // An Animation's two states.
    server.Run("animate 60 walk 1 0.5 0.25");
    // The two animation states differ in each of their numbers, so values that were swapped
    // between the states, or between the fields of one state, would show up in the comparison.
    server.Run("animate 60 run 0 0.75 1.5");
    EXPECT_TRUE(StepUntil(
        {&server, &client}, 50,
        [&] { return Observed(client, 60).find("anim walk 1 0.5 0.25 anim run 0 0.75 1.5 ") != std::string::npos; }))
        << Observed(server, 60) << "\n"
        << Observed(client, 60);

    // A second client joining later gets its initial state.
    EXPECT_EQ(NetPeerProcess::ValueAfter(second.Run("connect " + address), "connect "), "0");
    // The view has not moved since the first client got 4 5 6, so no update would bring the
    // position to the newcomer. It can only come from the initial state. The first client is
    // stepped along so that its connection is served too.
    EXPECT_TRUE(StepUntil({&second, &server, &client}, 200, [&] {
        return Observed(second, 1).rfind("pos 4 5 6 ", 0) == 0;
    })) << second.Transcript();
    EXPECT_EQ(
        server.Count("log: Sending generic initial state update, broadcast on, view ID 'SceneID: 1 Level Prefix: 0'"),
        2);

    // Crafted by the server: an update before any initial state, and states
    // that are not finite.
    BitStream updateOnly;
    // The header's initial flag is left at its default here, and the client is expected to treat
    // the packet as an update for a view that never had an initial state.
    StateHeader header;
    header.viewID = NetworkViewID::Scene(30);
    WriteStateHeader(updateOnly, header);
    updateOnly.WriteUInt8(0);
    std::string hex;
    for (size_t i = 0; i < updateOnly.GetNumberOfBytesUsed(); ++i)
    {
        // Two digits and the terminating zero that snprintf writes, hence three characters.
        char digits[3];
        std::snprintf(digits, sizeof(digits), "%02x", updateOnly.GetData()[i]);
        hex += digits;
    }
    server.Run("raw " + hex);
    // Taken before the crafted body states are sent. It is the state the client must still show
    // after refusing them.
    const std::string bodyBefore = Observed(client, 20);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Two different bad values on two paths: a position that is not a number in an initial state,
    // and here below an infinite velocity in a plain update. The other numbers in both packets are
    // ordinary ones.
    server.Run("raw " + CraftedBodyState(20, true, Vector3f(nan, 0, 0), Vector3f(0, 0, 2)));
    server.Run("raw " +
               CraftedBodyState(20, false, Vector3f(7, 8, 9), Vector3f(0, std::numeric_limits<float>::infinity(), 0)));
    EXPECT_TRUE(StepUntil({&server, &client}, 50, [&] { return client.Saw("no initial state has ever been sent"); }))
        << client.Transcript();
    // The packets for view 20 were sent after the one for view 30, so having seen the refusal for
    // view 30 does not yet mean they have been handled. Five more rounds give them time before the
    // absence of any effect is checked.
    for (int i = 0; i < 5; ++i)
    {
        server.Run("frames 2");
        client.Run("frames 2");
    }
    EXPECT_SAW(client, "log: Received state update for view ID SceneID: 30 Level Prefix: 0 but no initial state has "
                       "ever been sent. Ignoring message.");
    // Two bad states were sent for this view, but a single line is expected in the log. A check
    // for "at least one" would miss a log that repeats itself.
    EXPECT_EQ(client.Count("log: Refused a state for view ID SceneID: 20 Level Prefix: 0 from player 0"), 1)
        << client.Transcript();
    // The comparison starts at the velocity and runs to the end of the line, so it takes in the
    // record fields but leaves out the position and rotation that stand before them.
    const std::string bodyAfter = Observed(client, 20);
    EXPECT_EQ(bodyAfter.substr(bodyAfter.find("vel ")), bodyBefore.substr(bodyBefore.find("vel ")))
        << "the body and the record are as they were";
    // The next valid update applies.
    server.Run("velocity 20 0 3 0");
    // Updates are coded against the record both sides keep. That a normal update still gives the
    // right velocity shows the refused states have not changed the client's copy of it.
    EXPECT_TRUE(StepUntil({&server, &client}, 50, [&] {
        return Observed(client, 20).find("vel 0 3 0 ") != std::string::npos;
    })) << client.Transcript();

    // The body destroyed on both engines: no more updates; a reconnecting
    // client's initial state is the header alone, which it reports.
    server.Run("destroy-observed 20");
    // The view itself stays on both sides; it is the observed object that goes. That is what sets
    // this apart from a removed view.
    client.Run("destroy-observed 20");
    const std::string bodyUpdates =
        "log: Sending generic state update, broadcast on, view ID 'SceneID: 20 Level Prefix: 0'";
    // The count is taken after the object is destroyed, so any update line added later would
    // belong to a view with nothing left to observe.
    const int bodyUpdatesBefore = server.Count(bodyUpdates);
    client.Run("disconnect");
    EXPECT_EQ(NetPeerProcess::ValueAfter(client.Run("connect " + address), "connect "), "0");
    const std::string gone =
        "log: Receiving state for an object whose network view exists but the observed object no longer exists";
    EXPECT_TRUE(StepUntil({&client, &server}, 200, [&] { return client.Saw(gone); })) << client.Transcript();
    EXPECT_EQ(server.Count(bodyUpdates), bodyUpdatesBefore);
    // The initial state is still sent for a view whose object is gone, which makes three in all.
    // The log line is the same whether or not a state follows the header.
    EXPECT_EQ(server.Count("log: Sending generic initial state update, broadcast on, view ID 'SceneID: 20 Level "
                           "Prefix: 0'"),
              3)
        << "the first client, the second, the first again";
}

// Puts a relay that drops datagrams between the engines and checks that states still arrive
// correctly, both for the mode that sends full states (view 50) and for the one that sends changes
// against a record (view 51).
TEST(TwoEngines, StatesConvergeThroughALossyRelay)
{
    NetPeerProcess server("server", {"--debug", "2"});
    NetPeerProcess client("client");
    ASSERT_TRUE(server.IsReady() && client.IsReady());
    const int port = StartServer(server, "server 2 127.0.0.2");
    ASSERT_GT(port, 0) << server.Transcript();
    server.Run("send-groups 4294967295");
    // Connected through the relay without loss; then one datagram in three
    // is dropped, by a seeded schedule.
    DatagramRelay relay("127.0.0.4", SystemAddress::FromOctets(127, 0, 0, 2, static_cast<uint16_t>(port)),
                        RelaySchedule{11, 0, 0, 0});
    // The test cannot go on without the relay, since the client is given its address and not the
    // server's.
    ASSERT_TRUE(relay.IsOpen());
    for (const char* command : {"view-add 50 2", "view-add 51 1"})
    {
        // The same views are added on both sides before the connection is made, so the client
        // already knows them when the first state comes.
        client.Run(command);
        server.Run(command);
    }
    // Each frame waits on the sockets (at most 5 ms), so ENet's retransmits,
    // which run on its real clock, get their turn; the rounds bound the wait.
    auto stepUntil = [&](int rounds, auto done) {
        for (int round = 0; round < rounds && !done(); ++round)
        {
            // The relay is pumped after each side's frame. What the server has just sent can so
            // reach the client in the same round, and the client's answer is on its way before the
            // next one. Leaving out one of the pumps would delay that direction by half a round.
            server.Run("waited-frames 1 5");
            relay.Pump();
            client.Run("waited-frames 1 5");
            relay.Pump();
        }
        return done();
    };
    // The client connects to the relay at 127.0.0.4. The relay passes the datagrams on to the
    // server's real address, which it was given when it was created.
    EXPECT_EQ(
        NetPeerProcess::ValueAfter(
            client.Run("connect 127.0.0.4 " + std::to_string(relay.GetAddress().port) + " 127.0.0.3"), "connect "),
        "0");
    ASSERT_TRUE(stepUntil(1000, [&] { return client.Saw("[net] OnConnectedToServer"); })) << client.Transcript();
    // Loss is turned on only after the connection is up, so that a dropped handshake cannot be the
    // reason for a failure. The seed stays at 11; only the loss figure changes, from 0 to 33.
    relay.SetSchedule(RelaySchedule{11, 33, 0, 0});

    // Each move only changes x: an update coded against records that had
    // fallen out of step would bring wrong y, z or rotation values.
    server.Run("rotate 51 0 0.6 0 0.8");
    // View 51 also has a rotation, set once and not touched again. It has to survive the later
    // updates, which carry a change in x.
    server.Run("move 51 0 -2 7");
    server.Run("move 50 0 -2 7");
    // Each move must arrive before the next is made. For k = 3 the client has to show "pos 3 -2 7
    // " for both views. A round waits at most 5 ms on each engine, so a move gets up to about 10
    // s.
    for (int k = 1; k <= 6; ++k)
    {
        const std::string x = std::to_string(k);
        server.Run("move 50 " + x + " -2 7");
        server.Run("move 51 " + x + " -2 7");
        const std::string expected = "pos " + x + " -2 7 ";
        EXPECT_TRUE(stepUntil(1000,
                              [&] {
                                  // View 51 is compared with its rotation as well. An update
                                  // decoded against the wrong record could have the right x and
                                  // still damage the values that were not sent.
                                  return Observed(client, 50).rfind(expected, 0) == 0 &&
                                         Observed(client, 51).rfind(expected + "rot 0 0.6 0 0.8 ", 0) == 0;
                              }))
            << "move " << k << ": " << Observed(client, 50) << " / " << Observed(client, 51) << "\n"
            << client.Transcript();
    }
    // Guards the test itself: if the relay had dropped nothing, the checks above would say nothing
    // about loss.
    EXPECT_GT(relay.dropped, 0);
    EXPECT_FALSE(client.Saw("no initial state has ever been sent"));
}

// The number after `key` on the last transcript line holding `line` (and
// the key); -1 when there is none.
long long NumberAfter(const NetPeerProcess& peer, const std::string& line, const std::string& key)
{
    // Works on the last match, so a repeated call gives its newest number. With the line "[rpc]
    // Greet ... time 5120", the text "[rpc] Greet" and the key " time ", the result is 5120.
    const std::string& transcript = peer.Transcript();
    size_t at = transcript.rfind(line);
    if (at == std::string::npos)
        return -1;
    // The search for the key is confined to the text from the match to the end of its line.
    // Otherwise a line without the key would return a number from a later one.
    const size_t end = transcript.find('\n', at);
    const std::string whole = transcript.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const size_t keyAt = whole.find(key);
    // atoll stops at the first character that is not part of a number, so text after it does no
    // harm. If the key is there but no digits follow it, the result is 0 and not -1.
    return keyAt == std::string::npos ? -1 : std::atoll(whole.c_str() + keyAt + key.size());
}

// Connects `client` to the server on `port` and waits until both know.
bool Join(NetPeerProcess& server, NetPeerProcess& client, int port, const std::string& bind, int player)
{
    // Returns early if the attempt could not even be started, which saves stepping 200 rounds for
    // nothing.
    if (NetPeerProcess::ValueAfter(client.Run("connect 127.0.0.2 " + std::to_string(port) + " " + bind), "connect ") !=
        "0")
        return false;
    // `player` is the number the server is expected to give, so callers pass 1, 2, 3 in the order
    // the clients join. The messages are looked up in everything said so far, which makes this fit
    // for a client's first connection; a repeated one would find the old line.
    return StepUntil({&client, &server}, 200, [&] {
        return client.Saw("[net] OnConnectedToServer") &&
               server.Saw("[net] OnPlayerConnected " + std::to_string(player));
    });
}

// Sends calls between a client and a server in one long session: arguments, methods that must not
// run, groups, network instantiation, view-ID batches, and in the end the limits on what one
// sender may cause. The order matters, because group masks, allocated IDs and the number of
// refusals carry over from step to step.
TEST(TwoEngines, RemoteCallsReachTheScriptsOfAView)
{
    NetPeerProcess server("server", {"--debug", "2"});
    NetPeerProcess client("client", {"--debug", "2"});
    ASSERT_TRUE(server.IsReady() && client.IsReady());
    const int port = StartServer(server, "server 4 127.0.0.2");
    ASSERT_GT(port, 0) << server.Transcript();
    ASSERT_TRUE(Join(server, client, port, "127.0.0.3", 1)) << client.Transcript() << server.Transcript();
    // The client is stepped before the server, since most calls here go from client to server and
    // can then arrive within the same round.
    auto step = [&](int rounds, auto done) { return StepUntil({&client, &server}, rounds, done); };

    // Arguments arrive as sent; the message info names the sender and carries
    // the call's time on the server's clock.
    client.Run("rpc Greet 0 3 s:hello i:-42 v:1.5,-2,1e+06");
    // The command names the method, the mode, the view and the arguments. Mode 0 with view 3
    // reaches the peer at the other end, and 1e+06 is printed there as 1000000.
    EXPECT_TRUE(step(50, [&] { return server.Saw("[rpc] Greet"); })) << server.Transcript();
    EXPECT_SAW(server, "log: [rpc] Greet hello -42 1.5 -2 1000000 sender 1 view SceneID: 3 Level Prefix: 0 time ");
    // A missing line gives -1 and so fails the check for more than 0. The stamp is compared with
    // the server's own clock as an absolute difference, so a stamp slightly ahead of it is
    // accepted as well.
    const long long stamped = NumberAfter(server, "[rpc] Greet", " time ");
    const long long now = std::atoll(NetPeerProcess::ValueAfter(server.Run("time"), "time ").c_str());
    EXPECT_GT(stamped, 0);
    EXPECT_LE(std::llabs(now - stamped), 1000) << "call at " << stamped << ", server now " << now;
    // The byte array starts with a zero byte. If it were treated as text it would end there, and
    // the receiver would not report four bytes.
    client.Run("rpc Bytes 0 3 b:00FF7F80");
    client.Run("rpc InfoOnly 0 3");
    client.Run("rpc Later 0 3");
    // "Later" is sent last and finishes in two parts, so once it has resumed, the lines of the
    // calls before it can be checked without waiting again.
    EXPECT_TRUE(step(50, [&] { return server.Saw("[rpc] Later resumed"); })) << server.Transcript();
    EXPECT_SAW(server, "log: [rpc] Bytes 4 00FF7F80");
    EXPECT_SAW(server, "log: [rpc] InfoOnly sender 1");
    EXPECT_SAW(server, "log: [rpc] Later started");

    // A method without the attribute is refused though its parameters match;
    // a mismatch tries the next script; an exception is logged once.
    client.Run("rpc Unmarked 0 3 s:x");
    // "Pair" normally takes a second argument, as the later call with i:1 shows. With the string
    // alone the first script does not match and the one that does gets the call.
    client.Run("rpc Pair 0 3 s:only");
    client.Run("rpc Throws 0 3");
    // The throwing call is the last of the three, so its line also tells that the other two have
    // been handled. That makes it possible to check below that "Unmarked" did not run.
    EXPECT_TRUE(step(50, [&] { return server.Saw("thrown by a remote call"); })) << server.Transcript();
    EXPECT_SAW(server, "log: RPC call failed because the function 'Unmarked' in 'RPCReceiver' does not have the RPC "
                       "attribute. You need to add the RPC attribute in front of the function declaration");
    EXPECT_FALSE(server.Saw("Unmarked ran"));
    EXPECT_SAW(server, "log: Failed to invoke arriving RPC method because the parameters didn't match the function "
                       "declaration. 'Pair' of 'RPCReceiver'.");
    EXPECT_SAW(server, "log: [rpc] fallback Pair only");
    EXPECT_EQ(server.Count("log: InvalidOperationException: thrown by a remote call"), 1) << server.Transcript();
    EXPECT_FALSE(server.Saw("does not exist in any script")) << server.Transcript();

    // A view's group is 0 to 31; a view in a group the sender's receiving
    // bit is clear for ignores calls.
    EXPECT_EQ(NetPeerProcess::ValueAfter(server.Run("view-group 3 32"), "view-group "), "0");
    EXPECT_SAW(server, "log: A network view's group cannot be 32: groups are 0 to 31.");
    // 32 was refused just above; 5 is a valid group and is taken. View 3 stays in group 5 on the
    // server for the rest of the test, which the mask changes below rely on.
    EXPECT_EQ(NetPeerProcess::ValueAfter(server.Run("view-group 3 5"), "view-group "), "1");
    // The first mask is 4294967295 - 32 = 4294967263, so the bit of group 5 (value 32) is clear
    // and the server does not take player 1's calls for it. The second mask, for the other
    // direction, stays full.
    server.Run("player-groups 1 4294967263 4294967295");
    client.Run("rpc Pair 0 3 s:grouped i:1");
    EXPECT_TRUE(step(50, [&] { return server.Saw("RPC Pair is ignored since the group"); })) << server.Transcript();
    EXPECT_SAW(server, "log: RPC Pair is ignored since the group of the network view is disabled.");
    EXPECT_FALSE(server.Saw("[rpc] Pair grouped"));

    // Network instantiation: the two views take the call's two IDs on both
    // peers; every clone's scripts hear of it.
    client.Run("instantiate 1,2,3,4 255 5 0 0 a1,a2");
    // The child's message is waited for, after which the clone's own message is expected to be
    // there as well.
    EXPECT_TRUE(step(50, [&] { return server.Saw("[rpc] OnNetworkInstantiate NetPrefabChild"); }))
        << server.Transcript();
    // The sender's number is left open here, because both peers go through the same check and one
    // of them is the caller itself. The server's view of it, sender 1, is checked after the loop.
    for (NetPeerProcess* peer : {&server, &client})
    {
        EXPECT_SAW(*peer, "log: [rpc] OnNetworkInstantiate NetPrefab(Clone) sender ");
        EXPECT_SAW(*peer, "log: [rpc] OnNetworkInstantiate NetPrefabChild sender ");
        const std::vector<std::string> objects = peer->Run("objects NetPrefab");
        EXPECT_NE(std::find(objects.begin(), objects.end(), "object NetPrefab(Clone) active 1 views AllocatedID: 1"),
                  objects.end())
            << peer->Transcript();
        EXPECT_NE(std::find(objects.begin(), objects.end(), "object NetPrefabChild active 1 views AllocatedID: 2"),
                  objects.end())
            << peer->Transcript();
    }
    // On the server the call must be credited to player 1, and it is kept in the buffer for
    // clients that join later.
    EXPECT_SAW(server, "log: [rpc] OnNetworkInstantiate NetPrefab(Clone) sender 1");
    EXPECT_SAW(server, "log: Added RPC '__RPCNetworkInstantiate' to buffer.");

    // The clone's owner destroys it: gone on both peers.
    client.Run("net-destroy a1");
    EXPECT_TRUE(step(50, [&] { return server.Saw("Network destroying view ID 'AllocatedID: 1'"); }))
        << server.Transcript();
    // The log line tells that the destroying has begun. Two more frames let it finish before the
    // objects are counted.
    server.Run("frames 2");
    for (NetPeerProcess* peer : {&server, &client})
        EXPECT_EQ(NetPeerProcess::ValueAfter(peer->Run("objects NetPrefab(Clone)"), "objects "), "0")
            << peer->Transcript();

    // Three IDs for two views: the client that sends the call makes its clone
    // with the first two, the mismatch logged; the server refuses the call.
    client.Run("instantiate 1,2,3,4 255 6 0 0 a3,a4,a5");
    const std::string mismatch = "log: Network.Instantiate received non-matching number of view id's as contained in "
                                 "prefab";
    // The server is the last to see the call, so its line is the one to wait for. By then the
    // client, which ran the call locally, has logged its own.
    EXPECT_TRUE(step(50, [&] { return server.Saw(mismatch); })) << server.Transcript();
    EXPECT_SAW(client, mismatch);
    const std::vector<std::string> made = client.Run("objects NetPrefab(Clone)");
    EXPECT_NE(std::find(made.begin(), made.end(), "object NetPrefab(Clone) active 1 views AllocatedID: 3"), made.end())
        << client.Transcript();
    // The two peers differ on purpose here: the client keeps a clone with AllocatedID 3 while the
    // server has none. The clone of the first instantiation was destroyed above, so the count
    // starts from zero.
    EXPECT_EQ(NetPeerProcess::ValueAfter(server.Run("objects NetPrefab(Clone)"), "objects "), "0")
        << server.Transcript();

    // A view-ID batch for the client alone; a kit peer that never became a
    // player gets none.
    client.Run("request-batch");
    // The client got two batches when it joined; the one it asks for makes three. The state is
    // asked anew in each round until the answer has come.
    EXPECT_TRUE(step(50, [&] {
        return NetPeerProcess::ValueAfter(client.Run("state"), "state ") == "role 2 own 1 players 1 batches 3 size 50";
    })) << client.Transcript();
    EXPECT_EQ(server.Count("log: Sent batch 2 of size 50 to 1"), 1) << server.Transcript();
    // This peer uses the network kit directly and runs in the test's own process. It is accepted
    // at the level of the connection but never goes through an engine's joining steps, so the
    // server has a connection without a player.
    ENetNetworkPeer stranger(GetClockSource());
    ASSERT_TRUE(stranger.Startup(1, 0, "127.0.0.5", 0));
    ASSERT_TRUE(stranger.Connect("127.0.0.2", static_cast<uint16_t>(port), nullptr, 0));
    bool accepted = false;
    for (int i = 0; i < 200 && !accepted; ++i)
    {
        // One round of the hand-driven peer: wait up to 5 ms for datagrams, take out the received
        // packets, hand each one back to the peer that made it, and send what is queued. The
        // server gets a frame each time so it can answer.
        stranger.Pump(5);
        while (NetworkPacket* packet = stranger.Receive())
        {
            // Once set, the flag stays set; packets that arrive after the acceptance must not
            // clear it.
            accepted = accepted || packet->GetIdentifier() == kPacketConnectionAccepted;
            stranger.DeallocatePacket(packet);
        }
        stranger.Flush();
        server.Run("frames 1");
    }
    ASSERT_TRUE(accepted) << server.Transcript();
    EXPECT_TRUE(stranger.RPC(kRPCRequestViewIDBatch, nullptr, PacketPriority::kHigh,
                             PacketReliability::kReliableOrdered, 0,
                             SystemAddress::FromOctets(127, 0, 0, 2, static_cast<uint16_t>(port)), false, nullptr));
    // The flush comes first, as the call was only queued. Without it the server would not see the
    // request in this round.
    for (int i = 0; i < 100 && !server.Saw("not in the player list"); ++i)
    {
        stranger.Flush();
        stranger.Pump(5);
        server.Run("frames 1");
    }
    EXPECT_SAW(server, "log: Failed to send RPC batch to because he is not in the player list!");
    // The one batch counted is the client's from before, so the stranger got none.
    EXPECT_EQ(server.Count("log: Sent batch"), 1);
    stranger.Shutdown(0);

    // Mangled call frames from the server reach the client's scripts and
    // parsers without harm; a sound call still works after them.
    client.Run("fuzz 149 3000");
    // View 3 is still in group 5 on the server, and that group's receiving bit is clear for player
    // 1. This call goes the other way, where the mask is full, so it is not held back. The client
    // runs it only if the mangled frames have left its connection and scripts working.
    server.Run("rpc Greet 0 3 s:after i:1 v:0,0,0");
    EXPECT_TRUE(step(50, [&] { return client.Saw("[rpc] Greet after 1"); })) << client.Transcript();

    // A call of a method no script on the view's object has is its sender's
    // doing, as a refused call is: it is logged within the sender's budget
    // and counts toward closing its connection.
    client.Run("rpc Greet 0 1 s:nowhere i:1 v:0,0,0");
    EXPECT_TRUE(step(50, [&] { return server.Saw("does not exist in any script"); })) << server.Transcript();
    EXPECT_SAW(server, "log: RPC call failed because the function 'Greet' does not exist in any script attached "
                       "to'Viewed A'");

    // A remote call's exception is logged in full within its sender's
    // budget of lines, then only counted; the call after them still runs.
    server.Run("player-groups 1 4294967295 4294967295");
    // The group's receiving bit has just been set again; with it clear these calls on view 3 would
    // be ignored before any script could throw.
    for (int i = 0; i < 15; ++i)
        client.Run("rpc Throws 0 3");
    client.Run("rpc Count 0 3 i:77");
    // "Count" is sent after the 15 throwing calls. When its line appears they have been handled,
    // and it is itself proof that a script still runs when its sender's lines are no longer
    // logged.
    EXPECT_TRUE(step(50, [&] { return server.Saw("[rpc] Count 77"); })) << server.Transcript();
    const std::string further = "log: Further lines about what 127.0.0.3 sends are not logged for up to ten minutes.";
    EXPECT_SAW(server, further);
    // One exception from the earlier step and 15 from here make 16. Fewer than 16 lines means that
    // at least one was held back, while at least one must have been written.
    const int thrown = server.Count("log: InvalidOperationException: thrown by a remote call");
    EXPECT_GE(thrown, 1);
    EXPECT_LT(thrown, 16);
    // Looks for an exception line behind the notice. Finding none shows that the notice marks the
    // point where logging stops.
    EXPECT_EQ(server.Transcript().find("InvalidOperationException", server.Transcript().find(further)),
              std::string::npos);

    // With the one before and the method without the mark, 99 more calls no
    // script takes pass the 100 refusals that close a connection.
    for (int i = 0; i < 99; ++i)
        client.Run("rpc Greet 0 1 s:nowhere i:1 v:0,0,0");
    // The refusals add up to 1 for the unmarked method, 1 for the first call to a missing one and
    // 99 from the loop, which is 101 and so past 100. The client learns of it as a lost game.
    EXPECT_TRUE(step(100, [&] { return client.Saw("[net] OnDisconnectedFromServer"); })) << client.Transcript();
    // Only the start of the state line is compared: the server goes on running, with no players
    // left.
    EXPECT_EQ(NetPeerProcess::ValueAfter(server.Run("state"), "state ").rfind("role 1 own 0 players 0 ", 0), 0u)
        << server.Transcript();
}

// Has one client make buffered calls and looks at them from three sides: a client already there,
// one that joins later, and the server's buffer. The different stamps of the relayed and the
// replayed calls tell the two ways apart.
TEST(TwoEngines, BufferedCallsReplayAndRelayToOnePlayer)
{
    NetPeerProcess server("server", {"--debug", "2"});
    NetPeerProcess first("first client");
    NetPeerProcess second("second client");
    NetPeerProcess third("third client");
    ASSERT_TRUE(server.IsReady() && first.IsReady() && second.IsReady() && third.IsReady());
    const int port = StartServer(server, "server 4 127.0.0.2");
    ASSERT_GT(port, 0) << server.Transcript();
    // Each client binds its own loopback address and is named with the player number the server
    // must give it. The numbers are used again below to address a single player.
    ASSERT_TRUE(Join(server, first, port, "127.0.0.3", 1)) << first.Transcript();
    ASSERT_TRUE(Join(server, second, port, "127.0.0.4", 2)) << second.Transcript();

    // Buffered calls to everyone: relayed at once to the second client.
    first.Run("rpc Count 6 3 i:1");
    // The condition is never true, so exactly five rounds run. They put time between the two
    // calls, without which their stamps could be equal and the comparison at the end would prove
    // nothing.
    StepUntil({&first, &server, &second}, 5, [] { return false; });
    first.Run("rpc Count 6 3 i:2");
    EXPECT_TRUE(StepUntil({&first, &server, &second}, 50, [&] { return second.Saw("[rpc] Count 2"); }))
        << second.Transcript();
    // The first client made the call, but the receiver sees sender 0, the server that passed it
    // on.
    EXPECT_SAW(second, "log: [rpc] Count 1 sender 0");
    EXPECT_EQ(NetPeerProcess::ValueAfter(server.Run("buffer"), "buffer "), "2");

    // A later client gets them, oldest first, both stamped with the replay's time.
    for (int i = 0; i < 20; ++i)
        server.Run("frames 5");
    // The 100 frames before this are 2 s of the server's clock, so the replay happens clearly
    // later than the calls were made.
    ASSERT_TRUE(Join(server, third, port, "127.0.0.5", 3)) << third.Transcript();
    EXPECT_TRUE(StepUntil({&third, &server}, 50, [&] { return third.Saw("[rpc] Count 2"); })) << third.Transcript();
    const size_t one = third.Transcript().find("[rpc] Count 1 sender 0 time ");
    const size_t two = third.Transcript().find("[rpc] Count 2 sender 0 time ");
    ASSERT_NE(one, std::string::npos) << third.Transcript();
    EXPECT_LT(one, two);
    // The pair of checks shows the difference: the late client got both calls with one common
    // stamp, while the second client, to which they were relayed as they came, has two different
    // ones.
    EXPECT_EQ(NumberAfter(third, "[rpc] Count 1", " time "), NumberAfter(third, "[rpc] Count 2", " time "));
    EXPECT_NE(NumberAfter(second, "[rpc] Count 1", " time "), NumberAfter(second, "[rpc] Count 2", " time "));

    // A call for one player, relayed by the server, reaches only that player,
    // as a call without the relay bit.
    first.Run("rpc Count 3 3 3 i:7");
    // Mode 3 on view 3 for player 3. The first client is no neighbour of the third on the network;
    // the call has to pass through the server, which must not run it itself.
    EXPECT_TRUE(StepUntil({&first, &server, &third, &second}, 50, [&] { return third.Saw("[rpc] Count 7"); }))
        << third.Transcript() << server.Transcript();
    // Five more rounds before checking for absence, so that a copy sent to the wrong peer would
    // have had time to arrive.
    StepUntil({&first, &server, &third, &second}, 5, [] { return false; });
    EXPECT_FALSE(second.Saw("[rpc] Count 7"));
    EXPECT_FALSE(server.Saw("[rpc] Count 7"));
    EXPECT_FALSE(first.Saw("[rpc] Count 7"));

    // Removing every buffered call empties the buffer.
    server.Run("remove-rpcs -1 0 4294967295");
    // The mask has all 32 groups set and -1 is given in place of a player's number. The 2 removed
    // are the two calls counted in the buffer earlier.
    EXPECT_SAW(server, "log: 2 RPC function were removed with RemoveRPC");
    EXPECT_EQ(NetPeerProcess::ValueAfter(server.Run("buffer"), "buffer "), "0");
}

// ---- The three servers' stand-ins (velto-netd) with engines

// As StepUntil, but each frame also waits up to 10 ms for the socket: the
// stand-ins answer in real time, not on the engines' stepped clocks.
template <class Done>
bool StepWithServers(std::vector<NetPeerProcess*> peers, int rounds, Done done)
{
    // The bound on real time follows from the arguments: with two peers and 200 rounds it is 200 x
    // 2 x 2 frames of 10 ms, so 8 s at most. A frame returns sooner when something arrives.
    for (int round = 0; round < rounds; ++round)
    {
        // Checked before stepping, so a condition that already holds costs no frames. The check
        // after the loop is needed for what the last round brought.
        if (done())
            return true;
        for (NetPeerProcess* peer : peers)
            peer->Run("waited-frames 2 10");
    }
    return done();
}

#ifndef VELTO_NETD_PATH
#error "VELTO_NETD_PATH names the velto-netd program"
#endif

// One velto-netd process; its first line names each role's address. What
// it prints after is read as it comes (a flood of requests must not fill
// the pipe and stop it) and kept.
class NetdProcess
{
public:
    // Starts the program and returns only after it has printed its first line, which holds the
    // addresses of its roles. The tests can therefore ask for a port at once. If the program does
    // not start, the object stays empty and Port gives 0, which the tests check for.
    explicit NetdProcess(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), HarnessProgram("VELTO_NETD", VELTO_NETD_PATH));
        int output = -1;
        m_Pid = StartPiped(std::move(arguments), m_In, output);
        if (m_Pid < 0)
            return;
        // The stream takes over the descriptor, so closing the stream in the destructor closes the
        // pipe's end as well.
        m_Out = fdopen(output, "r");
        char line[256];
        // This blocks until a line comes or the program ends. The line is stored before the thread
        // exists and not changed afterwards, which is why Port can read it without the lock.
        if (m_Out && std::fgets(line, sizeof(line), m_Out))
            m_First = line;
        if (m_Out)
            m_Reader = std::thread([this] {
                char more[512];
                // Runs until the pipe ends, which happens when the program is gone. A line longer
                // than the buffer comes in pieces, but they are appended one after the other and
                // so read as one again.
                while (std::fgets(more, sizeof(more), m_Out))
                {
                    // The lock is taken after the read and held only for the append. Holding it
                    // while waiting for a line would block Count for as long as the program is
                    // silent.
                    std::lock_guard<std::mutex> lock(m_Mutex);
                    m_Said += more;
                }
            });
    }
    // The order matters. Closing the input makes the program end; the thread goes on emptying the
    // pipe meanwhile, so the program cannot get stuck on its output; the thread then sees the end
    // of the pipe and can be joined. The stream is closed last because the thread reads from it.
    ~NetdProcess()
    {
        if (m_In >= 0)
            close(m_In); // its standard input closes: it ends
        // Skipped after Kill, which has already collected the process and set the identifier to
        // -1.
        if (m_Pid > 0)
            waitpid(m_Pid, nullptr, 0);
        if (m_Reader.joinable())
            m_Reader.join();
        if (m_Out)
            std::fclose(m_Out);
    }
    // How often `text` was printed after the first line.
    int Count(const std::string& text)
    {
        // The reader thread may be appending at the same moment, hence the lock. The search moves
        // on by one character, so overlapping matches count too: "aa" is found twice in "aaa".
        std::lock_guard<std::mutex> lock(m_Mutex);
        int n = 0;
        for (size_t at = m_Said.find(text); at != std::string::npos; at = m_Said.find(text, at + 1))
            ++n;
        return n;
    }
    // Ends the process at once, as a crash would.
    void Kill()
    {
        // The process is collected right here and its identifier forgotten, so neither a second
        // call nor the destructor waits for it again. The input pipe and the reader are left to
        // the destructor.
        if (m_Pid > 0)
        {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, nullptr, 0);
        }
        m_Pid = -1;
    }
    // The port of `role` ("facilitator", "proxy", "tester"); 0 when absent.
    int Port(const std::string& role) const
    {
        const size_t at = m_First.find(role + " ");
        if (at == std::string::npos)
            return 0;
        const size_t colon = m_First.find(':', at);
        return colon == std::string::npos ? 0 : std::atoi(m_First.c_str() + colon + 1);
    }

private:
    // Negative when the program did not start or has been killed.
    pid_t m_Pid = -1;
    int m_In = -1;
    FILE* m_Out = nullptr;
    std::string m_First;
    // Uses the mutex and the text declared below, so it must be joined in the destructor's body,
    // before the members are destroyed. It is likewise started in the constructor's body, when
    // they already exist.
    std::thread m_Reader;
    // Guards m_Said, which the reader thread and the test share.
    std::mutex m_Mutex;
    std::string m_Said;
};

// Runs a whole game through the relay proxy: the server's set-up, a client's joining, a replayed
// buffered call, a state, a call from the client and its leaving. A second proxy without a port to
// give shows the failing set-up.
TEST(TwoEngines, AServerAndAClientThroughTheRelayProxy)
{
    // Port 0 lets the system choose, so runs do not collide; the chosen port is read from the
    // program's first line. Proxy, server and client each use their own loopback address, which
    // makes them easy to tell apart in the log.
    NetdProcess netd({"--proxy", "127.0.0.3:0", "--proxy-password", "relaypass"});
    const std::string proxy = "127.0.0.3:" + std::to_string(netd.Port("proxy"));
    ASSERT_NE(netd.Port("proxy"), 0);
    NetPeerProcess server("server", {"--debug", "2"});
    NetPeerProcess client("client", {"--debug", "2"});
    ASSERT_TRUE(server.IsReady() && client.IsReady());

    // The proxy is set before the server starts, because setting up the relay is part of starting
    // it.
    server.Run("proxy " + proxy + " relaypass");
    server.Run("view-add 40 2");
    client.Run("view-add 40 2");
    server.Run("move 40 1 2 3");
    const int port = StartServer(server, "server 4 127.0.0.2");
    ASSERT_GT(port, 0) << server.Transcript();
    server.Run("send-groups 4294967295");
    // The code tells how the relay set-up went: -2 for success here, -1 for the refusal at the end
    // of the test. A server without a proxy reports 0, as in the first test.
    EXPECT_TRUE(StepWithServers({&server}, 100, [&] { return server.Saw("[net] OnServerInitialized -2"); }))
        << server.Transcript();
    EXPECT_SAW(server, "log: Successfully initialized relay service from proxy server. Using port " +
                           std::to_string(netd.Port("proxy")) + ".");
    // A buffered call before the client comes: replayed through the proxy.
    server.Run("instantiate 1,2,3,4 255 5 0 0 a1,a2");
    EXPECT_SAW(server, "log: Added RPC '__RPCNetworkInstantiate' to buffer.");

    client.Run("proxy " + proxy + " relaypass");
    // The client is given the server's own address; its proxy setting is what sends the request
    // another way. The password is accepted though the server was started without one. It is
    // passed so that the transcripts can be searched for it below.
    EXPECT_EQ(NetPeerProcess::ValueAfter(client.Run("connect 127.0.0.2 " + std::to_string(port) + " 127.0.0.4 srvpw"),
                                         "connect "),
              "0");
    EXPECT_TRUE(StepWithServers({&client, &server}, 200, [&] { return client.Saw("[net] OnConnectedToServer"); }))
        << client.Transcript() << server.Transcript();
    EXPECT_SAW(client, "log: Sending init req. to 127.0.0.2:" + std::to_string(port) + ", relayed through proxy");
    EXPECT_SAW(server, "log: Registering new proxied client 127.0.0.4:");
    // From the client's side the server is reached at the proxy's address, not at the address it
    // asked for.
    EXPECT_EQ(NetPeerProcess::ValueAfter(client.Run("connection"), "connection "),
              "server " + proxy + " relay 0 tester -1");
    EXPECT_TRUE(StepWithServers({&client, &server}, 50, [&] {
        return client.Saw("[rpc] OnNetworkInstantiate NetPrefab(Clone) sender 0");
    })) << client.Transcript();
    // View 40 works in mode 2, so its state is sent repeatedly and reaches the client whenever it
    // has joined.
    EXPECT_TRUE(
        StepWithServers({&server, &client}, 50, [&] { return Observed(client, 40).rfind("pos 1 2 3", 0) == 0; }))
        << Observed(client, 40) << "\n"
        << client.Transcript();

    // The client's own call reaches the server relayed.
    client.Run("rpc Count 6 3 i:7");
    EXPECT_TRUE(StepWithServers({&client, &server}, 50, [&] { return server.Saw("[rpc] Count 7"); }))
        << server.Transcript();

    client.Run("disconnect");
    // The text ends at the colon, as the client's port is not known to the test.
    EXPECT_TRUE(StepWithServers({&server}, 100, [&] {
        return server.Saw("A proxied client has disconnected from this server. Player ID 1, IP 127.0.0.4:");
    })) << server.Transcript();
    EXPECT_FALSE(server.Saw("srvpw") || client.Saw("srvpw") || server.Saw("relaypass") || client.Saw("relaypass"))
        << "passwords stay out of the log";

    // A proxy with no relay port to give.
    server.Run("disconnect");
    // A second proxy on its own port, started with a relay port of 0 and no password. The first
    // one keeps running but is no longer used by the server.
    NetdProcess full({"--proxy", "127.0.0.3:0", "--relay-port", "0"});
    server.Run("proxy 127.0.0.3:" + std::to_string(full.Port("proxy")));
    ASSERT_GT(StartServer(server, "server 4 127.0.0.2"), 0);
    // The server still comes up, but its scripts get -1, and the log gives the reason.
    EXPECT_TRUE(StepWithServers({&server}, 100, [&] { return server.Saw("[net] OnServerInitialized -1"); }))
        << server.Transcript();
    EXPECT_SAW(server, "log: Failed to initialize relay service from proxy server. No available ports reported.");
}

// Goes through five ways a facilitator can behave and checks what the client hears in each. The
// same two engines are kept for the whole table, so each round first disconnects them, and results
// are counted against what the transcripts already held.
TEST(TwoEngines, PunchThroughFollowsTheFacilitatorsBehaviour)
{
    NetPeerProcess server("server", {"--debug", "2"});
    NetPeerProcess client("client", {"--debug", "2"});
    ASSERT_TRUE(server.IsReady() && client.IsReady());
    const std::string guid = NetPeerProcess::ValueAfter(server.Run("guid"), "guid ");
    // One row of the table: the behaviour asked of the facilitator, a text the client must log and
    // the script message it must get. The text is a string because some of them contain the
    // server's identifier, known only at run time.
    struct Case
    {
        const char* punch;
        std::string text;
        const char* message;
    };
    for (const Case& c :
         {Case{"succeed", "log: Successfully performed NAT punchthrough to 127.0.0.2:", "[net] OnConnectedToServer"},
          Case{"unknown",
               "NAT target " + guid + " not connected to NAT facilitator 127.0.0.5:", "[net] OnFailedToConnect 69"},
          Case{"fail", "Initiating NAT punchthrough attempt to target ", "[net] OnFailedToConnect 73"},
          Case{"dead-port", "Initiating NAT punchthrough attempt to target ", "[net] OnFailedToConnect 73"},
          Case{"lost", "Connection to target " + guid + " lost", "[net] OnFailedToConnect 71"}})
    {
        SCOPED_TRACE(c.punch);
        // A new facilitator for each row, on a new port. It ends with the row, so the server has
        // to be pointed at the next one and started again.
        NetdProcess netd({"--facilitator", "127.0.0.5:0", "--punch", c.punch});
        const std::string facilitator = "127.0.0.5:" + std::to_string(netd.Port("facilitator"));
        server.Run("disconnect");
        client.Run("disconnect");
        server.Run("facilitator " + facilitator);
        server.Run("nat-assisted 1");
        ASSERT_GT(StartServer(server, "server 4 127.0.0.2"), 0);
        // The number of connections logged so far. The wait below asks for one more and cannot be
        // satisfied by an old line.
        const int connected = server.Count("Connected to facilitator at " + facilitator);
        EXPECT_TRUE(StepWithServers({&server}, 100, [&] {
            return server.Count("Connected to facilitator at " + facilitator) > connected;
        })) << server.Transcript();
        // Compared as strings; comparing the two pointers would not compare the text.
        if (c.punch == std::string("unknown"))
            client.Run("guid"); // the facilitator is told the target is unknown
        client.Run("facilitator " + facilitator);
        // Two rows expect the same code, 73, and the same text. Without the counts from before the
        // attempt, the second of them would be met by the lines of the first.
        const int texts = client.Count(c.text);
        const int messages = client.Count(c.message);
        EXPECT_EQ(NetPeerProcess::ValueAfter(client.Run("nat-connect " + guid + " 127.0.0.3"), "nat-connect "), "0");
        EXPECT_TRUE(StepWithServers({&client, &server}, 200, [&] { return client.Count(c.message) > messages; }))
            << client.Transcript();
        EXPECT_GT(client.Count(c.text), texts) << client.Transcript();
        EXPECT_SAW(client, "log: Doing NAT punch through to " + guid + " using " + facilitator);
        if (c.punch == std::string("succeed"))
        {
            // The target's side of the punch.
            EXPECT_TRUE(StepWithServers({&server, &client}, 50, [&] {
                return server.Saw("log: Successfully accepted NAT punchthrough connection from 127.0.0.3:");
            })) << server.Transcript();
        }
        // In this case the client gives up, but the server must still have noticed that someone
        // tried.
        if (c.punch == std::string("fail"))
        {
            EXPECT_TRUE(StepWithServers({&server}, 50, [&] {
                return server.Saw("Receiving NAT punchthrough attempt from target ");
            })) << server.Transcript();
        }
    }

    // A pending NAT connect: the target's pong (a real ping between two
    // sockets) connects the client to it.
    client.Run("disconnect");
    server.Run("disconnect");
    server.Run("nat-assisted 0");
    const int port = StartServer(server, "server 4 127.0.0.2");
    ASSERT_GT(port, 0);
    // The "succeed" row has already left this message in the client's transcript, so the wait
    // needs a count to compare with.
    const int connected = client.Count("[net] OnConnectedToServer");
    EXPECT_EQ(NetPeerProcess::ValueAfter(
                  client.Run("nat-ping " + guid + " 127.0.0.2 " + std::to_string(port) + " 127.0.0.3"), "nat-ping "),
              "0");
    // The server was started with NAT assistance off, so no facilitator is involved here. The
    // connection has to follow from the pong, which carries the address to connect to.
    EXPECT_TRUE(StepWithServers({&client, &server}, 100, [&] {
        return client.Count("[net] OnConnectedToServer") > connected;
    })) << client.Transcript();
    EXPECT_SAW(client, "Received pong from 127.0.0.2:" + std::to_string(port));
}

// Kills the facilitator during a game that was joined through it. The server's process lives on
// and only has to reconnect, whereas the client loses its game.
TEST(TwoEngines, LosingTheFacilitatorReconnectsTheServerAndEndsTheClientsGame)
{
    NetdProcess netd({"--facilitator", "127.0.0.5:0"});
    const std::string facilitator = "127.0.0.5:" + std::to_string(netd.Port("facilitator"));
    // Both engines get the timeout, since each has to notice the dead facilitator by itself.
    NetPeerProcess server("server", {"--debug", "2", "--timeout", "400"});
    NetPeerProcess client("client", {"--debug", "2", "--timeout", "400"});
    ASSERT_TRUE(server.IsReady() && client.IsReady());
    const std::string guid = NetPeerProcess::ValueAfter(server.Run("guid"), "guid ");
    server.Run("facilitator " + facilitator);
    server.Run("nat-assisted 1");
    ASSERT_GT(StartServer(server, "server 4 127.0.0.2"), 0);
    EXPECT_TRUE(StepWithServers({&server}, 100, [&] {
        return server.Saw("Connected to facilitator at " + facilitator);
    })) << server.Transcript();
    client.Run("facilitator " + facilitator);
    EXPECT_EQ(NetPeerProcess::ValueAfter(client.Run("nat-connect " + guid + " 127.0.0.3"), "nat-connect "), "0");
    ASSERT_TRUE(StepWithServers({&client, &server}, 200, [&] { return client.Saw("[net] OnConnectedToServer"); }))
        << client.Transcript();

    // The facilitator's process dies: each side times out on it.
    netd.Kill();
    // Goes on until both have noticed, because one may time out before the other. The bound is 100
    // rounds of 10 frames of 20 ms, or 20 s.
    for (int i = 0; i < 100 && !(server.Saw("Connection lost to NAT facilitator, reconnecting.") &&
                                 client.Saw("The server has disconnected from the client."));
         ++i)
    {
        server.Run("waited-frames 5 20");
        client.Run("waited-frames 5 20");
    }
    EXPECT_SAW(server, "Connection lost to NAT facilitator, reconnecting.");
    EXPECT_SAW(client, "The server has disconnected from the client. Most likely the server has shut down.");
    EXPECT_SAW(client, "log: [net] OnDisconnectedFromServer 20");
}

// Runs the connection test against testers with different answers and checks the status the engine
// ends with. One engine serves the whole table; each row has a tester of its own.
TEST(TwoEngines, ConnectionTestsReportWhatTheTesterSays)
{
    NetPeerProcess engine("engine", {"--debug", "2"});
    ASSERT_TRUE(engine.IsReady());
    ASSERT_GT(StartServer(engine, "server 4 127.0.0.2"), 0);
    // A row holds the kind of test, the options that make the tester give a certain answer, the
    // status expected in the end and, where it is not null, a text the engine must log.
    struct Case
    {
        int mode;
        std::vector<std::string> options;
        int status;
        const char* text;
    };
    // Types 1 to 4 lead to the statuses 7, 8, 5 and 6. A type outside that range and a tester that
    // stays silent both lead to -2, so those two rows also check the text that tells them apart.
    // No two neighbouring rows share a status, so a result left from the row before cannot pass
    // for the new one.
    for (const Case& c :
         {Case{1, {"--nat-type", "1"}, 7, "log: Starting NAT connection test"},
          Case{1, {"--nat-type", "2"}, 8, nullptr}, Case{1, {"--nat-type", "3"}, 5, nullptr},
          Case{1, {"--nat-type", "4"}, 6, nullptr},
          Case{1, {"--nat-type", "9"}, -2, "Connection Tester returned invalid NAT type."},
          Case{2, {"--reachability", "answer"}, 3, "log: Connection Tester requesting test on external IP and port"},
          Case{2, {"--reachability", "connect-back"}, 2, nullptr},
          Case{2, {"--reachability", "none"}, -2, "Timeout during connection test"}})
    {
        SCOPED_TRACE(c.status);
        std::vector<std::string> arguments = {"--tester", "127.0.0.5:0"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        NetdProcess netd(arguments);
        engine.Run("tester 127.0.0.5:" + std::to_string(netd.Port("tester")));
        const int texts = c.text ? engine.Count(c.text) : 0;
        // The 1 says that the test is under way. It is not the final status of any row, so the
        // loop below cannot stop on it.
        EXPECT_EQ(NetPeerProcess::ValueAfter(engine.Run("test " + std::to_string(c.mode)), "test "), "1");
        const std::string expected = "tester " + std::to_string(c.status);
        std::string connection;
        // The time-out needs more than 10 s of the engine's clock: 550 frames.
        for (int round = 0; round < 300; ++round)
        {
            // 300 rounds of two frames are 600 frames, or 12 s of the engine's clock, enough for
            // the 10 s time-out. The other rows leave the loop as soon as their status shows.
            connection = NetPeerProcess::ValueAfter(engine.Run("connection"), "connection ");
            if (connection.find(expected) != std::string::npos)
                break;
            engine.Run("waited-frames 2 10");
        }
        EXPECT_NE(connection.find(expected), std::string::npos) << connection << "\n" << engine.Transcript();
        if (c.text)
        {
            EXPECT_GT(engine.Count(c.text), texts);
        }
    }
}

// ---- The master server's stand-in with engines

// The lines of `hosts` after "host ".
std::vector<std::string> HostLines(NetPeerProcess& peer)
{
    std::vector<std::string> hosts;
    // Lines of another kind are passed over, and the five characters of "host " are cut off: "host
    // Race1 nat 0" becomes "Race1 nat 0". The order of the output is kept, and the tests compare
    // by it.
    for (const std::string& line : peer.Run("hosts"))
        if (line.rfind("host ", 0) == 0)
            hosts.push_back(line.substr(5));
    return hosts;
}

// Gives the master server's address, the facilitator's, the row identifier, whether the host is
// registered and whether the query peer is running, on one line. Tests cut out the part they need.
std::string MasterState(NetPeerProcess& peer)
{
    return NetPeerProcess::ValueAfter(peer.Run("master-state"), "master-state ");
}

// Registers a started server and waits for the master server's identifier.
bool RegisterWithMasterServer(NetPeerProcess& host, const std::string& command)
{
    // Event 3 is the sign that the master server has given an identifier. It is counted because a
    // host can register more than once. The host must have its master server set and its server
    // running before this is called.
    const int acknowledged = host.Count("log: [net] OnMasterServerEvent 3");
    host.Run(command);
    return StepWithServers({&host}, 100, [&] { return host.Count("log: [net] OnMasterServerEvent 3") > acknowledged; });
}

// Queries and waits for the reply (a host list, or the text of a refusal).
bool QueryMasterServer(NetPeerProcess& client, const std::string& type, const std::string& refusal = {})
{
    const char* kReply = "log: Incoming host list query response from master server.";
    // A refusal replaces the host list, so the caller says which of the two it expects. Counting
    // from before the query keeps the answer to an earlier one from being taken for this one.
    const int replies = client.Count(refusal.empty() ? kReply : "log: " + refusal);
    client.Run("query " + type);
    return StepWithServers({&client}, 100,
                           [&] { return client.Count(refusal.empty() ? kReply : "log: " + refusal) > replies; });
}

// Registers three hosts that differ in limit, password, comment and NAT assistance, and has a
// client list them. It then follows the timed parts: the query peer's shutdown and the update sent
// after a player joins.
TEST(TwoEngines, HostsRegisterWithTheMasterServerAndAClientListsThem)
{
    NetdProcess netd({"--master-server", "127.0.0.6:0", "--facilitator", "127.0.0.5:0"});
    ASSERT_NE(netd.Port("master-server"), 0);
    const std::string master = "127.0.0.6:" + std::to_string(netd.Port("master-server"));
    NetPeerProcess first("first host", {"--debug", "2"});
    NetPeerProcess second("second host", {"--debug", "2"});
    NetPeerProcess third("third host", {"--debug", "2"});
    NetPeerProcess client("client", {"--debug", "2"});
    ASSERT_TRUE(first.IsReady() && second.IsReady() && third.IsReady() && client.IsReady());

    // Each host's interfaces: addresses that are never contacted, beside the
    // loopback, which the row leaves out.
    NetPeerProcess* hosts[] = {&first, &second, &third};
    const char* interfaces[] = {"127.1.0.1,127.1.0.2", "127.2.0.1", "127.3.0.1"};
    // The limits 4, 8 and 2 come back in the rows as 5, 9 and 3 with one player present: the host
    // counts as a player itself. The second server's password appears in its row only as "password
    // 1".
    const char* servers[] = {"server 4 127.0.0.2", "server 8 127.0.0.2 sesame", "server 2 127.0.0.2"};
    // Only the third host gets a facilitator and NAT assistance, so it alone must be listed with
    // "nat 1".
    third.Run("facilitator 127.0.0.5:" + std::to_string(netd.Port("facilitator")));
    third.Run("nat-assisted 1");
    int ports[3];
    for (int i = 0; i < 3; ++i)
    {
        hosts[i]->Run(std::string("interfaces ") + interfaces[i]);
        hosts[i]->Run("master " + master);
        ports[i] = StartServer(*hosts[i], servers[i]);
        ASSERT_GT(ports[i], 0) << hosts[i]->Transcript();
    }

    // The first registration connects first and registers once accepted.
    first.Run("register racing Race1 first");
    EXPECT_SAW(first, "log: Attempting to connect to master server at " + master);
    // The connection is not up yet, so the registration has to be kept until the master server
    // accepts.
    EXPECT_FALSE(first.Saw("Sent host registration"));
    EXPECT_TRUE(StepWithServers({&first}, 100, [&] { return first.Saw("[net] OnMasterServerEvent 3"); }))
        << first.Transcript();
    EXPECT_SAW(first, "log: Connected to master server at " + master);
    EXPECT_SAW(first, "log: Sent host registration to master server, registering a non-NAT assisted game as  "
                      "\"Race1\", 1, 5, not password protected, \"first\"");
    EXPECT_SAW(first, "log: Received identifier 1 from master server");
    // Within 2 s a second registration is dropped without a word.
    EXPECT_EQ(first.Run("register racing Other"), std::vector<std::string>{});
    // The "~" stands for an empty text in these commands: the log line below shows the comment as
    // "".
    ASSERT_TRUE(RegisterWithMasterServer(second, "register racing Race2 ~")) << second.Transcript();
    EXPECT_SAW(second, "registering a non-NAT assisted game as  \"Race2\", 1, 9, password protected, \"\"");
    ASSERT_TRUE(RegisterWithMasterServer(third, "register racing Race3 third")) << third.Transcript();
    EXPECT_SAW(third, "registering a NAT assisted game as  \"Race3\", 1, 3, not password protected, \"third\"");

    // A registration without a type, a name or a running server.
    const struct
    {
        const char* command;
        const char* event;
        const char* error;
    } refusals[] = {
        {"register ~ Race", "[net] OnMasterServerEvent 0", "Empty game type given during host registration, aborting"},
        {"register racing ~", "[net] OnMasterServerEvent 1",
         "Empty game name given during host registration, aborting"},
        {"register racing Race", "[net] OnMasterServerEvent 2",
         "It's not possible to register a host until it is running."},
    };
    // The client runs no server, so each of the three commands would fail for that reason. That
    // the first two get events 0 and 1 shows the type is checked first, then the name, and the
    // running server last.
    for (const auto& refusal : refusals)
    {
        client.Run(refusal.command);
        EXPECT_SAW(client, refusal.event);
        EXPECT_SAW(client, refusal.error);
    }

    // A query while one is pending is ignored: one reply, three hosts.
    client.Run("master " + master);
    client.Run("query racing");
    client.Run("query racing");
    // Event 4 comes once for each listed host, so three of them make up one reply.
    EXPECT_TRUE(StepWithServers({&client}, 100, [&] { return client.Count("log: [net] OnMasterServerEvent 4") >= 3; }))
        << client.Transcript();
    // Ten more rounds with a condition that is never true: a reply to the second query would
    // arrive in this time and raise the counts checked below.
    StepWithServers({&client}, 10, [] { return false; });
    EXPECT_EQ(client.Count("log: [net] OnMasterServerEvent 4"), 3) << client.Transcript();
    EXPECT_EQ(client.Count("log: Incoming host list query response from master server."), 1);
    const std::string port[] = {std::to_string(ports[0]), std::to_string(ports[1]), std::to_string(ports[2])};
    EXPECT_EQ(
        HostLines(client),
        (std::vector<std::string>{
            "Race1 nat 0 players 1 limit 5 password 0 port " + port[0] +
                " addresses 127.1.0.1,127.1.0.2 comment first id 1",
            "Race2 nat 0 players 1 limit 9 password 1 port " + port[1] + " addresses 127.2.0.1 comment ~ id 2",
            "Race3 nat 1 players 1 limit 3 password 0 port " + port[2] + " addresses 127.3.0.1 comment third id 3",
        }));

    // Nothing registered here: the query peer shuts down 20 s after the last query.
    client.Run("frames 900");
    // 900 frames are 18 s of the client's clock, still short of the 20 s. The 200 that follow
    // bring it to 22 s and past them.
    EXPECT_EQ(MasterState(client).substr(MasterState(client).rfind(" query-peer ")), " query-peer 1");
    client.Run("frames 200");
    EXPECT_EQ(MasterState(client).substr(MasterState(client).rfind(" query-peer ")), " query-peer 0");

    // After the interval an unchanged row sends nothing; a player joins and
    // the changed row goes out.
    first.Run("frames 550");
    // 550 frames are 11 s of the clock. The row has not changed in that time, so no update may be
    // sent.
    EXPECT_FALSE(first.Saw("Sent host update")) << first.Transcript();
    EXPECT_EQ(NetPeerProcess::ValueAfter(client.Run("connect 127.0.0.2 " + port[0] + " 127.0.0.4"), "connect "), "0");
    EXPECT_TRUE(StepWithServers({&client, &first}, 200, [&] { return first.Saw("[net] OnPlayerConnected 1"); }))
        << first.Transcript();
    EXPECT_TRUE(StepWithServers({&first}, 50, [&] {
        return first.Saw("log: Sent host update to master server with identifier 1");
    })) << first.Transcript();
    ASSERT_TRUE(QueryMasterServer(client, "racing")) << client.Transcript();
    const std::vector<std::string> listed = HostLines(client);
    // Stops the test on an empty list, as the next check reads the first entry.
    ASSERT_FALSE(listed.empty());
    // Two players now, while the limit and the identifier are as before: the update has changed
    // the existing row and not added another.
    EXPECT_EQ(listed[0], "Race1 nat 0 players 2 limit 5 password 0 port " + port[0] +
                             " addresses 127.1.0.1,127.1.0.2 comment first id 1");
}

// Uses one master server that asks for a password and one that sends a message and damaged
// replies, then a silent address. It checks that the client reports each problem and still lists
// what can be used of a reply.
TEST(TwoEngines, TheMasterServersRefusalsAndMalformedReplies)
{
    NetdProcess guarded({"--master-server", "127.0.0.6:0", "--master-password", "sesame"});
    // Four kinds of damage are named here, and the four rows checked further down follow the same
    // order, one for each query.
    NetdProcess crafted({"--master-server", "127.0.0.7:0", "--message", "maintenance at noon", "--malform",
                         "address-20,no-name,none,truncated"});
    ASSERT_NE(guarded.Port("master-server"), 0);
    ASSERT_NE(crafted.Port("master-server"), 0);
    NetPeerProcess host("host", {"--debug", "2"});
    NetPeerProcess client("client", {"--debug", "2"});
    ASSERT_TRUE(host.IsReady() && client.IsReady());
    const std::string master = "master 127.0.0.7:" + std::to_string(crafted.Port("master-server"));
    host.Run("interfaces 127.1.0.1");
    host.Run(master);
    const int port = StartServer(host, "server 4 127.0.0.2");
    ASSERT_GT(port, 0) << host.Transcript();
    ASSERT_TRUE(RegisterWithMasterServer(host, "register racing Race")) << host.Transcript();
    EXPECT_SAW(host, "log: Message from master server: maintenance at noon");

    client.Run(master);
    // The type was never registered, so the answer is a refusal instead of a list. The refused
    // text is passed as the master server words it.
    EXPECT_TRUE(QueryMasterServer(client, "karts", "Unkown game type")) << client.Transcript();
    EXPECT_SAW(client, "log: Message from master server: maintenance at noon");

    // The part common to the two replies that list the host. They differ in the address: the
    // damaged one is dropped and shown as "~", while the rest of its row is still used.
    const std::string whole = "Race nat 0 players 1 limit 5 password 0 port " + std::to_string(port);
    const struct
    {
        const char* error; // null: none
        std::vector<std::string> hosts;
    } replies[] = {
        {"Malformed data inside IP information packet. Size was 20", {whole + " addresses ~ comment ~ id 1"}},
        {"Received malformed data in the host list from the master server", {}},
        {nullptr, {whole + " addresses 127.1.0.1 comment ~ id 1"}},
        {nullptr, {}}, // a table that does not parse
    };
    for (const auto& reply : replies)
    {
        SCOPED_TRACE(reply.error ? reply.error : "no error");
        ASSERT_TRUE(QueryMasterServer(client, "racing")) << client.Transcript();
        // The errors are counted over the whole transcript, so exactly one also means that the
        // later replies did not bring the same error again.
        if (reply.error)
        {
            EXPECT_EQ(client.Count(std::string("log: ") + reply.error), 1);
        }
        EXPECT_EQ(HostLines(client), reply.hosts);
    }
    // Two of the four replies held a row that could be listed, the first and the third, and each
    // gave one event.
    EXPECT_EQ(client.Count("log: [net] OnMasterServerEvent 4"), 2);

    // The query peer idles out before it asks the other master server.
    client.Run("frames 1150");
    // 1150 frames are 23 s, more than the 20 s after which the query peer shuts down. The new
    // address is therefore used by a new connection.
    client.Run("master 127.0.0.6:" + std::to_string(guarded.Port("master-server")));
    EXPECT_TRUE(QueryMasterServer(client, "racing", "Incorrect master server password")) << client.Transcript();

    // A master server that never answers: the connection attempt runs out.
    const int silent = socket(AF_INET, SOCK_DGRAM, 0);
    // Bound but never read, as in the password test, so that the attempt meets silence and not an
    // error from an unused port.
    ASSERT_GE(silent, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = inet_addr("127.0.0.9");
    socklen_t length = sizeof(at);
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&at), sizeof(at)), 0);
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&at), &length), 0);
    const std::string silentAddress = "127.0.0.9:" + std::to_string(ntohs(at.sin_port));
    client.Run("frames 1150");
    client.Run("master " + silentAddress);
    client.Run("query racing");
    // 12 x 0.5 s is 6 s, and 320 frames of 0.02 s are 6.4 s. The engine's clock counts here, so no
    // frames with real waiting are needed.
    client.Run("frames 320"); // past the 12 attempts 500 ms apart on the engine's clock
    EXPECT_SAW(client, "log: [net] OnFailedToConnectToMasterServer 15");
    EXPECT_SAW(client, "log: Failed to connect to master server at " + silentAddress);
    close(silent);
}

// A flood from one connection: after a real host registered, a kit peer of
// the test's own sends 10,000 registrations without a row identifier, and
// then another host registers. The master server keeps the flood's first
// rows only, both hosts are listed, and a real engine's host-list query is
// answered.
TEST(TwoEngines, AFloodOfRegistrationsFromOneConnectionLeavesOthersListedAndAnswered)
{
    NetdProcess netd({"--master-server", "127.0.0.6:0"});
    const int masterPort = netd.Port("master-server");
    ASSERT_NE(masterPort, 0);
    const std::string master = "127.0.0.6:" + std::to_string(masterPort);
    NetPeerProcess host("host", {"--debug", "2"});
    NetPeerProcess late("late host", {"--debug", "2"});
    NetPeerProcess client("client", {"--debug", "2"});
    ASSERT_TRUE(host.IsReady() && late.IsReady() && client.IsReady());
    for (NetPeerProcess* each : {&host, &late})
    {
        each->Run("interfaces 127.1.0.1");
        each->Run("master " + master);
        ASSERT_GT(StartServer(*each, "server 4 127.0.0.2"), 0) << each->Transcript();
    }
    // Registered before the flood, while the other host registers after it. Together they show
    // that neither an old row is pushed out nor a new one turned away.
    ASSERT_TRUE(RegisterWithMasterServer(host, "register racing Real real")) << host.Transcript();

    const SystemAddress masterAddress = SystemAddress::FromOctets(127, 0, 0, 6, static_cast<uint16_t>(masterPort));
    ENetNetworkPeer flood(GetClockSource());
    bool accepted = false;
    int answers = 0;
    // One round of the flooding peer: send what is queued, wait up to 5 ms, then read and give
    // back the packets. Acceptance is remembered, and each row identifier received adds one to the
    // answers.
    const auto pump = [&] {
        flood.Flush();
        flood.Pump(5);
        while (NetworkPacket* packet = flood.Receive())
        {
            accepted = accepted || packet->GetIdentifier() == kPacketConnectionAccepted;
            answers += packet->GetIdentifier() == kMasterServerRowIdentifier;
            flood.DeallocatePacket(packet);
        }
    };
    ASSERT_TRUE(flood.Startup(1, 0, "127.0.0.8", 0));
    ASSERT_TRUE(flood.Connect(masterAddress, nullptr, 0));
    for (int i = 0; i < 300 && !accepted; ++i)
        pump();
    ASSERT_TRUE(accepted);
    // The address field has a fixed size of 16 bytes: nine characters of text and seven zero
    // bytes, which also end the string.
    std::vector<uint8_t> address(16, 0);
    std::memcpy(address.data(), "127.9.9.9", 9);
    const DatabaseUpdateRow update{{2, 0, 0},
                                   "racing",
                                   {},
                                   1,
                                   false,
                                   0,
                                   {{"Game name", DatabaseCell::Text("Flood")},
                                    {"IP address", DatabaseCell::Binary(address)},
                                    {"Port", DatabaseCell::Numeric(9)}}};
    // The request is written once, and the same bytes are sent for each of the registrations.
    BitStream request;
    ASSERT_TRUE(WriteDatabaseUpdateRow(request, update));
    constexpr int kRegistrations = 10000;
    for (int i = 0; i < kRegistrations; ++i)
    {
        ASSERT_TRUE(
            flood.Send(request, PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0, masterAddress, false));
        // Pumping after each 200 sends, 50 times in all, lets datagrams leave and answers come in
        // while the queue is being filled. The last send, number 9999 counted from 0, is followed
        // by a pump too.
        if (i % 200 == 199)
            pump();
    }
    const std::string handled = "master-server request " + std::to_string(kDatabaseUpdateRow) + " from 127.0.0.8:";
    // Waits until the master server has printed a line for each of the requests, for at most 2000
    // rounds of up to 5 ms, or 10 s. Only then is it known that the limit held against the whole
    // flood.
    for (int i = 0; i < 2000 && netd.Count(handled) < kRegistrations; ++i)
        pump();
    ASSERT_EQ(netd.Count(handled), kRegistrations);
    // The last request may have been handled while its answer is still under way, so a few more
    // rounds run before the answers are counted.
    for (int i = 0; i < 20; ++i)
        pump();
    // Identifiers were given for as many rows as one host may have. The remaining requests were
    // read but got none.
    EXPECT_EQ(answers, static_cast<int>(kMaxRowsPerHost));
    ASSERT_TRUE(RegisterWithMasterServer(late, "register racing Late late")) << late.Transcript();

    client.Run("master " + master);
    ASSERT_TRUE(QueryMasterServer(client, "racing")) << client.Transcript();
    // The rows are told apart by the game name at the start of each line, as the flood registered
    // under the same game type as the real hosts.
    int real = 0;
    int flooded = 0;
    for (const std::string& line : HostLines(client))
    {
        real += line.rfind("Real ", 0) == 0 || line.rfind("Late ", 0) == 0;
        flooded += line.rfind("Flood ", 0) == 0;
    }
    EXPECT_EQ(real, 2) << client.Transcript();
    EXPECT_EQ(flooded, static_cast<int>(kMaxRowsPerHost));
}

// Has a master server send its peers to another one while a host is registered and a client is
// asking. Both must follow without being told by their own commands, and the host must be listed
// at the new place.
TEST(TwoEngines, ARedirectMovesHostsAndClientsToAnotherMasterServer)
{
    // Started first, because its addresses are arguments of the master server that redirects to
    // it.
    NetdProcess next({"--master-server", "127.0.0.7:0", "--facilitator", "127.0.0.8:0", "--message", "moved here"});
    ASSERT_NE(next.Port("master-server"), 0);
    const std::string nextMaster = "127.0.0.7:" + std::to_string(next.Port("master-server"));
    const std::string nextFacilitator = "127.0.0.8:" + std::to_string(next.Port("facilitator"));
    // The second request (the client's query) sends 201 to everyone connected.
    NetdProcess netd({"--master-server", "127.0.0.6:0", "--redirect-after", "2", nextMaster, nextFacilitator});
    ASSERT_NE(netd.Port("master-server"), 0);
    const std::string master = "master 127.0.0.6:" + std::to_string(netd.Port("master-server"));
    NetPeerProcess host("host", {"--debug", "2"});
    NetPeerProcess client("client", {"--debug", "2"});
    ASSERT_TRUE(host.IsReady() && client.IsReady());
    host.Run("interfaces 127.1.0.1");
    host.Run(master);
    const int port = StartServer(host, "server 4 127.0.0.2");
    ASSERT_GT(port, 0) << host.Transcript();
    // This is the first request the redirecting server sees. The client's query is the second and
    // sets off the redirect, so no other request may be added in between.
    ASSERT_TRUE(RegisterWithMasterServer(host, "register racing Race")) << host.Transcript();
    // More than 2 s later, so that the registration with the new master
    // server is not throttled.
    host.Run("frames 150");

    client.Run(master);
    client.Run("query racing");
    // The host is done when it has been given an identifier twice, once by each master server. The
    // client has no such event, so its log line is used.
    const auto redirected = [&] {
        return host.Count("log: [net] OnMasterServerEvent 3") == 2 &&
               client.Saw("Redirecting master server host list queries to " + nextMaster);
    };
    EXPECT_TRUE(StepWithServers({&client, &host}, 200, redirected)) << host.Transcript() << client.Transcript();
    EXPECT_SAW(host, "log: Redirecting master server host updates to " + nextMaster);
    EXPECT_SAW(host, "log: Changing facilitator location to " + nextFacilitator);
    EXPECT_SAW(host, "log: Message from master server: moved here");
    // The number is 1 both times, since each master server counts its own rows.
    EXPECT_EQ(host.Count("log: Received identifier 1 from master server"), 2);
    EXPECT_SAW(client, "log: Changing facilitator location to " + nextFacilitator);
    EXPECT_EQ(MasterState(host),
              "master " + nextMaster + " facilitator " + nextFacilitator + " id 1 registered 1 query-peer 0");
    // For the client the comparison ends before the identifier, so that it covers the two
    // addresses the redirect has changed and nothing else.
    const std::string clientState = MasterState(client);
    EXPECT_EQ(clientState.substr(0, clientState.find(" id ")),
              "master " + nextMaster + " facilitator " + nextFacilitator);

    // The new master server lists the host.
    ASSERT_TRUE(QueryMasterServer(client, "racing")) << client.Transcript();
    // The port is the one from the start of the test: the host's game server went on running
    // through the redirect.
    EXPECT_EQ(HostLines(client),
              (std::vector<std::string>{"Race nat 0 players 1 limit 5 password 0 port " + std::to_string(port) +
                                        " addresses 127.1.0.1 comment ~ id 1"}));

    // The clean-up at quitting returns the interface to its defaults.
    host.Run("notify-quit");
    // Checks the whole line after the clean-up: the addresses are back at their defaults, the
    // identifier is -1 and the host is no longer registered.
    EXPECT_EQ(MasterState(host), "master 0.0.0.0:23466 facilitator 0.0.0.0:50005 id -1 registered 0 query-peer 0");
}

#undef EXPECT_SAW
} // namespace
