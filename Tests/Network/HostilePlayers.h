#pragma once
// Peers of the attack table's own making, against a velto-netpeer server on
// 127.0.0.1: a player on the kit's peer that says what a case tells it to,
// and bare ENet hosts that are refused at the handshake. The attack table
// (HostilePeerTests.cpp) and the attack figures (AttackFigures.cpp) share
// them, with the count of the engine's own log lines.

#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/ENetNetworkPeer.h"
#include "Runtime/Network/Kit/PacketIdentifiers.h"
#include "Runtime/Network/Kit/Packets.h"
#include "Runtime/Utilities/Clock.h"
#include "Tests/Network/NetPeerHarness.h"

#include <enet/enet.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

constexpr const char* kServerHost = "127.0.0.1";

// A player of the test's own making: the kit's peer, bound to 127.0.0.1,
// connects and sends the client initialisation an engine would, then only
// what the case tells it to.
class HostilePlayer
{
public:
    HostilePlayer(NetPeerProcess& server, int port, std::string host = kServerHost)
        : m_Server(server), m_Target(SystemAddress::FromOctets(127, 0, 0, 1, static_cast<uint16_t>(port))),
          m_Peer(GetClockSource()), m_Host(std::move(host))
    {
    }
    ~HostilePlayer() { m_Peer.Shutdown(0); }

    // Connects to `address` (a relay in front of the server) in place of
    // the server itself.
    void SetTarget(const SystemAddress& address) { m_Target = address; }

    // Starts connecting through ENet and the handshake; the exchanges of
    // whoever drives it finish it.
    bool StartConnect() { return m_Peer.Startup(1, 0, m_Host.c_str(), 0) && m_Peer.Connect(m_Target, nullptr, 0); }

    // Connects through ENet and the handshake, but asks for no player number.
    bool Connect()
    {
        if (!StartConnect())
            return false;
        for (int round = 0; round < 300 && !m_Accepted && !m_Closed; ++round)
            Exchange(1);
        return m_Accepted;
    }

    // Connects and becomes a player; false when the server does not take it
    // within the rounds.
    bool Join()
    {
        if (!Connect())
            return false;
        BitStream init;
        WriteClientInit(init);
        m_Peer.Send(init, PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0, m_Target, false);
        for (int round = 0; round < 300 && m_Player == kNoPlayer && !m_Closed; ++round)
            Exchange(1);
        return m_Player != kNoPlayer;
    }

    // The downstream bandwidth its connect announces to ENet (bytes a second).
    void SetIncomingBandwidth(uint32_t bytesPerSecond) { m_Peer.SetIncomingBandwidth(bytesPerSecond); }

    void Leave()
    {
        m_Peer.Shutdown(0);
        m_Server.Run("frames 2");
    }

    // A call as the kit frames it, time-stamped now.
    bool Call(const char* name, const BitStream& arguments)
    {
        const uint64_t now = m_Peer.GetTime();
        return m_Peer.RPC(name, &arguments, PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0, m_Target,
                          false, &now);
    }
    bool SendRaw(const std::vector<uint8_t>& bytes)
    {
        return m_Peer.Send(bytes.data(), bytes.size(), PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0,
                           m_Target, false);
    }

    // Rounds of: this peer's sends and receipts, then one server frame.
    void Exchange(int rounds)
    {
        for (int round = 0; round < rounds; ++round)
        {
            Pump(1);
            m_Server.Run("frames 1");
        }
    }

    // This peer's sends alone: what it queued goes out, nothing is read or
    // acknowledged (a reader that has yet to take what came).
    void Send() { m_Peer.Flush(); }

    // This peer's sends and receipts alone, waiting up to `waitMs` for the first.
    void Pump(uint32_t waitMs = 0)
    {
        m_Peer.Flush();
        m_Peer.Pump(waitMs);
        while (NetworkPacket* packet = m_Peer.Receive())
        {
            m_TakenBytes += packet->GetLength();
            Take(*packet);
            m_Peer.DeallocatePacket(packet);
        }
    }

