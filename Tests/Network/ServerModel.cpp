// The model search's run: a real NetworkManager as server over the simulated
// transport, and simulated players joining, sending, reading and leaving.
// What the run records and the oracle's checks of it are in files of their
// own (ServerModelRun.h).
#include "Tests/Network/ServerModel.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/ENetNetworkPeer.h"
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
#include "Tests/Network/ServerModelRun.h"
#include "Tests/Network/SimulatedWire.h"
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

// The mix's seed is multiplied by an odd 64-bit constant, wrapping modulo 2^64, and one is added:
// mix seed 0 gives the transport seed 1, and neighbouring mixes get seeds far apart. The same mix
// therefore gets the same transport seed on each run.
std::unique_ptr<WireTransport> MakeTransport(const Mix& mix, ClockSource& clock)
{
    return std::make_unique<WireTransport>(mix.seed * 0x9E3779B97F4A7C15ULL + 1, clock);
}

// The shipping ENet peer on the wire, with the mix's thresholds.
NetworkPeer* MakeServerPeer(ClockSource& clock, WireTransport& transport, const Thresholds& thresholds)
{
    PeerCoreOptions options;
    options.maximumReassemblyBytes = thresholds.reassemblyBytes;
    options.minimumIncomingBandwidth = thresholds.minimumIncomingBandwidth;
    options.maximumIncomingBytes = thresholds.incomingBytes;
    options.resentRecords = thresholds.resentRecords;
    // A reference into `options`, so the lane limits written through it go along when `options` is
    // passed to MakeServer. A copy here would leave the lanes at their defaults.
    SendLanesOptions& lanes = options.lanes;
    lanes.laneCapBytes = thresholds.laneCapBytes;
    lanes.laneCapMessages = thresholds.laneCapMessages;
    lanes.replayLaneCapBytes = thresholds.replayLaneCapBytes;
    lanes.replayLaneCapMessages = thresholds.replayLaneCapMessages;
    lanes.ownBoundBytes = thresholds.ownBoundBytes;
    lanes.ownBoundMessages = thresholds.ownBoundMessages;
    lanes.poolBytes = thresholds.poolBytes;
    lanes.overheadBytes = thresholds.overheadBytes;
    lanes.wireOverheadBytes = thresholds.wireOverheadBytes;
    lanes.minimumWindowBytes = thresholds.minimumWindowBytes;
    lanes.maximumWindowBytes = thresholds.maximumWindowBytes;
    lanes.quantumBytes = thresholds.quantumBytes;
    lanes.sparseBytes = thresholds.sparseBytes;
    lanes.floorBytesPerSecond = thresholds.floorBytesPerSecond;
    lanes.slowReaderSpanSeconds = thresholds.slowReaderSpanSeconds;
    return transport.MakeServer(clock, options);
}

// The peer factory is a plain function that receives only a clock, so the run's transport,
// thresholds and callbacks reach it through this one pointer. It is returned by reference so that
// callers can assign it. There is one for the whole process: two models alive at once would
// overwrite each other's.
PeerContext*& CurrentContext()
{
    static PeerContext* context = nullptr;
    return context;
}

// Called through the factory registered with SetNetworkPeerFactory. CurrentContext must already
// point at a context whose transport and thresholds are set, as they are dereferenced unchecked.
// The context's clock is preferred to the argument when there is one. The wrapper is also noted in
// `made`, from which ServerKinds reads the registered names.
NetworkPeer* CreateRecordedPeer(ClockSource& clock)
{
    PeerContext* context = CurrentContext();
    NetworkPeer* inner =
        MakeServerPeer(context->clock ? *context->clock : clock, *context->transport, *context->thresholds);
    context->made = new RecordingPeer(inner, context->onTaken, context->onRequest, context->onHandling);
    context->made->SetWorking(context->working);
    context->made->SetHandled(context->handled);
    return context->made;
}

void DestroyRecordedPeer(NetworkPeer* peer)
{
    // Pairs with the `new` in CreateRecordedPeer. The two functions are registered together, so
    // the pointer that comes back is the wrapper made there and not the inner peer.
    delete peer;
}

// `count` bytes of payload after what the stream holds (not on a byte
// boundary: a call's header takes whole bits).
void Fill(BitStream& stream, size_t count, uint32_t seed)
{
    // Byte i is (seed + i) modulo 256: seed 250 and count 8 give 250 to 255, then 0 and 1. Callers
    // pass the message's sequence or a random number, so payloads differ from one message to the
    // next. A count of 0 writes nothing.
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i);
    if (count > 0)
        stream.WriteBits(bytes.data(), count * 8, false);
}
} // namespace

// Has to run before a manager is created by class ID, as it registers the network classes, and
// before a model call is sent, as it registers that call's name. ServerKinds runs it inside its
// one-time initialiser.
void StartModelWorld()
{
    StartObjectModelForTests(&RegisterNetworkClasses, &DeclareNetworkTestClasses);
    AddScriptRPCName(kModelCall);
}

// ---- Reading packets

