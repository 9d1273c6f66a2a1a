// Remote calls on the manager's side: the names registered with the peer,
// routing, relaying to one player, buffering and removing buffered calls.
//
// The route of a script's call from the packet to the script, in order:
//  1. NetworkManager::NetworkUpdate takes the packet from the peer and hands
//     it to NetworkManager::ProcessPacket, which sees identifier 11 (a proxied
//     player's call comes inside a 135, which NetworkManager::OnProxyMessage
//     unwraps for the same next step).
//  2. NetworkPeer::HandleRPCPacket (Kit/ENetNetworkPeer.cpp) reads the frame
//     and calls the handler registered for its name: NetworkView::OnReceiveRPC
//     for a script's call (NetworkManager::RegisterScriptRPCs), the manager's
//     own for the built-in calls (NetworkManager::RegisterBuiltinRPCs).
//  3. NetworkView::OnReceiveRPC reads the header (ReadScriptRPCHeader in
//     Kit/Packets.cpp). A call for one player goes on through
//     NetworkManager::RelayRPC, its header written again by
//     WriteScriptRPCHeader; any other finds its view
//     (NetworkManager::FindNetworkViewFor) and checks the view's group.
//  4. NetworkManager::PerformRPC: a server passes the call on to the other
//     players (NetworkManager::SendRPC) and buffers it
//     (NetworkManager::AddRPCToBuffer), by the header's ScriptRPCMode.
//  5. ReceiveScriptRPC (PackMonoRPC.cpp) finds the script method on the view's
//     game object (FindRPCMethodForView), and UnpackRPCArguments reads its
//     arguments (ReadRPCArguments in RPCArguments.cpp) and calls it.
#include "Runtime/Network/NetworkManager.h"

#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/FaultSeam.h"
#include "Runtime/Network/Kit/Packets.h"
#include "Runtime/Network/NetworkView.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace
{
std::mutex gScriptRPCNamesMutex;
std::vector<std::string> gScriptRPCNames;
} // namespace

void AddScriptRPCName(const char* name)
{
    if (!name || !*name)
        return;
    std::lock_guard<std::mutex> lock(gScriptRPCNamesMutex);
    if (std::find(gScriptRPCNames.begin(), gScriptRPCNames.end(), name) == gScriptRPCNames.end())
        gScriptRPCNames.emplace_back(name);
}

std::vector<std::string> GetScriptRPCNames(size_t first)
{
    std::lock_guard<std::mutex> lock(gScriptRPCNamesMutex);
    if (first >= gScriptRPCNames.size())
        return {};
    return std::vector<std::string>(gScriptRPCNames.begin() + static_cast<std::ptrdiff_t>(first),
                                    gScriptRPCNames.end());
}

// ---- Built-in calls

void NetworkManager::RegisterBuiltinRPCs()
{
    m_Peer->RegisterRPC(kRPCNetworkInstantiate,
                        [this](const RPCParameters& parameters) { OnRPCNetworkInstantiate(parameters); });
    m_Peer->RegisterRPC(kRPCReceiveViewIDBatch,
                        [this](const RPCParameters& parameters) { OnReceiveViewIDBatch(parameters); });
    m_Peer->RegisterRPC(kRPCRequestViewIDBatch,
                        [this](const RPCParameters& parameters) { OnRequestViewIDBatch(parameters); });
    m_Peer->RegisterRPC(kRPCNetworkDestroy,
                        [this](const RPCParameters& parameters) { OnRPCNetworkDestroy(parameters); });
}

// ---- Remote calls

void NetworkManager::RegisterScriptRPCs()
{
    for (const std::string& name : GetScriptRPCNames(m_ScriptRPCsRegistered))
    {
        m_Peer->RegisterRPC(name, &NetworkView::OnReceiveRPC);
        ++m_ScriptRPCsRegistered;
    }
}

bool NetworkManager::PerformRPC(const std::string& name, int mode, const NetworkViewID& viewID, int32_t group,
                                const uint64_t* timestamp, const SystemAddress& sender, const BitStream& stream)
{
    const ScriptRPCMode target = GetScriptRPCTarget(static_cast<uint8_t>(mode));
    if (m_DebugLevel >= 2)
        LogDebug(nullptr, "Relay RPC - name: %s - mode %d - sender %s", name.c_str(), static_cast<int>(target),
                 NetworkAddressToString(sender).c_str());
    if (!IsServer())
        return true;
    const bool relayed = target == kRPCModeOthers || target == kRPCModeAll;
    if (relayed && !MayRelayFor(sender, name, stream.GetNumberOfBytesUsed(), CountRelayRecipients(sender, group)))
        return false;
    if (relayed)
    {
        // A call naming a view keeps its place behind the view's making.
        const SubjectScope subject(*this, SendSubject::Role::kNames, &viewID, viewID.IsUnassigned() ? 0 : 1);
        SendRPC(name, stream, PacketPriority::kHigh, sender, timestamp, group);
    }
    if (IsScriptRPCBuffered(static_cast<uint8_t>(mode)))
        AddRPCToBuffer(name, GetPlayerNumber(sender), viewID, group, stream);
    return true;
}

