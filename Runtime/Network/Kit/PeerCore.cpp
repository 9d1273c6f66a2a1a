// What a peer does beside its transport (see PeerCore.h): its connections'
// lanes and windows, what arrives, calls by name, and the connections it
// gives up on.
#include "Runtime/Network/Kit/PeerCore.h"

#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/FaultSeam.h"
#include "Runtime/Network/Kit/KitLog.h"
#include "Runtime/Network/Kit/PacketIdentifiers.h"
#include "Runtime/Network/Kit/StringCodec.h"
#include "Runtime/Utilities/Clock.h"

#include <algorithm>
#include <cstring>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace
{
void StoreTime(uint8_t* bytes, uint64_t value)
{
    for (int i = 7; i >= 0; --i, value >>= 8)
        bytes[i] = static_cast<uint8_t>(value);
}

uint64_t LoadTime(const uint8_t* bytes)
{
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | bytes[i];
    return value;
}
} // namespace

bool IsPeerReportIdentifier(int identifier)
{
    return (identifier >= kPacketConnectionAccepted && identifier <= kPacketInvalidPassword) ||
           identifier == kPacketModifiedPacket || identifier == kPacketPong ||
           // The NAT plug-ins' events: only they make them.
           identifier == kPacketNATTargetNotConnected || identifier == kPacketNATTargetConnectionLost ||
           identifier == kPacketNATPunchthroughFailed || identifier == kPacketNATPunchthroughSucceeded ||
           identifier == kPacketNATTypeDetectionResult;
}

SendLanesOptions KitLaneOptions()
{
    SendLanesOptions options;
    options.laneCapBytes = kRelayLaneBytes;
    options.laneCapMessages = kRelayLaneMessages;
    options.ownBoundBytes = kMaximumQueuedBytes;
    options.ownBoundMessages = kMaximumQueuedPackets;
    options.poolBytes = kMaximumWaitingBytes;
    options.overheadBytes = kPacketOverheadBytes;
    options.minimumWindowBytes = kMinimumWindowBytes;
    options.floorBytesPerSecond = kMinimumIncomingBandwidth;
    options.slowReaderSpanSeconds = kSlowReaderSeconds;
    return options;
}

PeerCore::PeerCore(PeerTransport& transport, ClockSource& clock, const SendLanesOptions& options)
    : m_Transport(transport), m_Clock(clock), m_Lanes(options)
{
}

PeerCore::PeerCore(PeerTransport& transport, ClockSource& clock, const PeerCoreOptions& options)
    : m_Transport(transport), m_Clock(clock), m_Lanes(options.lanes),
      m_MaximumReassemblyBytes(options.maximumReassemblyBytes),
      m_MinimumIncomingBandwidth(options.minimumIncomingBandwidth), m_MaximumIncomingBytes(options.maximumIncomingBytes)
{
}

PeerCore::~PeerCore() = default;

// ---- Connections

PeerCore::LinkRecord* PeerCore::Find(Link link)
{
    auto found = m_ByLink.find(link);
    return found != m_ByLink.end() ? found->second : nullptr;
}

PeerCore::LinkRecord* PeerCore::Find(const SystemAddress& address)
{
    auto found = m_ByAddress.find(AddressKey(address));
    return found != m_ByAddress.end() ? found->second : nullptr;
}

const PeerCore::LinkRecord* PeerCore::Find(const SystemAddress& address) const
{
    auto found = m_ByAddress.find(AddressKey(address));
    return found != m_ByAddress.end() ? found->second : nullptr;
}

PeerCore::Link PeerCore::Open(PeerTransport::Handle handle, const SystemAddress& address, const NetworkGUID& guid,
                              int64_t clockOffsetMs)
{
    auto record = std::make_unique<LinkRecord>();
    record->link = ++m_NextLink;
    record->handle = handle;
    record->address = address;
    record->guid = guid;
    record->clockOffsetMs = clockOffsetMs;
    m_ByLink[record->link] = record.get();
    m_ByAddress[AddressKey(address)] = record.get();
    m_Lanes.Open(record->link, m_Clock.Now());
    m_Links.push_back(std::move(record));
    return m_NextLink;
}