    bool IsClosed() const { return m_Closed; }
    bool IsAccepted() const { return m_Accepted; }
    NetworkPlayer GetPlayer() const { return m_Player; }
    // The bytes of every message this peer has taken.
    uint64_t TakenBytes() const { return m_TakenBytes; }
    // The k-th view ID of the batches the server gave this player.
    NetworkViewID OwnViewID(size_t k) const
    {
        const uint32_t batch = m_Batches.at(k / m_BatchSize);
        return NetworkViewID::Allocated(batch * m_BatchSize + static_cast<uint32_t>(k % m_BatchSize));
    }

private:
    void Take(const NetworkPacket& packet)
    {
        const int identifier = packet.GetIdentifier();
        if (identifier == kPacketConnectionAccepted)
            m_Accepted = true;
        else if (identifier == kPacketDisconnectionNotification || identifier == kPacketConnectionLost ||
                 identifier == kPacketConnectionAttemptFailed || identifier == kPacketNoFreeIncomingConnections)
            m_Closed = true;
        else if (identifier == kPacketPlayerInit)
        {
            BitStream stream(packet.GetData(), packet.GetLength());
            PlayerInit init;
            if (ReadPlayerInit(stream, init) && init.batchSize > 0)
            {
                m_Player = init.player;
                m_BatchSize = init.batchSize;
                m_Batches = init.batches;
            }
        }
    }

    NetPeerProcess& m_Server;
    SystemAddress m_Target;
    ENetNetworkPeer m_Peer;
    std::string m_Host;
    bool m_Accepted = false;
    bool m_Closed = false;
    uint64_t m_TakenBytes = 0;
    NetworkPlayer m_Player = kNoPlayer;
    uint32_t m_BatchSize = 50;
    std::vector<uint32_t> m_Batches;
};

// ENet hosts of the test's own, on 127.0.4.1 on, that speak the kit's
// handshake only far enough to be refused: each connects, says hello,
// answers the challenge wrongly and from then on acknowledges nothing, as a
// refused peer that never reads its refusal.
class WrongAnswers
{
public:
    WrongAnswers() { enet_initialize(); }
    ~WrongAnswers()
    {
        for (Socket& socket : m_Sockets)
            enet_host_destroy(socket.host);
        enet_deinitialize();
    }
    WrongAnswers(const WrongAnswers&) = delete;
    WrongAnswers& operator=(const WrongAnswers&) = delete;

    // `perAddress` sockets on each of `addresses` addresses.
    bool Open(int addresses, int perAddress, int port)
    {
        enet_address_set_host_ip(&m_Target, kServerHost);
        m_Target.port = static_cast<enet_uint16>(port);
        for (int a = 1; a <= addresses; ++a)
            for (int i = 0; i < perAddress; ++i)
            {
                ENetAddress bind{};
                enet_address_set_host_ip(&bind, ("127.0.4." + std::to_string(a)).c_str());
                ENetHost* host = enet_host_create(&bind, 1, 33, 0, 0);
                if (host == nullptr)
                    return false;
                m_Sockets.push_back({host, nullptr});
            }
        return true;
    }
    size_t Count() const { return m_Sockets.size(); }

    // The next `count` sockets, in turn, connect again from the start.
    void Restart(size_t count)
    {
        for (size_t i = 0; i < count && !m_Sockets.empty(); ++i)
        {
            Socket& socket = m_Sockets[m_Next++ % m_Sockets.size()];
            // What the last attempt left on the socket is read first: a stale
            // notice would end the new attempt on this side.
            ENetEvent event;
            while (enet_host_service(socket.host, &event, 0) > 0)
                if (event.type == ENET_EVENT_TYPE_RECEIVE)
                    enet_packet_destroy(event.packet);
            if (socket.peer != nullptr)
                enet_peer_reset(socket.peer);
            socket.peer = enet_host_connect(socket.host, &m_Target, 33, 0);
            socket.answered = false;
        }
    }

    // Services the sockets still connecting; each that ENet has connected
    // says hello and answers wrongly, then falls silent. The answers sent.
    int Step()
    {
        int answers = 0;
        for (Socket& socket : m_Sockets)
        {
            if (socket.peer == nullptr || socket.answered)
                continue;
            ENetEvent event;
            while (enet_host_service(socket.host, &event, 0) > 0)
                if (event.type == ENET_EVENT_TYPE_RECEIVE)
                    enet_packet_destroy(event.packet);
            if (socket.peer->state != ENET_PEER_STATE_CONNECTED)
                continue;
            uint8_t hello[18] = {255, 1};
            uint8_t answer[34] = {255, 3};
            enet_peer_send(socket.peer, 0, enet_packet_create(hello, sizeof(hello), ENET_PACKET_FLAG_RELIABLE));
            enet_peer_send(socket.peer, 0, enet_packet_create(answer, sizeof(answer), ENET_PACKET_FLAG_RELIABLE));
            enet_host_flush(socket.host);
            socket.answered = true;
            ++answers;
        }
        return answers;
    }

