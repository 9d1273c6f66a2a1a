// The network manager and its views over a fake peer: packets are queued by
// the test and sends recorded, so the manager's dispatch, log gating, send
// cycle, handshake and refusals of untrusted peers run without sockets.
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/Packets.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkRegistration.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Utilities/Clock.h"
#include "Runtime/Utilities/File.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/ObjectStream.h"
#include "Tests/Network/FakeNetworkPeer.h"
#include "Tests/Network/NetworkMessageProbe.h"
#include "Tests/Network/NetworkTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/NetworkData.h"
#include "Tools/DataBuilder/PlayerDataBuilder.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <deque>
#include <iterator>
#include <memory>
#include <random>

using Velto::GameObject;

namespace
{
// StartServer builds the same client addresses from its loop index, and BecomeClient connects to
// the text form of kServer, so these constants must change together with those helpers.
const SystemAddress kClientA = SystemAddress::FromOctets(10, 0, 0, 5, 1234);
const SystemAddress kClientB = SystemAddress::FromOctets(10, 0, 0, 6, 1234);
const SystemAddress kServer = SystemAddress::FromOctets(10, 0, 0, 1, 7000);

std::vector<uint8_t> ClientInitBytes()
{
    BitStream stream;
    WriteClientInit(stream);
    return BytesOf(stream);
}

// The packet is a bare header with no state after it, enough to reach the checks on view, owner
// and channel. The helper returns a value, so it can use EXPECT but not ASSERT, which needs a void
// function.
std::vector<uint8_t> StateBytes(const NetworkViewID& id)
{
    BitStream stream;
    StateHeader header;
    header.viewID = id;
    EXPECT_TRUE(WriteStateHeader(stream, header));
    return BytesOf(stream);
}

class NetworkManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The order matters: the classes must be known before the manager is created by class ID,
        // and the peer factory must be in place by then because the manager gets its peer while it
        // is constructed. LastFakePeer then returns that peer.
        StartObjectModelForTests(&RegisterNetworkClasses, &DeclareNetworkTestClasses);
        SetNetworkPeerFactory(&CreateFakePeer, &DestroyFakePeer);
        m_Manager = static_cast<NetworkManager*>(
            Object::CreateByClassID(CLASS_NetworkManager, 0, nullptr, kCreateObjectDefault));
        m_Peer = LastFakePeer();
        ManagerTable::Set(kNetworkManager, m_Manager);
    }

    void TearDown() override
    {
        // IDs are stored instead of pointers, so an object that a test has already destroyed is
        // looked up as null and skipped. The cast holds because m_Objects takes the IDs of game
        // objects alone. This runs while the manager is still in its slot.
        for (int32_t id : m_Objects)
            if (Object* object = Object::LookupInstanceID(id))
                DestroyGameObjectHierarchy(*static_cast<GameObject*>(object));
        ManagerTable::Set(kNetworkManager, nullptr);
        Object::Destroy(m_Manager);
        SetNetworkPeerFactory(nullptr, nullptr);
    }

    // The component list ends at the null pointer. The game object's ID is noted for TearDown, so
    // callers have nothing to destroy.
    NetworkView& MakeView(const char* name)
    {
        const char* components[] = {"Transform", "NetworkView", nullptr};
        GameObject* gameObject = CreateGameObjectWithComponents(name, components);
        m_Objects.push_back(gameObject->GetInstanceID());
        return *gameObject->QueryComponent<NetworkView>();
    }

    // A server with `clients` players, connected from kClientA, kClientB, ...
    void StartServer(int limit, int clients)
    {
        ASSERT_EQ(m_Manager->InitializeServer(limit, 0, nullptr), 0);
        for (int i = 0; i < clients; ++i)
            m_Peer->Push(ClientInitBytes(), SystemAddress::FromOctets(10, 0, 0, static_cast<uint8_t>(5 + i), 1234));
        // One update takes the whole queue, so the joins are handled here and the players get
        // numbers from 1 and slots from 0 in the order of the loop. The replies are then dropped
        // so that tests count their own sends alone.
        m_Manager->NetworkUpdate();
        ASSERT_EQ(m_Manager->GetPlayers().size(), static_cast<size_t>(clients));
        m_Peer->sent.clear();
    }

    // A client that connected to kServer and got its number.
    void BecomeClient()
    {
        ASSERT_EQ(m_Manager->Connect("10.0.0.1", 7000, "secret"), 0);
        // The acceptance makes the manager send its client init, and the player init that follows
        // makes it a client. Player 1 gets batches 0 and 1 of 50 IDs each, which are the IDs 0 to
        // 99.
        m_Peer->Push({kPacketConnectionAccepted}, kServer);
        BitStream init;
        PlayerInit playerInit;
        playerInit.serverPlayer = 0;
        playerInit.player = 1;
        playerInit.batchSize = 50;
        playerInit.batches = {0, 1};
        WritePlayerInit(init, playerInit);
        m_Peer->Push(BytesOf(init), kServer);
        m_Manager->NetworkUpdate();
        ASSERT_TRUE(m_Manager->IsClient());
    }

    NetworkManager* m_Manager = nullptr;
    // The peer comes with the manager; a test that replaces the manager and still needs a peer
    // must fetch the new one with LastFakePeer.
    FakePeer* m_Peer = nullptr;
    std::vector<int32_t> m_Objects;
};