void PeerCore::Close(Link link)
{
    // The links are kept in the order they opened, which is their names'
    // order: found by a binary search, never by a walk.
    auto found = m_Links.end();
    if (VELTO_FAULT(kLinksFoundByWalk))
        found = std::find_if(m_Links.begin(), m_Links.end(), [&](const auto& each) {
            ++m_LinksLooked;
            return each->link == link;
        });
    else
    {
        found = std::lower_bound(m_Links.begin(), m_Links.end(), link, [&](const auto& each, Link name) {
            ++m_LinksLooked;
            return each->link < name;
        });
        if (found != m_Links.end() && (*found)->link != link)
            found = m_Links.end();
    }
    if (found == m_Links.end())
        return;
    // What waited for it goes with it; the transport's copies are charged to
    // no lane from here.
    m_Lanes.Close(link);
    m_UnfinishedTotal -= std::min(m_UnfinishedTotal, (*found)->unfinishedHolding);
    m_ByLink.erase(link);
    auto byAddress = m_ByAddress.find(AddressKey((*found)->address));
    if (byAddress != m_ByAddress.end() && byAddress->second == found->get())
        m_ByAddress.erase(byAddress);
    m_Links.erase(found);
}

void PeerCore::DropWaiting(const SystemAddress& address)
{
    auto source = m_Sources.find(AddressKey(address));
    if (source == m_Sources.end())
        return;
    m_IncomingBytes -= std::min(m_IncomingBytes, source->second.bytes);
    if (source->second.bytes > 0)
        --m_IncomingHolders;
    if (source->second.beyond > 0)
        m_Beyond.erase({source->second.beyond, source->first});
    m_Turn.erase(source->second.turn);
    m_Sources.erase(source);
}

bool PeerCore::IsOpen(const SystemAddress& address) const
{
    return Find(address) != nullptr;
}

void PeerCore::Clear()
{
    m_Links.clear();
    m_ByLink.clear();
    m_ByAddress.clear();
    m_UnfinishedTotal = 0;
    m_Lanes.Clear();
    HandPagesBack();
    m_WaitingHigh = 0;
    m_Sources.clear();
    m_Turn.clear();
    m_IncomingBytes = 0;
    m_IncomingHolders = 0;
    m_Beyond.clear();
}

void PeerCore::GiveUp(Link link, const std::string& line)
{
    LinkRecord* record = Find(link);
    if (record == nullptr)
        return;
    const LinkRecord gone = *record;
    // Only its notice follows its close: a backlog handled afterwards would be
    // taken for a live peer's (refused a hundred times, it was closed again).
    DropWaiting(gone.address);
    // One line a connection, whatever its address's budget: a close is never
    // left unsaid (a budget another's doing spent would hide it).
    if (VELTO_FAULT(kRelayLinesChargeReceiver))
        KitLogAbout(KitLogLevel::kError, gone.address, line);
    else
        KitLog(KitLogLevel::kError, line);
    Notice(kPacketConnectionLost, gone.address, gone.guid);
    Close(link);
    m_Transport.Drop(gone.handle);
    HandPagesBack();
}

// ---- Sends

bool PeerCore::Send(const uint8_t* data, size_t length, PacketReliability reliability, int channel,
                    const SystemAddress& address, bool broadcast)
{
    if (data == nullptr || length == 0 || length > kMaximumPacketBytes || channel < 0 || channel >= kKitChannelCount)
        return false;
    const bool reliable = reliability != PacketReliability::kUnreliableSequenced;
    const auto flags = static_cast<uint32_t>(reliability);
    const auto lanesChannel = static_cast<uint8_t>(channel);
    const SendLanes::Origin origin = m_Cause.IsUnassigned() ? SendLanes::kOwn : m_Cause.binaryAddress;
    // One copy of the bytes for all the recipients.
    const SendLanes::Payload payload(data, length);
    // The recipients by address: making room may close connections on the way.
    std::vector<SystemAddress> recipients;
    if (!broadcast)
    {
        if (Find(address) != nullptr)
            recipients.push_back(address);
    }
    else
        for (const auto& record : m_Links)
            if (!(record->address == address))
                recipients.push_back(record->address);
    bool sent = false;
    for (const SystemAddress& recipient : recipients)
    {
        // Each recipient on its own: one that is full holds up no other.
        LinkRecord* record = Find(recipient);
        if (record == nullptr)
            continue;
        const SendLanes::Outcome outcome =
            m_Lanes.Queue(record->link, origin, payload, lanesChannel, flags, reliable, m_Subject);
        CloseGivenWay();
        // Let go as if lost on the way: the caller's unreliable send is done.
        if (outcome == SendLanes::Outcome::kLetGo)
            sent = true;
        if (outcome != SendLanes::Outcome::kQueued)
            continue;
        sent = true;
        if (VELTO_FAULT(kSendFillsEveryWindow))
            FillWindows();
        else if (LinkRecord* still = Find(recipient))
            FillWindow(*still);
    }
    return sent;
}

