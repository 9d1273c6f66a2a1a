// Remote calls through the network manager over a fake peer: relaying,
// buffering and replay, removal, the per-player buffer cap, relays to one
// player, network instantiation and destruction, the view-ID batch calls,
// and the argument reader with a table of parameter kinds standing in for a
// script method's signature.
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/Packets.h"
#include "Runtime/Network/Kit/StringCodec.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkRegistration.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Network/RPCArguments.h"
#include "Runtime/Utilities/Clock.h"
#include "Runtime/Utilities/TempBlockList.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Common/AllocationCounter.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Network/FakeNetworkPeer.h"
#include "Tests/Network/NetworkMessageProbe.h"
#include "Tests/Network/NetworkTestSupport.h"
#include "Tests/Network/SimulatedNetworkPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <set>

using Velto::GameObject;

namespace
{
const SystemAddress kCallerA = SystemAddress::FromOctets(10, 0, 1, 5, 1234);
const SystemAddress kCallerB = SystemAddress::FromOctets(10, 0, 1, 6, 1234);
const SystemAddress kCallerC = SystemAddress::FromOctets(10, 0, 1, 7, 1234);
const SystemAddress kCallerD = SystemAddress::FromOctets(10, 0, 1, 8, 1234);
const SystemAddress kCallServer = SystemAddress::FromOctets(10, 0, 1, 1, 7000);
const char kProbeCall[] = "Probe";

// A script call's stream: its header, then an int32 argument.
BitStream& ScriptCall(BitStream& stream, const NetworkViewID& viewID, uint8_t mode, int32_t argument,
                      NetworkPlayer relayTarget = kNoPlayer)
{
    ScriptRPCHeader header;
    header.viewID = viewID;
    header.mode = mode;
    header.relayToOne = relayTarget != kNoPlayer;
    header.target = relayTarget;
    EXPECT_TRUE(WriteScriptRPCHeader(stream, header));
    stream.WriteInt32(argument);
    return stream;
}

std::set<uint32_t> Recipients(const FakePeer& peer)
{
    std::set<uint32_t> addresses;
    for (const FakePeer::SentCall& call : peer.calls)
        addresses.insert(call.address.binaryAddress);
    return addresses;
}

class RemoteCallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartObjectModelForTests(&RegisterNetworkClasses, &DeclareNetworkTestClasses);
        SetNetworkPeerFactory(&CreateFakePeer, &DestroyFakePeer);
        AddScriptRPCName(kProbeCall);
        m_Manager = static_cast<NetworkManager*>(
            Object::CreateByClassID(CLASS_NetworkManager, 0, nullptr, kCreateObjectDefault));
        m_Peer = LastFakePeer();
        ManagerTable::Set(kNetworkManager, m_Manager);
        m_Manager->SetDebugLevel(2);
    }

    void TearDown() override
    {
        for (int32_t id : m_Objects)
            if (Object* object = Object::LookupInstanceID(id))
                DestroyGameObjectHierarchy(*static_cast<GameObject*>(object));
        ManagerTable::Set(kNetworkManager, nullptr);
        Object::Destroy(m_Manager);
        SetNetworkPeerFactory(nullptr, nullptr);
    }

    GameObject& MakeObject(const char* name, bool withView = true)
    {
        const char* components[] = {"Transform", withView ? "NetworkView" : nullptr, nullptr};
        GameObject* gameObject = CreateGameObjectWithComponents(name, components);
        m_Objects.push_back(gameObject->GetInstanceID());
        return *gameObject;
    }

    NetworkView& MakeView(const NetworkViewID& viewID)
    {
        NetworkView& view = *MakeObject("Viewed").QueryComponent<NetworkView>();
        view.SetViewID(viewID);
        return view;
    }

    // A server with players 1, 2, ... at kCallerA, kCallerB, ...
    void StartServer(int clients)
    {
        ASSERT_EQ(m_Manager->InitializeServer(8, 0, nullptr), 0);
        const SystemAddress addresses[] = {kCallerA, kCallerB, kCallerC, kCallerD};
        for (int i = 0; i < clients; ++i)
            Connect(addresses[i]);
        ASSERT_EQ(m_Manager->GetPlayers().size(), static_cast<size_t>(clients));
        m_Peer->sent.clear();
        m_Peer->calls.clear();
    }

    void Connect(const SystemAddress& address)
    {
        BitStream init;
        WriteClientInit(init);
        m_Peer->Push(BytesOf(init), address);
        m_Manager->NetworkUpdate();
    }

    void BecomeClient()
    {
        ASSERT_EQ(m_Manager->Connect("10.0.1.1", 7000, ""), 0);
        m_Peer->Push({kPacketConnectionAccepted}, kCallServer);
        BitStream init;
        WritePlayerInit(init, PlayerInit{0, 1, 50, {0, 1}});
        m_Peer->Push(BytesOf(init), kCallServer);
        m_Manager->NetworkUpdate();
        ASSERT_TRUE(m_Manager->IsClient());
        m_Peer->sent.clear();
        m_Peer->calls.clear();
    }

    void Buffer(NetworkPlayer sender, const NetworkViewID& viewID, int32_t group, int32_t argument)
    {
        BitStream call;
        m_Manager->AddRPCToBuffer(kProbeCall, sender, viewID, group, ScriptCall(call, viewID, 4, argument));
    }

    NetworkManager* m_Manager = nullptr;
    FakePeer* m_Peer = nullptr;
    std::vector<int32_t> m_Objects;
};

TEST_F(RemoteCallTest, ScriptCallNamesAreRegisteredOnceAndLateNamesAtTheNextUpdate)
{
    EXPECT_EQ(std::count(m_Peer->rpcs.begin(), m_Peer->rpcs.end(), kProbeCall), 1);
    AddScriptRPCName("LateProbe");
    AddScriptRPCName("LateProbe");
    AddScriptRPCName(kProbeCall);
    m_Manager->NetworkUpdate();
    EXPECT_EQ(std::count(m_Peer->rpcs.begin(), m_Peer->rpcs.end(), "LateProbe"), 1);
    EXPECT_EQ(std::count(m_Peer->rpcs.begin(), m_Peer->rpcs.end(), kProbeCall), 1);
}

TEST_F(RemoteCallTest, EachModeIsRelayedAndBufferedByTheServer)
{
    struct ModeCase
    {
        uint8_t mode;
        std::set<uint32_t> recipients;
        bool buffered;
    };
    const ModeCase cases[] = {
        {0, {}, false},
        {1, {kCallerB.binaryAddress, kCallerC.binaryAddress}, false},
        {2, {kCallerB.binaryAddress, kCallerC.binaryAddress}, false},
        {4, {}, true},
        {5, {kCallerB.binaryAddress, kCallerC.binaryAddress}, true},
        {6, {kCallerB.binaryAddress, kCallerC.binaryAddress}, true},
    };
    StartServer(3);
    MakeView(NetworkViewID::Scene(3));
    for (const ModeCase& mode : cases)
    {
        m_Peer->calls.clear();
        const size_t buffered = m_Manager->GetRPCBuffer().size();
        BitStream call;
        const uint64_t timestamp = 777;
        // As it arrives: the server handles it as its sender's message.
        m_Peer->PushCall(kProbeCall, ScriptCall(call, NetworkViewID::Scene(3), mode.mode, 5), kCallerA, &timestamp);
        m_Manager->NetworkUpdate();
        EXPECT_EQ(Recipients(*m_Peer), mode.recipients) << "mode " << int(mode.mode);
        for (const FakePeer::SentCall& sent : m_Peer->calls)
        {
            // Passed on as it arrived, with the call's time.
            EXPECT_EQ(sent.bytes, BytesOf(call));
            EXPECT_EQ(sent.bitCount, call.GetNumberOfBitsUsed());
            EXPECT_TRUE(sent.hasTimestamp && sent.timestamp == 777);
            EXPECT_EQ(sent.reliability, PacketReliability::kReliableOrdered);
            EXPECT_EQ(sent.channel, 0);
            EXPECT_EQ(sent.origin, kCallerA) << "charged to its sender";
            // Behind the making of the view it names, in every lane.
            EXPECT_EQ(sent.subject.role, SendSubject::Role::kNames);
            EXPECT_EQ(sent.subject.views, std::vector<uint64_t>{NetworkViewID::Scene(3).Key()});
        }
        EXPECT_TRUE(m_Peer->cause.IsUnassigned()) << "the server's own sends again";
        EXPECT_TRUE(m_Peer->subject.empty());
        EXPECT_EQ(m_Manager->GetRPCBuffer().size(), buffered + (mode.buffered ? 1 : 0)) << "mode " << int(mode.mode);
        if (mode.buffered)
        {
            const StoredRPCCall& stored = m_Manager->GetRPCBuffer().back();
            EXPECT_EQ(stored.sender, 1);
            EXPECT_EQ(stored.viewID, NetworkViewID::Scene(3));
            EXPECT_EQ(stored.bytes, BytesOf(call));
        }
    }
}

// What a player makes the server pass on is charged to it; a call that could
// never fit in what the server holds for all is refused (nothing passed on or
// buffered) and never counted toward closing its sender, who cannot know its
// receivers' speed.
TEST_F(RemoteCallTest, APlayersRelaysAreChargedToItAndRefusedUncountedWhenTheServerIsFull)
{
    StartServer(3);
    MakeView(NetworkViewID::Scene(3));
    LogCapture log;
    BitStream call;
    ScriptCall(call, NetworkViewID::Scene(3), 6, 5);
    BitStream one;
    ScriptCall(one, NetworkViewID::Scene(3), 3, 5, 2);
    ASSERT_TRUE(m_Peer->Call(kProbeCall, call, kCallerA));
    ASSERT_TRUE(m_Peer->Call(kProbeCall, one, kCallerA));
    ASSERT_EQ(m_Peer->relayChecks.size(), 2u);
    EXPECT_EQ(m_Peer->relayChecks[0].origin, kCallerA);
    EXPECT_EQ(m_Peer->relayChecks[0].recipients, 2u);
    EXPECT_GE(m_Peer->relayChecks[0].bytes, call.GetNumberOfBytesUsed() + std::strlen(kProbeCall));
    EXPECT_EQ(m_Peer->relayChecks[1].recipients, 1u) << "a call for one player";
    EXPECT_EQ(m_Peer->calls.size(), 3u);
    EXPECT_EQ(m_Manager->GetRPCBuffer().size(), 1u);

    const char* text = "the server holds the most it can for its players.";
    m_Peer->relayVerdict = RelayVerdict::kServerFull;
    m_Peer->calls.clear();
    for (int i = 0; i < NetworkManager::kRefusalsBeforeClose; ++i)
    {
        m_Peer->Call(kProbeCall, call, kCallerB);
        m_Peer->Call(kProbeCall, one, kCallerB);
    }
    EXPECT_TRUE(m_Peer->calls.empty());
    EXPECT_EQ(m_Manager->GetRPCBuffer().size(), 1u);
    // Its lines come out of its address's budget (one went to the call no script took).
    EXPECT_GE(log.Count(text), 9);
    EXPECT_LE(log.Count(text), 10);
    EXPECT_TRUE(m_Peer->refused.empty()) << "counted toward closing its sender";
}

