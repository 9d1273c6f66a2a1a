#pragma once
// The model search's run, private to the search: the peer the server is
// given (recording what it takes and asks to send), the run's clock, and the
// Model, whose run (ServerModel.cpp), records (ServerModelRecords.cpp) and
// oracle (ServerModelOracle.cpp and a file for each row of README's bounds
// table) are defined apart.

#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/PacketIdentifiers.h"
#include "Runtime/Network/Kit/Packets.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Utilities/Clock.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Network/ServerModel.h"
#include "Tests/Network/ServerModelRecords.h"
#include "Tests/Network/WireTransport.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace Velto
{
class GameObject;
}

namespace server_model
{
// What a frame of the model adds to a call's frame beside its payload: the
// time stamp, the name, the bit count, the header and the tag.
constexpr size_t kCallFrameBytes = 40;

// ---- The peer the manager is given: the mix's peer, recorded at the
// boundary between the manager and the kit (what the manager took when, and
// the calls it registered).
class RecordingPeer final : public NetworkPeer
{
public:
    // What the server asks to send, with the cause it labels it with and
    // what the send is as the model reads it: the model's record of each
    // request (never the lanes' answer to it).
    typedef std::function<void(const SystemAddress& cause, const SystemAddress& to, bool broadcast, size_t least,
                               size_t most, bool state, uint64_t stateView, const Parsed& content)>
        OnRequest;
    // Told of each message the server takes, as it takes it, and (with
    // none) when its handling ends.
    typedef std::function<void(const NetworkPacket* packet)> OnHandling;
    RecordingPeer(NetworkPeer* inner, std::function<void(const NetworkPacket&)> onTaken, OnRequest onRequest,
                  OnHandling onHandling)
        : m_Inner(inner), m_OnTaken(std::move(onTaken)), m_OnRequest(std::move(onRequest)),
          m_OnHandling(std::move(onHandling))
    {
    }
    ~RecordingPeer() override { delete m_Inner; }
    bool Startup(int a, int b, const char* c, uint16_t d) override { return m_Inner->Startup(a, b, c, d); }
    void Shutdown(unsigned wait) override { m_Inner->Shutdown(wait); }
    bool IsActive() const override { return m_Inner->IsActive(); }
    SystemAddress GetOwnAddress() const override { return m_Inner->GetOwnAddress(); }
    NetworkGUID GetGUID() const override { return m_Inner->GetGUID(); }
    int GetNumberOfConnections() const override { return m_Inner->GetNumberOfConnections(); }
    int GetMaximumNumberOfPeers() const override { return m_Inner->GetMaximumNumberOfPeers(); }
    void SetIncomingPassword(const void* b, size_t l) override { m_Inner->SetIncomingPassword(b, l); }
    std::string GetIncomingPassword() const override { return m_Inner->GetIncomingPassword(); }
    void AddToBanList(uint32_t a) override { m_Inner->AddToBanList(a); }
    void ClearBanList() override { m_Inner->ClearBanList(); }
    bool Connect(const char* h, uint16_t p, const void* w, size_t l, const ConnectOptions& o) override
    {
        return m_Inner->Connect(h, p, w, l, o);
    }
    bool Connect(const SystemAddress& a, const void* w, size_t l, const ConnectOptions& o) override
    {
        return m_Inner->Connect(a, w, l, o);
    }
    void CloseConnection(const SystemAddress& a, bool n) override { m_Inner->CloseConnection(a, n); }
    void RefuseConnection(const SystemAddress& a) override { m_Inner->RefuseConnection(a); }
    bool IsConnected(const SystemAddress& a) const override { return m_Inner->IsConnected(a); }
    bool Send(const BitStream& s, PacketPriority p, PacketReliability r, int c, const SystemAddress& a, bool b) override
    {
        Request(a, b, s.GetNumberOfBytesUsed(), s.GetNumberOfBytesUsed(),
                IsState(s.GetData(), s.GetNumberOfBytesUsed()),
                UnreliableStateView(s.GetData(), s.GetNumberOfBytesUsed(), r),
                ParsePacket(s.GetData(), s.GetNumberOfBytesUsed()));
        return m_Inner->Send(s, p, r, c, a, b);
    }
    bool Send(const uint8_t* d, size_t l, PacketPriority p, PacketReliability r, int c, const SystemAddress& a,
              bool b) override
    {
        Request(a, b, l, l, IsState(d, l), UnreliableStateView(d, l, r), ParsePacket(d, l));
        return m_Inner->Send(d, l, p, r, c, a, b);
    }
    RelayVerdict MayRelay(const SystemAddress& o, size_t b, size_t r) const override
    {
        return m_Inner->MayRelay(o, b, r);
    }
    bool HasLaneRoom(const SystemAddress& c, size_t b, const SystemAddress& r) const override
    {
        return m_Inner->HasLaneRoom(c, b, r);
    }
    void SetCause(const SystemAddress& c) override
    {
        m_Cause = c;
        m_Inner->SetCause(c);
    }
    void SetSubject(const SendSubject& s) override { m_Inner->SetSubject(s); }
    size_t SendReplay(const SystemAddress& a, ReplaySource n, ReplayBacklog b) override
    {
        return m_Inner->SendReplay(a, std::move(n), std::move(b));
    }
    NetworkPacket* Receive() override
    {
        // The transport's own service (what ENet does as datagrams arrive)
        // costs the server's frame nothing: its handling of messages does.
        if (m_Working)
            m_Working(false);
        Handling(nullptr);
        NetworkPacket* packet = m_Inner->Receive();
        if (m_Working)
            m_Working(true);
        if (packet && m_OnTaken)
            m_OnTaken(*packet);
        if (packet)
            Handling(packet);
        return packet;
    }
    void SetWorking(std::function<void(bool)> working) { m_Working = std::move(working); }
    // Told as the server lets go of each message it took: its handling ended.
    void SetHandled(std::function<void()> handled) { m_Handled = std::move(handled); }
    void DeallocatePacket(NetworkPacket* p) override
    {
        Handling(nullptr);
        m_Inner->DeallocatePacket(p);
        if (m_Handled)
            m_Handled();
    }
    void Flush() override
    {
        Handling(nullptr);
        m_Inner->Flush();
    }
    void RegisterRPC(const std::string& name, RPCHandler handler) override
    {
        if (std::find(m_Names.begin(), m_Names.end(), name) == m_Names.end())
            m_Names.push_back(name);
        m_Inner->RegisterRPC(name, std::move(handler));
    }
    void UnregisterRPC(const std::string& name) override { m_Inner->UnregisterRPC(name); }
    bool RPC(const std::string& n, const BitStream* s, PacketPriority p, PacketReliability r, int c,
             const SystemAddress& a, bool b, const uint64_t* t) override
    {
        // A call's frame: its data at least, its name and header at most.
        const size_t data = s ? s->GetNumberOfBytesUsed() : 0;
        Request(a, b, data, data + n.size() + 2 * kCallFrameBytes, false, 0, CallContent(n, s));
        return m_Inner->RPC(n, s, p, r, c, a, b, t);
    }
    bool RPCThroughProxy(const std::string& n, const BitStream* s, PacketPriority p, PacketReliability r, int c,
                         const SystemAddress& x, const SystemAddress& a, const uint64_t* t) override
    {
        const size_t data = s ? s->GetNumberOfBytesUsed() : 0;
        Request(a, false, data, data + n.size() + 2 * kCallFrameBytes, false, 0, CallContent(n, s));
        return m_Inner->RPCThroughProxy(n, s, p, r, c, x, a, t);
    }
    bool HandleRPCPacket(const uint8_t* d, size_t l, const SystemAddress& s, std::string& e) override
    {
        return m_Inner->HandleRPCPacket(d, l, s, e);
    }
    bool Ping(const char* h, uint16_t p) override { return m_Inner->Ping(h, p); }
    uint64_t GetTime() const override { return m_Inner->GetTime(); }

