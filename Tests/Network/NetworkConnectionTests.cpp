// The manager's connection side over fake peers: the relay proxy for servers
// and clients, NAT punch-through through the kit's plug-in, the pending NAT
// connect, the connection tester and the facilitator's loss.
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Network/ConnectionTester.h"
#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/NATPlugins.h"
#include "Runtime/Network/Kit/Packets.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkRegistration.h"
#include "Runtime/Utilities/Clock.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Network/FakeNetworkPeer.h"
#include "Tests/Network/NetworkMessageProbe.h"
#include "Tests/Network/NetworkTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Each party has an address of its own because these tests tell packets apart by sender. SetUp
// hands the first three to the manager. kStranger is configured nowhere, so a packet from it
// stands for one that must not count. kProxiedClient is never a sender either: it appears only
// inside the headers of relayed packets.
const SystemAddress kProxy = SystemAddress::FromOctets(127, 0, 0, 3, 10746);
const SystemAddress kFacilitator = SystemAddress::FromOctets(127, 0, 0, 4, 50005);
const SystemAddress kTester = SystemAddress::FromOctets(127, 0, 0, 5, 10737);
const SystemAddress kGameServer = SystemAddress::FromOctets(127, 0, 0, 2, 7000);
const SystemAddress kProxiedClient = SystemAddress::FromOctets(10, 1, 2, 3, 4567);
const SystemAddress kStranger = SystemAddress::FromOctets(127, 0, 0, 9, 9999);

// Port 0 is the reply of a proxy with no port to give; any other value becomes the server's relay
// port.
std::vector<uint8_t> ProxyReply(uint16_t port)
{
    BitStream stream;
    WriteProxyInitReply(stream, ProxyInitReply{3, port});
    return BytesOf(stream);
}

// [135][client][the client's packet].
std::vector<uint8_t> Relayed(const std::vector<uint8_t>& clientPacket)
{
    BitStream stream;
    WriteProxyMessageHeader(stream, kProxiedClient);
    std::vector<uint8_t> bytes = BytesOf(stream);
    // The client's packet follows the header unchanged, so once the address has been read the next
    // byte is an ordinary packet identifier.
    bytes.insert(bytes.end(), clientPacket.begin(), clientPacket.end());
    return bytes;
}

// The 3 is the number the server later logs as "Proxy version 3".
std::vector<uint8_t> RelayedClientInit()
{
    BitStream stream;
    WriteProxiedClientInit(stream, ProxiedClientInit{3, 1});
    return Relayed(BytesOf(stream));
}

// The GUID 0xABCD is 43981 in decimal, the number the expected log texts print. It has to stay
// equal to the target the test passes to ConnectThroughFacilitator. The probe address matters only
// with the kProbe outcome, though it is written for the others too.
std::vector<uint8_t> OpenAnswer(NATOpenOutcome outcome, const SystemAddress& probe, bool initiator)
{
    BitStream stream;
    NATOpenAnswer answer;
    answer.outcome = outcome;
    answer.other = NetworkGUID{0xABCDu};
    answer.probe = probe;
    answer.initiator = initiator;
    WriteNATOpenAnswer(stream, answer);
    return BytesOf(stream);
}

class NetworkConnectionTest : public ::testing::Test
{
protected:
    // The order matters: the classes must be registered before CreateByClassID can make a manager,
    // and the fake factory must be in place before that manager asks for its peer.
    void SetUp() override
    {
        StartObjectModelForTests(&RegisterNetworkClasses, &DeclareNetworkTestClasses);
        SetNetworkPeerFactory(&CreateFakePeer, &DestroyFakePeer);
        m_Manager = static_cast<NetworkManager*>(
            Object::CreateByClassID(CLASS_NetworkManager, 0, nullptr, kCreateObjectDefault));
        // Taken right after creation, while the manager's peer is still the newest fake. Starting
        // a connection test creates another peer, and from then on LastFakePeer returns that one.
        m_Peer = LastFakePeer();
        ManagerTable::Set(kNetworkManager, m_Manager);
        m_Manager->SetDebugLevel(2);
        m_Manager->SetProxyAddress(kProxy);
        m_Manager->SetFacilitatorAddress(kFacilitator);
        m_Manager->SetConnectionTesterAddress(kTester);
    }

