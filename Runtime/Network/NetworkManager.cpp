// The network manager's core: its stored fields, construction, the log
// functions, players, queries, the shutdown hook, the ping queue and the
// per-frame update with its packet dispatch. Its other concerns have files of
// their own beside this one: NetworkManagerConnections (starting, ending and
// the handshake), NetworkManagerProxyNAT (relay proxy, NAT punch-through,
// facilitator and connection tester), NetworkManagerState (the send cycle and
// received states), NetworkManagerRPC (remote call routing and buffering),
// NetworkManagerInstantiate (network instantiation and destruction),
// NetworkManagerViews (view lookup, scene IDs and view-ID batches) and
// NetworkManagerConduct (misbehaving peers).
#include "Runtime/Network/NetworkManager.h"

#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Network/ConnectionTester.h"
#include "Runtime/Network/Kit/FaultSeam.h"
#include "Runtime/Network/Kit/KitLog.h"
#include "Runtime/Network/Kit/NATPlugins.h"
#include "Runtime/Network/Kit/Packets.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Network/NetworkManagerInternal.h"
#include "Runtime/Network/NetworkUtility.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/Clock.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cmath>
#include <cstdio>

VELTO_IMPLEMENT_CLASS(NetworkManager)
VELTO_IMPLEMENT_TRANSFER(NetworkManager)

template <class TransferFunction>
void NetworkManager::Transfer(TransferFunction& transfer)
{
    transfer.TransferWithTypeName(m_DebugLevel, "m_DebugLevel", "int");
    TRANSFER(m_Sendrate);
    // Equal GUIDs keep the first entry read: the map's insert refuses the rest.
    TRANSFER_WITH_FLAGS(m_AssetToPrefab, 1);
}

namespace
{
// VLog takes the kind as a plain int, since this enum is local to the file. Only kNetLogError
// changes the type of the log entry; info and debug lines both go out as engine info.
enum NetworkLogKind
{
    kNetLogError,
    kNetLogInfo,
    kNetLogDebug,
};

void NetworkKitLogSink(KitLogLevel level, const std::string& message)
{
    // Looked up on each line, since the kit can log while no manager exists. Such lines go
    // straight to the log, whatever their level; with a manager, its own log functions apply the
    // debug level.
    NetworkManager* manager = GetNetworkManagerOrNull();
    if (!manager)
    {
        LogMessageString(message, 0, kNetworkManagerSource, 0,
                         level == KitLogLevel::kError ? kLogEngineError : kLogEngineInfo, 0, 0);
        return;
    }
    // The message is passed as an argument and never as the format, because a percent sign in its
    // text would otherwise be read as a conversion.
    if (level == KitLogLevel::kError)
        manager->LogError(nullptr, "%s", message.c_str());
    else if (level == KitLogLevel::kInfo)
        manager->LogInfo(nullptr, "%s", message.c_str());
    else
        manager->LogDebug(nullptr, "%s", message.c_str());
}
// The kit's lines about a remote peer draw on that peer's address's budget,
// those the debug level lets through only.
bool NetworkKitLogGate(KitLogLevel level, const SystemAddress& about)
{
    NetworkManager* manager = GetNetworkManagerOrNull();
    if (!manager)
        return true;
    // The numbers 0, 1 and 2 are the lowest debug levels at which LogError, LogInfo and LogDebug
    // write. They must stay in step with those functions, or lines that are never written would
    // use up a peer's budget.
    return manager->MayLogAboutPeer(about, level == KitLogLevel::kError ? 0 : level == KitLogLevel::kInfo ? 1 : 2);
}
} // namespace

std::string NetworkAddressToString(const SystemAddress& address)
{
    // The octets are read in memory order, so the address has to be stored with its first octet at
    // the lowest byte: 127, 0, 0, 1 in memory prints as 127.0.0.1. With a 16-bit port the longest
    // text is 21 characters, which fits the buffer.
    const uint8_t* octets = reinterpret_cast<const uint8_t*>(&address.binaryAddress);
    char text[32];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u:%u", octets[0], octets[1], octets[2], octets[3],
                  static_cast<unsigned>(address.port));
    return text;
}