TEST_F(NetworkManagerTest, ConstructionRegistersTheBuiltinCallsAndStartsDisconnected)
{
    // Script calls named so far follow the four built-in ones.
    ASSERT_GE(m_Peer->rpcs.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(m_Peer->rpcs.begin(), m_Peer->rpcs.begin() + 4),
              (std::vector<std::string>{kRPCNetworkInstantiate, kRPCReceiveViewIDBatch, kRPCRequestViewIDBatch,
                                        kRPCNetworkDestroy}));
    EXPECT_EQ(m_Manager->GetRole(), NetworkManager::kDisconnected);
    EXPECT_EQ(m_Manager->GetOwnPlayer(), kNoPlayer);
    EXPECT_EQ(m_Manager->GetSendRate(), 15.0f);
    EXPECT_TRUE(m_Manager->SkipInReferenceMarking());
}

TEST_F(NetworkManagerTest, DispatchRefusesUnknownAndTimestampOnlyPacketsAndIntakeOffTakesNone)
{
    StartServer(4, 0);
    m_Manager->SetDebugLevel(0);
    LogCapture log;
    // Nine bytes are the marker and its 8-byte stamp with no byte at index 9, so the identifier
    // stays 27, which has no handler.
    std::vector<uint8_t> stampOnly(9, 0);
    stampOnly[0] = kPacketTimestamp;
    m_Peer->Push(stampOnly, kClientA);
    m_Peer->Push({200, 1, 2}, kClientA);
    // One byte after the identifier is too short for a call, so the RPC path rejects it with a
    // message of its own.
    m_Peer->Push({kPacketRPC, 0}, kClientA);
    m_Manager->NetworkUpdate();
    EXPECT_EQ(log.Count("Unhandled message 27 from 10.0.0.5:1234"), 1);
    EXPECT_EQ(log.Count("Unhandled message 200 from 10.0.0.5:1234"), 1);
    EXPECT_EQ(log.Count("malformed call"), 1);

    m_Manager->SetPacketIntake(false);
    m_Peer->Push(ClientInitBytes(), kClientA);
    // With intake off the update must not even ask the peer for a packet. The count of receive
    // calls is therefore taken just before it, and the join stays queued instead of being read and
    // dropped.
    const int calls = m_Peer->receiveCalls;
    m_Manager->NetworkUpdate();
    EXPECT_EQ(m_Peer->receiveCalls, calls);
    EXPECT_EQ(m_Peer->queue.size(), 1u);
    EXPECT_TRUE(m_Manager->GetPlayers().empty());
}

TEST_F(NetworkManagerTest, DebugLevelGatesErrorInfoAndDebugLines)
{
    StartServer(4, 0);
    struct Case
    {
        int level;
        bool error, info, debug;
    };
    // Each level adds one kind of line: -1 is silent, 0 shows errors, 1 adds info and 2 adds
    // debug.
    for (const Case& c : {Case{-1, false, false, false}, Case{0, true, false, false}, Case{1, true, true, false},
                          Case{2, true, true, true}})
    {
        m_Manager->SetDebugLevel(c.level);
        LogCapture log;
        // Pushed before the restart but handled by the update at the end of the round, since the
        // fake's queue outlives Disconnect.
        m_Peer->Push({200}, kClientB); // error
        EXPECT_FALSE(m_Manager->GetSendingEnabled(kClientB, 0)); // info
        // The restart drops the player that joined in the previous round, so the init below is a
        // first join again and not a repeat from a known player.
        m_Manager->Disconnect(0, true);
        ASSERT_EQ(m_Manager->InitializeServer(4, 0, nullptr), 0);
        m_Peer->Push(ClientInitBytes(), kClientA); // debug: protocol version
        m_Manager->NetworkUpdate();
        EXPECT_EQ(log.Count("Unhandled message 200") == 1, c.error) << c.level;
        EXPECT_EQ(log.Count("NetworkPlayer instance not found for address 10.0.0.6:1234, probably not connected") == 1,
                  c.info)
            << c.level;
        EXPECT_EQ(log.Count("Network protocol version 1 connected") == 1, c.debug) << c.level;
        for (const LogCapture::Entry& entry : log.Entries())
        {
            if (entry.message.find("NetworkPlayer instance") != std::string::npos)
            {
                EXPECT_EQ(entry.type, kLogTypeLog);
            }
        }
    }
}

TEST_F(NetworkManagerTest, StateUpdatesAreRefusedForMissingViewsForeignSendersAndOwnViews)
{
    BecomeClient();
    NetworkView& own = MakeView("Own");
    own.SetViewID(NetworkViewID::Allocated(60)); // batch 1 is this client's
    NetworkView& servers = MakeView("Servers");
    servers.SetViewID(NetworkViewID::Scene(3));
    LogCapture log;
    m_Peer->Push(StateBytes(NetworkViewID::Scene(99)), kServer);
    // The sender is the server, yet the update is dropped: 60 / 50 gives batch 1, so this client
    // owns the view and takes no state for it from outside.
    m_Peer->Push(StateBytes(NetworkViewID::Allocated(60)), kServer);
    m_Manager->NetworkUpdate();
    EXPECT_EQ(log.Count("View ID SceneID: 99 Level Prefix: 0 not found during lookup. Strange behaviour may occur"), 1);
    EXPECT_EQ(
        log.Count("Received state update for view id' SceneID: 99 Level Prefix: 0' but the NetworkView doesn't exist"),
        1);
    EXPECT_EQ(log.Count("State update for an object this players owns has been received. Packet was ignored."), 1);

    // Anyone but the server is no player of a client: its update stops at the
    // channel check (info level), before the sender check.
    m_Manager->SetDebugLevel(1);
    m_Peer->Push(StateBytes(NetworkViewID::Scene(3)), kClientB);
    m_Peer->Push(StateBytes(NetworkViewID::Scene(3)), kServer);
    m_Manager->NetworkUpdate();
    EXPECT_EQ(log.Count("Received state update for view 'SceneID: 3 Level Prefix: 0' and ignored it because the "
                        "channel 0 is disabled."),
              1);
    EXPECT_EQ(log.Count("State update was received from someone else than the server"), 0);
    // The same capture runs through the whole test, so the one match is the refusal of the
    // client's own view further up; the server's update for scene 3 adds none.
    EXPECT_EQ(log.Count("Packet was ignored"), 1) << "the server's own update passes";
}

