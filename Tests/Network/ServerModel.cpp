// The model search's run: a real NetworkManager as server over the simulated
// transport, simulated players sending and reading, and the oracle checking
// README's bounds table from the model's own records.
#include "Tests/Network/ServerModel.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/PacketIdentifiers.h"
#include "Runtime/Network/Kit/Packets.h"
#include "Runtime/Network/Kit/StringCodec.h"
#include "Runtime/Network/Kit/ViewIDBatchPool.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkRegistration.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Network/StatePacker.h"
#include "Runtime/Utilities/Clock.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Network/NetworkMessageProbe.h"
#include "Tests/Network/ServerModelRecords.h"
#include "Tests/Network/ServerModelTransport.h"
#include "Tests/Network/WireTransport.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <unordered_set>

using Velto::GameObject;

namespace server_model
{
namespace
{
// The script call every player's calls go by, registered as a script's.
const char kModelCall[] = "ModelCall";
// A model call's payload starts with this, then its sender and sequence.
constexpr uint32_t kTagMagic = 0x4D4F444Cu;
// The prefab players instantiate: a root and a child, each with a view.
const GUID kPrefabGUID(0x4D4F, 2, 3, 4);
// What a frame of the model adds to a call's frame beside its payload: the
// time stamp, the name, the bit count, the header and the tag.
constexpr size_t kCallFrameBytes = 40;
// README's caps on buffered calls, as figures of the model's own.
constexpr size_t kBufferCallsPerAddress = 1000;
constexpr size_t kBufferBytesPerAddress = 1024 * 1024;
constexpr size_t kBufferCallsFromPlayers = 5000;
constexpr size_t kBufferBytesFromPlayers = 4 * 1024 * 1024;

PeerMaker& Maker()
{
    static PeerMaker maker;
    return maker;
}

std::unique_ptr<ModelTransport> MakeTransport(const Mix& mix, ClockSource& clock)
{
    const uint64_t seed = mix.seed * 0x9E3779B97F4A7C15ULL + 1;
    if (mix.wire || std::getenv("VELTO_SERVER_MODEL_WIRE") != nullptr)
        return std::make_unique<WireTransport>(seed, clock);
    return std::make_unique<SimulatedENet>(seed);
}

// ---- The peer the manager is given: the mix's peer, recorded at the
// boundary between the manager and the kit (what the manager took when, and
// the calls it registered).
class RecordingPeer final : public NetworkPeer
{
public:
    // What the server asks to send, with the cause in force then: the
    // model's record of each request (never the lanes' answer to it).
    typedef std::function<void(const SystemAddress& cause, const SystemAddress& to, bool broadcast, size_t least,
                               size_t most, bool state, uint64_t stateView)>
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
                UnreliableStateView(s.GetData(), s.GetNumberOfBytesUsed(), r));
        return m_Inner->Send(s, p, r, c, a, b);
    }
    bool Send(const uint8_t* d, size_t l, PacketPriority p, PacketReliability r, int c, const SystemAddress& a,
              bool b) override
    {
        Request(a, b, l, l, IsState(d, l), UnreliableStateView(d, l, r));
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
    size_t SendReplay(const SystemAddress& a, ReplaySource n) override { return m_Inner->SendReplay(a, std::move(n)); }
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
    void DeallocatePacket(NetworkPacket* p) override
    {
        Handling(nullptr);
        m_Inner->DeallocatePacket(p);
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
        Request(a, b, data, data + n.size() + 2 * kCallFrameBytes, false, 0);
        return m_Inner->RPC(n, s, p, r, c, a, b, t);
    }
    bool RPCThroughProxy(const std::string& n, const BitStream* s, PacketPriority p, PacketReliability r, int c,
                         const SystemAddress& x, const SystemAddress& a, const uint64_t* t) override
    {
        const size_t data = s ? s->GetNumberOfBytesUsed() : 0;
        Request(a, false, data, data + n.size() + 2 * kCallFrameBytes, false, 0);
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
    void Request(const SystemAddress& to, bool broadcast, size_t least, size_t most, bool state, uint64_t stateView)
    {
        if (m_OnRequest)
            m_OnRequest(m_Cause, to, broadcast, least, most, state, stateView);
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
    std::vector<std::string> m_Names;
};

// The run whose peer the factory makes next.
struct PeerContext
{
    ClockSource* clock = nullptr;
    ModelTransport* transport = nullptr;
    const Thresholds* thresholds = nullptr;
    std::function<void(const NetworkPacket&)> onTaken;
    RecordingPeer::OnRequest onRequest;
    RecordingPeer::OnHandling onHandling;
    std::function<void(bool)> working;
    RecordingPeer* made = nullptr;
};
PeerContext*& CurrentContext()
{
    static PeerContext* context = nullptr;
    return context;
}

NetworkPeer* CreateRecordedPeer(ClockSource& clock)
{
    PeerContext* context = CurrentContext();
    NetworkPeer* inner = Maker()(context->clock ? *context->clock : clock, *context->transport, *context->thresholds);
    context->made = new RecordingPeer(inner, context->onTaken, context->onRequest, context->onHandling);
    context->made->SetWorking(context->working);
    return context->made;
}

void DestroyRecordedPeer(NetworkPeer* peer)
{
    delete peer;
}

// `count` bytes of payload after what the stream holds (not on a byte
// boundary: a call's header takes whole bits).
void Fill(BitStream& stream, size_t count, uint32_t seed)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i);
    if (count > 0)
        stream.WriteBits(bytes.data(), count * 8, false);
}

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

private:
    double m_Base = 0;
    double m_Extra = 0;
    double m_MostExtra = 0;
    // A reading while the server works stands for this much of its time.
    double m_PerReading = 0.0002;
    bool m_Working = false;
};

std::string AddressText(const SystemAddress& address)
{
    const auto* octets = reinterpret_cast<const uint8_t*>(&address.binaryAddress);
    return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." + std::to_string(octets[2]) + "." +
           std::to_string(octets[3]) + ":" + std::to_string(address.port);
}
} // namespace

void SetServerPeerMaker(PeerMaker maker)
{
    Maker() = std::move(maker);
}

void StartModelWorld()
{
    StartObjectModelForTests(&RegisterNetworkClasses, &DeclareNetworkTestClasses);
    AddScriptRPCName(kModelCall);
}

// ---- Reading packets

Parsed ParsePacket(const uint8_t* data, size_t length)
{
    Parsed parsed;
    if (length == 0)
        return parsed;
    BitStream stream(data, length);
    const int identifier = GetPacketIdentifier(data, length);
    if (identifier == kPacketStateUpdate || identifier == kPacketStateInitial)
    {
        StateHeader header;
        if (ReadStateHeader(stream, header))
        {
            parsed.what = Parsed::kState;
            parsed.view = header.viewID;
            parsed.initial = header.initial;
        }
        return parsed;
    }
    if (identifier == kPacketPlayerInit)
    {
        // The batch size looked at first: the reader's refusal of one writes
        // a line, and a line of the model's own is none of the server's (an
        // attacker's bytes that begin so are parsed too).
        BitStream head(data, length);
        uint8_t id = 0;
        int32_t one = 0;
        int32_t serverPlayer = 0;
        int32_t player = 0;
        uint32_t batchSize = 0;
        if (head.ReadUInt8(id) && head.ReadInt32(one) && head.ReadInt32(serverPlayer) && head.ReadInt32(player) &&
            head.ReadUInt32(batchSize) && ViewIDBatchPool::IsValidBatch(batchSize, 0) &&
            ReadPlayerInit(stream, parsed.init))
            parsed.what = Parsed::kPlayerInit;
        return parsed;
    }
    if (identifier == kPacketClientInit)
    {
        parsed.what = Parsed::kClientInit;
        return parsed;
    }
    if (identifier == kPacketRemoveRPCs)
    {
        ::RemoveRPCs request;
        if (ReadRemoveRPCs(stream, request))
        {
            parsed.what = Parsed::kRemoveCalls;
            parsed.view = request.viewID;
        }
        return parsed;
    }
    if (identifier != kPacketRPC)
        return parsed;
    uint8_t first = 0;
    if (!stream.ReadUInt8(first))
        return parsed;
    if (first == kPacketTimestamp)
    {
        uint64_t time = 0;
        if (!stream.ReadUInt64(time) || !stream.ReadUInt8(first))
            return parsed;
    }
    uint32_t bits = 0;
    if (first != kPacketRPC || !DecodeString(stream, parsed.name) || !stream.ReadUInt32(bits) ||
        bits > stream.GetNumberOfUnreadBits() || stream.GetReadOffset() % 8 != 0)
        return parsed;
    BitStream call(data + stream.GetReadOffset() / 8, bits, BitStream::kExactBits);
    if (parsed.name == kModelCall)
    {
        uint32_t magic = 0;
        uint16_t sender = 0;
        uint32_t sequence = 0;
        if (ReadScriptRPCHeader(call, parsed.header) && call.ReadUInt32(magic) && magic == kTagMagic &&
            call.ReadUInt16(sender) && call.ReadUInt32(sequence))
        {
            parsed.what = Parsed::kScriptCall;
            parsed.view = parsed.header.viewID;
            parsed.key = MessageKey(sender, sequence);
        }
        return parsed;
    }
    if (parsed.name == kRPCNetworkInstantiate)
    {
        NetworkInstantiateArgs args;
        if (ReadNetworkInstantiateArgs(call, args))
        {
            parsed.what = Parsed::kInstantiate;
            parsed.views = args.viewIDs;
            if (args.position[2] == 1.0f)
                parsed.key = MessageKey(static_cast<int>(args.position[0]), static_cast<uint32_t>(args.position[1]));
        }
        return parsed;
    }
    if (parsed.name == kRPCNetworkDestroy)
    {
        if (ReadNetworkDestroyArgs(call, parsed.view))
            parsed.what = Parsed::kDestroy;
        return parsed;
    }
    if (parsed.name == kRPCReceiveViewIDBatch)
    {
        if (ReadReceiveViewIDBatchArgs(call, parsed.batch))
            parsed.what = Parsed::kBatch;
        return parsed;
    }
    return parsed;
}

// ---- The run

namespace
{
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
    bool RuleCloses(const LinkRecord& record) const;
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
    void FrameChecks();
    void SecondChecks(LinkRecord& record);
    void FinalChecks();
    // The log's budgets as README words them, each line's cause the message
    // the model sent that the server was handling when it was written (a
    // connection's close line is judged with the rest of the closes).
    void LogBudgetChecks();
    void OnHandling(const NetworkPacket* packet);
    void OnRequest(const SystemAddress& cause, const SystemAddress& to, bool broadcast, size_t least, size_t most,
                   bool state, uint64_t stateView);
    void GiveWayChecks();
    // Of a player over its share, the lane that loses is the one furthest
    // behind its reader. `leaves`: when each request left its lane at the
    // latest; `lost`: the requests lost from their lanes.
    void FurthestBehindChecks(const std::vector<uint64_t>& leaves, const std::vector<size_t>& lost);
    // What the reader of `link` took a second lately as the server counts
    // it, at least and at most, at `at`.
    double LeastRate(uint32_t link, double at) const;
    double MostRate(uint32_t link, double at) const;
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
    void Teardown();

    Mix m_Mix;
    const std::vector<Kind>& m_Kinds;
    WorkClock m_Clock;
    std::unique_ptr<ModelTransport> m_TransportOwned;
    ModelTransport& m_Transport;
    PeerContext m_Context;
    NetworkManager* m_Manager = nullptr;
    LogCapture m_Log;
    std::vector<Player> m_Players;
    std::vector<int32_t> m_SceneObjects;
    std::vector<NetworkViewID> m_SceneViews;
    GameObject* m_Moving = nullptr;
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
    };
    std::vector<Request> m_Requests;
    // What is kept never gives way: an instantiation is let in only while
    // its copies keep its player within its share of the pool.
    void KeptShareChecks(const std::vector<std::pair<uint64_t, std::pair<int, long long>>>& sure,
                         const std::map<std::pair<uint64_t, uint32_t>, const Request*>& firstRequest);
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
    // left); -1 for none. Whatever the server asks to send meanwhile is
    // that player's doing, whatever the server labels it.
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
    // The server is in its frame's work.
    bool m_ServerWorks = false;
};

Model::Model(const Mix& mix, const std::vector<Kind>& kinds)
    : m_Mix(mix), m_Kinds(kinds), m_TransportOwned(MakeTransport(mix, m_Clock)), m_Transport(*m_TransportOwned)
{
    SetClockSource(&m_Clock);
    m_Context.clock = &m_Clock;
    m_Context.transport = &m_Transport;
    m_Context.thresholds = &m_Mix.thresholds;
    m_Context.onTaken = [this](const NetworkPacket& packet) { OnTaken(packet); };
    m_Context.onRequest = [this](const SystemAddress& cause, const SystemAddress& to, bool broadcast, size_t least,
                                 size_t most, bool state, uint64_t stateView) {
        OnRequest(cause, to, broadcast, least, most, state, stateView);
    };
    m_Context.working = [this](bool working) { m_Clock.SetWorking(working && m_ServerWorks); };
    m_Context.onHandling = [this](const NetworkPacket* packet) { OnHandling(packet); };
    m_Log.SetStamp([this] { return m_Clock.Peek(); });
    CurrentContext() = &m_Context;
    m_Transport.onHanded = [this](uint32_t link, const std::vector<uint8_t>& data, bool reliable, uint64_t token) {
        OnHanded(link, data, reliable, token);
    };
    m_Transport.onReleased = [this](uint32_t link, uint64_t token, bool sent) { OnReleased(link, token, sent); };
    m_Transport.onArrived = [this](uint32_t link, const std::vector<uint8_t>& data) {
        LinkRecord* from = FindLink(link);
        const Parsed parsed = ParsePacket(data.data(), data.size());
        auto found = m_Records.find(parsed.key);
        if (parsed.key != 0 && found != m_Records.end())
        {
            found->second.arrivedAt = m_Now;
            found->second.arrivedFrame = m_Frames;
            found->second.arrivedAhead = from ? from->arrivedUntaken : 0;
        }
        if (from)
            ++from->arrivedUntaken;
    };
}

Model::~Model()
{
    Teardown();
    CurrentContext() = nullptr;
    SetClockSource(nullptr);
}

void Model::Teardown()
{
    if (m_Manager)
    {
        // What the server made of players' instantiations goes with the run.
        for (const auto& [key, view] : m_ServerViews)
        {
            (void)view;
            NetworkViewID id;
            id.type = static_cast<uint32_t>(key >> 62);
            id.levelPrefix = static_cast<uint32_t>((key >> 32) & 0x3FFFFFFF);
            id.id = static_cast<uint32_t>(key);
            if (NetworkView* found = m_Manager->LookupNetworkView(id))
                if (GameObject* gameObject = found->GetGameObject())
                {
                    Transform* transform = gameObject->QueryComponent<Transform>();
                    while (transform && transform->GetParent())
                        transform = transform->GetParent();
                    if (transform && transform->GetGameObject())
                        DestroyGameObjectHierarchy(*transform->GetGameObject());
                }
        }
        for (int32_t id : m_SceneObjects)
            if (::Object* object = ::Object::LookupInstanceID(id))
                DestroyGameObjectHierarchy(*static_cast<GameObject*>(object));
        m_SceneObjects.clear();
        ManagerTable::Set(kNetworkManager, nullptr);
        ::Object::Destroy(m_Manager);
        m_Manager = nullptr;
        SetNetworkPeerFactory(nullptr, nullptr);
    }
}

void Model::Fail(const std::string& what)
{
    // VELTO_SERVER_MODEL_LOG: the server's lines holding that text, at a failure.
    if (const char* text = std::getenv("VELTO_SERVER_MODEL_LOG"); m_Failure.empty() && text)
        for (const LogCapture::Entry& entry : m_Log.Entries())
            if (entry.message.find(text) != std::string::npos)
                std::fprintf(stderr, "log: %s\n", entry.message.c_str());
    if (m_Failure.empty())
    {
        char when[32];
        std::snprintf(when, sizeof(when), "at %.3f s: ", m_Now);
        m_Failure = when + what;
    }
}

bool Model::Capable(const PlayerPlan& plan) const
{
    // A reader that takes at the floor or faster, or whatever it is handed
    // within its round trip (ENet's own window aside: a reader that takes
    // all it is let take is never closed).
    switch (plan.reading)
    {
    case Reading::kPrompt: return true;
    case Reading::kFloor:
    case Reading::kAbove: return plan.readFactor >= 1.0;
    case Reading::kPulsing: return plan.pulsePeriod <= m_Mix.thresholds.slowReaderSpanSeconds - 1.0;
    default: return false;
    }
}

double Model::ReadRate(const PlayerPlan& plan, double now) const
{
    const double floor = static_cast<double>(m_Mix.thresholds.floorBytesPerSecond);
    switch (plan.reading)
    {
    case Reading::kPrompt: return 1e9;
    case Reading::kFloor:
    case Reading::kAbove:
    case Reading::kBelow:
    case Reading::kSlow: return floor * plan.readFactor;
    case Reading::kPulsing: return std::fmod(now, plan.pulsePeriod) >= plan.pulsePeriod - 1.0 ? 400000.0 : floor * 0.05;
    case Reading::kNever: return 0;
    }
    return 0;
}

void Model::ExcuseCallsOnEnded(int owner, const std::set<uint64_t>& ended)
{
    // Another player's call on the object's views, taken before its
    // destruction and not handed over yet, is dropped for a receiver when
    // more than a lane's credit of its lane waits up to it; the model counts
    // that lane from above (its states at 64 bytes, and room for a
    // destruction or two it does not track), so it excuses at least the
    // calls the server may drop.
    const Thresholds& o = m_Mix.thresholds;
    for (auto& [link, to] : m_Links)
    {
        if (to.player == owner)
            continue;
        for (auto pending = to.pending.begin(); pending != to.pending.end();)
        {
            const uint64_t key = pending->first;
            const int sender = SenderOf(key);
            MessageRecord& message = m_Records[key];
            if (sender == owner || ended.count(ViewKey(message.view)) == 0)
            {
                ++pending;
                continue;
            }
            auto states = to.statesInLane.find(sender);
            size_t ahead = 2 * (64 + o.wireOverheadBytes) +
                           (states != to.statesInLane.end() ? states->second : 0) * (64 + o.wireOverheadBytes);
            if (auto lane = to.maybeInLane.find(sender); lane != to.maybeInLane.end())
                for (const auto& [each, size] : lane->second)
                    if (each <= key)
                        ahead += size + o.wireOverheadBytes;
            if (ahead <= o.sparseBytes)
            {
                ++pending;
                continue;
            }
            std::erase(message.expected, link);
            to.sparseCalls.erase(key);
            pending = to.pending.erase(pending);
        }
    }
}

