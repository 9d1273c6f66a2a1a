#pragma once
// The kit's two NAT plug-ins, over our own messages to the facilitator and
// tester servers (the identifiers below; the engine's packets never use
// them). Each plug-in sits on one peer: its owner hands it every packet the
// peer delivers before handling it, and the plug-in turns its servers'
// answers into the kit's events (69, 71, 73, 74, 108), taking them only from
// the server it talks to.

#include "Runtime/Network/Kit/Peer.h"
#include "Runtime/Network/Kit/SystemAddress.h"

#include <cstdint>
#include <deque>
#include <vector>

enum NATPluginMessage : uint8_t
{
    // Client to facilitator: [160][uint64 target GUID].
    kNATOpenRequest = 160,
    // Facilitator to client and target: [161][uint8 outcome][uint64 GUID of
    // the other side][address to probe][bit initiator].
    kNATOpenAnswer = 161,
    // Detection client to tester: [162].
    kNATTypeRequest = 162,
    // Tester to detection client: [163][uint8 NAT type code].
    kNATTypeAnswer = 163,
};

enum class NATOpenOutcome : uint8_t
{
    kTargetNotConnected = 0,
    kTargetLost = 1,
    kFailed = 2,
    // Probe the address; an answer to a probe is success.
    kProbe = 3,
};

struct NATOpenAnswer
{
    NATOpenOutcome outcome = NATOpenOutcome::kFailed;
    NetworkGUID other;
    SystemAddress probe;
    bool initiator = false;
};
void WriteNATOpenRequest(BitStream& stream, const NetworkGUID& target);
bool ReadNATOpenRequest(BitStream& stream, NetworkGUID& target);
void WriteNATOpenAnswer(BitStream& stream, const NATOpenAnswer& answer);
bool ReadNATOpenAnswer(BitStream& stream, NATOpenAnswer& answer);

class NATPunchthroughClient
{
public:
    // Probes sent, and their spacing on the peer's clock, before a punch
    // counts as failed.
    static constexpr int kProbeCount = 5;
    static constexpr uint64_t kProbeIntervalMs = 100;

    explicit NATPunchthroughClient(NetworkPeer& peer) : m_Peer(peer) {}

    // The facilitator whose answers count (a target's side learns it here).
    void SetFacilitator(const SystemAddress& facilitator) { m_Facilitator = facilitator; }
    // Asks `facilitator` (a connection of the peer) to open NAT to `target`.
    bool OpenNAT(const NetworkGUID& target, const SystemAddress& facilitator);
    // False: the packet was the plug-in's and must be dropped. An answer from
    // the facilitator becomes 69 or 71 ([id][uint64 GUID]) or 73 ([73][bit
    // initiator]) in place, or starts probing; a pong answering a probe
    // becomes 74 ([74][uint8 1 when this side initiated]).
    bool OnReceive(NetworkPacket& packet);
    // Sends due probes; events of punches that ran out of probes.
    void Update(std::vector<NetworkPacket>& events);
    bool IsProbing() const { return !m_Punches.empty(); }

private:
    struct Punch
    {
        SystemAddress target;
        NetworkGUID other;
        bool initiator = false;
        int sent = 0;
        uint64_t nextProbeMs = 0;
    };
    NetworkPeer& m_Peer;
    SystemAddress m_Facilitator;
    std::vector<Punch> m_Punches;
};

class NATTypeDetectionClient
{
public:
    explicit NATTypeDetectionClient(NetworkPeer& peer) : m_Peer(peer) {}
    // One request to `tester` (a connection of the peer).
    bool DetectNATType(const SystemAddress& tester);
    // False: the packet was the plug-in's. The tester's answer becomes
    // [108][uint8 code] in place.
    bool OnReceive(NetworkPacket& packet);

private:
    NetworkPeer& m_Peer;
    SystemAddress m_Tester;
};
