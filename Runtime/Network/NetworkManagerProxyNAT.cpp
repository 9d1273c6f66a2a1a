// The network manager's connections through the relay proxy (132, 135, 136)
// and NAT punch-through (the facilitator, 69/71/73/74, the pending connect and
// its pong), and the connection tester.
#include "Runtime/Network/NetworkManager.h"

#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Network/ConnectionTester.h"
#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/NATPlugins.h"
#include "Runtime/Network/Kit/Packets.h"
#include "Runtime/Network/NetworkManagerInternal.h"
#include "Runtime/Utilities/Clock.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cmath>
#include <cstdio>

namespace
{
// The servers' host names when no address is set: this machine, so that
// nothing leaves it unless an address is given.
const char kDefaultFacilitatorHost[] = "127.0.0.1";
const char kDefaultProxyHost[] = "127.0.0.1";

} // namespace

// The zero check comes first so that an unset proxy address can't match a sender whose own address
// is blank. With the proxy switched off no sender matches, whatever address is stored.
bool NetworkManager::FromProxy(const SystemAddress& sender) const
{
    return m_ProxyEnabled && m_ProxyAddress.binaryAddress != 0 && sender == m_ProxyAddress;
}

// Unwraps a player's message and gives it to the same handlers that serve directly connected
// players. The wrapper is checked first, since nothing in it, the client address included, may be
// used before the sender is known to be the proxy and the parse has succeeded.
void NetworkManager::OnProxyMessage(const NetworkPacket& packet)
{
    const SystemAddress& sender = packet.systemAddress;
    // The proxy redirects the server's traffic: only the one this manager
    // connected to may relay.
    if (!IsServer() || !FromProxy(sender))
    {
        if (MayLogAboutPeer(sender, 1))
            LogInfo(nullptr, "Relayed message from %s, which is not the proxy, ignored.",
                    NetworkAddressToString(sender).c_str());
        // Counted outside the log condition, so a refusal whose line is held back still counts
        // against the sender.
        CountRefusal(sender);
        return;
    }
    ProxyMessage message;
    if (!ParseProxyMessage(packet.GetData(), packet.GetLength(), message))
    {
        // A bad wrapper is charged to the proxy that sent it; faults in the content, further down,
        // are charged to the player inside.
        RefusePeerMessage(sender, nullptr, "Malformed relayed message from %s ignored.",
                          NetworkAddressToString(sender).c_str());
        return;
    }
    m_ProxyAddress = sender;
    const std::string clientText = NetworkAddressToString(message.client);
    NetworkPacket relayed;
    // Copies from the payload's start to the packet's end: with 40 bytes and an offset of 12,
    // bytes 12 to 39 are taken. The offset must not exceed the packet's size, or the range would
    // be invalid.
    relayed.data.assign(packet.data.begin() + static_cast<std::ptrdiff_t>(message.payloadOffset), packet.data.end());
    relayed.systemAddress = message.client;
    // The guid stays that of the outer packet, so proxied players are told apart by address here.
    relayed.guid = packet.guid;
    // What the proxied player's message makes the server send is its doing.
    const CauseScope cause(*this, CauseOf(message.client));
    switch (message.relayedIdentifier)
    {
    case kPacketRPC:
    {
        std::string error;
        if (!m_Peer->HandleRPCPacket(relayed.GetData(), relayed.GetLength(), message.client, error))
            RefusePeerMessage(message.client, nullptr, "Error receiving proxy RPC: %s", error.c_str());
        break;
    }
    case kPacketDisconnectionNotification:
        // The player number is looked up before the disconnect is handled, while the player's
        // record can still be found.
        LogInfo(nullptr, "A proxied client has disconnected from this server. Player ID %d, IP %s",
                GetPlayerNumber(message.client), clientText.c_str());
        OnClientDisconnected(message.client);
        break;
    case kPacketStateUpdate:
    case kPacketStateInitial:
        LogDebug(nullptr, "State update from client %s, through proxy", clientText.c_str());
        OnStateUpdate(relayed);
        break;
    case kPacketClientInit:
    {
        BitStream stream(relayed.GetData(), relayed.GetLength());
        ProxiedClientInit init;
        if (!ReadProxiedClientInit(stream, init))
        {
            RefusePeerMessage(message.client, nullptr, "Malformed relayed client initialisation from %s ignored.",
                              clientText.c_str());
            break;
        }
        LogDebug(nullptr, "Proxy version %d", init.proxyVersion);
        // Unlike the other cases this passes the outer packet, with the player's address beside
        // it, so the handler sees both the proxy and the player it speaks for.
        OnIncomingConnection(packet, &message.client, init.protocolVersion);
        break;
    }
    default:
        RefusePeerMessage(message.client, nullptr, "Unhandled relayed message %d from %s", message.relayedIdentifier,
                          clientText.c_str());
        break;
    }
}