TEST_F(NetworkManagerTest, AServerTakesStateOnlyFromTheViewsOwner)
{
    StartServer(4, 2);
    m_Manager->SetDebugLevel(1);
    const NetworkPlayer a = m_Manager->GetPlayerNumber(kClientA);
    ASSERT_EQ(a, 1);
    // Player 1 holds batches 0 and 1: ids 0..99.
    NetworkView& ofA = MakeView("OfA");
    ofA.SetViewID(NetworkViewID::Allocated(10));
    NetworkView& scene = MakeView("Scene");
    scene.SetViewID(NetworkViewID::Scene(1));
    LogCapture log;
    // B sends for A's view, then A sends for a scene view that it does not own, and last A sends
    // for its own view, ID 10 in batch 0. The first two are refused.
    m_Peer->Push(StateBytes(NetworkViewID::Allocated(10)), kClientB);
    m_Peer->Push(StateBytes(NetworkViewID::Scene(1)), kClientA);
    m_Peer->Push(StateBytes(NetworkViewID::Allocated(10)), kClientA);
    m_Manager->NetworkUpdate();
    EXPECT_EQ(log.Count("State update for view 'AllocatedID: 10' from 10.0.0.6:1234, which does not own it"), 1);
    EXPECT_EQ(log.Count("State update for view 'SceneID: 1 Level Prefix: 0' from 10.0.0.5:1234, which does not own it"),
              1);
    EXPECT_EQ(log.Count("which does not own it"), 2) << "the owner's own update passes";
}

TEST_F(NetworkManagerTest, SendCyclesFollowTheRateOnTheSteppedClock)
{
    struct Case
    {
        double frame;
        int clients;
        int frames;
        int cycles;
    };
    // At rate 15 a cycle is due after 1/15 s, about 0.067 s. Three frames of 0.02 s make 0.06 s
    // and four make 0.08 s, so every fourth frame sends: 100 / 4 = 25. Frames of 0.2 s are longer
    // than the period and send once each, with no extra cycles to catch up. Without players no
    // cycle runs.
    for (const Case& c : {Case{0.02, 1, 100, 25}, Case{0.2, 1, 10, 10}, Case{0.02, 0, 100, 0}})
    {
        SteppedClockSource clock(c.frame, 100.0);
        // Declared after the clock, so it is destroyed first and the clock is no longer in use
        // when it goes away.
        ScopedClockSource scoped(clock);
        // Ends the previous case's server: its players go and the last send time returns to -1,
        // which the case without clients relies on.
        m_Manager->Disconnect(0, true);
        StartServer(4, c.clients);
        m_Manager->SetSendRate(15);
        int cycles = 0;
        double last = m_Manager->GetLastSendTime();
        for (int i = 0; i < c.frames; ++i)
        {
            clock.Step();
            m_Manager->NetworkUpdate();
            if (m_Manager->GetLastSendTime() != last)
                ++cycles;
            last = m_Manager->GetLastSendTime();
        }
        EXPECT_EQ(cycles, c.cycles) << c.frame << " s frames, " << c.clients << " clients";
        if (c.clients == 0)
        {
            EXPECT_EQ(m_Manager->GetLastSendTime(), -1.0);
        }
    }
}