    const std::vector<std::string>& GetNames() const { return m_Names; }

private:
    static bool IsState(const uint8_t* data, size_t length)
    {
        const int identifier = GetPacketIdentifier(data, length);
        return identifier == kPacketStateUpdate || identifier == kPacketStateInitial;
    }
    // The view of an unreliable state (0: none).
    static uint64_t UnreliableStateView(const uint8_t* data, size_t length, PacketReliability reliability)
    {
        if (reliability != PacketReliability::kUnreliableSequenced || !IsState(data, length))
            return 0;
        const Parsed parsed = ParsePacket(data, length);
        return parsed.what == Parsed::kState ? ViewKey(parsed.view) : 0;
    }
    static Parsed CallContent(const std::string& name, const BitStream* arguments)
    {
        Parsed parsed;
        parsed.name = name;
        if (arguments)
        {
            BitStream call(arguments->GetData(), arguments->GetNumberOfBitsUsed(), BitStream::kExactBits);
            ParseCall(call, parsed);
        }
        return parsed;
    }
    void Request(const SystemAddress& to, bool broadcast, size_t least, size_t most, bool state, uint64_t stateView,
                 const Parsed& content)
    {
        if (m_OnRequest)
            m_OnRequest(m_Cause, to, broadcast, least, most, state, stateView, content);
    }
    void Handling(const NetworkPacket* packet)
    {
        if (m_OnHandling)
            m_OnHandling(packet);
    }

