// velto-netd: stand-ins for the three servers the engine's networking talks
// to, for tests on loopback. Each role runs on its own peer at the address
// its option gives; port 0 takes an ephemeral port. The first line printed
// names every role's address ("facilitator A:P proxy A:P tester A:P"). The
// program ends when its standard input closes or reads "quit".
//
//   --facilitator HOST:PORT  --punch succeed|fail|unknown|lost|dead-port
//   --proxy HOST:PORT        --relay-port N (0: none available)  --proxy-password TEXT
//   --tester HOST:PORT       --nat-type CODE  --reachability answer|connect-back|none
//   --master-server HOST:PORT  --master-password TEXT  --message TEXT (202 on connection)
//                            --redirect-after N MASTER:PORT FACILITATOR:PORT (after the Nth request,
//                            201 to every peer connected to the master server)
//                            --malform KIND,KIND,... (the next host-list replies, one each:
//                            none, address-20, no-name or truncated)
//
// NAT does not exist on 127.0.0.x: the stand-ins report the outcome and the
// NAT type they are told; a punch-through shows the message flow and the
// probes between two real sockets, not traversal. Passwords a client sends
// to the proxy are read and never printed.

#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/KitLog.h"
#include "Runtime/Network/Kit/NATPlugins.h"
#include "Runtime/Network/Kit/Packets.h"
#include "Runtime/Network/Kit/Peer.h"
#include "Runtime/Utilities/Clock.h"
#include "Tools/velto-netd/MasterServerTables.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
std::string AddressText(const SystemAddress& address)
{
    const uint8_t* octets = reinterpret_cast<const uint8_t*>(&address.binaryAddress);
    char text[32];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u:%u", octets[0], octets[1], octets[2], octets[3],
                  static_cast<unsigned>(address.port));
    return text;
}

bool SplitHostPort(const std::string& text, std::string& host, uint16_t& port)
{
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    host = text.substr(0, colon);
    char* end = nullptr;
    const long value = std::strtol(text.c_str() + colon + 1, &end, 10);
    // `end` has to reach the end of the text, so "80x" is refused, and the range check comes
    // before the cast so that 65536 doesn't turn into 0.
    if (*end != '\0' || value < 0 || value > 65535)
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}

// Flushes after each line because stdout into a pipe is buffered in blocks; a test waiting for a
// line would otherwise not see it until much later.
void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Sends one message to one peer, reliable and ordered, so that a peer gets the answers in the
// order the handlers made them.
bool SendTo(NetworkPeer& peer, const BitStream& stream, const SystemAddress& to)
{
    return peer.Send(stream, PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0, to, false);
}

bool SendBytes(NetworkPeer& peer, const uint8_t* data, size_t length, const SystemAddress& to)
{
    return peer.Send(data, length, PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0, to, false);
}

// ---- The facilitator

enum class PunchMode
{
    // Both sides are told to probe each other.
    kSucceed,
    // Both sides are told that the attempt failed.
    kFail,
    // The asker hears that the target is not connected, even when it is.
    kUnknown,
    // Only the asker is answered; the target hears nothing.
    kLost,
    // Only the asker is told to probe, at a port where a socket is bound but never read.
    kDeadPort,
};

// Pairs two connected peers. It remembers each peer's address by GUID as connections arrive; an
// open request names its target by GUID, and m_Mode decides what the two sides are told. Start
// must have returned true before Handle runs, since the dead-port answer uses the port found
// there.
class Facilitator
{
public:
    Facilitator(NetworkPeer& peer, PunchMode mode) : m_Peer(peer), m_Mode(mode) {}