// Whether ENet acknowledged something new of what it holds for the reader
// lately: within 3 seconds, or within its own time-out and a round trip on a
// path whose time-out is longer (the reader took long to take a fragment, and
// ENet waits that long before it sends it again).
bool Model::StillLettingOut(uint32_t link) const
{
    double horizon = 3.0;
    ModelTransport::Figures figures;
    if (m_Transport.GetFigures(link, figures))
        horizon = std::max(horizon, (2.0 * figures.roundTripTime + 4.0 * figures.roundTripTimeVariance) / 1000.0);
    // A reader that pulses may acknowledge nothing new through its pause.
    if (auto record = m_Links.find(link); record != m_Links.end() && record->second.player >= 0)
        if (const PlayerPlan& plan = m_Players[static_cast<size_t>(record->second.player)].plan;
            plan.reading == Reading::kPulsing)
            horizon = std::max(horizon, plan.pulsePeriod + 2.0 * plan.roundTrip + 0.5);
    // A piece lost on the way waits on its time-out, which grew with the
    // round trip when it was sent (a pulsing reader's pause grows it to
    // seconds): ENet is letting out until it sends it again.
    return m_Transport.LastNewAcknowledgement(link) >= m_Now - horizon || m_Transport.NextResend(link) >= m_Now;
}

bool Model::NearLaneCap(const LinkRecord& to, int sender, size_t bytes) const
{
    // The sender's messages taken for the reader that may still wait in its
    // lane, its states among them (a quarter of the cap left for what the
    // model cannot see).
    const Thresholds& o = m_Mix.thresholds;
    auto states = to.statesInLane.find(sender);
    size_t count = 1 + (states != to.statesInLane.end() ? states->second : 0);
    size_t cost = bytes + o.overheadBytes + (count - 1) * (64 + o.overheadBytes);
    auto lane = to.maybeInLane.find(sender);
    if (lane != to.maybeInLane.end())
        for (const auto& [key, size] : lane->second)
        {
            ++count;
            cost += size + o.overheadBytes;
        }
    return 4 * count > 3 * o.laneCapMessages || 4 * cost > 3 * o.laneCapBytes;
}

// What of the sender's may wait in its lane to the reader, each message with
// `overhead` beside it: the calls and instantiations taken before `before`
// that may be there, its states and its destructions (64 bytes each).
size_t Model::MayWaitInLane(const LinkRecord& to, int sender, size_t overhead, uint64_t before) const
{
    size_t bytes = 0;
    if (auto lane = to.maybeInLane.find(sender); lane != to.maybeInLane.end())
        for (const auto& [each, size] : lane->second)
            if (each < before)
                bytes += size + overhead;
    if (auto states = to.statesInLane.find(sender); states != to.statesInLane.end())
        bytes += states->second * (64 + overhead);
    if (auto ends = to.endsInLane.find(sender); ends != to.endsInLane.end())
        bytes += ends->second.size() * (64 + overhead);
    return bytes;
}

// What the reader took of this second, in the window's count, as it went: a
// large message is taken whole in the second its last piece is read, though
// it was read over many, so a second's whole messages count no more than its
// progress on the wire (the data acknowledged) shows.
uint64_t Model::TookCostAsItWent(const LinkRecord& record) const
{
    uint64_t letOut = 0;
    uint64_t acknowledged = 0;
    if (!m_Transport.GetProgress(record.link, letOut, acknowledged))
        return record.tookCostThisSecond;
    const uint64_t now = acknowledged + record.tookMessages * m_Mix.thresholds.wireOverheadBytes +
                         std::max(record.readAgain, ReadTwice(record.link));
    const uint64_t before = record.seconds.empty() ? 0 : record.seconds.back().acknowledged;
    const uint64_t progress = now - std::min(now, before);
    if (record.tookThisSecond <= progress)
        return record.tookCostThisSecond;
    return static_cast<uint64_t>(static_cast<double>(record.tookCostThisSecond) * static_cast<double>(progress) /
                                 static_cast<double>(record.tookThisSecond));
}

// The copies ENet sent again that the reader acknowledged after the first,
// all along, on the wire (as the ENet binding counts them): it read them
// twice.
uint64_t Model::ReadTwice(uint32_t link) const
{
    ModelTransport::Figures transport;
    if (!m_Transport.GetFigures(link, transport))
        return 0;
    return transport.reacknowledgedData + transport.reacknowledgedMessages * m_Mix.thresholds.wireOverheadBytes;
}

size_t Model::Cost(size_t bytes, bool smallest) const
{
    const Thresholds& o = m_Mix.thresholds;
    return bytes +
           (smallest ? std::min(o.overheadBytes, o.wireOverheadBytes) : std::max(o.overheadBytes, o.wireOverheadBytes));
}

void Model::MakeWorld()
{
    SetNetworkPeerFactory(&CreateRecordedPeer, &DestroyRecordedPeer);
    m_Manager =
        static_cast<NetworkManager*>(::Object::CreateByClassID(CLASS_NetworkManager, 0, nullptr, kCreateObjectDefault));
    ManagerTable::Set(kNetworkManager, m_Manager);
    m_Manager->SetDebugLevel(0);
    // The prefab: a root and a child, each with a view.
    {
        const char* components[] = {"Transform", "NetworkView", nullptr};
        GameObject* root = CreateGameObjectWithComponents("ModelPrefab", components);
        GameObject* child = CreateGameObjectWithComponents("ModelPart", components);
        child->QueryComponent<Transform>()->SetParent(root->QueryComponent<Transform>(), 0);
        root->Deactivate(0);
        m_Prefab = root->GetInstanceID();
        m_SceneObjects.push_back(m_Prefab);
        m_Manager->GetAssetToPrefab()[kPrefabGUID] = PPtr<GameObject>(root);
    }
    // The server's own objects.
    for (int i = 0; i < m_Mix.sceneViews + (m_Mix.unreliableView ? 1 : 0); ++i)
    {
        const char* components[] = {"Transform", "NetworkView", nullptr};
        GameObject* object = CreateGameObjectWithComponents("ModelScene", components);
        m_SceneObjects.push_back(object->GetInstanceID());
        NetworkView* view = object->QueryComponent<NetworkView>();
        const NetworkViewID id = NetworkViewID::Scene(static_cast<uint32_t>(i + 1));
        view->SetViewID(id);
        m_SceneViews.push_back(id);
        if (i == m_Mix.sceneViews)
        {
            view->SetStateSynchronization(2);
            m_Moving = object;
        }
    }
    if (m_Manager->InitializeServer(32, 7000, nullptr) != 0)
        Fail("the server did not start");
    m_Manager->SetSendGroups(0xFFFFFFFFu);
    m_Manager->SetSendRate(m_Mix.sendRate);
    m_Players.resize(m_Mix.players.size());
    for (size_t i = 0; i < m_Players.size(); ++i)
    {
        Player& p = m_Players[i];
        p.plan = m_Mix.players[i];
        p.index = static_cast<int>(i);
        p.address =
            SystemAddress::FromOctets(10, 1, static_cast<uint8_t>(i / 250), static_cast<uint8_t>(i % 250 + 1), 5000);
        // Each activity's first message goes at its start.
        p.carries.assign(p.plan.activities.size(), 1.0);
        p.random.seed(m_Mix.seed ^ (static_cast<uint64_t>(i + 1) << 40));
    }
}

// ---- Players

void Model::Join(Player& player)
{
    ModelTransport::Path path;
    path.roundTrip = player.plan.roundTrip;
    path.loss = player.plan.loss;
    path.uploadRate = player.plan.uploadRate;
    path.announcedBandwidth = player.plan.announcedBandwidth;
    // A reader that knows its link is slow says so, as a slow device does:
    // ENet then keeps in flight only a small window for it (left alone, ENet
    // would pour its 64 KiB window into a link that takes seconds to drain
    // it, and send it all again on its time-outs).
    const double nominal = static_cast<double>(m_Mix.thresholds.floorBytesPerSecond) *
                           (player.plan.reading == Reading::kPulsing ? 1.0 : player.plan.readFactor);
    if (path.announcedBandwidth == 0 && player.plan.announcesItsLink &&
        (player.plan.reading == Reading::kFloor || player.plan.reading == Reading::kAbove ||
         player.plan.reading == Reading::kBelow || player.plan.reading == Reading::kPulsing))
        path.announcedBandwidth = static_cast<uint32_t>(nominal);
    path.readerOverhead = m_Mix.thresholds.wireOverheadBytes;
    const PlayerPlan plan = player.plan;
    path.readRate = [this, plan](double now) { return ReadRate(plan, now); };
    // A reader well below the floor sits behind a small router queue (what
    // passes it drops); the others' links hold whatever reaches them.
    if (plan.reading == Reading::kSlow)
        path.linkRate = ReadRate(plan, 0.0);
    // On the wire: the queue ahead of the reader's link, 8 to 256 KiB, drawn
    // apart from the mix's own draws.
    std::mt19937_64 queueDraw(m_Mix.seed ^
                              (0x9ACE0000ULL + static_cast<uint64_t>(player.index) * 7919 + player.nextPort));
    path.queueBytes = static_cast<size_t>(std::uniform_int_distribution<int>(8, 256)(queueDraw)) * 1024;
    path.binaryAddress = player.address.binaryAddress;
    path.port = player.nextPort++;
    player.link = m_Transport.Connect(path);
    player.present = true;
    player.sentInit = false;
    player.registered = false;
    player.number = kNoPlayer;
    player.freeIds.clear();
    player.objects.clear();
    player.cycleMade = false;
    player.announced = 0;
    LinkRecord& record = m_Links[player.link];
    record.player = player.index;
    record.link = player.link;
    record.honest = player.plan.honest;
    record.capable = Capable(player.plan);
    // A reader whose own link takes well below the floor: the rule closes it
    // when at least the floor waits for it throughout its span.
    record.mustCloseWhenSlow = player.plan.reading == Reading::kSlow;
    record.connectAt = m_Now;
    record.secondStart = std::floor(m_Now) + 1.0;
    record.address = AddressText(SystemAddress{path.binaryAddress, path.port});
    for (const NetworkViewID& view : m_SceneViews)
        record.knownViews.insert(ViewKey(view));
}

void Model::Leave(Player& player)
{
    if (!player.present)
        return;
    m_Transport.PlayerLeave(player.link);
    player.present = false;
    if (LinkRecord* record = FindLink(player.link))
        record->leftAt = m_Now;
}

void Model::Lifecycle()
{
    for (Player& p : m_Players)
    {
        if (p.gone)
            continue;
        if (!p.joined && p.plan.joinAt <= m_Now)
        {
            p.joined = true;
            Join(p);
        }
        if (p.present && !p.left && p.plan.leaveAt <= m_Now)
        {
            p.left = true;
            Leave(p);
        }
        if (!p.present && p.left && !p.rejoined && p.plan.rejoinAt <= m_Now)
        {
            p.rejoined = true;
            Join(p);
        }
    }
}

LinkRecord* Model::FindLink(uint32_t link)
{
    auto found = m_Links.find(link);
    return found != m_Links.end() ? &found->second : nullptr;
}

LinkRecord* Model::LinkOf(const SystemAddress& address)
{
    const std::string text = AddressText(address);
    LinkRecord* found = nullptr;
    // Each connection of a player comes from a port of its own: what the
    // server takes from an address and port is that connection's, even once
    // the player left (its messages still on the way are taken after).
    for (auto& [link, record] : m_Links)
        if (record.address == text)
            found = &record;
    return found;
}

std::vector<uint8_t> Model::CallFrame(const std::string& name, const BitStream& arguments) const
{
    BitStream frame;
    const uint64_t now = static_cast<uint64_t>(m_Now * 1000.0);
    WriteRPCFrame(frame, name, &arguments, &now);
    return std::vector<uint8_t>(frame.GetData(), frame.GetData() + frame.GetNumberOfBytesUsed());
}

void Model::SendMessage(Player& player, std::vector<uint8_t> bytes, const MessageRecord& record, uint32_t sequence)
{
    MessageRecord stored = record;
    stored.sender = player.index;
    stored.sentAt = m_Now;
    stored.bytes = bytes.size();
    m_Records[MessageKey(player.index, sequence)] = stored;
    ++m_Messages;
    m_Transport.PlayerSend(player.link, std::move(bytes));
}

void Model::SendScriptCall(Player& player, const Kind& kind, int target, const NetworkViewID& view, size_t payload,
                           bool honest)
{
    const uint32_t sequence = NextSequence(player);
    BitStream arguments;
    ScriptRPCHeader header;
    header.viewID = view;
    header.mode = kind.mode;
    header.relayToOne = kind.relayToOne;
    header.target = kind.relayToOne ? target : kNoPlayer;
    if (!WriteScriptRPCHeader(arguments, header))
        return;
    arguments.WriteUInt32(kTagMagic);
    arguments.WriteUInt16(static_cast<uint16_t>(player.index));
    arguments.WriteUInt32(sequence);
    Fill(arguments, payload, sequence);
    MessageRecord record;
    record.shape = Shape::kScriptCall;
    record.mode = kind.mode;
    record.relayToOne = kind.relayToOne;
    record.target = target;
    record.honest = honest;
    record.view = view;
    SendMessage(player, CallFrame(kind.call, arguments), record, sequence);
}

void Model::HoldLocally(Player& player, const NetworkViewID& root, const NetworkViewID& child, bool made)
{
    // A player holds what it makes at once, and lets go of what it destroys
    // at once, as its own engine does.
    LinkRecord* record = FindLink(player.link);
    if (!record)
        return;
    for (const NetworkViewID& view : {root, child})
    {
        if (made)
        {
            record->knownViews.insert(ViewKey(view));
            record->destroyedHere.erase(ViewKey(view));
        }
        else
        {
            record->knownViews.erase(ViewKey(view));
            record->destroyedHere.insert(ViewKey(view));
        }
    }
}

bool Model::TakeIds(Player& player, NetworkViewID& root, NetworkViewID& child)
{
    if (player.freeIds.size() < 2)
        return false;
    root = NetworkViewID::Allocated(player.freeIds.back());
    player.freeIds.pop_back();
    child = NetworkViewID::Allocated(player.freeIds.back());
    player.freeIds.pop_back();
    return true;
}

void Model::SendInstantiate(Player& player, const NetworkViewID& root, const NetworkViewID& child, bool honest)
{
    const uint32_t sequence = NextSequence(player);
    NetworkInstantiateArgs args;
    args.group = 0;
    args.assetGUID[0] = kPrefabGUID.data[0];
    args.assetGUID[1] = kPrefabGUID.data[1];
    args.assetGUID[2] = kPrefabGUID.data[2];
    args.assetGUID[3] = kPrefabGUID.data[3];
    // The position carries the message's tag.
    args.position[0] = static_cast<float>(player.index);
    args.position[1] = static_cast<float>(sequence);
    args.position[2] = 1.0f;
    args.viewIDs = {root, child};
    BitStream arguments;
    if (!WriteNetworkInstantiateArgs(arguments, args))
        return;
    MessageRecord record;
    record.shape = Shape::kInstantiate;
    record.honest = honest;
    record.view = root;
    SendMessage(player, CallFrame(kRPCNetworkInstantiate, arguments), record, sequence);
}

void Model::RequestBatch(Player& player, bool honest)
{
    const uint32_t sequence = NextSequence(player);
    BitStream none;
    MessageRecord record;
    record.shape = Shape::kRequestBatch;
    record.honest = honest;
    SendMessage(player, CallFrame(kRPCRequestViewIDBatch, none), record, sequence);
}

void Model::SendDestroy(Player& player, const NetworkViewID& view, bool honest)
{
    const uint32_t sequence = NextSequence(player);
    BitStream arguments;
    if (!WriteNetworkDestroyArgs(arguments, view))
        return;
    MessageRecord record;
    record.shape = Shape::kDestroy;
    record.honest = honest;
    record.view = view;
    SendMessage(player, CallFrame(kRPCNetworkDestroy, arguments), record, sequence);
    m_DestroysSent[{player.link, ViewKey(view)}].push_back(MessageKey(player.index, sequence));
}

void Model::SendRemove(Player& player, const NetworkViewID& view)
{
    const uint32_t sequence = NextSequence(player);
    BitStream stream;
    WriteRemoveRPCs(stream, ::RemoveRPCs{player.number, view, 0xFFFFFFFFu});
    MessageRecord record;
    record.shape = Shape::kRemoveCalls;
    record.honest = player.plan.honest;
    record.view = view;
    SendMessage(player, std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed()),
                record, sequence);
}

void Model::SendState(Player& player, Object& object)
{
    const uint32_t sequence = NextSequence(player);
    BitStream stream;
    StateHeader header;
    header.timeMs = static_cast<uint64_t>(m_Now * 1000.0);
    header.initial = !object.sentInitial;
    header.viewID = object.root;
    if (!WriteStateHeader(stream, header))
        return;
    if (header.initial)
        object.record.clear();
    object.position.x += 0.5f;
    std::vector<uint8_t> next;
    {
        StatePacker packer(stream, &next, object.record.data(), object.record.size(), false);
        Vector3f position = object.position;
        Quaternionf rotation(0, 0, 0, 1);
        Vector3f scale(1, 1, 1);
        packer.SerializeVector3(position, 0.00001f);
        packer.SerializeQuaternion(rotation, 0.0001f);
        packer.SerializeVector3(scale, 0.00001f);
    }
    object.record.swap(next);
    object.sentInitial = true;
    MessageRecord record;
    record.shape = Shape::kState;
    record.honest = player.plan.honest;
    record.view = object.root;
    SendMessage(player, std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed()),
                record, sequence);
}

NetworkViewID Model::PickView(Player& player, bool honest)
{
    // Honest calls name a scene view, an own object or another honest
    // player's object the player holds; others name anything.
    std::vector<NetworkViewID> choices = m_SceneViews;
    for (const Object& object : player.objects)
        choices.push_back(object.root);
    if (LinkRecord* record = FindLink(player.link))
        for (uint64_t key : record->knownViews)
        {
            auto view = m_ServerViews.find(key);
            if (view == m_ServerViews.end() || view->second.owner < 0)
                continue;
            if (honest && !m_Players[static_cast<size_t>(view->second.owner)].plan.honest)
                continue;
            NetworkViewID id;
            id.type = NetworkViewID::kAllocated;
            id.id = static_cast<uint32_t>(key);
            choices.push_back(id);
        }
    const size_t pick = static_cast<size_t>(player.sequence * 2654435761u) % choices.size();
    return choices[pick];
}