Parsed ParsePacket(const uint8_t* data, size_t length)
{
    // A packet that does not read as expected is reported by leaving `what` at its default. Other
    // fields may be filled by then, such as the name of a call whose arguments fail, so look at
    // `what` before trusting the rest.
    Parsed parsed;
    if (length == 0)
        return parsed;
    BitStream stream(data, length);
    // Looks at the raw bytes and leaves `stream` at bit 0, so the readers below start from the
    // packet's first byte and consume the identifier themselves.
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
        // The first four fields are read only to reach the batch size, which starts 13 bytes in (1
        // + 4 + 4 + 4). `head` is a second cursor, so `stream` still stands at the start when
        // ReadPlayerInit gets it. The && order matters: the full reader runs only once the batch
        // size has been found valid.
        if (head.ReadUInt8(id) && head.ReadInt32(one) && head.ReadInt32(serverPlayer) && head.ReadInt32(player) &&
            head.ReadUInt32(batchSize) && ViewIDBatchPool::IsValidBatch(batchSize, 0) &&
            ReadPlayerInit(stream, parsed.init))
            parsed.what = Parsed::kPlayerInit;
        return parsed;
    }
    if (identifier == kPacketClientInit)
    {
        // Decided by the identifier alone; the body is not read, so a client init with a malformed
        // rest is still reported as one.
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
    // A call comes bare or behind a timestamp. In the second case the 8-byte time is skipped and
    // `first` is read again, so after this block it should hold the call's identifier either way.
    // The frames built by CallFrame pass a time and so take this branch.
    if (first == kPacketTimestamp)
    {
        uint64_t time = 0;
        if (!stream.ReadUInt64(time) || !stream.ReadUInt8(first))
            return parsed;
    }
    uint32_t bits = 0;
    // The declared length must fit in what is left, or the argument stream would run past the
    // packet. The arguments must also start on a byte boundary, because the next step points into
    // `data` by whole bytes: a read offset of 200 bits becomes data + 25. The length itself is in
    // bits and need not be a multiple of 8.
    if (first != kPacketRPC || !DecodeString(stream, parsed.name) || !stream.ReadUInt32(bits) ||
        bits > stream.GetNumberOfUnreadBits() || stream.GetReadOffset() % 8 != 0)
        return parsed;
    BitStream call(data + stream.GetReadOffset() / 8, bits, BitStream::kExactBits);
    ParseCall(call, parsed);
    return parsed;
}

// Needs parsed.name filled in by the caller and `call` standing at the first argument. The name
// picks the reader; a name other than the four tested here leaves `parsed` as it came.
void ParseCall(BitStream& call, Parsed& parsed)
{
    if (parsed.name == kModelCall)
    {
        uint32_t magic = 0;
        uint16_t sender = 0;
        uint32_t sequence = 0;
        // Reads what SendScriptCall writes after the header: tag, sender index, sequence. The tag
        // tells the model's own payload from other bytes sent under the same name. The key rebuilt
        // here is the one SendMessage stored the record under, which ties a delivered call to its
        // sending.
        if (ReadScriptRPCHeader(call, parsed.header) && call.ReadUInt32(magic) && magic == kTagMagic &&
            call.ReadUInt16(sender) && call.ReadUInt32(sequence))
        {
            parsed.what = Parsed::kScriptCall;
            parsed.view = parsed.header.viewID;
            parsed.key = MessageKey(sender, sequence);
        }
        return;
    }
    if (parsed.name == kRPCNetworkInstantiate)
    {
        NetworkInstantiateArgs args;
        if (ReadNetworkInstantiateArgs(call, args))
        {
            parsed.what = Parsed::kInstantiate;
            parsed.views = args.viewIDs;
            // An instantiation has no payload to carry a tag, so SendInstantiate puts it in the
            // position, with z equal to 1 as the mark. Position (3, 41, 1) gives the key of player
            // 3's message 41. Floats hold whole numbers exactly up to 2^24, so sequence numbers
            // have to stay below that.
            if (args.position[2] == 1.0f)
                parsed.key = MessageKey(static_cast<int>(args.position[0]), static_cast<uint32_t>(args.position[1]));
        }
        return;
    }
    if (parsed.name == kRPCNetworkDestroy)
    {
        if (ReadNetworkDestroyArgs(call, parsed.view))
            parsed.what = Parsed::kDestroy;
        return;
    }
    if (parsed.name == kRPCReceiveViewIDBatch)
    {
        if (ReadReceiveViewIDBatchArgs(call, parsed.batch))
            parsed.what = Parsed::kBatch;
    }
}

// ---- The run