TEST_F(NetworkManagerTest, SceneViewIDsAreFixedAndScopesGrow)
{
    NetworkView& a = MakeView("A");
    NetworkView& b = MakeView("B");
    NetworkView& c = MakeView("C");
    // A view whose state synchronisation is off sits in the other list.
    NetworkView& quiet = MakeView("Quiet");
    quiet.SetStateSynchronization(0);
    quiet.SetEnabled(false);
    quiet.SetEnabled(true);
    a.SetViewID(NetworkViewID::Scene(3));
    b.SetViewID(NetworkViewID::Scene(7));
    c.SetViewID(NetworkViewID::Scene(3));
    quiet.SetViewID(NetworkViewID::Scene(5));
    EXPECT_EQ(m_Manager->NextSceneViewID(), NetworkViewID::Scene(8));

    LogCapture log;
    // A scene ID is kept when no other view holds it. The view being checked does not count
    // against itself, as b with 7 and quiet with 5 show.
    EXPECT_EQ(m_Manager->FixInvalidSceneViewID(b, NetworkViewID::Scene(7)), NetworkViewID::Scene(7));
    EXPECT_EQ(m_Manager->FixInvalidSceneViewID(quiet, NetworkViewID::Scene(5)), NetworkViewID::Scene(5));
    // View a already holds 3, so c is given the next scene ID, one above the highest in use, 7 + 1
    // = 8. The later calls give 8 again, whether the wanted ID is taken or is not a scene ID at
    // all.
    EXPECT_EQ(m_Manager->FixInvalidSceneViewID(c, NetworkViewID::Scene(3)), NetworkViewID::Scene(8));
    EXPECT_EQ(m_Manager->FixInvalidSceneViewID(c, NetworkViewID::Scene(5)), NetworkViewID::Scene(8))
        << "held by a view whose synchronisation is off";
    EXPECT_EQ(m_Manager->FixInvalidSceneViewID(c, NetworkViewID::Allocated(4)), NetworkViewID::Scene(8));
    EXPECT_EQ(log.Count("Fixing invalid scene view ID SceneID: 3 Level Prefix: 0"), 1);
    EXPECT_EQ(log.Count("Fixing invalid scene view ID SceneID: 5 Level Prefix: 0"), 1);
    EXPECT_EQ(log.Count("Fixing invalid scene view ID AllocatedID: 4"), 1);

    m_Manager->SetDebugLevel(1);
    EXPECT_EQ(a.GetScopeSize(), 0u);
    // The query has a side effect: asking for index 2 grows the scope from empty to three entries
    // and puts 2 in scope. Entries 0 and 1 come into being on the way, so later queries for them
    // read a stored value and do not add a new one.
    EXPECT_TRUE(a.IsInScope(2));
    EXPECT_EQ(a.GetScopeSize(), 3u);
    EXPECT_EQ(log.Count("New scope index 2 is now in scope for SceneID: 3 Level Prefix: 0"), 1);
    a.SetScope(1, false);
    EXPECT_FALSE(a.IsInScope(1));
    EXPECT_FALSE(a.IsInScope(0)) << "bits below a grown index start clear";
    EXPECT_EQ(log.Count("Scope index 1 is now out of scope for SceneID: 3 Level Prefix: 0"), 1);
}

TEST_F(NetworkManagerTest, PlayerSlotsAreReusedWithFreshInitialState)
{
    NetworkView& view = MakeView("V");
    StartServer(4, 2);
    // Numbers and slots are separate: numbers start at 1 and go up with each join, while slots
    // start at 0 and index the initial-state and scope bits that each view keeps per player.
    const NetworkPlayerRecord* first = m_Manager->FindPlayer(kClientA);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->playerSlot, 0);
    EXPECT_EQ(m_Manager->FindPlayer(kClientB)->playerSlot, 1);
    view.MarkInitialStateSent(0, true);
    view.MarkInitialStateSent(1, true);
    view.SetScope(0, false);

    // Player 1 leaves; the next client takes slot 0 with no initial state.
    m_Peer->Push({kPacketConnectionLost}, kClientA);
    m_Manager->NetworkUpdate();
    EXPECT_EQ(m_Manager->FindPlayer(kClientA), nullptr);
    const SystemAddress c = SystemAddress::FromOctets(10, 0, 0, 9, 1);
    m_Peer->Push(ClientInitBytes(), c);
    m_Manager->NetworkUpdate();
    ASSERT_NE(m_Manager->FindPlayer(c), nullptr);
    // The newcomer gets the fresh number 3 although number 1 is free again, but the released slot
    // 0 is handed out before a third slot would be opened.
    EXPECT_EQ(m_Manager->FindPlayer(c)->playerNumber, 3);
    EXPECT_EQ(m_Manager->FindPlayer(c)->playerSlot, 0);
    // The slot's bits must be reset for the newcomer: a leftover mark would pass it off as already
    // up to date, and slot 0 would still be out of scope as set above. Slot 1, whose player
    // stayed, keeps its mark.
    EXPECT_FALSE(view.WasInitialStateSent(0));
    EXPECT_TRUE(view.WasInitialStateSent(1));
    EXPECT_TRUE(view.IsInScope(0));
    EXPECT_EQ(m_Manager->GetPlayerSlotCount(), 2);
}