NetworkManager* GetNetworkManagerOrNull()
{
    return GetManagerOfClassOrNull<NetworkManager>(kNetworkManager);
}

NetworkManager::NetworkManager(BaseAllocator* allocator, int32_t mode) : GlobalGameManager(allocator, mode)
{
    // The peer comes first and lives until the destructor: GetOwnPort, IsPasswordProtected and
    // NetworkUpdate use m_Peer without testing it for null.
    m_Peer = CreateNetworkPeer(GetClockSource());
    SetKitLogSink(&NetworkKitLogSink);
    SetKitLogGate(&NetworkKitLogGate);
    RegisterBuiltinRPCs();
    RegisterScriptRPCs();
    m_ViewIDReserve = 100;
    m_NATAssisted = false;
    Disconnect(0, true);
}

NetworkManager::~NetworkManager()
{
    DestroyConnectionTester();
    SetNATAssisted(false);
    // The nodes are only unlinked here, not deleted. The next node is read first, because a node
    // taken out of the list can no longer lead to it.
    for (ListNode<NetworkView>* node = m_AllViews.begin(); node != m_AllViews.end();)
    {
        ListNode<NetworkView>* next = node->GetNext();
        node->RemoveFromList();
        node = next;
    }
    m_SynchronizedViews.Clear();
    m_UnsynchronizedViews.Clear();
    // Gives back the reference QueuePing took for each ping that is still waiting for the thread.
    for (PingTime* ping : m_PingQueue)
        ping->Release();
    m_PingQueue.clear();
    m_PingThread.WaitForExit(false);
    // The kit's lines go to the core's log again.
    SetKitLogSink(nullptr);
    // Both hooks are cleared before the peer shuts down below, so that lines logged during the
    // shutdown do not come back to a manager that is half torn down.
    SetKitLogGate(nullptr);
    if (m_Peer)
    {
        m_Peer->Shutdown(0);
        DestroyNetworkPeer(m_Peer);
        m_Peer = nullptr;
    }
}

void NetworkManager::AfterLoad(int32_t mode)
{
    GlobalGameManager::AfterLoad(mode);
    // The reverse lookup is not serialized; it is derived from m_AssetToPrefab after each load.
    // Clearing it first keeps pairs of an earlier load from surviving.
    m_PrefabToAsset.clear();
    for (const auto& entry : m_AssetToPrefab)
        m_PrefabToAsset.emplace(entry.second.GetInstanceID(), entry.first);
}

// ---- Logging

// Every line names the log function's own line, whoever called it.
void NetworkManager::VLog(int kind, int32_t line, const Object* context, const char* format, va_list args) const
{
    const int32_t contextID = context ? context->GetInstanceID() : 0;
    LogMessageString(NetworkFormat(format, args), 0, kNetworkManagerSource, line,
                     kind == kNetLogError ? kLogEngineError : kLogEngineInfo, contextID, 0);
}

void NetworkManager::LogError(const Object* context, const char* format, ...) const
{
    // Level 0 lets errors through, 1 adds info and 2 adds debug lines; a negative level silences
    // all three. The test comes before any formatting, so a suppressed line costs little more than
    // its arguments.
    if (m_DebugLevel < 0)
        return;
    va_list args;
    va_start(args, format);
    VLog(kNetLogError, __LINE__, context, format, args);
    va_end(args);
}

void NetworkManager::LogInfo(const Object* context, const char* format, ...) const
{
    if (m_DebugLevel < 1)
        return;
    va_list args;
    va_start(args, format);
    VLog(kNetLogInfo, __LINE__, context, format, args);
    va_end(args);
}