TEST_F(RemoteCallTest, ALaterPlayerGetsTheBufferedCallsOldestFirstWithTheReplayTime)
{
    StartServer(2);
    MakeView(NetworkViewID::Scene(3));
    BitStream first, second;
    const uint64_t early = 100, later = 200;
    ScriptCall(first, NetworkViewID::Scene(3), 6, 1);
    ScriptCall(second, NetworkViewID::Scene(3), 6, 2);
    m_Peer->Call(kProbeCall, first, kCallerA, &early);
    m_Peer->Call(kProbeCall, second, kCallerB, &later);
    m_Peer->calls.clear();
    m_Peer->time = 5000;
    Connect(kCallerC);
    ASSERT_EQ(m_Peer->calls.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        const FakePeer::SentCall& sent = m_Peer->calls[i];
        EXPECT_EQ(sent.address, kCallerC);
        EXPECT_EQ(sent.bytes, BytesOf(i == 0 ? first : second));
        EXPECT_TRUE(sent.hasTimestamp && sent.timestamp == 5000);
    }
    // The player initialisation goes first.
    ASSERT_FALSE(m_Peer->sent.empty());
    EXPECT_EQ(m_Peer->sent[0].bytes[0], kPacketPlayerInit);

    // A player behind the proxy gets the proxy form; a failed send goes on.
    m_Peer->calls.clear();
    m_Manager->SetPlayerRelayedThroughProxy(3, true);
    m_Peer->failCallsTo = {kCallerC};
    LogCapture log;
    m_Manager->SendBufferedRPCs(*m_Manager->FindPlayer(3));
    ASSERT_EQ(m_Peer->calls.size(), 2u);
    EXPECT_TRUE(m_Peer->calls[1].proxied && m_Peer->calls[1].proxyTarget == kCallerC);
    EXPECT_EQ(log.Count("Couldn't send buffered RPCs to proxied client"), 2);
}

// The replay is read from the buffer as the peer takes it: a call removed
// meanwhile is not sent, and one buffered after the player came reaches it as
// it arrives, not in the replay. What it still holds (each call's name and
// stream) falls as the calls are read or removed, not as later ones come.
TEST_F(RemoteCallTest, TheReplayReadsTheBufferWhereItLies)
{
    StartServer(2);
    MakeView(NetworkViewID::Scene(3));
    MakeView(NetworkViewID::Scene(4));
    BitStream first, second, third, later;
    ScriptCall(first, NetworkViewID::Scene(3), 6, 1);
    ScriptCall(second, NetworkViewID::Scene(4), 6, 2);
    ScriptCall(third, NetworkViewID::Scene(3), 6, 3);
    ScriptCall(later, NetworkViewID::Scene(3), 6, 4);
    m_Peer->Call(kProbeCall, first, kCallerA);
    m_Peer->Call(kProbeCall, second, kCallerA);
    m_Peer->Call(kProbeCall, third, kCallerA);
    m_Peer->holdReplays = true;
    Connect(kCallerC);
    ASSERT_EQ(m_Peer->replays.size(), 1u);
    ASSERT_EQ(m_Peer->backlogs.size(), 1u);
    EXPECT_EQ(m_Peer->replays[0].first, kCallerC);
    const NetworkPeer::ReplayBacklog& left = m_Peer->backlogs[0];
    ASSERT_TRUE(left);
    const std::string name = kProbeCall;
    const size_t each = name.size() + BytesOf(first).size();
    EXPECT_EQ(left(), 3 * each);
    NetworkPeer::ReplayCall call;
    ASSERT_TRUE(m_Peer->replays[0].second(call));
    EXPECT_EQ(call.bitCount, first.GetNumberOfBitsUsed());
    EXPECT_EQ(call.data, BytesOf(first));
    EXPECT_EQ(left(), 2 * each);
    // The second is removed before it was read; a fourth comes.
    m_Manager->RemoveRPCs(kNoPlayer, NetworkViewID::Scene(4), 0xFFFFFFFFu);
    EXPECT_EQ(left(), each);
    m_Peer->Call(kProbeCall, later, kCallerA);
    ASSERT_EQ(m_Manager->GetRPCBuffer().size(), 3u);
    EXPECT_EQ(left(), each);
    call = NetworkPeer::ReplayCall();
    ASSERT_TRUE(m_Peer->replays[0].second(call));
    EXPECT_EQ(call.data, BytesOf(third));
    EXPECT_EQ(call.name, kProbeCall);
    EXPECT_EQ(left(), 0u);
    call = NetworkPeer::ReplayCall();
    EXPECT_FALSE(m_Peer->replays[0].second(call));
}

TEST_F(RemoteCallTest, DisconnectEmptiesTheBufferSoTheNextGameReplaysNothing)
{
    StartServer(2);
    MakeView(NetworkViewID::Scene(3));
    BitStream players;
    m_Peer->Call(kProbeCall, ScriptCall(players, NetworkViewID::Scene(3), 6, 1), kCallerA);
    Buffer(0, NetworkViewID::Scene(3), 0, 2);
    ASSERT_EQ(m_Manager->GetRPCBuffer().size(), 2u);
    m_Manager->Disconnect(0, true);
    EXPECT_TRUE(m_Manager->GetRPCBuffer().empty());

    // The server's next game: its first player is sent none of the last game's calls.
    ASSERT_EQ(m_Manager->InitializeServer(8, 0, nullptr), 0);
    m_Peer->calls.clear();
    Connect(kCallerC);
    ASSERT_EQ(m_Manager->GetPlayerNumber(kCallerC), 1);
    EXPECT_TRUE(m_Peer->calls.empty());
}

TEST_F(RemoteCallTest, SendRPCSkipsClosedGroupsAndLeavingPlayersAndGoesOnAfterAFailure)
{
    StartServer(4);
    // B's sending bit for group 3 is clear; C is leaving; A's send fails; D is behind the proxy.
    ASSERT_TRUE(m_Manager->SetPlayerGroups(2, 0xFFFFFFFFu, ~(1u << 3)));
    const_cast<NetworkPlayerRecord*>(m_Manager->FindPlayer(3))->disconnecting = true;
    ASSERT_TRUE(m_Manager->SetPlayerRelayedThroughProxy(4, true));
    m_Peer->failCallsTo = {kCallerA};
    BitStream call;
    ScriptCall(call, NetworkViewID::Scene(3), 2, 9);
    LogCapture log;
    EXPECT_EQ(m_Manager->SendRPC(kProbeCall, call, PacketPriority::kHigh, kUnassignedSystemAddress, nullptr, 3), 1);
    ASSERT_EQ(m_Peer->calls.size(), 2u);
    EXPECT_EQ(m_Peer->calls[0].address, kCallerA);
    EXPECT_TRUE(m_Peer->calls[1].proxied);
    EXPECT_EQ(m_Peer->calls[1].address, m_Manager->GetProxyAddress());
    EXPECT_EQ(m_Peer->calls[1].proxyTarget, kCallerD);
    EXPECT_FALSE(m_Peer->calls[1].hasTimestamp);
    EXPECT_EQ(log.Count("Couldn't send RPC function 'Probe'"), 1);
    // A player's call the peer does not take for a receiver (its lane to it
    // is full) is that player's excess: no line.
    {
        const NetworkManager::CauseScope cause(*m_Manager, kCallerB);
        m_Manager->SendRPC(kProbeCall, call, PacketPriority::kHigh, kCallerB, nullptr, 3);
    }
    EXPECT_EQ(log.Count("Couldn't send RPC function 'Probe'"), 1);
    // Another group reaches B.
    m_Peer->calls.clear();
    m_Manager->SendRPC(kProbeCall, call, PacketPriority::kHigh, kUnassignedSystemAddress, nullptr, 4);
    EXPECT_EQ(Recipients(*m_Peer).count(kCallerB.binaryAddress), 1u);
}

TEST_F(RemoteCallTest, ACallForOnePlayerReachesOnlyThatPlayerAsACallWithoutTheRelayBit)
{
    StartServer(3);
    m_Peer->time = 4321;
    BitStream call;
    ScriptCall(call, NetworkViewID::Scene(3), 3, 55, 3);
    const uint64_t stamp = 10;
    LogCapture log;
    m_Peer->Call(kProbeCall, call, kCallerA, &stamp);
    ASSERT_EQ(m_Peer->calls.size(), 1u);
    BitStream expected;
    ScriptCall(expected, NetworkViewID::Scene(3), 3, 55);
    EXPECT_EQ(m_Peer->calls[0].address, kCallerC);
    EXPECT_EQ(Hex(m_Peer->calls[0].bytes), Hex(BytesOf(expected)));
    EXPECT_EQ(m_Peer->calls[0].bitCount, expected.GetNumberOfBitsUsed());
    EXPECT_TRUE(m_Peer->calls[0].hasTimestamp && m_Peer->calls[0].timestamp == 4321);
    // No view exists here: the relay did not look for one.
    EXPECT_EQ(log.Count("doesn't exist"), 0);
    EXPECT_TRUE(m_Manager->GetRPCBuffer().empty());

    m_Peer->calls.clear();
    BitStream nobody;
    m_Peer->Call(kProbeCall, ScriptCall(nobody, NetworkViewID::Scene(3), 3, 1, 9), kCallerA);
    EXPECT_TRUE(m_Peer->calls.empty());
    EXPECT_EQ(log.Count("Couldn't relay RPC call 'Probe' because the player 9 is not connected"), 1);
}

// A player's call for one player that its lane to that player refuses is
// its own excess: no line, so another's relays never spend the receiver's
// budget of lines; the server's own call that fails is its receiver's line.
TEST_F(RemoteCallTest, ARelayItsLaneRefusesWritesNoLineOnItsReceiversBudget)
{
    StartServer(2);
    m_Peer->failCallsTo = {kCallerB};
    LogCapture log;
    BitStream call;
    ScriptCall(call, NetworkViewID::Scene(3), 3, 1, 2);
    for (int i = 0; i < 20; ++i)
        m_Peer->PushCall(kProbeCall, call, kCallerA);
    m_Manager->NetworkUpdate();
    EXPECT_EQ(m_Peer->calls.size(), 20u);
    EXPECT_EQ(log.Count("Couldn't relay RPC call 'Probe'"), 0);
    BitStream own;
    m_Manager->RelayRPC(kProbeCall, ScriptCall(own, NetworkViewID::Scene(3), 3, 1), 2);
    EXPECT_EQ(log.Count("Couldn't relay RPC call 'Probe'"), 1);
}

// Each connection's messages are taken in turn within the frame's budget;
// what is left waits for the next frame.
TEST_F(RemoteCallTest, IncomingMessagesAreTakenWithinTheFramesBudget)
{
    StartServer(1);
    // Every reading of the clock moves it on 4 ms: the 10 ms a frame lasts
    // three readings.
    AutoAdvancingClockSource clock(0.004, 100.0);
    ScopedClockSource scoped(clock);
    for (int i = 0; i < 100; ++i)
        m_Peer->Push({kPacketPing}, kCallerA);
    m_Manager->NetworkUpdate();
    EXPECT_GT(m_Peer->queue.size(), 90u);
    for (int frame = 0; frame < 100 && !m_Peer->queue.empty(); ++frame)
        m_Manager->NetworkUpdate();
    EXPECT_TRUE(m_Peer->queue.empty());
}