    NetworkPeer* m_Inner;
    std::function<void(const NetworkPacket&)> m_OnTaken;
    OnRequest m_OnRequest;
    OnHandling m_OnHandling;
    SystemAddress m_Cause = kUnassignedSystemAddress;
    std::function<void(bool)> m_Working;
    std::function<void()> m_Handled;
    std::vector<std::string> m_Names;
};

// The run whose peer the factory makes next.
struct PeerContext
{
    ClockSource* clock = nullptr;
    WireTransport* transport = nullptr;
    const Thresholds* thresholds = nullptr;
    std::function<void(const NetworkPacket&)> onTaken;
    RecordingPeer::OnRequest onRequest;
    RecordingPeer::OnHandling onHandling;
    std::function<void(bool)> working;
    std::function<void()> handled;
    RecordingPeer* made = nullptr;
};

// The engine's clock in a run: the model's frame time, and while the server
// works, a little more with every reading (work takes time: the server's
// frame budget for incoming messages runs out as it takes them).
class WorkClock final : public ClockSource
{
public:
    double Now() override
    {
        if (m_Working)
            m_Extra = std::min(m_Extra + m_PerReading, m_MostExtra);
        return m_Base + m_Extra;
    }
    void Wait(double) override {}
    // The time of the last reading, without reading again.
    double Peek() const { return m_Base + m_Extra; }
    void StartFrame(double time, double frame)
    {
        m_Base = std::max(time, m_Base + m_Extra);
        m_Extra = 0;
        m_MostExtra = 0.9 * frame;
    }
    void SetWorking(bool working) { m_Working = working; }
    // Work the server does that no reading shows (handling a message).
    void Charge(double seconds)
    {
        if (m_Working)
            m_Extra = std::min(m_Extra + seconds, m_MostExtra);
    }
    // What one reading while the server works stands for: the finest step
    // the model sees its frame's work in.
    double Step() const { return m_PerReading; }

private:
    double m_Base = 0;
    double m_Extra = 0;
    double m_MostExtra = 0;
    // A reading while the server works stands for this much of its time.
    double m_PerReading = 0.0002;
    bool m_Working = false;
};

inline std::string AddressText(const SystemAddress& address)
{
    const auto* octets = reinterpret_cast<const uint8_t*>(&address.binaryAddress);
    return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." + std::to_string(octets[2]) + "." +
           std::to_string(octets[3]) + ":" + std::to_string(address.port);
}

class Model
{
public:
    Model(const Mix& mix, const std::vector<Kind>& kinds);
    ~Model();
    RunResult Run();

private:
    struct Object
    {
        NetworkViewID root;
        NetworkViewID child;
        double destroyAt = 0;
        double nextState = 0;
        std::vector<uint8_t> record;
        Vector3f position{0, 0, 0};
        bool sentInitial = false;
    };
    struct Player
    {
        PlayerPlan plan;
        int index = 0;
        SystemAddress address;
        uint16_t nextPort = 5000;
        uint32_t link = 0;
        bool present = false;
        bool joined = false;
        bool left = false;
        bool rejoined = false;
        bool gone = false;
        bool sentInit = false;
        bool registered = false;
        NetworkPlayer number = kNoPlayer;
        std::vector<uint32_t> freeIds;
        uint32_t sequence = 0;
        std::vector<Object> objects;
        double nextObject = 0;
        double callCarry = 0;
        std::vector<double> carries;
        bool built = false;
        bool largeSent = false;
        // A cycled object's two IDs and whether it is made now.
        NetworkViewID cycleRoot;
        NetworkViewID cycleChild;
        bool cycleMade = false;
        uint32_t phantomNext = 0;
        size_t announced = 0;
        double nextBurst = 1.0;
        std::mt19937_64 random;
    };