void NetworkManager::LogDebug(const Object* context, const char* format, ...) const
{
    if (m_DebugLevel < 2)
        return;
    va_list args;
    va_start(args, format);
    VLog(kNetLogDebug, __LINE__, context, format, args);
    va_end(args);
}

void NetworkManager::SendToScripts(MessageIdentifier& message, int32_t value, bool hasValue)
{
    // Without a value the message carries empty data, which is not the same as carrying the number
    // 0.
    MessageData data = hasValue ? MessageData::FromInt(value) : MessageData();
    SendMessageToAllGameObjects(message, data);
}

// ---- Players

NetworkPlayer NetworkManager::GetPlayerNumber(const SystemAddress& address) const
{
    const NetworkPlayerRecord* record = FindPlayer(address);
    return record ? record->playerNumber : kNoPlayer;
}

SystemAddress NetworkManager::GetPlayerAddress(NetworkPlayer player) const
{
    const NetworkPlayerRecord* record = FindPlayer(player);
    return record ? record->address : kUnassignedSystemAddress;
}

void NetworkManager::IndexPlayers() const
{
    // Both maps hold positions in m_Players and are built on the first lookup after
    // m_PlayersIndexed was cleared. Code that adds, removes or reorders records, or changes an
    // address or number, must clear that flag, or lookups will return the wrong record or run past
    // the end.
    m_PlayerByAddress.clear();
    m_PlayerByNumber.clear();
    // The first record of an address or number wins, as a walk would find it.
    for (size_t i = 0; i < m_Players.size(); ++i)
    {
        const SystemAddress& address = m_Players[i].address;
        // The key holds the address above the 16 bits of the port: address 1 with port 2 gives
        // 65538. The cast comes before the shift, as a 32-bit shift would lose the upper half of
        // the address. FindPlayer must build its key the same way.
        m_PlayerByAddress.try_emplace((static_cast<uint64_t>(address.binaryAddress) << 16) | address.port, i);
        m_PlayerByNumber.try_emplace(m_Players[i].playerNumber, i);
    }
    m_PlayersIndexed = true;
}

const NetworkPlayerRecord* NetworkManager::FindPlayer(NetworkPlayer player) const
{
    if (!m_PlayersIndexed)
        IndexPlayers();
    // The result points into m_Players, so it should not be kept across a change to the player
    // list.
    auto found = m_PlayerByNumber.find(player);
    return found != m_PlayerByNumber.end() ? &m_Players[found->second] : nullptr;
}

const NetworkPlayerRecord* NetworkManager::FindPlayer(const SystemAddress& address) const
{
    if (!m_PlayersIndexed)
        IndexPlayers();
    auto found = m_PlayerByAddress.find((static_cast<uint64_t>(address.binaryAddress) << 16) | address.port);
    return found != m_PlayerByAddress.end() ? &m_Players[found->second] : nullptr;
}

bool NetworkManager::GetReceivingEnabled(const SystemAddress& address, int group) const
{
    const NetworkPlayerRecord* record = FindPlayer(address);
    // The mask has 32 bits and the group wraps around it, so group 33 tests bit 1. An address
    // without a record counts as not receiving.
    return record && (record->receivingGroups & (1u << (group & 31))) != 0;
}

bool NetworkManager::GetSendingEnabled(const SystemAddress& address, int group) const
{
    // Unlike GetReceivingEnabled, an unknown address is also logged here before the answer is
    // false.
    const NetworkPlayerRecord* record = FindPlayer(address);
    if (!record)
    {
        LogInfo(nullptr, "NetworkPlayer instance not found for address %s, probably not connected",
                NetworkAddressToString(address).c_str());
        return false;
    }
    return (record->sendingGroups & (1u << (group & 31))) != 0;
}