int NetworkManager::SendRPC(const std::string& name, const BitStream& stream, PacketPriority priority,
                            const SystemAddress& excluded, const uint64_t* timestamp, int32_t group)
{
    const uint32_t groupBit = 1u << (group & 31);
    // Whatever it is, it is the doing of the cause in force (the player whose
    // message the server handles): that player's lanes hold it. A failed send
    // goes on with the next player. A player's send that finds its lane to a
    // receiver full is that player's excess for that receiver, as designed:
    // no line; the server's own that fails counts against the budget of the
    // player it did not reach.
    const bool relayed = !m_Cause.IsUnassigned();
    int sentTo = 0;
    for (size_t i = 0; i < m_Players.size(); ++i)
    {
        const NetworkPlayerRecord& record = m_Players[i];
        if (record.address == excluded || (record.sendingGroups & groupBit) == 0 || record.disconnecting)
            continue;
        if (record.relayedThroughProxy)
        {
            if (m_Peer->RPCThroughProxy(name, &stream, priority, PacketReliability::kReliableOrdered, 0, m_ProxyAddress,
                                        record.address, timestamp))
                ++sentTo;
            else if (!relayed && MayLogAboutPeer(record.address))
                LogError(nullptr, "Couldn't send RPC function '%s' through proxy\n", name.c_str());
        }
        else if (m_Peer->RPC(name, &stream, priority, PacketReliability::kReliableOrdered, 0, record.address, false,
                             timestamp))
            ++sentTo;
        else if (!relayed && MayLogAboutPeer(record.address))
            LogError(nullptr, "Couldn't send RPC function '%s'\n", name.c_str());
    }
    return sentTo;
}

void NetworkManager::RelayRPC(const std::string& name, const BitStream& stream, NetworkPlayer target,
                              const SystemAddress& requester)
{
    const NetworkPlayerRecord* record = FindPlayer(target);
    if (!record)
    {
        if (requester.IsUnassigned())
            LogError(nullptr, "Couldn't relay RPC call '%s' because the player %d is not connected", name.c_str(),
                     target);
        else
            RefusePeerMessage(requester, nullptr, "Couldn't relay RPC call '%s' because the player %d is not connected",
                              name.c_str(), target);
        return;
    }
    if (!MayRelayFor(requester, name, stream.GetNumberOfBytesUsed(), 1))
        return;
    const uint64_t now = m_Peer->GetTime();
    bool sent;
    if (record->relayedThroughProxy)
    {
        LogDebug(nullptr, "Server sending proxied relay specific target RPC '%s' to %s", name.c_str(),
                 NetworkAddressToString(record->address).c_str());
        sent = m_Peer->RPCThroughProxy(name, &stream, PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0,
                                       m_ProxyAddress, record->address, &now);
    }
    else
    {
        sent = m_Peer->RPC(name, &stream, PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0,
                           record->address, false, &now);
    }
    // A player's relay its lane refuses is its own excess: no line.
    const bool logged = m_Cause.IsUnassigned() || VELTO_FAULT(kRelayLinesChargeReceiver);
    if (!sent && logged && MayLogAboutPeer(record->address))
        LogError(nullptr, "Couldn't relay RPC call '%s'", name.c_str());
}