    // The table entry is cleared first so that nothing can look up a manager that is being
    // destroyed. The factory is reset last because the manager's peers came from it.
    void TearDown() override
    {
        ManagerTable::Set(kNetworkManager, nullptr);
        Object::Destroy(m_Manager);
        SetNetworkPeerFactory(nullptr, nullptr);
    }

    // Push only queues a packet; the manager sees it when NetworkUpdate runs. One call handles all
    // that is queued, in order, so several pushes before one Frame act as packets arriving
    // together.
    void Frame() { m_Manager->NetworkUpdate(); }

    NetworkManager* m_Manager = nullptr;
    FakePeer* m_Peer = nullptr;
};

// Follows the server's handshake with the proxy: connect with the proxy's password, send the init
// request once accepted, then take the relay port from the reply. Until a usable reply comes, the
// relay port reads 0.
TEST_F(NetworkConnectionTest, AServerBehindTheProxyGetsItsRelayPortOnlyFromItsProxy)
{
    LogCapture log;
    m_Manager->SetProxyEnabled(true);
    m_Manager->SetProxyPassword("proxy-pass");
    ASSERT_EQ(m_Manager->InitializeServer(4, 0, nullptr), 0);
    ASSERT_EQ(m_Peer->connects.size(), 1u);
    EXPECT_EQ(m_Peer->connects[0].address, kProxy);
    EXPECT_EQ(m_Peer->connects[0].password, "proxy-pass");

    m_Peer->Push({kPacketConnectionAccepted}, kProxy);
    Frame();
    ASSERT_EQ(m_Peer->sent.size(), 1u);
    // The identifier 136 is 88 in hex, and the int32 1 follows with its highest byte first.
    EXPECT_EQ(Hex(m_Peer->sent[0].bytes), "88 00 00 00 01") << "[136][int32 1]";
    EXPECT_EQ(m_Peer->sent[0].address, kProxy);
    EXPECT_EQ(log.Count("Sending init req. to proxy server at 127.0.0.3:10746"), 1);

    // A stranger's reply would redirect the server's traffic: dropped.
    m_Peer->Push(ProxyReply(4000), kStranger);
    Frame();
    EXPECT_EQ(m_Manager->GetRelayPort(), 0);
    EXPECT_EQ(m_Manager->GetProxyAddress(), kProxy);

    // Both replies arrive in one frame. The first reports no port and only logs the failure; it
    // does not end the wait, so the second still sets the port to 4001.
    m_Peer->Push(ProxyReply(0), kProxy);
    m_Peer->Push(ProxyReply(4001), kProxy);
    Frame();
    EXPECT_EQ(log.Count("Failed to initialize relay service from proxy server. No available ports reported."), 1);
    EXPECT_EQ(log.Count("Successfully initialized relay service from proxy server. Using port 4001."), 1);
    EXPECT_EQ(m_Manager->GetRelayPort(), 4001);
    // Goes through the whole captured log, not just the lines counted above, so a new message that
    // prints the password fails the test as well.
    for (const LogCapture::Entry& entry : log.Entries())
        EXPECT_EQ(entry.message.find("proxy-pass"), std::string::npos) << entry.message;
}

// The acceptance comes from the configured proxy address, but with the switch off the server only
// logs it and sends no init request.
TEST_F(NetworkConnectionTest, AServerWithoutProxySupportRefusesTheProxysAcceptance)
{
    LogCapture log;
    ASSERT_EQ(m_Manager->InitializeServer(4, 0, nullptr), 0);
    EXPECT_TRUE(m_Peer->connects.empty()) << "no proxy connection without the switch";
    m_Peer->Push({kPacketConnectionAccepted}, kProxy);
    Frame();
    EXPECT_EQ(log.Count("Connected to proxy server but proxy support not enabled."), 1);
    EXPECT_TRUE(m_Peer->sent.empty());
}