// Ends the server's wait for a relay port. Scripts get kOnServerInitialized either way and tell
// the outcomes apart by the number: -2 when the proxy gave a port, -1 when it reported port 0.
void NetworkManager::OnProxyInitReply(const NetworkPacket& packet)
{
    if (!IsServer() || !FromProxy(packet.systemAddress))
    {
        if (MayLogAboutPeer(packet.systemAddress, 1))
            LogInfo(nullptr, "Proxy initialisation from %s, which is not the proxy, ignored.",
                    NetworkAddressToString(packet.systemAddress).c_str());
        CountRefusal(packet.systemAddress);
        return;
    }
    BitStream stream(packet.GetData(), packet.GetLength());
    ProxyInitReply reply;
    if (!ReadProxyInitReply(stream, reply))
    {
        RefusePeerMessage(packet.systemAddress, nullptr, "Malformed proxy initialisation from %s ignored.",
                          NetworkAddressToString(packet.systemAddress).c_str());
        return;
    }
    m_ProxyAddress = packet.systemAddress;
    LogDebug(nullptr, "Proxy version %d", reply.proxyVersion);
    if (reply.relayPort != 0)
    {
        // Stored only for a nonzero port; a reply without one leaves the earlier value in place.
        m_RelayPort = reply.relayPort;
        LogDebug(nullptr, "Successfully initialized relay service from proxy server. Using port %u.",
                 static_cast<unsigned>(reply.relayPort));
        SendToScripts(kOnServerInitialized, -2);
    }
    else
    {
        LogDebug(nullptr, "Failed to initialize relay service from proxy server. No available ports reported.");
        SendToScripts(kOnServerInitialized, -1);
    }
}

// Handles the outcome of a punch-through attempt. Both sides of an attempt get these events, and
// only the initiating side goes on to connect or tells its scripts that the attempt failed.
void NetworkManager::OnNATEvent(const NetworkPacket& packet, int identifier)
{
    BitStream stream(packet.GetData(), packet.GetLength());
    uint8_t id = 0;
    // Moves the stream past the identifier byte so that the reads below start at the payload. The
    // value goes unused because the caller passes the identifier.
    stream.ReadUInt8(id);
    const std::string facilitatorText = NetworkAddressToString(m_FacilitatorAddress);
    switch (identifier)
    {
    case kPacketNATTargetNotConnected:
    case kPacketNATTargetConnectionLost:
    {
        NetworkGUID target;
        // An event too short to name its target is dropped before anything is logged or sent to
        // scripts.
        if (!stream.ReadUInt64(target.value))
            return;
        if (identifier == kPacketNATTargetNotConnected)
            LogError(nullptr, "NAT target %s not connected to NAT facilitator %s\n", target.ToString().c_str(),
                     facilitatorText.c_str());
        else
            LogError(nullptr, "Connection to target %s lost\n", target.ToString().c_str());
        // The packet identifier doubles as the error value scripts receive, so they can tell a
        // target that was not connected from one that was lost.
        SendToScripts(kOnFailedToConnect, identifier);
        break;
    }
    case kPacketNATPunchthroughFailed:
    {
        bool initiator = false;
        if (!stream.ReadBit(initiator))
            return;
        if (initiator)
        {
            LogError(nullptr, "Initiating NAT punchthrough attempt to target %s failed\n",
                     packet.guid.ToString().c_str());
            SendToScripts(kOnFailedToConnect, identifier);
        }
        else
        {
            LogError(nullptr, "Receiving NAT punchthrough attempt from target %s failed\n",
                     packet.guid.ToString().c_str());
        }
        break;
    }
    case kPacketNATPunchthroughSucceeded:
    {
        const std::string senderText = NetworkAddressToString(packet.systemAddress);
        // A nonzero second byte marks the initiating side. The length is tested first, so a packet
        // of one byte is not read past its end and counts as the accepting side.
        if (packet.GetLength() > 1 && packet.data[1] != 0)
        {
            LogInfo(nullptr, "Successfully performed NAT punchthrough to %s\n", senderText.c_str());
            m_ServerAddress = packet.systemAddress;
            // The password is the one ConnectThroughFacilitator stored, since the caller's
            // argument is long gone when this event arrives.
            if (!m_Peer->Connect(packet.systemAddress, m_ConnectionPassword.data(), m_ConnectionPassword.size(),
                                 m_ConnectOptions))
                LogError(nullptr, "Failed to connect. This is caused by an incorrect parameters, internal error or "
                                  "too many existing connections.");
        }
        else
        {
            LogInfo(nullptr, "Successfully accepted NAT punchthrough connection from %s\n", senderText.c_str());
        }
        break;
    }
    default: break;
    }
}