bool NetworkManager::HasBufferRoom(NetworkPlayer sender, size_t bytes, const std::string& name)
{
    // The server's own calls are its game's to bound.
    if (sender == m_OwnPlayer)
        return true;
    // A sender that is no player buffers nothing.
    const NetworkPlayerRecord* record = FindPlayer(sender);
    if (!record)
        return false;
    // Every player's buffered calls live on the server until removed, and a
    // player's stay when it leaves: each address, and all players together,
    // may hold only so many.
    BufferUse& use = m_BufferUse[record->address.binaryAddress];
    // Each cap's line is its sender's doing: a player that empties and
    // fills the buffer again (each time the cap's line is due anew) draws on
    // its address's budget.
    if ((use.calls + 1 > kMaxBufferedCallsPerAddress || use.bytes + bytes > kMaxBufferedBytesPerAddress) &&
        !VELTO_FAULT(kAddressBufferUncapped))
    {
        if (!use.capLogged)
        {
            use.capLogged = true;
            if (VELTO_FAULT(kCapLinesUnbudgeted) || MayLogAboutPeer(record->address))
                LogError(
                    nullptr,
                    "Player %d holds the most buffered RPC calls allowed from its address; '%s' and its later calls "
                    "are not buffered.",
                    sender, name.c_str());
        }
        return false;
    }
    if (m_PlayersBufferUse.calls + 1 > kMaxBufferedCallsFromPlayers ||
        m_PlayersBufferUse.bytes + bytes > kMaxBufferedBytesFromPlayers)
    {
        if (!m_PlayersBufferUse.capLogged)
        {
            m_PlayersBufferUse.capLogged = true;
            if (VELTO_FAULT(kCapLinesUnbudgeted) || MayLogAboutPeer(record->address))
                LogError(
                    nullptr,
                    "The players' buffered RPC calls have reached the most the server holds; '%s' from player %d and "
                    "later calls are not buffered.",
                    name.c_str(), sender);
        }
        return false;
    }
    return true;
}

void NetworkManager::AddRPCToBuffer(const std::string& name, NetworkPlayer sender, const NetworkViewID& viewID,
                                    int32_t group, const BitStream& stream)
{
    const size_t bytes = stream.GetNumberOfBytesUsed();
    // A group outside 0 to 31 matches no mask RemoveRPCs is given: such a
    // call would stay buffered for good.
    if (!IsGroupNumber(group))
    {
        // One line a call: a player's calls draw on its address's budget.
        const NetworkPlayerRecord* record = sender == m_OwnPlayer ? nullptr : FindPlayer(sender);
        if (record ? MayLogAboutPeer(record->address) : MayLogAboutPeers())
            LogError(nullptr, "RPC '%s' of group %d was not buffered: groups are 0 to 31.", name.c_str(), group);
        return;
    }
    if (!HasBufferRoom(sender, bytes, name))
        return;
    StoredRPCCall call;
    call.name = name;
    call.viewID = viewID;
    call.sender = sender;
    call.group = group;
    call.bitCount = stream.GetNumberOfBitsUsed();
    call.bytes.assign(stream.GetData(), stream.GetData() + bytes);
    call.sequence = m_NextBufferSequence++;
    if (const NetworkPlayerRecord* record = sender == m_OwnPlayer ? nullptr : FindPlayer(sender))
    {
        call.fromPlayer = true;
        call.quotaAddress = record->address.binaryAddress;
        BufferUse& use = m_BufferUse[call.quotaAddress];
        ++use.calls;
        use.bytes += bytes;
        ++m_PlayersBufferUse.calls;
        m_PlayersBufferUse.bytes += bytes;
    }
    call.replayedThrough =
        (m_RPCBuffer.empty() ? 0 : m_RPCBuffer.back().replayedThrough) + call.name.size() + call.bytes.size();
    m_RPCBuffer.push_back(std::move(call));
    LogInfo(nullptr, "Added RPC '%s' to buffer.", name.c_str());
}

void NetworkManager::RemoveBufferedCall(size_t index)
{
    const StoredRPCCall& call = m_RPCBuffer[index];
    if (call.fromPlayer)
    {
        auto use = m_BufferUse.find(call.quotaAddress);
        if (use != m_BufferUse.end())
        {
            use->second.calls -= std::min(use->second.calls, size_t(1));
            use->second.bytes -= std::min(use->second.bytes, call.bytes.size());
            if (use->second.calls == 0)
                m_BufferUse.erase(use);
        }
        m_PlayersBufferUse.calls -= std::min(m_PlayersBufferUse.calls, size_t(1));
        m_PlayersBufferUse.bytes -= std::min(m_PlayersBufferUse.bytes, call.bytes.size());
        // Room again: the next time the cap stops a call it is logged.
        m_PlayersBufferUse.capLogged = false;
    }
    m_RPCBuffer.erase(m_RPCBuffer.begin() + static_cast<std::ptrdiff_t>(index));
}

size_t NetworkManager::ReplayedBetween(uint64_t from, uint64_t end) const
{
    const auto at = [this](uint64_t sequence) {
        return std::lower_bound(m_RPCBuffer.begin(), m_RPCBuffer.end(), sequence,
                                [](const StoredRPCCall& each, uint64_t wanted) { return each.sequence < wanted; });
    };
    const auto before = [this](std::vector<StoredRPCCall>::const_iterator call) -> uint64_t {
        return call == m_RPCBuffer.begin() ? 0 : std::prev(call)->replayedThrough;
    };
    const auto first = at(from);
    const auto last = at(end);
    return first < last ? static_cast<size_t>(before(last) - before(first)) : 0;
}