TEST_F(NetworkManagerTest, TheHandshakeGivesNumbersAndBatchesOnceAndOnlyFromTheServer)
{
    StartServer(2, 0);
    const SystemAddress kClientC = SystemAddress::FromOctets(10, 0, 0, 7, 1234);
    // Four inits meet a limit of two: A joins, A's repeat is ignored, B joins and C is turned
    // away. Two replies go out, as neither the repeat nor C gets one.
    m_Peer->Push(ClientInitBytes(), kClientA);
    m_Peer->Push(ClientInitBytes(), kClientA); // again from a player
    m_Peer->Push(ClientInitBytes(), kClientB);
    m_Peer->Push(ClientInitBytes(), kClientC); // past the limit
    m_Manager->NetworkUpdate();
    ASSERT_EQ(m_Manager->GetPlayers().size(), 2u);
    ASSERT_NE(m_Manager->FindPlayer(kClientB), nullptr);
    EXPECT_EQ(m_Manager->FindPlayer(kClientB)->playerNumber, 2) << "no number spent on the repeat";
    EXPECT_EQ(m_Manager->FindPlayer(kClientC), nullptr);
    ASSERT_EQ(m_Peer->sent.size(), 2u);
    BitStream reply(m_Peer->sent[0].bytes.data(), m_Peer->sent[0].bytes.size());
    EXPECT_EQ(m_Peer->sent[0].bytes[0], kPacketPlayerInit);
    PlayerInit init;
    ASSERT_TRUE(ReadPlayerInit(reply, init));
    EXPECT_EQ(init.serverPlayer, 0);
    EXPECT_EQ(init.player, 1);
    EXPECT_EQ(init.batchSize, 50u);
    EXPECT_EQ(init.batches, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(m_Peer->sent[0].address, kClientA);

    // A client: 131 is not for it, and 129 counts only from its server.
    ManagerTable::Set(kNetworkManager, nullptr);
    Object::Destroy(m_Manager);
    m_Manager =
        static_cast<NetworkManager*>(Object::CreateByClassID(CLASS_NetworkManager, 0, nullptr, kCreateObjectDefault));
    m_Peer = LastFakePeer();
    ManagerTable::Set(kNetworkManager, m_Manager);
    ASSERT_EQ(m_Manager->Connect("10.0.0.1", 7000, "hunter2"), 0);
    m_Manager->SetDebugLevel(2);
    LogCapture log;
    m_Peer->Push({kPacketConnectionAccepted}, kServer);
    BitStream forged;
    // The fields are server player 5, own player 9, batch size 50 and batch 3. The same bytes are
    // sent first from kClientB and later from kServer, so the sender alone decides whether they
    // count.
    PlayerInit mine{5, 9, 50, {3}};
    WritePlayerInit(forged, mine);
    m_Peer->Push(BytesOf(forged), kClientB);
    m_Peer->Push(ClientInitBytes(), kClientA);
    m_Manager->NetworkUpdate();
    EXPECT_FALSE(m_Manager->IsClient());
    EXPECT_TRUE(m_Manager->GetPlayers().empty());
    ASSERT_EQ(m_Peer->sent.size(), 1u);
    EXPECT_EQ(Hex(m_Peer->sent[0].bytes), Hex(ClientInitBytes())) << "[131][int32 1] to the server";
    EXPECT_EQ(m_Manager->GetServerAddress(), kServer);

    m_Peer->Push(BytesOf(forged), kServer);
    m_Manager->NetworkUpdate();
    EXPECT_TRUE(m_Manager->IsClient());
    EXPECT_EQ(m_Manager->GetOwnPlayer(), 9);
    EXPECT_EQ(m_Manager->GetBatchPool().GetReceivedBatches(), (std::vector<uint32_t>{3}));
    EXPECT_EQ(m_Manager->GetSendGroups(), 0xFFFFFFFFu);
    m_Peer->Push(BytesOf(forged), kServer);
    m_Manager->NetworkUpdate();
    EXPECT_EQ(m_Manager->GetPlayers().size(), 1u) << "a second 129 adds no second server";
    // Debug level 2 lets error, info and debug lines through, and even then none may contain the
    // password given to Connect.
    for (const LogCapture::Entry& entry : log.Entries())
        EXPECT_EQ(entry.message.find("hunter2"), std::string::npos) << entry.message;
}

TEST_F(NetworkManagerTest, DisconnectResetsTheManagerAndEveryView)
{
    NetworkView& view = MakeView("V");
    BecomeClient();
    // ID 60 lies in batch 1, IDs 50 to 99, which BecomeClient received, so the owner follows from
    // the ID. It is set after joining, when the batches are known.
    view.SetViewID(NetworkViewID::Allocated(60));
    EXPECT_EQ(view.GetOwnerAddress(), m_Peer->own) << "a view in an own batch is owned by this peer";
    // This and the next two lines move state away from its starting value, so the checks after
    // Disconnect cannot pass by default.
    view.MarkInitialStateSent(0, true);
    m_Manager->SetLevelPrefix(3);
    m_Manager->SetPacketIntake(false);

    m_Manager->Disconnect(0, true);
    EXPECT_EQ(m_Manager->GetRole(), NetworkManager::kDisconnected);
    EXPECT_TRUE(m_Manager->GetPlayers().empty());
    EXPECT_EQ(m_Manager->GetOwnPlayer(), kNoPlayer);
    EXPECT_EQ(m_Manager->GetSendGroups(), 0u);
    EXPECT_EQ(m_Manager->GetLevelPrefix(), 0);
    EXPECT_TRUE(m_Manager->GetPacketIntake());
    EXPECT_TRUE(m_Manager->GetServerAddress().IsUnassigned());
    EXPECT_EQ(m_Manager->GetLastSendTime(), -1.0);
    EXPECT_EQ(m_Manager->GetPlayerSlotCount(), 0);
    EXPECT_FALSE(view.WasInitialStateSent(0));
    EXPECT_EQ(view.GetOwnerAddress().binaryAddress, 0u);
    EXPECT_FALSE(m_Peer->active);
}

TEST_F(NetworkManagerTest, TheShutdownHookResetsOnlyWhenTheQuitStands)
{
    auto* input =
        static_cast<InputManager*>(Object::CreateByClassID(CLASS_InputManager, 0, nullptr, kCreateObjectDefault));
    ManagerTable::Set(kInputManager, input);
    StartServer(4, 1);
    input->SetShouldQuit(false); // a script cancelled the quit
    m_Manager->ResetNetworkSettings();
    EXPECT_TRUE(m_Manager->IsServer());
    EXPECT_EQ(m_Manager->GetConnectionLimit(), 4);
    // The call is the same as before, so the quit flag alone makes the difference: role,
    // connection limit and players are cleared and the peer is shut down.
    input->SetShouldQuit(true);
    m_Manager->ResetNetworkSettings();
    EXPECT_EQ(m_Manager->GetRole(), NetworkManager::kDisconnected);
    EXPECT_EQ(m_Manager->GetConnectionLimit(), 0);
    EXPECT_TRUE(m_Manager->GetPlayers().empty());
    EXPECT_FALSE(m_Peer->active);
    ManagerTable::Set(kInputManager, nullptr);
    Object::Destroy(input);
}

TEST_F(NetworkManagerTest, TheServerLosingAClientAndAClientLosingTheServer)
{
    StartServer(4, 1);
    LogCapture log;
    // B is not a player here, since StartServer(4, 1) joined A alone; the notice is logged and the
    // update goes on to A's packet.
    m_Peer->Push({kPacketDisconnectionNotification}, kClientB);
    m_Peer->Push({kPacketDisconnectionNotification}, kClientA);
    m_Manager->NetworkUpdate();
    EXPECT_EQ(log.Count("A client which was not in the connected player list disconnected. ???"), 1);
    EXPECT_TRUE(m_Manager->GetPlayers().empty());

    m_Manager->Disconnect(0, true);
    BecomeClient();
    // The test makes no Disconnect call after this: losing the server must by itself bring the
    // role back to disconnected.
    m_Peer->Push({kPacketConnectionLost}, kServer);
    m_Manager->NetworkUpdate();
    EXPECT_EQ(log.Count("The server has disconnected from the client. Most likely the server has shut down."), 1);
    EXPECT_EQ(m_Manager->GetRole(), NetworkManager::kDisconnected);
    EXPECT_TRUE(m_Manager->GetPlayers().empty());
}

TEST_F(NetworkManagerTest, ConnectionRefusalsLogTheirTexts)
{
    struct Case
    {
        uint8_t identifier;
        const char* text;
    };
    // No Connect call precedes these packets, so the address in the first text comes from the
    // packet's sender. The capture spans the loop, and a count of one also shows that no earlier
    // packet logged the same text.
    LogCapture log;
    for (const Case& c : {Case{15, "The connection request to 10.0.0.1:7000 failed."},
                          Case{18, "The system we attempted to connect to is not accepting new connections."},
                          Case{23, "The remote system is using a password and has refused our connection"},
                          Case{22, "We are banned from the system we attempted to connect to."}})
    {
        m_Peer->Push({c.identifier}, kServer);
        m_Manager->NetworkUpdate();
        EXPECT_EQ(log.Count(c.text), 1) << int(c.identifier);
    }
}

// Arbitrary packets from arbitrary senders: the address sanitizer watches
// every read, and the player list stays within the connection limit.
TEST_F(NetworkManagerTest, ArbitraryPacketsFromArbitrarySendersAreSurvived)
{
    constexpr int kLimit = 3;
    // Two of the senders are the relay proxy and the facilitator, so their
    // packets reach the proxy and punch-through paths.
    m_Manager->SetProxyAddress(SystemAddress::FromOctets(10, 0, 0, 7, 1234));
    m_Manager->SetProxyEnabled(true);
    m_Manager->SetFacilitatorAddress(SystemAddress::FromOctets(10, 0, 0, 6, 1234));
    m_Manager->SetNATAssisted(true);
    StartServer(kLimit, 0);
    MakeView("A").SetViewID(NetworkViewID::Scene(1));
    MakeView("B").SetViewID(NetworkViewID::Allocated(5));
    m_Manager->SetDebugLevel(-1);
    // A fixed seed gives the same packets in each run, so a failure can be repeated.
    std::mt19937 random(20261215);
    BitStream relayedInit;
    WriteProxyMessageHeader(relayedInit, kClientA);
    WriteProxiedClientInit(relayedInit, ProxiedClientInit{1, 1});
    // A relayed state update: the first 7 bytes, the proxy header naming kClientA, are kept and a
    // state packet follows them in place of the join.
    std::vector<uint8_t> relayedState = BytesOf(relayedInit);
    relayedState.resize(7);
    const std::vector<uint8_t> state = StateBytes(NetworkViewID::Allocated(5));
    relayedState.insert(relayedState.end(), state.begin(), state.end());
    const std::vector<uint8_t> seeds[] = {ClientInitBytes(),
                                          StateBytes(NetworkViewID::Scene(1)),
                                          StateBytes(NetworkViewID::Allocated(5)),
                                          {kPacketPlayerInit, 0, 0, 0, 1},
                                          BytesOf(relayedInit),
                                          relayedState,
                                          {kPacketProxyInit, 0, 0, 0, 1, 0x10, 0},
                                          {161, 3, 0, 0, 0, 0, 0, 0, 0, 7, 0x80, 0xFF, 0xFF, 0xF9, 0x04, 0xD2, 0x80}};
    const uint8_t identifiers[] = {1,  11, 14, 15,  16,  17,  18,  19,  20,  21,  22,  23,  26,  27,  28,  69,
                                   71, 73, 74, 108, 127, 128, 129, 130, 131, 132, 133, 134, 135, 136, 160, 161};
    bool sawProxiedPlayer = false;
    for (int round = 0; round < 20000; ++round)
    {
        std::vector<uint8_t> bytes;
        // About half the packets start from a seed with real contents, to get past the first
        // checks, and the rest from a bare identifier.
        if (random() % 2)
            bytes = seeds[random() % std::size(seeds)];
        else
            bytes.push_back(identifiers[random() % sizeof(identifiers)]);
        const size_t extra = random() % 24;
        for (size_t i = 0; i < extra; ++i)
            bytes.push_back(static_cast<uint8_t>(random()));
        // About a third are cut to between 0 and size - 1 bytes, so empty packets occur too. The
        // cut comes before the bit flip, whose own empty check then keeps its modulo from dividing
        // by zero.
        if (!bytes.empty() && random() % 3 == 0)
            bytes.resize(random() % bytes.size());
        if (!bytes.empty() && random() % 4 == 0)
            bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
        // Last octets 0 to 7 cover clients A and B, the facilitator and the proxy, so random
        // packets also arrive from addresses with a role.
        const SystemAddress from = SystemAddress::FromOctets(10, 0, 0, static_cast<uint8_t>(random() % 8), 1234);
        m_Peer->Push(bytes, from);
        m_Manager->NetworkUpdate();
        ASSERT_LE(m_Manager->GetPlayers().size(), static_cast<size_t>(kLimit));
        ASSERT_TRUE(m_Manager->IsServer());
        for (const NetworkPlayerRecord& record : m_Manager->GetPlayers())
            sawProxiedPlayer = sawProxiedPlayer || record.relayedThroughProxy;
        m_Peer->sent.clear();
    }
    EXPECT_TRUE(sawProxiedPlayer) << "the proxy's relayed joins were reached";
}
} // namespace