TEST_F(NetworkConnectionTest, ProxiedClientsJoinSendStatesAndLeaveThroughTheProxy)
{
    LogCapture log;
    m_Manager->SetProxyEnabled(true);
    ASSERT_EQ(m_Manager->InitializeServer(4, 0, nullptr), 0);
    // Not from the proxy: no player.
    m_Peer->Push(RelayedClientInit(), kStranger);
    Frame();
    EXPECT_TRUE(m_Manager->GetPlayers().empty());

    m_Peer->Push(RelayedClientInit(), kProxy);
    Frame();
    ASSERT_EQ(m_Manager->GetPlayers().size(), 1u);
    // The reference points into the player list, so it is used only before the disconnect below
    // empties that list.
    const NetworkPlayerRecord& record = m_Manager->GetPlayers()[0];
    EXPECT_EQ(record.address, kProxiedClient);
    EXPECT_TRUE(record.relayedThroughProxy);
    EXPECT_EQ(log.Count("Proxy version 3"), 1);
    EXPECT_EQ(log.Count("Registering new proxied client 10.1.2.3:4567"), 1);
    // The reply goes to the proxy as [134][client address][129 ...].
    ASSERT_EQ(m_Peer->sent.size(), 1u);
    EXPECT_EQ(m_Peer->sent[0].address, kProxy);
    // The two reads share one stream: reading the relay header leaves the position at the start of
    // the player init, which shows that the forwarded packet is an ordinary one behind the
    // address.
    BitStream reply(m_Peer->sent[0].bytes.data(), m_Peer->sent[0].bytes.size());
    SystemAddress forwardTo;
    ASSERT_TRUE(ReadProxyRelayHeader(reply, forwardTo));
    EXPECT_EQ(forwardTo, kProxiedClient);
    PlayerInit init;
    ASSERT_TRUE(ReadPlayerInit(reply, init));
    // This is the player number that the leave message further down prints as "Player ID 1".
    EXPECT_EQ(init.player, 1);

    // A relayed state reaches the state path with the client as sender.
    BitStream state;
    StateHeader header;
    // No NetworkView with ID 3 exists here. The "doesn't exist" message is therefore the proof
    // that the relayed state got as far as the view lookup.
    header.viewID = NetworkViewID::Allocated(3);
    ASSERT_TRUE(WriteStateHeader(state, header));
    m_Peer->Push(Relayed(BytesOf(state)), kProxy);
    // Identifier 200 has no handler on the relayed path, and the RPC after it is cut short after
    // one byte. Each gives one log line naming the trouble, and neither stops the packets queued
    // in the same frame.
    m_Peer->Push(Relayed({200, 1, 2}), kProxy);
    m_Peer->Push(Relayed({kPacketRPC, 0xFF}), kProxy);
    Frame();
    EXPECT_EQ(log.Count("State update from client 10.1.2.3:4567, through proxy"), 1);
    EXPECT_EQ(log.Count("Received state update for view id' AllocatedID: 3' but the NetworkView doesn't exist"), 1);
    EXPECT_EQ(log.Count("Unhandled relayed message 200 from 10.1.2.3:4567"), 1);
    EXPECT_EQ(log.Count("Error receiving proxy RPC: malformed call"), 1);

    // The notice is wrapped in the client's header, so it removes that one player. An unwrapped
    // notice from kProxy would concern the connection to the proxy itself.
    m_Peer->Push(Relayed({kPacketDisconnectionNotification}), kProxy);
    Frame();
    EXPECT_EQ(log.Count("A proxied client has disconnected from this server. Player ID 1, IP 10.1.2.3:4567"), 1);
    EXPECT_TRUE(m_Manager->GetPlayers().empty());
}

