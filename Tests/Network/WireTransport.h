#pragma once
// The model search's transport on the real thing: the server is the shipping
// ENetNetworkPeer, each player the engine's own client peer, and ENet below
// both runs on the simulated wire (SimulatedWire.h) on the model's clock.
// Nothing of ENet is modelled here: the model's records are read where they
// happen, as one who watches the wire would read them.
//
// - What the server handed ENet, and when ENet let go of it (sent or not):
//   this program's enet_peer_send stands between the binding and ENet's own
//   and follows each packet to its free.
// - What ENet let out to a reader once, what the reader acknowledged and what
//   it read again: ENet's commands decoded from the datagrams the wire
//   carries (the server's as they leave, the reader's acknowledgements and
//   the copies it took twice as they arrive).
// - A player's packet as the server's ENet hands it up to the binding (this
//   program's enet_host_service stands between the binding and ENet's own);
//   what arrived of those not yet whole: the player's commands decoded as the
//   server's socket takes them.
// - What a reader took: what its client peer handed up, when.
// - The server's figures of a connection (round trip, throttle, window, what
//   waits to be sent again): read from the server's ENet peer as ENet holds
//   them.
//
// Each path has a round trip (half each way), loss both ways, and a
// bottleneck with a drop-tail queue each way: toward the reader at the rate
// it reads (moved every step for a reader whose rate moves), toward the
// server at the player's upload rate.

#include "Runtime/Network/Kit/PeerCore.h"
#include "Tests/Network/ModelTransport.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class ClockSource;
class ENetNetworkPeer;
struct _ENetPacket;

class WireTransport final : public ModelTransport
{
public:
    WireTransport(uint64_t seed, ClockSource& clock);
    ~WireTransport() override;

    // The server's peer on the wire, with the mix's thresholds; it answers at
    // 127.0.0.1 on the port it is started on.
    ENetNetworkPeer* MakeServer(ClockSource& clock, const PeerCoreOptions& options);

    Link Connect(const Path& path) override;
    void PlayerSend(Link link, std::vector<uint8_t> bytes) override;
    void PlayerSendFirstFragment(Link link, size_t announced) override;
    void PlayerLeave(Link link) override;
    size_t CountUnsent(Link link) const override;
    bool IsConnected(Link link) const override;
    bool WasDropped(Link link) const override;
    bool DroppedByServer(Link link) const override;
    bool ServerHolds(Link link) const override;
    std::vector<Taken> TakeDelivered(Link link) override;
    void Advance(double now) override;

    bool GetFigures(Link link, Figures& figures) const override;
    bool IsBackedOff(Link link) const override;
    double LastNewAcknowledgement(Link link) const override;
    double NextResend(Link link) const override;
    bool GetProgress(Link link, uint64_t& letOut, uint64_t& acknowledged) const override;
    size_t CountArrivedUnfinished(Link link) const override;
    bool CountWork(uint64_t& visited, uint64_t& lanesLooked, uint64_t& moved, uint64_t& peers,
                   uint64_t& changed) const override;
    uint64_t CountWindowsLooked() const override;
    uint64_t CountQueueDrops(Link link) const override;

    // Called by this program's enet_peer_send and the packets' free; and by
    // its enet_host_service as ENet hands a host a packet received.
    void OnPeerSend(void* peer, void* packet, bool handed);
    void OnPacketFreed(void* packet);
    void OnHandedUp(void* host, void* peer, const void* packet);
    // A connection made or ended at `host`, as its service reports it.
    void OnConnectionChanged(const void* host);

private:
    struct Player;
    struct Sequence;
    Player* Find(Link link) const;
    Player* FindByAddress(uint32_t host, uint16_t port) const;
    const void* ServerPeerOf(const Player& player) const;
    // Notes ENet's time-outs for the server's peer of the player as they
    // stand (the server still holds it); and whether ENet's own rule let the
    // peer go by them at the last frame it held it.
    void NoteTimeouts(Player& player, const void* peer) const;
    bool TimedOut(const Player& player) const;
    void Observe(const uint8_t* data, size_t length, uint32_t fromHost, uint16_t fromPort, uint32_t toHost,
                 uint16_t toPort, bool received);
    void SetReaderPath(Player& player);
    void Service(Player& player);

    ClockSource& m_Clock;
    ENetNetworkPeer* m_Server = nullptr;
    // VELTO_WIRE_TRACE: the players' connects, losses and frees;
    // VELTO_WIRE_LINK=n: that link's figures at each step (both by hand).
    bool m_Trace = false;
    int64_t m_TraceLink = -1;
    std::map<Link, std::unique_ptr<Player>> m_Players;
    Link m_NextLink = 0;
    double m_Now = 0.0;
    // The packets the server handed ENet, by packet: the link, the model's
    // token for it (in the order handed) and the binding's own free callback.
    struct Handed
    {
        Link link = 0;
        uint64_t token = 0;
        void (*free)(struct _ENetPacket*) = nullptr;
    };
    std::unordered_map<void*, Handed> m_Handed;
    uint64_t m_NextToken = 0;
    // The commands in the datagrams the server's socket sent and took.
    uint64_t m_CommandsMoved = 0;
    // Connections the server's host made or ended, all along.
    uint64_t m_ConnectionsChanged = 0;
};