int32_t NetworkManager::TakePlayerSlot()
{
    // The lowest free slot is reused before the list grows: with slots used, free, used the result
    // is 1, and with two used slots it is 2. The views keep their state per player under this
    // index.
    for (size_t i = 0; i < m_UsedPlayerSlots.size(); ++i)
    {
        if (m_UsedPlayerSlots[i])
            continue;
        m_UsedPlayerSlots[i] = true;
        const int32_t index = static_cast<int32_t>(i);
        for (ListNode<NetworkView>* node = m_AllViews.begin(); node != m_AllViews.end(); node = node->GetNext())
        {
            // The slot's former player may have been sent this view's initial state. Without the
            // reset, the new player would be taken to have it already.
            node->GetData()->MarkInitialStateSent(index, false);
            node->GetData()->SetScope(index, true);
        }
        return index;
    }
    m_UsedPlayerSlots.push_back(true);
    const int32_t index = static_cast<int32_t>(m_UsedPlayerSlots.size() - 1);
    // A slot just added has had no player before, so there is no initial-state mark to take back
    // and only the scope is set.
    for (ListNode<NetworkView>* node = m_AllViews.begin(); node != m_AllViews.end(); node = node->GetNext())
        node->GetData()->SetScope(index, true);
    return index;
}

// ---- Queries

uint16_t NetworkManager::GetOwnPort() const
{
    return m_Peer->IsActive() ? m_Peer->GetOwnAddress().port : 0;
}

bool NetworkManager::IsPasswordProtected() const
{
    return !m_Peer->GetIncomingPassword().empty();
}

void NetworkManager::ResetNetworkSettings()
{
    // A quit a script cancelled keeps the connections.
    const InputManager* input = GetInputManager();
    // Without an input manager there is no quit to have been cancelled, so the reset goes ahead.
    if (input && !input->GetShouldQuit())
        return;
    Disconnect(100, true);
    m_ViewIDReserve = 100;
    SetNATAssisted(false);
    m_FacilitatorAddress = SystemAddress{0, 50005};
    m_ConnectionTesterAddress = SystemAddress{0, 10737};
    DestroyConnectionTester();
    m_ConnectionTesterStatus = -1;
    m_ConnectionLimit = 0;
    // This waits for a ping in progress but leaves m_PingQueue alone; pings still queued are
    // started by later calls of NetworkUpdate.
    m_PingThread.WaitForExit(false);
    m_ProxyAddress = SystemAddress{0, 10746};
    m_ProxyEnabled = false;
    m_ProxyPassword.clear();
    m_RelayPort = 0;
}

PingTime* NetworkManager::QueuePing(const std::string& address)
{
    PingTime* ping = new PingTime(address);
    // This reference belongs to the queue, so a waiting ping outlives a caller that lets go of its
    // own. The destructor releases it for pings that were never started.
    ping->Retain();
    m_PingQueue.push_back(ping);
    return ping;
}

bool NetworkManager::SetPlayerGroups(NetworkPlayer player, uint32_t receivingGroups, uint32_t sendingGroups)
{
    // The walk is needed because FindPlayer returns const records. The index stays valid, as
    // neither the address nor the number changes here. An unknown player changes nothing and gives
    // false.
    for (NetworkPlayerRecord& record : m_Players)
    {
        if (record.playerNumber != player)
            continue;
        record.receivingGroups = receivingGroups;
        record.sendingGroups = sendingGroups;
        return true;
    }
    return false;
}

bool NetworkManager::SetPlayerRelayedThroughProxy(NetworkPlayer player, bool relayed)
{
    for (NetworkPlayerRecord& record : m_Players)
    {
        if (record.playerNumber != player)
            continue;
        record.relayedThroughProxy = relayed;
        return true;
    }
    return false;
}

// ---- The per-frame update