Model::Model(const Mix& mix, const std::vector<Kind>& kinds)
    : m_Mix(mix), m_Kinds(kinds), m_TransportOwned(MakeTransport(mix, m_Clock)), m_Transport(*m_TransportOwned)
{
    // The process-wide clock source becomes this model's clock until the destructor sets it back
    // to null. Among the members, m_TransportOwned has to be declared before m_Transport, as the
    // reference is bound by dereferencing it.
    SetClockSource(&m_Clock);
    // From here on the context points into this object and the callbacks capture `this`, so a
    // model must stay at its address and must outlive the manager's peer.
    m_Context.clock = &m_Clock;
    m_Context.transport = m_TransportOwned.get();
    m_Context.thresholds = &m_Mix.thresholds;
    m_Context.onTaken = [this](const NetworkPacket& packet) { OnTaken(packet); };
    m_Context.onRequest = [this](const SystemAddress& cause, const SystemAddress& to, bool broadcast, size_t least,
                                 size_t most, bool state, uint64_t stateView, const Parsed& content) {
        OnRequest(cause, to, broadcast, least, most, state, stateView, content);
    };
    // The clock counts work only when the peer reports it and Run is inside the server's update.
    // Calls into the peer made outside that update do not switch the clock to working.
    m_Context.working = [this](bool working) { m_Clock.SetWorking(working && m_ServerWorks); };
    m_Context.onHandling = [this](const NetworkPacket* packet) { OnHandling(packet); };
    m_Context.handled = [this] { OnHandled(); };
    m_Log.SetStamp([this] { return m_Clock.Peek(); });
    CurrentContext() = &m_Context;
    m_Transport.onHanded = [this](uint32_t link, const std::vector<uint8_t>& data, bool reliable, uint64_t token) {
        OnHanded(link, data, reliable, token);
    };
    m_Transport.onReleased = [this](uint32_t link, uint64_t token, bool sent) { OnReleased(link, token, sent); };
    m_Transport.onArrived = [this](uint32_t link, const std::vector<uint8_t>& data) {
        // A message moves as ENet hands it up: held behind a lost one of its
        // channel, thousands may come up in one frame, their commands having
        // crossed the socket seconds before.
        ++m_MessagesMoved;
        LinkRecord* from = FindLink(link);
        const Parsed parsed = ParsePacket(data.data(), data.size());
        auto found = m_Records.find(parsed.key);
        // Key 0 stands for a message without a tag. Only script calls and tagged instantiations
        // carry one, so other messages are counted above and passed to IncomingArrived below but
        // get no arrival time here.
        if (parsed.key != 0 && found != m_Records.end())
        {
            found->second.arrivedAt = m_Now;
            found->second.arrivedFrame = m_Frames;
            // Read before IncomingArrived accounts for this message, so it counts the ones already
            // waiting ahead of it and not the message itself.
            found->second.arrivedAhead = from ? from->arrivedUntaken : 0;
            found->second.boundFramesAtArrival = m_BoundFrames;
        }
        if (from)
            IncomingArrived(*from, data);
    };
}

Model::~Model()
{
    // The manager goes first, while the transport, clock and context its peer uses are still
    // alive. The two global pointers are cleared after that, so neither is left pointing into a
    // destroyed model.
    Teardown();
    CurrentContext() = nullptr;
    SetClockSource(nullptr);
}

// Does its work once: it ends by setting m_Manager to null, and a later call finds nothing to do.
// The manager must still exist while the objects are destroyed, since their views are looked up
// through it.
void Model::Teardown()
{
    if (m_Manager)
    {
        // What the server made of players' instantiations goes with the run.
        for (const auto& [key, view] : m_ServerViews)
        {
            (void)view;
            NetworkViewID id;
            // Unpacks the key: the top 2 bits are the type, the next 30 the level prefix, the low
            // 32 the ID. Key 0x4000000000000005 gives type 1, prefix 0, ID 5.
            id.type = static_cast<uint32_t>(key >> 62);
            id.levelPrefix = static_cast<uint32_t>((key >> 32) & 0x3FFFFFFF);
            id.id = static_cast<uint32_t>(key);
            // Looked up afresh for each key, because root and child have a key each and destroying
            // one hierarchy takes both views with it. The second key then finds nothing and is
            // passed over.
            if (NetworkView* found = m_Manager->LookupNetworkView(id))
                if (GameObject* gameObject = found->GetGameObject())
                {
                    // The view may sit on the child, so the walk climbs to the topmost parent and
                    // destroys from there. Destroying from the child alone would leave the root
                    // behind.
                    Transform* transform = gameObject->QueryComponent<Transform>();
                    while (transform && transform->GetParent())
                        transform = transform->GetParent();
                    if (transform && transform->GetGameObject())
                        DestroyGameObjectHierarchy(*transform->GetGameObject());
                }
        }
        // Scene objects are kept as instance IDs and not as pointers, so one that is already gone
        // is skipped. The list includes the prefab's root and the moving object.
        for (int32_t id : m_SceneObjects)
            if (::Object* object = ::Object::LookupInstanceID(id))
                DestroyGameObjectHierarchy(*static_cast<GameObject*>(object));
        m_SceneObjects.clear();
        // The manager is taken out of the table before it is destroyed, so nothing can reach it
        // there half gone. The factory is cleared only afterwards, so DestroyRecordedPeer is still
        // registered if the manager gives its peer back while being destroyed.
        ManagerTable::Set(kNetworkManager, nullptr);
        ::Object::Destroy(m_Manager);
        m_Manager = nullptr;
        SetNetworkPeerFactory(nullptr, nullptr);
    }
}

// Keeps the first failure only; later ones are often its consequences and change nothing. It does
// not stop the run by itself: the rest of the frame goes on, and Run's loop tests m_Failure before
// the next one.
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