namespace
{
// "name:type" per node, children indented; meta flags shown where a node
// adds them to its father's.
void DescribeTree(const TypeTree& node, int depth, std::string& out)
{
    out += std::string(static_cast<size_t>(depth) * 2, ' ') + node.m_Name + ":" + node.m_Type;
    // A child that shares its father's flag prints nothing, so "flags 1" on the map stands for its
    // whole subtree in the expected text. A node that falls back to 0 prints nothing either.
    if (node.m_MetaFlag != 0 && (!node.m_Father || node.m_MetaFlag != node.m_Father->m_MetaFlag))
        out += " flags " + std::to_string(node.m_MetaFlag);
    out += "\n";
    for (const TypeTree& child : node.m_Children)
        DescribeTree(child, depth + 1, out);
}

std::string DescribeObjectTree(Object& object)
{
    TypeTree tree;
    GenerateTypeTreeForObject(object, &tree);
    std::string out;
    DescribeTree(tree, 0, out);
    return out;
}

TEST_F(NetworkManagerTest, SettingsAndPrefabMapRoundTripAndARepeatedGUIDKeepsTheFirst)
{
    const char* components[] = {"Transform", nullptr};
    GameObject* first = CreateGameObjectWithComponents("First", components);
    GameObject* second = CreateGameObjectWithComponents("Second", components);
    m_Objects.push_back(first->GetInstanceID());
    m_Objects.push_back(second->GetInstanceID());
    m_Manager->SetDebugLevel(2);
    m_Manager->SetSendRate(30);
    m_Manager->GetAssetToPrefab()[GUID(1, 2, 3, 4)] = PPtr<GameObject>(first);
    m_Manager->GetAssetToPrefab()[GUID(5, 6, 7, 8)] = PPtr<GameObject>(second);

    const std::string tree = DescribeObjectTree(*m_Manager);
    EXPECT_NE(tree.find("  m_DebugLevel:int\n  m_Sendrate:float\n  m_AssetToPrefab:map flags 1\n"
                        "    Array:Array\n      size:SInt32\n      data:pair\n        first:GUID\n"
                        "          data[0]:UInt32\n          data[1]:UInt32\n          data[2]:UInt32\n"
                        "          data[3]:UInt32\n        second:PPtr<GameObject>\n          m_FileID:SInt32\n"
                        "          m_PathID:SInt32\n"),
              std::string::npos)
        << tree;

    const std::vector<uint8_t> bytes = WriteObject(*m_Manager);
    // The map's count follows the two 4-byte settings; then the entries.
    ASSERT_GT(bytes.size(), 12u);
    // After the 12 bytes before them, the two entries share the rest evenly: a 16-byte GUID and an
    // 8-byte reference, 24 bytes each.
    const size_t entrySize = (bytes.size() - 12) / 2;
    // This is the low byte of the little-endian count, so raising the count to 3 below takes a
    // change of one byte.
    ASSERT_EQ(bytes[8], 2);
    std::vector<uint8_t> crafted = bytes;
    crafted[8] = 3;
    // A third entry with the first GUID and the second object.
    crafted.insert(crafted.end(), bytes.begin() + 12, bytes.begin() + 12 + 16);
    // The second entry's reference starts at 12 + 24 + 16 = 52 and runs to the end at 60. The
    // source is bytes and not crafted, because inserting a vector's own range into itself is
    // undefined.
    crafted.insert(crafted.end(), bytes.begin() + 12 + entrySize + 16, bytes.end());

    m_Manager->SetDebugLevel(0);
    m_Manager->SetSendRate(1);
    m_Manager->GetAssetToPrefab().clear();
    // The repeated entry is still read in full, so the number of bytes matches, and is then
    // dropped in favour of the first.
    EXPECT_EQ(ReadObject(*m_Manager, crafted), crafted.size());
    m_Manager->AfterLoad(kAfterLoadFromFile);
    EXPECT_EQ(m_Manager->GetDebugLevel(), 2);
    EXPECT_EQ(m_Manager->GetSendRate(), 30.0f);
    ASSERT_EQ(m_Manager->GetAssetToPrefab().size(), 2u);
    EXPECT_EQ(m_Manager->GetAssetToPrefab()[GUID(1, 2, 3, 4)].GetInstanceID(), first->GetInstanceID());
    EXPECT_EQ(WriteObject(*m_Manager), bytes);
    ASSERT_EQ(m_Manager->GetPrefabToAsset().size(), 2u);
    EXPECT_EQ(m_Manager->GetPrefabToAsset().at(second->GetInstanceID()), GUID(5, 6, 7, 8));
}

TEST_F(NetworkManagerTest, AViewStoresItsThreeFields)
{
    NetworkView& view = MakeView("Stored");
    const std::string tree = DescribeObjectTree(view);
    EXPECT_NE(
        tree.find(
            "  m_StateSynchronization:int\n  m_Observed:PPtr<Component>\n    m_FileID:SInt32 flags 1\n"
            "    m_PathID:SInt32 flags 1\n  m_ViewID:NetworkViewID flags 16\n    m_ID:UInt32\n    m_Type:UInt32\n"),
        std::string::npos)
        << tree;
    Transform* transform = view.GetGameObject()->QueryComponent<Transform>();
    view.ResetToDefaults();
    EXPECT_EQ(view.GetObserved().GetInstanceID(), transform->GetInstanceID()) << "the Transform is observed by default";
    view.SetStateSynchronization(2);
    // The prefix 5 is there to be lost: the view gets another ID before the read, and the result
    // then has prefix 0 with the stored id and type.
    view.SetViewID(NetworkViewID{5, 12, NetworkViewID::kScene});
    const std::vector<uint8_t> bytes = WriteObject(view);
    view.SetStateSynchronization(0);
    view.SetObserved(PPtr<Velto::Component>());
    view.SetViewID(NetworkViewID::Allocated(3));
    ReadObject(view, bytes);
    EXPECT_EQ(view.GetStateSynchronization(), 2);
    EXPECT_EQ(view.GetObserved().GetInstanceID(), transform->GetInstanceID());
    EXPECT_EQ(view.GetViewID(), (NetworkViewID{0, 12, NetworkViewID::kScene})) << "the level prefix is not stored";
}
} // namespace