size_t PeerCore::SendReplay(const SystemAddress& address, NetworkPeer::ReplaySource next,
                            NetworkPeer::ReplayBacklog backlog)
{
    LinkRecord* record = Find(address);
    if (record == nullptr || !next)
        return 0;
    // The buffer is read where it lies, a call at a time as the window has
    // room; a call that cannot be framed is passed over.
    m_Lanes.StartReplay(
        record->link,
        [next = std::move(next)](SendLanes::Message& message) {
            NetworkPeer::ReplayCall call;
            while (next(call))
            {
                BitStream parameters;
                parameters.WriteBits(call.data.data(), call.bitCount, false);
                BitStream frame;
                if (call.throughProxy)
                {
                    frame.WriteUInt8(kPacketProxyRelay);
                    uint8_t raw[kRawSystemAddressSize];
                    WriteRawSystemAddress(raw, call.proxyTarget);
                    frame.WriteAlignedBytes(raw, sizeof(raw));
                }
                if (WriteRPCFrame(frame, call.name, &parameters, &call.timestamp) &&
                    frame.GetNumberOfBytesUsed() <= kMaximumPacketBytes)
                {
                    message.data.assign(frame.GetData(), frame.GetData() + frame.GetNumberOfBytesUsed());
                    message.channel = 0;
                    message.flags = static_cast<uint32_t>(PacketReliability::kReliableOrdered);
                    message.reliable = true;
                    return true;
                }
                call = NetworkPeer::ReplayCall();
            }
            return false;
        },
        std::move(backlog));
    CloseGivenWay();
    if (LinkRecord* still = Find(address))
        FillWindow(*still);
    return 0;
}

RelayVerdict PeerCore::MayRelay(const SystemAddress& cause, size_t bytes, size_t recipients) const
{
    return m_Lanes.MayRelay(cause.binaryAddress, bytes, recipients) == SendLanes::RelayCheck::kAllowed
               ? RelayVerdict::kAllowed
               : RelayVerdict::kServerFull;
}

bool PeerCore::HasLaneRoom(const SystemAddress& cause, size_t bytes, const SystemAddress& receiver) const
{
    const LinkRecord* record = Find(receiver);
    return record == nullptr || cause.IsUnassigned() || m_Lanes.HasRoomToKeep(record->link, cause.binaryAddress, bytes);
}

bool PeerCore::RPC(const std::string& name, const BitStream* parameters, PacketReliability reliability, int channel,
                   const SystemAddress& address, bool broadcast, const uint64_t* timestamp)
{
    BitStream frame;
    if (!WriteRPCFrame(frame, name, parameters, timestamp))
        return false;
    return Send(frame.GetData(), frame.GetNumberOfBytesUsed(), reliability, channel, address, broadcast);
}

bool PeerCore::RPCThroughProxy(const std::string& name, const BitStream* parameters, PacketReliability reliability,
                               int channel, const SystemAddress& proxy, const SystemAddress& target,
                               const uint64_t* timestamp)
{
    BitStream message;
    message.WriteUInt8(kPacketProxyRelay);
    uint8_t raw[kRawSystemAddressSize];
    WriteRawSystemAddress(raw, target);
    message.WriteAlignedBytes(raw, sizeof(raw));
    if (!WriteRPCFrame(message, name, parameters, timestamp))
        return false;
    return Send(message.GetData(), message.GetNumberOfBytesUsed(), reliability, channel, proxy, false);
}