// The answer is stored in the link's record at Join. Read uses it to decide whether a close by the
// server is a failure: only honest and capable players must be kept.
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
    // ReadRate lets a pulsing reader take at speed only in the last second of each period, so a
    // whole period and one second more must fit in the rule's span. With a span of 10 s, a period
    // of 9 s counts as capable and one of 9.5 s does not.
    case Reading::kPulsing: return plan.pulsePeriod <= m_Mix.thresholds.slowReaderSpanSeconds - 1.0;
    default: return false;
    }
}

// Bytes per second at run time `now`, asked for by the transport through the path's readRate. 1e9
// serves as no limit in practice, and 0 means the reader takes nothing.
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
    // With a period of 5 s the reader takes 400000 bytes/s while now modulo 5 is 4 or more, and a
    // twentieth of the floor otherwise: fast at 9.2 s, slow at 7 s. The phase follows the run's
    // time and not the join, so readers with equal periods pulse together. A period of 1 s or less
    // is fast throughout.
    case Reading::kPulsing: return std::fmod(now, plan.pulsePeriod) >= plan.pulsePeriod - 1.0 ? 400000.0 : floor * 0.05;
    case Reading::kNever: return 0;
    }
    return 0;
}

void Model::MakeWorld()
{
    // Must come before the manager is created, so that whatever peer it asks for is the recorded
    // one on the simulated wire and not one on a real socket.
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
        // SendInstantiate names the prefab by this GUID, so the server resolves a player's
        // instantiation through this entry. Without it there would be no prefab to make the
        // objects from.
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
        // The groups list may be shorter than the number of views; views past its end keep the
        // group they were made with.
        if (static_cast<size_t>(i) < m_Mix.sceneGroups.size())
            view->SetGroup(m_Mix.sceneGroups[static_cast<size_t>(i)]);
        m_SceneViews.push_back(id);
        // The loop makes one object more when the mix asks for an unreliable view. With 3 scene
        // views that is the object at i = 3 with scene ID 4. It gets a synchronization mode of its
        // own and is remembered as m_Moving, which Run moves each frame.
        if (i == m_Mix.sceneViews)
        {
            view->SetStateSynchronization(2);
            m_Moving = object->GetInstanceID();
        }
    }
    // A failed start is only noted. The rest of the setup still runs, so m_Players is filled, and
    // Run's loop then ends before its first frame unless it was told to go through.
    if (m_Manager->InitializeServer(32, 7000, nullptr) != 0)
        Fail("the server did not start");
    m_Manager->SetSendGroups(0xFFFFFFFFu);
    m_Manager->SetSendRate(m_Mix.sendRate);
    m_Manager->SetIncomingSecondsPerFrame(m_Mix.thresholds.incomingSecondsPerFrame);
    NetworkLogBudgetOptions logBudget;
    logBudget.linesPerWindow = m_Mix.thresholds.logLinesPerAddress;
    logBudget.windowSeconds = m_Mix.thresholds.logAddressSeconds;
    logBudget.sharedLinesPerWindow = m_Mix.thresholds.logSharedLines;
    logBudget.sharedWindowSeconds = m_Mix.thresholds.logSharedSeconds;
    logBudget.reportSeconds = m_Mix.thresholds.logReportSeconds;
    m_Manager->SetLogBudgetOptions(logBudget);
    m_Players.resize(m_Mix.players.size());
    for (size_t i = 0; i < m_Players.size(); ++i)
    {
        Player& p = m_Players[i];
        p.plan = m_Mix.players[i];
        p.index = static_cast<int>(i);
        // The last two octets come from the index: player 0 gets 0 and 1, player 249 gets 0 and
        // 250, player 250 gets 1 and 1. The last octet thus stays within 1 to 250, and no two
        // players share an address.
        p.address =
            SystemAddress::FromOctets(10, 1, static_cast<uint8_t>(i / 250), static_cast<uint8_t>(i % 250 + 1), 5000);
        // Each activity's first message goes at its start.
        p.carries.assign(p.plan.activities.size(), 1.0);
        // Each player has a generator of its own, so a change in how often one draws does not
        // shift the draws of the others. The index is shifted up by 40 bits to keep the seeds
        // apart, and the + 1 makes player 0's differ from the mix's seed.
        p.random.seed(m_Mix.seed ^ (static_cast<uint64_t>(i + 1) << 40));
    }
}

// ---- Players