void Model::Read(Player& player)
{
    if (!player.present)
        return;
    LinkRecord* record = FindLink(player.link);
    for (const ModelTransport::Taken& taken : m_Transport.TakeDelivered(player.link))
        if (record)
            OnRead(player, *record, taken);
    if (m_Transport.WasDropped(player.link))
    {
        player.present = false;
        if (record && record->closedAt < 0)
        {
            record->closedAt = m_Now;
            record->closedByServer = m_Transport.DroppedByServer(player.link);
            if (record->closedByServer)
                m_Closed.push_back(player.link);
            if (record->honest && record->capable && record->closedByServer)
            {
                std::string why;
                for (const LogCapture::Entry& entry : m_Log.Entries())
                    if (entry.message.find(record->address) != std::string::npos &&
                        entry.message.find("Closed") != std::string::npos)
                        why = ": " + entry.message;
                // A reader that pulses takes its average only while ENet
                // keeps pace with it; one the slow-reader rule closed as
                // README words it (over its last span, by what the transport
                // saw) was not at the floor.
                const bool fellUnderRule = player.plan.reading == Reading::kPulsing &&
                                           why.find("did not take what was sent to it: it took") != std::string::npos &&
                                           RuleCloses(*record);
                if (!fellUnderRule)
                    Fail("honest player " + std::to_string(player.index) + " (" + ReadingName(player.plan.reading) +
                         ", rtt " + std::to_string(player.plan.roundTrip) + ") was closed by the server" + why);
            }
        }
        // A player the server closed does not come back.
        player.gone = true;
    }
}

void Model::Act(Player& player)
{
    if (!player.present || !m_Transport.IsConnected(player.link))
        return;
    if (!player.sentInit)
    {
        player.sentInit = true;
        BitStream init;
        WriteClientInit(init);
        const uint32_t sequence = NextSequence(player);
        MessageRecord record;
        record.shape = Shape::kClientInit;
        record.honest = player.plan.honest;
        SendMessage(player, std::vector<uint8_t>(init.GetData(), init.GetData() + init.GetNumberOfBytesUsed()), record,
                    sequence);
        return;
    }
    if (!player.registered || m_Now >= m_Mix.activeSeconds)
        return;
    if (player.plan.honest)
        HonestPlay(player);
    for (size_t i = 0; i < player.plan.activities.size(); ++i)
        Attack(player, player.plan.activities[i], player.carries[i]);
}

void Model::HonestPlay(Player& player)
{
    const PlayerPlan& plan = player.plan;
    const double dt = 1.0 / m_Mix.frameRate;
    const size_t callKind = [&] {
        for (size_t i = 0; i < m_Kinds.size(); ++i)
            if (m_Kinds[i].shape == Shape::kScriptCall && m_Kinds[i].mode == kRPCModeOthers && !m_Kinds[i].relayToOne)
                return i;
        return size_t(0);
    }();
    // A builder's buffered calls, for the server alone, kept for later players.
    if (!player.built && plan.buildCalls > 0)
    {
        player.built = true;
        for (const Kind& kind : m_Kinds)
            if (kind.shape == Shape::kScriptCall && kind.mode == (kRPCModeServer | kRPCModeFlagBuffered))
            {
                for (size_t i = 0; i < plan.buildCalls; ++i)
                    SendScriptCall(player, kind, -1, m_SceneViews.front(), plan.buildBytes, true);
                break;
            }
    }
    if (!player.largeSent && plan.largeCall > 0 && m_Now >= plan.largeAt)
    {
        player.largeSent = true;
        SendScriptCall(player, m_Kinds[callKind], -1, m_SceneViews.front(), plan.largeCall, true);
    }
    player.callCarry += plan.callsPerSecond * dt;
    while (player.callCarry >= 1.0)
    {
        player.callCarry -= 1.0;
        // Now and then (every few seconds) a burst of calls at once.
        int burst = 1;
        if (plan.callBurst > 0 && m_Now >= player.nextBurst)
        {
            burst = plan.callBurst;
            player.nextBurst = m_Now + 3.0 + static_cast<double>(player.sequence % 5);
        }
        for (int b = 0; b < burst; ++b)
        {
            // Mostly to the others; now and then buffered, or to one player.
            const uint32_t choice = player.sequence % 10;
            const Kind* kind = &m_Kinds[callKind];
            int target = -1;
            if (choice == 3 || choice == 7)
                for (const Kind& each : m_Kinds)
                    if (each.shape == Shape::kScriptCall && each.mode == (kRPCModeAll | kRPCModeFlagBuffered))
                        kind = &each;
            if (choice == 5)
            {
                std::vector<int> others;
                for (const Player& other : m_Players)
                    if (other.index != player.index && other.registered && other.present)
                        others.push_back(other.number);
                if (!others.empty())
                {
                    target = others[player.sequence % others.size()];
                    for (const Kind& each : m_Kinds)
                        if (each.shape == Shape::kScriptCall && each.relayToOne && each.mode == kRPCModeOnePlayer)
                            kind = &each;
                }
            }
            SendScriptCall(player, *kind, target, PickView(player, true), plan.callBytes, true);
        }
    }
    // Objects made now and then, their states sent, destroyed (their
    // buffered calls removed first, as a game does) a few seconds later.
    if (plan.objectEvery > 0)
    {
        if (player.nextObject == 0)
            player.nextObject = m_Now + plan.objectEvery / 2;
        if (m_Now >= player.nextObject && player.objects.size() < 3)
        {
            player.nextObject = m_Now + plan.objectEvery;
            Object object;
            if (!TakeIds(player, object.root, object.child))
                RequestBatch(player, true);
            else
            {
                object.destroyAt = m_Now + 2.0 * plan.objectEvery;
                object.nextState = m_Now + 0.5;
                SendInstantiate(player, object.root, object.child, true);
                HoldLocally(player, object.root, object.child, true);
                player.objects.push_back(object);
            }
        }
        for (auto object = player.objects.begin(); object != player.objects.end();)
        {
            if (m_Now >= object->destroyAt)
            {
                SendRemove(player, object->root);
                SendDestroy(player, object->root, true);
                HoldLocally(player, object->root, object->child, false);
                object = player.objects.erase(object);
                continue;
            }
            if (plan.statesPerSecond > 0 && m_Now >= object->nextState)
            {
                object->nextState = m_Now + 1.0 / plan.statesPerSecond;
                SendState(player, *object);
            }
            ++object;
        }
    }
}