void PeerCore::RegisterRPC(const std::string& name, RPCHandler handler)
{
    if (!name.empty() && handler)
        m_RPCs[name] = std::move(handler);
}

void PeerCore::UnregisterRPC(const std::string& name)
{
    m_RPCs.erase(name);
}

bool PeerCore::HandleRPCPacket(const uint8_t* data, size_t length, const SystemAddress& sender, std::string& error)
{
    error.clear();
    BitStream frame(data, data != nullptr ? length : 0);
    RPCParameters parameters;
    parameters.sender = sender;
    uint8_t identifier = 0;
    bool read = frame.ReadUInt8(identifier);
    if (read && identifier == kPacketTimestamp)
    {
        uint64_t timestamp = 0;
        read = frame.ReadUInt64(timestamp) && frame.ReadUInt8(identifier);
        parameters.remoteTimestamp = static_cast<int64_t>(timestamp);
        parameters.hasTimestamp = true;
    }
    // A registered name is looked up where it lies (the codec's byte count,
    // then its bytes on a byte boundary, as the frame's writer puts them);
    // only another name is decoded, for the message.
    auto handler = m_RPCs.end();
    const size_t nameStart = frame.GetReadOffset();
    uint16_t nameBytes = 0;
    if (read && identifier == kPacketRPC && frame.ReadUInt16(nameBytes) && frame.GetReadOffset() % 8 == 0 &&
        nameBytes <= frame.GetNumberOfUnreadBits() / 8)
    {
        const std::string_view name(reinterpret_cast<const char*>(data) + frame.GetReadOffset() / 8, nameBytes);
        handler = m_RPCs.find(name);
        if (handler != m_RPCs.end())
        {
            frame.IgnoreBits(size_t(nameBytes) * 8);
            parameters.functionName = handler->first;
        }
    }
    if (handler == m_RPCs.end())
    {
        frame.SetReadOffset(nameStart);
        read = read && identifier == kPacketRPC && DecodeString(frame, parameters.functionName);
    }
    uint32_t bitCount = 0;
    read = read && frame.ReadUInt32(bitCount);
    // The data ends the frame: its bits and at most the padding of its last byte.
    const size_t unread = frame.GetNumberOfUnreadBits();
    if (!read || parameters.functionName.empty() || bitCount > unread || unread - bitCount >= 8)
    {
        error = "Dropped a malformed RPC frame from " + SystemAddressText(sender);
        return false;
    }
    if (handler == m_RPCs.end())
    {
        error = "Dropped a call of the unregistered RPC '" + parameters.functionName + "' from " +
                SystemAddressText(sender);
        return false;
    }
    // The data starts on a byte (every field before it is whole bytes) and is
    // handed on where it lies; only a frame that does not gets a copy.
    std::vector<uint8_t> bytes;
    if (frame.GetReadOffset() % 8 == 0)
        parameters.input = data + frame.GetReadOffset() / 8;
    else
    {
        bytes.resize((bitCount + 7) / 8);
        if (bitCount > 0 && !frame.ReadBits(bytes.data(), bitCount, false))
        {
            error = "Dropped a malformed RPC frame from " + SystemAddressText(sender);
            return false;
        }
        parameters.input = bytes.data();
    }
    parameters.numberOfBitsOfData = bitCount;
    // The handler may register or unregister names, its own among them: it
    // runs from a copy.
    RPCHandler call;
    call = handler->second;
    call(parameters);
    return true;
}

// ---- What arrives