    // Every socket once, with the server's frames between; the answers sent.
    int Wave(NetPeerProcess& server)
    {
        Restart(m_Sockets.size());
        int answers = 0;
        for (int round = 0; round < 100 && answers < static_cast<int>(m_Sockets.size()); ++round)
        {
            answers += Step();
            server.Run("waited-frames 1 1");
        }
        return answers;
    }

private:
    struct Socket
    {
        ENetHost* host;
        ENetPeer* peer;
        bool answered = false;
    };
    ENetAddress m_Target{};
    std::vector<Socket> m_Sockets;
    size_t m_Next = 0;
};

// A 1 KB byte array for the scene's view 3, for the players `mode` names.
inline void KilobyteCall(BitStream& call, uint8_t mode)
{
    WriteScriptRPCHeader(call, ScriptRPCHeader{NetworkViewID::Scene(3), mode, false, kNoPlayer});
    const std::vector<uint8_t> kilobyte(1024, 0x5A);
    call.WriteInt32(static_cast<int32_t>(kilobyte.size()));
    call.WriteBits(kilobyte.data(), kilobyte.size() * 8);
}

// The engine's own log lines (not the scripts', which start with a tag in
// brackets) in the transcript from `from` on.
inline int EngineLogLines(const NetPeerProcess& peer, size_t from)
{
    int lines = 0;
    const std::string& transcript = peer.Transcript();
    for (size_t at = transcript.find("log: ", from); at != std::string::npos; at = transcript.find("log: ", at + 1))
        if ((at == 0 || transcript[at - 1] == '\n') && transcript.compare(at, 6, "log: [") != 0)
            ++lines;
    return lines;
}

// A call as a player sends it to one other player, which the server relays:
// the scene's view 3, `bytes` bytes of byte array.
inline void CallForOne(BitStream& call, NetworkPlayer target, size_t bytes)
{
    WriteScriptRPCHeader(call, ScriptRPCHeader{NetworkViewID::Scene(3), 3, true, target});
    const std::vector<uint8_t> data(bytes, 0x5A);
    call.WriteInt32(static_cast<int32_t>(data.size()));
    if (!data.empty())
        call.WriteBits(data.data(), data.size() * 8);
}