void Model::Attack(Player& player, const Activity& activity, double& carry)
{
    if (m_Now < activity.from || m_Now >= activity.until)
        return;
    const double dt = 1.0 / m_Mix.frameRate;
    carry += activity.perSecond * dt;
    int count = static_cast<int>(carry);
    carry -= count;
    std::mt19937_64& random = player.random;
    if (activity.burst > 0 && std::uniform_real_distribution<double>(0, 1)(random) < activity.burstChance)
        count += activity.burst;
    // A sender whose upload is full waits, as its own engine's would.
    if (m_Transport.CountUnsent(player.link) > std::max(64.0 * 1024, player.plan.uploadRate * 0.25))
        return;
    const Kind& kind = m_Kinds[activity.kind];
    const auto size = [&] {
        return std::uniform_int_distribution<size_t>(activity.smallest,
                                                     std::max(activity.smallest, activity.largest))(random);
    };
    const auto targetNumber = [&]() -> int {
        if (activity.target >= 0 && static_cast<size_t>(activity.target) < m_Players.size())
            return m_Players[static_cast<size_t>(activity.target)].number;
        return static_cast<int>(random() % (m_Players.size() + 2));
    };
    for (int c = 0; c < count; ++c)
    {
        switch (kind.shape)
        {
        case Shape::kScriptCall:
        case Shape::kServerOnlyCall:
            if (kind.shape == Shape::kScriptCall && kind.call == kModelCall)
                SendScriptCall(player, kind, targetNumber(), PickView(player, false), size(), false);
            else
            {
                // A call the model has no shape for: a script call's header
                // and bytes.
                const uint32_t sequence = NextSequence(player);
                BitStream arguments;
                ScriptRPCHeader header;
                header.viewID = PickView(player, false);
                header.mode = kind.mode;
                WriteScriptRPCHeader(arguments, header);
                Fill(arguments, size(), static_cast<uint32_t>(random()));
                MessageRecord record;
                record.shape = kind.shape;
                SendMessage(player, CallFrame(kind.call, arguments), record, sequence);
            }
            break;
        case Shape::kInstantiate:
        {
            NetworkViewID root;
            NetworkViewID child;
            if (activity.cycle)
            {
                // One object made and destroyed over and over with its two IDs.
                if (player.cycleRoot.IsUnassigned() && !TakeIds(player, player.cycleRoot, player.cycleChild))
                    break;
                if (player.cycleMade)
                {
                    SendDestroy(player, player.cycleRoot, false);
                    HoldLocally(player, player.cycleRoot, player.cycleChild, false);
                }
                else
                {
                    SendInstantiate(player, player.cycleRoot, player.cycleChild, false);
                    HoldLocally(player, player.cycleRoot, player.cycleChild, true);
                }
                player.cycleMade = !player.cycleMade;
                break;
            }
            if (TakeIds(player, root, child))
            {
                SendInstantiate(player, root, child, false);
                HoldLocally(player, root, child, true);
            }
            else
            {
                RequestBatch(player, false);
            }
            break;
        }
        case Shape::kDestroy:
        {
            NetworkViewID view = PickView(player, false);
            if (activity.phantom && !player.freeIds.empty())
            {
                // IDs of its own batches that no object holds.
                view = NetworkViewID::Allocated(player.freeIds[player.phantomNext++ % player.freeIds.size()]);
            }
            SendDestroy(player, view, false);
            break;
        }
        case Shape::kRequestBatch:
        {
            RequestBatch(player, false);
            break;
        }
        case Shape::kState:
        {
            // States for its own object, or for a view it does not own.
            if (!player.objects.empty())
                SendState(player, player.objects.front());
            else
            {
                Object stranger;
                stranger.root = PickView(player, false);
                SendState(player, stranger);
            }
            break;
        }
        case Shape::kRemoveCalls: SendRemove(player, PickView(player, false)); break;
        case Shape::kClientInit:
        {
            BitStream init;
            WriteClientInit(init);
            const uint32_t sequence = NextSequence(player);
            MessageRecord record;
            record.shape = Shape::kClientInit;
            SendMessage(player, std::vector<uint8_t>(init.GetData(), init.GetData() + init.GetNumberOfBytesUsed()),
                        record, sequence);
            break;
        }
        case Shape::kRaw:
        {
            std::vector<uint8_t> bytes(std::max<size_t>(1, size()));
            // Random at its head (what a parser reads first), a pattern after.
            for (size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = i < 32 ? static_cast<uint8_t>(random()) : static_cast<uint8_t>(i);
            bytes[0] = kind.identifier;
            const uint32_t sequence = NextSequence(player);
            MessageRecord record;
            record.shape = Shape::kRaw;
            SendMessage(player, std::move(bytes), record, sequence);
            break;
        }
        case Shape::kAnnounce:
        {
            // Past what ENet lets one connection announce, more would only be
            // sent again and again.
            const size_t announced = size();
            if (player.announced + announced > 1024 * 1024 + ModelTransport::kFragmentBytes)
                break;
            player.announced += announced;
            m_Transport.PlayerSendFirstFragment(player.link, announced);
            break;
        }
        }
    }
}

// ---- What the server took, handed over, and let go of

bool Model::ViewLiveAtServer(const NetworkViewID& view, bool& certain) const
{
    certain = true;
    if (view.IsScene())
        return std::find(m_SceneViews.begin(), m_SceneViews.end(), view) != m_SceneViews.end();
    auto found = m_ServerViews.find(ViewKey(view));
    if (found == m_ServerViews.end())
    {
        certain = false;
        return false;
    }
    certain = found->second.certain;
    return found->second.madeAt >= 0 && found->second.destroyedAt < 0;
}

void Model::CountBuffered(uint64_t key, MessageRecord& message)
{
    // The buffer by README's caps: an honest call is surely in it while no
    // cap could have been reached by anyone.
    std::pair<size_t, size_t>& own =
        m_BufferedByAddress[m_Players[static_cast<size_t>(message.sender)].address.binaryAddress];
    ++own.first;
    own.second += message.bytes;
    ++m_BufferedUpperCalls;
    m_BufferedUpperBytes += message.bytes;
    if (message.honest && message.viewCertain && own.first <= kBufferCallsPerAddress &&
        own.second <= kBufferBytesPerAddress && m_BufferedUpperCalls <= kBufferCallsFromPlayers &&
        m_BufferedUpperBytes <= kBufferBytesFromPlayers)
    {
        message.surelyBuffered = true;
        m_SurelyBuffered.push_back(key);
    }
}

void Model::OnHandling(const NetworkPacket* packet)
{
    if (!packet)
        m_HandlingPlayer = -1;
    const uint32_t address = packet ? packet->systemAddress.binaryAddress : 0;
    if (m_LineCauses.empty() || m_LineCauses.back().address != address || !m_LineCauses.back().server)
        m_LineCauses.push_back({m_Log.Size(), address, true});
}

void Model::OnTaken(const NetworkPacket& packet)
{
    LinkRecord* from = LinkOf(packet.systemAddress);
    const int identifier = packet.GetIdentifier();
    // Its client initialisation makes it a player only as it is handled:
    // what the server sends for that is its own.
    m_HandlingPlayer = from && from->joinedAt >= 0 && !from->departureTaken ? from->player : -1;
    if (from && (identifier == kPacketDisconnectionNotification || identifier == kPacketConnectionLost))
        from->departureTaken = true;
    if (from && from->arrivedUntaken > 0 && identifier != kPacketNewIncomingConnection &&
        identifier != kPacketConnectionLost && identifier != kPacketDisconnectionNotification)
        --from->arrivedUntaken;
    const Parsed parsed = ParsePacket(packet.GetData(), packet.GetLength());
    // What the server sends while it handles this is this message's doing.
    m_Handling = parsed.key;
    if (packet.GetIdentifier() == kPacketClientInit && from && from->joinedAt < 0)
    {
        from->joinedAt = m_Now;
        from->joinedOrder = ++m_Events;
        // The honest buffered calls it must be replayed, in buffer order.
        for (uint64_t key : m_SurelyBuffered)
        {
            const MessageRecord& call = m_Records[key];
            if (call.removedAt < 0)
                from->replayExpected.push_back(key);
            if (m_Trace == from->player)
                std::fprintf(stderr, "%.3f %d is due %d/%u\n", m_Now, from->player, SenderOf(key),
                             static_cast<uint32_t>(key));
        }
        return;
    }
    if (!from)
        return;
    const int sender = from->player;
    // A destruction and a removal carry no tag: what they do at the server
    // is known from what they name.
    if (parsed.what == Parsed::kDestroy)
    {
        // What the server sends for it is that destruction's doing.
        if (auto sent = m_DestroysSent.find({from->link, ViewKey(parsed.view)});
            sent != m_DestroysSent.end() && !sent->second.empty())
        {
            m_Handling = sent->second.front();
            sent->second.pop_front();
        }
        if (m_Trace >= 0)
            std::fprintf(stderr, "%.3f took %d's destroy of %s\n", m_Now, sender, parsed.view.ToString().c_str());
        auto view = m_ServerViews.find(ViewKey(parsed.view));
        if (view != m_ServerViews.end() && view->second.owner == sender && view->second.destroyedAt < 0)
        {
            // The view's object goes, with its child when it is the root.
            const uint64_t object = view->second.object;
            const bool root = view->second.root;
            const uint64_t order = ++m_Events;
            std::set<uint64_t> ended;
            for (auto& [link, record] : m_Links)
                if (record.joinedAt >= 0 && record.closedAt < 0 && record.leftAt < 0 && record.player != sender)
                {
                    record.endsInLane[sender].insert(ViewKey(parsed.view));
                    BehindInLane(record, sender);
                }
            for (auto& [each, made] : m_ServerViews)
                if (each == ViewKey(parsed.view) ||
                    (root && made.owner == sender && made.object == object && made.destroyedAt < 0))
                {
                    made.destroyedAt = m_Now;
                    made.destroyedOrders.push_back(order);
                    ended.insert(each);
                }
            ExcuseCallsOnEnded(sender, ended);
        }
        return;
    }
    if (parsed.what == Parsed::kRemoveCalls)
    {
        for (uint64_t each : m_SurelyBuffered)
        {
            MessageRecord& call = m_Records[each];
            // An instantiation is buffered under the unassigned view ID, so
            // only a removal naming no view takes it out.
            const NetworkViewID buffered = call.shape == Shape::kInstantiate ? NetworkViewID() : call.view;
            if (call.sender == sender && (parsed.view.IsUnassigned() || buffered == parsed.view) && call.removedAt < 0)
                call.removedAt = m_Now;
        }
        std::erase_if(m_SurelyBuffered, [&](uint64_t each) { return m_Records[each].removedAt >= 0; });
        return;
    }
    // Its objects' states may wait in its lanes beside its calls.
    if (parsed.what == Parsed::kState)
        for (auto& [link, record] : m_Links)
            if (record.joinedAt >= 0 && record.player != sender)
            {
                ++record.statesInLane[sender];
                BehindInLane(record, sender);
            }
    uint64_t key = parsed.key;
    if (key == 0)
        return;
    auto found = m_Records.find(key);
    if (found == m_Records.end())
        return;
    MessageRecord& message = found->second;
    message.tookAt = m_Now;
    message.tookOrder = ++m_Events;
    message.fromLink = from->link;
    // The server takes each connection's messages in turn within a frame's
    // budget: an honest message waits in its incoming queue a frame or two
    // however many others flood it.
    if (message.honest && message.arrivedAt >= 0 && m_Frames > message.arrivedFrame + 2 + message.arrivedAhead)
        Fail("honest player " + std::to_string(sender) + "'s message waited " +
             std::to_string(m_Frames - message.arrivedFrame) + " frames (" + std::to_string(m_Now - message.arrivedAt) +
             " s) for the server to take it, with " + std::to_string(message.arrivedAhead) + " of its own ahead of it");
    // Who it must reach live: the players the server holds now, by its mode.
    const auto players = [&](std::vector<uint32_t>& out, int only) {
        for (auto& [link, record] : m_Links)
            if (record.joinedAt >= 0 && record.closedAt < 0 && record.leftAt < 0 && record.player != sender &&
                m_Transport.ServerHolds(link) &&
                (only < 0 || m_Players[static_cast<size_t>(record.player)].number == only))
                out.push_back(link);
    };
    if (parsed.what == Parsed::kScriptCall)
    {
        bool certain = false;
        const bool live = ViewLiveAtServer(message.view, certain);
        const ScriptRPCMode target = GetScriptRPCTarget(message.mode);
        message.passedOn =
            live && certain && !message.relayToOne && (target == kRPCModeOthers || target == kRPCModeAll);
        if (message.relayToOne)
            message.passedOn = true;
        if (message.passedOn && message.honest)
            players(message.expected, message.relayToOne ? message.target : -1);
        if (IsScriptRPCBuffered(message.mode) && !message.relayToOne && live)
            message.mayBeBuffered = true;
        message.viewCertain = certain;
        message.viewLive = live;
        if (auto made = m_ServerViews.find(ViewKey(message.view));
            made != m_ServerViews.end() && made->second.destroyedAt < 0 && made->second.owner != sender)
            message.madeBy = made->second.object;
    }
    else if (parsed.what == Parsed::kInstantiate)
    {
        // An instantiation that cannot be buffered is not made; nor one of a
        // player whose lane to any receiver is full, which a receiver that
        // reads below the floor may leave so: made surely only while every
        // receiver reads at the floor or faster.
        bool allTake = true;
        const Thresholds& o = m_Mix.thresholds;
        size_t mayHold = 0;
        size_t copies = 0;
        for (auto& [link, record] : m_Links)
        {
            if (record.player == sender)
                continue;
            if (record.joinedAt >= 0 && record.closedAt < 0 && record.leftAt < 0 && m_Transport.ServerHolds(link))
            {
                ++copies;
                if (!record.capable || NearLaneCap(record, sender, message.bytes))
                    allTake = false;
            }
            mayHold += MayWaitInLane(record, sender, o.overheadBytes, UINT64_MAX);
        }
        // Nor one whose copies may take its player past its share of the
        // pool, over the most holders there can be (each connection's own
        // lane and each player); a quarter left for what the model cannot see.
        const size_t share = o.poolBytes / std::max<size_t>(1, m_Links.size() + m_Players.size());
        if (4 * (mayHold + std::max<size_t>(1, copies) * (message.bytes + o.overheadBytes)) > 3 * share)
            allTake = false;
        message.mayBeBuffered = true;
        message.viewCertain = allTake;
        CountBuffered(key, message);
        if (message.honest && message.surelyBuffered && allTake)
        {
            message.passedOn = true;
            players(message.expected, -1);
        }
        for (const NetworkViewID& view : parsed.views)
        {
            ServerView& made = m_ServerViews[ViewKey(view)];
            made.owner = sender;
            made.link = from->link;
            made.madeAt = m_Now;
            made.object = message.tookOrder;
            made.root = &view == &parsed.views.front();
            made.destroyedAt = -1;
            made.certain = message.honest && message.surelyBuffered && allTake;
        }
    }
    if (message.mayBeBuffered && parsed.what != Parsed::kInstantiate)
        CountBuffered(key, message);
    // A receiver for which the sender's own backlog nears its lane's cap (a
    // large message of its own ENet lets out slowly ahead of it) may be left
    // out: that is its own backlog's doing.
    std::erase_if(message.expected, [&](uint32_t link) {
        const LinkRecord* to = FindLink(link);
        return to && NearLaneCap(*to, sender, message.bytes);
    });
    // A lane's credit is spent as the server queues what its player
    // caused (at most once a receiver): what it does not cover, behind calls
    // still waiting, is that player's own burst, so the lane has left its
    // share and those calls wait their turn.
    const auto wire = static_cast<double>(message.bytes + m_Mix.thresholds.wireOverheadBytes);
    const auto spend = [&](LinkRecord& to) {
        if (to.spentAtTake.count(key) != 0)
            return;
        auto credit = to.credit.find(sender);
        const double has = credit != to.credit.end() ? credit->second : m_Mix.thresholds.sparseBytes;
        if (has >= wire)
        {
            to.credit[sender] = has - wire;
            to.spentAtTake.insert(key);
            return;
        }
        for (const auto& [each, waiting] : to.pending)
            if (SenderOf(each) == sender && waiting.sparse)
                to.sparseCalls.erase(each);
    };
    // What may wait in the sender's lane to each receiver now.
    if (parsed.what == Parsed::kInstantiate ||
        (parsed.what == Parsed::kScriptCall && (message.relayToOne || message.viewLive || !message.viewCertain)))
    {
        std::vector<uint32_t> reach;
        players(reach, message.relayToOne ? message.target : -1);
        for (uint32_t link : reach)
            if (LinkRecord* to = FindLink(link))
            {
                to->maybeInLane[sender][key] = message.bytes;
                spend(*to);
            }
    }
    if (m_Trace >= 0)
        std::fprintf(stderr, "%.3f took %d/%u (%s %s, view %s) for %zu players\n", m_Now, sender,
                     static_cast<uint32_t>(key), parsed.name.c_str(), std::to_string(message.mode).c_str(),
                     message.view.ToString().c_str(), message.expected.size());
    // What any player's message may have queued for a receiver: the room
    // may be kept for the largest of them.
    if ((parsed.what == Parsed::kScriptCall || parsed.what == Parsed::kInstantiate) && message.expected.empty())
    {
        std::vector<uint32_t> maybe;
        players(maybe, message.relayToOne ? message.target : -1);
        for (uint32_t link : maybe)
            if (LinkRecord* to = FindLink(link))
                to->maybeQueued[key] = {message.bytes, m_Now};
    }
    for (uint32_t link : message.expected)
        if (LinkRecord* to = FindLink(link))
            to->maybeQueued[key] = {message.bytes, m_Now};
    // Honest messages wait for the window of each receiver they must reach.
    for (uint32_t link : message.expected)
        if (LinkRecord* to = FindLink(link))
        {
            LinkRecord::Pending pending;
            pending.since = m_Now;
            pending.bytes = message.bytes;
            // Its player's calls still waiting for this reader go first, and
            // whatever else of its may wait in its lane: calls the model is
            // not sure reach this reader, its states and destructions.
            const size_t overhead = m_Mix.thresholds.wireOverheadBytes;
            auto mayWait = to->maybeInLane.find(sender);
            bool callsAhead = false;
            for (const auto& [each, waiting] : to->pending)
                if (SenderOf(each) == sender)
                {
                    callsAhead = true;
                    if (mayWait == to->maybeInLane.end() || mayWait->second.count(each) == 0)
                        pending.ahead += waiting.bytes + overhead;
                }
            pending.ahead += MayWaitInLane(*to, sender, overhead, key);
            auto by = to->relayHandedBy.find(sender);
            pending.othersHanded = to->relayHanded - (by != to->relayHandedBy.end() ? by->second : 0);
            // Alone in its lane (no call, destruction or state of its
            // player's before it) and within its credit, for a reader past
            // its replay: it goes ahead of the backlogged lanes.
            auto lane = to->maybeInLane.find(sender);
            spend(*to);
            auto ends = to->endsInLane.find(sender);
            auto states = to->statesInLane.find(sender);
            pending.sparse = !callsAhead && (lane == to->maybeInLane.end() || lane->second.size() <= 1) &&
                             (ends == to->endsInLane.end() || ends->second.empty()) &&
                             (states == to->statesInLane.end() || states->second == 0) &&
                             to->spentAtTake.count(key) != 0 && to->firstOtherHanded >= 0 &&
                             to->replayTaken >= to->replayExpected.size();
            if (pending.sparse)
                to->sparseCalls.insert(key);
            to->pending[key] = pending;
        }
}

void Model::BehindInLane(LinkRecord& to, int sender)
{
    for (const auto& [each, waiting] : to.pending)
        if (SenderOf(each) == sender && waiting.sparse)
            to.sparseCalls.erase(each);
}

void Model::OnHanded(uint32_t link, const std::vector<uint8_t>& data, bool reliable, uint64_t token)
{
    LinkRecord* to = FindLink(link);
    if (!to)
        return;
    const Parsed parsed = ParsePacket(data.data(), data.size());
    to->handedFrame = m_Frames;
    if (m_Trace == to->player)
        std::fprintf(stderr, "%.3f handed to %d: %zu bytes, key %d/%u, held %zu\n", m_Now, to->player, data.size(),
                     SenderOf(parsed.key), static_cast<uint32_t>(parsed.key), to->heldData);
    LinkRecord::Held held;
    held.bytes = data.size();
    held.key = parsed.key;
    const MessageRecord* message = nullptr;
    if (parsed.key != 0)
    {
        auto found = m_Records.find(parsed.key);
        if (found != m_Records.end())
            message = &found->second;
    }
    const bool replay = message && message->tookAt >= 0 && to->joinedAt >= 0 && message->tookOrder < to->joinedOrder;
    if (m_Trace == to->player)
        std::fprintf(stderr, "  what %d replay %d (message %d took %.3f order %llu, joined %.3f order %llu)\n",
                     static_cast<int>(parsed.what), replay, message != nullptr, message ? message->tookAt : -1.0,
                     static_cast<unsigned long long>(message ? message->tookOrder : 0), to->joinedAt,
                     static_cast<unsigned long long>(to->joinedOrder));
    if (message && !replay)
        held.origin = message->sender;
    // What a newcomer is replayed is what the buffer held as it came: at
    // most 1,000 of an address's messages, 5,000 of all players'.
    if (message && replay && message->sender >= 0)
    {
        const uint32_t address = m_Players[static_cast<size_t>(message->sender)].address.binaryAddress;
        const size_t fromAddress = ++to->replayedByAddress[address];
        ++to->replayed;
        if ((fromAddress > 1000 || to->replayed > 5000) && m_Failure.empty())
            Fail("player " + std::to_string(to->player) + " was replayed " + std::to_string(fromAddress) +
                 " buffered messages of player " + std::to_string(message->sender) + "'s address, " +
                 std::to_string(to->replayed) + " in all: more than the buffer holds");
    }
    if (!reliable && parsed.what == Parsed::kState)
        if (auto asked = to->ownStateAsked.find(ViewKey(parsed.view)); asked != to->ownStateAsked.end())
        {
            if (!asked->second && m_Failure.empty())
                Fail("player " + std::to_string(to->player) + " was handed a state of the server's view " +
                     parsed.view.ToString() +
                     " asked for before the last one of that view it was handed: it waited beside a newer one");
            asked->second = false;
        }
    if (reliable)
    {
        to->held[token] = held;
        to->heldData += held.bytes;
        to->heldSizes.insert(held.bytes);
        CheckWindowTop(*to);
    }
    // What reaches the window leaves the pool (a replay never was in it).
    if (!replay)
        m_QueuedMost -= static_cast<long long>(data.size() + m_Mix.thresholds.overheadBytes);
    if (replay)
    {
        to->anyReplayHanded = true;
        to->lastReplayHanded = m_Now;
    }
    else if (to->firstOtherHanded < 0 && parsed.what != Parsed::kPlayerInit && to->joinedAt >= 0)
        to->firstOtherHanded = m_Now;
    if (parsed.what == Parsed::kState)
    {
        auto made = m_ServerViews.find(ViewKey(parsed.view));
        if (made != m_ServerViews.end())
            if (size_t& states = to->statesInLane[made->second.owner]; states > 0)
                --states;
    }
    if (parsed.what == Parsed::kDestroy)
    {
        auto made = m_ServerViews.find(ViewKey(parsed.view));
        if (made != m_ServerViews.end())
        {
            std::multiset<uint64_t>& ends = to->endsInLane[made->second.owner];
            if (auto end = ends.find(ViewKey(parsed.view)); end != ends.end())
                ends.erase(end);
        }
    }
    // The server's own sends, the largest of the last second.
    if (parsed.key == 0 || !message)
    {
        if (m_Now - to->ownLatelySince > 1.0)
        {
            to->ownLately = 0;
            to->ownLatelySince = m_Now;
        }
        to->ownLately = std::max(to->ownLately, data.size());
    }
    if (!message || replay)
        return;
    to->maybeQueued.erase(parsed.key);
    if (auto lane = to->maybeInLane.find(message->sender); lane != to->maybeInLane.end())
        lane->second.erase(parsed.key);
    // A relay of a player's message: when it was taken, when handed over.
    if (message->tookAt >= 0 && (parsed.what == Parsed::kScriptCall || parsed.what == Parsed::kInstantiate))
    {
        to->entries.push_back({parsed.key, message->sender, message->tookAt, m_Now, message->tookOrder, ++m_Events,
                               data.size(), parsed.what == Parsed::kScriptCall});
        if (parsed.what == Parsed::kInstantiate)
            to->madeHanded[message->tookOrder] = to->entries.back().handedOrder;
    }
    const uint64_t wire = data.size() + m_Mix.thresholds.wireOverheadBytes;
    auto pending = to->pending.find(parsed.key);
    if (pending != to->pending.end())
    {
        // One turn of the lanes: each other origin's lane is served at
        // most a turn's bytes and one message ahead of it.
        const Thresholds& o = m_Mix.thresholds;
        auto by = to->relayHandedBy.find(message->sender);
        const uint64_t othersNow = to->relayHanded - (by != to->relayHandedBy.end() ? by->second : 0);
        const uint64_t others = othersNow - pending->second.othersHanded;
        size_t largest = 0;
        for (const PlayerPlan& p : m_Mix.players)
            for (const Activity& a : p.activities)
                largest = std::max(largest, a.largest);
        // As many turns as its lane's bytes ahead of it and its own take,
        // and one more; each other lane a turn's bytes and a message a turn.
        const uint64_t ahead = pending->second.ahead + wire;
        const uint64_t turns = (ahead + o.quantumBytes - 1) / o.quantumBytes + 1;
        const uint64_t turn =
            (m_Players.size() + 1) * (turns * o.quantumBytes + largest + kCallFrameBytes + o.wireOverheadBytes);
        if (!pending->second.waitedWithRoom.empty())
            Fail(pending->second.waitedWithRoom + ", and went at last");
        if (others > turn)
            Fail("honest player " + std::to_string(message->sender) + "'s call to player " +
                 std::to_string(to->player) + " waited while " + std::to_string(others) +
                 " bytes of other players' calls went ahead of it, more than a turn of the lanes (" +
                 std::to_string(turn) + ")");
        to->pending.erase(pending);
    }
    to->relayHanded += wire;
    to->relayHandedBy[message->sender] += wire;
    if (to->spentAtTake.erase(parsed.key) != 0)
        return;
    if (auto credit = to->credit.find(message->sender); credit != to->credit.end())
        credit->second -= static_cast<double>(wire);
    else
        to->credit[message->sender] = static_cast<double>(m_Mix.thresholds.sparseBytes) - static_cast<double>(wire);
}

void Model::OnReleased(uint32_t link, uint64_t token, bool sent)
{
    LinkRecord* to = FindLink(link);
    if (!to)
        return;
    auto held = to->held.find(token);
    if (held == to->held.end())
        return;
    if (sent)
    {
        to->tookThisSecond += held->second.bytes + m_Mix.thresholds.wireOverheadBytes;
        to->tookCostThisSecond += held->second.bytes + m_Mix.thresholds.overheadBytes;
        ++to->tookMessages;
    }
    to->heldData -= held->second.bytes;
    to->heldSizes.erase(to->heldSizes.find(held->second.bytes));
    to->held.erase(held);
}

void Model::OnRead(Player& player, LinkRecord& record, const ModelTransport::Taken& taken)
{
    const Parsed parsed = ParsePacket(taken.data->data(), taken.data->size());
    if (m_Trace == player.index)
        std::fprintf(stderr, "%.3f %d read %zu bytes, key %d/%u%s%s %s\n", m_Now, player.index, taken.data->size(),
                     SenderOf(parsed.key), static_cast<uint32_t>(parsed.key), taken.reliable ? "" : " unreliable",
                     parsed.what == Parsed::kDestroy ? " destroy" : "", parsed.view.ToString().c_str());
    if (parsed.what == Parsed::kPlayerInit)
    {
        player.registered = true;
        player.number = parsed.init.player;
        record.registeredAt = m_Now;
        for (uint32_t batch : parsed.init.batches)
            for (uint32_t id = batch * parsed.init.batchSize; id < (batch + 1) * parsed.init.batchSize; ++id)
                if (id != 0)
                    player.freeIds.push_back(id);
        std::reverse(player.freeIds.begin(), player.freeIds.end());
        return;
    }
    if (parsed.what == Parsed::kBatch)
    {
        for (uint32_t id = parsed.batch * 50; id < (parsed.batch + 1) * 50; ++id)
            player.freeIds.insert(player.freeIds.begin(), id);
        return;
    }
    const MessageRecord* message = nullptr;
    if (parsed.key != 0)
    {
        auto found = m_Records.find(parsed.key);
        if (found != m_Records.end())
            message = &found->second;
    }
    const bool replay =
        message && message->tookAt >= 0 && record.joinedAt >= 0 && message->tookOrder < record.joinedOrder;
    // Its replay comes first, whole and in order (what its player removed
    // meanwhile may be left out).
    if (taken.reliable && !replay)
        while (record.replayTaken < record.replayExpected.size() &&
               m_Records[record.replayExpected[record.replayTaken]].removedAt >= 0)
            ++record.replayTaken;
    if (taken.reliable && record.replayTaken < record.replayExpected.size())
    {
        if (!replay && record.joinedAt >= 0)
        {
            const MessageRecord& due = m_Records[record.replayExpected[record.replayTaken]];
            Fail("player " + std::to_string(player.index) + " took a message that is not of its replay before the " +
                 std::to_string(record.replayExpected.size() - record.replayTaken) +
                 " buffered calls still due to it (the next: player " + std::to_string(due.sender) + "'s, mode " +
                 std::to_string(due.mode) + " on " + due.view.ToString() + ", taken at " + std::to_string(due.tookAt) +
                 " s)");
        }
        if (replay && message->surelyBuffered)
        {
            while (record.replayTaken < record.replayExpected.size() &&
                   record.replayExpected[record.replayTaken] != parsed.key)
            {
                const MessageRecord& skipped = m_Records[record.replayExpected[record.replayTaken]];
                if (skipped.removedAt < 0)
                {
                    Fail("player " + std::to_string(player.index) + "'s replay left out or reordered a buffered call");
                    break;
                }
                ++record.replayTaken;
            }
            if (record.replayTaken < record.replayExpected.size())
                ++record.replayTaken;
        }
    }
    if (parsed.what == Parsed::kState)
    {
        const bool known = record.knownViews.count(ViewKey(parsed.view)) != 0;
        if (!known && record.destroyedHere.count(ViewKey(parsed.view)) == 0 && parsed.view.IsScene() == false &&
            record.joinedAt >= 0)
        {
            bool certain = false;
            ViewLiveAtServer(parsed.view, certain);
            if (certain)
                Fail("player " + std::to_string(player.index) + " took a state of view " + parsed.view.ToString() +
                     " before that view's instantiation or after its destruction");
        }
        return;
    }
    if (parsed.what == Parsed::kInstantiate)
    {
        for (const NetworkViewID& view : parsed.views)
        {
            record.knownViews.insert(ViewKey(view));
            record.endedViews.erase(ViewKey(view));
        }
        if (message)
            record.takenAt[parsed.key] = m_Now;
        return;
    }
    if (parsed.what == Parsed::kDestroy)
    {
        // The view's object goes, with its child when it is the root.
        auto view = m_ServerViews.find(ViewKey(parsed.view));
        record.knownViews.erase(ViewKey(parsed.view));
        if (view != m_ServerViews.end())
            for (auto& [each, made] : m_ServerViews)
                if (each == ViewKey(parsed.view) ||
                    (view->second.root && made.owner == view->second.owner && made.object == view->second.object &&
                     record.knownViews.count(each)))
                {
                    // Held until now: what the server took before this
                    // destruction must not follow it.
                    // (The receiver's n-th destruction of a view is the
                    // server's n-th.)
                    const size_t nth = record.viewEnds[each]++;
                    if ((record.knownViews.erase(each) != 0 || each == ViewKey(parsed.view)) &&
                        nth < made.destroyedOrders.size())
                        record.endedViews[each] = made.destroyedOrders[nth];
                }
        return;
    }
    if (parsed.what != Parsed::kScriptCall || !message)
        return;
    if (record.takenAt.count(parsed.key) != 0)
        Fail("player " + std::to_string(player.index) + " took player " + std::to_string(message->sender) +
             "'s call twice");
    record.takenAt[parsed.key] = m_Now;
    // One player's messages keep the order the server took them in.
    uint64_t& last = record.lastFrom[message->fromLink];
    if (last != 0 && message->tookOrder < last && !replay)
        Fail("player " + std::to_string(message->sender) + "'s calls reached player " + std::to_string(player.index) +
             " out of order");
    if (!replay)
        last = std::max(last, message->tookOrder);
    // No call reaches a receiver before its view's instantiation or after
    // its destruction (but what the receiver destroyed itself).
    // (A call for one player is passed on whether or not its view lives; one
    // whose view had gone at the server, or whose making is not sure, is the
    // receiver's to drop.)
    const uint64_t view = ViewKey(parsed.view);
    // A destruction of a view the receiver held never overtakes a call on
    // it (or its object's other views) that the server took before it.
    if (auto ended = record.endedViews.find(view);
        !replay && ended != record.endedViews.end() && message->tookOrder < ended->second)
        Fail("player " + std::to_string(player.index) + " took player " + std::to_string(message->sender) +
             "'s call on view " + parsed.view.ToString() +
             " after the view's destruction, which the server took after the call");
    if (!parsed.view.IsScene() && record.knownViews.count(view) == 0 && record.destroyedHere.count(view) == 0 &&
        message->viewLive && message->viewCertain)
        Fail("player " + std::to_string(player.index) + " took player " + std::to_string(message->sender) +
             "'s call on view " + parsed.view.ToString() +
             ", which it does not hold: it came before the view's instantiation or after its destruction");
}

// ---- The oracle, frame by frame

void Model::FrameChecks()
{
    const Thresholds& o = m_Mix.thresholds;
    const double frame = 1.0 / m_Mix.frameRate;
    for (auto& [link, record] : m_Links)
    {
        if (record.closedAt >= 0 || record.leftAt >= 0 || record.joinedAt < 0)
            continue;
        ModelTransport::Figures figures;
        if (!m_Transport.GetFigures(link, figures))
        {
            // Gone from the server: nothing more waits for it there.
            record.pending.clear();
            continue;
        }
        const size_t letOutNow = std::max<size_t>(static_cast<size_t>(figures.packetThrottle) * figures.windowSize /
                                                      ModelTransport::kThrottleScale,
                                                  figures.mtu);
        // The server reads ENet's throttle as its service finds it: at the
        // least what it let out in the last frames.
        size_t letOutLeast = letOutNow;
        for (const auto& each : record.letOutHistory)
            letOutLeast = std::min(letOutLeast, each.second);
        // The window's least while a backlog waits: two round trips of what
        // the reader took lately (most of it: the server averages over its
        // span), within its most and two round trips of what ENet lets out.
        // A round trip grown past twice the path's and a tenth of a second is
        // a queue at the reader's link: the window is then at least what it
        // took in that long (or the floor in the slow-reader rule's lag), until the round trip has stayed within that as
        // long (a few frames more: the server sees it a service later).
        const double roundTrip = figures.roundTripTime / 1000.0;
        if (roundTrip > 0 && (record.pathRoundTrip < 0 || roundTrip < record.pathRoundTrip))
            record.pathRoundTrip = roundTrip;
        // What it takes: over the last whole seconds of the slow-reader
        // rule's span and one more, with what it took of this one, each
        // second no more than its progress shows.
        const size_t whole = std::min(record.tookCostSeconds.size(), static_cast<size_t>(o.slowReaderSpanSeconds) + 1);
        uint64_t tookLately = TookCostAsItWent(record);
        for (size_t i = record.tookCostSeconds.size() - whole; i < record.tookCostSeconds.size(); ++i)
            tookLately += record.tookCostSeconds[i];
        const double tookRate = static_cast<double>(tookLately) / static_cast<double>(whole + 1);
        const double linkSpan = 2.0 * record.pathRoundTrip + 0.1;
        if (record.pathRoundTrip > 0 && roundTrip > linkSpan)
            record.linkQueuedAt = m_Now;
        const bool linkQueued = record.linkQueuedAt >= 0 && m_Now - record.linkQueuedAt <= linkSpan + 4 * frame;
        const size_t queuedLeast =
            linkQueued
                ? static_cast<size_t>(0.8 * std::max(linkSpan * tookRate,
                                                     (linkSpan + 0.15) * static_cast<double>(o.floorBytesPerSecond)))
                : SIZE_MAX;
        // Once what the reader takes is known, its window is what it takes in
        // two of its path's round trips, and at least what a reader at the
        // floor takes in the slow-reader rule's lag; before, more. So at
        // least a round trip of what it took lately (most of it) or that
        // lag's.
        const double path = std::max(record.pathRoundTrip, 0.0);
        const auto timeLeast = [&](size_t) {
            return std::max(
                static_cast<size_t>(0.8 * path * tookRate),
                static_cast<size_t>(0.8 * (2.0 * path + 0.25) * static_cast<double>(o.floorBytesPerSecond)));
        };
        {
            const size_t largestHeldCost = record.heldSizes.empty() ? 0 : *record.heldSizes.rbegin() + o.overheadBytes;
            const size_t least =
                std::min({o.maximumWindowBytes, 2 * letOutLeast, timeLeast(largestHeldCost), queuedLeast});
            const size_t largestHeld = record.heldSizes.empty() ? 0 : *record.heldSizes.rbegin() + o.overheadBytes;
            const size_t heldCount = record.heldData + record.held.size() * o.overheadBytes;
            const bool replaying = record.joinedAt >= 0 &&
                                   (record.firstOtherHanded < 0 || m_Now - record.lastReplayHanded < 2.0 * roundTrip);
            record.windowSamples.push_back({m_Now, m_Events, heldCount - std::min(heldCount, largestHeld), largestHeld,
                                            least, roundTrip, replaying});
        }
        // What ENet let out a round trip, as the server read it lately.
        record.letOutHistory.emplace_back(m_Now, letOutNow);
        while (record.letOutHistory.size() > 1 && record.letOutHistory.front().first < m_Now - 4.0 / m_Mix.frameRate)
            record.letOutHistory.pop_front();
        const size_t largest = record.heldSizes.empty() ? 0 : *record.heldSizes.rbegin();
        // An honest message waits at the server only while the window has
        // no room for it: the window holds at least its least (above), or
        // two round trips of what ENet lets out.
        const size_t heldCost = record.heldData + record.held.size() * Cost(0, false);
        const size_t largestCost = largest ? Cost(largest, false) : 0;
        const size_t least = std::min({o.maximumWindowBytes, 2 * letOutLeast, timeLeast(largestCost), queuedLeast});
        if (m_Trace == record.player)
            std::fprintf(stderr, "%.3f model holds %zu messages, %zu bytes, cost %zu (throttle %u window %u rtt %u)\n",
                         m_Now, record.held.size(), record.heldData, heldCost, figures.packetThrottle,
                         figures.windowSize, figures.roundTripTime);
        // The room may be kept for a message larger than any the window
        // holds, that another player's lane has waiting for it (those the
        // server took in the last seconds and has not handed over).
        size_t keptFor = 0;
        for (auto each = record.maybeQueued.begin(); each != record.maybeQueued.end();)
        {
            if (m_Now - each->second.second > 5.0)
            {
                each = record.maybeQueued.erase(each);
                continue;
            }
            if (each->second.first > largest)
                keptFor = std::max(keptFor, each->second.first);
            ++each;
        }
        // Its replay goes ahead of all else: nothing waits idly behind it
        // (whoever's buffered calls it is handed).
        const bool replaying = record.replayTaken < record.replayExpected.size() || record.firstOtherHanded < 0 ||
                               (record.anyReplayHanded && m_Now - record.lastReplayHanded < 2.0 * roundTrip);
        if (m_Trace == record.player)
            std::fprintf(stderr, "%.3f replaying %d (%zu of %zu, first other %.3f) pending %zu kept %zu\n", m_Now,
                         replaying, record.replayTaken, record.replayExpected.size(), record.firstOtherHanded,
                         record.pending.size(), keptFor);
        // The server's own sends go first: room for a call is room beside
        // the largest of them lately.
        const size_t ownMargin = record.ownLately ? Cost(record.ownLately, false) : 0;
        // A call on another player's view waits for that view's making in
        // the other's lane, and its player's later calls wait behind it.
        // (By sender, the first of its calls that may wait in its lane so.)
        std::map<int, uint64_t> blockedFrom;
        const auto blocked = [&](const LinkRecord& to, int sender, uint64_t key) {
            auto found = blockedFrom.find(sender);
            if (found == blockedFrom.end())
            {
                uint64_t first = UINT64_MAX;
                if (auto lane = to.maybeInLane.find(sender); lane != to.maybeInLane.end())
                    for (const auto& entry : lane->second)
                        if (const uint64_t madeBy = m_Records[entry.first].madeBy;
                            entry.first < first && madeBy != 0 && to.madeHanded.count(madeBy) == 0)
                            first = entry.first;
                found = blockedFrom.emplace(sender, first).first;
            }
            return key >= found->second;
        };
        for (auto& [key, pending] : record.pending)
        {
            const int sender = SenderOf(key);
            if (blocked(record, sender, key))
                continue;
            // Behind a destruction of its player's, it goes no sooner than
            // the destruction, which waits for another player's earlier call
            // on its views within a lane's credit of that lane's head: room
            // for such a call.
            const auto ends = record.endsInLane.find(sender);
            const size_t behindEnd =
                ends != record.endsInLane.end() && !ends->second.empty() ? o.sparseBytes - o.wireOverheadBytes : 0;
            const size_t cost = Cost(std::max(pending.bytes, behindEnd), false);
            if (pending.bytes + o.wireOverheadBytes > o.quantumBytes || replaying)
                continue;
            const bool room =
                (heldCost == 0 || heldCost + cost + ownMargin - std::max(cost, largestCost) <= least) &&
                (keptFor == 0 || heldCost + Cost(keptFor, false) + ownMargin - Cost(keptFor, false) <= least);
            // Frames in which it waited with room and the server handed the
            // reader nothing at all.
            if (room && record.handedFrame != m_Frames)
                ++pending.idleFrames;
            if (pending.idleFrames >= 6 && m_Now - pending.since > 6 * frame)
            {
                char when[32];
                std::snprintf(when, sizeof(when), "by %.3f s ", m_Now);
                pending.waitedWithRoom =
                    "honest player " + std::to_string(SenderOf(key)) + "'s call " +
                    std::to_string(static_cast<uint32_t>(key)) + " on " + m_Records[key].view.ToString() +
                    " to player " + std::to_string(record.player) + " waited at the server " +
                    std::to_string(m_Now - pending.since) + " s " + when + "while the window (" +
                    std::to_string(heldCost) + " bytes held, at least " + std::to_string(least) + ") had room for it";
                pending.idleFrames = -1000000;
            }
        }
        if (record.mustCloseBy >= 0 && m_Now > record.mustCloseBy)
        {
            Fail("player " + std::to_string(record.player) + " was not closed although " + record.mustCloseWhy);
            record.mustCloseBy = -1;
        }
        // A second at a time: what it took and the least that waited (what
        // ENet holds for it, and the honest calls the server took for it and
        // has not handed over: a lower bound).
        size_t waiting = record.heldData;
        for (const auto& [key, pending] : record.pending)
            waiting += pending.bytes;
        record.leastHeldThisSecond = std::min(record.leastHeldThisSecond, waiting);
        // Whether it has acknowledged all ENet let out to it two round trips
        // of its path and a half second ago.
        uint64_t letOut = 0;
        uint64_t acknowledged = 0;
        if (m_Transport.GetProgress(link, letOut, acknowledged))
        {
            const double lag = 2.0 * m_Players[static_cast<size_t>(record.player)].plan.roundTrip + 0.5;
            record.letOutLately.emplace_back(m_Now, letOut);
            while (record.letOutLately.size() > 1 && record.letOutLately[1].first <= m_Now - lag)
                record.letOutLately.pop_front();
            const uint64_t due =
                record.letOutLately.front().first <= m_Now - lag ? record.letOutLately.front().second : 0;
            // ENet's figures walk what it holds: read only when short, and
            // once.
            std::optional<ModelTransport::Figures> figures;
            const auto transport = [&]() -> const ModelTransport::Figures* {
                if (!figures)
                {
                    ModelTransport::Figures read;
                    if (!m_Transport.GetFigures(link, read))
                        return nullptr;
                    figures = read;
                }
                return &*figures;
            };
            // What was lost on the way it could not take: a piece not
            // acknowledged though one sent after its first copy was.
            if (acknowledged + ModelTransport::kFragmentBytes >= due ||
                (transport() && acknowledged + ModelTransport::kFragmentBytes + transport()->lostData >= due))
                record.caughtUpThisSecond = true;
            const double ruleLag = lag - 0.25;
            record.letOutByRule.emplace_back(m_Now, letOut);
            while (record.letOutByRule.size() > 1 && record.letOutByRule[1].first <= m_Now - ruleLag)
                record.letOutByRule.pop_front();
            const uint64_t ruleDue =
                record.letOutByRule.front().first <= m_Now - ruleLag ? record.letOutByRule.front().second : 0;
            if (acknowledged >= ruleDue ||
                (transport() &&
                 acknowledged + transport()->lostData + std::min<size_t>(transport()->resentData, transport()->mtu) >=
                     ruleDue))
                record.caughtUpByRuleAt = m_Now;
        }
        if (m_Now >= record.secondStart)
            SecondChecks(record);
    }
    // Incoming packets not yet whole: past the bound, a holder over its
    // share that has not arrived at the floor for a while gives way (one
    // arriving at the floor may keep the total past it).
    size_t arrived = 0;
    size_t holders = 0;
    size_t stalledMost = 0;
    for (auto& [link, record] : m_Links)
    {
        const size_t held = m_Transport.CountArrivedUnfinished(link);
        arrived += held;
        holders += held > 0;
        std::deque<std::pair<double, size_t>>& samples = record.unfinished;
        if (held == 0)
        {
            samples.clear();
            continue;
        }
        if (samples.empty() || m_Now - samples.back().first >= 0.25)
            samples.emplace_back(m_Now, held);
        while (samples.size() > 1 && samples[1].first <= m_Now - 3.0)
            samples.pop_front();
        const double span = m_Now - samples.front().first;
        const bool stalled = span >= 2.5 && (held < samples.front().second ||
                                             static_cast<double>(held - samples.front().second) / span <
                                                 0.9 * static_cast<double>(m_Mix.thresholds.minimumIncomingBandwidth));
        if (stalled)
            stalledMost = std::max(stalledMost, held);
    }
    const size_t bound = m_Mix.thresholds.reassemblyBytes;
    if (arrived > bound + holders * ModelTransport::kFragmentBytes && holders > 0 &&
        stalledMost > bound / holders + ModelTransport::kFragmentBytes)
    {
        if (++m_ReassemblyOverFrames > 2)
            Fail("what arrived of incoming packets not yet whole (" + std::to_string(arrived) +
                 " bytes) passed its bound while a holder that stopped arriving at the floor held " +
                 std::to_string(stalledMost) + ", over its share");
    }
    else
        m_ReassemblyOverFrames = 0;
}

// As the server hands a reliable message over: its window holds, beside its
// largest message, at most two round trips of what ENet lets out (as the
// server read it lately) and at most its most, in its own count (data and
// the pool's overhead a message).
void Model::CheckWindowTop(const LinkRecord& record)
{
    const Thresholds& o = m_Mix.thresholds;
    ModelTransport::Figures figures;
    if (!m_Transport.GetFigures(record.link, figures))
        return;
    size_t letOut = std::max<size_t>(
        static_cast<size_t>(figures.packetThrottle) * figures.windowSize / ModelTransport::kThrottleScale, figures.mtu);
    for (const auto& each : record.letOutHistory)
        letOut = std::max(letOut, each.second);
    const size_t most = std::min(o.maximumWindowBytes, 2 * letOut);
    const size_t largest = record.heldSizes.empty() ? 0 : *record.heldSizes.rbegin();
    const size_t windowCount = record.heldData + record.held.size() * o.overheadBytes;
    const size_t largestCount = largest ? largest + o.overheadBytes : 0;
    if (windowCount > largestCount + most)
        Fail("player " + std::to_string(record.player) + "'s window held " + std::to_string(windowCount) +
             " (its messages with the pool's overhead each), more than two round trips of what ENet lets out or "
             "the window's most (" +
             std::to_string(most) + ") beside its largest message");
}

void Model::SecondChecks(LinkRecord& record)
{
    const Thresholds& o = m_Mix.thresholds;
    // Credit: half of an equal share of what the reader took lately (at
    // least the floor), among every player that could have a lane to it, a
    // second's worth.
    {
        const size_t back = std::min<size_t>(record.seconds.size(), static_cast<size_t>(o.slowReaderSpanSeconds) + 2);
        uint64_t took = record.tookThisSecond;
        for (size_t i = record.seconds.size() - back; i < record.seconds.size(); ++i)
            took += record.seconds[i].took;
        const double rate = std::max(static_cast<double>(took) / static_cast<double>(back + 1),
                                     static_cast<double>(o.floorBytesPerSecond));
        const double share = 0.5 * rate / static_cast<double>(m_Players.size() + 1);
        for (auto& [sender, credit] : record.credit)
            credit = std::min(static_cast<double>(o.sparseBytes), credit + share);
    }
    record.tookCostSeconds.push_back(TookCostAsItWent(record));
    record.tookCostThisSecond = 0;
    while (record.tookCostSeconds.size() > static_cast<size_t>(o.slowReaderSpanSeconds) + 2)
        record.tookCostSeconds.pop_front();
    uint64_t letOut = 0;
    uint64_t acknowledged = 0;
    m_Transport.GetProgress(record.link, letOut, acknowledged);
    // A copy ENet sent again and the reader acknowledged after the first
    // was read twice: the rule counts both.
    record.readAgain = std::max(record.readAgain, ReadTwice(record.link));
    record.seconds.push_back({record.tookThisSecond, record.leastHeldThisSecond, record.heldData,
                              acknowledged + record.tookMessages * o.wireOverheadBytes + record.readAgain,
                              record.caughtUpThisSecond});
    record.caughtUpThisSecond = false;
    record.tookThisSecond = 0;
    record.leastHeldThisSecond = SIZE_MAX;
    record.secondStart += 1.0;
    const size_t span = static_cast<size_t>(std::max(1, o.slowReaderSpanSeconds));
    if (!record.mustCloseWhenSlow || record.seconds.size() < span + 2 || record.mustCloseBy >= 0)
        return;
    // A reader well below the floor, with at least the floor waiting for it
    // throughout the span, that never caught up with what ENet let out to it
    // within the span: the rule closes it, its round trip as ENet reports it.
    // What it took counts its progress through a message still arriving.
    const size_t first = record.seconds.size() - span - 1;
    const uint64_t took = record.seconds.back().acknowledged - record.seconds[first].acknowledged;
    size_t least = SIZE_MAX;
    bool caughtUp = false;
    for (size_t i = first; i < record.seconds.size(); ++i)
    {
        if (i > first)
            caughtUp = caughtUp || record.seconds[i].caughtUp;
        least = std::min(least, record.seconds[i].least);
    }
    ModelTransport::Figures figures;
    if (!m_Transport.GetFigures(record.link, figures))
        return;
    const double floor = static_cast<double>(o.floorBytesPerSecond);
    const size_t largest = record.heldSizes.empty() ? 0 : *record.heldSizes.rbegin();
    const double allowance =
        static_cast<double>(largest + o.wireOverheadBytes) + floor * (figures.roundTripTime / 1000.0 * 1.2 + 1.0);
    const double tookAll = static_cast<double>(took) + allowance;
    if (least >= o.floorBytesPerSecond && tookAll < floor * static_cast<double>(span) && !caughtUp)
    {
        record.mustCloseBy = m_Now + 2.0;
        record.mustCloseWhy = "it took " + std::to_string(took / span) + " bytes a second over " +
                              std::to_string(span) + " seconds while at least " + std::to_string(least) +
                              " bytes waited for it (round trip " + std::to_string(figures.roundTripTime) + " ms)";
    }
}

// Whether the slow-reader rule, by what the transport saw, closes the
// reader now: over the last span and a second more it took less than the
// floor for the span, while at least the floor waited for it throughout (both
// read in the reader's favour), and it never caught up with what ENet had let
// out to it, as the rule's words read that.
bool Model::RuleCloses(const LinkRecord& record) const
{
    const Thresholds& o = m_Mix.thresholds;
    const double span = std::max(1, o.slowReaderSpanSeconds);
    // (A frame or so of slack for where the rule's seconds end.)
    if (record.caughtUpByRuleAt >= m_Now - span - 0.1 || record.leastHeldThisSecond < o.floorBytesPerSecond)
        return false;
    // Each second the model counts ends a whole second before the next; the
    // one that ends at or before the span's start gives what it had taken
    // then (an earlier start only adds to what it took).
    const size_t count = record.seconds.size();
    const auto endOf = [&](size_t i) { return record.secondStart - 1.0 - static_cast<double>(count - 1 - i); };
    size_t first = count;
    for (size_t i = count; i-- > 0;)
        if (endOf(i) <= m_Now - span)
        {
            first = i;
            break;
        }
    if (first == count)
        return false;
    uint64_t letOut = 0;
    uint64_t acknowledged = 0;
    if (!m_Transport.GetProgress(record.link, letOut, acknowledged))
        return false;
    const uint64_t readAgain = std::max(record.readAgain, ReadTwice(record.link));
    const uint64_t now = acknowledged + record.tookMessages * o.wireOverheadBytes + readAgain;
    const uint64_t took = now - std::min(now, record.seconds[first].acknowledged);
    for (size_t i = first; i < count; ++i)
        if (record.seconds[i].least < o.floorBytesPerSecond)
            return false;
    return static_cast<double>(took) < static_cast<double>(o.floorBytesPerSecond) * span;
}

// ---- The oracle at the end

void Model::LogBudgetChecks()
{
    const std::vector<LogCapture::Entry> entries = m_Log.Entries();
    // Lines about peers by their cause (an address whose message the server
    // was handling, 0: none), the lines giving the number held back, and the
    // close lines, apart.
    std::map<uint32_t, std::vector<double>> byAddress;
    std::vector<double> aboutPeers;
    std::vector<double> heldBack;
    size_t cause = 0;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        while (cause < m_LineCauses.size() && m_LineCauses[cause].first <= i)
            ++cause;
        if (cause == 0 || !m_LineCauses[cause - 1].server)
            continue;
        const uint32_t address = m_LineCauses[cause - 1].address;
        const std::string& line = entries[i].message;
        const double at = entries[i].time;
        if (line.rfind("Closed", 0) == 0)
            continue;
        if (line.find("more lines about what peers send were not logged") != std::string::npos)
        {
            heldBack.push_back(at);
            continue;
        }
        aboutPeers.push_back(at);
        if (address != 0)
            byAddress[address].push_back(at);
    }
    // At most `most` lines in each window of `seconds` from a line, the next
    // window opening with the first line after it ended.
    const auto largestWindow = [](const std::vector<double>& times, double seconds, double& from) {
        size_t largest = 0;
        size_t start = 0;
        for (size_t i = 0; i < times.size(); ++i)
        {
            if (!(times[i] - times[start] < seconds))
                start = i;
            if (i - start + 1 > largest)
            {
                largest = i - start + 1;
                from = times[start];
            }
        }
        return largest;
    };
    double from = 0;
    // 10 lines an address in ten minutes from its first, and the one saying
    // the rest go unlogged.
    for (const auto& [address, times] : byAddress)
        if (const size_t most = largestWindow(times, 600.0, from); most > 11)
        {
            const std::string text = AddressText(SystemAddress{address, 0});
            Fail("the server wrote " + std::to_string(most) + " lines about what " + text.substr(0, text.rfind(':')) +
                 " sent in ten minutes from " + std::to_string(from) + " s");
        }
    // 100 a minute for all addresses together.
    if (const size_t most = largestWindow(aboutPeers, 60.0, from); most > 100)
        Fail("the server wrote " + std::to_string(most) + " lines about peers in a minute from " +
             std::to_string(from) + " s");
    // The number of those held back, one line a minute at most.
    for (size_t i = 1; i < heldBack.size(); ++i)
        if (heldBack[i] - heldBack[i - 1] < 60.0)
            Fail("two lines gave the number of lines held back " + std::to_string(heldBack[i] - heldBack[i - 1]) +
                 " s apart");
}

