// The network manager's share of state synchronization: the send cycle over
// the synchronized views, and the state updates (127, 128) it receives.
#include "Runtime/Network/NetworkManager.h"

#include "Runtime/Input/TimeManager.h"
#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/FaultSeam.h"
#include "Runtime/Network/Kit/Packets.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Utilities/Clock.h"

namespace
{
// The engine's real time, the send cycle's clock.
double NetworkRealTime()
{
    // Without a TimeManager the clock falls back to the time since startup, so the send interval
    // can still be measured.
    const TimeManager* time = GetTimeManager();
    return time ? time->GetRealtimeSinceStartup() : GetTimeSinceStartup();
}

} // namespace

// Sends at most one round of states per 1/m_Sendrate seconds: at a rate of 10 with the last send
// at 5.0, nothing goes until the clock has passed 5.1. The server offers every view in an enabled
// group for broadcast; a client offers only the views it owns, addressed to the server.
void NetworkManager::RunSendCycle()
{
    if (m_Sendrate <= 0.0f || m_Players.empty())
        return;
    const double now = NetworkRealTime();
    if (!(now > m_LastSendTime + 1.0 / m_Sendrate))
        return;
    const SystemAddress own = m_Peer->GetOwnAddress();
    for (ListNode<NetworkView>* node = m_SynchronizedViews.begin(); node != m_SynchronizedViews.end();)
    {
        // A view may leave the list while it sends (its object destroyed by a script).
        ListNode<NetworkView>* next = node->GetNext();
        NetworkView& view = *node->GetData();
        // Group 5 tests bit 5 (0x20). Masking with 31 keeps the shift inside the 32 bits.
        if ((m_SendGroups & (1u << (view.GetGroup() & 31))) != 0)
        {
            if (IsServer())
            {
                // A player's view's states are that player's doing, after it
                // left too: they wait in its lane behind the view's making,
                // which may still be queued there.
                const SystemAddress& owner = view.GetOwnerAddress();
                const bool departedOwn = VELTO_FAULT(kDepartedStatesOwn) && FindPlayer(owner) == nullptr;
                // SendState reads this cause to decide whether a failed send deserves a line, so
                // the scope must cover the call. It ends with the block, before the next view.
                const CauseScope cause(*this, owner == own || departedOwn ? kUnassignedSystemAddress : owner);
                view.SendState(view.GetOwnerAddress(), true);
            }
            else if (view.GetOwnerAddress() == own)
                view.SendState(m_ServerAddress, false);
        }
        node = next;
    }
    // Counted from this cycle's start and not from when it was due, so a long stall is followed by
    // one send and no burst.
    m_LastSendTime = now;
}

// Reads the packet in wire order, then checks view, group and ownership before anything is
// applied. ReceiveState gets the stream positioned just behind the view ID.
void NetworkManager::OnStateUpdate(const NetworkPacket& packet)
{
    BitStream stream(packet.GetData(), packet.GetLength());
    const SystemAddress& sender = packet.systemAddress;
    uint8_t identifier = 0;
    double timestamp = -1.0;
    if (!stream.ReadUInt8(identifier))
        return;
    // A timestamped packet puts eight bytes of milliseconds before the real identifier, which is
    // why the identifier is read twice. 2500 ms becomes 2.5; without the prefix the timestamp
    // stays -1.0.
    if (identifier == kPacketTimestamp)
    {
        uint64_t timeMs = 0;
        if (!stream.ReadUInt64(timeMs) || !stream.ReadUInt8(identifier))
            return;
        timestamp = static_cast<double>(timeMs) / 1000.0;
    }
    NetworkViewID viewID;
    if (!ReadCompactViewID(stream, viewID))
    {
        RefusePeerMessage(sender, nullptr, "Received a state update too short for its view ID from %s",
                          NetworkAddressToString(sender).c_str());
        return;
    }
    const NetworkPlayer senderNumber = GetPlayerNumber(sender);
    NetworkView* view = FindNetworkViewFor(sender, viewID);
    if (!view)
    {
        if (MayLogAboutPeer(sender))
            LogError(nullptr, "Received state update for view id' %s' but the NetworkView doesn't exist",
                     viewID.ToString().c_str());
        return;
    }
    if (!GetReceivingEnabled(sender, view->GetGroup()))
    {
        if (MayLogAboutPeer(sender, 1))
            LogInfo(view, "Received state update for view '%s' and ignored it because the channel %d is disabled.\n",
                    viewID.ToString().c_str(), view->GetGroup());
        return;
    }
    if (IsClient())
    {
        // On a client SetViewID leaves a nonzero owner address only on its own views. Their local
        // state is the source, so an incoming one must not overwrite it.
        if (view->GetOwnerAddress().binaryAddress != 0)
        {
            if (MayLogAboutPeer(sender))
                LogError(view, "State update for an object this players owns has been received. Packet was ignored.");
            return;
        }
        // With a proxy enabled, the server's states arrive from the proxy's address.
        const SystemAddress& server = m_ProxyEnabled ? m_ProxyAddress : m_ServerAddress;
        if (!(sender == server))
        {
            if (MayLogAboutPeer(sender))
                LogError(view,
                         "State update was received from someone else than the server. Packet was ignored. Sender "
                         "was %s",
                         NetworkAddressToString(sender).c_str());
            return;
        }
    }
    else if (IsServer() && (senderNumber == kNoPlayer || OwnerOf(viewID) != senderNumber))
    {
        // Only a view's owner may feed its state to the server.
        if (MayLogAboutPeer(sender, 1))
            LogInfo(view, "State update for view '%s' from %s, which does not own it, was ignored.",
                    viewID.ToString().c_str(), NetworkAddressToString(sender).c_str());
        // Counted outside the log test, so a refusal registers even when the sender's line budget
        // is spent.
        CountRefusal(sender);
        return;
    }
    else if (!IsServer())
    {
        return;
    }
    NetworkMessageInfo info;
    info.timestamp = timestamp;
    info.sender = senderNumber;
    info.viewID = viewID;
    view->ReceiveState(stream, info, identifier);
}