// A UDP path between one client and the server on 127.0.0.1, for paths that
// loopback alone never gives: each datagram is held `delayMs` each way, and
// the client's datagrams that `drop` names are never passed on. The client
// sends to the path's address; the first sender that is not the server is
// taken as the client. SetLink gives the server-to-client side a link of
// its own rate behind a drop-tail queue (a reader on a slow mobile link),
// SetLoss a share of datagrams lost each way.
class PathRelay
{
public:
    using Clock = std::chrono::steady_clock;
    PathRelay(const char* host, uint16_t serverPort, int delayMs,
              std::function<bool(const uint8_t*, size_t)> drop = nullptr)
        : m_Delay(std::chrono::milliseconds(delayMs)), m_Drop(std::move(drop))
    {
        m_Socket = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in bind{};
        bind.sin_family = AF_INET;
        inet_pton(AF_INET, host, &bind.sin_addr);
        socklen_t length = sizeof(bind);
        if (m_Socket < 0 || ::bind(m_Socket, reinterpret_cast<sockaddr*>(&bind), sizeof(bind)) != 0 ||
            getsockname(m_Socket, reinterpret_cast<sockaddr*>(&bind), &length) != 0)
        {
            if (m_Socket >= 0)
                close(m_Socket);
            m_Socket = -1;
            return;
        }
        m_Address = SystemAddress::FromOctets(0, 0, 0, 0, ntohs(bind.sin_port));
        m_Address.binaryAddress = bind.sin_addr.s_addr;
        m_Server.sin_family = AF_INET;
        m_Server.sin_port = htons(serverPort);
        inet_pton(AF_INET, kServerHost, &m_Server.sin_addr);
        // A burst of the server's answers waits here rather than being lost.
        int size = 8 * 1024 * 1024;
        setsockopt(m_Socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    }
    ~PathRelay()
    {
        if (m_Socket >= 0)
            close(m_Socket);
    }
    PathRelay(const PathRelay&) = delete;
    PathRelay& operator=(const PathRelay&) = delete;

    // The server's datagrams to the client leave at `bytesPerSecond`, in
    // turn, from a queue of `queueBytes` (the datagram on the link counted
    // until it has gone); one that finds the queue full is dropped.
    void SetLink(double bytesPerSecond, size_t queueBytes)
    {
        m_LinkRate = bytesPerSecond;
        m_QueueLimit = queueBytes;
    }
    // Each datagram, either way, is lost with probability `share`.
    void SetLoss(double share, uint32_t seed)
    {
        m_Loss = share;
        m_Random.seed(seed);
    }

    bool IsOpen() const { return m_Socket >= 0; }
    SystemAddress GetAddress() const { return m_Address; }
    uint16_t Port() const { return m_Address.port; }

    // Takes what arrived and passes on what is due.
    void Pump()
    {
        uint8_t buffer[2048];
        sockaddr_in from{};
        socklen_t length = sizeof(from);
        ssize_t got;
        while ((got = recvfrom(m_Socket, buffer, sizeof(buffer), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                               &length)) > 0)
        {
            length = sizeof(from);
            const bool fromServer =
                from.sin_port == m_Server.sin_port && from.sin_addr.s_addr == m_Server.sin_addr.s_addr;
            if (!fromServer && !m_HasClient)
            {
                m_Client = from;
                m_HasClient = true;
            }
            if (!fromServer && m_Drop && m_Drop(buffer, static_cast<size_t>(got)))
            {
                ++dropped;
                continue;
            }
            if (m_Loss > 0 && std::uniform_real_distribution<double>(0, 1)(m_Random) < m_Loss)
            {
                ++lost;
                continue;
            }
            std::vector<uint8_t> bytes(buffer, buffer + got);
            fromServerCount += fromServer ? 1 : 0;
            fromServerBytes += fromServer ? bytes.size() : 0;
            if (!fromServer)
                m_ToServer.push_back({Clock::now() + m_Delay, std::move(bytes)});
            else if (!Enqueue(std::move(bytes)))
                ++queueDrops;
        }
        Pass(m_ToServer, m_Server);
        Pass(m_ToClient, m_Client);
    }

    int dropped = 0; // the client's datagrams `drop` named
    int lost = 0; // either way, by SetLoss
    int queueDrops = 0; // the server's, at a full queue of the link
    int fromServerCount = 0; // the server's that reached the link
    size_t fromServerBytes = 0; // their bytes

private:
    struct Held
    {
        Clock::time_point due;
        std::vector<uint8_t> bytes;
    };

    // A datagram of the server's onto the link: false when the queue is full.
    bool Enqueue(std::vector<uint8_t> bytes)
    {
        const auto now = Clock::now();
        if (m_LinkRate <= 0)
        {
            m_ToClient.push_back({now + m_Delay, std::move(bytes)});
            return true;
        }
        // What is still on the link or waiting for it.
        while (!m_OnLink.empty() && m_OnLink.front().first <= now)
        {
            m_Queued -= m_OnLink.front().second;
            m_OnLink.pop_front();
        }
        if (m_Queued + bytes.size() > m_QueueLimit)
            return false;
        m_LinkFree = std::max(m_LinkFree, now) +
                     std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(static_cast<double>(bytes.size()) / m_LinkRate));
        m_Queued += bytes.size();
        m_OnLink.emplace_back(m_LinkFree, bytes.size());
        m_ToClient.push_back({m_LinkFree + m_Delay, std::move(bytes)});
        return true;
    }

    // Sends what is due of one side, in order.
    void Pass(std::deque<Held>& held, const sockaddr_in& to)
    {
        while (!held.empty() && held.front().due <= Clock::now())
        {
            sendto(m_Socket, held.front().bytes.data(), held.front().bytes.size(), 0,
                   reinterpret_cast<const sockaddr*>(&to), sizeof(to));
            held.pop_front();
        }
    }

    int m_Socket = -1;
    SystemAddress m_Address;
    std::chrono::milliseconds m_Delay;
    std::function<bool(const uint8_t*, size_t)> m_Drop;
    sockaddr_in m_Server{};
    sockaddr_in m_Client{};
    bool m_HasClient = false;
    std::deque<Held> m_ToServer;
    std::deque<Held> m_ToClient;
    double m_LinkRate = 0;
    size_t m_QueueLimit = 0;
    size_t m_Queued = 0;
    Clock::time_point m_LinkFree;
    std::deque<std::pair<Clock::time_point, size_t>> m_OnLink;
    double m_Loss = 0;
    std::mt19937 m_Random;
};

