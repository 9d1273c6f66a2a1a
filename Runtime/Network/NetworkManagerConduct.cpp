// Misbehaving peers: how many lines are logged about one source address's
// doing, when a server closes a connection for its messages, and what a
// player may make the server pass on to the others.
#include "Runtime/Network/NetworkManager.h"

#include "Runtime/Network/Kit/FaultSeam.h"
#include "Runtime/Network/NetworkManagerInternal.h"
#include "Runtime/Utilities/Clock.h"

namespace
{
// Misbehaving connections are told apart by address and port.
uint64_t ConductKey(const SystemAddress& address)
{
    return (uint64_t(address.binaryAddress) << 16) | address.port;
}
// Connections whose conduct is remembered at most; past it the closed ones
// are forgotten first.
constexpr size_t kConductRecords = 4096;

// A budget's span as its lines name it: README's figures in words.
std::string SpanText(double seconds, const char* ten, const char* one)
{
    if (seconds == 600.0)
        return ten;
    if (seconds == 60.0)
        return one;
    return FormatString("%g seconds", seconds);
}

} // namespace

// ---- Misbehaving peers

NetworkManager::PeerConduct& NetworkManager::Conduct(const SystemAddress& sender)
{
    const uint64_t key = ConductKey(sender);
    if (m_PeerConduct.size() >= kConductRecords && m_PeerConduct.find(key) == m_PeerConduct.end())
    {
        std::erase_if(m_PeerConduct, [](const auto& entry) { return entry.second.closed; });
        if (m_PeerConduct.size() >= kConductRecords)
            m_PeerConduct.clear();
    }
    return m_PeerConduct[key];
}

bool NetworkManager::MayLogAboutPeer(const SystemAddress& sender, int level)
{
    // What a connection closed for its conduct still sent is dropped unheard.
    if (IsClosedPeer(sender) || m_DebugLevel < level)
        return false;
    switch (m_LogBudget.Take(sender.binaryAddress, GetTimeSinceStartup()))
    {
    case NetworkLogBudget::Verdict::kLog: return true;
    case NetworkLogBudget::Verdict::kSayFurther:
    {
        // The address alone: the budget is its, whatever the port.
        const std::string text = NetworkAddressToString(sender);
        LogError(nullptr, "Further lines about what %s sends are not logged for up to %s.",
                 text.substr(0, text.rfind(':')).c_str(),
                 SpanText(m_LogBudget.GetOptions().windowSeconds, "ten minutes", "a minute").c_str());
        return false;
    }
    case NetworkLogBudget::Verdict::kQuiet: return false;
    }
    return false;
}

bool NetworkManager::MayLogAboutPeers(int level)
{
    return m_DebugLevel >= level && m_LogBudget.TakeShared(GetTimeSinceStartup());
}

void NetworkManager::ReportUnloggedPeerLines()
{
    if (const uint64_t unlogged = m_LogBudget.TakeUnloggedCount(GetTimeSinceStartup()))
        LogError(nullptr, "%llu more lines about what peers send were not logged in the last %s.",
                 static_cast<unsigned long long>(unlogged),
                 SpanText(m_LogBudget.GetOptions().reportSeconds, "ten minutes", "minute").c_str());
}

void NetworkManager::CountRefusal(const SystemAddress& sender)
{
    // A client never closes its server; the servers a server connected to
    // itself are not players.
    if (!IsServer() || sender == m_ProxyAddress || sender == m_FacilitatorAddress ||
        sender == m_ConnectionTesterAddress)
        return;
    PeerConduct& conduct = Conduct(sender);
    if (conduct.closed || ++conduct.refusals < kRefusalsBeforeClose)
        return;
    // One line a connection, whatever its address's budget.
    if (!VELTO_FAULT(kRelayLinesChargeReceiver) || MayLogAboutPeer(sender))
        LogError(nullptr, "Closed the connection to %s after %d refused or malformed messages.",
                 NetworkAddressToString(sender).c_str(), conduct.refusals);
    conduct.closed = true;
    // Its place is free at once: a refused peer that never acknowledges the
    // notice holds nothing.
    m_Peer->RefuseConnection(sender);
    if (FindPlayer(sender))
        OnClientDisconnected(sender);
}