// Two passwords are in play: "pp" opens the connection to the proxy, while "hunter2" is meant for
// the game server and travels inside the init request. The server address changes meaning on the
// way: first the real server, then, once the player init is accepted, the proxy.
TEST_F(NetworkConnectionTest, AClientBehindTheProxyInitialisesThroughItAndTakesItsServerFromIt)
{
    LogCapture log;
    m_Manager->SetProxyEnabled(true);
    m_Manager->SetProxyPassword("pp");
    ASSERT_EQ(m_Manager->Connect("127.0.0.2", 7000, "hunter2"), 0);
    ASSERT_EQ(m_Peer->connects.size(), 1u);
    EXPECT_EQ(m_Peer->connects[0].address, kProxy);
    EXPECT_EQ(m_Peer->connects[0].password, "pp");
    EXPECT_EQ(log.Count("Sent connect request to proxy at 127.0.0.3:10746"), 1);
    // The connection goes to the proxy, yet the real server must be remembered, because the init
    // request has to name it after the proxy accepts.
    EXPECT_EQ(m_Manager->GetServerAddress(), kGameServer);

    m_Peer->Push({kPacketConnectionAccepted}, kProxy);
    Frame();
    ASSERT_EQ(m_Peer->sent.size(), 1u);
    EXPECT_EQ(m_Peer->sent[0].address, kProxy);
    BitStream sent(m_Peer->sent[0].bytes.data(), m_Peer->sent[0].bytes.size());
    ProxyClientInit init;
    ASSERT_TRUE(ReadProxyClientInit(sent, init));
    EXPECT_EQ(init.server, kGameServer);
    EXPECT_TRUE(init.hasPassword);
    EXPECT_EQ(init.password, "hunter2");
    EXPECT_FALSE(init.natAssisted);
    EXPECT_EQ(log.Count("Sending init req. to 127.0.0.2:7000, relayed through proxy"), 1);

    BitStream playerInit;
    // The second field, 4, is the number the client must take as its own player.
    WritePlayerInit(playerInit, PlayerInit{0, 4, 50, {2, 3}});
    // The real server's address is not where a proxied client's 129 comes from.
    m_Peer->Push(BytesOf(playerInit), kGameServer);
    Frame();
    EXPECT_FALSE(m_Manager->IsClient());
    m_Peer->Push(BytesOf(playerInit), kProxy);
    Frame();
    ASSERT_TRUE(m_Manager->IsClient());
    EXPECT_EQ(m_Manager->GetOwnPlayer(), 4);
    EXPECT_EQ(m_Manager->GetServerAddress(), kProxy) << "states must come from the proxy";
    for (const LogCapture::Entry& entry : log.Entries())
    {
        EXPECT_EQ(entry.message.find("hunter2"), std::string::npos) << entry.message;
        // A plain search for "pp" would also hit ordinary words such as "support", so the password
        // is looked for at the end of a line.
        EXPECT_EQ(entry.message.find("pp\n"), std::string::npos) << entry.message;
    }

    // Losing the proxy is losing the server: the client's side ends as for
    // a lost server, not with the message alone.
    m_Peer->Push({kPacketConnectionLost}, kProxy);
    Frame();
    EXPECT_EQ(log.Count("Lost connection to proxy server at 127.0.0.3:10746"), 1);
    EXPECT_EQ(m_Manager->GetRole(), NetworkManager::kDisconnected);
    EXPECT_TRUE(m_Manager->GetPlayers().empty());
}

// The refusal comes from the peer's own connect call, so Connect returns -2 at once and no frame
// is needed.
TEST_F(NetworkConnectionTest, AProxyThatRefusesTheConnectFailsTheClientConnect)
{
    LogCapture log;
    m_Manager->SetProxyEnabled(true);
    m_Peer->failConnects = true;
    EXPECT_EQ(m_Manager->Connect("127.0.0.2", 7000, ""), -2);
    EXPECT_EQ(log.Count("Failed to connect to proxy server at 127.0.0.3:10746\n"), 1);
}