void Model::Join(Player& player)
{
    // Used for the first connection and for a rejoin. The link, number, free IDs and objects start
    // anew, while the sequence and the built and largeSent flags carry on: message keys do not
    // repeat, and a returning player does not build or send its large call twice.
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
    // A bandwidth given by the plan wins. Otherwise the reader announces its nominal rate: a floor
    // of 10000 bytes/s and a factor of 1.5 announce 15000. A pulsing reader announces the bare
    // floor, since its rate does not come from the factor.
    if (path.announcedBandwidth == 0 && player.plan.announcesItsLink &&
        (player.plan.reading == Reading::kFloor || player.plan.reading == Reading::kAbove ||
         player.plan.reading == Reading::kBelow || player.plan.reading == Reading::kPulsing))
        path.announcedBandwidth = static_cast<uint32_t>(nominal);
    path.readerOverhead = m_Mix.thresholds.wireOverheadBytes;
    const PlayerPlan plan = player.plan;
    path.readRate = [this, plan](double now) { return ReadRate(plan, now); };
    // The queue ahead of the reader's link, 8 to 256 KiB, drawn apart from
    // the mix's own draws.
    std::mt19937_64 queueDraw(m_Mix.seed ^
                              (0x9ACE0000ULL + static_cast<uint64_t>(player.index) * 7919 + player.nextPort));
    // Drawn in KiB, so the result lies between 8192 and 262144 bytes. The port in the seed is read
    // before it is advanced below, which gives a rejoin a draw of its own. A plan that names a
    // queue size replaces the drawn one.
    path.queueBytes = static_cast<size_t>(std::uniform_int_distribution<int>(8, 256)(queueDraw)) * 1024;
    if (plan.queueBytes != 0)
        path.queueBytes = plan.queueBytes;
    path.binaryAddress = player.address.binaryAddress;
    // This connection gets the current port and the next one the port after it. LinkOf depends on
    // this: address and port together name one connection, so a late message is not credited to
    // the player's newer link.
    path.port = player.nextPort++;
    player.link = m_Transport.Connect(path);
    m_Links[player.link].queueBytes = path.queueBytes;
    m_Links[player.link].queueDrops = m_Transport.CountQueueDrops(player.link);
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
    // The next whole second after joining: joining at 3.27 s or at exactly 3.0 s both give 4.0.
    // The first partial second is left out of it.
    record.secondStart = std::floor(m_Now) + 1.0;
    record.address = AddressText(SystemAddress{path.binaryAddress, path.port});
    record.addressKey = (static_cast<uint64_t>(path.binaryAddress) << 16) | path.port;
    // Scene views exist for a player from the start, with no instantiation to announce them, so
    // they are entered as known here. Without this PickView could still choose them, but the
    // record would not list them as held.
    for (const NetworkViewID& view : m_SceneViews)
        record.knownViews.insert(ViewKey(view));
}

// Only the transport is told; the server has to learn of it from the wire. The link's record stays
// in m_Links, because messages sent before the goodbye may still be on their way and are looked up
// there.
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
    // The three steps are tested in turn, so a player whose times have all passed may join, leave
    // and rejoin within one frame. Each flag is set once and not cleared here: a player has two
    // connections at most, and the second is not ended by the plan.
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
    // Compares against the text Join made with the same AddressText. The result is null for an
    // address no player has connected from.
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
    // Whole milliseconds of run time, cut and not rounded: 12.3456 s gives 12345. Passing the time
    // is what makes the frame a timestamped one.
    const uint64_t now = static_cast<uint64_t>(m_Now * 1000.0);
    WriteRPCFrame(frame, name, &arguments, &now);
    return std::vector<uint8_t>(frame.GetData(), frame.GetData() + frame.GetNumberOfBytesUsed());
}

// Apart from the lone first fragments of kAnnounce, what the players send goes out through here.
// Sender, time and size are filled in here, so callers leave them unset. The record is stored
// before the transport gets the bytes, so an arrival can find it whenever it is reported. The
// sequence must be fresh, or an older record would be overwritten.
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
    // A header that cannot be written drops the call without a record. Its sequence number is
    // spent all the same, which leaves a gap but no duplicate key.
    if (!WriteScriptRPCHeader(arguments, header))
        return;
    // The tag takes 10 bytes (4 + 2 + 4) after the header and comes on top of `payload`: a payload
    // of 100 makes 110 bytes. ParseCall reads the fields in this order, so the two have to change
    // together.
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
    // After this each of the two views is in just one of the sets, knownViews or destroyedHere.
    // PickView draws on the first, so a destroyed object stops being named at once, without
    // waiting for the server.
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

// Takes two IDs from the back or none at all: from 7, 8, 9 the root gets 9 and the child 8, and 7
// stays. On false the output IDs are untouched, and HonestPlay asks for another batch.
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
    args.group = honest ? static_cast<uint32_t>(player.plan.group) : 0;
    args.assetGUID[0] = kPrefabGUID.data[0];
    args.assetGUID[1] = kPrefabGUID.data[1];
    args.assetGUID[2] = kPrefabGUID.data[2];
    args.assetGUID[3] = kPrefabGUID.data[3];
    // The position carries the message's tag.
    args.position[0] = static_cast<float>(player.index);
    args.position[1] = static_cast<float>(sequence);
    args.position[2] = 1.0f;
    // Root first and child second, one ID for each view of the prefab. A different count would not
    // match the two views MakeWorld gave it.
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

// The request carries no arguments. It adds nothing to freeIds itself, so the object that was
// wanted is not made now; the caller tries again on a later turn.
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
    // A destroy call has no room for the model's tag and parses without a key, so it has to be
    // matched to its record by link and view. The keys form a list in sending order because the
    // same view may be destroyed more than once.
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
    // A removal is a packet of its own kind and not a named call, so the bytes go out without
    // CallFrame and bear no timestamp.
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
    // The packer writes against the values kept in object.record. A first state has nothing to
    // compare with, so the record is emptied and the state goes out in full.
    if (header.initial)
        object.record.clear();
    // Moving a little each time makes every state differ from the last, so the packer has a change
    // to write.
    object.position.x += 0.5f;
    std::vector<uint8_t> next;
    {
        // The packer holds pointers to both `next` and object.record, so the block ends its life
        // before the two are swapped. What it gathered in `next` then becomes the base for the
        // object's following state.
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
            // Views the server did not make for a player are passed over. For an honest caller so
            // are those owned by dishonest players, since such a view may vanish at any moment and
            // the checks could not hold the call to its delivery.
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
    // The pick is worked out from the sequence and draws no random number, so the player's
    // generator is left alone. For sequence 1 and five choices, 2654435761 % 5 picks index 1. At
    // least one scene view or object has to exist, as the divisor is the number of choices.
    const size_t pick = static_cast<size_t>(player.sequence * 2654435761u) % choices.size();
    return choices[pick];
}