// The manager over the kit's own core (a simulated transport, no sockets):
// a player's flood of destructions of views the server does not hold reaches
// no receiver, and never closes one; a destruction of a view that exists
// waits in its player's lane to the receiver, charged to that player, not in
// the receiver's own lane.
TEST(ManagerOverTheCore, DestructionsOfViewsNobodyHoldsReachNoReceiverAndOthersAreTheirPlayers)
{
    StartObjectModelForTests(&RegisterNetworkClasses, &DeclareNetworkTestClasses);
    SteppedClockSource clock(0.0, 100.0);
    ScopedClockSource scoped(clock);
    SetNetworkPeerFactory(&CreateSimulatedPeer, &DestroySimulatedPeer);
    auto* manager =
        static_cast<NetworkManager*>(Object::CreateByClassID(CLASS_NetworkManager, 0, nullptr, kCreateObjectDefault));
    ManagerTable::Set(kNetworkManager, manager);
    SimulatedNetworkPeer& peer = *LastSimulatedPeer();
    ASSERT_EQ(manager->InitializeServer(8, 0, nullptr), 0);
    for (const SystemAddress& address : {kCallerA, kCallerB})
    {
        peer.Join(address);
        BitStream init;
        WriteClientInit(init);
        peer.Deliver(address, init);
        manager->NetworkUpdate();
    }
    ASSERT_EQ(manager->GetPlayers().size(), 2u);
    // B takes nothing from here.
    PeerCore::TransportState before;
    ASSERT_TRUE(peer.GetCore().GetTransportState(kCallerB, before));
    LogCapture log;
    for (int frame = 0; frame < 20; ++frame)
    {
        for (uint32_t id = 0; id < 100; ++id)
        {
            BitStream arguments;
            WriteNetworkDestroyArgs(arguments, NetworkViewID::Allocated(id));
            BitStream frameBits;
            WriteRPCFrame(frameBits, kRPCNetworkDestroy, &arguments, nullptr);
            peer.Deliver(kCallerA, frameBits);
        }
        clock.Advance(0.1);
        manager->NetworkUpdate();
    }
    PeerCore::TransportState after;
    ASSERT_TRUE(peer.GetCore().GetTransportState(kCallerB, after));
    EXPECT_EQ(after.queuedPackets, before.queuedPackets);
    EXPECT_TRUE(peer.IsConnected(kCallerA) && peer.IsConnected(kCallerB));

    // Player A's view (its batch holds ids 0 to 99) goes: the destruction
    // waits in A's lane to B.
    const char* components[] = {"Transform", "NetworkView", nullptr};
    GameObject* object = CreateGameObjectWithComponents("Viewed", components);
    object->QueryComponent<NetworkView>()->SetViewID(NetworkViewID::Allocated(5));
    BitStream arguments;
    WriteNetworkDestroyArgs(arguments, NetworkViewID::Allocated(5));
    BitStream frameBits;
    WriteRPCFrame(frameBits, kRPCNetworkDestroy, &arguments, nullptr);
    peer.Deliver(kCallerA, frameBits);
    manager->NetworkUpdate();
    ASSERT_TRUE(peer.GetCore().GetTransportState(kCallerB, after));
    EXPECT_EQ(after.queuedPackets, before.queuedPackets + 1);
    EXPECT_EQ(after.ownPackets, before.ownPackets);
    EXPECT_GT(peer.GetCore().GetRelayedBytes(kCallerA), 0u);

    ManagerTable::Set(kNetworkManager, nullptr);
    Object::Destroy(manager);
    SetNetworkPeerFactory(nullptr, nullptr);
}

TEST_F(RemoteCallTest, AClientNeverRelays)
{
    BecomeClient();
    BitStream call;
    LogCapture log;
    m_Peer->Call(kProbeCall, ScriptCall(call, NetworkViewID::Scene(3), 3, 1, 2), kCallServer);
    EXPECT_TRUE(m_Peer->calls.empty());
    EXPECT_EQ(log.Count("which only a server does"), 1);
}

TEST_F(RemoteCallTest, CallsForMissingViewsDisabledGroupsAndMalformedHeadersGoNowhere)
{
    StartServer(2);
    NetworkView& view = MakeView(NetworkViewID::Scene(3));
    view.SetGroup(5);
    ASSERT_TRUE(m_Manager->SetPlayerGroups(1, ~(1u << 5), 0xFFFFFFFFu));
    LogCapture log;
    BitStream missing, disabled, other;
    m_Peer->Call(kProbeCall, ScriptCall(missing, NetworkViewID::Scene(4), 6, 1), kCallerA);
    EXPECT_EQ(log.Count("Could't invoke RPC function 'Probe' because the networkView 'SceneID: 4 Level "
                        "Prefix: 0' doesn't exist"),
              1);
    m_Peer->Call(kProbeCall, ScriptCall(disabled, NetworkViewID::Scene(3), 6, 1), kCallerA);
    EXPECT_EQ(log.Count("RPC Probe is ignored since the group of the network view is disabled."), 1);
    EXPECT_TRUE(m_Peer->calls.empty());
    EXPECT_TRUE(m_Manager->GetRPCBuffer().empty());
    // B's bit is set: its call goes through.
    m_Peer->Call(kProbeCall, ScriptCall(other, NetworkViewID::Scene(3), 6, 1), kCallerB);
    EXPECT_EQ(m_Manager->GetRPCBuffer().size(), 1u);

    const std::vector<uint8_t> shortHeader = {0x40};
    BitStream truncated(shortHeader.data(), shortHeader.size());
    m_Peer->Call(kProbeCall, truncated, kCallerA);
    EXPECT_EQ(log.Count("Malformed RPC call 'Probe'"), 1);
}

TEST_F(RemoteCallTest, RemoveRPCsMatchesPlayerViewAndGroupAndNoCallOfAGroupPast31IsBuffered)
{
    struct RemoveCase
    {
        const char* name;
        NetworkPlayer player;
        NetworkViewID viewID;
        uint32_t mask;
        std::vector<int32_t> kept;
    };
    const RemoveCase cases[] = {
        {"everything", kNoPlayer, NetworkViewID::Unassigned(), 0xFFFFFFFFu, {}},
        {"one player", 1, NetworkViewID::Unassigned(), 0xFFFFFFFFu, {3}},
        {"one view", kNoPlayer, NetworkViewID::Scene(3), 0xFFFFFFFFu, {2}},
        {"one group", kNoPlayer, NetworkViewID::Unassigned(), 1u << 5, {1, 3}},
        {"group 31", kNoPlayer, NetworkViewID::Unassigned(), 1u << 31, {1, 2}},
    };
    for (const RemoveCase& removal : cases)
    {
        TearDown();
        SetUp();
        StartServer(2);
        // A's calls for views 3 and 4, B's for view 3 in group 31. Groups 32
        // and past would match no mask and stay for good: not buffered.
        LogCapture refusals;
        Buffer(1, NetworkViewID::Scene(3), 0, 1);
        Buffer(1, NetworkViewID::Scene(4), 5, 2);
        Buffer(2, NetworkViewID::Scene(3), 31, 3);
        Buffer(2, NetworkViewID::Scene(3), 32, 4);
        Buffer(2, NetworkViewID::Scene(3), -1, 5);
        EXPECT_EQ(m_Manager->GetRPCBuffer().size(), 3u);
        EXPECT_EQ(refusals.Count("RPC 'Probe' of group 32 was not buffered: groups are 0 to 31."), 1);
        EXPECT_EQ(refusals.Count("RPC 'Probe' of group -1 was not buffered: groups are 0 to 31."), 1);
        LogCapture log;
        m_Manager->RemoveRPCs(removal.player, removal.viewID, removal.mask);
        std::vector<int32_t> kept;
        for (const StoredRPCCall& call : m_Manager->GetRPCBuffer())
        {
            BitStream stream(call.bytes.data(), call.bytes.size());
            ScriptRPCHeader header;
            int32_t argument = 0;
            ASSERT_TRUE(ReadScriptRPCHeader(stream, header) && stream.ReadInt32(argument));
            kept.push_back(argument);
        }
        EXPECT_EQ(kept, removal.kept) << removal.name;
        EXPECT_EQ(log.Count(FormatString("%d RPC function were removed with RemoveRPC",
                                         static_cast<int>(3 - removal.kept.size()))),
                  1)
            << removal.name;
        EXPECT_EQ(log.Count("removed from RPC buffer."), static_cast<int>(3 - removal.kept.size()));
    }
    LogCapture log;
    Buffer(2, NetworkViewID::Scene(3), 7, 3);
    m_Manager->RemoveRPCs(kNoPlayer, NetworkViewID::Unassigned(), 0xFFFFFFFFu);
    EXPECT_EQ(log.Count("RPC Probe with SceneID: 3 Level Prefix: 0, player ID 2 and group 7, removed from RPC "
                        "buffer."),
              1);
}

TEST_F(RemoteCallTest, AClientsRemoveCommandTakesOnlyItsOwnCallsAndAClientSendsItToTheServer)
{
    StartServer(2);
    Buffer(1, NetworkViewID::Scene(3), 0, 1);
    Buffer(2, NetworkViewID::Scene(3), 0, 2);
    BitStream command;
    ASSERT_TRUE(WriteRemoveRPCs(command, RemoveRPCs{2, NetworkViewID::Unassigned(), 0xFFFFFFFFu}));
    m_Peer->Push(BytesOf(command), kCallerA);
    m_Peer->Push(BytesOf(command), SystemAddress::FromOctets(10, 9, 9, 9, 1));
    m_Manager->NetworkUpdate();
    ASSERT_EQ(m_Manager->GetRPCBuffer().size(), 1u);
    EXPECT_EQ(m_Manager->GetRPCBuffer()[0].sender, 2);
    m_Peer->Push(BytesOf(command), kCallerB);
    m_Manager->NetworkUpdate();
    EXPECT_TRUE(m_Manager->GetRPCBuffer().empty());

    TearDown();
    SetUp();
    BecomeClient();
    m_Manager->RemoveRPCs(kNoPlayer, NetworkViewID::Scene(3), 6);
    ASSERT_EQ(m_Peer->sent.size(), 1u);
    EXPECT_EQ(m_Peer->sent[0].address, kCallServer);
    BitStream expected;
    WriteRemoveRPCs(expected, RemoveRPCs{kNoPlayer, NetworkViewID::Scene(3), 6});
    EXPECT_EQ(m_Peer->sent[0].bytes, BytesOf(expected));
}

