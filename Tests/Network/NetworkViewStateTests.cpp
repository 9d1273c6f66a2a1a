// A view's state sends and receives over the fake peer: the sender's packets
// are recorded and handed to a second view, which stands for the remote
// copy, so the recipients, reliabilities, the delta contract between the two
// records and the refusals run without sockets.
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/Packets.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkRegistration.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Network/StatePacker.h"
#include "Runtime/Utilities/Clock.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Network/FakeNetworkPeer.h"
#include "Tests/Network/NetworkMessageProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Velto::GameObject;

namespace
{
// These have to match the helpers below: StartServer gives client i the address 10.0.0.(5 + i), so
// A is player 1 at index 0 and B is player 2 at index 1. BecomeClient connects to the server's
// address.
const SystemAddress kViewClientA = SystemAddress::FromOctets(10, 0, 0, 5, 1234);
const SystemAddress kViewClientB = SystemAddress::FromOctets(10, 0, 0, 6, 1234);
const SystemAddress kViewServer = SystemAddress::FromOctets(10, 0, 0, 1, 7000);

// Sender and remote views live in one process under one manager. Packets are not routed by view
// ID: a test picks a recorded send and passes it to Deliver with the view that should receive it,
// which is why several views may share an ID.
class ViewStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartObjectModelForTests(&RegisterNetworkClasses, &DeclareNetworkTestClasses);
        ASSERT_NE(GetPhysicsSDK(), nullptr);
        m_Physics = static_cast<PhysicsManager*>(
            Object::CreateByClassID(CLASS_PhysicsManager, 0, nullptr, kCreateObjectDefault));
        ManagerTable::Set(kPhysicsManager, m_Physics);
        // The factory has to be in place before the manager is created, because the peer fetched
        // with LastFakePeer is the one made for that manager.
        SetNetworkPeerFactory(&CreateFakePeer, &DestroyFakePeer);
        m_Manager = static_cast<NetworkManager*>(
            Object::CreateByClassID(CLASS_NetworkManager, 0, nullptr, kCreateObjectDefault));
        m_Peer = LastFakePeer();
        ManagerTable::Set(kNetworkManager, m_Manager);
    }

    // Views go first, while both managers are still registered. The network manager is destroyed
    // before the factory is cleared, so its peer can still be handed to DestroyFakePeer.
    void TearDown() override
    {
        for (int32_t id : m_Objects)
            if (Object* object = Object::LookupInstanceID(id))
                DestroyGameObjectHierarchy(*static_cast<GameObject*>(object));
        ManagerTable::Set(kNetworkManager, nullptr);
        Object::Destroy(m_Manager);
        SetNetworkPeerFactory(nullptr, nullptr);
        ManagerTable::Set(kPhysicsManager, nullptr);
        Object::Destroy(m_Physics);
    }

    // A view observing its object's Transform, or the named component.
    NetworkView& MakeView(const char* name, int synchronization, const char* observed = nullptr)
    {
        // The list ends at the first null, so without an observed component the third entry closes
        // it and the object gets just a Transform and a NetworkView.
        const char* components[] = {"Transform", "NetworkView", observed, nullptr};
        GameObject* gameObject = CreateGameObjectWithComponents(name, components);
        m_Objects.push_back(gameObject->GetInstanceID());
        NetworkView& view = *gameObject->QueryComponent<NetworkView>();
        view.SetStateSynchronization(synchronization);
        // The Transform is the default and is replaced when a component was named. The lookup is
        // for a Rigidbody, the one component these tests name.
        view.SetObserved(gameObject->QueryComponent<Transform>());
        if (observed)
            view.SetObserved(gameObject->QueryComponent<Rigidbody>());
        // Every view starts with the same scene ID, which belongs to the server. Tests that need a
        // player as owner set an allocated ID afterwards.
        view.SetViewID(NetworkViewID::Scene(1));
        return view;
    }

    // Joins the clients by queuing one init message each and letting a single update read them
    // all. The sends this causes are dropped at the end, so a test counts from zero. A failed
    // ASSERT in here leaves only this helper; the test body goes on.
    void StartServer(int clients)
    {
        ASSERT_EQ(m_Manager->InitializeServer(4, 0, nullptr), 0);
        for (int i = 0; i < clients; ++i)
        {
            BitStream init;
            WriteClientInit(init);
            m_Peer->Push(BytesOf(init), SystemAddress::FromOctets(10, 0, 0, static_cast<uint8_t>(5 + i), 1234));
        }
        m_Manager->NetworkUpdate();
        ASSERT_EQ(m_Manager->GetPlayers().size(), static_cast<size_t>(clients));
        m_Peer->sent.clear();
    }

    void BecomeClient()
    {
        ASSERT_EQ(m_Manager->Connect("10.0.0.1", 7000, ""), 0);
        // The acceptance has to be queued ahead of the player init, as the one update below reads
        // both in order.
        m_Peer->Push({kPacketConnectionAccepted}, kViewServer);
        BitStream init;
        PlayerInit playerInit;
        playerInit.serverPlayer = 0;
        playerInit.player = 1;
        playerInit.batchSize = 50;
        // Two batches of 50 give this client the IDs 0 to 99, so an allocated ID of 60 falls in
        // the second batch and is its own.
        playerInit.batches = {0, 1};
        WritePlayerInit(init, playerInit);
        m_Peer->Push(BytesOf(init), kViewServer);
        m_Manager->NetworkUpdate();
        ASSERT_TRUE(m_Manager->IsClient());
        m_Peer->sent.clear();
    }

    // Hands one recorded packet to `receiver` as the manager would; answers
    // its identifier (127 or 128), 0 when the header does not parse.
    static int Deliver(const std::vector<uint8_t>& bytes, NetworkView& receiver, NetworkPlayer sender = 0)
    {
        // ReadStateHeader moves the stream past the header, so ReceiveState starts at the packed
        // state. The header carries milliseconds and the message info seconds: 4321 becomes 4.321.
        BitStream stream(bytes.data(), bytes.size());
        StateHeader header;
        if (!ReadStateHeader(stream, header))
            return 0;
        NetworkMessageInfo info;
        info.timestamp = static_cast<double>(header.timeMs) / 1000.0;
        info.sender = sender;
        info.viewID = header.viewID;
        const int identifier = header.initial ? kPacketStateInitial : kPacketStateUpdate;
        receiver.ReceiveState(stream, info, identifier);
        return identifier;
    }

    // A body's state as a peer could send it, coded against `previous`.
    static std::vector<uint8_t> CraftBodyState(bool initial, const std::vector<uint8_t>& previous, Vector3f position,
                                               Vector3f velocity)
    {
        // The values have to be packed in the order a body's state is read: position, rotation,
        // velocity, angular velocity. An empty `previous` gives a whole state; an update must be
        // coded against the record the receiver holds, or it decodes to other values. The packer's
        // own new record is dropped.
        BitStream stream;
        StateHeader header;
        header.viewID = NetworkViewID::Scene(1);
        header.initial = initial;
        WriteStateHeader(stream, header);
        std::vector<uint8_t> record;
        StatePacker packer(stream, &record, previous.data(), previous.size(), false);
        Quaternionf rotation = Quaternionf::identity();
        Vector3f angular(0, 0, 0);
        packer.SerializeVector3(position, 0.00001f);
        packer.SerializeQuaternion(rotation, 0.0001f);
        packer.SerializeVector3(velocity, 0.00001f);
        packer.SerializeVector3(angular, 0.00001f);
        return BytesOf(stream);
    }

    static Transform& TransformOf(NetworkView& view) { return *view.GetGameObject()->QueryComponent<Transform>(); }

    // The state header of a recorded send; false when it does not parse.
    static bool HeaderOf(const FakePeer::Sent& sent, StateHeader& header)
    {
        BitStream stream(sent.bytes.data(), sent.bytes.size());
        return ReadStateHeader(stream, header);
    }

    // Maps the header's initial flag back to the message identifier, so tests need not know its
    // offset; 0 stands for bytes that do not parse.
    static int Identifier(const FakePeer::Sent& sent)
    {
        StateHeader header;
        return HeaderOf(sent, header) ? (header.initial ? kPacketStateInitial : kPacketStateUpdate) : 0;
    }

    // The fixture destroys both managers itself; the table only refers to them. The peer goes with
    // its manager, so all three pointers are replaced whenever SetUp runs again.
    PhysicsManager* m_Physics = nullptr;
    NetworkManager* m_Manager = nullptr;
    FakePeer* m_Peer = nullptr;
    // Instance IDs rather than pointers, so TearDown can look each one up and skip an object that
    // is already gone.
    std::vector<int32_t> m_Objects;
};

