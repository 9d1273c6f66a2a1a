/*
 * Carries the client side of NAT punchthrough and NAT type detection. OpenNAT asks a facilitator
 * for help; a probe answer makes OnReceive queue a punch, and Update then pings its target at
 * intervals until a pong lets OnReceive report success or the probes run out. OnReceive rewrites a
 * packet in place into the event to report and returns true, also returns true for packets that
 * are not its concern, and returns false for those it uses up or rejects. Answers count only from
 * the address last asked.
 */
#include "Runtime/Network/Kit/NATPlugins.h"

#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/PacketIdentifiers.h"

#include <cstdio>

void WriteNATOpenRequest(BitStream& stream, const NetworkGUID& target)
{
    stream.WriteUInt8(kNATOpenRequest);
    stream.WriteUInt64(target.value);
}

bool ReadNATOpenRequest(BitStream& stream, NetworkGUID& target)
{
    // Unlike the database parsers, this one consumes the identifier itself, so the stream must
    // start at the packet's first byte.
    uint8_t identifier = 0;
    return stream.ReadUInt8(identifier) && identifier == kNATOpenRequest && stream.ReadUInt64(target.value);
}

void WriteNATOpenAnswer(BitStream& stream, const NATOpenAnswer& answer)
{
    stream.WriteUInt8(kNATOpenAnswer);
    stream.WriteUInt8(static_cast<uint8_t>(answer.outcome));
    stream.WriteUInt64(answer.other.value);
    WriteSystemAddress(stream, answer.probe);
    stream.WriteBit(answer.initiator);
}

bool ReadNATOpenAnswer(BitStream& stream, NATOpenAnswer& answer)
{
    uint8_t identifier = 0;
    uint8_t outcome = 0;
    // The range check precedes the cast and treats kProbe as the highest outcome; one added after
    // it would be refused here.
    if (!stream.ReadUInt8(identifier) || identifier != kNATOpenAnswer || !stream.ReadUInt8(outcome) ||
        outcome > static_cast<uint8_t>(NATOpenOutcome::kProbe))
        return false;
    answer.outcome = static_cast<NATOpenOutcome>(outcome);
    return stream.ReadUInt64(answer.other.value) && ReadSystemAddress(stream, answer.probe) &&
           stream.ReadBit(answer.initiator);
}

namespace
{
void MakeGUIDEvent(NetworkPacket& packet, uint8_t identifier, const NetworkGUID& guid)
{
    BitStream event;
    event.WriteUInt8(identifier);
    event.WriteUInt64(guid.value);
    packet.data.assign(event.GetData(), event.GetData() + event.GetNumberOfBytesUsed());
}

void MakeBitEvent(NetworkPacket& packet, uint8_t identifier, bool bit)
{
    BitStream event;
    event.WriteUInt8(identifier);
    event.WriteBit(bit);
    packet.data.assign(event.GetData(), event.GetData() + event.GetNumberOfBytesUsed());
}

// Dotted text of an address, for the kit's ping.
void NATAddressHost(const SystemAddress& address, char (&host)[16])
{
    // Octets are taken in memory order, so the address has to be stored with its first octet
    // first. The longest text has 15 characters, which with the terminator just fills the buffer.
    const uint8_t* octets = reinterpret_cast<const uint8_t*>(&address.binaryAddress);
    std::snprintf(host, sizeof(host), "%u.%u.%u.%u", octets[0], octets[1], octets[2], octets[3]);
}
} // namespace

bool NATPunchthroughClient::OpenNAT(const NetworkGUID& target, const SystemAddress& facilitator)
{
    // OnReceive compares senders with this address. Asking a second facilitator replaces it, and
    // later answers from the first are dropped.
    m_Facilitator = facilitator;
    BitStream request;
    WriteNATOpenRequest(request, target);
    return m_Peer.Send(request, PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0, facilitator, false);
}