TEST_F(RemoteCallTest, BufferedCallsAreCappedPerAddressAcrossRejoinsAndForAllPlayers)
{
    StartServer(2);
    LogCapture log;
    const size_t perAddress = NetworkManager::kMaxBufferedCallsPerAddress;
    for (size_t i = 0; i < perAddress + 3; ++i)
        Buffer(1, NetworkViewID::Scene(3), 0, static_cast<int32_t>(i));
    EXPECT_EQ(m_Manager->GetRPCBuffer().size(), perAddress);
    EXPECT_EQ(log.Count("Player 1 holds the most buffered RPC calls allowed from its address"), 1);
    // Emptied and filled again, its cap stops it anew each time: the line
    // draws on its address's budget (ten lines, then the notice), however
    // often it is due.
    for (int cycle = 0; cycle < 15; ++cycle)
    {
        m_Manager->RemoveRPCs(1, NetworkViewID::Unassigned(), 0xFFFFFFFFu);
        for (size_t i = 0; i < perAddress + 1; ++i)
            Buffer(1, NetworkViewID::Scene(3), 0, static_cast<int32_t>(i));
    }
    EXPECT_EQ(m_Manager->GetRPCBuffer().size(), perAddress);
    EXPECT_EQ(log.Count("Player 1 holds the most buffered RPC calls allowed from its address"), 10);
    EXPECT_EQ(log.Count("Further lines about what 10.0.1.5 sends are not logged"), 1);
    // Another address is not held back; a sender that is no player buffers nothing.
    Buffer(2, NetworkViewID::Scene(3), 0, 1);
    Buffer(42, NetworkViewID::Scene(3), 0, 1);
    EXPECT_EQ(m_Manager->GetRPCBuffer().size(), perAddress + 1);

    // Player 1 leaves and joins again from another port as player 3: its
    // calls stay and still count, until they are removed.
    m_Peer->Push({kPacketDisconnectionNotification}, kCallerA);
    m_Manager->NetworkUpdate();
    Connect(SystemAddress::FromOctets(10, 0, 1, 5, 4321));
    Buffer(3, NetworkViewID::Scene(3), 0, 1);
    EXPECT_EQ(m_Manager->GetRPCBuffer().size(), perAddress + 1);
    m_Manager->RemoveRPCs(1, NetworkViewID::Unassigned(), 0xFFFFFFFFu);
    Buffer(3, NetworkViewID::Scene(3), 0, 1);
    EXPECT_EQ(m_Manager->GetRPCBuffer().size(), 2u);

    // All players together: four calls of nearly an address's bytes fit, the
    // fifth from a fifth address does not; the server's own is not capped.
    BitStream large;
    std::vector<uint8_t> payload(NetworkManager::kMaxBufferedBytesPerAddress - 64, 0xAB);
    large.WriteAlignedBytes(payload.data(), payload.size());
    for (uint8_t host = 1; host <= 5; ++host)
    {
        Connect(SystemAddress::FromOctets(10, 0, 2, host, 1));
        m_Manager->AddRPCToBuffer(kProbeCall, m_Manager->GetPlayerNumber(SystemAddress::FromOctets(10, 0, 2, host, 1)),
                                  NetworkViewID::Scene(3), 0, large);
    }
    EXPECT_EQ(m_Manager->GetRPCBuffer().size(), 6u);
    EXPECT_EQ(log.Count("The players' buffered RPC calls have reached the most the server holds"), 1);
    // A removal by another makes the line due again; refused time after
    // time, the fifth address writes no more than its budget.
    const SystemAddress first = SystemAddress::FromOctets(10, 0, 2, 1, 1);
    const NetworkPlayer fifth = m_Manager->GetPlayerNumber(SystemAddress::FromOctets(10, 0, 2, 5, 1));
    for (int i = 0; i < 30; ++i)
    {
        m_Manager->RemoveRPCs(m_Manager->GetPlayerNumber(first), NetworkViewID::Unassigned(), 0xFFFFFFFFu);
        m_Manager->AddRPCToBuffer(kProbeCall, m_Manager->GetPlayerNumber(first), NetworkViewID::Scene(3), 0, large);
        m_Manager->AddRPCToBuffer(kProbeCall, fifth, NetworkViewID::Scene(3), 0, large);
    }
    EXPECT_EQ(m_Manager->GetRPCBuffer().size(), 6u);
    EXPECT_EQ(log.Count("The players' buffered RPC calls have reached the most the server holds"), 10);
    EXPECT_EQ(log.Count("Further lines about what 10.0.2.5 sends are not logged"), 1);
    m_Manager->AddRPCToBuffer(kProbeCall, 0, NetworkViewID::Scene(3), 0, large);
    EXPECT_EQ(m_Manager->GetRPCBuffer().size(), 7u);
    EXPECT_EQ(m_Manager->GetRPCBuffer().back().sender, 0);
}

TEST_F(RemoteCallTest, OnlyAViewsOwnerDestroysItAndTheServerPassesItOn)
{
    StartServer(3);
    // Player 1 holds batches 0 and 1 (ids 0 to 99).
    NetworkView& view = MakeView(NetworkViewID::Allocated(5));
    view.SetGroup(2);
    const int32_t viewObject = view.GetGameObject()->GetInstanceID();
    BitStream destroy;
    ASSERT_TRUE(WriteNetworkDestroyArgs(destroy, NetworkViewID::Allocated(5)));
    LogCapture log;
    m_Peer->Call(kRPCNetworkDestroy, destroy, kCallerB);
    EXPECT_EQ(log.Count("Network.Destroy of view ID 'AllocatedID: 5' from player 2, which does not own it, "
                        "was refused."),
              1);
    EXPECT_EQ(m_Manager->FindNetworkView(NetworkViewID::Allocated(5)), &view);
    EXPECT_TRUE(m_Peer->calls.empty());

    m_Peer->PushCall(kRPCNetworkDestroy, destroy, kCallerA);
    m_Manager->NetworkUpdate();
    // Disabled at once (destroyed at the end of the frame, or at once without scripting).
    Object* left = Object::LookupInstanceID(viewObject);
    EXPECT_TRUE(!left || !static_cast<GameObject*>(left)->QueryComponent<NetworkView>()->GetEnabled());
    EXPECT_EQ(m_Manager->FindNetworkView(NetworkViewID::Allocated(5)), nullptr);
    EXPECT_EQ(Recipients(*m_Peer), (std::set<uint32_t>{kCallerB.binaryAddress, kCallerC.binaryAddress}));
    for (const FakePeer::SentCall& sent : m_Peer->calls)
    {
        EXPECT_EQ(sent.name, kRPCNetworkDestroy);
        EXPECT_EQ(sent.bytes, BytesOf(destroy));
        EXPECT_FALSE(sent.hasTimestamp);
        // Its player's doing, after whatever names the view before it.
        EXPECT_EQ(sent.origin, kCallerA);
        EXPECT_EQ(sent.subject.role, SendSubject::Role::kEnds);
        EXPECT_EQ(sent.subject.views, std::vector<uint64_t>{NetworkViewID::Allocated(5).Key()});
    }
    EXPECT_TRUE(m_Peer->cause.IsUnassigned() && m_Peer->subject.empty()) << "later sends are the server's own";

    // A view that is not here: logged within its sender's budget, not
    // counted, and not passed on (nobody holds it).
    m_Peer->calls.clear();
    BitStream gone;
    WriteNetworkDestroyArgs(gone, NetworkViewID::Allocated(6));
    for (int i = 0; i < NetworkManager::kRefusalsBeforeClose; ++i)
        m_Peer->PushCall(kRPCNetworkDestroy, gone, kCallerA);
    m_Manager->NetworkUpdate();
    const int lines = log.Count("Couldn't perform remote Network.Destroy because the network view 'AllocatedID: 6' "
                                "could not be located.");
    EXPECT_GE(lines, 1);
    EXPECT_LE(lines, 10);
    EXPECT_TRUE(m_Peer->calls.empty());
    EXPECT_TRUE(m_Peer->refused.empty());
}

class NetworkInstantiateTest : public RemoteCallTest
{
protected:
    // An inactive "Prefab" with a view (or `rootViews`) and a child "Part"
    // with a view, listed under the GUID `guidWord` 2 3 4.
    void MakePrefab(int rootViews = 1, uint32_t guidWord = 1)
    {
        GameObject& root = MakeObject("Prefab");
        for (int i = 1; i < rootViews; ++i)
            ASSERT_NE(AddComponentByName(root, "NetworkView", nullptr), nullptr);
        GameObject& child = MakeObject("Part");
        child.QueryComponent<Transform>()->SetParent(root.QueryComponent<Transform>(), 0);
        m_Objects.pop_back();
        root.Deactivate(0);
        GUID guid;
        guid.data[0] = guidWord;
        guid.data[1] = 2;
        guid.data[2] = 3;
        guid.data[3] = 4;
        m_Manager->GetAssetToPrefab()[guid] = PPtr<GameObject>(&root);
    }

    BitStream& Instantiate(BitStream& stream, std::vector<NetworkViewID> ids, uint8_t component = 255,
                           uint32_t guidWord = 1, uint32_t group = 0)
    {
        NetworkInstantiateArgs args;
        args.group = group;
        args.assetGUID[0] = guidWord;
        args.assetGUID[1] = 2;
        args.assetGUID[2] = 3;
        args.assetGUID[3] = 4;
        args.componentIndex = component;
        args.position[0] = 4.0f;
        args.viewIDs = std::move(ids);
        EXPECT_TRUE(WriteNetworkInstantiateArgs(stream, args));
        return stream;
    }

    // The views of a clone's game object and its child, by the root's first ID.
    std::pair<NetworkViewID, NetworkViewID> CloneViewIDs(const NetworkViewID& rootID)
    {
        NetworkView* root = m_Manager->FindNetworkView(rootID);
        if (!root)
            return {};
        m_Objects.push_back(root->GetGameObject()->GetInstanceID());
        Transform* child = root->GetGameObject()->QueryComponent<Transform>()->GetChild(0);
        return {root->GetViewID(), child->GetGameObject()->QueryComponent<NetworkView>()->GetViewID()};
    }
};

TEST_F(NetworkInstantiateTest, ViewsTakeTheIDsDepthFirstAndACountMismatchIsLoggedByAClientRefusedByTheServer)
{
    struct CountCase
    {
        std::vector<NetworkViewID> ids;
        NetworkViewID child;
        bool mismatch;
    };
    const CountCase cases[] = {
        {{NetworkViewID::Allocated(1), NetworkViewID::Allocated(2)}, NetworkViewID::Allocated(2), false},
        {{NetworkViewID::Allocated(11), NetworkViewID::Allocated(12), NetworkViewID::Allocated(13)},
         NetworkViewID::Allocated(12),
         true},
        {{NetworkViewID::Allocated(21)}, NetworkViewID::Unassigned(), true},
    };
    const char* const mismatchText = "Network.Instantiate received non-matching number of view id's as contained in "
                                     "prefab";
    // A client takes what its server sends: the views keep the IDs there are.
    BecomeClient();
    MakePrefab();
    for (const CountCase& count : cases)
    {
        LogCapture log;
        BitStream call;
        m_Peer->Call(kRPCNetworkInstantiate, Instantiate(call, count.ids), kCallServer);
        const auto ids = CloneViewIDs(count.ids[0]);
        EXPECT_EQ(ids.first, count.ids[0]);
        EXPECT_EQ(ids.second, count.child) << ids.second.ToString();
        EXPECT_EQ(log.Count(mismatchText), count.mismatch ? 1 : 0);
    }
    NetworkView* clone = m_Manager->FindNetworkView(NetworkViewID::Allocated(1));
    ASSERT_NE(clone, nullptr);
    EXPECT_STREQ(clone->GetGameObject()->GetName(), "Prefab(Clone)");
    EXPECT_TRUE(clone->GetGameObject()->IsActive());
    EXPECT_EQ(clone->GetGameObject()->QueryComponent<Transform>()->GetLocalPosition().x, 4.0f);

    // A server makes, passes on and buffers only a player's call with an ID
    // for each view.
    TearDown();
    SetUp();
    StartServer(2);
    MakePrefab();
    for (const CountCase& count : cases)
    {
        m_Peer->calls.clear();
        const size_t buffered = m_Manager->GetRPCBuffer().size();
        LogCapture log;
        BitStream call;
        m_Peer->PushCall(kRPCNetworkInstantiate, Instantiate(call, count.ids), kCallerA);
        m_Manager->NetworkUpdate();
        EXPECT_EQ(m_Manager->LookupNetworkView(count.ids[0]) != nullptr, !count.mismatch);
        CloneViewIDs(count.ids[0]);
        EXPECT_EQ(log.Count(mismatchText), count.mismatch ? 1 : 0);
        // Passed on to the others and buffered as an unassigned view's call.
        EXPECT_EQ(Recipients(*m_Peer),
                  count.mismatch ? std::set<uint32_t>{} : std::set<uint32_t>{kCallerB.binaryAddress});
        // Its player's doing, ahead of any later call that names its views.
        std::vector<uint64_t> keys;
        for (const NetworkViewID& id : count.ids)
            keys.push_back(id.Key());
        for (const FakePeer::SentCall& sent : m_Peer->calls)
        {
            EXPECT_EQ(sent.origin, kCallerA);
            EXPECT_EQ(sent.subject.role, SendSubject::Role::kMakes);
            EXPECT_EQ(sent.subject.views, keys);
        }
        ASSERT_EQ(m_Manager->GetRPCBuffer().size(), buffered + (count.mismatch ? 0 : 1));
        if (!count.mismatch)
        {
            EXPECT_EQ(m_Manager->GetRPCBuffer().back().name, kRPCNetworkInstantiate);
            EXPECT_TRUE(m_Manager->GetRPCBuffer().back().viewID.IsUnassigned());
        }
    }
}