    void Fail(const std::string& what);
    bool Capable(const PlayerPlan& plan) const;
    // Whether the slow-reader rule's words close the reader now: with what
    // surely waited for it, or (`mayHaveWaited`) with the most that may have.
    bool RuleCloses(const LinkRecord& record, bool mayHaveWaited = false) const;
    double ReadRate(const PlayerPlan& plan, double now) const;
    void MakeWorld();
    void Join(Player& player);
    void Leave(Player& player);
    void Lifecycle();
    void Read(Player& player);
    void Act(Player& player);
    void HonestPlay(Player& player);
    void Attack(Player& player, const Activity& activity, double& carry);
    void SendMessage(Player& player, std::vector<uint8_t> bytes, const MessageRecord& record, uint32_t sequence);
    uint32_t NextSequence(Player& player) { return player.sequence++; }
    std::vector<uint8_t> CallFrame(const std::string& name, const BitStream& arguments) const;
    void SendScriptCall(Player& player, const Kind& kind, int target, const NetworkViewID& view, size_t payload,
                        bool honest);
    bool TakeIds(Player& player, NetworkViewID& root, NetworkViewID& child);
    void HoldLocally(Player& player, const NetworkViewID& root, const NetworkViewID& child, bool made);
    void SendInstantiate(Player& player, const NetworkViewID& root, const NetworkViewID& child, bool honest);
    void SendDestroy(Player& player, const NetworkViewID& view, bool honest);
    void RequestBatch(Player& player, bool honest);
    void SendRemove(Player& player, const NetworkViewID& view);
    void SendState(Player& player, Object& object);
    NetworkViewID PickView(Player& player, bool honest);
    LinkRecord* FindLink(uint32_t link);
    LinkRecord* LinkOf(const SystemAddress& address);
    void OnTaken(const NetworkPacket& packet);
    void CountBuffered(uint64_t key, MessageRecord& message);
    void OnHanded(uint32_t link, const std::vector<uint8_t>& data, bool reliable, uint64_t token);
    // Something more of a player's (a destruction, a state) now waits in
    // its lane to a reader behind its calls: what its credit covers the
    // model does not reckon, so those calls are no longer judged as alone.
    static void BehindInLane(LinkRecord& to, int sender);
    void OnReleased(uint32_t link, uint64_t token, bool sent);
    void OnRead(Player& player, LinkRecord& record, const ModelTransport::Taken& taken);
    // The oracle (ServerModelOracle.cpp): each frame's checks and the end's,
    // by the rows of README's bounds table.
    void FrameChecks();
    void FinalChecks();
    // The window (ServerModelWindowChecks.cpp).
    void WindowFrameChecks(LinkRecord& record, const ModelTransport::Figures& figures);
    void NoteLetOut(LinkRecord& record, const ModelTransport::Figures& figures) const;
    void WindowBacklogChecks();
    // On the wire: a reader's link queue never fills once its take is known.
    void LinkQueueChecks(LinkRecord& record);
    // What a connection takes: the slow-reader rule (ServerModelReaderChecks.cpp).
    void ReaderFrameChecks(uint32_t link, LinkRecord& record);
    void SecondChecks(LinkRecord& record);
    // Incoming packets not yet whole, and incoming messages waiting to be
    // handled (ServerModelIncomingChecks.cpp): what arrived of each, what
    // the server took (and when, on its frame's clock), each frame's end,
    // and the closes the bound made.
    void ReassemblyChecks();
    // A frame's work (ServerModelWorkChecks.cpp): the binding's count, the
    // lanes' and the model's of what moved, before the server's frame and
    // after it.
    void WorkChecks(uint64_t visited, uint64_t lanesLooked, uint64_t windowsLooked, uint64_t moved, uint64_t messages,
                    uint64_t asked, uint64_t peers, uint64_t changed);
    void IncomingArrived(LinkRecord& from, const std::vector<uint8_t>& data);
    void IncomingTaken(LinkRecord* from, const NetworkPacket& packet);
    void OnHandled();
    void IncomingFrameChecks();
    void IncomingCloseChecks();
    // Honest calls and replays that reached their readers (ServerModelDeliveryChecks.cpp).
    void DeliveryChecks();
    void ReplayChecks();
    // A player's lane to a receiver (ServerModelLaneChecks.cpp).
    void SparseCallChecks();
    // Only what a lane's credit covers goes ahead of backlogged lanes.
    void CreditChecks();
    // Everything queued for all (ServerModelPoolChecks.cpp).
    void QueuedChecks();
    // The log (ServerModelLogChecks.cpp).
    void CloseLineChecks();
    // The log's budgets as README words them, each line's cause the message
    // the model sent that the server was handling when it was written (a
    // connection's close line is judged with the rest of the closes).
    void LogBudgetChecks();
    void OnHandling(const NetworkPacket* packet);
    void OnRequest(const SystemAddress& cause, const SystemAddress& to, bool broadcast, size_t least, size_t most,
                   bool state, uint64_t stateView, const Parsed& content);
    // The player a send is owed to by the model's own knowledge (-1: the
    // server's own): the player whose message it passes on, read from its
    // content, or else the one whose message the server handles.
    int OwedTo(const Parsed& content) const;
    void GiveWayChecks();
    // Of a player over its share, the lane that loses is the one furthest
    // behind its reader. `leaves`: when each request left its lane at the
    // latest; `lost`: the requests lost from their lanes.
    void FurthestBehindChecks(const std::vector<uint64_t>& leaves, const std::vector<size_t>& lost);
    // What the reader of `link` took a second lately as the server counts
    // it, at least and at most, at `at`.
    double LeastRate(uint32_t link, double at) const;
    double MostRate(uint32_t link, double at) const;
    // The most the window of a reader whose takes are known may have been
    // by `at`.
    size_t WindowMost(const LinkRecord& to, double at) const;
    size_t Cost(size_t bytes, bool smallest) const;
    bool NearLaneCap(const LinkRecord& to, int sender, size_t bytes) const;
    size_t MayWaitInLane(const LinkRecord& to, int sender, size_t overhead, uint64_t before) const;
    uint64_t ReadTwice(uint32_t link) const;
    uint64_t TookCostAsItWent(const LinkRecord& record) const;
    bool StillLettingOut(uint32_t link) const;
    // The honest calls on a destroyed object's views that its destruction
    // may drop for a receiver: no longer due there.
    void ExcuseCallsOnEnded(int owner, const std::set<uint64_t>& ended);
    void CheckWindowTop(const LinkRecord& record);
    bool ViewLiveAtServer(const NetworkViewID& view, bool& certain) const;
    // Whether the server lets the player of `link` make or destroy `view`:
    // the one its ID's batch was granted to (true while that is not known).
    bool MayOwnView(uint32_t link, const NetworkViewID& view) const;
    void Teardown();