TEST_F(ViewStateTest, AReliableViewSendsItsInitialStateThenOnlyChangesAndBothRecordsAgree)
{
    StartServer(2);
    m_Manager->SetDebugLevel(2);
    NetworkView& sender = MakeView("Sender", 1);
    NetworkView& remote = MakeView("Remote", 1);
    // The rotation is of unit length (0.36 + 0.64 = 1), and no component equals its default, apart
    // from zeros in the quaternion, so a value that was not carried over would show.
    TransformOf(sender).SetLocalTRS(Vector3f(1, 2, 3), Quaternionf(0, 0.6f, 0, 0.8f), Vector3f(2, 2, 2));
    m_Peer->time = 4321;

    LogCapture log;
    // The server owns this scene view, so broadcasting around the owner's address leaves no client
    // out: one packet for each of the two.
    sender.SendState(sender.GetOwnerAddress(), true);
    ASSERT_EQ(m_Peer->sent.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        const FakePeer::Sent& sent = m_Peer->sent[i];
        EXPECT_EQ(Identifier(sent), kPacketStateInitial);
        EXPECT_EQ(sent.address, i == 0 ? kViewClientA : kViewClientB);
        EXPECT_EQ(sent.reliability, PacketReliability::kReliableOrdered);
        EXPECT_EQ(sent.priority, PacketPriority::kHigh);
        EXPECT_EQ(sent.channel, 0);
        EXPECT_FALSE(sent.broadcast);
    }
    EXPECT_EQ(m_Peer->sent[0].bytes[0], kPacketTimestamp);
    // 4321 is 0x10E1. The identifier takes byte 0 and the time bytes 1 to 8, highest first, so
    // byte 8 holds 0xE1.
    EXPECT_EQ(m_Peer->sent[0].bytes[8], 4321 & 0xFF) << "the kit's time, in network order";
    EXPECT_EQ(log.Count("Sending generic initial state update, broadcast on, view ID 'SceneID: 1 Level Prefix: 0'"), 1);
    EXPECT_EQ(Deliver(m_Peer->sent[0].bytes, remote), kPacketStateInitial);
    EXPECT_TRUE(remote.HasReceivedInitialState());
    EXPECT_EQ(TransformOf(remote).GetLocalPosition(), Vector3f(1, 2, 3));
    EXPECT_EQ(TransformOf(remote).GetLocalScale(), Vector3f(2, 2, 2));
    EXPECT_FALSE(sender.GetLastSentState().empty());
    // Equality of the two records is what the updates rest on: the sender codes changes against
    // its record and the receiver decodes them against its own, so any difference would corrupt
    // the next update.
    EXPECT_EQ(remote.GetLastReceivedState(), sender.GetLastSentState());

    // A move: updates only, coded against the record both sides hold.
    m_Peer->sent.clear();
    TransformOf(sender).SetLocalTRS(Vector3f(1, 5, 3), Quaternionf(0, 0.6f, 0, 0.8f), Vector3f(2, 2, 2));
    sender.SendState(sender.GetOwnerAddress(), true);
    ASSERT_EQ(m_Peer->sent.size(), 2u);
    EXPECT_EQ(Identifier(m_Peer->sent[0]), kPacketStateUpdate);
    EXPECT_EQ(m_Peer->sent[0].reliability, PacketReliability::kReliableOrdered);
    EXPECT_EQ(Deliver(m_Peer->sent[0].bytes, remote), kPacketStateUpdate);
    EXPECT_EQ(TransformOf(remote).GetLocalPosition(), Vector3f(1, 5, 3));
    EXPECT_EQ(remote.GetLastReceivedState(), sender.GetLastSentState());

    // Nothing changed: no packet and no update line; the record stays.
    m_Peer->sent.clear();
    // Copied, because the getter's result is compared after another SendState that could have
    // changed it.
    const std::vector<uint8_t> record = sender.GetLastSentState();
    sender.SendState(sender.GetOwnerAddress(), true);
    EXPECT_TRUE(m_Peer->sent.empty());
    // The single line is the one from the move above; the cycle without changes added none.
    EXPECT_EQ(log.Count("Sending generic state update"), 1);
    EXPECT_EQ(sender.GetLastSentState(), record);

    // A player that needs the state again gets a full initial state alone;
    // the one up to date gets nothing.
    sender.MarkInitialStateSent(1, false);
    // Index 1 is client B. The unchanged Transform would otherwise produce no packet, so the one
    // that appears comes from the cleared mark alone.
    sender.SendState(sender.GetOwnerAddress(), true);
    ASSERT_EQ(m_Peer->sent.size(), 1u);
    EXPECT_EQ(m_Peer->sent[0].address, kViewClientB);
    EXPECT_EQ(Identifier(m_Peer->sent[0]), kPacketStateInitial);
    // A view without any history: the packet can only give the right position if it was not coded
    // against the sender's record.
    NetworkView& late = MakeView("Late", 1);
    Deliver(m_Peer->sent[0].bytes, late);
    EXPECT_EQ(TransformOf(late).GetLocalPosition(), Vector3f(1, 5, 3));
    EXPECT_EQ(late.GetLastReceivedState(), sender.GetLastSentState());
}