// An instantiation waits in its player's lanes, charged to it: when its
// lane to any receiver is full, it is refused for all (nothing made, passed
// on or buffered), with a line within its budget and not counted toward
// closing; once there is room it goes.
TEST_F(NetworkInstantiateTest, AnInstantiationIsRefusedForAllWhenItsPlayersLaneToAReceiverIsFull)
{
    StartServer(3);
    MakePrefab();
    m_Peer->lanesFull = {{kCallerA, kCallerC}};
    LogCapture log;
    BitStream call;
    Instantiate(call, {NetworkViewID::Allocated(1), NetworkViewID::Allocated(2)});
    for (int i = 0; i < NetworkManager::kRefusalsBeforeClose; ++i)
        m_Peer->PushCall(kRPCNetworkInstantiate, call, kCallerA);
    m_Manager->NetworkUpdate();
    EXPECT_EQ(m_Manager->LookupNetworkView(NetworkViewID::Allocated(1)), nullptr);
    EXPECT_TRUE(m_Peer->calls.empty());
    EXPECT_TRUE(m_Manager->GetRPCBuffer().empty());
    EXPECT_GE(log.Count("Network.Instantiate from player 1 was refused: what it sent player 3 still waits"), 1);
    EXPECT_TRUE(m_Peer->refused.empty());
    m_Peer->lanesFull.clear();
    m_Peer->PushCall(kRPCNetworkInstantiate, call, kCallerA);
    m_Manager->NetworkUpdate();
    CloneViewIDs(NetworkViewID::Allocated(1));
    EXPECT_EQ(Recipients(*m_Peer), (std::set<uint32_t>{kCallerB.binaryAddress, kCallerC.binaryAddress}));
}

TEST_F(NetworkInstantiateTest, UnknownAssetsBadComponentsDisabledGroupsAndMalformedCallsCloneNothing)
{
    StartServer(2);
    MakePrefab();
    ASSERT_TRUE(m_Manager->SetPlayerGroups(1, ~(1u << 9), 0xFFFFFFFFu));
    struct BadCase
    {
        uint8_t component;
        uint32_t guidWord;
        uint32_t group;
        const char* text;
    };
    const BadCase cases[] = {
        {255, 9, 0,
         "Network.Instantiate on the receiving client failed because the asset couldn't be found in the "
         "project"},
        {7, 1, 0, "Network.Instantiate component index is out of bounds."},
        {255, 1, 9, "Network.Instantiate was ignored since the group of the network view is disabled."},
    };
    const int32_t objects = Object::FindAllDerivedObjectPointers(CLASS_GameObject, nullptr, false);
    for (const BadCase& bad : cases)
    {
        LogCapture log;
        BitStream call;
        m_Peer->Call(kRPCNetworkInstantiate,
                     Instantiate(call, {NetworkViewID::Allocated(1)}, bad.component, bad.guidWord, bad.group),
                     kCallerA);
        EXPECT_EQ(log.Count(bad.text), 1) << bad.text;
    }
    // A count past what the bits can hold: refused before anything is made.
    BitStream lying;
    Instantiate(lying, {});
    lying.TruncateBits(lying.GetNumberOfBitsUsed() - 32);
    lying.WriteInt32(100000);
    LogCapture log;
    m_Peer->Call(kRPCNetworkInstantiate, lying, kCallerA);
    EXPECT_EQ(log.Count("Malformed Network.Instantiate"), 1);
    EXPECT_EQ(Object::FindAllDerivedObjectPointers(CLASS_GameObject, nullptr, false), objects);
    // What the server could not make it neither passed on nor buffered.
    EXPECT_TRUE(m_Peer->calls.empty());
    EXPECT_TRUE(m_Manager->GetRPCBuffer().empty());

    // A component index picks that component; its game object is cloned whole.
    BitStream byComponent;
    m_Peer->Call(kRPCNetworkInstantiate,
                 Instantiate(byComponent, {NetworkViewID::Allocated(31), NetworkViewID::Allocated(32)}, 1), kCallerA);
    EXPECT_EQ(CloneViewIDs(NetworkViewID::Allocated(31)).second, NetworkViewID::Allocated(32));
}

// Each kind of instantiation the server cannot make is refused as its
// sender's doing: a hundred of one kind alone close the connection, with
// nothing made, passed on or buffered.
TEST_F(NetworkInstantiateTest, EachInstantiationTheServerCannotMakeCountsTowardClosing)
{
    struct Kind
    {
        const char* name;
        std::vector<NetworkViewID> ids;
        uint8_t component;
        uint32_t guidWord;
        uint32_t group;
        const char* text;
    };
    const std::vector<NetworkViewID> two = {NetworkViewID::Allocated(1), NetworkViewID::Allocated(2)};
    const Kind kinds[] = {
        {"unknown asset", two, 255, 9, 0, "the asset couldn't be found in the project"},
        {"component out of bounds", two, 200, 1, 0, "Network.Instantiate component index is out of bounds."},
        {"more IDs than views",
         {NetworkViewID::Allocated(1), NetworkViewID::Allocated(2), NetworkViewID::Allocated(3)},
         255,
         1,
         0,
         "non-matching number of view id's"},
        {"fewer IDs than views", {NetworkViewID::Allocated(1)}, 255, 1, 0, "non-matching number of view id's"},
        {"group 32", two, 255, 1, 32, "names group 32, outside 0 to 31; refused."},
        {"group 4294967295", two, 255, 1, 0xFFFFFFFFu, "names group 4294967295, outside 0 to 31; refused."},
        {"one ID named twice, apart",
         {NetworkViewID::Allocated(1), NetworkViewID::Allocated(2), NetworkViewID::Allocated(1)},
         255,
         5,
         0,
         "names view ID 'AllocatedID: 1', which it names more than once; refused."},
    };
    for (const Kind& kind : kinds)
    {
        SCOPED_TRACE(kind.name);
        TearDown();
        SetUp();
        StartServer(2);
        MakePrefab();
        // Two views on the root and one on its child: IDs k, j, k name three.
        MakePrefab(2, 5);
        const int32_t objects = Object::FindAllDerivedObjectPointers(CLASS_GameObject, nullptr, false);
        LogCapture log;
        for (int i = 0; i < NetworkManager::kRefusalsBeforeClose; ++i)
        {
            BitStream call;
            m_Peer->Call(kRPCNetworkInstantiate, Instantiate(call, kind.ids, kind.component, kind.guidWord, kind.group),
                         kCallerA);
        }
        EXPECT_EQ(log.Count(kind.text), 10);
        EXPECT_EQ(m_Peer->refused, std::vector<SystemAddress>{kCallerA});
        EXPECT_EQ(m_Manager->GetPlayerNumber(kCallerA), kNoPlayer);
        EXPECT_EQ(Object::FindAllDerivedObjectPointers(CLASS_GameObject, nullptr, false), objects);
        EXPECT_TRUE(m_Peer->calls.empty());
        EXPECT_TRUE(m_Manager->GetRPCBuffer().empty());
    }
}

TEST_F(NetworkInstantiateTest, TheServerRefusesForeignIDsValuesNotFiniteAndObjectsPastTheLimit)
{
    StartServer(2);
    MakePrefab();
    m_Manager->SetMaxInstantiatedPerPlayer(2);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    auto call = [&](std::vector<NetworkViewID> ids, float x = 0, float rotationY = 0, float rotationW = 1) {
        NetworkInstantiateArgs args;
        args.assetGUID[0] = 1;
        args.assetGUID[1] = 2;
        args.assetGUID[2] = 3;
        args.assetGUID[3] = 4;
        args.position[0] = x;
        args.rotation[1] = rotationY;
        args.rotation[3] = rotationW;
        args.viewIDs = std::move(ids);
        BitStream stream;
        EXPECT_TRUE(WriteNetworkInstantiateArgs(stream, args));
        m_Peer->Call(kRPCNetworkInstantiate, stream, kCallerA);
    };
    // Player 1 holds allocated IDs 0 to 99, player 2 those from 100.
    struct RefusedCase
    {
        std::vector<NetworkViewID> ids;
        float x;
        float rotationY;
        const char* text;
        float rotationW = 1;
    };
    const RefusedCase refused[] = {
        {{NetworkViewID::Scene(1), NetworkViewID::Allocated(1)},
         0,
         0,
         "names view ID 'SceneID: 1 Level Prefix: 0', which it does not own; refused."},
        {{NetworkViewID::Allocated(1), NetworkViewID::Allocated(100)},
         0,
         0,
         "names view ID 'AllocatedID: 100', which it does not own; refused."},
        {{NetworkViewID::Unassigned(), NetworkViewID::Allocated(2)},
         0,
         0,
         "names view ID 'AllocatedID: 0', which it does not own; refused."},
        {{NetworkViewID::Allocated(3), NetworkViewID::Allocated(4)},
         nan,
         0,
         "at a position or rotation that is not finite"},
        {{NetworkViewID::Allocated(3), NetworkViewID::Allocated(4)},
         0,
         infinity,
         "at a position or rotation that is not finite"},
        {{NetworkViewID::Allocated(3), NetworkViewID::Allocated(4)},
         0,
         0,
         "at a position or rotation that is not finite",
         nan},
        {{NetworkViewID::Allocated(3), NetworkViewID::Allocated(3)},
         0,
         0,
         "names view ID 'AllocatedID: 3', which it names more than once; refused."},
    };
    const int32_t objects = Object::FindAllDerivedObjectPointers(CLASS_GameObject, nullptr, false);
    for (const RefusedCase& c : refused)
    {
        LogCapture log;
        call(c.ids, c.x, c.rotationY, c.rotationW);
        EXPECT_EQ(log.Count(c.text), 1) << c.text;
    }
    EXPECT_EQ(Object::FindAllDerivedObjectPointers(CLASS_GameObject, nullptr, false), objects);
    EXPECT_TRUE(m_Peer->calls.empty()) << "not passed on";
    EXPECT_TRUE(m_Manager->GetRPCBuffer().empty());

    // Its own IDs: taken once each, up to the live objects allowed; a
    // destroyed one makes room.
    LogCapture log;
    call({NetworkViewID::Allocated(5), NetworkViewID::Allocated(6)});
    call({NetworkViewID::Allocated(5), NetworkViewID::Allocated(7)});
    EXPECT_EQ(log.Count("names view ID 'AllocatedID: 5', which a view already holds; refused."), 1);
    call({NetworkViewID::Allocated(8), NetworkViewID::Allocated(9)});
    call({NetworkViewID::Allocated(10), NetworkViewID::Allocated(11)});
    EXPECT_EQ(log.Count("Network.Instantiate from player 1 was refused: it has 2 live instantiated objects, the most "
                        "allowed."),
              1);
    NetworkView* first = m_Manager->FindNetworkView(NetworkViewID::Allocated(5));
    ASSERT_NE(first, nullptr);
    DestroyGameObjectHierarchy(*first->GetGameObject());
    call({NetworkViewID::Allocated(10), NetworkViewID::Allocated(11)});
    EXPECT_NE(CloneViewIDs(NetworkViewID::Allocated(10)).first, NetworkViewID::Unassigned());
    CloneViewIDs(NetworkViewID::Allocated(8));
    EXPECT_EQ(m_Manager->GetRPCBuffer().size(), 3u);
    EXPECT_EQ(m_Peer->calls.size(), 3u);
}