void PeerCore::Deliver(Link link, const uint8_t* data, size_t length)
{
    LinkRecord* record = Find(link);
    if (record == nullptr || length == 0)
        return;
    if (IsPeerReportIdentifier(GetPacketIdentifier(data, length)))
    {
        KitLogAbout(KitLogLevel::kDebug, record->address,
                    "Dropped a message posing as the peer's own report " +
                        std::to_string(GetPacketIdentifier(data, length)) + " from " +
                        SystemAddressText(record->address));
        return;
    }
    auto packet = std::make_unique<NetworkPacket>();
    packet->data.assign(data, data + length);
    packet->systemAddress = record->address;
    // A time stamp is handed on in our time.
    if (length >= kTimestampHeaderSize && data[0] == kPacketTimestamp)
        StoreTime(packet->data.data() + 1, LoadTime(data + 1) - static_cast<uint64_t>(record->clockOffsetMs));
    packet->guid = record->guid;
    Queue(std::move(packet), true);
    BoundIncoming();
}

void PeerCore::Notice(int identifier, const SystemAddress& address, const NetworkGUID& guid)
{
    auto packet = std::make_unique<NetworkPacket>();
    packet->data.push_back(static_cast<uint8_t>(identifier));
    packet->systemAddress = address;
    packet->guid = guid;
    Queue(std::move(packet), false);
}

void PeerCore::Push(NetworkPacket* packet)
{
    if (packet != nullptr)
        Queue(std::unique_ptr<NetworkPacket>(packet), true);
}

void PeerCore::Queue(std::unique_ptr<NetworkPacket> packet, bool counted)
{
    // With the fault, one queue in arrival order for everyone.
    const SystemAddress key = VELTO_FAULT(kIncomingInArrivalOrder) ? kUnassignedSystemAddress : packet->systemAddress;
    auto [source, created] = m_Sources.try_emplace(AddressKey(key));
    if (created)
    {
        source->second.address = key;
        source->second.turn = m_Turn.insert(m_Turn.end(), source->first);
    }
    const size_t bytes = counted ? packet->data.size() : 0;
    source->second.packets.push_back({std::move(packet), bytes});
    if (bytes == 0)
        return;
    if (source->second.bytes == 0)
        ++m_IncomingHolders;
    source->second.bytes += bytes;
    m_IncomingBytes += bytes;
    // A smaller one before it can never be the largest again.
    PooledDeque<size_t>& largest = source->second.largest;
    while (!largest.empty() && largest.back() < bytes)
        largest.pop_back();
    largest.push_back(bytes);
    Reindex(source->first, source->second);
}

void PeerCore::Reindex(uint64_t key, Source& source)
{
    const size_t beyond = source.largest.empty() ? 0 : source.bytes - source.largest.front();
    if (beyond == source.beyond)
        return;
    ++m_IncomingLooked;
    if (source.beyond > 0)
        m_Beyond.erase({source.beyond, key});
    if (beyond > 0)
        m_Beyond.emplace(beyond, key);
    source.beyond = beyond;
}

NetworkPacket* PeerCore::Take()
{
    if (m_Turn.empty())
        return nullptr;
    // One from the source in turn; its next waits for every other's.
    const uint64_t key = m_Turn.front();
    Source& source = m_Sources.at(key);
    NetworkPacket* packet = source.packets.front().packet.release();
    const size_t bytes = source.packets.front().bytes;
    source.packets.pop_front();
    if (bytes > 0)
    {
        source.bytes -= std::min(source.bytes, bytes);
        m_IncomingBytes -= std::min(m_IncomingBytes, bytes);
        if (source.bytes == 0)
            --m_IncomingHolders;
        if (!source.largest.empty() && source.largest.front() == bytes)
            source.largest.pop_front();
        Reindex(key, source);
    }
    if (source.packets.empty())
    {
        m_Turn.pop_front();
        m_Sources.erase(key);
    }
    else
        m_Turn.splice(m_Turn.end(), m_Turn, m_Turn.begin());
    return packet;
}