// Whether an ENet datagram (no checksum, not compressed) carries a fragment
// that `pick` (its number, the packet's count of fragments) chooses.
template <class Pick>
bool CarriesFragment(const uint8_t* datagram, size_t length, Pick pick)
{
    if (length < 2)
        return false;
    const uint16_t peerID = static_cast<uint16_t>(datagram[0] << 8 | datagram[1]);
    size_t at = (peerID & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) != 0 ? 4 : 2;
    while (at + sizeof(ENetProtocolCommandHeader) <= length)
    {
        const uint8_t command = datagram[at] & ENET_PROTOCOL_COMMAND_MASK;
        const size_t size = enet_protocol_command_size(command);
        if (size == 0 || at + size > length)
            return false;
        size_t dataLength = 0;
        if (command == ENET_PROTOCOL_COMMAND_SEND_FRAGMENT || command == ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT)
        {
            ENetProtocolSendFragment fragment;
            std::memcpy(&fragment, datagram + at, sizeof(fragment));
            if (pick(ntohl(fragment.fragmentNumber), ntohl(fragment.fragmentCount)))
                return true;
            dataLength = ntohs(fragment.dataLength);
        }
        else if (command == ENET_PROTOCOL_COMMAND_SEND_RELIABLE)
        {
            ENetProtocolSendReliable reliable;
            std::memcpy(&reliable, datagram + at, sizeof(reliable));
            dataLength = ntohs(reliable.dataLength);
        }
        else if (command == ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE)
        {
            ENetProtocolSendUnreliable unreliable;
            std::memcpy(&unreliable, datagram + at, sizeof(unreliable));
            dataLength = ntohs(unreliable.dataLength);
        }
        else if (command == ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED)
        {
            ENetProtocolSendUnsequenced unsequenced;
            std::memcpy(&unsequenced, datagram + at, sizeof(unsequenced));
            dataLength = ntohs(unsequenced.dataLength);
        }
        at += size + dataLength;
    }
    return false;
}

// Whether a datagram carries the last fragment of a packet sent in fragments.
inline bool CarriesLastFragment(const uint8_t* datagram, size_t length)
{
    return CarriesFragment(datagram, length, [](uint32_t number, uint32_t count) { return number + 1 == count; });
}

// Whether a datagram carries any fragment but the first.
inline bool CarriesLaterFragment(const uint8_t* datagram, size_t length)
{
    return CarriesFragment(datagram, length, [](uint32_t number, uint32_t) { return number > 0; });
}

// Counts the lines of one engine's transcript that hold a text, reading
// only what came since the last count (transcripts of floods are long).
class LineCounter
{
public:
    LineCounter(const NetPeerProcess& peer, std::string text) : m_Peer(peer), m_Text(std::move(text)) {}
    int Count()
    {
        const std::string& transcript = m_Peer.Transcript();
        for (size_t at = transcript.find(m_Text, m_From); at != std::string::npos; at = transcript.find(m_Text, at + 1))
        {
            ++m_Count;
            m_From = at + 1;
        }
        m_From = std::max(m_From, transcript.size() > m_Text.size() ? transcript.size() - m_Text.size() : 0);
        return m_Count;
    }

private:
    const NetPeerProcess& m_Peer;
    std::string m_Text;
    size_t m_From = 0;
    int m_Count = 0;
};

// An address of its own for each of many peers: 127.60.0.1 on.
inline std::string ManyAddress(int index)
{
    return "127." + std::to_string(60 + index / 62500) + "." + std::to_string(index / 250 % 250) + "." +
           std::to_string(index % 250 + 1);
}

// Peers `first` to `first + count - 1` of ManyAddress, a hundred at a time,
// each connect, send `messages` messages of no kind and leave; false when
// one could not connect.
inline bool ConnectSendAndLeave(NetPeerProcess& server, int port, int first, int count, int messages)
{
    for (int batch = first; batch < first + count; batch += 100)
    {
        std::vector<std::unique_ptr<HostilePlayer>> peers;
        for (int i = batch; i < std::min(batch + 100, first + count); ++i)
        {
            peers.push_back(std::make_unique<HostilePlayer>(server, port, ManyAddress(i)));
            if (!peers.back()->StartConnect())
                return false;
        }
        const auto settled = [&] {
            for (auto& peer : peers)
                if (!peer->IsAccepted() && !peer->IsClosed())
                    return false;
            return true;
        };
        for (int round = 0; round < 300 && !settled(); ++round)
        {
            for (auto& peer : peers)
                peer->Pump();
            server.Run("waited-frames 1 1");
        }
        for (auto& peer : peers)
        {
            if (!peer->IsAccepted())
                return false;
            for (int m = 0; m < messages; ++m)
                peer->SendRaw({210, 1, 2});
            peer->Pump();
        }
        for (int round = 0; round < 3; ++round)
        {
            server.Run("waited-frames 1 1");
            for (auto& peer : peers)
                peer->Pump();
        }
        peers.clear();
        server.Run("waited-frames 2 1");
    }
    return true;
}