// The facilitator's answers, as the punch-through client turns them into
// the kit's events.
TEST_F(NetworkConnectionTest, PunchThroughOutcomesFollowTheFacilitatorsAnswer)
{
    struct Case
    {
        const char* name;
        NATOpenOutcome outcome;
        // Whether the test answers the client's pings with a pong from the probe address. With
        // kProbe this alone decides between success and failure.
        bool probeAnswered;
        const char* text;
        int connects; // after the facilitator's
    };
    // Port 7001 is given nowhere but in the facilitator's answer, so a connect to it shows that
    // the address was taken from there.
    const SystemAddress probe = SystemAddress::FromOctets(127, 0, 0, 2, 7001);
    for (const Case& c :
         {Case{"success", NATOpenOutcome::kProbe, true, "Successfully performed NAT punchthrough to 127.0.0.2:7001", 1},
          Case{"unknown target", NATOpenOutcome::kTargetNotConnected, false,
               "NAT target 43981 not connected to NAT facilitator 127.0.0.4:50005", 0},
          Case{"told to fail", NATOpenOutcome::kFailed, false,
               "Initiating NAT punchthrough attempt to target 43981 failed", 0},
          Case{"nothing answers the probes", NATOpenOutcome::kProbe, false,
               "Initiating NAT punchthrough attempt to target 43981 failed", 0},
          Case{"target lost", NATOpenOutcome::kTargetLost, false, "Connection to target 43981 lost", 0}})
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // All cases share one manager and one peer. Each must start disconnected, with empty
        // records and the kit's clock at 0, or the counts below would include the previous case's
        // traffic.
        m_Manager->Disconnect(0, true);
        m_Peer->connects.clear();
        m_Peer->sent.clear();
        m_Peer->pings.clear();
        m_Peer->time = 0;
        ASSERT_EQ(m_Manager->ConnectThroughFacilitator(NetworkGUID{0xABCD}, "pw"), 0);
        ASSERT_EQ(m_Peer->connects.size(), 1u);
        EXPECT_EQ(m_Peer->connects[0].address, kFacilitator);
        m_Peer->Push({kPacketConnectionAccepted}, kFacilitator);
        Frame();
        EXPECT_EQ(log.Count("Doing NAT punch through to 43981 using 127.0.0.4:50005"), 1);
        ASSERT_EQ(m_Peer->sent.size(), 1u);
        BitStream request(m_Peer->sent[0].bytes.data(), m_Peer->sent[0].bytes.size());
        NetworkGUID target;
        ASSERT_TRUE(ReadNATOpenRequest(request, target));
        EXPECT_EQ(target.value, 0xABCDu);

        // Only the facilitator's answer counts.
        m_Peer->Push(OpenAnswer(c.outcome, probe, true), kStranger);
        Frame();
        EXPECT_EQ(log.Count(c.text), 0);
        m_Peer->Push(OpenAnswer(c.outcome, probe, true), kFacilitator);
        // Bounded by frames: probes go out every 100 ms of the kit's clock.
        for (int frame = 0; frame < 10 && log.Count(c.text) == 0; ++frame)
        {
            // The pong is pushed after the frame that sent a ping, so the manager reads it one
            // frame later. Each pass then moves the clock by one probe interval. The limit of 10
            // passes must therefore leave room for kProbeCount probes and the failure that follows
            // them; raise it if the probe count grows.
            Frame();
            if (c.probeAnswered && !m_Peer->pings.empty())
                m_Peer->Push({kPacketPong, 0, 0, 0, 0, 0, 0, 0, 0}, probe);
            m_Peer->time += NATPunchthroughClient::kProbeIntervalMs;
        }
        EXPECT_EQ(log.Count(c.text), 1);
        // The first connect is the one to the facilitator, hence the minus one: success leaves two
        // recorded connects, so 2 - 1 = 1.
        EXPECT_EQ(static_cast<int>(m_Peer->connects.size()) - 1, c.connects);
        if (c.connects)
        {
            EXPECT_EQ(m_Peer->connects.back().address, probe);
            EXPECT_EQ(m_Peer->connects.back().password, "pw");
            EXPECT_EQ(m_Manager->GetServerAddress(), probe);
        }
        if (c.outcome == NATOpenOutcome::kProbe && !c.probeAnswered)
        {
            // Failure is reported only after every probe has gone out, not at the first silent
            // interval.
            EXPECT_EQ(m_Peer->pings.size(), static_cast<size_t>(NATPunchthroughClient::kProbeCount));
        }
    }
}