    bool Start()
    {
        // The other modes need no socket of their own.
        if (m_Mode != PunchMode::kDeadPort)
            return true;
        // A bound socket that never reads: probes sent to it go unanswered.
        m_DeadSocket = socket(AF_INET, SOCK_DGRAM, 0);
        // The zeroed structure leaves sin_port at 0, which lets the system choose a free port.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // Copied without conversion, as both sides hold the address in network byte order.
        address.sin_addr.s_addr = m_Peer.GetOwnAddress().binaryAddress;
        socklen_t length = sizeof(address);
        // Order matters: bind picks the port, and getsockname then overwrites `address` with the
        // one chosen. The first failing step ends the chain.
        if (m_DeadSocket < 0 || bind(m_DeadSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            getsockname(m_DeadSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        // Back to host order, the form SystemAddress keeps its port in.
        m_DeadPort = ntohs(address.sin_port);
        return true;
    }

    // Also closes the socket when Start failed after opening it. This must not touch m_Peer: main
    // destroys the peers while the handlers still exist.
    ~Facilitator()
    {
        if (m_DeadSocket >= 0)
            close(m_DeadSocket);
    }

    void Handle(const NetworkPacket& packet)
    {
        const int identifier = packet.GetIdentifier();
        if (identifier == kPacketNewIncomingConnection)
        {
            // A peer that comes back with the same GUID replaces its old address.
            m_Connected[packet.guid.value] = packet.systemAddress;
            return;
        }
        if (identifier == kPacketDisconnectionNotification || identifier == kPacketConnectionLost)
        {
            // The map is keyed by GUID but a departure is matched by address, hence the walk. The
            // loop has to stop after the erase, which leaves `entry` invalid.
            for (auto entry = m_Connected.begin(); entry != m_Connected.end(); ++entry)
                if (entry->second == packet.systemAddress)
                {
                    m_Connected.erase(entry);
                    break;
                }
            return;
        }
        if (identifier != kNATOpenRequest)
            return;
        BitStream stream(packet.GetData(), packet.GetLength());
        NetworkGUID target;
        if (!ReadNATOpenRequest(stream, target))
            return;
        const auto found = m_Connected.find(target.value);
        // The asker is told the target's GUID and is the initiator; `toTarget` below mirrors this
        // with the asker's GUID. Only `outcome` and, for a probe, the address are left for the
        // mode to fill in.
        NATOpenAnswer toClient;
        toClient.other = target;
        toClient.initiator = true;
        // The mode is tested next to the real lookup, so a forced "unknown" looks the same to the
        // asker as a target that isn't there. Past this point `found` is valid.
        if (found == m_Connected.end() || m_Mode == PunchMode::kUnknown)
        {
            toClient.outcome = NATOpenOutcome::kTargetNotConnected;
            Answer(toClient, packet.systemAddress);
            Say("facilitator: target " + target.ToString() + " not connected");
            return;
        }
        NATOpenAnswer toTarget;
        toTarget.other = packet.guid;
        toTarget.initiator = false;
        switch (m_Mode)
        {
        case PunchMode::kLost:
            toClient.outcome = NATOpenOutcome::kTargetLost;
            Answer(toClient, packet.systemAddress);
            break;
        case PunchMode::kFail:
            toClient.outcome = NATOpenOutcome::kFailed;
            toTarget.outcome = NATOpenOutcome::kFailed;
            Answer(toClient, packet.systemAddress);
            Answer(toTarget, found->second);
            break;
        case PunchMode::kDeadPort:
            toClient.outcome = NATOpenOutcome::kProbe;
            toClient.probe = found->second;
            toClient.probe.port = m_DeadPort;
            Answer(toClient, packet.systemAddress);
            break;
        // Only kSucceed gets here, because kUnknown has already returned above.
        default:
            toClient.outcome = NATOpenOutcome::kProbe;
            // Each side gets the address from which the other's connection reaches this server.
            toClient.probe = found->second;
            toTarget.outcome = NATOpenOutcome::kProbe;
            toTarget.probe = packet.systemAddress;
            Answer(toClient, packet.systemAddress);
            Answer(toTarget, found->second);
            break;
        }
        // Printed whatever the mode answered, so this line reports the request and not a
        // successful punch.
        Say("facilitator: open " + target.ToString() + " for " + AddressText(packet.systemAddress));
    }

private:
    void Answer(const NATOpenAnswer& answer, const SystemAddress& to)
    {
        BitStream stream;
        WriteNATOpenAnswer(stream, answer);
        SendTo(m_Peer, stream, to);
    }

    NetworkPeer& m_Peer;
    PunchMode m_Mode;
    std::map<uint64_t, SystemAddress> m_Connected;
    int m_DeadSocket = -1;
    uint16_t m_DeadPort = 0;
};

// ---- The relay proxy

constexpr int32_t kStandInProxyVersion = 1;

// Carries packets between game servers and clients that are connected only to this proxy. A server
// registers first, then a client names that server. From then on client packets go out through
// Relay with the client's address in front, and the server's packets come back through Forward,
// which takes the address off again.
class Proxy
{
public:
    Proxy(NetworkPeer& peer, uint16_t relayPort) : m_Peer(peer), m_RelayPort(relayPort) {}

    // The order of the tests matters: departures first, then the two init messages, then a
    // registered server's relay packets. Whatever is left counts as client traffic and is passed
    // on unread, so a new control message has to be tested before that last step.
    void Handle(const NetworkPacket& packet)
    {
        const SystemAddress& sender = packet.systemAddress;
        const int identifier = packet.GetIdentifier();
        // Looked up once for both uses below; it equals end() for a sender that hasn't named a
        // server yet.
        const auto client = m_ClientServer.find(Key(sender));
        if (identifier == kPacketDisconnectionNotification || identifier == kPacketConnectionLost)
        {
            if (client != m_ClientServer.end())
            {
                // The server has no connection to the client and can't notice it leaving, so it
                // gets the notification wrapped like any other packet of that client. This comes
                // before the erase because the entry holds the server's address.
                const uint8_t notice[] = {kPacketDisconnectionNotification};
                Relay(sender, client->second, notice, sizeof(notice));
                m_ClientServer.erase(client);
            }
            // After this, a client init naming the departed server is refused. For a sender that
            // was no server the erase does nothing.
            m_Servers.erase(Key(sender));
            return;
        }
        // Guards the read of the first byte just below.
        if (packet.GetLength() == 0)
            return;
        const uint8_t first = packet.data[0];
        if (first == kPacketProxyInit)
        {
            BitStream stream(packet.GetData(), packet.GetLength());
            if (!ReadProxyInitRequest(stream))
                return;
            // Registering again just overwrites the entry, and the server gets a fresh reply.
            m_Servers[Key(sender)] = sender;
            BitStream reply;
            WriteProxyInitReply(reply, ProxyInitReply{kStandInProxyVersion, m_RelayPort});
            SendTo(m_Peer, reply, sender);
            Say("proxy: server " + AddressText(sender) + " relay port " + std::to_string(m_RelayPort));
            return;
        }
        if (first == kPacketProxyClientInit)
        {
            BitStream stream(packet.GetData(), packet.GetLength());
            ProxyClientInit init;
            // The password is read as the layout carries it, and dropped.
            if (!ReadProxyClientInit(stream, init) || m_Servers.count(Key(init.server)) == 0)
            {
                Say("proxy: client " + AddressText(sender) + " names no server of this proxy");
                return;
            }
            // A client that sends a second init moves to the server it names there.
            m_ClientServer[Key(sender)] = init.server;
            BitStream relayed;
            // The server gets a new message with the client's protocol version, not the client's
            // own init, so the password doesn't travel on.
            WriteProxiedClientInit(relayed, ProxiedClientInit{kStandInProxyVersion, init.protocolVersion});
            Relay(sender, init.server, relayed.GetData(), relayed.GetNumberOfBytesUsed());
            Say("proxy: client " + AddressText(sender) + " for " + AddressText(init.server));
            return;
        }
        // The sender must be a registered server. The same first byte from a proxied client falls
        // through and is relayed as ordinary data.
        if (first == kPacketProxyRelay && m_Servers.count(Key(sender)) != 0)
        {
            Forward(packet);
            return;
        }
        // A sender that is neither a registered server nor a client with a server is dropped
        // without an answer.
        if (client != m_ClientServer.end())
        {
            // A proxied client's state arrives behind 133, which the server
            // does not see.
            size_t offset = first == kPacketProxiedStatePrefix ? 1 : 0;
            // With the prefix the offset is 1, so a 10-byte packet starting with 133 reaches the
            // server as its last 9 bytes; without it all 10 go.
            Relay(sender, client->second, packet.GetData() + offset, packet.GetLength() - offset);
        }
    }

private:
    // Packs address and port into one number, the port in the low 16 bits, so different pairs
    // can't collide. Address 0x0100007F and port 80 (0x0050) give 0x0100007F0050. The cast comes
    // before the shift because a 32-bit value would lose its upper half.
    static uint64_t Key(const SystemAddress& address)
    {
        return (static_cast<uint64_t>(address.binaryAddress) << 16) | address.port;
    }

    // [135][client][packet] to the server.
    void Relay(const SystemAddress& client, const SystemAddress& server, const uint8_t* data, size_t length)
    {
        BitStream stream;
        WriteProxyMessageHeader(stream, client);
        // Header and payload go into one buffer because they must arrive as a single packet.
        std::vector<uint8_t> bytes(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
        bytes.insert(bytes.end(), data, data + length);
        SendBytes(m_Peer, bytes.data(), bytes.size(), server);
    }

    // [134][6 bytes][packet] from a server: the 6 bytes name the client in
    // the raw memory form or the kit's encoding; what names none is dropped.
    void Forward(const NetworkPacket& packet)
    {
        // A packet no longer than the header has nothing to pass on, and the subtraction further
        // down relies on this check.
        if (packet.GetLength() <= kProxyRelayedStateHeaderSize)
            return;
        SystemAddress raw;
        SystemAddress encoded;
        BitStream stream(packet.GetData(), packet.GetLength());
        // Both readings of the address are tried, since either can yield a plausible address from
        // the other form's bytes. The client table decides: a reading counts only if it names a
        // client of this very server.
        const bool hasRaw = ParseProxyRelayedState(packet.GetData(), packet.GetLength(), raw);
        const bool hasEncoded = ReadProxyRelayHeader(stream, encoded);
        SystemAddress target;
        if (hasRaw && IsClientOf(raw, packet.systemAddress))
            target = raw;
        else if (hasEncoded && IsClientOf(encoded, packet.systemAddress))
            target = encoded;
        else
            return;
        // The client gets the inner packet without the header, just as the server wrote it.
        SendBytes(m_Peer, packet.GetData() + kProxyRelayedStateHeaderSize,
                  packet.GetLength() - kProxyRelayedStateHeaderSize, target);
    }

    // Besides choosing the right reading, this keeps a server from sending to a client that named
    // another server.
    bool IsClientOf(const SystemAddress& client, const SystemAddress& server) const
    {
        const auto found = m_ClientServer.find(Key(client));
        return found != m_ClientServer.end() && found->second == server;
    }

    NetworkPeer& m_Peer;
    uint16_t m_RelayPort;
    // The servers that sent a proxy init; used only to test whether a sender or a named server is
    // registered.
    std::map<uint64_t, SystemAddress> m_Servers;
    // From a client's key to the address of the server it named.
    std::map<uint64_t, SystemAddress> m_ClientServer;
};

// ---- The connection tester

enum class Reachability
{
    // Sends the test answer over the connection the request came in on.
    kAnswer,
    // Opens a connection of its own to the port the client named.
    kConnectBack,
    // Leaves the test request unanswered, as if the client could not be reached.
    kNone,
};

// Keeps nothing between packets: each answer follows from the request and the options given at the
// start.
class Tester
{
public:
    Tester(NetworkPeer& peer, uint8_t natType, Reachability reachability)
        : m_Peer(peer), m_NATType(natType), m_Reachability(reachability)
    {
    }

    void Handle(const NetworkPacket& packet)
    {
        const int identifier = packet.GetIdentifier();
        if (identifier == kNATTypeRequest)
        {
            const uint8_t answer[] = {kNATTypeAnswer, m_NATType};
            SendBytes(m_Peer, answer, sizeof(answer), packet.systemAddress);
            Say("tester: NAT type " + std::to_string(m_NATType) + " to " + AddressText(packet.systemAddress));
            return;
        }
        if (identifier != kPacketConnectionTestRequest)
            return;
        BitStream stream(packet.GetData(), packet.GetLength());
        int32_t port = 0;
        // A port outside 1 to 65535 is dropped here, so the later cast to 16 bits can't change its
        // value.
        if (!ReadConnectionTestRequest(stream, port) || port <= 0 || port > 65535)
            return;
        if (m_Reachability == Reachability::kAnswer)
        {
            BitStream answer;
            WriteConnectionTestAnswer(answer);
            SendTo(m_Peer, answer, packet.systemAddress);
            Say("tester: answered " + AddressText(packet.systemAddress));
        }
        else if (m_Reachability == Reachability::kConnectBack)
        {
            // Takes the IP the client is seen at but the port it asked to have tested, which can
            // differ from the port of this connection.
            SystemAddress back = packet.systemAddress;
            back.port = static_cast<uint16_t>(port);
            // The tester doesn't look at how the connection turns out; Handle ignores the packets
            // that report it.
            m_Peer.Connect(back, nullptr, 0);
            Say("tester: connecting back to " + AddressText(back));
        }
    }

private:
    NetworkPeer& m_Peer;
    uint8_t m_NATType;
    Reachability m_Reachability;
};

// ---- The master server

struct MasterServerOptions
{
    // Checked by the tables on each request; empty accepts all of them.
    std::string password;
    // Sent to each peer when it connects; empty sends nothing.
    std::string message;
    // With 0 there is no redirect, because the request counter is raised before it is compared and
    // so starts at 1.
    int redirectAfter = 0;
    SystemAddress redirectMaster;
    SystemAddress redirectFacilitator;
    std::deque<HostListMalformation> malformations;
};

// Joins the tables to a peer. It passes the database requests on, sends back what the tables
// return, and adds what needs the connections: the greeting, dropping a departed host's rows, and
// the redirect to everyone connected.
class MasterServer
{
public:
    MasterServer(NetworkPeer& peer, MasterServerOptions options)
        : m_Peer(peer), m_Options(std::move(options)), m_Tables(m_Options.password)
    {
        m_Tables.SetMalformations(m_Options.malformations);
    }

    void Handle(const NetworkPacket& packet)
    {
        const int identifier = packet.GetIdentifier();
        if (identifier == kPacketNewIncomingConnection)
        {
            m_Connected.push_back(packet.systemAddress);
            if (!m_Options.message.empty())
            {
                BitStream stream;
                WriteMasterServerMessage(stream, m_Options.message);
                SendTo(m_Peer, stream, packet.systemAddress);
            }
            return;
        }
        if (identifier == kPacketDisconnectionNotification || identifier == kPacketConnectionLost)
        {
            // Rows belong to the address of a connection, so they go when it ends, whether the
            // host said goodbye or was lost. Otherwise clients would be offered hosts that are
            // gone.
            m_Tables.RemoveRowsOf(packet.systemAddress);
            std::erase(m_Connected, packet.systemAddress);
            return;
        }
        const uint8_t* data = packet.GetData();
        // Only these three identifiers reach the tables and count towards the redirect; other
        // packets are ignored.
        if (identifier != kDatabaseUpdateRow && identifier != kDatabaseRemoveRow && identifier != kDatabaseQueryTable)
            return;
        for (const std::vector<uint8_t>& reply : m_Tables.Handle(data, packet.GetLength(), packet.systemAddress))
            SendBytes(m_Peer, reply.data(), reply.size(), packet.systemAddress);
        // Printed for refused and unanswered requests too, so a test can count what arrived.
        Say("master-server request " + std::to_string(identifier) + " from " + AddressText(packet.systemAddress));
        // Hosts and querying clients alike move; the test chooses when by
        // the request it makes Nth.
        if (++m_Requests == m_Options.redirectAfter)
        {
            // Runs once, after the Nth request has had its own reply. With redirectAfter 2, the
            // first request makes the counter 1, the second makes it 2 and sends this, and the
            // third makes it 3, which no longer matches.
            BitStream stream;
            WriteMasterServerRedirect(stream, m_Options.redirectMaster, m_Options.redirectFacilitator);
            for (const SystemAddress& peer : m_Connected)
                SendTo(m_Peer, stream, peer);
            Say("master-server redirect to " + AddressText(m_Options.redirectMaster));
        }
    }

private:
    NetworkPeer& m_Peer;
    // Must stay declared before m_Tables: members are built in this order, and the constructor
    // takes the tables' password from m_Options after the parameter has been moved from.
    MasterServerOptions m_Options;
    MasterServerTables m_Tables;
    int m_Requests = 0;
    // The peers a redirect goes to, in the order they connected, whether or not they have sent a
    // request.
    std::vector<SystemAddress> m_Connected;
};

// One server the command line can ask for. `peer` stays null for a role that isn't wanted, which
// is how the rest of main tells.
struct Role
{
    std::string name;
    std::string host;
    uint16_t port = 0;
    bool wanted = false;
    NetworkPeer* peer = nullptr;
};

// Returns the exit status for a bad command line, so that main can end with `return Usage()`.
int Usage()
{
    std::fprintf(stderr, "usage: velto-netd [--facilitator HOST:PORT [--punch succeed|fail|unknown|lost|dead-port]]\n"
                         "                  [--proxy HOST:PORT [--relay-port N] [--proxy-password TEXT]]\n"
                         "                  [--tester HOST:PORT [--nat-type CODE] "
                         "[--reachability answer|connect-back|none]]\n"
                         "                  [--master-server HOST:PORT [--master-password TEXT] [--message TEXT]\n"
                         "                   [--redirect-after N MASTER:PORT FACILITATOR:PORT]\n"
                         "                   [--malform none|address-20|no-name|truncated,...]]\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    // The position is what identifies a role: main uses 0 for the facilitator, 1 for the proxy, 2
    // for the tester and 3 for the master server. A change of order has to be followed at each of
    // those places.
    Role roles[4] = {
        {"facilitator", "", 50005}, {"proxy", "", 10746}, {"tester", "", 10737}, {"master-server", "", 23466}};
    MasterServerOptions master;
    PunchMode punch = PunchMode::kSucceed;
    uint16_t relayPort = 0;
    // Tells a relay port given as 0, which means none is available, from one not given, where the
    // proxy's own port is handed out.
    bool relayPortSet = false;
    std::string proxyPassword;
    int natType = 1;
    Reachability reachability = Reachability::kAnswer;
    for (int i = 1; i < argc; ++i)
    {
        const std::string option = argv[i];
        // Each option takes at least one value, so an option at the end of the line is a mistake.
        if (i + 1 >= argc)
            return Usage();
        const std::string value = argv[++i];
        bool known = false;
        for (Role& role : roles)
            if (option == "--" + role.name)
            {
                if (!SplitHostPort(value, role.host, role.port))
                    return Usage();
                role.wanted = known = true;
            }
        if (known)
            continue;
        if (option == "--punch")
        {
            const std::map<std::string, PunchMode> modes = {{"succeed", PunchMode::kSucceed},
                                                            {"fail", PunchMode::kFail},
                                                            {"unknown", PunchMode::kUnknown},
                                                            {"lost", PunchMode::kLost},
                                                            {"dead-port", PunchMode::kDeadPort}};
            if (modes.count(value) == 0)
                return Usage();
            punch = modes.at(value);
        }
        else if (option == "--relay-port")
        {
            relayPort = static_cast<uint16_t>(std::atoi(value.c_str()));
            relayPortSet = true;
        }
        else if (option == "--proxy-password")
            proxyPassword = value;
        else if (option == "--master-password")
            master.password = value;
        else if (option == "--message")
            master.message = value;
        else if (option == "--redirect-after")
        {
            std::string host;
            uint16_t port;
            master.redirectAfter = std::atoi(value.c_str());
            // This option takes two more values after N. In "velto-netd --redirect-after 3 M F",
            // argc is 5 and i is 2 here, so i + 2 is 4 and both exist. The || chain runs left to
            // right, which makes the first ++i read the master and the second the facilitator.
            if (i + 2 >= argc || !SplitHostPort(argv[++i], host, port) ||
                !ResolveSystemAddress(host.c_str(), port, master.redirectMaster) ||
                !SplitHostPort(argv[++i], host, port) ||
                !ResolveSystemAddress(host.c_str(), port, master.redirectFacilitator))
                return Usage();
        }
        else if (option == "--malform")
        {
            const std::map<std::string, HostListMalformation> kinds = {
                {"none", HostListMalformation::kNone},
                {"address-20", HostListMalformation::kAddressBlockOf20},
                {"no-name", HostListMalformation::kNoGameName},
                {"truncated", HostListMalformation::kTruncated}};
            size_t start = 0;
            // Splits at commas. For "none,truncated" (14 characters) the comma is at 4 and start
            // becomes 5; then no comma is found, the item ends at 14 and start becomes 15, which
            // ends the loop. The test is <= so that an empty item, as after a trailing comma, is
            // still looked up and refused.
            while (start <= value.size())
            {
                const size_t comma = std::min(value.find(',', start), value.size());
                const auto kind = kinds.find(value.substr(start, comma - start));
                if (kind == kinds.end())
                    return Usage();
                master.malformations.push_back(kind->second);
                start = comma + 1;
            }
        }
        else if (option == "--nat-type")
            natType = std::atoi(value.c_str());
        else if (option == "--reachability")
        {
            if (value == "answer")
                reachability = Reachability::kAnswer;
            else if (value == "connect-back")
                reachability = Reachability::kConnectBack;
            else if (value == "none")
                reachability = Reachability::kNone;
            else
                return Usage();
        }
        else
            return Usage();
    }

    ClockSource& clock = GetDefaultClockSource();
    std::string first;
    for (Role& role : roles)
    {
        if (!role.wanted)
            continue;
        // Only the address given is bound: nothing listens beyond it.
        role.peer = CreateNetworkPeer(clock);
        // Failing to start one role ends the program with status 1, apart from the 2 of a bad
        // command line, so a test never runs with only some of its servers.
        if (!role.peer->Startup(32, 32, role.host.c_str(), role.port))
        {
            std::fprintf(stderr, "velto-netd: cannot start the %s at %s:%u\n", role.name.c_str(), role.host.c_str(),
                         static_cast<unsigned>(role.port));
            return 1;
        }
        // Only the proxy's peer gets this password; the master server's is checked in its tables,
        // request by request.
        if (&role == &roles[1] && !proxyPassword.empty())
            role.peer->SetIncomingPassword(proxyPassword.data(), proxyPassword.size());
        if (!first.empty())
            first += ' ';
        // Asks the started peer for its address, so a port given as 0 shows up as the one really
        // bound. Roles appear in array order, not in that of the command line.
        first += role.name + ' ' + AddressText(role.peer->GetOwnAddress());
    }
    // An empty line means no role was asked for.
    if (first.empty())
        return Usage();
    std::unique_ptr<Facilitator> facilitator;
    std::unique_ptr<Proxy> proxy;
    std::unique_ptr<Tester> tester;
    std::unique_ptr<MasterServer> masterServer;
    if (roles[0].peer)
    {
        facilitator = std::make_unique<Facilitator>(*roles[0].peer, punch);
        // Needs the peer already started, because the dead socket is bound to that peer's own
        // address.
        if (!facilitator->Start())
        {
            std::fprintf(stderr, "velto-netd: no port for the dead-port punch\n");
            return 1;
        }
    }
    // The relay port handed out: the one given, else the proxy's own.
    if (roles[1].peer)
        proxy = std::make_unique<Proxy>(*roles[1].peer, relayPortSet ? relayPort : roles[1].peer->GetOwnAddress().port);
    if (roles[2].peer)
        tester = std::make_unique<Tester>(*roles[2].peer, static_cast<uint8_t>(natType), reachability);
    if (roles[3].peer)
        masterServer = std::make_unique<MasterServer>(*roles[3].peer, master);
    // Comes after all ports are bound and all handlers exist, so whoever reads the line can
    // connect at once. Nothing may be printed to stdout before it.
    Say(first);

    // Collects everything read, so a "quit" that arrives as "qu" and then "it" is still found. No
    // line end is needed.
    std::string input;
    // Everything runs on this one thread in turn, so the handlers need no locks, but a handler
    // that blocks holds up all the roles.
    for (;;)
    {
        for (int r = 0; r < 4; ++r)
        {
            NetworkPeer* peer = roles[r].peer;
            if (!peer)
                continue;
            // Empties the peer's queue before moving on. The packet goes back to its peer right
            // after the handler returns, so a handler must copy whatever it wants to keep.
            while (NetworkPacket* packet = peer->Receive())
            {
                if (r == 0)
                    facilitator->Handle(*packet);
                else if (r == 1)
                    proxy->Handle(*packet);
                else if (r == 2)
                    tester->Handle(*packet);
                else
                    masterServer->Handle(*packet);
                peer->DeallocatePacket(packet);
            }
            // Comes after the drain so that it covers all the replies made in this pass.
            peer->Flush();
        }
        // The wait between polls is the wait for input.
        pollfd in{0, POLLIN, 0};
        // Waits at most 2 milliseconds, so the network is served steadily even when no input
        // comes. A timeout or an error just starts the next pass.
        if (poll(&in, 1, 2) > 0)
        {
            char buffer[256];
            const ssize_t count = read(0, buffer, sizeof(buffer));
            // 0 is the end of input and a negative count a failed read; both end the program, so
            // it doesn't outlive the test that started it.
            if (count <= 0)
                break;
            input.append(buffer, static_cast<size_t>(count));
            if (input.find("quit") != std::string::npos)
                break;
        }
    }
    for (Role& role : roles)
        if (role.peer)
        {
            // The handlers still hold references to these peers and are destroyed only when main
            // returns, so from here on they must not be called and their destructors must leave
            // the peer alone.
            role.peer->Shutdown(0);
            DestroyNetworkPeer(role.peer);
        }
    return 0;
}