// Second half of the connect that StartNATConnect begins: the awaited pong shows that the target
// answers, and only then is the real connection made.
void NetworkManager::OnPong(const NetworkPacket& packet)
{
    const SystemAddress& sender = packet.systemAddress;
    // Only the pinged target completes the pending connect.
    const bool awaited = m_NATConnectPending && sender == m_NATPingAddress;
    // Anyone can send pongs, from any address and without connecting: those
    // no ping waits for are logged only so often.
    if (!awaited && m_StrayPongLines > kLoggedStrayPongs)
        return;
    // With a limit of 3, strays one to three are logged, the fourth raises the count to 4 and
    // prints the closing notice, and later ones leave at the check above. The count therefore
    // stops at the limit plus one.
    if (!awaited && ++m_StrayPongLines > kLoggedStrayPongs)
    {
        LogMessageString("Further pongs that no ping waits for are not logged.", 0, kNetworkManagerSource, 0,
                         kLogEngineInfo, 0, 0);
        return;
    }
    LogMessageString("Received pong from " + NetworkAddressToString(sender), 0, kNetworkManagerSource, 0,
                     kLogEngineInfo, 0, 0);
    if (!awaited)
        return;
    // Cleared before connecting, so a second pong from the same target counts as a stray and does
    // not connect again.
    m_NATConnectPending = false;
    // A copy, so the argument stays intact whatever Connect does to the member.
    const std::string password = m_ConnectionPassword;
    char host[16];
    const uint8_t* octets = reinterpret_cast<const uint8_t*>(&sender.binaryAddress);
    std::snprintf(host, sizeof(host), "%u.%u.%u.%u", octets[0], octets[1], octets[2], octets[3]);
    Connect(host, sender.port, password);
}

// The punch-through client exists just while assistance is on, and the manager owns it. Repeating
// a call with the same value neither makes a second client nor deletes twice.
void NetworkManager::SetNATAssisted(bool assisted)
{
    m_NATAssisted = assisted;
    if (assisted && !m_NATPunchthrough)
        m_NATPunchthrough = new NATPunchthroughClient(*m_Peer);
    else if (!assisted && m_NATPunchthrough)
    {
        delete m_NATPunchthrough;
        m_NATPunchthrough = nullptr;
    }
}

// Looks up the default host only when no address is set and the caller asks for it. A result whose
// binaryAddress is 0 means there is no facilitator, and callers must test for that.
SystemAddress NetworkManager::ResolveFacilitatorAddress(bool resolve)
{
    if (m_FacilitatorAddress.binaryAddress == 0 && resolve)
    {
        // Resolved into a local, so a failed lookup leaves the stored address and its port
        // untouched for the next try.
        SystemAddress resolved;
        if (ResolveSystemAddress(kDefaultFacilitatorHost, m_FacilitatorAddress.port, resolved))
            m_FacilitatorAddress = resolved;
        else
            LogError(nullptr, "Cannot resolve facilitator address, make sure you are connected to the internet before "
                              "attempting operations which require access to the facilitator (like connection "
                              "testing) or set the address to something accessible to you.");
    }
    return m_FacilitatorAddress;
}

// Works like ResolveFacilitatorAddress but always tries the lookup. After a failure the address
// stays 0, which FromProxy takes as no proxy.
SystemAddress NetworkManager::ResolveProxyAddress()
{
    if (m_ProxyAddress.binaryAddress == 0)
    {
        SystemAddress resolved;
        if (ResolveSystemAddress(kDefaultProxyHost, m_ProxyAddress.port, resolved))
            m_ProxyAddress = resolved;
        else
            LogError(nullptr, "Cannot resolve proxy address, make sure you are connected to the internet before "
                              "connecting to a server.");
    }
    return m_ProxyAddress;
}