// Runs on a clock the test moves by hand. Elapsed time is judged in whole seconds: 5.9 s counts as
// 5 and is still within the limit, while 6.0 s counts as 6 and ends the attempt.
TEST_F(NetworkConnectionTest, APendingNATConnectEndsOnTheTargetsPongOrAfterFiveWholeSeconds)
{
    SteppedClockSource clock(0.1);
    ScopedClockSource scoped(clock);
    LogCapture log;
    const SystemAddress target = SystemAddress::FromOctets(127, 0, 0, 2, 7002);
    // The advances below are read as time since the ping, which holds only if the clock starts at
    // 0.
    ASSERT_EQ(GetTimeSinceStartup(), 0.0);
    ASSERT_EQ(m_Manager->StartNATConnect(NetworkGUID{5}, "127.0.0.2", 7002, "pw"), 0);
    ASSERT_EQ(m_Peer->pings, (std::vector<SystemAddress>{target}));
    // Another address's pong only logs.
    m_Peer->Push({kPacketPong, 0, 0, 0, 0, 0, 0, 0, 0}, kStranger);
    clock.Advance(5.9);
    Frame();
    EXPECT_EQ(log.Count("Received pong from 127.0.0.9:9999"), 1);
    EXPECT_TRUE(m_Manager->IsNATConnectPending()) << "5.9 s is five whole seconds";
    EXPECT_TRUE(m_Peer->connects.empty());
    clock.Advance(0.1);
    // The second frame checks that the time-out is reported once and not again on each later
    // update.
    Frame();
    Frame();
    EXPECT_FALSE(m_Manager->IsNATConnectPending());
    EXPECT_EQ(log.Count("Unable to connect internally to NAT target(s), no response."), 1);

    // The target's pong connects to it with the password.
    ASSERT_EQ(m_Manager->StartNATConnect(NetworkGUID{5}, "127.0.0.2", 7002, "pw"), 0);
    m_Peer->Push({kPacketPong, 0, 0, 0, 0, 0, 0, 0, 0}, target);
    Frame();
    EXPECT_FALSE(m_Manager->IsNATConnectPending());
    ASSERT_EQ(m_Peer->connects.size(), 1u);
    EXPECT_EQ(m_Peer->connects[0].address, target);
    EXPECT_EQ(m_Peer->connects[0].password, "pw");
    // A pong with nothing pending only logs.
    m_Peer->Push({kPacketPong, 0, 0, 0, 0, 0, 0, 0, 0}, target);
    Frame();
    EXPECT_EQ(m_Peer->connects.size(), 1u);
    // One line is for the awaited pong and one for the pong that came with nothing pending.
    EXPECT_EQ(log.Count("Received pong from 127.0.0.2:7002"), 2);

    // Pongs no ping waits for are logged only so often; the awaited one
    // still is, and still connects.
    ASSERT_EQ(m_Manager->StartNATConnect(NetworkGUID{5}, "127.0.0.2", 7002, "pw"), 0);
    // Three times the limit makes sure it is passed, and the awaited pong is queued last, behind
    // all the strays, where the limit could swallow it.
    for (int i = 0; i < 3 * NetworkManager::kLoggedStrayPongs; ++i)
        m_Peer->Push({kPacketPong, 0, 0, 0, 0, 0, 0, 0, 0}, kStranger);
    m_Peer->Push({kPacketPong, 0, 0, 0, 0, 0, 0, 0, 0}, target);
    Frame();
    // The 1 is the stranger's pong from the start of the test. The full allowance is logged on top
    // of it, so the strays before this last StartNATConnect do not use it up.
    EXPECT_EQ(log.Count("Received pong from 127.0.0.9:9999"), 1 + NetworkManager::kLoggedStrayPongs);
    EXPECT_EQ(log.Count("Further pongs that no ping waits for are not logged."), 1);
    EXPECT_EQ(log.Count("Received pong from 127.0.0.2:7002"), 3);
    EXPECT_EQ(m_Peer->connects.size(), 2u);
}