void Model::Read(Player& player)
{
    // A player that left on its own stops here, so its link going down afterwards is not taken for
    // a close by the server.
    if (!player.present)
        return;
    LinkRecord* record = FindLink(player.link);
    for (const ModelTransport::Taken& taken : m_Transport.TakeDelivered(player.link))
        if (record)
            OnRead(player, *record, taken);
    // Looked at after the deliveries were taken, so what reached the player before the close is
    // still read and recorded.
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
                // The loop keeps overwriting, so the last log line that names this address and a
                // close is the one reported. It also feeds the test for the slow-reader rule
                // below.
                std::string why;
                for (const LogCapture::Entry& entry : m_Log.Entries())
                    if (entry.message.find(record->address) != std::string::npos &&
                        entry.message.find("Closed") != std::string::npos)
                        why = ": " + entry.message;
                // A reader that pulses takes its average only while ENet
                // keeps pace with it; one the slow-reader rule closed as
                // README words it (over its last span, by what the transport
                // saw, with the most that may have waited for it in the
                // lanes the model cannot see into) was not at the floor.
                const bool fellUnderRule = player.plan.reading == Reading::kPulsing &&
                                           why.find("did not take what was sent to it: it took") != std::string::npos &&
                                           RuleCloses(*record, true);
                if (!fellUnderRule)
                    Fail("honest player " + std::to_string(player.index) + " (" + ReadingName(player.plan.reading) +
                         ", rtt " + std::to_string(player.plan.roundTrip) + ") was closed by the server" + why);
            }
        }
        // A player the server closed does not come back.
        player.gone = true;
    }
}

