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

#include <cstdint>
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

    // Connects through ENet and the handshake, but asks for no player number.
    bool Connect()
    {
        if (!m_Peer.Startup(1, 0, m_Host.c_str(), 0) || !m_Peer.Connect(m_Target, nullptr, 0))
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

    // This peer's sends and receipts alone, waiting up to `waitMs` for the first.
    void Pump(uint32_t waitMs = 0)
    {
        m_Peer.Flush();
        m_Peer.Pump(waitMs);
        while (NetworkPacket* packet = m_Peer.Receive())
        {
            Take(*packet);
            m_Peer.DeallocatePacket(packet);
        }
    }

    bool IsClosed() const { return m_Closed; }
    NetworkPlayer GetPlayer() const { return m_Player; }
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
