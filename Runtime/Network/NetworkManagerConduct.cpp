// Misbehaving peers: how many lines are logged about one connection's
// refused or malformed messages, and when a server closes it.
#include "Runtime/Network/NetworkManager.h"

#include "Runtime/Network/NetworkManagerInternal.h"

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

bool NetworkManager::MayLogAboutPeer(const SystemAddress& sender)
{
    PeerConduct& conduct = Conduct(sender);
    if (conduct.closed)
        return false;
    if (conduct.loggedLines < kLoggedLinesPerPeer)
    {
        ++conduct.loggedLines;
        return true;
    }
    if (conduct.loggedLines == kLoggedLinesPerPeer)
    {
        ++conduct.loggedLines;
        LogError(nullptr, "Further refused or malformed messages from %s are not logged.",
                 NetworkAddressToString(sender).c_str());
    }
    return false;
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
    conduct.closed = true;
    LogError(nullptr, "Closed the connection to %s after %d refused or malformed messages.",
             NetworkAddressToString(sender).c_str(), conduct.refusals);
    m_Peer->CloseConnection(sender, true);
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