bool NATPunchthroughClient::OnReceive(NetworkPacket& packet)
{
    if (packet.GetLength() == 0)
        return true;
    if (packet.data[0] == kPacketPong)
    {
        // Punches are matched by the pong's source address, and one pong ends at most one punch,
        // the oldest with that target.
        for (size_t i = 0; i < m_Punches.size(); ++i)
        {
            if (!(m_Punches[i].target == packet.systemAddress))
                continue;
            // The bit passed here is a placeholder, since byte 1 is overwritten below. The
            // packet's systemAddress is left alone and so still names the peer that answered.
            MakeBitEvent(packet, kPacketNATPunchthroughSucceeded, false);
            // Byte 1 carries the initiator flag whole.
            packet.data.resize(2);
            packet.data[1] = m_Punches[i].initiator ? 1 : 0;
            packet.guid = m_Punches[i].other;
            m_Punches.erase(m_Punches.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
        // A pong that matches no punch, such as a reply to some other ping, passes through
        // unchanged.
        return true;
    }
    if (packet.data[0] != kNATOpenAnswer)
        return true;
    // Only the facilitator this client talks to answers for it.
    if (m_Facilitator.IsUnassigned() || !(packet.systemAddress == m_Facilitator))
        return false;
    BitStream stream(packet.GetData(), packet.GetLength());
    NATOpenAnswer answer;
    if (!ReadNATOpenAnswer(stream, answer))
        return false;
    // `answer` now holds all that is needed, so the cases are free to overwrite the packet's data.
    switch (answer.outcome)
    {
    case NATOpenOutcome::kTargetNotConnected:
        MakeGUIDEvent(packet, kPacketNATTargetNotConnected, answer.other);
        return true;
    case NATOpenOutcome::kTargetLost: MakeGUIDEvent(packet, kPacketNATTargetConnectionLost, answer.other); return true;
    case NATOpenOutcome::kFailed:
        MakeBitEvent(packet, kPacketNATPunchthroughFailed, answer.initiator);
        // This event's data has room for the flag only, so the peer's guid goes in the packet
        // field; the two cases above put it in the data.
        packet.guid = answer.other;
        return true;
    case NATOpenOutcome::kProbe:
    {
        Punch punch;
        punch.target = answer.probe;
        punch.other = answer.other;
        punch.initiator = answer.initiator;
        // Due at once, so the next Update sends the first ping.
        punch.nextProbeMs = m_Peer.GetTime();
        m_Punches.push_back(punch);
        return false;
    }
    }
    return false;
}

void NATPunchthroughClient::Update(std::vector<NetworkPacket>& events)
{
    const uint64_t now = m_Peer.GetTime();
    for (size_t i = 0; i < m_Punches.size();)
    {
        Punch& punch = m_Punches[i];
        if (now < punch.nextProbeMs)
        {
            ++i;
            continue;
        }
        // Tested only once the wait is over, so the last ping also gets a full interval for its
        // pong. With 3 probes 100 ms apart, pings go out at 0, 100 and 200 and failure is reported
        // at 300.
        if (punch.sent >= kProbeCount)
        {
            NetworkPacket event;
            MakeBitEvent(event, kPacketNATPunchthroughFailed, punch.initiator);
            event.systemAddress = punch.target;
            event.guid = punch.other;
            events.push_back(std::move(event));
            // The index stays put, because the next punch has moved into this slot.
            m_Punches.erase(m_Punches.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        char host[16];
        NATAddressHost(punch.target, host);
        m_Peer.Ping(host, punch.target.port);
        ++punch.sent;
        // Counted from now, not from the missed due time, so a late Update does not cause a burst
        // of pings.
        punch.nextProbeMs = now + kProbeIntervalMs;
        ++i;
    }
}

bool NATTypeDetectionClient::DetectNATType(const SystemAddress& tester)
{
    m_Tester = tester;
    BitStream request;
    request.WriteUInt8(kNATTypeRequest);
    return m_Peer.Send(request, PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0, tester, false);
}

bool NATTypeDetectionClient::OnReceive(NetworkPacket& packet)
{
    if (packet.GetLength() == 0 || packet.data[0] != kNATTypeAnswer)
        return true;
    // The second byte is the result itself, so a shorter answer is dropped before it is read
    // below.
    if (m_Tester.IsUnassigned() || !(packet.systemAddress == m_Tester) || packet.GetLength() < 2)
        return false;
    // The list is built before the assignment starts, so the old byte 1 is copied before the data
    // is replaced.
    packet.data = {kPacketNATTypeDetectionResult, packet.data[1]};
    return true;
}