void NetworkManager::RefusePeerMessage(const SystemAddress& sender, const Object* context, const char* format, ...)
{
    if (MayLogAboutPeer(sender))
    {
        va_list args;
        va_start(args, format);
        const std::string text = NetworkFormat(format, args);
        va_end(args);
        LogError(context, "%s", text.c_str());
    }
    CountRefusal(sender);
}

bool NetworkManager::IsClosedPeer(const SystemAddress& sender) const
{
    const auto found = m_PeerConduct.find(ConductKey(sender));
    return found != m_PeerConduct.end() && found->second.closed;
}

void NetworkManager::ForgetConduct(const SystemAddress& sender)
{
    m_PeerConduct.erase(ConductKey(sender));
}

// ---- Whose doing a send is

NetworkManager::CauseScope::CauseScope(NetworkManager& manager, const SystemAddress& cause)
    : m_Manager(manager), m_Previous(manager.m_Cause)
{
    m_Manager.m_Cause = cause;
    m_Manager.m_Peer->SetCause(cause);
}

NetworkManager::CauseScope::~CauseScope()
{
    m_Manager.m_Cause = m_Previous;
    m_Manager.m_Peer->SetCause(m_Previous);
}

NetworkManager::SubjectScope::SubjectScope(NetworkManager& manager, SendSubject::Role role, const NetworkViewID* views,
                                           size_t count)
    : m_Manager(manager), m_Previous(manager.m_Subject)
{
    // No views: what is in force stays.
    if (count == 0)
        return;
    SendSubject subject;
    subject.role = role;
    for (size_t i = 0; i < count; ++i)
        subject.views.push_back(views[i].Key());
    m_Manager.m_Subject = subject;
    m_Manager.m_Peer->SetSubject(subject);
}

NetworkManager::SubjectScope::~SubjectScope()
{
    m_Manager.m_Subject = m_Previous;
    m_Manager.m_Peer->SetSubject(m_Previous);
}

SystemAddress NetworkManager::CauseOf(const SystemAddress& sender) const
{
    return IsServer() && FindPlayer(sender) != nullptr ? sender : kUnassignedSystemAddress;
}

bool NetworkManager::HasRoomForAll(const SystemAddress& sender, int32_t group, size_t bytes, NetworkPlayer& full) const
{
    const uint32_t groupBit = 1u << (group & 31);
    for (const NetworkPlayerRecord& record : m_Players)
    {
        if (record.address == sender || (record.sendingGroups & groupBit) == 0 || record.disconnecting)
            continue;
        const SystemAddress& receiver = record.relayedThroughProxy ? m_ProxyAddress : record.address;
        if (!m_Peer->HasLaneRoom(sender, bytes, receiver))
        {
            full = record.playerNumber;
            return false;
        }
    }
    return true;
}

// ---- Relays

size_t NetworkManager::CountRelayRecipients(const SystemAddress& excluded, int32_t group) const
{
    const uint32_t groupBit = 1u << (group & 31);
    size_t recipients = 0;
    for (const NetworkPlayerRecord& record : m_Players)
        if (!(record.address == excluded) && (record.sendingGroups & groupBit) != 0 && !record.disconnecting)
            ++recipients;
    return recipients;
}

bool NetworkManager::MayRelayFor(const SystemAddress& sender, const std::string& name, size_t bytes, size_t recipients)
{
    if (!IsServer() || recipients == 0 || !FindPlayer(sender))
        return true;
    // The call's frame: its identifier, time stamp, name and bit count beside the data.
    const size_t frame = bytes + name.size() + 16;
    switch (m_Peer->MayRelay(sender, frame, recipients))
    {
    case RelayVerdict::kAllowed: return true;
    case RelayVerdict::kServerFull:
        if (MayLogAboutPeer(sender))
            LogError(nullptr, "RPC '%s' from %s was refused: the server holds the most it can for its players.",
                     name.c_str(), NetworkAddressToString(sender).c_str());
        return false;
    }
    return false;
}