void NetworkManager::SendBufferedRPCs(const NetworkPlayerRecord& player)
{
    if (m_RPCBuffer.empty())
        return;
    // The replay is read from the buffer as the player takes it: a cursor
    // (the next call's sequence number) up to the calls buffered before it
    // came; later ones reach it as they arrive, after the replay. A call
    // removed meanwhile is not sent. The peer goes before the buffer does
    // (Disconnect, the destructor), so the cursor never outlives it.
    const uint64_t now = m_Peer->GetTime();
    const uint64_t end = m_RPCBuffer.back().sequence + 1;
    auto cursor = std::make_shared<uint64_t>(m_RPCBuffer.front().sequence);
    const bool proxied = player.relayedThroughProxy;
    const SystemAddress target = player.address;
    const size_t failed = m_Peer->SendReplay(
        proxied ? m_ProxyAddress : player.address,
        [this, cursor, end, now, proxied, target](NetworkPeer::ReplayCall& call) {
            const auto next =
                std::lower_bound(m_RPCBuffer.begin(), m_RPCBuffer.end(), *cursor,
                                 [](const StoredRPCCall& each, uint64_t sequence) { return each.sequence < sequence; });
            if (next == m_RPCBuffer.end() || next->sequence >= end)
                return false;
            *cursor = next->sequence + 1;
            call.name = next->name;
            call.data = next->bytes;
            call.bitCount = next->bitCount;
            call.timestamp = now;
            call.throughProxy = proxied;
            call.proxyTarget = target;
            return true;
        },
        [this, cursor, end] { return ReplayedBetween(*cursor, end); });
    for (size_t i = 0; i < failed; ++i)
        if (MayLogAboutPeer(player.address))
            LogError(nullptr, "%s",
                     proxied ? "Couldn't send buffered RPCs to proxied client"
                             : "Couldn't send buffered RPCs to client");
}

void NetworkManager::RemoveRPCs(NetworkPlayer player, const NetworkViewID& viewID, uint32_t groupMask)
{
    if (IsClient())
    {
        BitStream request;
        if (WriteRemoveRPCs(request, ::RemoveRPCs{player, viewID, groupMask}) &&
            m_Peer->Send(request, PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0, m_ServerAddress,
                         false))
            LogInfo(nullptr, "Sent remove RPCs player command to server");
        else
            LogError(nullptr, "Failed to send remove RPCs command to network");
        return;
    }
    int removed = 0;
    // The calls that stay are counted again as the walk passes them.
    uint64_t replayed = 0;
    for (size_t i = 0; i < m_RPCBuffer.size();)
    {
        StoredRPCCall& call = m_RPCBuffer[i];
        const int32_t groupNumber = call.group & 0xFF;
        const bool groupMatches = groupNumber < 32 && (groupMask & (1u << groupNumber)) != 0;
        if (groupMatches && (viewID.IsUnassigned() || call.viewID == viewID) &&
            (player == kNoPlayer || call.sender == player))
        {
            LogInfo(nullptr, "RPC %s with %s, player ID %d and group %d, removed from RPC buffer.", call.name.c_str(),
                    call.viewID.ToString().c_str(), call.sender, call.group);
            RemoveBufferedCall(i);
            ++removed;
        }
        else
        {
            replayed += call.name.size() + call.bytes.size();
            call.replayedThrough = replayed;
            ++i;
        }
    }
    LogInfo(nullptr, "%d RPC function were removed with RemoveRPC", removed);
}

void NetworkManager::OnRemoveRPCsPacket(const NetworkPacket& packet)
{
    const SystemAddress& sender = packet.systemAddress;
    const NetworkPlayer from = GetPlayerNumber(sender);
    if (!IsServer() || from == kNoPlayer)
    {
        if (MayLogAboutPeer(sender, 1))
            LogInfo(nullptr, "Remove RPCs command from %s ignored: this peer is not its server.",
                    NetworkAddressToString(sender).c_str());
        CountRefusal(sender);
        return;
    }
    BitStream stream(packet.GetData(), packet.GetLength());
    ::RemoveRPCs request;
    if (!ReadRemoveRPCs(stream, request))
    {
        RefusePeerMessage(sender, nullptr, "Malformed remove RPCs command from %s ignored.",
                          NetworkAddressToString(sender).c_str());
        return;
    }
    // A client removes its own buffered calls only, whichever player it names.
    RemoveRPCs(from, request.viewID, request.groupMask);
}