// The log's budgets on their own, in figures of the test's own: an
// address's window, the budget all addresses share, what the table of
// addresses does when full, and the count of what went unlogged.
namespace
{
struct BudgetTally
{
    int logged = 0; // lines written: the line itself, or that further ones are not
    int unlogged = 0; // lines not written as themselves
    void Add(NetworkLogBudget::Verdict verdict)
    {
        logged += verdict != NetworkLogBudget::Verdict::kQuiet ? 1 : 0;
        unlogged += verdict != NetworkLogBudget::Verdict::kLog ? 1 : 0;
    }
};
} // namespace

TEST(NetworkLogBudget, AnAddressHasTenLinesForTenMinutesFromItsFirstLine)
{
    using Verdict = NetworkLogBudget::Verdict;
    NetworkLogBudget budget;
    const uint32_t address = 0x0501000A;
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(budget.Take(address, 100.0 + i), Verdict::kLog) << i;
    EXPECT_EQ(budget.Take(address, 110.0), Verdict::kSayFurther);
    EXPECT_EQ(budget.Take(address, 111.0), Verdict::kQuiet);
    EXPECT_EQ(budget.Take(0x0601000A, 112.0), Verdict::kLog) << "another address's lines are its own";
    // 599 s after its first line the window still holds; by 601 s it has ended.
    EXPECT_EQ(budget.Take(address, 699.0), Verdict::kQuiet);
    EXPECT_EQ(budget.Take(address, 701.0), Verdict::kLog);
}

// 2,000 addresses that each cause 11 lines within 11.7 s: one hundred lines
// reach the log, and a minute after the first line held back one more line
// gives the count of the rest.
TEST(NetworkLogBudget, AllAddressesTogetherHaveAHundredLinesAMinuteAndTheRestAreCounted)
{
    NetworkLogBudget budget;
    BudgetTally tally;
    double firstUnlogged = -1.0;
    for (int address = 0; address < 2000; ++address)
        for (int line = 0; line < 11; ++line)
        {
            const double now = 11.7 * (address * 11 + line) / 22000.0;
            const int before = tally.unlogged;
            tally.Add(budget.Take(0x0B000000u + static_cast<uint32_t>(address), now));
            if (tally.unlogged != before && firstUnlogged < 0.0)
                firstUnlogged = now;
        }
    std::printf("2,000 addresses x 11 lines in 11.7 s: %d lines logged, %d counted\n", tally.logged, tally.unlogged);
    EXPECT_EQ(tally.logged, 100);
    EXPECT_EQ(tally.unlogged, 22000 - 100 + 9) << "nine addresses said their further lines are not logged";
    EXPECT_EQ(budget.TakeUnloggedCount(firstUnlogged + 59.0), 0u);
    EXPECT_EQ(budget.TakeUnloggedCount(firstUnlogged + 61.0), static_cast<uint64_t>(tally.unlogged));
    EXPECT_EQ(budget.TakeUnloggedCount(firstUnlogged + 200.0), 0u) << "counted afresh";
    // A minute after the first line the shared budget has room again; a line
    // that names no address draws on it alone.
    EXPECT_EQ(budget.Take(0x0C000001u, 60.5), NetworkLogBudget::Verdict::kLog);
    int shared = 0;
    while (shared < 200 && budget.TakeShared(61.0))
        ++shared;
    EXPECT_EQ(shared, 99);
}

// Past the table's 4,096 addresses no window is forgotten before it ends:
// an address whose budget is spent stays silent however many others come,
// and one that finds no room draws on the shared budget alone. (Only a line
// that reaches the log opens a window: a shared budget of 100 lines a second
// lets the table fill, which 100 a minute never does within ten minutes.)
TEST(NetworkLogBudget, AnAddressPastTheTableDrawsOnTheSharedBudgetAndNoWindowIsForgottenEarly)
{
    using Verdict = NetworkLogBudget::Verdict;
    NetworkLogBudgetOptions options;
    options.sharedWindowSeconds = 1.0;
    NetworkLogBudget budget(options);
    const uint32_t spent = 0x01010101;
    for (int i = 0; i < 11; ++i)
        budget.Take(spent, 0.0);
    for (uint32_t i = 0; i < 5000; ++i)
        budget.Take(0x0D000000u + i, 1.0 + i * 0.011);
    EXPECT_EQ(budget.CountRememberedAddresses(), 4096u);
    // The next minute: the shared budget has room, the spent address has none.
    EXPECT_EQ(budget.Take(spent, 70.0), Verdict::kQuiet);
    const uint32_t outside = 0x0D000000u + 4999;
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(budget.Take(outside, 70.0), Verdict::kLog) << i;
    EXPECT_EQ(budget.Take(outside, 70.0), Verdict::kQuiet) << "the shared budget is spent";
    EXPECT_EQ(budget.CountRememberedAddresses(), 4096u);
    // Once the windows end the table forgets them.
    // The spent address's window and the first other's (started by 1 s)
    // have ended at 601 s; the spent address starts a new one.
    EXPECT_EQ(budget.Take(spent, 601.0), Verdict::kLog);
    EXPECT_EQ(budget.CountRememberedAddresses(), 4095u);

    // 5,000 addresses twice within 63 s, 11 lines each time: two shared
    // windows' worth reach the log.
    NetworkLogBudget fresh;
    BudgetTally tally;
    for (int pass = 0; pass < 2; ++pass)
        for (int address = 0; address < 5000; ++address)
            for (int line = 0; line < 11; ++line)
                tally.Add(fresh.Take(0x0E000000u + static_cast<uint32_t>(address),
                                     63.0 * ((pass * 5000 + address) * 11 + line) / 110000.0));
    std::printf("5,000 addresses x 11 lines, twice in 63 s: %d lines logged, %d counted\n", tally.logged,
                tally.unlogged);
    EXPECT_EQ(tally.logged, 200);
}

// Figures other than README's, each its own: 2 lines an address in 20 s, 4
// for all in 8 s, the count reported 12 s after its first line, 2 addresses
// remembered. Each figure binds where it is set, and an address's window
// outlasts the shared one's renewals.
TEST(NetworkLogBudget, EachFigureIsTheOptionsOwn)
{
    using Verdict = NetworkLogBudget::Verdict;
    NetworkLogBudgetOptions options;
    options.linesPerWindow = 2;
    options.windowSeconds = 20.0;
    options.addresses = 2;
    options.sharedLinesPerWindow = 4;
    options.sharedWindowSeconds = 8.0;
    options.reportSeconds = 12.0;
    NetworkLogBudget budget(options);
    const uint32_t a = 0x0A000001;
    const uint32_t b = 0x0A000002;
    const uint32_t c = 0x0A000003;
    struct Step
    {
        uint32_t address;
        double now;
        Verdict verdict;
        const char* why;
    };
    const Step steps[] = {
        {a, 0.0, Verdict::kLog, "a's window opens"},
        {a, 1.0, Verdict::kLog, "a's second"},
        {a, 2.0, Verdict::kSayFurther, "a's third says the rest are not logged"},
        {a, 3.0, Verdict::kQuiet, ""},
        {b, 4.0, Verdict::kLog, "the shared budget's fourth line"},
        {b, 5.0, Verdict::kQuiet, "the shared budget's 4 lines are spent"},
        {b, 8.5, Verdict::kLog, "the shared window renewed at 8 s"},
        {a, 9.0, Verdict::kQuiet, "a's window lasts 20 s, past the shared one's renewal"},
        {c, 10.0, Verdict::kLog, "c, past the table of 2, draws on the shared budget alone"},
        {c, 10.5, Verdict::kLog, ""},
        {c, 11.0, Verdict::kLog, "no window of c's own: its third line is not held back"},
        {c, 11.5, Verdict::kQuiet, "the shared window from 8.5 s is spent"},
        {a, 19.9, Verdict::kQuiet, "a's window is not over"},
        {a, 20.0, Verdict::kLog, "a's window ended at 20 s"},
    };
    for (const Step& step : steps)
        EXPECT_EQ(budget.Take(step.address, step.now), step.verdict) << step.now << " s: " << step.why;
    // Held back: a's at 2, 3, 9 and 19.9 s, b's at 5 s, c's at 11.5 s.
    EXPECT_EQ(budget.TakeUnloggedCount(13.9), 0u) << "not 12 s since the first held back";
    EXPECT_EQ(budget.TakeUnloggedCount(14.0), 6u);

    // New figures start afresh: a's window is gone.
    options.linesPerWindow = 1;
    budget.SetOptions(options);
    EXPECT_EQ(budget.Take(a, 21.0), Verdict::kLog);
    EXPECT_EQ(budget.Take(a, 21.0), Verdict::kSayFurther);
}

// A line the shared budget holds back is no address's: it neither counts
// toward its address's lines nor opens its window, which opens with the
// first line that reaches the log (1 line an address in 20 s, 2 for all in
// 5 s).
TEST(NetworkLogBudget, AWindowOpensWithTheFirstLineLogged)
{
    using Verdict = NetworkLogBudget::Verdict;
    NetworkLogBudgetOptions options;
    options.linesPerWindow = 1;
    options.windowSeconds = 20.0;
    options.sharedLinesPerWindow = 2;
    options.sharedWindowSeconds = 5.0;
    NetworkLogBudget budget(options);
    const uint32_t a = 0x0A000001;
    const uint32_t b = 0x0A000002;
    EXPECT_EQ(budget.Take(b, 0.0), Verdict::kLog);
    EXPECT_EQ(budget.Take(b, 0.0), Verdict::kSayFurther);
    EXPECT_EQ(budget.Take(a, 1.0), Verdict::kQuiet) << "the shared budget is spent";
    EXPECT_EQ(budget.CountRememberedAddresses(), 1u) << "a's held-back line opened a window";
    EXPECT_EQ(budget.Take(a, 5.5), Verdict::kLog) << "a's window opens at 5.5 s";
    EXPECT_EQ(budget.Take(a, 5.6), Verdict::kSayFurther);
    EXPECT_EQ(budget.Take(a, 21.5), Verdict::kQuiet) << "20 s from a's first line logged have not passed";
    EXPECT_EQ(budget.Take(a, 25.5), Verdict::kLog);
}