void PeerCore::BoundIncoming()
{
    if (VELTO_FAULT(kIncomingBoundNeverApplied))
        return;
    while (m_IncomingBytes > m_MaximumIncomingBytes)
    {
        uint64_t key = 0;
        if (VELTO_FAULT(kBoundClosesMost))
        {
            // Whoever holds the most gives way, its one large message and all.
            auto most = m_Sources.end();
            for (auto each = m_Sources.begin(); each != m_Sources.end(); ++each, ++m_IncomingLooked)
                if (most == m_Sources.end() || each->second.bytes > most->second.bytes)
                    most = each;
            if (most == m_Sources.end() || most->second.bytes <= m_MaximumIncomingBytes / m_Sources.size())
                return;
            key = most->first;
        }
        else
        {
            // An equal share of the bound for each holder, beside its largest
            // message: a message is whole once it waits here, and one alone,
            // however large, is taken in its sender's next turn. Only what
            // piles up behind it counts, so a flood of small messages gives
            // way before a large call, and a holder within its share never
            // does (together they may pass the bound by a message each).
            ++m_IncomingLooked;
            if (m_Beyond.empty())
                return;
            const auto furthest = std::prev(m_Beyond.end());
            if (furthest->first <= m_MaximumIncomingBytes / std::max<size_t>(m_IncomingHolders, 1))
                return;
            key = furthest->second;
        }
        const SystemAddress address = m_Sources.at(key).address;
        DropWaiting(address);
        if (LinkRecord* record = Find(address))
            GiveUp(record->link, "Closed the connection to " + SystemAddressText(address) +
                                     ", which held the most beyond its share of the messages not yet handled when "
                                     "all connections together had more than " +
                                     std::to_string(m_MaximumIncomingBytes) + " bytes of them");
    }
}

// ---- The transport's side

void PeerCore::Released(Link link, SendLanes::Origin origin, size_t length, bool taken)
{
    m_Lanes.Released(link, origin, length, taken);
}

void PeerCore::FillWindow(LinkRecord& record)
{
    ++m_WindowsLooked;
    SendLanes::Message message;
    bool handed = false;
    while (m_Lanes.Next(record.link, message))
    {
        if (!m_Transport.Hand(record.handle, record.link, message))
            m_Lanes.Released(record.link, message.origin, message.data.size(), false);
        message = SendLanes::Message();
        handed = true;
    }
    // A message larger than the window may have just been handed: paced
    // before the transport sends it.
    if (handed)
        m_Transport.Pace(record.handle, m_Lanes.InFlightOf(record.link));
    m_WaitingHigh = std::max(m_WaitingHigh, m_Lanes.GetWaitingBytes());
}

void PeerCore::FillWindows()
{
    for (size_t i = 0; i < m_Links.size(); ++i)
        FillWindow(*m_Links[i]);
}

void PeerCore::CloseGivenWay()
{
    for (const SendLanes::Closure& closure : m_Lanes.TakeClosures())
        if (const LinkRecord* record = Find(closure.connection))
        {
            // A reliable message cannot be left out: the connection goes, and
            // what waited for it is freed at once.
            const std::string line = "Closed the connection to " + SystemAddressText(record->address) +
                                     ", which did not take what was sent to it: " + closure.why;
            GiveUp(closure.connection, line);
        }
}

void PeerCore::NoteUnfinished(LinkRecord& record, const PeerTransport::Figures& figures, double now)
{
    // What has arrived of incoming packets not yet whole (not what they
    // announce: a first piece would otherwise count as the whole packet).
    const size_t holding =
        VELTO_FAULT(kReassemblyByAnnounced) ? figures.unfinishedAnnounced : figures.unfinishedArrived;
    m_UnfinishedTotal = m_UnfinishedTotal - std::min(m_UnfinishedTotal, record.unfinishedHolding) + holding;
    record.unfinishedHolding = holding;
    std::deque<std::pair<double, size_t>>& samples = record.unfinished;
    if (holding == 0)
    {
        samples.clear();
        return;
    }
    // At its changes: between them it held what it held at the last.
    if (samples.empty() || (samples.back().second != holding && now - samples.back().first >= 0.25))
        samples.emplace_back(now, holding);
    while (samples.size() > 1 && samples[1].first <= now - 2.0)
        samples.pop_front();
}

void PeerCore::BoundReassembly()
{
    const double now = m_Clock.Now();
    for (const auto& record : m_Links)
    {
        PeerTransport::Figures figures;
        m_Transport.GetFigures(record->handle, figures);
        NoteUnfinished(*record, figures, now);
    }
    if (m_UnfinishedTotal > m_MaximumReassemblyBytes)
        GiveWayUnfinished(now);
}