// Each case runs a complete test on a fresh tester peer. Mode 1 asks for the NAT type, and the
// answer's second byte selects the status: 1 gives 7, 2 gives 8, 3 gives 5, 4 gives 6, and an
// unknown value such as 9 gives -2. Mode 2 has the tester try the manager's own port, where an
// answer packet gives 3 and an actual incoming connection gives 2.
TEST_F(NetworkConnectionTest, TheTestersOutcomesGiveTheirStatus)
{
    struct Case
    {
        int mode;
        std::vector<uint8_t> answer; // from the tester, after its acceptance; empty: the tester connects back
        int status;
        // The wait passed when the tester's peer is shut down: 0 after a NAT type test, 200 after
        // a port test.
        unsigned shutdownWait;
        const char* text;
    };
    for (const Case& c : {Case{1, {kNATTypeAnswer, 1}, 7, 0, "Starting NAT connection test"},
                          Case{1, {kNATTypeAnswer, 2}, 8, 0, nullptr}, Case{1, {kNATTypeAnswer, 3}, 5, 0, nullptr},
                          Case{1, {kNATTypeAnswer, 4}, 6, 0, nullptr},
                          Case{1, {kNATTypeAnswer, 9}, -2, 0, "Connection Tester returned invalid NAT type."},
                          Case{2,
                               {kPacketConnectionTestAnswer},
                               3,
                               200,
                               "Connection Tester requesting test on external IP and port 25000"},
                          Case{2, {}, 2, 200, nullptr}})
    {
        SCOPED_TRACE(c.status);
        LogCapture log;
        m_Manager->Disconnect(0, true);
        ASSERT_EQ(m_Manager->InitializeServer(2, 0, nullptr), 0);
        ASSERT_TRUE(m_Manager->StartConnectionTest(c.mode));
        // The connection test runs on a separate peer, which exists only after
        // StartConnectionTest, so it must be fetched here for every case.
        FakePeer* tester = LastFakePeer();
        ASSERT_NE(tester, m_Peer);
        ASSERT_EQ(tester->connects.size(), 1u);
        EXPECT_EQ(tester->connects[0].address, kTester);
        tester->Push({kPacketConnectionAccepted}, kTester);
        Frame();
        ASSERT_EQ(tester->sent.size(), 1u);
        if (c.mode == 1)
        {
            // The braces make a vector holding this one byte: the request has no body.
            EXPECT_EQ(tester->sent[0].bytes, std::vector<uint8_t>{kNATTypeRequest});
        }
        else
        {
            BitStream request(tester->sent[0].bytes.data(), tester->sent[0].bytes.size());
            int32_t port = 0;
            ASSERT_TRUE(ReadConnectionTestRequest(request, port));
            EXPECT_EQ(port, 25000) << "the manager's own port";
        }
        // Answers from anyone but the tester do not count.
        if (!c.answer.empty())
            tester->Push(c.answer, kStranger);
        Frame();
        EXPECT_TRUE(tester->active);
        // The tester's connection arrives at the game's own peer, not at the peer that asked for
        // the test, because the server's port is what is being tried. The manager has to recognise
        // the sender and pass the result on to the test.
        if (c.answer.empty())
            m_Peer->Push({kPacketNewIncomingConnection}, kTester);
        else
            tester->Push(c.answer, kTester);
        Frame();
        EXPECT_EQ(m_Manager->GetConnectionTesterStatus(), c.status);
        EXPECT_FALSE(tester->active);
        // Comparing the whole list also checks that the peer was shut down exactly once.
        EXPECT_EQ(tester->shutdownWaits, (std::vector<unsigned>{c.shutdownWait}));
        if (c.text)
        {
            EXPECT_EQ(log.Count(c.text), 1);
        }
    }
}

// Half-second steps add up without rounding: step 20 reaches 10.0 s, which is not yet more than
// ten, and step 21 reaches 10.5 s and times out. The counter rises after each pass, so it ends at
// the number of steps taken. The cap of 40 keeps a missing time-out from looping forever.
TEST_F(NetworkConnectionTest, ATestWithoutAnswerTimesOutAfterTenSecondsOfTheEngineClock)
{
    SteppedClockSource clock(0.5);
    ScopedClockSource scoped(clock);
    LogCapture log;
    EXPECT_EQ(m_Manager->GetConnectionTesterStatus(), -1) << "before any tester";
    ASSERT_TRUE(m_Manager->StartConnectionTest(2));
    FakePeer* tester = LastFakePeer();
    int frames = 0;
    for (; frames < 40 && log.Count("Timeout during connection test") == 0; ++frames)
    {
        clock.Step();
        Frame();
    }
    EXPECT_EQ(frames, 21) << "more than 10 s: the 21st half-second";
    EXPECT_EQ(m_Manager->GetConnectionTesterStatus(), -2);
    Frame();
    EXPECT_EQ(m_Manager->GetConnectionTesterStatus(), -2) << "the time-out stays the result";
    // A timed-out test shuts its peer down once and without a wait, unlike an answered mode 2
    // test, which waits 200.
    EXPECT_EQ(tester->shutdownWaits, (std::vector<unsigned>{0}));
}