TEST_F(ViewStateTest, AnUnreliableViewSendsTheFullStateEveryCycleAndKeepsNoRecord)
{
    StartServer(1);
    // Mode 2 is the unreliable one. Its first state to a client still goes out reliably as an
    // initial state, and the following cycles send updates that may be lost.
    NetworkView& sender = MakeView("Sender", 2);
    NetworkView& remote = MakeView("Remote", 2);
    TransformOf(sender).SetLocalTRS(Vector3f(4, 0, 0), Quaternionf::identity(), Vector3f(1, 1, 1));
    for (int cycle = 0; cycle < 3; ++cycle)
    {
        m_Peer->sent.clear();
        sender.SendState(sender.GetOwnerAddress(), true);
        ASSERT_EQ(m_Peer->sent.size(), 1u) << "cycle " << cycle;
        EXPECT_EQ(Identifier(m_Peer->sent[0]), cycle == 0 ? kPacketStateInitial : kPacketStateUpdate);
        EXPECT_EQ(m_Peer->sent[0].reliability,
                  cycle == 0 ? PacketReliability::kReliableOrdered : PacketReliability::kUnreliableSequenced);
        // An update that can be lost cannot serve as the base for the next one, so neither side
        // keeps a record in this mode.
        EXPECT_TRUE(sender.GetLastSentState().empty());
        // Moved back to the origin before each delivery. The sender stays at (4, 0, 0) throughout,
        // so arriving there again proves that the packet carried the position and not just a
        // change.
        TransformOf(remote).SetLocalTRS(Vector3f(0, 0, 0), Quaternionf::identity(), Vector3f(1, 1, 1));
        Deliver(m_Peer->sent[0].bytes, remote);
        EXPECT_EQ(TransformOf(remote).GetLocalPosition(), Vector3f(4, 0, 0)) << "a full state, changed or not";
        EXPECT_TRUE(remote.GetLastReceivedState().empty());
    }
}