void PeerCore::BoundReassembly(const std::vector<Link>& changed)
{
    const double now = m_Clock.Now();
    for (Link link : changed)
        if (LinkRecord* record = Find(link))
        {
            PeerTransport::Figures figures;
            m_Transport.GetFigures(record->handle, figures);
            NoteUnfinished(*record, figures, now);
        }
    // Within the bound, nothing more: only a total past it costs a look at
    // the others.
    if (m_UnfinishedTotal > m_MaximumReassemblyBytes)
        GiveWayUnfinished(now);
}

void PeerCore::GiveWayUnfinished(double now)
{
    // Figures kept as they move may miss a piece the transport dropped
    // unseen: made exact before anyone gives way.
    m_Transport.RecountUnfinished();
    for (const auto& record : m_Links)
    {
        PeerTransport::Figures figures;
        m_Transport.GetFigures(record->handle, figures);
        NoteUnfinished(*record, figures, now);
    }
    // Together at most the bound, past which the holder furthest over an
    // equal share gives way, but never one whose packet arrives at the floor
    // or faster.
    struct Holder
    {
        Link link;
        size_t holding;
        bool arriving;
    };
    std::vector<Holder> holders;
    size_t total = 0;
    const bool announced = VELTO_FAULT(kReassemblyByAnnounced);
    for (const auto& record : m_Links)
    {
        const size_t holding = record->unfinishedHolding;
        if (holding == 0)
            continue;
        std::deque<std::pair<double, size_t>>& samples = record->unfinished;
        while (samples.size() > 1 && samples[1].first <= now - 2.0)
            samples.pop_front();
        // Arriving: in its first second, or at the floor or faster since the
        // oldest sample (a sender that stopped short is not).
        const double span = samples.empty() ? 0.0 : now - samples.front().first;
        const bool arriving =
            span < 1.0 || (holding >= samples.front().second &&
                           static_cast<double>(holding - samples.front().second) / span >= m_MinimumIncomingBandwidth);
        holders.push_back({record->link, holding, !announced && arriving});
        total += holding;
    }
    const size_t count = holders.size();
    while (total > m_MaximumReassemblyBytes && !holders.empty())
    {
        auto most = holders.end();
        for (auto each = holders.begin(); each != holders.end(); ++each)
            if (!each->arriving && (most == holders.end() || each->holding > most->holding))
                most = each;
        if (most == holders.end() || most->holding <= m_MaximumReassemblyBytes / count)
            return;
        const Holder gone = *most;
        holders.erase(most);
        total -= gone.holding;
        if (const LinkRecord* record = Find(gone.link))
            GiveUp(gone.link, "Closed the connection to " + SystemAddressText(record->address) +
                                  ", which held the most of what arrived unfinished when all connections together "
                                  "held more than " +
                                  std::to_string(m_MaximumReassemblyBytes) + " bytes of it");
    }
}