// Goes through stages: nothing until the link is connected, then the client init alone in its own
// frame, then nothing until the player is registered. Only after that do the plan's calls and
// activities run.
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
    // After activeSeconds no player starts anything new, while Read goes on. That leaves the drain
    // time for what was already sent to come through.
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
    // The index of the first plain script call to the others; it is the default for the calls
    // below. Without such a kind it falls back to index 0, so m_Kinds must not be empty.
    const size_t callKind = [&] {
        for (size_t i = 0; i < m_Kinds.size(); ++i)
            if (m_Kinds[i].shape == Shape::kScriptCall && m_Kinds[i].mode == kRPCModeOthers && !m_Kinds[i].relayToOne)
                return i;
        return size_t(0);
    }();
    // A builder's buffered calls, for the server alone, kept for later players.
    if (!player.built && plan.buildCalls > 0)
    {
        // Set before the search, so building is tried once per player. All the calls go out in
        // this single frame, using the first kind that is buffered and for the server; without one
        // nothing is sent.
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
    // The fraction of a call owed is carried between frames: 10 calls/s at 30 frames/s add a third
    // each time, so a call goes out about every third frame. A rate above the frame rate makes the
    // loop run several times.
    player.callCarry += plan.callsPerSecond * dt;
    while (player.callCarry >= 1.0)
    {
        player.callCarry -= 1.0;
        // Now and then (every few seconds) a burst of calls at once.
        int burst = 1;
        if (plan.callBurst > 0 && m_Now >= player.nextBurst)
        {
            burst = plan.callBurst;
            // The next burst comes 3 to 7 s later, since the sequence modulo 5 adds 0 to 4. A
            // burst replaces the single call and counts as one against the rate.
            player.nextBurst = m_Now + 3.0 + static_cast<double>(player.sequence % 5);
        }
        for (int b = 0; b < burst; ++b)
        {
            // Mostly to the others; now and then buffered, or to one player.
            const uint32_t choice = player.sequence % 10;
            // By the sequence's last digit: 3 and 7 go buffered to all, 5 goes to one player, the
            // other seven to the others. The searches below run to the end of the list, so the
            // last matching kind is used; if none matches, this default stays.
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
                    // For sequence 15 and four others, 15 % 4 picks the fourth. The target is the
                    // number the server gave that player and not its index. With no other
                    // registered player present, the call stays an ordinary one to the others.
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
        // 0 means not yet scheduled. The first object comes after half a period and the rest a
        // full period apart: with a period of 4 s, 2 s after the player starts, then every 4 s
        // while fewer than three are held.
        if (player.nextObject == 0)
            player.nextObject = m_Now + plan.objectEvery / 2;
        if (m_Now >= player.nextObject && player.objects.size() < 3)
        {
            // Moved on before the IDs are tried, so a player without IDs sends one batch request
            // per period and not one in every frame until the answer comes.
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
                // The views have to be let go of before this, as erasing destroys the object they
                // are read from. erase returns the following element, which is why the step
                // forward at the loop's end is skipped.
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

// Runs from `from` up to but not including `until`. The message count is settled before the upload
// is looked at, so a frame skipped for a full upload has used up its share and it is not made up
// later. The limit is a quarter second of upload but at least 64 KiB: 1000000 bytes/s lets 250000
// bytes wait.
void Model::Attack(Player& player, const Activity& activity, double& carry)
{
    if (m_Now < activity.from || m_Now >= activity.until)
        return;
    const double dt = 1.0 / m_Mix.frameRate;
    // Whole messages go now and the fraction waits: 45 per second at 30 frames adds 1.5, so with
    // nothing carried over one goes and 0.5 stays, and the next frame sends two. MakeWorld starts
    // the carry at 1, which gives the first frame its message.
    carry += activity.perSecond * dt;
    int count = static_cast<int>(carry);
    carry -= count;
    std::mt19937_64& random = player.random;
    // The chance is per frame and not per second: 0.01 at 30 frames/s comes to a burst about every
    // 3.3 s. Nothing is drawn when the activity has no burst.
    if (activity.burst > 0 && std::uniform_real_distribution<double>(0, 1)(random) < activity.burstChance)
        count += activity.burst;
    // True in the one frame that crosses a multiple of burstEvery: with 2 s, a frame from 3.98 to
    // 4.01 takes the quotient's floor from 1 to 2. This can add to a burst drawn by chance in the
    // same frame.
    if (activity.burstEvery > 0 &&
        std::floor(m_Now / activity.burstEvery) != std::floor((m_Now - dt) / activity.burstEvery))
        count += activity.burst;
    // A sender whose upload is full waits, as its own engine's would.
    if (m_Transport.CountUnsent(player.link) > std::max(64.0 * 1024, player.plan.uploadRate * 0.25))
        return;
    const Kind& kind = m_Kinds[activity.kind];
    const auto size = [&] {
        // Both ends are included. The distribution needs its upper end no lower than its lower
        // one, so a `largest` left below `smallest` means a fixed size: 100 and 0 always give 100.
        return std::uniform_int_distribution<size_t>(activity.smallest,
                                                     std::max(activity.smallest, activity.largest))(random);
    };
    const auto targetNumber = [&]() -> int {
        // A fixed target is turned into the number that player has now, which is kNoPlayer until
        // the server has given it one. Otherwise a number from 0 to the player count plus 1 is
        // drawn, so some calls name a player that does not exist.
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
                // Each message switches between making and destroying, so a count of 4 makes and
                // destroys twice. The two IDs are taken once and kept, which is what has the
                // server reuse the same view IDs again and again.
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
            // Walks round the unused IDs: with three of them, the positions go 0, 1, 2 and 0
            // again. They are not taken out of freeIds. When there are none, the view picked above
            // is used.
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
                // Made for this one message and thrown away, so no base is kept between such
                // states and the next one starts over.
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
            // At least one byte, because the first is always overwritten with the identifier
            // below.
            std::vector<uint8_t> bytes(std::max<size_t>(1, size()));
            // Random at its head (what a parser reads first), a pattern after.
            for (size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = i < 32 ? static_cast<uint8_t>(random()) : static_cast<uint8_t>(i);
            // Written after the fill so that it replaces the random first byte. The message thus
            // reaches the reader for that packet kind, with arbitrary content behind it.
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
            // The total is per connection, as Join sets it back to 0. `break` leaves only the
            // switch, so a later turn with a smaller size may still fit under the limit.
            if (player.announced + announced > 1024 * 1024 + ModelTransport::kFragmentBytes)
                break;
            player.announced += announced;
            // Only the first piece of a message is sent and the rest never follows, so there is no
            // sequence number and no record for it.
            m_Transport.PlayerSendFirstFragment(player.link, announced);
            break;
        }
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
        // The clock moves before anything else, so all that happens in the frame bears the same
        // time. A frame then runs in a fixed order: wire, joins and leaves, reading, sending, the
        // server's update, checks.
        m_Now += frame;
        m_Clock.StartFrame(m_Now, frame);
        ++m_Frames;
        m_Transport.Advance(m_Now);
        Lifecycle();
        for (Player& p : m_Players)
            Read(p);
        // A loop apart from the reading: each player acts on what all of them have read this
        // frame, such as who is registered, so the outcome does not hinge on whose turn comes
        // first.
        for (Player& p : m_Players)
            Act(p);
        // The position is the frame number, so the unreliable view has a new state to send in
        // every frame. The object is looked up by ID each time in case it is gone.
        if (::Object* object = m_Moving != 0 ? ::Object::LookupInstanceID(m_Moving) : nullptr)
            if (Transform* transform = static_cast<GameObject*>(object)->QueryComponent<Transform>())
                transform->SetLocalPosition(Vector3f(static_cast<float>(m_Frames), 0, 0));
        // Must be set before the update, because the peer's `working` callback is combined with
        // this flag; while it is false the clock would not count the server's work.
        m_ServerWorks = true;
        m_Clock.SetWorking(true);
        // This entry and the one after the update mark where in the log the update's lines begin
        // and end.
        m_LineCauses.push_back({m_Log.Size(), 0, true});
        m_Manager->NetworkUpdate();
        m_LineCauses.push_back({m_Log.Size(), 0, false});
        m_Clock.SetWorking(false);
        m_ServerWorks = false;
        // The frame's work and what moved since the last frame's (datagrams
        // that reach the server's socket as the wire moves on count toward
        // the frame that takes them).
        uint64_t visited = 0;
        uint64_t lanesLooked = 0;
        uint64_t moved = 0;
        uint64_t peers = 0;
        uint64_t changed = 0;
        if (m_Transport.CountWork(visited, lanesLooked, moved, peers, changed))
        {
            const uint64_t windowsLooked = m_Transport.CountWindowsLooked();
            // The counters are running totals, so the checks get differences: 1200 visits before
            // and 1250 now count as 50. The first frame only sets the base, as its totals include
            // the work of starting up. `peers` is passed as it stands, being no running total
            // here.
            if (m_Frames > 1)
                WorkChecks(visited - m_WorkVisited, lanesLooked - m_WorkLanesLooked,
                           windowsLooked - m_WorkWindowsLooked, moved - m_WorkMoved, m_MessagesMoved - m_WorkMessages,
                           m_SendsAsked - m_WorkSendsAsked, peers, changed - m_WorkChanged);
            m_WorkChanged = changed;
            m_WorkVisited = visited;
            m_WorkLanesLooked = lanesLooked;
            m_WorkWindowsLooked = windowsLooked;
            m_WorkMoved = moved;
            m_WorkMessages = m_MessagesMoved;
            m_WorkSendsAsked = m_SendsAsked;
        }
        FrameChecks();
    }
    if (m_Failure.empty())
        FinalChecks();
    if (std::getenv("VELTO_SERVER_MODEL_WORK") != nullptr)
    {
        std::printf("[ work     ] %s\n", m_WorkMost.c_str());
        std::printf("[ lanes    ] %s\n", m_LanesMost.c_str());
        std::printf("[ windows  ] %s\n", m_WindowsMost.c_str());
    }
    // VELTO_SERVER_MODEL_LINES: every line the server wrote, with when.
    if (std::getenv("VELTO_SERVER_MODEL_LINES") != nullptr)
        for (const LogCapture::Entry& entry : m_Log.Entries())
            std::fprintf(stderr, "%.3f line: %s\n", entry.time, entry.message.c_str());
    RunResult result;
    result.failure = m_Failure;
    result.messages = m_Messages;
    result.frames = m_Frames;
    result.lines = 0xcbf29ce484222325ULL;
    // A 64-bit FNV-1a hash over the log, so two runs of one mix can be compared by a single
    // number. The raw bytes of each line's time go in as well: the same lines at slightly
    // different times give another result.
    const auto mix = [&result](const void* data, size_t length) {
        for (size_t i = 0; i < length; ++i)
            result.lines = (result.lines ^ static_cast<const uint8_t*>(data)[i]) * 0x100000001b3ULL;
    };
    for (const LogCapture::Entry& entry : m_Log.Entries())
    {
        mix(&entry.time, sizeof(entry.time));
        // The + 1 takes in the string's closing zero, which keeps line ends apart: "ab" then "c"
        // does not hash like "a" then "bc".
        mix(entry.message.data(), entry.message.size() + 1);
    }
    return result;
}

RunResult RunMix(const Mix& mix, const std::vector<Kind>& kinds)
{
    // Thousands of lines about attackers would flood the output; the model
    // reads the log through its capture.
    const bool consoleWasOpen = IsConsoleOpen();
    SetConsoleOpen(false);
    RunResult result;
    {
        // The inner block destroys the model before the wire's digest is taken. With the model
        // still alive, what its teardown puts on the wire would be missing.
        Model model(mix, kinds);
        result = model.Run();
    }
    // With the players' goodbyes as the transport let them go.
    result.wire = simulated_wire::Digest();
    // Put back as it was found and not simply opened, so a caller that had closed the console
    // keeps it closed.
    SetConsoleOpen(consoleWasOpen);
    return result;
}

// Worked out at the first call and kept for the rest of the process. That first call takes over
// the context, the factory and the manager table and clears them at its end, so it has to happen
// while no Model is alive.
const std::vector<Kind>& ServerKinds()
{
    static const std::vector<Kind> kinds = [] {
        StartModelWorld();
        Mix mix;
        mix.activeSeconds = 0;
        mix.drainSeconds = 0;
        std::vector<Kind> none;
        // A server made and let go: the calls it registers are the protocol's.
        SteppedClockSource clock(0.0);
        WireTransport transport(1, clock);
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
        // Asked for after one update, so that the manager has had its chance to make its peer and
        // register its calls. If no peer was made, BuildKinds gets an empty list.
        const std::vector<std::string> names = context.made ? context.made->GetNames() : std::vector<std::string>();
        ManagerTable::Set(kNetworkManager, nullptr);
        ::Object::Destroy(manager);
        SetNetworkPeerFactory(nullptr, nullptr);
        // The context, transport and clock are locals of this initialiser. The manager has to be
        // destroyed before they go, and this pointer cleared, or the next peer made would use a
        // dead context.
        CurrentContext() = nullptr;
        return BuildKinds(names);
    }();
    return kinds;
}
} // namespace server_model