    Mix m_Mix;
    const std::vector<Kind>& m_Kinds;
    WorkClock m_Clock;
    std::unique_ptr<WireTransport> m_TransportOwned;
    ModelTransport& m_Transport;
    PeerContext m_Context;
    NetworkManager* m_Manager = nullptr;
    LogCapture m_Log;
    std::vector<Player> m_Players;
    std::vector<int32_t> m_SceneObjects;
    std::vector<NetworkViewID> m_SceneViews;
    // The scene object whose state moves, by its instance: a player may
    // destroy it (under a fault), and its memory goes on to other uses.
    int32_t m_Moving = 0;
    int32_t m_Prefab = 0;
    double m_Now = 0;
    size_t m_Frames = 0;
    size_t m_Messages = 0;
    // Orders what the server took and handed over within a frame.
    uint64_t m_Events = 0;
    // What the server asked to send, in order: whose doing (a player, or -1
    // for the server's own), to which link (0: every one), the message it
    // handled then (0: none of the model's), the least and most the send
    // costs in the pool, and the most the pool can have held then.
    struct Request
    {
        uint64_t order = 0;
        int cause = -1;
        uint32_t link = 0;
        uint64_t key = 0;
        size_t least = 0;
        size_t most = 0;
        long long queuedMost = 0;
        double at = 0;
        // A state of one of its player's views (no message of the model's).
        bool state = false;
        // The players whose connections the server held as it asked.
        size_t playersHeld = 0;
    };
    std::vector<Request> m_Requests;
    // What is kept never gives way: an instantiation is let in only while
    // its copies keep its player within its share of the pool.
    void KeptShareChecks(const std::vector<std::pair<uint64_t, std::pair<int, long long>>>& sure,
                         const std::map<std::pair<uint64_t, uint32_t>, const Request*>& firstRequest);
    // And nobody within its share is refused: an honest instantiation whose
    // copies keep its player well within the least share it can have, its
    // lanes to every receiver with room, is let in (passed on as it is
    // handled; whether it was, since it was taken).
    void AdmissionChecks();
    bool m_HandlingPassedOn = false;
    // A destruction carries no tag: the keys of those each link sent, by the
    // view they name, in the order sent (the server takes them so).
    std::map<std::pair<uint32_t, uint64_t>, std::deque<uint64_t>> m_DestroysSent;
    // The server's order of the last destruction of the view a request's
    // call names between the request and `by` (0: none): the destruction
    // may have dropped the call for the order's sake, which tells nothing
    // of who gave way in the pool.
    uint64_t EndedWhileWaiting(const Request& request, uint64_t by) const;
    uint64_t m_Handling = 0;
    // The player whose message the server handles now, by the model's own
    // knowledge (the connection it sent it on had joined and had not yet
    // left); -1 for none. What the server asks to send meanwhile that
    // passes on no player's message is that player's doing (OwedTo).
    int m_HandlingPlayer = -1;
    // From which line on the log is whose doing: the address whose message
    // the server was handling (0: none), by the model's own knowledge of
    // which connection it sent each message on.
    struct LineCause
    {
        size_t first = 0;
        uint32_t address = 0;
        // In the server's frame: what the model writes itself (reading
        // what its players are sent, say) is no line of the server's.
        bool server = true;
    };
    std::vector<LineCause> m_LineCauses;
    // Honest calls a reader that kept up never got, each with its failure:
    // lost, unless their player may have given way in the pool since.
    std::map<std::pair<uint64_t, uint32_t>, std::string> m_LostAtEnd;
    // What was asked less what reached the windows: the most the pool (what
    // waits in the lanes, windows aside) can hold.
    long long m_QueuedMost = 0;
    // VELTO_SERVER_MODEL_TRACE: what is handed over to that player, by frame.
    int m_Trace = std::getenv("VELTO_SERVER_MODEL_TRACE") ? std::atoi(std::getenv("VELTO_SERVER_MODEL_TRACE")) : -1;
    std::string m_Failure;