TEST_F(RemoteCallTest, AnAddresssLinesAreBudgetedAcrossReconnectsAndTooManyRefusalsCloseAConnection)
{
    SteppedClockSource clock(0.0, 100.0);
    ScopedClockSource scoped(clock);
    StartServer(2);
    LogCapture log;
    const std::string unhandled = "Unhandled message 200 from " + NetworkAddressToString(kCallerA);
    const std::string further = "Further lines about what 10.0.1.5 sends are not logged for up to ten minutes.";
    for (int i = 0; i < NetworkManager::kRefusalsBeforeClose - 1; ++i)
        m_Peer->Push({200}, kCallerA);
    m_Peer->Push({200}, kCallerB);
    m_Manager->NetworkUpdate();
    EXPECT_EQ(log.Count(unhandled), 10);
    EXPECT_EQ(log.Count(further), 1);
    EXPECT_EQ(log.Count("Unhandled message 200 from " + NetworkAddressToString(kCallerB)), 1) << "lines of its own";
    EXPECT_TRUE(m_Peer->closed.empty());

    // The hundredth closes the connection at once and the player leaves; what
    // it sent before is dropped unheard.
    m_Peer->Push({200}, kCallerA);
    BitStream init;
    WriteClientInit(init);
    m_Peer->Push(BytesOf(init), kCallerA);
    m_Manager->NetworkUpdate();
    EXPECT_EQ(m_Peer->closed, std::vector<SystemAddress>{kCallerA});
    EXPECT_EQ(m_Peer->refused, std::vector<SystemAddress>{kCallerA});
    // Said once, although its budget is spent: a close is never left unsaid.
    EXPECT_EQ(log.Count("Closed the connection to " + NetworkAddressToString(kCallerA)), 1);
    EXPECT_EQ(m_Manager->GetPlayerNumber(kCallerA), kNoPlayer);
    EXPECT_EQ(m_Manager->GetPlayers().size(), 1u);

    // A new connection from that address, from the same port or another,
    // starts its refusals afresh but not its lines: the budget is the
    // address's for ten minutes from its first line.
    SystemAddress otherPort = kCallerA;
    otherPort.port = 4321;
    m_Peer->Push({kPacketNewIncomingConnection}, kCallerA);
    m_Peer->Push({kPacketNewIncomingConnection}, otherPort);
    for (int i = 0; i < NetworkManager::kRefusalsBeforeClose - 1; ++i)
    {
        m_Peer->Push({200}, kCallerA);
        m_Peer->Push({200}, otherPort);
    }
    clock.Advance(599.0);
    m_Manager->NetworkUpdate();
    EXPECT_EQ(log.Count(unhandled), 10);
    EXPECT_EQ(log.Count(further), 1);
    EXPECT_EQ(m_Peer->closed.size(), 1u) << "each connection's refusals counted afresh";
    clock.Advance(1.0);
    m_Peer->Push({200}, otherPort);
    m_Manager->NetworkUpdate();
    EXPECT_EQ(log.Count("Unhandled message 200 from " + NetworkAddressToString(otherPort)), 1);

    // Refusals whose lines the debug level hides take nothing from the
    // budget: the close is logged.
    m_Manager->SetDebugLevel(0);
    BitStream remove;
    WriteRemoveRPCs(remove, ::RemoveRPCs{kNoPlayer, NetworkViewID::Unassigned(), 0xFFFFFFFFu});
    for (int i = 0; i < NetworkManager::kRefusalsBeforeClose; ++i)
        m_Peer->Push(BytesOf(remove), kCallerC);
    m_Manager->NetworkUpdate();
    EXPECT_EQ(log.Count("Closed the connection to " + NetworkAddressToString(kCallerC) +
                        " after 100 refused or malformed messages."),
              1);
}

// Lines about many addresses share one budget: 2,000 addresses that each
// send 11 messages of no kind put a hundred lines in the log, and a minute
// later one line counts the rest.
TEST_F(RemoteCallTest, ManyAddressesShareOneBudgetOfLinesAndTheRestAreCountedOnceAMinute)
{
    SteppedClockSource clock(0.0, 100.0);
    ScopedClockSource scoped(clock);
    StartServer(1);
    LogCapture log;
    for (int address = 0; address < 2000; ++address)
        for (int message = 0; message < 11; ++message)
            m_Peer->Push({200}, SystemAddress::FromOctets(11, 0, uint8_t(address / 250), uint8_t(address % 250), 5000));
    m_Manager->NetworkUpdate();
    const int unhandled = log.Count("Unhandled message 200 from 11.0.");
    const int further = log.Count("Further lines about what 11.0.");
    std::printf("2,000 addresses x 11 messages: %d lines logged\n", unhandled + further);
    EXPECT_EQ(unhandled + further, 100);
    EXPECT_EQ(further, 9);
    // The shared budget holds a player's lines too, until the minute is over.
    clock.Advance(59.0);
    m_Peer->Push({200}, kCallerA);
    m_Manager->NetworkUpdate();
    EXPECT_EQ(log.Count("Unhandled message 200 from " + NetworkAddressToString(kCallerA)), 0);
    EXPECT_EQ(log.Count("not logged in the last minute"), 0);
    clock.Advance(2.0);
    m_Peer->Push({200}, kCallerA);
    m_Manager->NetworkUpdate();
    EXPECT_EQ(log.Count("Unhandled message 200 from " + NetworkAddressToString(kCallerA)), 1);
    EXPECT_EQ(log.Count(FormatString("%d more lines about what peers send were not logged in the last minute.",
                                     22000 - (unhandled + further) + further + 1)),
              1);
    clock.Advance(120.0);
    m_Manager->NetworkUpdate();
    EXPECT_EQ(log.Count("not logged in the last minute"), 1) << "nothing held back since";
}

// A view's group is 0 to 31: another is refused with an error and the
// group kept. The line of a buffered call of a group past 31 draws on the
// budget of its sender's address, or on the shared one for the server's own.
TEST_F(RemoteCallTest, AViewsGroupIsOneOf0To31AndALineAboutACallPast31IsBudgeted)
{
    NetworkView& view = MakeView(NetworkViewID::Scene(3));
    ASSERT_TRUE(view.SetGroup(31));
    for (int32_t group : {32, -1})
    {
        LogCapture log;
        EXPECT_FALSE(view.SetGroup(group)) << group;
        EXPECT_EQ(view.GetGroup(), 31);
        EXPECT_EQ(log.Count(FormatString("A network view's group cannot be %d: groups are 0 to 31.", group)), 1);
    }

    SteppedClockSource clock(0.0, 100.0);
    ScopedClockSource scoped(clock);
    StartServer(1);
    LogCapture log;
    for (int i = 0; i < 20; ++i)
        Buffer(1, NetworkViewID::Scene(3), 32, i);
    EXPECT_EQ(log.Count("RPC 'Probe' of group 32 was not buffered: groups are 0 to 31."), 10);
    for (int i = 0; i < 200; ++i)
        Buffer(0, NetworkViewID::Scene(3), -1, i);
    // The hundred shared lines, less the player's ten and its one saying so.
    EXPECT_EQ(log.Count("RPC 'Probe' of group -1 was not buffered: groups are 0 to 31."), 89);
    EXPECT_TRUE(m_Manager->GetRPCBuffer().empty());
}

TEST_F(RemoteCallTest, TheServerAnswersABatchRequestToThatPlayerAloneAndAClientTakesBatchesOnlyFromItsServer)
{
    StartServer(2);
    LogCapture log;
    BitStream none;
    m_Peer->Call(kRPCRequestViewIDBatch, none, kCallerB);
    ASSERT_EQ(m_Peer->calls.size(), 1u);
    EXPECT_EQ(m_Peer->calls[0].name, kRPCReceiveViewIDBatch);
    EXPECT_EQ(m_Peer->calls[0].address, kCallerB);
    EXPECT_FALSE(m_Peer->calls[0].broadcast);
    EXPECT_FALSE(m_Peer->calls[0].hasTimestamp);
    BitStream answer(m_Peer->calls[0].bytes.data(), m_Peer->calls[0].bytes.size());
    uint32_t batch = 0;
    ASSERT_TRUE(ReadReceiveViewIDBatchArgs(answer, batch));
    EXPECT_EQ(m_Manager->GetBatchPool().GetBatchOwners().at(batch), 2);
    EXPECT_EQ(log.Count(FormatString("Sent batch %u of size 50 to 2", batch)), 1);
    m_Peer->Call(kRPCRequestViewIDBatch, none, SystemAddress::FromOctets(10, 9, 9, 9, 1));
    EXPECT_EQ(log.Count("Failed to send RPC batch to because he is not in the player list!"), 1);
    EXPECT_EQ(m_Peer->calls.size(), 1u);

    TearDown();
    SetUp();
    BecomeClient();
    BitStream batchCall;
    WriteReceiveViewIDBatchArgs(batchCall, 7);
    LogCapture clientLog;
    m_Peer->Call(kRPCReceiveViewIDBatch, batchCall, kCallerB);
    EXPECT_EQ(clientLog.Count("Failed receiving RPC batch index"), 1);
    m_Peer->Call(kRPCReceiveViewIDBatch, batchCall, kCallServer);
    EXPECT_EQ(m_Manager->GetBatchPool().GetReceivedBatches(), (std::vector<uint32_t>{0, 1, 7}));
    EXPECT_EQ(m_Manager->GetBatchPool().GetOutstandingRequests(), -1);
}

// A player that asks for batches far faster than it reads: its lane refuses
// the replies. 600 requests a second for ten seconds write at most its
// address's 10 lines and the one saying the rest go unlogged, and grant
// nothing; once it reads again it still gets every batch a player may hold
// (1,000, two of them given at its connect), numbered on from the last sent.
TEST_F(RemoteCallTest, ABatchReplyTheRequestersLaneRefusesIsBudgetedAndLosesNoBatch)
{
    SteppedClockSource clock(0.0, 100.0);
    ScopedClockSource scoped(clock);
    StartServer(2);
    // Errors only: a thousand batches sent are not a thousand lines here.
    m_Manager->SetDebugLevel(0);
    const ViewIDBatchPool& pool = m_Manager->GetBatchPool();
    const std::vector<int32_t> owners = pool.GetBatchOwners();
    ASSERT_EQ(owners.size(), 4u) << "two batches each at the connects";
    LogCapture log;
    const BitStream none;
    m_Peer->failCallsTo = {kCallerB};
    for (int second = 0; second < 10; ++second)
    {
        for (int i = 0; i < 600; ++i)
            m_Peer->PushCall(kRPCRequestViewIDBatch, none, kCallerB);
        m_Manager->NetworkUpdate();
        clock.Advance(1.0);
    }
    EXPECT_EQ(m_Peer->calls.size(), 6000u) << "every request answered, every answer refused";
    EXPECT_EQ(log.Count("Failed to send RPC batch to client!"), 10);
    EXPECT_EQ(log.Count("Further lines about what 10.0.1.6 sends are not logged for up to ten minutes."), 1);
    EXPECT_EQ(pool.GetBatchOwners(), owners) << "a batch not sent is not granted";
    EXPECT_TRUE(m_Peer->closed.empty()) << "a player that fell behind is not closed for it";

    // The other player's lines and batches are its own.
    m_Peer->calls.clear();
    m_Peer->Call(kRPCRequestViewIDBatch, none, kCallerA);
    ASSERT_EQ(m_Peer->calls.size(), 1u);
    BitStream first(m_Peer->calls[0].bytes.data(), m_Peer->calls[0].bytes.size());
    uint32_t batch = 0;
    ASSERT_TRUE(ReadReceiveViewIDBatchArgs(first, batch));
    EXPECT_EQ(batch, 4u);

    // Read again: batches 5 onward, up to 998 more, then refusals.
    m_Peer->failCallsTo.clear();
    m_Peer->calls.clear();
    for (int i = 0; i < 1000; ++i)
        m_Peer->PushCall(kRPCRequestViewIDBatch, none, kCallerB);
    m_Manager->NetworkUpdate();
    ASSERT_EQ(m_Peer->calls.size(), 998u);
    for (size_t i = 0; i < m_Peer->calls.size(); ++i)
    {
        BitStream answer(m_Peer->calls[i].bytes.data(), m_Peer->calls[i].bytes.size());
        ASSERT_TRUE(ReadReceiveViewIDBatchArgs(answer, batch));
        ASSERT_EQ(batch, 5u + i);
    }
    EXPECT_EQ(pool.GetBatchOwners().size(), 5u + 998u);
    EXPECT_EQ(std::count(pool.GetBatchOwners().begin(), pool.GetBatchOwners().end(), 2), 1000);
}

