#pragma once
// A server and its players on ENet over the simulated wire (SimulatedWire.h),
// clocks held still once connected: N players, each with a full window of
// small messages held in ENet and a backlog behind it, and frames in which
// eight of them (one at N = 1) send the server small messages. Nothing
// times out or is sent again, so each frame is the same work. The
// benchmark of the server's frame and the test that counts its work share it.

#include "Runtime/Network/Kit/ENetNetworkPeer.h"
#include "Runtime/Network/Kit/PacketIdentifiers.h"
#include "Runtime/Utilities/Clock.h"
#include "Tests/Network/SimulatedWire.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace wire_service
{
constexpr int kSenders = 8;
// Small messages kept queued for each connection: more than a window, and
// 128 connections' within what the server holds for all.
constexpr size_t kBacklog = 400;
inline const std::vector<uint8_t> kSmall(20, 0x42);

class Service
{
public:
    // `site` (1, 2, ...) keeps two services apart on one wire: its server
    // and players have addresses of their own (site 1 starts the wire
    // afresh). Each sender sends `messagesPerSender` a frame; with
    // `sendersRead`, it first reads what it was sent (its acknowledgements
    // free its window, which the server refills: what moves grows).
    Service(int connections, int site, int messagesPerSender, bool sendersRead)
        : m_MessagesPerSender(messagesPerSender), m_SendersRead(sendersRead)
    {
        if (site == 1)
            simulated_wire::Reset(static_cast<uint64_t>(connections));
        m_Server = std::make_unique<ENetNetworkPeer>(m_Clock);
        const std::string serverHost = "127.0." + std::to_string(site) + ".0";
        if (!m_Server->Startup(connections + 1, connections + 1, serverHost.c_str(), 0))
            std::abort();
        // Nothing is judged slow or timed out while the clocks stand still;
        // the keep-alive waits as long.
        m_Server->SetTransportTimeouts(600000, 32, 600000, 600000);
        // The clocks move only while the players connect, at most 128 at a
        // time (what the server's handshake holds at once).
        int connected = 0;
        for (int first = 0; first < connections; first += 128)
        {
            const int last = std::min(connections, first + 128);
            for (int i = first; i < last; ++i)
            {
                m_Players.push_back(std::make_unique<ENetNetworkPeer>(m_Clock));
                // An address of its own: a server takes few connections from one.
                const std::string host = "127.0." + std::to_string(site) + "." + std::to_string(i + 1);
                if (!m_Players.back()->Startup(1, 0, host.c_str(), 0))
                    std::abort();
                m_Players.back()->SetTransportTimeouts(600000, 32, 600000, 600000);
                m_Players.back()->Connect(m_Server->GetOwnAddress(), "", 0);
            }
            for (int round = 0; round < 200 && connected < last; ++round)
            {
                simulated_wire::Advance(0.001);
                m_Clock.Advance(0.001);
                connected += Drain(*m_Server, kPacketNewIncomingConnection);
                for (auto& player : m_Players)
                    Drain(*player, 0);
            }
        }
        if (connected < connections || simulated_wire::CountSockets() < static_cast<size_t>(connections) + 1)
            std::abort();
        for (auto& player : m_Players)
            TopUp(player->GetOwnAddress(), kBacklog);
        m_Server->Flush();
    }

    // Every reader but the senders behind `path` from the server (a link at
    // the floor's pace or just above it, loss: the server's acknowledgements
    // of the senders' thousands of messages need a faster one), each reader
    // reading all that reaches it each frame;
    // from then on each Prepare moves the clocks a frame on (the wire only
    // where `movesTheWire`: one service of those sharing it), so ENet sends
    // lost and late pieces again and the readers acknowledge the copies.
    void PutReadersBehind(const simulated_wire::Path& path, double frameSeconds, bool movesTheWire)
    {
        const uint32_t server = m_Server->GetOwnAddress().binaryAddress;
        for (size_t i = kSenders; i < m_Players.size(); ++i)
            simulated_wire::SetPath(server, m_Players[i]->GetOwnAddress().binaryAddress, path);
        m_FrameSeconds = frameSeconds;
        m_MovesTheWire = movesTheWire;
        m_WireSeen = simulated_wire::Now();
    }

    // Before the server's frame: the senders (read and) send, and their
    // backlogs are topped up (behind slow readers, every reader reads and
    // every backlog is).
    void Prepare()
    {
        if (m_FrameSeconds > 0)
        {
            if (m_MovesTheWire)
                simulated_wire::Advance(m_FrameSeconds);
            m_Clock.Advance(simulated_wire::Now() - m_WireSeen);
            m_WireSeen = simulated_wire::Now();
            for (auto& player : m_Players)
            {
                Drain(*player, 0);
                ENetNetworkPeer::TransportState state;
                if (m_Server->GetTransportState(player->GetOwnAddress(), state) && state.queuedPackets < kBacklog)
                    TopUp(player->GetOwnAddress(), kBacklog - state.queuedPackets);
            }
        }
        const int senders = std::min<int>(kSenders, static_cast<int>(m_Players.size()));
        for (int i = 0; i < senders; ++i)
        {
            ENetNetworkPeer& player = *m_Players[static_cast<size_t>(i)];
            if (m_SendersRead)
                Drain(player, 0);
            for (int message = 0; message < m_MessagesPerSender; ++message)
                player.Send(kSmall.data(), kSmall.size(), PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0,
                            m_Server->GetOwnAddress(), false);
            player.Flush();
            ENetNetworkPeer::TransportState state;
            if (m_Server->GetTransportState(player.GetOwnAddress(), state) && state.queuedPackets < kBacklog)
                TopUp(player.GetOwnAddress(), kBacklog - state.queuedPackets);
        }
    }

    // From then on the server answers each event it takes with a small
    // message of its own to the event's sender, within its frame (a send
    // queued for one connection while every other's window waits).
    void Answer() { m_Answering = true; }

    // The server's frame: every event taken (and answered), then the frame's
    // sends.
    int Frame()
    {
        int events = 0;
        while (NetworkPacket* packet = m_Server->Receive())
        {
            ++events;
            if (m_Answering)
                m_Server->Send(kSmall.data(), kSmall.size(), PacketPriority::kHigh, PacketReliability::kReliableOrdered,
                               0, packet->systemAddress, false);
            m_Server->DeallocatePacket(packet);
        }
        m_Server->Flush();
        return events;
    }

    size_t Connections() const { return m_Players.size(); }
    ENetNetworkPeer& Server() { return *m_Server; }
    ENetNetworkPeer& Player(size_t index) { return *m_Players[index]; }

private:
    int Drain(ENetNetworkPeer& peer, int identifier)
    {
        int seen = 0;
        peer.Pump(0);
        while (NetworkPacket* packet = peer.Receive())
        {
            seen += identifier != 0 && packet->GetIdentifier() == identifier ? 1 : 0;
            peer.DeallocatePacket(packet);
        }
        peer.Flush();
        return seen;
    }

    void TopUp(const SystemAddress& player, size_t messages)
    {
        for (size_t i = 0; i < messages; ++i)
            m_Server->Send(kSmall.data(), kSmall.size(), PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0,
                           player, false);
    }

    int m_MessagesPerSender = 0;
    bool m_SendersRead = false;
    bool m_Answering = false;
    double m_FrameSeconds = 0;
    bool m_MovesTheWire = false;
    double m_WireSeen = 0;
    SteppedClockSource m_Clock{0.0, 1.0};
    std::unique_ptr<ENetNetworkPeer> m_Server;
    std::vector<std::unique_ptr<ENetNetworkPeer>> m_Players;
};

} // namespace wire_service