    std::unordered_map<uint64_t, MessageRecord> m_Records;
    std::map<uint32_t, LinkRecord> m_Links;
    // Views as the server holds them by the model's count: made and
    // destroyed when the server took the message, and whether surely so.
    struct ServerView
    {
        int owner = -1;
        double madeAt = -1;
        // The instantiation that made it (the server's order of taking it):
        // its object, whose views go together. (One frame may make many.)
        uint64_t object = 0;
        // Its object's root: destroying it ends the child too, while
        // destroying the child leaves the root.
        bool root = false;
        double destroyedAt = -1;
        // The server's order of each of its destructions, in turn.
        std::vector<uint64_t> destroyedOrders;
        bool certain = false;
        // The connection that made it.
        uint32_t link = 0;
    };
    std::unordered_map<uint64_t, ServerView> m_ServerViews;
    // The connection each batch of view IDs was granted to, as the server
    // handed it over, and the batches' size. A player that joins again while
    // its first connection stays open is two players at the server, and
    // each owns only its own batches.
    std::unordered_map<uint32_t, uint32_t> m_BatchLinks;
    uint32_t m_BatchSize = 0;
    // The buffer by the model's count: honest calls surely in it, in order,
    // and an upper bound of what all players hold there.
    std::vector<uint64_t> m_SurelyBuffered;
    size_t m_BufferedUpperCalls = 0;
    size_t m_BufferedUpperBytes = 0;
    std::map<uint32_t, std::pair<size_t, size_t>> m_BufferedByAddress;
    // Links the server closed, to find their lines.
    std::vector<uint32_t> m_Closed;
    // Frames in a row that reassembly's bound was passed with a stalled
    // holder over its share.
    int m_ReassemblyOverFrames = 0;
    // The server's closes for incoming packets so far, and its lines.
    size_t m_ReassemblyLinesSeen = 0;
    size_t m_LinesLooked = 0;
    // Incoming messages: the server's takes so far, the bytes waiting by the
    // model's count, the frame's first take and the end of its last
    // handling on the server's clock (< 0: none yet), and the frames whose
    // handling ran out of time with messages waiting.
    uint64_t m_Takes = 0;
    size_t m_IncomingWaiting = 0;
    double m_FirstTakeAt = -1;
    double m_LastHandledAt = -1;
    size_t m_BoundFrames = 0;
    // The server is in its frame's work.
    bool m_ServerWorks = false;
    // The work-to-moved ratio's most, by frame (VELTO_SERVER_MODEL_WORK=1
    // prints it at the end, by hand).
    double m_WorkRatioMost = 0;
    // The binding's count and the model's at the last frame's end.
    uint64_t m_WorkVisited = 0;
    uint64_t m_WorkLanesLooked = 0;
    uint64_t m_WorkWindowsLooked = 0;
    uint64_t m_WorkMoved = 0;
    // Messages the server took, handed its transport, and its transport let
    // go of (sent and acknowledged, or dropped), all along; and at the last
    // frame's end.
    uint64_t m_MessagesMoved = 0;
    // The server's sends, one for each connection it asked its lanes to
    // take each for, all along: each asks a lane's room, taken or refused.
    uint64_t m_SendsAsked = 0;
    // The work and what moved in each of the last second's frames.
    struct WorkFrame
    {
        double at;
        uint64_t visited;
        uint64_t lanesLooked;
        uint64_t allowed;
        uint64_t lanesAllowed;
        uint64_t windowsLooked;
        uint64_t windowsAllowed;
    };
    std::deque<WorkFrame> m_WorkFrames;
    uint64_t m_WorkVisitedLately = 0;
    uint64_t m_WorkLanesLookedLately = 0;
    // The lanes' work-to-moved ratio's most, the same way.
    double m_LanesRatioMost = 0;
    std::string m_LanesMost;
    double m_WindowsRatioMost = 0;
    std::string m_WindowsMost;
    uint64_t m_WorkAllowedLately = 0;
    uint64_t m_WorkMessages = 0;
    uint64_t m_WorkSendsAsked = 0;
    uint64_t m_WorkChanged = 0;
    uint64_t m_WorkLanesAllowedLately = 0;
    uint64_t m_WorkWindowsLookedLately = 0;
    uint64_t m_WorkWindowsAllowedLately = 0;
    std::string m_WorkMost;
};
} // namespace server_model