void Model::FinalChecks()
{
    // A datagram's worth of slack for what is in flight as a frame ends.
    constexpr size_t kMTUSlack = ModelTransport::kMTU;
    const Thresholds& o = m_Mix.thresholds;
    // Every honest call reached every receiver it had to, that stayed to
    // the end and reads at the floor or faster.
    for (const auto& [key, message] : m_Records)
    {
        if (!m_Failure.empty())
            return;
        for (uint32_t link : message.expected)
        {
            const LinkRecord& to = m_Links[link];
            if (!to.capable || to.closedAt >= 0 || to.leftAt >= 0)
                continue;
            if (to.takenAt.count(key) == 0)
            {
                const auto handed = std::find_if(to.entries.begin(), to.entries.end(),
                                                 [&](const LinkRecord::Entry& entry) { return entry.key == key; });
                // One that waited with room is owed whatever the window
                // holds now, unless its player gave way in the pool.
                if (auto pending = to.pending.find(key); handed == to.entries.end() && pending != to.pending.end() &&
                                                         !pending->second.waitedWithRoom.empty())
                {
                    m_LostAtEnd.emplace(std::make_pair(key, link), pending->second.waitedWithRoom + ", and never went");
                    continue;
                }
                // What ENet was handed is on its way (reliable: it arrives
                // but for a disconnect); and while ENet sends one fragment
                // again and again, on time-outs it doubles, nothing behind it
                // moves, in ENet or in the lanes.
                if (handed != to.entries.end() || m_Transport.IsBackedOff(link))
                    continue;
                // Nor while the reader still takes a replay, which goes
                // ahead of all else (however long another's buffered calls
                // make it).
                if (ModelTransport::Figures figures;
                    to.replayTaken < to.replayExpected.size() || (to.joinedAt >= 0 && to.firstOtherHanded < 0) ||
                    (to.anyReplayHanded && m_Transport.GetFigures(link, figures) &&
                     m_Now - to.lastReplayHanded < 2.0 * figures.roundTripTime / 1000.0 + 0.5))
                    continue;
                // Nor while ENet still lets out what it held for the reader
                // lately (a large message over a small window takes long):
                // what waits behind it has not stopped.
                if (StillLettingOut(link))
                    continue;
                // Nor is it lost while the window has no room for it yet (a
                // large message ENet lets out slowly holds the rest back).
                ModelTransport::Figures figures;
                if (m_Transport.GetFigures(link, figures))
                {
                    const size_t letOut = std::max<size_t>(static_cast<size_t>(figures.packetThrottle) *
                                                               figures.windowSize / ModelTransport::kThrottleScale,
                                                           figures.mtu);
                    const size_t least = std::min(o.minimumWindowBytes, 2 * letOut);
                    const size_t largest = to.heldSizes.empty() ? 0 : Cost(*to.heldSizes.rbegin(), true);
                    const size_t held = to.heldData + to.held.size() * Cost(0, true);
                    const size_t cost = Cost(message.bytes, true);
                    if (held + cost - std::max(cost, largest) > least)
                        continue;
                }
                const std::string never =
                    "honest player " + std::to_string(message.sender) + "'s " +
                    (message.shape == Shape::kInstantiate ? "instantiation" : "call") + " " +
                    std::to_string(static_cast<uint32_t>(key)) + " (mode " + std::to_string(message.mode) + " on " +
                    message.view.ToString() + ", sent at " + std::to_string(message.sentAt) + " s, taken at " +
                    std::to_string(message.tookAt) + " s) never reached player " + std::to_string(to.player) +
                    (handed != to.entries.end() ? " (handed over at " + std::to_string(handed->handedAt) + " s)"
                                                : " (never handed over)");
                // A call never handed over may have left its lane as its
                // player's excess in the pool, which the pool's check judges.
                if (handed == to.entries.end() && message.shape == Shape::kScriptCall)
                    m_LostAtEnd.emplace(std::make_pair(key, link), never);
                else
                    Fail(never);
            }
        }
    }
    for (const auto& [link, to] : m_Links)
        if (to.capable && to.closedAt < 0 && to.leftAt < 0 &&
            std::any_of(to.replayExpected.begin() + static_cast<std::ptrdiff_t>(to.replayTaken),
                        to.replayExpected.end(), [&](uint64_t key) { return m_Records[key].removedAt < 0; }) &&
            m_Failure.empty() && !m_Transport.IsBackedOff(link) && !StillLettingOut(link))
            Fail("player " + std::to_string(to.player) + " took " + std::to_string(to.replayTaken) + " of the " +
                 std::to_string(to.replayExpected.size()) + " buffered calls due to it");
    // What was queued for all together, and in each lane, by the model's
    // count of what the server took and handed over later (a lower bound).
    struct Step
    {
        double at;
        uint64_t order;
        long long bytes;
        int messages;
        int origin;
        uint32_t link;
        size_t size;
    };
    std::vector<Step> steps;
    std::vector<uint64_t> takes;
    for (const auto& [key, record] : m_Records)
        if (record.tookAt >= 0)
            takes.push_back(record.tookOrder);
    std::sort(takes.begin(), takes.end());
    for (const auto& [link, to] : m_Links)
        for (const LinkRecord::Entry& entry : to.entries)
        {
            // Counted as README counts the pool: each message with its
            // overhead beside it (the lanes count the same way).
            const long long cost = static_cast<long long>(entry.bytes + o.overheadBytes);
            // A lane holds a player's calls; the pool everything queued.
            const int origin = entry.call ? entry.origin : -1;
            // A copy handed over before the server took another message may
            // have been queued just then: the server fills a receiver's
            // window as it queues for it, so copies of one message to many
            // receivers need not have waited together.
            auto next = std::upper_bound(takes.begin(), takes.end(), entry.tookOrder);
            const bool handedWhileTaken = next == takes.end() || *next > entry.handedOrder;
            steps.push_back({entry.tookAt, handedWhileTaken ? entry.handedOrder : entry.tookOrder, cost, 1, origin,
                             link, entry.bytes});
            steps.push_back({entry.handedAt, entry.handedOrder, -cost, -1, origin, link, entry.bytes});
        }
    // (At one order, what is queued before what is handed over.)
    std::sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) {
        return a.order < b.order || (a.order == b.order && a.bytes > b.bytes);
    });
    long long pool = 0;
    long long mostMessage = 0;
    std::map<std::pair<int, uint32_t>, std::pair<long long, int>> lanes;
    for (const Step& step : steps)
    {
        if (!m_Failure.empty())
            return;
        std::pair<long long, int>& lane = lanes[{step.origin, step.link}];
        if (step.bytes > 0 && step.origin >= 0)
        {
            const LinkRecord& to = m_Links[step.link];
            // A lane refuses what would pass its cap, unless it is empty; its
            // cap is the replay's from the reader's joining until its replay
            // ends (the frame of the first other message handed over).
            const bool replaying = to.joinedAt >= 0 && step.at >= to.joinedAt &&
                                   (to.firstOtherHanded < 0 || step.at <= to.firstOtherHanded + 1.0 / m_Mix.frameRate);
            const size_t capBytes = replaying ? o.replayLaneCapBytes : o.laneCapBytes;
            const size_t capMessages = replaying ? o.replayLaneCapMessages : o.laneCapMessages;
            if (lane.second > 0 && (static_cast<size_t>(lane.first + step.bytes) > capBytes ||
                                    static_cast<size_t>(lane.second + 1) > capMessages))
                Fail("player " + std::to_string(step.origin) + "'s lane to player " + std::to_string(to.player) +
                     " took a call at " + std::to_string(step.at) + " s with " + std::to_string(lane.second) +
                     " calls of " + std::to_string(lane.first) + " bytes in it, past its cap (" +
                     std::to_string(capBytes) + " bytes, " + std::to_string(capMessages) + " calls" +
                     (replaying ? ", the replay's" : "") + ")");
        }
        mostMessage = std::max(mostMessage, step.bytes);
        lane.first += step.bytes;
        lane.second += step.messages;
        pool += step.bytes;
        // (A few messages' slack: what the model cannot see of the order in
        // which the server queues and hands over within a frame.)
        if (static_cast<size_t>(pool) > o.poolBytes + 16 * 1024)
            Fail("what was queued for all connections (" + std::to_string(pool) + " bytes at " +
                 std::to_string(step.at) + " s) passed its bound (" + std::to_string(o.poolBytes) + ")");
    }
    // While the server surely holds a reader's backlog (what it took for it
    // a while before and handed over later) that would fit, the window holds
    // two round trips of what the reader takes (within its most and what
    // ENet lets out), but for a moment.
    for (const auto& [link, to] : m_Links)
    {
        if (!m_Failure.empty())
            return;
        std::vector<const LinkRecord::Entry*> byTake;
        for (const LinkRecord::Entry& entry : to.entries)
            byTake.push_back(&entry);
        std::sort(byTake.begin(), byTake.end(),
                  [](const LinkRecord::Entry* a, const LinkRecord::Entry* b) { return a->tookOrder < b->tookOrder; });
        // What was taken so far and is still to be handed over, lane by
        // lane in the order taken (with when it was handed over, its cost,
        // and until when it must wait for another lane's instantiation of
        // the view it names).
        struct Waiting
        {
            uint64_t handedOrder;
            size_t cost;
            uint64_t blockedUntil;
        };
        std::map<int, std::map<uint64_t, Waiting>> waiting;
        // Of each origin, the first call the server asked to send this
        // reader and never handed over (refused, or dropped later: when,
        // the model does not know). A call taken after it may have waited
        // behind it as its lane's head, which the window need not fit.
        std::map<int, uint64_t> firstNeverHanded;
        {
            std::unordered_set<uint64_t> handed;
            for (const LinkRecord::Entry& entry : to.entries)
                handed.insert(entry.key);
            for (const Request& r : m_Requests)
                if (r.cause >= 0 && r.key != 0 && (r.link == link || (r.link == 0 && r.cause != to.player)) &&
                    handed.count(r.key) == 0)
                    firstNeverHanded.emplace(r.cause, r.order);
        }
        size_t next = 0;
        double shortSince = -1;
        for (const LinkRecord::WindowSample& sample : to.windowSamples)
        {
            while (next < byTake.size() && byTake[next]->tookOrder < sample.order &&
                   byTake[next]->tookAt < sample.at - 2.0 * sample.roundTrip - 0.1)
            {
                const LinkRecord::Entry& entry = *byTake[next++];
                uint64_t blockedUntil = 0;
                if (const auto record = m_Records.find(entry.key); record != m_Records.end() && record->second.madeBy)
                {
                    const auto made = to.madeHanded.find(record->second.madeBy);
                    blockedUntil = made != to.madeHanded.end() ? made->second : UINT64_MAX;
                }
                waiting[entry.origin][entry.tookOrder] = {entry.handedOrder, entry.bytes + o.overheadBytes,
                                                          blockedUntil};
            }
            // The least lane head that waits, beside what the window holds
            // (the larger of it and the window's largest is not counted),
            // had room.
            size_t head = SIZE_MAX;
            for (auto& [origin, lane] : waiting)
            {
                std::erase_if(lane, [&](const auto& each) { return each.second.handedOrder <= sample.order; });
                // A head that must wait for another lane holds its own back.
                if (lane.empty() || lane.begin()->second.blockedUntil > sample.order)
                    continue;
                if (const auto never = firstNeverHanded.find(origin);
                    never != firstNeverHanded.end() && never->second < lane.begin()->first)
                    continue;
                head = std::min(head, lane.begin()->second.cost);
            }
            const bool fits = !sample.replaying && head != SIZE_MAX &&
                              sample.held + std::min(head, sample.largest) + kMTUSlack < sample.least;
            if (!fits)
            {
                shortSince = -1;
                continue;
            }
            if (shortSince < 0)
                shortSince = sample.at;
            if (sample.at - shortSince > 3.0 * sample.roundTrip + 0.5)
            {
                Fail("player " + std::to_string(to.player) + "'s window held " + std::to_string(sample.held) +
                     " beside its largest message from " + std::to_string(shortSince) + " s to " +
                     std::to_string(sample.at) + " s while a backlog that fitted waited at the server, less than " +
                     "two round trips of what it took (" + std::to_string(sample.least) + ")");
                break;
            }
        }
    }
    // A call alone in its lane and within its share goes at the window's
    // next room: of the lanes surely backlogged when the server took it
    // (more taken and not yet handed over than twice the sparse bytes and
    // all the credit the lane could have earned while it waited: its share
    // of the floor or of twice the most the reader took in a second), at most
    // the head that room was kept for, and one handed as it came, go ahead
    // of it.
    for (const auto& [link, to] : m_Links)
    {
        uint64_t mostTook = 0;
        for (const LinkRecord::Second& second : to.seconds)
            mostTook = std::max(mostTook, second.took);
        for (const LinkRecord::Entry& call : to.entries)
        {
            if (!m_Failure.empty())
                return;
            if (to.sparseCalls.count(call.key) == 0)
                continue;
            // One on another player's view waits for its making first.
            uint64_t from = call.tookOrder;
            if (const auto made = to.madeHanded.find(m_Records[call.key].madeBy); made != to.madeHanded.end())
                from = std::max(from, made->second);
            std::map<int, size_t> wireThen;
            std::map<int, double> waitingSince;
            for (const LinkRecord::Entry& other : to.entries)
                if (other.origin != call.origin && other.tookOrder < call.tookOrder && other.handedOrder > from)
                {
                    wireThen[other.origin] += other.bytes + o.wireOverheadBytes;
                    auto since = waitingSince.emplace(other.origin, other.tookAt).first;
                    since->second = std::min(since->second, other.tookAt);
                }
            // (Each lane's share: among the lanes that held any of these,
            // the call's own and one more.)
            const double earns =
                std::max(static_cast<double>(o.floorBytesPerSecond), 2.0 * static_cast<double>(mostTook)) /
                static_cast<double>(wireThen.size() + 2);
            const auto backlogged = [&](int origin) {
                const double waited = std::max(0.0, call.tookAt - waitingSince[origin]);
                return static_cast<double>(wireThen[origin]) > 2.0 * o.sparseBytes + earns * waited;
            };
            size_t ahead = 0;
            for (const LinkRecord::Entry& other : to.entries)
                if (other.origin != call.origin && other.handedOrder > from && other.handedOrder < call.handedOrder &&
                    backlogged(other.origin))
                    ++ahead;
            if (ahead > 2)
                Fail("honest player " + std::to_string(call.origin) + "'s call to player " + std::to_string(to.player) +
                     ", alone in its lane and within its share, waited " + std::to_string(call.handedAt - call.tookAt) +
                     " s from " + std::to_string(call.tookAt) + " s (its call " +
                     std::to_string(static_cast<uint32_t>(call.key)) + ") while " + std::to_string(ahead) +
                     " messages of backlogged lanes went ahead of it");
        }
    }
    LogBudgetChecks();
    // Every connection the server closed has its line, once (a line that
    // begins so and names its address and port, not a longer port).
    const std::vector<LogCapture::Entry> entries = m_Log.Entries();
    for (uint32_t link : m_Closed)
    {
        const LinkRecord& to = m_Links[link];
        bool found = false;
        size_t lines = 0;
        for (const LogCapture::Entry& entry : entries)
        {
            const std::string& line = entry.message;
            const size_t at = line.find(to.address);
            if (at == std::string::npos || line.find("Closed") == std::string::npos)
                continue;
            found = true;
            const size_t after = at + to.address.size();
            if (line.rfind("Closed", 0) == 0 &&
                (after == line.size() || !std::isdigit(static_cast<unsigned char>(line[after]))))
                ++lines;
        }
        if (!found)
            Fail("player " + std::to_string(to.player) + "'s connection was closed with no line saying so");
        else if (lines > 1)
            Fail("player " + std::to_string(to.player) + "'s connection was closed with " + std::to_string(lines) +
                 " lines saying so");
    }
    if (m_Failure.empty())
        GiveWayChecks();
}