namespace
{
TEST_F(NetworkManagerTest, BuilderMainDataLoadsItsSettingsIntoTheManagerSlot)
{
    TempFolder folder;
    PathNamePersistentManager persistent(0, 2);
    const std::string previousBase = GetBaseFolder();
    SetBaseFolder(folder.Path());
    // The slots are emptied so that what is found in them after the load was put there by it. The
    // fixture's manager leaves its slot before it is destroyed.
    ManagerTable::Slots().fill(nullptr);
    Object::Destroy(m_Manager);
    m_Manager = nullptr;

    const char* components[] = {"Transform", nullptr};
    // Static, because the lambdas below capture nothing and could not reach an ordinary local
    // variable.
    static GameObject* prefabs[2];
    prefabs[0] = CreateGameObjectWithComponents("Ship", components);
    prefabs[1] = CreateGameObjectWithComponents("Rocket", components);
    PlayerDataDescription description = MinimalPlayerData();
    description.scenes[0].build = [](SerializedFileWriter&, SerializedFileWriter& shared, BuiltObjects&) {
        for (GameObject* prefab : prefabs)
        {
            shared.AddObject(*prefab);
            shared.AddObject(*prefab->QueryComponent<Transform>());
        }
    };
    // The callback is given a slot with each manager, and the check lets the network manager alone
    // through to ConfigureNetworkManager.
    description.configureManager = [](int32_t slot, Object& manager) {
        if (slot != kNetworkManager)
            return;
        NetworkManagerSettings settings;
        settings.debugLevel = 2;
        settings.sendRate = 30;
        settings.assetToPrefab = {{GUID(9, 8, 7, 6), PPtr<GameObject>(prefabs[0])},
                                  {GUID(1, 1, 1, 1), PPtr<GameObject>(prefabs[1])}};
        ConfigureNetworkManager(manager, settings);
    };
    std::string error;
    ASSERT_TRUE(WritePlayerData(folder.Path(), description, &error)) << error;
    // The originals go after the data is written and before it is loaded; if they still existed,
    // finding a prefab through the map would not show that it came from the file.
    DestroyGameObjectHierarchy(*prefabs[0]);
    DestroyGameObjectHierarchy(*prefabs[1]);

    ASSERT_EQ(PlayerLoadGlobalManagers("mainData"), "");
    m_Manager = GetNetworkManagerOrNull();
    ASSERT_NE(m_Manager, nullptr);
    m_Manager->AfterLoad(kAfterLoadFromFile);
    EXPECT_EQ(m_Manager->GetDebugLevel(), 2);
    EXPECT_EQ(m_Manager->GetSendRate(), 30.0f);
    ASSERT_EQ(m_Manager->GetAssetToPrefab().size(), 2u);
    GameObject* ship = m_Manager->GetAssetToPrefab()[GUID(9, 8, 7, 6)].Get();
    ASSERT_NE(ship, nullptr) << "the prefab reference resolves to the loaded object";
    EXPECT_STREQ(ship->GetName(), "Ship");
    EXPECT_EQ(m_Manager->GetPrefabToAsset().at(ship->GetInstanceID()), GUID(9, 8, 7, 6));
    // What was loaded writes back as it reads.
    const std::vector<uint8_t> bytes = WriteObject(*m_Manager);
    m_Manager->GetAssetToPrefab().clear();
    ReadObject(*m_Manager, bytes);
    EXPECT_EQ(WriteObject(*m_Manager), bytes);
    // The base folder is global, so later tests need the earlier value back.
    SetBaseFolder(previousBase);
}
} // namespace