// The same notice has two effects by role. A server stays up and connects to the facilitator
// again; a client is dropped with the message used for a lost server.
TEST_F(NetworkConnectionTest, LosingTheFacilitatorReconnectsAServerAndDropsAClient)
{
    LogCapture log;
    m_Manager->SetNATAssisted(true);
    ASSERT_EQ(m_Manager->InitializeServer(4, 0, nullptr), 0);
    ASSERT_EQ(m_Peer->connects.size(), 1u);
    EXPECT_EQ(m_Peer->connects[0].address, kFacilitator);
    m_Peer->Push({kPacketConnectionAccepted}, kFacilitator);
    // Queued behind the acceptance, so a single frame takes the server through connected, lost and
    // reconnecting.
    m_Peer->Push({kPacketConnectionLost}, kFacilitator);
    Frame();
    EXPECT_EQ(log.Count("Connected to facilitator at 127.0.0.4:50005"), 1);
    EXPECT_EQ(log.Count("Connection lost to NAT facilitator, reconnecting.\n"), 1);
    ASSERT_EQ(m_Peer->connects.size(), 2u);
    EXPECT_EQ(m_Peer->connects[1].address, kFacilitator);
    EXPECT_TRUE(m_Manager->IsServer());

    // The tester's notices are never a client's loss.
    m_Peer->Push({kPacketConnectionLost}, kTester);
    Frame();
    EXPECT_EQ(log.Count("A client has disconnected"), 0);

    // The manager changes role here: the server side is ended before the same object connects as a
    // client.
    m_Manager->Disconnect(0, true);
    ASSERT_EQ(m_Manager->Connect("127.0.0.2", 7000, ""), 0);
    m_Peer->Push({kPacketConnectionAccepted}, kGameServer);
    BitStream init;
    // The client role begins only with this packet, so it must be handled before the loss is
    // pushed; otherwise there would be no client to drop.
    WritePlayerInit(init, PlayerInit{0, 1, 50, {0}});
    m_Peer->Push(BytesOf(init), kGameServer);
    Frame();
    ASSERT_TRUE(m_Manager->IsClient());
    m_Peer->Push({kPacketConnectionLost}, kFacilitator);
    Frame();
    EXPECT_EQ(log.Count("The server has disconnected from the client. Most likely the server has shut down."), 1);
    EXPECT_FALSE(m_Manager->IsClient());
}

// Closing the old connection and storing the new address happen in both rounds; only the connect
// depends on the peer's connected flag.
TEST_F(NetworkConnectionTest, ARedirectConnectsOnlyWhileThePreviousFacilitatorIsConnected)
{
    const SystemAddress next = SystemAddress::FromOctets(127, 0, 0, 6, 50005);
    m_Manager->InitializeServer(2, 0, nullptr);
    for (bool connected : {false, true})
    {
        m_Peer->connects.clear();
        m_Peer->closed.clear();
        m_Peer->connected = connected;
        // The redirect in the previous round left the address at next, so it is put back for the
        // second round to start from the same state.
        m_Manager->SetFacilitatorAddress(kFacilitator);
        m_Manager->ConnectToFacilitator(next);
        EXPECT_EQ(m_Peer->closed, (std::vector<SystemAddress>{kFacilitator}));
        EXPECT_EQ(m_Manager->GetFacilitatorAddress(), next);
        EXPECT_EQ(m_Peer->connects.size(), connected ? 1u : 0u);
    }
    // A notice from the previous facilitator is ignored on a server.
    LogCapture log;
    // After the loop the facilitator is next, so kFacilitator is no longer the current one and its
    // loss causes neither a reconnect nor a log line. The capture starts after the redirects, so
    // their messages cannot count here.
    m_Peer->Push({kPacketConnectionLost}, kFacilitator);
    Frame();
    EXPECT_EQ(log.Size(), 0u);
}

// Neither InitializeServer nor Connect has been called, so the manager has no role when the
// connection comes in.
TEST_F(NetworkConnectionTest, AnIncomingConnectionOnANonServerIsClosed)
{
    LogCapture log;
    m_Peer->Push({kPacketNewIncomingConnection}, kStranger);
    Frame();
    EXPECT_EQ(m_Peer->closed, (std::vector<SystemAddress>{kStranger}));
    EXPECT_EQ(m_Peer->refused, (std::vector<SystemAddress>{kStranger})) << "freed at once, not closed gracefully";
    EXPECT_EQ(log.Count("New incoming connection but not a server."), 1);
}
} // namespace