// ---- The argument reader

NetworkMessageInfo ProbeInfo()
{
    NetworkMessageInfo info;
    info.timestamp = 1.5;
    info.sender = 4;
    info.viewID = NetworkViewID::Scene(9);
    return info;
}

TEST(RPCArguments, EachKindReadsItsWireForm)
{
    struct KindCase
    {
        RPCParameterKind kind;
        std::function<void(BitStream&)> write;
        std::vector<uint8_t> value;
        size_t bits;
    };
    auto bytesOf = [](const void* data, size_t size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        return std::vector<uint8_t>(bytes, bytes + size);
    };
    const int32_t number = -7;
    const float real = 2.5f;
    const float vector[3] = {1, -2, 3};
    const float quaternion[4] = {0, 0.6f, 0, 0.8f};
    const NetworkViewID viewID = NetworkViewID::Allocated(70000);
    const NetworkMessageInfo info = ProbeInfo();
    const KindCase cases[] = {
        {RPCParameterKind::kBool, [](BitStream& s) { s.WriteBit(true); }, {1}, 1},
        {RPCParameterKind::kInt, [&](BitStream& s) { s.WriteInt32(number); }, bytesOf(&number, 4), 32},
        {RPCParameterKind::kNetworkPlayer, [&](BitStream& s) { s.WriteInt32(number); }, bytesOf(&number, 4), 32},
        {RPCParameterKind::kFloat, [&](BitStream& s) { s.WriteFloat(real); }, bytesOf(&real, 4), 32},
        {RPCParameterKind::kVector3, [&](BitStream& s) { s.WriteFloats(vector, 3); }, bytesOf(vector, 12), 96},
        {RPCParameterKind::kQuaternion, [&](BitStream& s) { s.WriteFloats(quaternion, 4); }, bytesOf(quaternion, 16),
         128},
        {RPCParameterKind::kNetworkViewID, [&](BitStream& s) { WriteCompactViewID(s, viewID); },
         bytesOf(&viewID, sizeof viewID), 32},
        {RPCParameterKind::kString,
         [](BitStream& s) { EncodeString(s, "h\xC3\xA9llo"); },
         {'h', 0xC3, 0xA9, 'l', 'l', 'o'},
         16 + 48},
        {RPCParameterKind::kByteArray,
         [](BitStream& s) {
             const uint8_t bytes[3] = {9, 8, 7};
             s.WriteInt32(3);
             s.WriteBits(bytes, 24);
         },
         {9, 8, 7},
         32 + 24},
        {RPCParameterKind::kMessageInfo, [](BitStream&) {}, bytesOf(&info, sizeof info), 0},
    };
    for (const KindCase& kind : cases)
    {
        BitStream stream;
        stream.WriteBit(true);
        kind.write(stream);
        stream.WriteBits(reinterpret_cast<const uint8_t*>("\x5A"), 8);
        ASSERT_TRUE(stream.IgnoreBits(1));
        TempBlockList values(kRPCArgumentBlockSize);
        RPCArgument argument;
        const RPCArgumentsResult result = ReadRPCArguments(stream, &kind.kind, 1, info, values, &argument);
        EXPECT_TRUE(result.ok && !result.mismatched) << int(kind.kind);
        EXPECT_EQ(stream.GetReadOffset(), 1 + kind.bits) << int(kind.kind);
        ASSERT_NE(argument.value, nullptr);
        EXPECT_EQ(bytesOf(argument.value, argument.size), kind.value) << int(kind.kind);
    }
}

TEST(RPCArguments, UnsupportedKindsAreWalkedOverAndFailedReadsClearOk)
{
    const NetworkMessageInfo info = ProbeInfo();
    TempBlockList values(kRPCArgumentBlockSize);
    RPCArgument arguments[3] = {};
    {
        // An unsupported parameter before an int: the int is still read.
        BitStream stream;
        stream.WriteInt32(12);
        const RPCParameterKind kinds[] = {RPCParameterKind::kUnsupported, RPCParameterKind::kInt};
        const RPCArgumentsResult result = ReadRPCArguments(stream, kinds, 2, info, values, arguments);
        EXPECT_TRUE(result.ok);
        EXPECT_TRUE(result.mismatched);
        EXPECT_EQ(stream.GetNumberOfUnreadBits(), 0u);
        ASSERT_NE(arguments[1].value, nullptr);
        EXPECT_EQ(*static_cast<int32_t*>(arguments[1].value), 12);
    }
    {
        // (string, int) with only the string: the int read fails.
        BitStream stream;
        EncodeString(stream, "only");
        const RPCParameterKind kinds[] = {RPCParameterKind::kString, RPCParameterKind::kInt};
        const RPCArgumentsResult result = ReadRPCArguments(stream, kinds, 2, info, values, arguments);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.mismatched);
    }
    {
        // A string the codec cannot hold (over 4095 characters) arrives as null; the call still reads.
        BitStream stream;
        const std::string text(5000, 'a');
        stream.WriteUInt16(5000);
        stream.WriteBits(reinterpret_cast<const uint8_t*>(text.data()), text.size() * 8);
        const RPCParameterKind kind = RPCParameterKind::kString;
        const RPCArgumentsResult result = ReadRPCArguments(stream, &kind, 1, info, values, arguments);
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(arguments[0].value, nullptr);
    }
}

TEST(RPCArguments, AByteArrayLengthIsCheckedBeforeAnythingIsAllocated)
{
    const NetworkMessageInfo info = ProbeInfo();
    for (const int32_t length : {-1, 5, 0x7FFFFFFF})
    {
        BitStream stream;
        stream.WriteInt32(length);
        stream.WriteUInt32(0xDEADBEEF);
        TempBlockList values(kRPCArgumentBlockSize);
        RPCArgument argument;
        const RPCParameterKind kind = RPCParameterKind::kByteArray;
        RPCArgumentsResult result;
        {
            allocation_counter::Scope counting;
            result = ReadRPCArguments(stream, &kind, 1, info, values, &argument);
        }
        EXPECT_FALSE(result.ok) << length;
        EXPECT_LE(allocation_counter::Largest(), kRPCArgumentBlockSize) << length;
    }
}

// Mutated argument streams read against random tables of kinds: no read
// passes the frame (the streams are exact-size copies) and no allocation is
// larger than the frame or one scratch block.
TEST(RPCArguments, MutatedStreamsReadSafely)
{
    std::mt19937 random(149);
    const NetworkMessageInfo info = ProbeInfo();
    constexpr RPCParameterKind kKinds[] = {
        RPCParameterKind::kBool,          RPCParameterKind::kInt,         RPCParameterKind::kFloat,
        RPCParameterKind::kString,        RPCParameterKind::kByteArray,   RPCParameterKind::kNetworkPlayer,
        RPCParameterKind::kNetworkViewID, RPCParameterKind::kVector3,     RPCParameterKind::kQuaternion,
        RPCParameterKind::kMessageInfo,   RPCParameterKind::kUnsupported,
    };
    for (int round = 0; round < 4000; ++round)
    {
        RPCParameterKind kinds[6];
        const size_t count = 1 + random() % 6;
        BitStream stream;
        for (size_t i = 0; i < count; ++i)
        {
            kinds[i] = kKinds[random() % std::size(kKinds)];
            switch (kinds[i])
            {
            case RPCParameterKind::kString: EncodeString(stream, std::string(random() % 40, 'x')); break;
            case RPCParameterKind::kByteArray:
            {
                const std::vector<uint8_t> bytes(random() % 64, uint8_t(random()));
                stream.WriteInt32(int32_t(bytes.size()));
                if (!bytes.empty())
                    stream.WriteBits(bytes.data(), bytes.size() * 8);
                break;
            }
            case RPCParameterKind::kNetworkViewID:
                WriteCompactViewID(stream, NetworkViewID::Scene(random() % 2000));
                break;
            default: stream.WriteUInt32(uint32_t(random()));
            }
        }
        std::vector<uint8_t> bytes = BytesOf(stream);
        if (!bytes.empty())
        {
            for (int flips = 1 + int(random() % 3); flips > 0; --flips)
                bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8));
            if (random() % 3 == 0)
                bytes.resize(random() % bytes.size());
        }
        ExactCopy copy(bytes);
        TempBlockList values(kRPCArgumentBlockSize);
        RPCArgument arguments[6];
        {
            allocation_counter::Scope counting;
            ReadRPCArguments(*copy.stream, kinds, count, info, values, arguments);
        }
        ASSERT_LE(allocation_counter::Largest(), std::max(bytes.size(), kRPCArgumentBlockSize)) << "round " << round;
    }
}

// Mutated call frames of every built-in call and a script call, handed to
// the manager's handlers on a server and on a client.
TEST_F(RemoteCallTest, MutatedCallsAreRefusedOrCarriedOutSafely)
{
    std::mt19937 random(1490);
    StartServer(2);
    MakeView(NetworkViewID::Scene(3));
    GUID guid;
    guid.data[0] = 1;
    GameObject& prefab = MakeObject("Prefab");
    prefab.Deactivate(0);
    m_Manager->GetAssetToPrefab()[guid] = PPtr<GameObject>(&prefab);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
    {
        BitStream call;
        seeds.emplace_back(kProbeCall, BytesOf(ScriptCall(call, NetworkViewID::Scene(3), 6, 1)));
    }
    {
        BitStream call;
        seeds.emplace_back(kProbeCall, BytesOf(ScriptCall(call, NetworkViewID::Scene(3), 3, 1, 2)));
    }
    {
        BitStream call;
        NetworkInstantiateArgs args;
        args.assetGUID[0] = 1;
        args.viewIDs = {NetworkViewID::Allocated(500)};
        WriteNetworkInstantiateArgs(call, args);
        seeds.emplace_back(kRPCNetworkInstantiate, BytesOf(call));
    }
    {
        BitStream call;
        WriteNetworkDestroyArgs(call, NetworkViewID::Allocated(3));
        seeds.emplace_back(kRPCNetworkDestroy, BytesOf(call));
    }
    seeds.emplace_back(kRPCRequestViewIDBatch, std::vector<uint8_t>{});
    {
        BitStream call;
        WriteReceiveViewIDBatchArgs(call, 3);
        seeds.emplace_back(kRPCReceiveViewIDBatch, BytesOf(call));
    }
    LogCapture quiet;
    for (int round = 0; round < 3000; ++round)
    {
        auto [name, bytes] = seeds[random() % seeds.size()];
        if (!bytes.empty())
        {
            for (int flips = 1 + int(random() % 4); flips > 0; --flips)
                bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8));
            if (random() % 3 == 0)
                bytes.resize(random() % bytes.size());
        }
        for (int extra = random() % 2 ? int(random() % 8) : 0; extra > 0; --extra)
            bytes.push_back(uint8_t(random()));
        ExactCopy copy(bytes);
        m_Peer->Call(name, *copy.stream, random() % 2 ? kCallerA : kCallerB);
        // Clones stay in the scene: cleaned up with the objects.
        if (m_Manager->GetRPCBuffer().size() > 200)
            m_Manager->RemoveRPCs(kNoPlayer, NetworkViewID::Unassigned(), 0xFFFFFFFFu);
    }
    EXPECT_LE(m_Manager->GetRPCBuffer().size(), 200u);
}
} // namespace