void NetworkManager::ConnectToFacilitator(const SystemAddress& address)
{
    // Asked before the close, which may drop the connection at once.
    const bool wasConnected = m_Peer->IsConnected(m_FacilitatorAddress);
    m_Peer->CloseConnection(m_FacilitatorAddress, true);
    // Saved before the overwrite, since the old address is otherwise lost here.
    m_PreviousFacilitatorAddress = m_FacilitatorAddress;
    m_FacilitatorAddress = address;
    if (m_NATPunchthrough)
        m_NATPunchthrough->SetFacilitator(address);
    // Reconnects only if the old facilitator was connected; otherwise just the address changes.
    if (wasConnected && !m_Peer->Connect(address, nullptr, 0, m_ConnectOptions))
        LogError(nullptr, "Internal problem connecting to new facilitator address");
}

// Returns 0 once the connection to the facilitator is under way, not when the target is reached,
// and -3 on failure. The outcome arrives later through OnNATEvent.
int NetworkManager::ConnectThroughFacilitator(const NetworkGUID& target, const std::string& password)
{
    // A peer already running keeps its settings; only an inactive one is started here.
    if (!m_Peer->IsActive())
    {
        const char* bind = m_ClientBindAddress.empty() ? nullptr : m_ClientBindAddress.c_str();
        if (!m_Peer->Startup(2, 0, bind, 0))
            return -3;
    }
    SetNATAssisted(true);
    m_NATTarget = target;
    const SystemAddress facilitator = ResolveFacilitatorAddress(true);
    if (facilitator.binaryAddress == 0 || !m_Peer->Connect(facilitator, nullptr, 0, m_ConnectOptions))
    {
        LogError(nullptr, "Failed to connect to NAT facilitator at %s\n", NetworkAddressToString(facilitator).c_str());
        return -3;
    }
    m_ConnectionPassword = password;
    return 0;
}

// Only sends a ping and records what OnPong needs to finish the connect. Returns 0 when the ping
// is sent, -3 on failure.
int NetworkManager::StartNATConnect(const NetworkGUID& target, const char* host, uint16_t port,
                                    const std::string& password)
{
    SystemAddress address;
    if (!ResolveSystemAddress(host, port, address))
        return -3;
    if (!m_Peer->IsActive())
    {
        const char* bind = m_ClientBindAddress.empty() ? nullptr : m_ClientBindAddress.c_str();
        if (!m_Peer->Startup(2, 0, bind, 0))
            return -3;
    }
    // The pending state is written only after this succeeds, so a failed call leaves an earlier
    // pending connect as it was.
    if (!m_Peer->Ping(host, port))
        return -3;
    m_NATTarget = target;
    m_NATPingAddress = address;
    m_ConnectionPassword = password;
    m_NATConnectPending = true;
    m_StrayPongLines = 0;
    // Whole seconds, rounded down: a start at 12.9 is stored as 12, so the time measured from it
    // can read up to a second long.
    m_NATConnectStart = static_cast<int64_t>(std::floor(GetTimeSinceStartup()));
    return 0;
}

bool NetworkManager::StartConnectionTest(int mode)
{
    // One tester at a time: a new test ends the one before it.
    DestroyConnectionTester();
    SystemAddress tester = m_ConnectionTesterAddress;
    if (tester.binaryAddress == 0)
    {
        // The tester runs beside the facilitator unless its address is set.
        const SystemAddress facilitator = ResolveFacilitatorAddress(true);
        if (facilitator.binaryAddress == 0)
            return false;
        // Only the host part is taken over; the port stays the one held in
        // m_ConnectionTesterAddress.
        tester.binaryAddress = facilitator.binaryAddress;
        // Kept for later tests, which then skip the facilitator lookup and stay with this host
        // even if the facilitator changes.
        m_ConnectionTesterAddress = tester;
    }
    m_ConnectionTester = new ConnectionTester(*this, tester);
    if (!m_ConnectionTester->Start(mode))
    {
        DestroyConnectionTester();
        // Set by hand because the tester that could have reported a status is already deleted.
        m_ConnectionTesterStatus = ConnectionTester::kError;
        return false;
    }
    m_ConnectionTesterStatus = m_ConnectionTester->GetStatus();
    return true;
}

void NetworkManager::DestroyConnectionTester()
{
    delete m_ConnectionTester;
    // Cleared so that a repeated call deletes null, which does nothing.
    m_ConnectionTester = nullptr;
}