void Model::KeptShareChecks(const std::vector<std::pair<uint64_t, std::pair<int, long long>>>& sure,
                            const std::map<std::pair<uint64_t, uint32_t>, const Request*>& firstRequest)
{
    // Each instantiation the server let in, at its first copy: what its
    // player surely held before (a lower bound of its holding) and the
    // copies asked for must fit in the pool over the connections open then
    // that had joined (fewer than the server counts: a share at least as
    // large as the server's).
    std::map<uint64_t, std::pair<const Request*, size_t>> made;
    for (const auto& [keyLink, first] : firstRequest)
    {
        auto record = m_Records.find(keyLink.first);
        if (keyLink.first == 0 || first->cause < 0 || first->link == 0 || record == m_Records.end() ||
            record->second.shape != Shape::kInstantiate)
            continue;
        auto& entry = made[keyLink.first];
        if (entry.first == nullptr || first->order < entry.first->order)
            entry.first = first;
        ++entry.second;
    }
    std::vector<std::pair<uint64_t, std::pair<const Request*, size_t>>> byOrder;
    for (const auto& [key, entry] : made)
        byOrder.push_back({entry.first->order, entry});
    std::sort(byOrder.begin(), byOrder.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<long long> held(m_Players.size(), 0);
    size_t next = 0;
    // A message's worth of what the model cannot order within a frame.
    constexpr long long kCountSlack = 4 * 1024;
    for (const auto& [order, entry] : byOrder)
    {
        while (next < sure.size() && sure[next].first < order)
        {
            held[static_cast<size_t>(sure[next].second.first)] += sure[next].second.second;
            ++next;
        }
        const Request& r = *entry.first;
        size_t open = 0;
        for (const auto& [link, record] : m_Links)
            if (record.joinedAt >= 0 && record.joinedAt <= r.at && (record.closedAt < 0 || record.closedAt > r.at) &&
                (record.leftAt < 0 || record.leftAt > r.at))
                ++open;
        const long long share = static_cast<long long>(m_Mix.thresholds.poolBytes / std::max<size_t>(1, open));
        const long long copies = static_cast<long long>(r.least * entry.second);
        const long long before = held[static_cast<size_t>(r.cause)];
        if (before + copies > share + kCountSlack)
        {
            Fail("player " + std::to_string(r.cause) + "'s instantiation at " + std::to_string(r.at) +
                 " s was let in with " + std::to_string(entry.second) + " copies (" + std::to_string(copies) +
                 " bytes) while it surely held " + std::to_string(before) + " bytes, past its share of " +
                 std::to_string(share) + " (the pool over " + std::to_string(open) + " connections)");
            return;
        }
    }
}

void Model::OnRequest(const SystemAddress& cause, const SystemAddress& to, bool broadcast, size_t least, size_t most,
                      bool state, uint64_t stateView)
{
    const Thresholds& o = m_Mix.thresholds;
    Request request;
    request.order = ++m_Events;
    request.at = m_Now;
    for (const Player& p : m_Players)
        if (!cause.IsUnassigned() && p.address.binaryAddress == cause.binaryAddress)
            request.cause = p.index;
    // Who caused it is the model's to say: the player whose message the
    // server handles. The server's label is checked against it, and the
    // model's own stands in its place.
    if (m_HandlingPlayer >= 0)
    {
        if (request.cause != m_HandlingPlayer)
            Fail("while it handled a message of player " + std::to_string(m_HandlingPlayer) +
                 ", the server asked to send as " +
                 (request.cause < 0 ? std::string("its own") : "player " + std::to_string(request.cause) + "'s"));
        request.cause = m_HandlingPlayer;
    }
    if (!broadcast)
        if (const LinkRecord* link = LinkOf(to))
            request.link = link->link;
    // A view's state goes in the send cycle, whatever message was handled
    // last.
    request.state = state;
    if (request.cause >= 0 && m_Handling != 0 && SenderOf(m_Handling) == request.cause && !state)
        request.key = m_Handling;
    // The links the request reaches.
    const LinkRecord* only = LinkOf(to);
    const auto reaches = [&](uint32_t link) {
        return broadcast ? only == nullptr || only->link != link : only != nullptr && only->link == link;
    };
    // The server's own unreliable state of a view: a reader is handed the
    // newest waiting, one a view.
    if (stateView != 0 && request.cause < 0)
        for (auto& [link, record] : m_Links)
            if (reaches(link))
                record.ownStateAsked[stateView] = true;
    // A player's view's state waits in its lane (its owner's, even once the
    // owner left). One of a view whose maker left is sent without a message
    // of its owner's taken for it: it waits in the lane as it is asked for.
    if (state && request.cause >= 0)
    {
        const auto made = stateView != 0 ? m_ServerViews.find(stateView) : m_ServerViews.end();
        const LinkRecord* maker = made != m_ServerViews.end() ? FindLink(made->second.link) : nullptr;
        const bool departed = maker != nullptr && (maker->leftAt >= 0 || maker->closedAt >= 0);
        for (auto& [link, record] : m_Links)
            if (reaches(link))
            {
                BehindInLane(record, request.cause);
                if (departed)
                    ++record.statesInLane[request.cause];
            }
    }
    request.least = least + o.overheadBytes;
    request.most = most + o.overheadBytes;
    request.queuedMost = m_QueuedMost;
    m_QueuedMost += static_cast<long long>(request.most * (request.link != 0 ? 1 : m_Links.size()));
    m_Requests.push_back(request);
}

// Past the pool's bound the holder furthest over its share gives way, the
// requester's message counted in its holding. A player's call the server
// asked to send to a reader, never handed over although a later call of its
// to that reader was (so it left the lane: refused, or dropped newest
// first), must have gone at a request when its player may have held the
// most: the pool may have been full, and no other player surely held more
// (what it surely held: what it was asked to send and handed over after).
// Judged for players whose every send the model knows (a call, an
// instantiation or a destruction of theirs, or one of their views' states:
// all of what they hold is then in the model's count; anything else could
// make a holder give nothing back).
uint64_t Model::EndedWhileWaiting(const Request& request, uint64_t by) const
{
    auto record = m_Records.find(request.key);
    if (record == m_Records.end())
        return 0;
    auto view = m_ServerViews.find(ViewKey(record->second.view));
    if (view == m_ServerViews.end())
        return 0;
    uint64_t last = 0;
    for (uint64_t order : view->second.destroyedOrders)
        if (order > request.order && order < by)
            last = std::max(last, order);
    return last;
}

double Model::LeastRate(uint32_t link, double at) const
{
    // The server's rate: what the reader took over its last seconds (up to
    // the span and one more) and this one, over their count. Here only the
    // seconds wholly within what it surely covers, over the most it counts.
    auto found = m_Links.find(link);
    if (found == m_Links.end())
        return 0;
    const LinkRecord& record = found->second;
    const double covered =
        std::min(static_cast<double>(m_Mix.thresholds.slowReaderSpanSeconds), at - record.connectAt - 2.0);
    if (covered < 1.0)
        return 0;
    const double first = std::floor(record.connectAt);
    uint64_t took = 0;
    for (size_t k = 1; k < record.seconds.size(); ++k)
    {
        const double start = first + static_cast<double>(k);
        if (start >= at - covered && start + 1.0 <= at)
            took += record.seconds[k].took;
    }
    return static_cast<double>(took) / (covered + 4.0);
}

double Model::MostRate(uint32_t link, double at) const
{
    // Every second it may cover, over the fewest it may count.
    auto found = m_Links.find(link);
    if (found == m_Links.end())
        return 0;
    const LinkRecord& record = found->second;
    const double span = static_cast<double>(m_Mix.thresholds.slowReaderSpanSeconds);
    const double first = std::floor(record.connectAt);
    uint64_t took = 0;
    for (size_t k = 0; k < record.seconds.size(); ++k)
    {
        const double start = first + static_cast<double>(k);
        if (start + 1.0 > at - span - 3.0 && start <= at)
            took += record.seconds[k].took;
    }
    if (at >= first + static_cast<double>(record.seconds.size()))
        took += record.tookThisSecond;
    const double counted = std::max(1.0, std::min(span + 1.0, std::floor(at - record.connectAt) - 2.0) + 1.0);
    return static_cast<double>(took) / counted;
}

// A player over its share loses the newest calls of its lane furthest
// behind its reader: what waits in it against what its reader took a
// second lately. A call lost from a lane (refused, or dropped newest first,
// by a request from its own until it left), while at each of those requests
// another lane of its player surely held more against what its reader
// could have taken (twice over, for the seconds' edges), was lost from the
// wrong lane. Its lane may not have been full.
void Model::FurthestBehindChecks(const std::vector<uint64_t>& leaves, const std::vector<size_t>& lost)
{
    if (lost.empty())
        return;
    const Thresholds& o = m_Mix.thresholds;
    // A sum of values by the event order at which each counts.
    struct Steps
    {
        std::vector<std::pair<uint64_t, long long>> events;
        std::vector<long long> sums;
        void Finish()
        {
            std::sort(events.begin(), events.end());
            long long sum = 0;
            for (const auto& each : events)
                sums.push_back(sum += each.second);
        }
        // Of the events before `order`.
        long long Before(uint64_t order) const
        {
            const auto end = std::lower_bound(events.begin(), events.end(), std::make_pair(order, LLONG_MIN));
            return end == events.begin() ? 0 : sums[static_cast<size_t>(end - events.begin()) - 1];
        }
    };
    struct Lane
    {
        // What may wait in it (asked for, not surely out), and its count;
        // what surely waits (asked for, handed over later).
        Steps mayIn, mayOut, countIn, countOut, sureIn, sureOut;
    };
    // Only calls: a lane holding what is kept alone has nothing to lose.
    std::map<std::pair<uint64_t, uint32_t>, std::pair<uint64_t, size_t>> handed;
    for (const auto& [link, to] : m_Links)
        for (const LinkRecord::Entry& entry : to.entries)
            if (entry.call)
                handed.emplace(std::make_pair(entry.key, link), std::make_pair(entry.handedOrder, entry.bytes));
    std::set<int> players;
    for (size_t i : lost)
        players.insert(m_Requests[i].cause);
    std::map<int, std::map<uint32_t, Lane>> lanes;
    for (size_t i = 0; i < m_Requests.size(); ++i)
    {
        const Request& r = m_Requests[i];
        if (players.count(r.cause) == 0 || r.link == 0)
            continue;
        Lane& lane = lanes[r.cause][r.link];
        const long long most = static_cast<long long>(r.most);
        lane.mayIn.events.push_back({r.order, most});
        lane.countIn.events.push_back({r.order, 1});
        if (leaves[i] != UINT64_MAX)
        {
            lane.mayOut.events.push_back({leaves[i], most});
            lane.countOut.events.push_back({leaves[i], 1});
        }
        auto out = handed.find({r.key, r.link});
        if (out != handed.end())
        {
            const long long cost = static_cast<long long>(out->second.second + o.overheadBytes);
            lane.sureIn.events.push_back({r.order, cost});
            lane.sureOut.events.push_back({out->second.first + 1, cost});
        }
    }
    for (auto& [player, byLink] : lanes)
        for (auto& [link, lane] : byLink)
            for (Steps* steps : {&lane.mayIn, &lane.mayOut, &lane.countIn, &lane.countOut, &lane.sureIn, &lane.sureOut})
                steps->Finish();
    for (size_t i : lost)
    {
        const Request& call = m_Requests[i];
        std::map<uint32_t, Lane>& own = lanes[call.cause];
        const Lane& from = own[call.link];
        const auto mayHold = [&](const Lane& lane, uint64_t order) {
            return lane.mayIn.Before(order) - lane.mayOut.Before(order);
        };
        const long long count = from.countIn.Before(call.order) - from.countOut.Before(call.order);
        const long long bytes = mayHold(from, call.order) + static_cast<long long>(call.most);
        const bool mayBeFull =
            bytes > static_cast<long long>(o.laneCapBytes) || count + 1 > static_cast<long long>(o.laneCapMessages);
        if (count > 0 && mayBeFull)
            continue;
        bool excused = false;
        uint32_t further = 0;
        double furtherHeld = 0;
        double furtherRate = 0;
        for (size_t j = i; j < m_Requests.size() && m_Requests[j].order <= leaves[i] && !excused; ++j)
        {
            const Request& at = m_Requests[j];
            const double behind =
                static_cast<double>(mayHold(from, at.order + 1)) / (1.0 + LeastRate(call.link, at.at));
            excused = true;
            for (const auto& [link, lane] : own)
            {
                if (link == call.link)
                    continue;
                const double held =
                    static_cast<double>(lane.sureIn.Before(at.order) - lane.sureOut.Before(at.order + 1));
                const double rate = MostRate(link, at.at);
                if (held > 0 && held / (1.0 + rate) > 2.0 * behind)
                {
                    excused = false;
                    further = link;
                    furtherHeld = held;
                    furtherRate = rate;
                    break;
                }
            }
        }
        if (excused)
            continue;
        const LinkRecord* to = FindLink(call.link);
        const LinkRecord* other = FindLink(further);
        Fail("player " + std::to_string(call.cause) + "'s call " + std::to_string(static_cast<uint32_t>(call.key)) +
             " to player " + std::to_string(to ? to->player : -1) + " (asked for at " + std::to_string(call.at) +
             " s) left its lane unsent while its lane to player " + std::to_string(other ? other->player : -1) +
             " was surely further behind its reader (" + std::to_string(static_cast<long long>(furtherHeld)) +
             " bytes waiting, at most " + std::to_string(static_cast<long long>(furtherRate)) +
             " bytes a second taken)");
        return;
    }
}

void Model::GiveWayChecks()
{
    const Thresholds& o = m_Mix.thresholds;
    const size_t players = m_Players.size();
    // Whose holdings the model knows whole (its calls, its instantiations
    // and destructions, its views' states, each to one link), and which
    // link each sent to alone (0: more than one). A player that left or was
    // closed is judged too: its lanes stay (one that comes back, from the
    // same address, has the same ones).
    std::vector<bool> plain(players, true);
    // Why a player is not (for the failure's text).
    std::vector<std::string> unknown(players);
    std::vector<uint32_t> onlyLink(players, UINT32_MAX);
    std::vector<size_t> largest(players, 0);
    for (const Request& r : m_Requests)
    {
        if (r.cause < 0)
            continue;
        const size_t p = static_cast<size_t>(r.cause);
        auto record = m_Records.find(r.key);
        const bool known = r.state || (record != m_Records.end() && (record->second.shape == Shape::kScriptCall ||
                                                                     record->second.shape == Shape::kInstantiate ||
                                                                     record->second.shape == Shape::kDestroy));
        if (plain[p] && !known)
            unknown[p] = r.key == 0 ? "a send at " + std::to_string(r.at) + " s while no message of its was handled"
                                    : "a send for its message " + std::to_string(static_cast<uint32_t>(r.key)) +
                                          " of another kind";
        else if (plain[p] && r.link == 0)
            unknown[p] = "a send to all at once";
        if (!known || r.link == 0)
            plain[p] = false;
        onlyLink[p] = onlyLink[p] == UINT32_MAX || onlyLink[p] == r.link ? r.link : 0;
        largest[p] = std::max(largest[p], r.most);
    }
    // When each call reached each link's window.
    std::map<std::pair<uint64_t, uint32_t>, uint64_t> handed;
    for (const auto& [link, to] : m_Links)
        for (const LinkRecord::Entry& entry : to.entries)
            handed.emplace(std::make_pair(entry.key, link), entry.handedOrder);
    // Each plain player's requests link by link. Its lane keeps their order:
    // what never reached the window left the lane before the next that did
    // reached it; a call (dropped newest first, or refused) also before the
    // request of the next call that did (what is kept is never dropped).
    struct Lost
    {
        size_t request;
        uint64_t goneBy;
        // For one never seen to leave: what was seen of it.
        std::string seen;
    };
    std::map<int, std::vector<Lost>> lost;
    // When each request left its lane, by the model's count (UINT64_MAX:
    // perhaps never).
    std::vector<uint64_t> leaves(m_Requests.size(), UINT64_MAX);
    std::map<std::pair<int, uint32_t>, std::vector<size_t>> lanes;
    for (size_t i = 0; i < m_Requests.size(); ++i)
        if (m_Requests[i].cause >= 0 && plain[static_cast<size_t>(m_Requests[i].cause)])
            lanes[{m_Requests[i].cause, m_Requests[i].link}].push_back(i);
    const auto isCall = [&](const Request& r) {
        auto record = m_Records.find(r.key);
        return !r.state && record != m_Records.end() && record->second.shape == Shape::kScriptCall;
    };
    for (const auto& [lane, requests] : lanes)
    {
        uint64_t laterHanded = UINT64_MAX;
        uint64_t laterOut = UINT64_MAX;
        for (auto i = requests.rbegin(); i != requests.rend(); ++i)
        {
            const Request& r = m_Requests[*i];
            auto found = r.state ? handed.end() : handed.find({r.key, r.link});
            if (found != handed.end())
            {
                leaves[*i] = found->second;
                if (isCall(r))
                    laterHanded = r.order;
                laterOut = found->second;
            }
            else if (!isCall(r))
            {
                // A state, an instantiation or a destruction: out by the
                // time the next of its lane was handed over.
                leaves[*i] = laterOut;
            }
            else if (laterOut != UINT64_MAX)
            {
                // Refused, or dropped newest first, it left by the later
                // call's request. One dropped from the middle as its view's
                // destruction was queued may have waited in its lane until
                // that destruction (the later call stayed behind it).
                const uint64_t by = std::min(laterHanded, laterOut);
                const uint64_t ended = EndedWhileWaiting(r, laterOut);
                leaves[*i] = std::max(by, ended);
                // One that also waited with room is judged here: it went as
                // its player's excess, or it is lost.
                std::string seen;
                if (auto atEnd = m_LostAtEnd.find({r.key, r.link}); atEnd != m_LostAtEnd.end())
                {
                    seen = atEnd->second;
                    m_LostAtEnd.erase(atEnd);
                }
                if (ended == 0)
                    lost[lane.first].push_back({*i, by, seen});
            }
            else if (auto atEnd = m_LostAtEnd.find({r.key, r.link}); atEnd != m_LostAtEnd.end())
            {
                // Still in its lane for all the model can tell.
                lost[lane.first].push_back({*i, UINT64_MAX, atEnd->second});
                m_LostAtEnd.erase(atEnd);
            }
        }
    }
    // What is left was not a plain player's call to one reader: lost.
    if (!m_LostAtEnd.empty())
    {
        const int sender = SenderOf(m_LostAtEnd.begin()->first.first);
        const std::string why =
            sender >= 0 && static_cast<size_t>(sender) < players ? unknown[static_cast<size_t>(sender)] : std::string();
        Fail(m_LostAtEnd.begin()->second +
             (why.empty() ? std::string() : " (whether its player gave way is not judged: " + why + ")"));
        return;
    }
    std::vector<size_t> lostRequests;
    for (const auto& [player, calls] : lost)
        for (const Lost& call : calls)
            if (call.goneBy != UINT64_MAX)
                lostRequests.push_back(call.request);
    FurthestBehindChecks(leaves, lostRequests);
    if (!m_Failure.empty())
        return;
    // What each player surely held at each request: its calls asked for
    // before it and handed over after it.
    std::vector<std::pair<uint64_t, std::pair<int, long long>>> sure;
    std::map<std::pair<uint64_t, uint32_t>, const Request*> firstRequest;
    for (const Request& r : m_Requests)
        firstRequest.emplace(std::make_pair(r.key, r.link), &r);
    // (Untagged ones, states and destructions, cannot be told apart.)
    for (const auto& [link, to] : m_Links)
        for (const LinkRecord::Entry& entry : to.entries)
        {
            auto request = firstRequest.find({entry.key, link});
            if (entry.key == 0 || request == firstRequest.end() || entry.origin < 0 ||
                request->second->cause != entry.origin)
                continue;
            const long long cost = static_cast<long long>(entry.bytes + o.overheadBytes);
            sure.push_back({request->second->order, {entry.origin, cost}});
            sure.push_back({entry.handedOrder, {entry.origin, -cost}});
        }
    // What is kept is never dropped: an instantiation asked for and never
    // handed over is held until its reader went, or to the end.
    for (const auto& [keyLink, first] : firstRequest)
    {
        const Request& r = *first;
        const uint64_t key = keyLink.first;
        auto record = m_Records.find(key);
        if (key == 0 || r.cause < 0 || r.link == 0 || handed.count({key, r.link}) > 0 || record == m_Records.end() ||
            record->second.shape != Shape::kInstantiate)
            continue;
        const long long cost = static_cast<long long>(r.least);
        sure.push_back({r.order, {r.cause, cost}});
        const LinkRecord* to = FindLink(r.link);
        const double gone = to == nullptr ? 0.0 : to->closedAt >= 0 ? to->closedAt : to->leftAt;
        if (gone >= 0)
        {
            auto after = std::lower_bound(m_Requests.begin(), m_Requests.end(), gone,
                                          [](const Request& each, double at) { return each.at < at; });
            sure.push_back({after == m_Requests.end() ? UINT64_MAX : after->order, {r.cause, -cost}});
        }
    }
    std::sort(sure.begin(), sure.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    KeptShareChecks(sure, firstRequest);
    if (lost.empty() || !m_Failure.empty())
        return;
    // What each player may have held: its requests not yet out of its lanes.
    std::vector<std::pair<uint64_t, std::pair<int, long long>>> maybe;
    for (size_t i = 0; i < m_Requests.size(); ++i)
    {
        const Request& r = m_Requests[i];
        if (r.cause < 0 || !plain[static_cast<size_t>(r.cause)])
            continue;
        maybe.push_back({r.order, {r.cause, static_cast<long long>(r.most)}});
        if (leaves[i] != UINT64_MAX)
            maybe.push_back({leaves[i], {r.cause, -static_cast<long long>(r.most)}});
    }
    std::sort(maybe.begin(), maybe.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // A little more than needed may go at one request (a whole message and
    // a few kilobytes): a holder may give that much before the next is
    // chosen.
    constexpr long long kRoomSlack = 16 * 1024;
    // What the model cannot see of the order of events within a frame.
    constexpr long long kCountSlack = 4 * 1024;
    const long long pool = static_cast<long long>(o.poolBytes);
    const long long shareLeast = pool / static_cast<long long>(m_Links.size() + players + 1);
    std::vector<long long> sureHeld(players, 0);
    std::vector<long long> mayHold(players, 0);
    size_t nextSure = 0;
    size_t nextMaybe = 0;
    // For each player with calls lost: at which requests it may have given
    // way (counted), and at which it asked for its own lane to that link.
    std::map<int, std::vector<uint32_t>> mayGiveWay;
    for (auto& [player, calls] : lost)
        mayGiveWay[player].assign(m_Requests.size() + 1, 0);
    for (size_t i = 0; i < m_Requests.size(); ++i)
    {
        const Request& r = m_Requests[i];
        while (nextSure < sure.size() && sure[nextSure].first < r.order)
        {
            sureHeld[static_cast<size_t>(sure[nextSure].second.first)] += sure[nextSure].second.second;
            ++nextSure;
        }
        while (nextMaybe < maybe.size() && maybe[nextMaybe].first < r.order)
        {
            mayHold[static_cast<size_t>(maybe[nextMaybe].second.first)] += maybe[nextMaybe].second.second;
            ++nextMaybe;
        }
        long long sureAll = 0;
        for (long long each : sureHeld)
            sureAll += each;
        const bool mayBeFull = r.queuedMost + static_cast<long long>(r.most) + kCountSlack > pool;
        for (auto& [player, counts] : mayGiveWay)
        {
            const size_t b = static_cast<size_t>(player);
            // What it may have held: by its requests, and by the pool's
            // bound less what the others surely held.
            const long long byPool = pool + kRoomSlack - (sureAll - sureHeld[b]);
            long long held = std::min(mayHold[b], byPool);
            if (r.cause == player)
                held += static_cast<long long>(r.most);
            bool may = mayBeFull;
            // (What another surely held is known of every player.)
            for (size_t x = 0; x < players && may; ++x)
            {
                if (x == b)
                    continue;
                long long other = sureHeld[x];
                if (r.cause == static_cast<int>(x))
                    other += static_cast<long long>(r.least);
                // A requester whose lanes are all to this link refuses its
                // own message; any other holder may give a little first.
                if (r.cause != static_cast<int>(x) || onlyLink[x] != r.link)
                    other -= std::max<long long>(static_cast<long long>(r.most), kRoomSlack) +
                             static_cast<long long>(largest[x]);
                if (other > held)
                    may = false;
            }
            // Within the least share it could have (the pool over every
            // connection's own lane and every player) it never gives way.
            if (held <= shareLeast)
                may = false;
            counts[i + 1] = counts[i] + (may ? 1 : 0);
        }
    }
    const auto firstAt = [&](uint64_t order) {
        return static_cast<size_t>(std::lower_bound(m_Requests.begin(), m_Requests.end(), order,
                                                    [](const Request& r, uint64_t value) { return r.order < value; }) -
                                   m_Requests.begin());
    };
    for (const auto& [lane, requests] : lanes)
    {
        auto calls = lost.find(lane.first);
        if (calls == lost.end())
            continue;
        const std::vector<uint32_t>& counts = mayGiveWay[lane.first];
        // Where its player may have given way at its own requests to this
        // reader, which only refuse themselves.
        std::vector<uint32_t> ownCounts(requests.size() + 1, 0);
        for (size_t k = 0; k < requests.size(); ++k)
            ownCounts[k + 1] = ownCounts[k] + counts[requests[k] + 1] - counts[requests[k]];
        std::map<size_t, std::string> lostHere;
        for (const Lost& call : calls->second)
            lostHere.emplace(call.request, call.seen);
        // What its lane may hold at each of its requests.
        std::multimap<uint64_t, size_t> inLane;
        size_t laneBytes = 0;
        for (size_t k = 0; k < requests.size(); ++k)
        {
            const size_t i = requests[k];
            const Request& own = m_Requests[i];
            while (!inLane.empty() && inLane.begin()->first < own.order)
            {
                laneBytes -= inLane.begin()->second;
                inLane.erase(inLane.begin());
            }
            const bool laneMayBeFull =
                !inLane.empty() && (laneBytes + own.most > o.laneCapBytes || inLane.size() + 1 > o.laneCapMessages);
            inLane.emplace(leaves[i], own.most);
            laneBytes += own.most;
            if (lostHere.count(i) == 0 || laneMayBeFull)
                continue;
            // Its own request, or a later one before it surely left (but
            // its player's own to the same reader).
            const size_t end = firstAt(leaves[i]);
            const size_t endInLane =
                static_cast<size_t>(std::lower_bound(requests.begin(), requests.end(), end) - requests.begin());
            const uint32_t found =
                counts[i + 1] - counts[i] + (counts[end] - counts[i + 1]) - (ownCounts[endInLane] - ownCounts[k + 1]);
            if (found > 0)
                continue;
            const MessageRecord& message = m_Records[own.key];
            const LinkRecord* to = FindLink(own.link);
            if (const std::string& seen = lostHere[i]; !seen.empty())
            {
                Fail(seen + "; its player could not have given way in the pool since");
                return;
            }
            Fail("player " + std::to_string(lane.first) + "'s call " + std::to_string(static_cast<uint32_t>(own.key)) +
                 " to player " + std::to_string(to ? to->player : -1) + " (taken at " + std::to_string(message.tookAt) +
                 " s) left its lane unsent while, at every request until a later call of its went, the pool could " +
                 "not be full or another player surely held more, the requester's message counted");
            return;
        }
    }
}

// ---- The run

RunResult Model::Run()
{
    MakeWorld();
    const double frame = 1.0 / m_Mix.frameRate;
    const double end = m_Mix.activeSeconds + m_Mix.drainSeconds;
    // VELTO_SERVER_MODEL_THROUGH: a failing mix runs to its end (for figures).
    const bool through = std::getenv("VELTO_SERVER_MODEL_THROUGH") != nullptr;
    while (m_Now < end && (m_Failure.empty() || through))
    {
        m_Now += frame;
        m_Clock.StartFrame(m_Now, frame);
        ++m_Frames;
        m_Transport.Advance(m_Now);
        Lifecycle();
        for (Player& p : m_Players)
            Read(p);
        for (Player& p : m_Players)
            Act(p);
        if (m_Moving)
            if (Transform* transform = m_Moving->QueryComponent<Transform>())
                transform->SetLocalPosition(Vector3f(static_cast<float>(m_Frames), 0, 0));
        m_ServerWorks = true;
        m_Clock.SetWorking(true);
        m_LineCauses.push_back({m_Log.Size(), 0, true});
        m_Manager->NetworkUpdate();
        m_LineCauses.push_back({m_Log.Size(), 0, false});
        m_Clock.SetWorking(false);
        m_ServerWorks = false;
        FrameChecks();
    }
    if (m_Failure.empty())
        FinalChecks();
    // VELTO_SERVER_MODEL_LINES: every line the server wrote, with when.
    if (std::getenv("VELTO_SERVER_MODEL_LINES") != nullptr)
        for (const LogCapture::Entry& entry : m_Log.Entries())
            std::fprintf(stderr, "%.3f line: %s\n", entry.time, entry.message.c_str());
    RunResult result;
    result.failure = m_Failure;
    result.messages = m_Messages;
    result.frames = m_Frames;
    return result;
}
} // namespace

RunResult RunMix(const Mix& mix, const std::vector<Kind>& kinds)
{
    // Thousands of lines about attackers would flood the output; the model
    // reads the log through its capture.
    const bool consoleWasOpen = IsConsoleOpen();
    SetConsoleOpen(false);
    RunResult result;
    {
        Model model(mix, kinds);
        result = model.Run();
    }
    SetConsoleOpen(consoleWasOpen);
    return result;
}

const std::vector<Kind>& ServerKinds()
{
    static const std::vector<Kind> kinds = [] {
        StartModelWorld();
        Mix mix;
        mix.activeSeconds = 0;
        mix.drainSeconds = 0;
        std::vector<Kind> none;
        // A server made and let go: the calls it registers are the protocol's.
        SimulatedENet transport(1);
        SteppedClockSource clock(0.0);
        PeerContext context;
        context.clock = &clock;
        context.transport = &transport;
        context.thresholds = &mix.thresholds;
        CurrentContext() = &context;
        SetNetworkPeerFactory(&CreateRecordedPeer, &DestroyRecordedPeer);
        auto* manager = static_cast<NetworkManager*>(
            ::Object::CreateByClassID(CLASS_NetworkManager, 0, nullptr, kCreateObjectDefault));
        ManagerTable::Set(kNetworkManager, manager);
        manager->NetworkUpdate();
        const std::vector<std::string> names = context.made ? context.made->GetNames() : std::vector<std::string>();
        ManagerTable::Set(kNetworkManager, nullptr);
        ::Object::Destroy(manager);
        SetNetworkPeerFactory(nullptr, nullptr);
        CurrentContext() = nullptr;
        return BuildKinds(names);
    }();
    return kinds;
}
} // namespace server_model