TEST_F(ViewStateTest, RecipientsFollowTheAddressGroupAndScope)
{
    StartServer(2);
    // Unreliable, so that each case produces packets although the view never changes; a reliable
    // view would fall silent after the first.
    NetworkView& view = MakeView("View", 2);
    view.SetGroup(3);
    struct Case
    {
        // With `broadcast` on, the address is the one left out, and an unassigned one leaves out
        // nobody; with it off, the address is the only recipient. Clearing bit 3 of the sending
        // mask gives 0xFFFFFFF7, which shuts out the view's group.
        const char* what;
        SystemAddress address;
        bool broadcast;
        uint32_t bSendingGroups;
        bool bInScope;
        std::vector<SystemAddress> expected;
    };
    const Case cases[] = {
        {"all but A", kViewClientA, true, ~0u, true, {kViewClientB}},
        {"only A", kViewClientA, false, ~0u, true, {kViewClientA}},
        {"B's group 3 off", SystemAddress(), true, ~(1u << 3), true, {kViewClientA}},
        {"B out of scope", SystemAddress(), true, ~0u, false, {kViewClientA}},
    };
    for (const Case& c : cases)
    {
        // Client B is named by its player number 2 here and by its index 1 in the scope call. Both
        // settings are written for every case, so nothing is carried over from the one before.
        ASSERT_TRUE(m_Manager->SetPlayerGroups(2, ~0u, c.bSendingGroups));
        view.SetScope(1, c.bInScope);
        m_Peer->sent.clear();
        view.SendState(c.address, c.broadcast);
        std::vector<SystemAddress> got;
        for (const FakePeer::Sent& sent : m_Peer->sent)
            got.push_back(sent.address);
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST_F(ViewStateTest, AClientSendsItsViewsToTheServerMarkedWhenProxied)
{
    BecomeClient();
    NetworkView& own = MakeView("Own", 1);
    own.SetViewID(NetworkViewID::Allocated(60));
    // All sending groups towards player 0, the server, are switched off; the packet expected below
    // shows that the mask is not applied in this direction.
    ASSERT_TRUE(m_Manager->SetPlayerGroups(0, ~0u, 0));
    own.SendState(m_Manager->GetServerAddress(), false);
    ASSERT_EQ(m_Peer->sent.size(), 1u) << "a client sends to the server whatever its group mask";
    EXPECT_EQ(m_Peer->sent[0].address, kViewServer);
    EXPECT_EQ(m_Peer->sent[0].bytes[0], kPacketTimestamp);

    m_Manager->SetProxyEnabled(true);
    m_Peer->sent.clear();
    // The view is reliable and has not moved, so without clearing the server's mark the second
    // call would send nothing.
    own.MarkInitialStateSent(0, false);
    own.SendState(m_Manager->GetServerAddress(), false);
    ASSERT_EQ(m_Peer->sent.size(), 1u);
    // The proxied form is the ordinary packet with one byte put in front, so the timestamp
    // identifier moves from byte 0 to byte 1.
    EXPECT_EQ(m_Peer->sent[0].bytes[0], kPacketProxiedStatePrefix);
    EXPECT_EQ(m_Peer->sent[0].bytes[1], kPacketTimestamp);
}

TEST_F(ViewStateTest, FailedAndRelayedSendsAreLoggedAndTheCycleGoesOn)
{
    StartServer(2);
    m_Manager->SetDebugLevel(2);
    const SystemAddress proxy = SystemAddress::FromOctets(10, 0, 0, 9, 10746);
    m_Manager->SetProxyAddress(proxy);
    // Player 2 is client B: its packets take the route through the proxy while A's still go
    // straight to A, so a single cycle covers both paths.
    ASSERT_TRUE(m_Manager->SetPlayerRelayedThroughProxy(2, true));
    NetworkView& sender = MakeView("Sender", 1);
    NetworkView& remote = MakeView("Remote", 1);
    LogCapture log;
    // The fake peer records a send even when it reports failure, which lets the packets be
    // examined and delivered below.
    m_Peer->failSends = true;
    sender.SendState(SystemAddress(), true);
    ASSERT_EQ(m_Peer->sent.size(), 2u) << "a failure does not stop the cycle";
    EXPECT_EQ(log.Count("Failed to send initial update"), 1);
    EXPECT_EQ(log.Count("Failed to send relayed initial update"), 1);
    EXPECT_EQ(log.Count("Sending initial state relay message through proxy, destination is 10.0.0.6:1234"), 1);
    // The relayed form: [134][B's raw address][the packet], to the proxy.
    const FakePeer::Sent& relayed = m_Peer->sent[1];
    EXPECT_EQ(relayed.address, proxy);
    SystemAddress player;
    ASSERT_TRUE(ParseProxyRelayedState(relayed.bytes.data(), relayed.bytes.size(), player));
    EXPECT_EQ(player, kViewClientB);
    // Past the relay header, B's packet equals the one sent directly to A byte for byte.
    EXPECT_EQ(std::vector<uint8_t>(relayed.bytes.begin() + kProxyRelayedStateHeaderSize, relayed.bytes.end()),
              m_Peer->sent[0].bytes);
    Deliver(m_Peer->sent[0].bytes, remote);

    // The record advanced although the sends failed; a recipient a reliable
    // state did not reach has no record to code an update against, so it
    // gets a whole initial state next.
    EXPECT_FALSE(sender.WasInitialStateSent(0) || sender.WasInitialStateSent(1));
    m_Peer->sent.clear();
    TransformOf(sender).SetLocalTRS(Vector3f(0, 1, 0), Quaternionf::identity(), Vector3f(1, 1, 1));
    sender.SendState(SystemAddress(), true);
    ASSERT_EQ(m_Peer->sent.size(), 2u);
    EXPECT_EQ(log.Count("Failed to send initial update"), 2);
    EXPECT_EQ(log.Count("Failed to send relayed initial update"), 2);
    // The state's own identifier follows the timestamp header, hence the offset.
    EXPECT_EQ(m_Peer->sent[0].bytes[kTimestampHeaderSize], kPacketStateInitial);
    Deliver(m_Peer->sent[0].bytes, remote);
    EXPECT_EQ(TransformOf(remote).GetLocalPosition(), Vector3f(0, 1, 0));
    EXPECT_EQ(remote.GetLastReceivedState(), sender.GetLastSentState());
    // Once a send goes, updates follow it.
    m_Peer->failSends = false;
    m_Peer->sent.clear();
    sender.SendState(SystemAddress(), true);
    TransformOf(sender).SetLocalTRS(Vector3f(0, 2, 0), Quaternionf::identity(), Vector3f(1, 1, 1));
    sender.SendState(SystemAddress(), true);
    // The first of the two cycles sends the initial state still owed to both clients although
    // nothing moved; the second sends the move. Entries 0 and 1 are therefore initial states, and
    // entry 2 is A's update.
    ASSERT_EQ(m_Peer->sent.size(), 4u);
    EXPECT_EQ(m_Peer->sent[2].bytes[kTimestampHeaderSize], kPacketStateUpdate);
}

// The send cycle sends a player's view's states as that player's doing,
// charged to it; the server's own views' states are its own.
TEST_F(ViewStateTest, APlayersViewsStatesAreItsDoingAndTheServersAreItsOwn)
{
    // The send cycle depends on elapsed time, so the test moves the clock by hand instead of
    // waiting. The source is declared before the scope that installs it and so outlives it.
    SteppedClockSource clock(0.0, 100.0);
    ScopedClockSource scoped(clock);
    StartServer(2);
    NetworkView& players = MakeView("Players", 1);
    // Player 1 holds the first batches (ids 0 to 99).
    players.SetViewID(NetworkViewID::Allocated(5));
    ASSERT_EQ(players.GetOwnerAddress(), kViewClientA);
    MakeView("Servers", 1);
    m_Manager->SetSendGroups(0xFFFFFFFFu);
    clock.Advance(1.0);
    m_Manager->NetworkUpdate();
    size_t ofPlayer = 0;
    size_t ofServer = 0;
    for (const FakePeer::Sent& sent : m_Peer->sent)
    {
        StateHeader header;
        ASSERT_TRUE(HeaderOf(sent, header));
        if (header.viewID == NetworkViewID::Allocated(5))
        {
            ++ofPlayer;
            EXPECT_EQ(sent.address, kViewClientB);
            EXPECT_EQ(sent.origin, kViewClientA);
        }
        else
        {
            ++ofServer;
            EXPECT_TRUE(sent.origin.IsUnassigned());
        }
    }
    // A's view goes to B alone, since an owner is not sent its own state; the server's view goes
    // to both clients.
    EXPECT_EQ(ofPlayer, 1u);
    EXPECT_EQ(ofServer, 2u);
    // The charge to a player must end with its view's sends, or whatever the server sent next
    // would count as A's.
    EXPECT_TRUE(m_Peer->cause.IsUnassigned());

    // Its object stays when it leaves, and so does the view's making queued
    // in its lane: the states still go behind it, in its lane.
    m_Manager->OnClientDisconnected(kViewClientA);
    ASSERT_EQ(m_Manager->GetPlayers().size(), 1u);
    // Drops whatever the disconnect itself sent, as the loop below requires each recorded packet
    // to have a state header.
    m_Peer->sent.clear();
    // A reliable view sends only changes, so it has to move to appear in this cycle; the server's
    // view stays still and sends nothing.
    TransformOf(players).SetLocalTRS(Vector3f(0, 2, 0), Quaternionf::identity(), Vector3f(1, 1, 1));
    clock.Advance(1.0);
    m_Manager->NetworkUpdate();
    ofPlayer = 0;
    for (const FakePeer::Sent& sent : m_Peer->sent)
    {
        StateHeader header;
        ASSERT_TRUE(HeaderOf(sent, header));
        if (header.viewID == NetworkViewID::Allocated(5))
        {
            ++ofPlayer;
            // The origin is still A's address although A is no longer among the players, so the
            // sends keep their place behind those already queued for it.
            EXPECT_EQ(sent.origin, kViewClientA);
        }
    }
    EXPECT_EQ(ofPlayer, 1u);
}

TEST_F(ViewStateTest, ObservedObjectsThatCannotBeSentOrAreGone)
{
    StartServer(1);
    // Both views observe a Rigidbody, so the velocity checked below can arrive only if the state
    // was packed as a body's; a Transform's state has none.
    NetworkView& sender = MakeView("Sender", 1, "Rigidbody");
    NetworkView& remote = MakeView("Remote", 1, "Rigidbody");
    LogCapture log;
    // A Rigidbody is sent as a body, ahead of its Transform.
    sender.GetGameObject()->QueryComponent<Rigidbody>()->SetVelocity(Vector3f(0, 3, 0));
    sender.SendState(SystemAddress(), true);
    ASSERT_EQ(m_Peer->sent.size(), 1u);
    Deliver(m_Peer->sent[0].bytes, remote);
    EXPECT_EQ(remote.GetGameObject()->QueryComponent<Rigidbody>()->GetVelocity(), Vector3f(0, 3, 0));

    // The view itself is no kind a state is kept for.
    NetworkView& odd = MakeView("Odd", 1);
    odd.SetObserved(&odd);
    m_Peer->sent.clear();
    odd.SendState(SystemAddress(), true);
    EXPECT_EQ(log.Count("Network View synchronization of  NetworkView is not supported. Pack the state manually "
                        "from a script."),
              1);
    // An unsupported object does not stop the initial state from being sent. The receiver,
    // observing the same kind of object, reports it in turn when the packet arrives.
    ASSERT_EQ(m_Peer->sent.size(), 1u) << "the initial state goes out, header alone";
    Deliver(m_Peer->sent[0].bytes, odd);
    EXPECT_EQ(log.Count("Network View synchronization error. Received packet but the observed class is not "
                        "supported as a synchronization type"),
              1);

    // The body destroyed: no update at all, and a new player's initial state
    // is the header alone, which the receiver reports.
    DestroyObjectChecked(sender.GetGameObject()->QueryComponent<Rigidbody>());
    DestroyObjectChecked(remote.GetGameObject()->QueryComponent<Rigidbody>());
    m_Peer->sent.clear();
    sender.SendState(SystemAddress(), true);
    EXPECT_TRUE(m_Peer->sent.empty());
    // Stands in for a newly joined player: with the mark cleared, the view owes an initial state
    // even though there is nothing left to pack.
    sender.MarkInitialStateSent(0, false);
    sender.SendState(SystemAddress(), true);
    ASSERT_EQ(m_Peer->sent.size(), 1u);
    EXPECT_EQ(Identifier(m_Peer->sent[0]), kPacketStateInitial);
    BitStream header;
    StateHeader fields;
    fields.viewID = sender.GetViewID();
    fields.initial = true;
    WriteStateHeader(header, fields);
    // The expected size comes from writing the same header again. The time may differ but its
    // width does not, so equal sizes mean that nothing follows the header.
    EXPECT_EQ(m_Peer->sent[0].bytes.size(), header.GetNumberOfBytesUsed());
    Deliver(m_Peer->sent[0].bytes, remote);
    EXPECT_EQ(log.Count("Receiving state for an object whose network view exists but the observed object no longer "
                        "exists"),
              1);
}

TEST_F(ViewStateTest, ReceivedStatesThatAreOutOfOrderOrNotFiniteAreRefused)
{
    StartServer(1);
    NetworkView& sender = MakeView("Sender", 1, "Rigidbody");
    NetworkView& remote = MakeView("Remote", 1, "Rigidbody");
    Rigidbody& body = *sender.GetGameObject()->QueryComponent<Rigidbody>();
    Rigidbody& remoteBody = *remote.GetGameObject()->QueryComponent<Rigidbody>();
    LogCapture log;

    // An update before any initial state.
    body.SetVelocity(Vector3f(1, 0, 0));
    sender.SendState(SystemAddress(), true);
    // Both packets are captured before either is delivered, so the update can be handed over
    // first. at(0) throws when a cycle sent nothing, instead of reading past the end.
    const std::vector<uint8_t> initial = m_Peer->sent.at(0).bytes;
    body.SetVelocity(Vector3f(2, 0, 0));
    m_Peer->sent.clear();
    sender.SendState(SystemAddress(), true);
    const std::vector<uint8_t> update = m_Peer->sent.at(0).bytes;
    Deliver(update, remote);
    EXPECT_EQ(log.Count("Received state update for view ID SceneID: 1 Level Prefix: 0 but no initial state has ever "
                        "been sent. Ignoring message."),
              1);
    EXPECT_EQ(remoteBody.GetVelocity(), Vector3f(0, 0, 0));
    // The refused update must leave no record behind, since a later update would be decoded
    // against it.
    EXPECT_TRUE(remote.GetLastReceivedState().empty());
    Deliver(initial, remote);
    EXPECT_EQ(remoteBody.GetVelocity(), Vector3f(1, 0, 0));
    const std::vector<uint8_t> record = remote.GetLastReceivedState();

    // Not finite, as an update and as an initial state: nothing applied, the
    // record kept, one line for the view.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // Coded against the record the remote view holds now, so it decodes to infinity exactly and is
    // refused for its value, not for a mismatch. The NaN state below is an initial one and needs
    // no record.
    const std::vector<uint8_t> infiniteUpdate =
        CraftBodyState(false, record, Vector3f(0, 0, 0), Vector3f(infinity, 0, 0));
    const std::vector<uint8_t> nanInitial = CraftBodyState(true, {}, Vector3f(nan, 0, 0), Vector3f(0, 0, 0));
    const Vector3f position = remoteBody.GetPosition();
    Deliver(infiniteUpdate, remote);
    Deliver(nanInitial, remote);
    EXPECT_EQ(remoteBody.GetVelocity(), Vector3f(1, 0, 0));
    EXPECT_EQ(remoteBody.GetPosition(), position);
    EXPECT_EQ(remote.GetLastReceivedState(), record);
    // Two states were refused and one line is expected: a view reports this once, so a peer
    // repeating such states cannot fill the log.
    EXPECT_EQ(log.Count("Refused a state for view ID SceneID: 1 Level Prefix: 0 from player 0"), 1);

    // The next valid update applies.
    Deliver(update, remote);
    // This packet was coded against the record left by the initial state. It still decodes to the
    // right velocity only because the two refused states did not touch that record.
    EXPECT_EQ(remoteBody.GetVelocity(), Vector3f(2, 0, 0));
    EXPECT_EQ(remote.GetLastReceivedState(), sender.GetLastSentState());
}

TEST_F(ViewStateTest, AStateCutShortIsNotAppliedAndCountsAgainstItsSender)
{
    // A whole initial state of a Transform, placed at (7, 8, 9) and scaled by 2.
    auto craft = [](const NetworkViewID& viewID) {
        // Packs a Transform's three values in the order they are read back: position, rotation,
        // scale. With no previous record every value is written in full.
        BitStream stream;
        StateHeader header;
        header.viewID = viewID;
        header.initial = true;
        WriteStateHeader(stream, header);
        std::vector<uint8_t> record;
        StatePacker packer(stream, &record, nullptr, 0, false);
        Vector3f position(7, 8, 9), scale(2, 2, 2);
        Quaternionf rotation = Quaternionf::identity();
        packer.SerializeVector3(position, 0.00001f);
        packer.SerializeQuaternion(rotation, 0.0001f);
        packer.SerializeVector3(scale, 0.00001f);
        return BytesOf(stream);
    };
    const std::vector<uint8_t> whole = craft(NetworkViewID::Scene(1));

    // A client: the server's states cut by 4, 8 and 12 bytes change nothing.
    BecomeClient();
    NetworkView& remote = MakeView("Remote", 1);
    Transform& transform = TransformOf(remote);
    LogCapture log;
    // The scale is packed last, so after a cut of 4 bytes the position can still be read whole.
    // That it stays at the origin shows nothing is applied until the entire state has been read.
    for (size_t cut : {4, 8, 12})
    {
        Deliver(std::vector<uint8_t>(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(cut)), remote);
        EXPECT_EQ(transform.GetLocalPosition(), Vector3f(0, 0, 0)) << cut;
        EXPECT_EQ(transform.GetLocalScale(), Vector3f(1, 1, 1)) << cut;
        EXPECT_TRUE(remote.GetLastReceivedState().empty()) << cut;
    }
    EXPECT_EQ(log.Count("Malformed state update for view ID SceneID: 1 Level Prefix: 0 from " +
                        NetworkAddressToString(kViewServer) + " ignored."),
              3);
    Deliver(whole, remote);
    EXPECT_EQ(transform.GetLocalPosition(), Vector3f(7, 8, 9));
    EXPECT_EQ(transform.GetLocalScale(), Vector3f(2, 2, 2));

    // A server: a player's states cut short count as malformed; the
    // hundredth closes its connection.
    TearDown();
    // The fixture is rebuilt in the middle of the test because the manager above has become a
    // client. `remote` and `transform` refer to destroyed objects from here on, and m_Peer and
    // m_Manager are new.
    SetUp();
    StartServer(1);
    NetworkView& owned = MakeView("Owned", 1);
    // ID 1 lies in player 1's first batch and Deliver is told that player 1 is the sender, so the
    // states come from the view's rightful owner and are refused only for being cut.
    owned.SetViewID(NetworkViewID::Allocated(1));
    const std::vector<uint8_t> cut = craft(NetworkViewID::Allocated(1));
    for (int i = 0; i < NetworkManager::kRefusalsBeforeClose; ++i)
        Deliver(std::vector<uint8_t>(cut.begin(), cut.end() - 4), owned, 1);
    EXPECT_EQ(TransformOf(owned).GetLocalPosition(), Vector3f(0, 0, 0));
    // Compared as a whole list, so the connection must have been closed exactly once and no other
    // address with it.
    EXPECT_EQ(m_Peer->closed, std::vector<SystemAddress>{kViewClientA});
}
} // namespace