void NetworkManager::NetworkUpdate()
{
    // Scripts loaded since the last frame (perhaps on the loading thread) may
    // have named new calls.
    RegisterScriptRPCs();
    // The first packet is taken before the time budget is worked out, so each frame with intake on
    // handles at least one waiting message, however small the budget. With intake off the loop is
    // skipped, but the rest of the update still runs.
    NetworkPacket* packet = m_PacketIntake ? m_Peer->Receive() : nullptr;

    if (m_NATConnectPending)
    {
        // Time is counted in whole seconds: with a start of 10, a clock of 15.9 gives 5 and still
        // waits, while 16.0 gives 6 and fails. The pending flag is cleared so that the failure is
        // reported once.
        const int64_t now = static_cast<int64_t>(std::floor(GetTimeSinceStartup()));
        if (now - m_NATConnectStart > 5)
        {
            m_NATConnectPending = false;
            LogError(nullptr, "Unable to connect internally to NAT target(s), no response.");
            SendToScripts(kOnFailedToConnect, -5);
        }
    }

    if (m_ConnectionTester)
        m_ConnectionTesterStatus = m_ConnectionTester->Update();

    if (!m_PingQueue.empty() && !m_PingThread.IsRunning())
    {
        // The last ping has ended: its thread is joined before the next starts.
        m_PingThread.WaitForExit(false);
        // One ping runs at a time, in the order queued. Taking it off the queue does not release
        // the queue's reference, so the ping stays alive for the thread that received the pointer.
        m_PingThread.Run(&PingThreadMain, m_PingQueue.front(), 0, 2);
        m_PingQueue.pop_front();
    }

    // The peer hands each connection's messages in turn; what the frame's
    // budget leaves waits for the next frame.
    double budgetEnd = GetTimeSinceStartup() + m_IncomingSecondsPerFrame;
    while (packet)
    {
        // The punch-through client takes its own messages and turns its
        // facilitator's answers into the kit's events.
        MasterServerInterface* masterServer = GetMasterServerInterfaceOrNull();
        // The order of these tests matters. Packets from the master server's address go to its
        // interface alone and never reach ProcessPacket. A closed peer's packets are dropped,
        // except the notice of a new connection, which lets the same address connect again.
        // OnReceive answers false for a packet it has used up itself.
        if (masterServer && packet->systemAddress == masterServer->GetMasterServerAddress())
            masterServer->ProcessPackets(*packet);
        else if (IsClosedPeer(packet->systemAddress) && packet->GetIdentifier() != kPacketNewIncomingConnection)
        {
            // Sent before its connection was closed for its conduct.
        }
        else if (!m_NATPunchthrough || m_NATPunchthrough->OnReceive(*packet))
        {
            // Whatever the server sends while handling a player's message is
            // that player's doing.
            const CauseScope cause(*this, CauseOf(packet->systemAddress));
            ProcessPacket(*packet);
        }
        // Reached by every branch, including the one that drops the packet. Handlers get a
        // reference to the packet and must copy what they want to keep beyond this point.
        m_Peer->DeallocatePacket(packet);
        // With the fault, each message renews the budget: the frame's
        // handling has no end.
        if (VELTO_FAULT(kIncomingBudgetPerMessage))
            budgetEnd = GetTimeSinceStartup() + m_IncomingSecondsPerFrame;
        // The clock is tested before Receive, so no packet is taken from the peer and then left
        // unhandled when time runs out.
        packet = m_PacketIntake && GetTimeSinceStartup() < budgetEnd ? m_Peer->Receive() : nullptr;
    }
    if (m_NATPunchthrough)
    {
        // The list is a member reused from frame to frame, so last frame's events have to go
        // first. These packets are held by value and are not given back to the peer, unlike those
        // from Receive.
        m_PluginEvents.clear();
        m_NATPunchthrough->Update(m_PluginEvents);
        for (const NetworkPacket& event : m_PluginEvents)
            ProcessPacket(event);
    }
    // Comes before the test for an active peer, so refused lines are still reported after the
    // connection has ended.
    ReportUnloggedPeerLines();

    if (!m_Peer->IsActive())
        return;
    RunSendCycle();
    // Flushing follows the send cycle so that it covers what the cycle has just queued.
    m_Peer->Flush();
}