void PeerCore::FollowFigures(const LinkRecord& record)
{
    PeerTransport::Figures figures;
    m_Transport.GetFigures(record.handle, figures);
    const double perSecond = VELTO_FAULT(kRoundTripAsSeconds) ? 1.0 : 1000.0;
    m_Lanes.SetRoundTrip(record.link, figures.roundTripMs / perSecond, figures.leastRoundTripMs / perSecond);
    // The transport keeps at most this much of reliable data in transit,
    // less as its throttle falls (at its floor, one datagram a round trip).
    const size_t inTransit =
        figures.packetThrottleScale == 0 || VELTO_FAULT(kThrottleIgnored)
            ? figures.windowSize
            : static_cast<size_t>(figures.packetThrottle) * figures.windowSize / figures.packetThrottleScale;
    m_Lanes.SetTransportWindow(record.link, std::max<size_t>(inTransit, figures.mtu));
    // What was lost on the way waits on the transport's time-outs, not on
    // its reader, and counts as taken: the pieces not acknowledged though
    // one sent after a copy of them was, and a datagram of what it sends
    // again (the last pieces let out have none after them). Not all it
    // sends again: that would let a reader below the floor whose window
    // ENet sends again pass as caught up.
    // But when all it has on the wire was lost on the way and the rest it
    // let out it holds taken back (its window, filled by the lost pieces or
    // its throttle, keeps them until those are acknowledged: seconds, on
    // time-outs that double with each copy lost), the reader can take
    // nothing it has not: all it was let out counts as taken. A reader that
    // acknowledges nothing passes over nothing, so none of it is lost.
    if (figures.progress)
    {
        const size_t letOut = figures.unacknowledgedBytes - std::min(figures.unacknowledgedBytes, figures.unsentBytes);
        const size_t onWire = letOut - std::min(letOut, figures.heldBytes);
        const size_t lostOnWire = figures.lostBytes - std::min(figures.lostBytes, figures.heldLostBytes);
        const bool heldBehindLost = figures.heldBytes > 0 && lostOnWire > 0 && onWire <= lostOnWire;
        const size_t sentAgain = std::min<size_t>(figures.resentBytes, figures.mtu);
        m_Lanes.SetTransportProgress(record.link, figures.unacknowledgedBytes, figures.unsentBytes,
                                     heldBehindLost ? letOut : figures.lostBytes + sentAgain, figures.readAgainBytes,
                                     figures.readAgainMessages, figures.mtu, heldBehindLost ? 0 : sentAgain);
    }
    m_Transport.Pace(record.handle, m_Lanes.InFlightOf(record.link));
}

void PeerCore::AfterService()
{
    for (const auto& record : m_Links)
        FollowFigures(*record);
    m_Lanes.Tick(m_Clock.Now());
    CloseGivenWay();
    // What the transport let go of in the service makes room in the windows.
    FillWindows();
    // A reader that left or timed out let go of its backlog in the service.
    HandPagesBack();
}

void PeerCore::AfterService(const std::vector<Link>& touched)
{
    for (Link link : touched)
        if (const LinkRecord* record = Find(link))
            FollowFigures(*record);
    for (Link link : touched)
        if (LinkRecord* record = Find(link))
            FillWindow(*record);
    HandPagesBack();
}

void PeerCore::EndFrame(double readAt)
{
    for (const auto& record : m_Links)
        FollowFigures(*record);
    m_Lanes.Tick(VELTO_FAULT(kRuleReadAtFrameEnd) ? m_Clock.Now() : readAt);
    CloseGivenWay();
    FillWindows();
}

void PeerCore::HandPagesBack()
{
    const size_t waiting = m_Lanes.GetWaitingBytes();
    if (m_WaitingHigh < waiting + kTrimAfterBytes)
        return;
    m_WaitingHigh = waiting;
    ++m_PageHandBacks;
#ifdef __GLIBC__
    // Megabytes of small blocks were just freed: the allocator hands the
    // pages back rather than keep them for the rest of the game.
    malloc_trim(0);
#endif
}

// ---- Figures

bool PeerCore::GetTransportState(const SystemAddress& address, TransportState& state) const
{
    const LinkRecord* record = Find(address);
    SendLanes::Figures figures;
    if (record == nullptr || !m_Lanes.GetFigures(record->link, figures))
        return false;
    state.queuedBytes = figures.ownBytes + figures.relayedBytes;
    state.queuedPackets = figures.ownMessages + figures.relayedMessages;
    state.ownBytes = figures.ownBytes;
    state.ownPackets = figures.ownMessages;
    state.relayedBytes = figures.relayedBytes;
    state.windowBytes = figures.windowBytes;
    PeerTransport::Figures transport;
    m_Transport.GetFigures(record->handle, transport);
    state.incomingBandwidth = transport.incomingBandwidth;
    state.unfinishedArrived = transport.unfinishedArrived;
    state.unfinishedAnnounced = transport.unfinishedAnnounced;
    state.readAgainBytes = transport.readAgainBytes;
    state.lostBytes = transport.lostBytes;
    state.resentBytes = transport.resentBytes;
    state.leastRoundTripMs = transport.leastRoundTripMs;
    return true;
}

size_t PeerCore::GetRelayedBytes(const SystemAddress& origin) const
{
    return m_Lanes.GetRelayedBytes(origin.binaryAddress);
}