// ---- Packets

void NetworkManager::ProcessPacket(const NetworkPacket& packet)
{
    // Packets come here both from the peer and from the punch-through client's events. An
    // identifier without a case of its own ends in the default branch, so a new kind of message
    // needs a case here.
    const int identifier = packet.GetIdentifier();
    switch (identifier)
    {
    case kPacketPing: break;
    case kPacketRPC:
    {
        std::string error;
        // The error text goes in as an argument, so percent signs in it are not taken for
        // conversions.
        if (!m_Peer->HandleRPCPacket(packet.GetData(), packet.GetLength(), packet.systemAddress, error))
            RefusePeerMessage(packet.systemAddress, nullptr, "%s", error.c_str());
        break;
    }
    case kPacketConnectionAccepted: OnConnectionAccepted(packet); break;
    case kPacketConnectionAttemptFailed:
        OnFailedToConnect(identifier,
                          "The connection request to %s failed. Are you sure the server can be connected to?",
                          packet.systemAddress);
        break;
    case kPacketAlreadyConnected:
        OnFailedToConnect(identifier,
                          "Failed to connect to %s because this system is already connected. This can occur when the "
                          "network connection is disconnected too quickly for the remote system to receive the "
                          "disconnect notification, for example when using Network.Disconnect(0).",
                          packet.systemAddress);
        break;
    case kPacketNoFreeIncomingConnections:
        OnFailedToConnect(identifier, "The system we attempted to connect to is not accepting new connections.",
                          packet.systemAddress);
        break;
    case kPacketPublicKeyMismatch:
        OnFailedToConnect(identifier,
                          "We preset an RSA public key which does not match what the system we connected to is using.",
                          packet.systemAddress);
        break;
    case kPacketConnectionBanned:
        OnFailedToConnect(identifier, "We are banned from the system we attempted to connect to.",
                          packet.systemAddress);
        break;
    case kPacketInvalidPassword:
        // With the proxy enabled, the refusal can come from the proxy or from the host itself. The
        // sender's address tells which password was wrong.
        OnFailedToConnect(identifier,
                          m_ProxyEnabled && packet.systemAddress == m_ProxyAddress
                              ? "The proxy server is using a password and has refused our connection because we did "
                                "not set it correctly."
                              : "The remote system is using a password and has refused our connection because we did "
                                "not set the correct password.",
                          packet.systemAddress);
        break;
    // One handler serves the three notices and tells them apart by the identifier it is given.
    case kPacketNewIncomingConnection:
    case kPacketDisconnectionNotification:
    case kPacketConnectionLost: OnConnectionNotice(packet, identifier); break;
    case kPacketModifiedPacket: LogError(nullptr, "A packet has been tampered with in transit."); break;
    case kPacketPong: OnPong(packet); break;
    case kPacketNATTargetNotConnected:
    case kPacketNATTargetConnectionLost:
    case kPacketNATPunchthroughFailed:
    case kPacketNATPunchthroughSucceeded: OnNATEvent(packet, identifier); break;
    case kPacketProxyMessage: OnProxyMessage(packet); break;
    case kPacketProxyInit: OnProxyInitReply(packet); break;
    case kPacketStateUpdate:
    case kPacketStateInitial: OnStateUpdate(packet); break;
    case kPacketPlayerInit: OnSetPlayerID(packet); break;
    case kPacketRemoveRPCs: OnRemoveRPCsPacket(packet); break;
    case kPacketClientInit: OnDirectClientInit(packet); break;
    default:
        RefusePeerMessage(packet.systemAddress, nullptr, "Unhandled message %d from %s", identifier,
                          NetworkAddressToString(packet.systemAddress).c_str());
        break;
    }
}
