#include "Runtime/Network/NetworkManager.h"

#include "Runtime/BaseClasses/CloneObject.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/KitLog.h"
#include "Runtime/Network/Kit/NATPlugins.h"
#include "Runtime/Network/Kit/Packets.h"
#include "Runtime/Network/ConnectionTester.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Network/NetworkUtility.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/Clock.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#if VELTO_WITH_MONO
#include "Runtime/Network/PackMonoRPC.h"
#include "Runtime/Scripting/ScriptingObjectOperations.h"
#endif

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
// The source every manager log line names.
const char kNetworkManagerSource[] = "Runtime/Network/NetworkManager";
enum NetworkLogKind
{
    kNetLogError,
    kNetLogInfo,
    kNetLogDebug,
};

std::string NetworkFormat(const char* format, va_list args)
{
    char buffer[10240];
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    return buffer;
}

// Misbehaving connections are told apart by address and port.
uint64_t ConductKey(const SystemAddress& address)
{
    return (uint64_t(address.binaryAddress) << 16) | address.port;
}
// Connections whose conduct is remembered at most; past it the closed ones
// are forgotten first.
constexpr size_t kConductRecords = 4096;

bool AllFloatsFinite(const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

// The servers' host names when no address is set: this machine, so that
// nothing leaves it unless an address is given.
const char kDefaultFacilitatorHost[] = "127.0.0.1";
const char kDefaultProxyHost[] = "127.0.0.1";

// The engine's real time, the send cycle's clock.
double NetworkRealTime()
{
    const TimeManager* time = GetTimeManager();
    return time ? time->GetRealtimeSinceStartup() : GetTimeSinceStartup();
}

void NetworkKitLogSink(KitLogLevel level, const std::string& message)
{
    NetworkManager* manager = GetNetworkManagerOrNull();
    if (!manager)
    {
        LogMessageString(message, 0, kNetworkManagerSource, 0,
                         level == KitLogLevel::kError ? kLogEngineError : kLogEngineInfo, 0, 0);
        return;
    }
    if (level == KitLogLevel::kError)
        manager->LogError(nullptr, "%s", message.c_str());
    else if (level == KitLogLevel::kInfo)
        manager->LogInfo(nullptr, "%s", message.c_str());
    else
        manager->LogDebug(nullptr, "%s", message.c_str());
}
} // namespace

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

std::string NetworkAddressToString(const SystemAddress& address)
{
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
    m_Peer = CreateNetworkPeer(GetClockSource());
    SetKitLogSink(&NetworkKitLogSink);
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
    for (ListNode<NetworkView>* node = m_AllViews.begin(); node != m_AllViews.end();)
    {
        ListNode<NetworkView>* next = node->GetNext();
        node->RemoveFromList();
        node = next;
    }
    m_SynchronizedViews.Clear();
    m_UnsynchronizedViews.Clear();
    for (PingTime* ping : m_PingQueue)
        ping->Release();
    m_PingQueue.clear();
    m_PingThread.WaitForExit(false);
    // The kit's lines go to the core's log again.
    SetKitLogSink(nullptr);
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

const NetworkPlayerRecord* NetworkManager::FindPlayer(NetworkPlayer player) const
{
    for (const NetworkPlayerRecord& record : m_Players)
        if (record.playerNumber == player)
            return &record;
    return nullptr;
}

const NetworkPlayerRecord* NetworkManager::FindPlayer(const SystemAddress& address) const
{
    for (const NetworkPlayerRecord& record : m_Players)
        if (record.address == address)
            return &record;
    return nullptr;
}

bool NetworkManager::GetReceivingEnabled(const SystemAddress& address, int group) const
{
    const NetworkPlayerRecord* record = FindPlayer(address);
    return record && (record->receivingGroups & (1u << (group & 31))) != 0;
}

bool NetworkManager::GetSendingEnabled(const SystemAddress& address, int group) const
{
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
    for (size_t i = 0; i < m_UsedPlayerSlots.size(); ++i)
    {
        if (m_UsedPlayerSlots[i])
            continue;
        m_UsedPlayerSlots[i] = true;
        const int32_t index = static_cast<int32_t>(i);
        for (ListNode<NetworkView>* node = m_AllViews.begin(); node != m_AllViews.end(); node = node->GetNext())
        {
            node->GetData()->MarkInitialStateSent(index, false);
            node->GetData()->SetScope(index, true);
        }
        return index;
    }
    m_UsedPlayerSlots.push_back(true);
    const int32_t index = static_cast<int32_t>(m_UsedPlayerSlots.size() - 1);
    for (ListNode<NetworkView>* node = m_AllViews.begin(); node != m_AllViews.end(); node = node->GetNext())
        node->GetData()->SetScope(index, true);
    return index;
}

// ---- Views

NetworkView* NetworkManager::LookupNetworkView(const NetworkViewID& viewID) const
{
    for (const List<NetworkView>* list : {&m_SynchronizedViews, &m_UnsynchronizedViews})
    {
        List<NetworkView>& views = const_cast<List<NetworkView>&>(*list);
        for (ListNode<NetworkView>* node = views.begin(); node != views.end(); node = node->GetNext())
            if (node->GetData()->GetViewID() == viewID)
                return node->GetData();
    }
    return nullptr;
}

NetworkView* NetworkManager::FindNetworkView(const NetworkViewID& viewID) const
{
    NetworkView* view = LookupNetworkView(viewID);
    if (!view)
        LogError(nullptr, "View ID %s not found during lookup. Strange behaviour may occur", viewID.ToString().c_str());
    return view;
}

NetworkView* NetworkManager::FindNetworkViewFor(const SystemAddress& sender, const NetworkViewID& viewID)
{
    NetworkView* view = LookupNetworkView(viewID);
    if (!view && MayLogAboutPeer(sender))
        LogError(nullptr, "View ID %s not found during lookup. Strange behaviour may occur", viewID.ToString().c_str());
    return view;
}

// ---- Misbehaving peers

NetworkManager::PeerConduct& NetworkManager::Conduct(const SystemAddress& sender)
{
    const uint64_t key = ConductKey(sender);
    if (m_PeerConduct.size() >= kConductRecords && m_PeerConduct.find(key) == m_PeerConduct.end())
    {
        std::erase_if(m_PeerConduct, [](const auto& entry) { return entry.second.closed; });
        if (m_PeerConduct.size() >= kConductRecords)
            m_PeerConduct.clear();
    }
    return m_PeerConduct[key];
}

bool NetworkManager::MayLogAboutPeer(const SystemAddress& sender)
{
    PeerConduct& conduct = Conduct(sender);
    if (conduct.closed)
        return false;
    if (conduct.loggedLines < kLoggedLinesPerPeer)
    {
        ++conduct.loggedLines;
        return true;
    }
    if (conduct.loggedLines == kLoggedLinesPerPeer)
    {
        ++conduct.loggedLines;
        LogError(nullptr, "Further refused or malformed messages from %s are not logged.",
                 NetworkAddressToString(sender).c_str());
    }
    return false;
}

void NetworkManager::CountRefusal(const SystemAddress& sender)
{
    // A client never closes its server; the servers a server connected to
    // itself are not players.
    if (!IsServer() || sender == m_ProxyAddress || sender == m_FacilitatorAddress ||
        sender == m_ConnectionTesterAddress)
        return;
    PeerConduct& conduct = Conduct(sender);
    if (conduct.closed || ++conduct.refusals < kRefusalsBeforeClose)
        return;
    conduct.closed = true;
    LogError(nullptr, "Closed the connection to %s after %d refused or malformed messages.",
             NetworkAddressToString(sender).c_str(), conduct.refusals);
    m_Peer->CloseConnection(sender, true);
    if (FindPlayer(sender))
        OnClientDisconnected(sender);
}

void NetworkManager::RefusePeerMessage(const SystemAddress& sender, const Object* context, const char* format, ...)
{
    if (MayLogAboutPeer(sender))
    {
        va_list args;
        va_start(args, format);
        const std::string text = NetworkFormat(format, args);
        va_end(args);
        LogError(context, "%s", text.c_str());
    }
    CountRefusal(sender);
}

bool NetworkManager::IsClosedPeer(const SystemAddress& sender) const
{
    const auto found = m_PeerConduct.find(ConductKey(sender));
    return found != m_PeerConduct.end() && found->second.closed;
}

void NetworkManager::ForgetConduct(const SystemAddress& sender)
{
    m_PeerConduct.erase(ConductKey(sender));
}

NetworkViewID NetworkManager::NextSceneViewID() const
{
    uint32_t largest = 0;
    List<NetworkView>& views = const_cast<List<NetworkView>&>(m_AllViews);
    for (ListNode<NetworkView>* node = views.begin(); node != views.end(); node = node->GetNext())
    {
        const NetworkViewID& id = node->GetData()->GetViewID();
        if (id.IsScene() && id.id > largest)
            largest = id.id;
    }
    return NetworkViewID::Scene(largest + 1);
}

NetworkViewID NetworkManager::FixInvalidSceneViewID(const NetworkView& view, const NetworkViewID& viewID) const
{
    bool valid = viewID.IsScene() && viewID.id != 0;
    for (const List<NetworkView>* list : {&m_SynchronizedViews, &m_UnsynchronizedViews})
    {
        List<NetworkView>& views = const_cast<List<NetworkView>&>(*list);
        for (ListNode<NetworkView>* node = views.begin(); valid && node != views.end(); node = node->GetNext())
            if (node->GetData() != &view && node->GetData()->GetViewID() == viewID)
                valid = false;
    }
    if (valid)
        return viewID;
    LogMessageString(FormatString("Fixing invalid scene view ID %s", viewID.ToString().c_str()), 0,
                     kNetworkManagerSource, 0, kLogEngineInfo, view.GetInstanceID(), 0);
    return NextSceneViewID();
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

// ---- Starting and ending

int NetworkManager::InitializeServer(int connections, uint16_t port, const char* bindAddress)
{
    if (connections < 0)
        connections = 0;
    if (!m_Peer->Startup(connections, connections, bindAddress, port))
    {
        LogError(nullptr, "Failed to initialize network interface. Is the listen port already in use?");
        return -1;
    }
    m_Role = kServer;
    m_OwnPlayer = 0;
    m_ConnectionLimit = connections;
    m_BatchPool.Configure(m_BatchPool.GetBatchSize(), m_ViewIDReserve, 0, 0);
    LogInfo(nullptr, "Running as server. Player ID is 0.");
    SendToScripts(kOnServerInitialized, 0);
    // A server reachable through NAT punch-through or the relay proxy keeps
    // a connection to each; their answers arrive as packets.
    if (m_NATAssisted)
    {
        const SystemAddress facilitator = ResolveFacilitatorAddress(true);
        m_NATPunchthrough->SetFacilitator(facilitator);
        if (facilitator.binaryAddress == 0 || !m_Peer->Connect(facilitator, nullptr, 0, m_ConnectOptions))
            LogError(nullptr, "Failed to connect to NAT facilitator at %s\n", NetworkAddressToString(facilitator).c_str());
    }
    if (m_ProxyEnabled)
    {
        const SystemAddress proxy = ResolveProxyAddress();
        if (proxy.binaryAddress == 0 ||
            !m_Peer->Connect(proxy, m_ProxyPassword.data(), m_ProxyPassword.size(), m_ConnectOptions))
            LogError(nullptr, "Failed to connect to proxy server at %s\n", NetworkAddressToString(proxy).c_str());
    }
    return 0;
}

int NetworkManager::Connect(const char* host, uint16_t port, const std::string& password)
{
    // The punch-through client is for the facilitator's connects only.
    SetNATAssisted(false);
    if (!m_Peer->IsActive())
    {
        const char* bind = m_ClientBindAddress.empty() ? nullptr : m_ClientBindAddress.c_str();
        if (!m_Peer->Startup(1, 0, bind, 0))
        {
            LogError(nullptr, "Failed to connect. This is caused by an incorrect parameters, internal error or too "
                              "many existing connections.");
            return -3;
        }
    }
    if (m_ProxyEnabled)
    {
        const SystemAddress proxy = ResolveProxyAddress();
        if (proxy.binaryAddress == 0 ||
            !m_Peer->Connect(proxy, m_ProxyPassword.data(), m_ProxyPassword.size(), m_ConnectOptions))
        {
            LogError(nullptr, "Failed to connect to proxy server at %s\n", NetworkAddressToString(proxy).c_str());
            return -2;
        }
        LogInfo(nullptr, "Sent connect request to proxy at %s\n", NetworkAddressToString(proxy).c_str());
        SystemAddress server;
        if (ResolveSystemAddress(host, port, server))
            m_ServerAddress = server;
        // Kept for the init the proxy relays; never logged.
        if (!password.empty())
            m_ConnectionPassword = password;
    }
    else
    {
        if (!m_Peer->Connect(host, port, password.data(), password.size(), m_ConnectOptions))
        {
            LogError(nullptr, "Failed to connect. This is caused by an incorrect parameters, internal error or too "
                              "many existing connections.");
            return -3;
        }
        // Kept for reconnects; never logged.
        m_ConnectionPassword = password;
    }
    LogInfo(nullptr, "Running as client. No player ID set yet.");
    return 0;
}

void NetworkManager::Disconnect(unsigned timeoutMs, bool fullReset)
{
    // Before the peer goes: the row is removed over its connection.
    if (MasterServerInterface* masterServer = GetMasterServerInterfaceOrNull())
    {
        masterServer->DropHostRow();
        masterServer->CloseQueryPeer();
    }
    if (m_Peer->IsActive())
        m_Peer->Shutdown(timeoutMs);
    if (m_Role == kServer || m_Role == kClient)
        SendToScripts(kOnDisconnectedFromServer, kPacketDisconnectionNotification);
    if (fullReset)
        m_Peer->SetIncomingPassword(nullptr, 0);
    m_Players.clear();
    m_Role = kDisconnected;
    m_PacketIntake = true;
    m_SendGroups = 0;
    m_LevelPrefix = 0;
    m_ServerAddress = kUnassignedSystemAddress;
    m_ConnectionPassword.clear();
    m_OwnPlayer = kNoPlayer;
    m_PlayerCounter = 0;
    m_NATConnectPending = false;
    m_LastSendTime = -1.0;
    m_UsedPlayerSlots.clear();
    m_RPCBuffer.clear();
    m_BufferUse.clear();
    m_PlayersBufferUse = BufferUse();
    m_Instantiated.clear();
    m_PeerConduct.clear();
    for (ListNode<NetworkView>* node = m_AllViews.begin(); node != m_AllViews.end(); node = node->GetNext())
    {
        NetworkView& view = *node->GetData();
        view.ClearInitialStateSent();
        SystemAddress owner = view.GetOwnerAddress();
        owner.binaryAddress = 0;
        view.SetOwnerAddress(owner);
    }
}

void NetworkManager::ResetNetworkSettings()
{
    // A quit a script cancelled keeps the connections.
    const InputManager* input = GetInputManager();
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
    m_PingThread.WaitForExit(false);
    m_ProxyAddress = SystemAddress{0, 10746};
    m_ProxyEnabled = false;
    m_ProxyPassword.clear();
    m_RelayPort = 0;
}

PingTime* NetworkManager::QueuePing(const std::string& address)
{
    PingTime* ping = new PingTime(address);
    ping->Retain();
    m_PingQueue.push_back(ping);
    return ping;
}

bool NetworkManager::SetPlayerGroups(NetworkPlayer player, uint32_t receivingGroups, uint32_t sendingGroups)
{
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

void NetworkManager::DropServerConnection(int reason)
{
    SendToScripts(kOnDisconnectedFromServer, reason);
    m_Role = kDisconnected;
    m_Players.clear();
}

void NetworkManager::OnClientDisconnected(const SystemAddress& address)
{
    const NetworkPlayer player = GetPlayerNumber(address);
    if (player == kNoPlayer)
    {
        LogError(nullptr, "A client which was not in the connected player list disconnected. ???");
        return;
    }
    for (NetworkPlayerRecord& record : m_Players)
        if (record.playerNumber == player)
            record.disconnecting = true;
    SendToScripts(kOnPlayerDisconnected, player);
    // Scripts may have changed the list: find the record again.
    for (size_t i = 0; i < m_Players.size(); ++i)
    {
        if (m_Players[i].playerNumber != player)
            continue;
        const int32_t slot = m_Players[i].playerSlot;
        if (slot >= 0 && static_cast<size_t>(slot) < m_UsedPlayerSlots.size())
            m_UsedPlayerSlots[slot] = false;
        m_Players.erase(m_Players.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
    // Its objects stay; its buffered calls stay counted against its address.
    m_Instantiated.erase(player);
    // A connection closed for its conduct stays known until its packets
    // already queued have been dropped.
    if (!IsClosedPeer(address))
        ForgetConduct(address);
}

// ---- The per-frame update

void NetworkManager::NetworkUpdate()
{
    // Scripts loaded since the last frame (perhaps on the loading thread) may
    // have named new calls.
    RegisterScriptRPCs();
    NetworkPacket* packet = m_PacketIntake ? m_Peer->Receive() : nullptr;

    if (m_NATConnectPending)
    {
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
        m_PingThread.Run(&PingThreadMain, m_PingQueue.front(), 0, 2);
        m_PingQueue.pop_front();
    }

    while (packet)
    {
        // The punch-through client takes its own messages and turns its
        // facilitator's answers into the kit's events.
        MasterServerInterface* masterServer = GetMasterServerInterfaceOrNull();
        if (masterServer && packet->systemAddress == masterServer->GetMasterServerAddress())
            masterServer->ProcessPackets(*packet);
        else if (IsClosedPeer(packet->systemAddress) && packet->GetIdentifier() != kPacketNewIncomingConnection)
        {
            // Sent before its connection was closed for its conduct.
        }
        else if (!m_NATPunchthrough || m_NATPunchthrough->OnReceive(*packet))
            ProcessPacket(*packet);
        m_Peer->DeallocatePacket(packet);
        packet = m_PacketIntake ? m_Peer->Receive() : nullptr;
    }
    if (m_NATPunchthrough)
    {
        m_PluginEvents.clear();
        m_NATPunchthrough->Update(m_PluginEvents);
        for (const NetworkPacket& event : m_PluginEvents)
            ProcessPacket(event);
    }

    if (!m_Peer->IsActive())
        return;
    RunSendCycle();
    m_Peer->Flush();
}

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
        if ((m_SendGroups & (1u << (view.GetGroup() & 31))) != 0)
        {
            if (IsServer())
                view.SendState(view.GetOwnerAddress(), true);
            else if (view.GetOwnerAddress() == own)
                view.SendState(m_ServerAddress, false);
        }
        node = next;
    }
    m_LastSendTime = now;
}

// ---- Packets

void NetworkManager::ProcessPacket(const NetworkPacket& packet)
{
    const int identifier = packet.GetIdentifier();
    switch (identifier)
    {
    case kPacketPing: break;
    case kPacketRPC:
    {
        std::string error;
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
        OnFailedToConnect(identifier,
                          m_ProxyEnabled && packet.systemAddress == m_ProxyAddress
                              ? "The proxy server is using a password and has refused our connection because we did "
                                "not set it correctly."
                              : "The remote system is using a password and has refused our connection because we did "
                                "not set the correct password.",
                          packet.systemAddress);
        break;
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

void NetworkManager::OnFailedToConnect(int identifier, const char* format, const SystemAddress& sender)
{
    LogError(nullptr, format, NetworkAddressToString(sender).c_str());
    SendToScripts(kOnFailedToConnect, identifier);
}

void NetworkManager::OnStateUpdate(const NetworkPacket& packet)
{
    BitStream stream(packet.GetData(), packet.GetLength());
    const SystemAddress& sender = packet.systemAddress;
    uint8_t identifier = 0;
    double timestamp = -1.0;
    if (!stream.ReadUInt8(identifier))
        return;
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
        if (MayLogAboutPeer(sender))
            LogInfo(view, "Received state update for view '%s' and ignored it because the channel %d is disabled.\n",
                    viewID.ToString().c_str(), view->GetGroup());
        return;
    }
    if (IsClient())
    {
        if (view->GetOwnerAddress().binaryAddress != 0)
        {
            if (MayLogAboutPeer(sender))
                LogError(view, "State update for an object this players owns has been received. Packet was ignored.");
            return;
        }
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
        if (MayLogAboutPeer(sender))
            LogInfo(view, "State update for view '%s' from %s, which does not own it, was ignored.",
                    viewID.ToString().c_str(), NetworkAddressToString(sender).c_str());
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

void NetworkManager::OnConnectionAccepted(const NetworkPacket& packet)
{
    const SystemAddress& sender = packet.systemAddress;
    const std::string senderText = NetworkAddressToString(sender);
    if (sender == m_FacilitatorAddress)
    {
        LogInfo(nullptr, "Connected to facilitator at %s\n", senderText.c_str());
        if (IsServer())
            return;
        if (m_NATAssisted && m_NATPunchthrough)
        {
            LogInfo(nullptr, "Doing NAT punch through to %s using %s\n", m_NATTarget.ToString().c_str(),
                    senderText.c_str());
            m_NATPunchthrough->OpenNAT(m_NATTarget, m_FacilitatorAddress);
            return;
        }
    }
    else if (sender == m_ProxyAddress && IsServer())
    {
        if (!m_ProxyEnabled)
        {
            LogError(nullptr, "Connected to proxy server but proxy support not enabled.");
            return;
        }
        BitStream request;
        WriteProxyInitRequest(request);
        if (!m_Peer->Send(request, PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0, sender, false))
            LogError(nullptr, "Failed to send server init to proxy server.");
        else
            LogInfo(nullptr, "Sending init req. to proxy server at %s", senderText.c_str());
        return;
    }
    bool sent = false;
    if (m_ProxyEnabled)
    {
        // The proxy reads the server to reach and the password from 132.
        ProxyClientInit init;
        init.server = m_ServerAddress;
        init.hasPassword = !m_ConnectionPassword.empty();
        init.password = m_ConnectionPassword;
        init.natAssisted = m_NATAssisted;
        BitStream stream;
        WriteProxyClientInit(stream, init);
        sent = m_Peer->Send(stream, PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0, m_ProxyAddress,
                            false);
        LogInfo(nullptr, "Sending init req. to %s, relayed through proxy",
                NetworkAddressToString(m_ServerAddress).c_str());
    }
    else
    {
        BitStream init;
        WriteClientInit(init);
        sent = m_Peer->Send(init, PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0, sender, false);
        m_ServerAddress = sender;
    }
    if (!sent)
        LogError(nullptr, "Failed to send client init to server.");
    LogInfo(nullptr, "Connected to %s\n", senderText.c_str());
}

bool NetworkManager::FromProxy(const SystemAddress& sender) const
{
    return m_ProxyEnabled && m_ProxyAddress.binaryAddress != 0 && sender == m_ProxyAddress;
}

void NetworkManager::OnDirectClientInit(const NetworkPacket& packet)
{
    BitStream stream(packet.GetData(), packet.GetLength());
    int32_t version = 0;
    if (!ReadClientInit(stream, version))
    {
        RefusePeerMessage(packet.systemAddress, nullptr, "Malformed client initialisation from %s ignored.",
                          NetworkAddressToString(packet.systemAddress).c_str());
        return;
    }
    OnIncomingConnection(packet, nullptr, version);
}

void NetworkManager::OnProxyMessage(const NetworkPacket& packet)
{
    const SystemAddress& sender = packet.systemAddress;
    // The proxy redirects the server's traffic: only the one this manager
    // connected to may relay.
    if (!IsServer() || !FromProxy(sender))
    {
        if (MayLogAboutPeer(sender))
            LogInfo(nullptr, "Relayed message from %s, which is not the proxy, ignored.",
                    NetworkAddressToString(sender).c_str());
        CountRefusal(sender);
        return;
    }
    ProxyMessage message;
    if (!ParseProxyMessage(packet.GetData(), packet.GetLength(), message))
    {
        RefusePeerMessage(sender, nullptr, "Malformed relayed message from %s ignored.",
                          NetworkAddressToString(sender).c_str());
        return;
    }
    m_ProxyAddress = sender;
    const std::string clientText = NetworkAddressToString(message.client);
    NetworkPacket relayed;
    relayed.data.assign(packet.data.begin() + static_cast<std::ptrdiff_t>(message.payloadOffset), packet.data.end());
    relayed.systemAddress = message.client;
    relayed.guid = packet.guid;
    switch (message.relayedIdentifier)
    {
    case kPacketRPC:
    {
        std::string error;
        if (!m_Peer->HandleRPCPacket(relayed.GetData(), relayed.GetLength(), message.client, error))
            RefusePeerMessage(message.client, nullptr, "Error receiving proxy RPC: %s", error.c_str());
        break;
    }
    case kPacketDisconnectionNotification:
        LogInfo(nullptr, "A proxied client has disconnected from this server. Player ID %d, IP %s",
                GetPlayerNumber(message.client), clientText.c_str());
        OnClientDisconnected(message.client);
        break;
    case kPacketStateUpdate:
    case kPacketStateInitial:
        LogDebug(nullptr, "State update from client %s, through proxy", clientText.c_str());
        OnStateUpdate(relayed);
        break;
    case kPacketClientInit:
    {
        BitStream stream(relayed.GetData(), relayed.GetLength());
        ProxiedClientInit init;
        if (!ReadProxiedClientInit(stream, init))
        {
            RefusePeerMessage(message.client, nullptr, "Malformed relayed client initialisation from %s ignored.",
                              clientText.c_str());
            break;
        }
        LogDebug(nullptr, "Proxy version %d", init.proxyVersion);
        OnIncomingConnection(packet, &message.client, init.protocolVersion);
        break;
    }
    default:
        RefusePeerMessage(message.client, nullptr, "Unhandled relayed message %d from %s", message.relayedIdentifier,
                          clientText.c_str());
        break;
    }
}

void NetworkManager::OnProxyInitReply(const NetworkPacket& packet)
{
    if (!IsServer() || !FromProxy(packet.systemAddress))
    {
        LogInfo(nullptr, "Proxy initialisation from %s, which is not the proxy, ignored.",
                NetworkAddressToString(packet.systemAddress).c_str());
        return;
    }
    BitStream stream(packet.GetData(), packet.GetLength());
    ProxyInitReply reply;
    if (!ReadProxyInitReply(stream, reply))
    {
        LogError(nullptr, "Malformed proxy initialisation from %s ignored.",
                 NetworkAddressToString(packet.systemAddress).c_str());
        return;
    }
    m_ProxyAddress = packet.systemAddress;
    LogDebug(nullptr, "Proxy version %d", reply.proxyVersion);
    if (reply.relayPort != 0)
    {
        m_RelayPort = reply.relayPort;
        LogDebug(nullptr, "Successfully initialized relay service from proxy server. Using port %u.",
                 static_cast<unsigned>(reply.relayPort));
        SendToScripts(kOnServerInitialized, -2);
    }
    else
    {
        LogDebug(nullptr, "Failed to initialize relay service from proxy server. No available ports reported.");
        SendToScripts(kOnServerInitialized, -1);
    }
}

void NetworkManager::OnNATEvent(const NetworkPacket& packet, int identifier)
{
    BitStream stream(packet.GetData(), packet.GetLength());
    uint8_t id = 0;
    stream.ReadUInt8(id);
    const std::string facilitatorText = NetworkAddressToString(m_FacilitatorAddress);
    switch (identifier)
    {
    case kPacketNATTargetNotConnected:
    case kPacketNATTargetConnectionLost:
    {
        NetworkGUID target;
        if (!stream.ReadUInt64(target.value))
            return;
        if (identifier == kPacketNATTargetNotConnected)
            LogError(nullptr, "NAT target %s not connected to NAT facilitator %s\n", target.ToString().c_str(),
                     facilitatorText.c_str());
        else
            LogError(nullptr, "Connection to target %s lost\n", target.ToString().c_str());
        SendToScripts(kOnFailedToConnect, identifier);
        break;
    }
    case kPacketNATPunchthroughFailed:
    {
        bool initiator = false;
        if (!stream.ReadBit(initiator))
            return;
        if (initiator)
        {
            LogError(nullptr, "Initiating NAT punchthrough attempt to target %s failed\n",
                     packet.guid.ToString().c_str());
            SendToScripts(kOnFailedToConnect, identifier);
        }
        else
        {
            LogError(nullptr, "Receiving NAT punchthrough attempt from target %s failed\n",
                     packet.guid.ToString().c_str());
        }
        break;
    }
    case kPacketNATPunchthroughSucceeded:
    {
        const std::string senderText = NetworkAddressToString(packet.systemAddress);
        if (packet.GetLength() > 1 && packet.data[1] != 0)
        {
            LogInfo(nullptr, "Successfully performed NAT punchthrough to %s\n", senderText.c_str());
            m_ServerAddress = packet.systemAddress;
            if (!m_Peer->Connect(packet.systemAddress, m_ConnectionPassword.data(), m_ConnectionPassword.size(),
                                 m_ConnectOptions))
                LogError(nullptr, "Failed to connect. This is caused by an incorrect parameters, internal error or "
                                  "too many existing connections.");
        }
        else
        {
            LogInfo(nullptr, "Successfully accepted NAT punchthrough connection from %s\n", senderText.c_str());
        }
        break;
    }
    default: break;
    }
}

void NetworkManager::OnPong(const NetworkPacket& packet)
{
    const SystemAddress& sender = packet.systemAddress;
    LogMessageString("Received pong from " + NetworkAddressToString(sender), 0, kNetworkManagerSource, 0,
                     kLogEngineInfo, 0, 0);
    // Only the pinged target completes the pending connect.
    if (!m_NATConnectPending || !(sender == m_NATPingAddress))
        return;
    m_NATConnectPending = false;
    const std::string password = m_ConnectionPassword;
    char host[16];
    const uint8_t* octets = reinterpret_cast<const uint8_t*>(&sender.binaryAddress);
    std::snprintf(host, sizeof(host), "%u.%u.%u.%u", octets[0], octets[1], octets[2], octets[3]);
    Connect(host, sender.port, password);
}

void NetworkManager::SetNATAssisted(bool assisted)
{
    m_NATAssisted = assisted;
    if (assisted && !m_NATPunchthrough)
        m_NATPunchthrough = new NATPunchthroughClient(*m_Peer);
    else if (!assisted && m_NATPunchthrough)
    {
        delete m_NATPunchthrough;
        m_NATPunchthrough = nullptr;
    }
}

SystemAddress NetworkManager::ResolveFacilitatorAddress(bool resolve)
{
    if (m_FacilitatorAddress.binaryAddress == 0 && resolve)
    {
        SystemAddress resolved;
        if (ResolveSystemAddress(kDefaultFacilitatorHost, m_FacilitatorAddress.port, resolved))
            m_FacilitatorAddress = resolved;
        else
            LogError(nullptr, "Cannot resolve facilitator address, make sure you are connected to the internet before "
                              "attempting operations which require access to the facilitator (like connection "
                              "testing) or set the address to something accessible to you.");
    }
    return m_FacilitatorAddress;
}

SystemAddress NetworkManager::ResolveProxyAddress()
{
    if (m_ProxyAddress.binaryAddress == 0)
    {
        SystemAddress resolved;
        if (ResolveSystemAddress(kDefaultProxyHost, m_ProxyAddress.port, resolved))
            m_ProxyAddress = resolved;
        else
            LogError(nullptr, "Cannot resolve proxy address, make sure you are connected to the internet before "
                              "connecting to a server.");
    }
    return m_ProxyAddress;
}

void NetworkManager::ConnectToFacilitator(const SystemAddress& address)
{
    // Asked before the close, which may drop the connection at once.
    const bool wasConnected = m_Peer->IsConnected(m_FacilitatorAddress);
    m_Peer->CloseConnection(m_FacilitatorAddress, true);
    m_PreviousFacilitatorAddress = m_FacilitatorAddress;
    m_FacilitatorAddress = address;
    if (m_NATPunchthrough)
        m_NATPunchthrough->SetFacilitator(address);
    if (wasConnected && !m_Peer->Connect(address, nullptr, 0, m_ConnectOptions))
        LogError(nullptr, "Internal problem connecting to new facilitator address");
}

int NetworkManager::ConnectThroughFacilitator(const NetworkGUID& target, const std::string& password)
{
    if (!m_Peer->IsActive())
    {
        const char* bind = m_ClientBindAddress.empty() ? nullptr : m_ClientBindAddress.c_str();
        if (!m_Peer->Startup(2, 0, bind, 0))
            return -3;
    }
    SetNATAssisted(true);
    m_NATTarget = target;
    const SystemAddress facilitator = ResolveFacilitatorAddress(true);
    if (facilitator.binaryAddress == 0 || !m_Peer->Connect(facilitator, nullptr, 0, m_ConnectOptions))
    {
        LogError(nullptr, "Failed to connect to NAT facilitator at %s\n", NetworkAddressToString(facilitator).c_str());
        return -3;
    }
    m_ConnectionPassword = password;
    return 0;
}

int NetworkManager::StartNATConnect(const NetworkGUID& target, const char* host, uint16_t port,
                                    const std::string& password)
{
    SystemAddress address;
    if (!ResolveSystemAddress(host, port, address))
        return -3;
    if (!m_Peer->IsActive())
    {
        const char* bind = m_ClientBindAddress.empty() ? nullptr : m_ClientBindAddress.c_str();
        if (!m_Peer->Startup(2, 0, bind, 0))
            return -3;
    }
    if (!m_Peer->Ping(host, port))
        return -3;
    m_NATTarget = target;
    m_NATPingAddress = address;
    m_ConnectionPassword = password;
    m_NATConnectPending = true;
    m_NATConnectStart = static_cast<int64_t>(std::floor(GetTimeSinceStartup()));
    return 0;
}

bool NetworkManager::StartConnectionTest(int mode)
{
    DestroyConnectionTester();
    SystemAddress tester = m_ConnectionTesterAddress;
    if (tester.binaryAddress == 0)
    {
        // The tester runs beside the facilitator unless its address is set.
        const SystemAddress facilitator = ResolveFacilitatorAddress(true);
        if (facilitator.binaryAddress == 0)
            return false;
        tester.binaryAddress = facilitator.binaryAddress;
        m_ConnectionTesterAddress = tester;
    }
    m_ConnectionTester = new ConnectionTester(*this, tester);
    if (!m_ConnectionTester->Start(mode))
    {
        DestroyConnectionTester();
        m_ConnectionTesterStatus = ConnectionTester::kError;
        return false;
    }
    m_ConnectionTesterStatus = m_ConnectionTester->GetStatus();
    return true;
}

void NetworkManager::DestroyConnectionTester()
{
    delete m_ConnectionTester;
    m_ConnectionTester = nullptr;
}

void NetworkManager::OnIncomingConnection(const NetworkPacket& packet, const SystemAddress* proxiedClient,
                                          int32_t version)
{
    const SystemAddress& replyTo = packet.systemAddress;
    const SystemAddress& sender = proxiedClient ? *proxiedClient : packet.systemAddress;
    // A player number is spent only once per connection, and only by a server.
    if (!IsServer())
    {
        LogInfo(nullptr, "Client initialisation from %s ignored: this peer is not a server.",
                NetworkAddressToString(sender).c_str());
        return;
    }
    if (FindPlayer(sender))
    {
        if (MayLogAboutPeer(sender))
            LogInfo(nullptr, "Client initialisation from %s ignored: it is already a player.",
                    NetworkAddressToString(sender).c_str());
        CountRefusal(sender);
        return;
    }
    if (static_cast<int32_t>(m_Players.size()) >= m_ConnectionLimit)
    {
        LogInfo(nullptr, "Client initialisation from %s ignored: the server holds its most players.",
                NetworkAddressToString(sender).c_str());
        return;
    }
    const NetworkPlayer player = ++m_PlayerCounter;
    LogDebug(nullptr, "Network protocol version %d connected", version);

    NetworkPlayerRecord record;
    record.playerNumber = player;
    record.playerSlot = TakePlayerSlot();
    record.address = sender;
    record.guid = packet.guid.ToString();
    BitStream reply;
    if (proxiedClient)
    {
        record.relayedThroughProxy = true;
        LogInfo(nullptr, "Registering new proxied client %s", NetworkAddressToString(sender).c_str());
        WriteProxyRelayHeader(reply, sender);
    }
    m_Players.push_back(record);

    PlayerInit init;
    init.serverPlayer = m_OwnPlayer;
    init.player = player;
    init.batchSize = static_cast<uint32_t>(m_BatchPool.GetBatchSize());
    const int32_t count = ViewIDBatchPool::BatchCountForReserve(m_ViewIDReserve, m_BatchPool.GetBatchSize());
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t batch = m_BatchPool.GrantBatch(player);
        if (batch < 0)
            break;
        init.batches.push_back(static_cast<uint32_t>(batch));
    }
    LogDebug(nullptr, "Allocated %d batches of size %d for player %d", static_cast<int>(init.batches.size()),
             m_BatchPool.GetBatchSize(), player);
    if (WritePlayerInit(reply, init) &&
        m_Peer->Send(reply, PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0, replyTo, false))
        LogInfo(nullptr, "Sent initalization to player %d", player);
    else
        LogError(nullptr, "Failed to send initialization message to new client");

    SendBufferedRPCs(record);
    SendToScripts(kOnPlayerConnected, player);
}

void NetworkManager::OnSetPlayerID(const NetworkPacket& packet)
{
    const SystemAddress& sender = packet.systemAddress;
    // Only the server this client connected to hands out its number, once;
    // behind the proxy, the proxy it connected to relays it.
    const bool expected = m_ProxyEnabled ? FromProxy(sender) : sender == m_ServerAddress;
    if (IsServer() || IsClient() || m_ServerAddress.IsUnassigned() || !expected)
    {
        LogInfo(nullptr, "Player initialisation from %s ignored: not the server this peer is connecting to.",
                NetworkAddressToString(sender).c_str());
        return;
    }
    BitStream stream(packet.GetData(), packet.GetLength());
    PlayerInit init;
    if (!ReadPlayerInit(stream, init))
    {
        LogError(nullptr, "Malformed player initialisation from %s ignored.", NetworkAddressToString(sender).c_str());
        return;
    }
    m_OwnPlayer = init.player;
    m_BatchPool.Configure(static_cast<int32_t>(init.batchSize), m_ViewIDReserve, init.serverPlayer, init.player);
    for (uint32_t batch : init.batches)
        m_BatchPool.AddReceivedBatch(batch);

    NetworkPlayerRecord server;
    server.playerNumber = init.serverPlayer;
    server.playerSlot = 0;
    server.address = sender;
    server.guid = packet.guid.ToString();
    m_Players.push_back(server);

    m_Role = kClient;
    m_SendGroups = 0xFFFFFFFFu;
    if (m_ProxyEnabled)
        m_ServerAddress = m_ProxyAddress;
    SendToScripts(kOnConnectedToServer, 0, false);
    LogInfo(nullptr, "Set player ID to %d\n", init.player);
}

void NetworkManager::OnConnectionNotice(const NetworkPacket& packet, int identifier)
{
    const SystemAddress& sender = packet.systemAddress;
    if (identifier == kPacketNewIncomingConnection)
    {
        // A new connection from this address and port starts afresh.
        ForgetConduct(sender);
        if (sender == m_ConnectionTesterAddress && m_ConnectionTester)
        {
            m_ConnectionTesterStatus = ConnectionTester::kReachedByTester;
            m_ConnectionTester->MarkReachable();
            return;
        }
        if (IsServer())
        {
            LogInfo(nullptr, "New connection established (%s)", NetworkAddressToString(sender).c_str());
        }
        else
        {
            m_Peer->CloseConnection(sender, true);
            LogError(nullptr, "New incoming connection but not a server.");
        }
        return;
    }
    // 19 and 20.
    if (sender == m_ConnectionTesterAddress)
        return;
    if (IsServer() && (sender == m_PreviousMasterServerAddress || sender == m_PreviousFacilitatorAddress))
        return;
    if (IsServer() && sender == m_FacilitatorAddress)
    {
        if (m_Peer->Connect(m_FacilitatorAddress, nullptr, 0, m_ConnectOptions))
            LogMessageString("Connection lost to NAT facilitator, reconnecting.\n", 0, kNetworkManagerSource, 0,
                             kLogEngineInfo, 0, 0);
        else
            LogError(nullptr, "Failed to reconnect to NAT facilitator at %s\n", NetworkAddressToString(sender).c_str());
        return;
    }
    if (sender == m_ProxyAddress && m_ProxyEnabled)
    {
        LogDebug(nullptr, "Lost connection to proxy server at %s", NetworkAddressToString(sender).c_str());
        if (IsClient())
            DropServerConnection(identifier);
        return;
    }
    if (IsServer())
    {
        LogInfo(nullptr, "A client has disconnected from this server. Player ID %d, IP %s", GetPlayerNumber(sender),
                NetworkAddressToString(sender).c_str());
        OnClientDisconnected(sender);
    }
    else if (IsClient())
    {
        LogMessageString("The server has disconnected from the client. Most likely the server has shut down.", 0,
                         kNetworkManagerSource, 0, kLogEngineInfo, 0, 0);
        DropServerConnection(identifier);
    }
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

void NetworkManager::OnRequestViewIDBatch(const RPCParameters& parameters)
{
    if (!IsServer())
        return;
    const NetworkPlayer player = GetPlayerNumber(parameters.sender);
    if (player == kNoPlayer)
    {
        RefusePeerMessage(parameters.sender, nullptr, "Failed to send RPC batch to because he is not in the player list!");
        return;
    }
    const int32_t batch = m_BatchPool.GrantBatch(player);
    if (batch < 0)
    {
        RefusePeerMessage(parameters.sender, nullptr, "Refused another view ID batch to player %d", player);
        return;
    }
    BitStream arguments;
    WriteReceiveViewIDBatchArgs(arguments, static_cast<uint32_t>(batch));
    if (m_Peer->RPC(kRPCReceiveViewIDBatch, &arguments, PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0,
                    parameters.sender, false, nullptr))
        LogDebug(nullptr, "Sent batch %d of size %d to %d\n", batch, m_BatchPool.GetBatchSize(), player);
    else
        LogError(nullptr, "Failed to send RPC batch to client!");
}

void NetworkManager::OnReceiveViewIDBatch(const RPCParameters& parameters)
{
    BitStream stream(parameters.input, (parameters.numberOfBitsOfData + 7) / 8);
    uint32_t batch = 0;
    if (!IsClient() || !ReadReceiveViewIDBatchArgs(stream, batch) || !(parameters.sender == m_ServerAddress) ||
        !m_BatchPool.AddReceivedBatch(batch))
    {
        RefusePeerMessage(parameters.sender, nullptr, "Failed receiving RPC batch index");
        return;
    }
    m_BatchPool.SetOutstandingRequests(m_BatchPool.GetOutstandingRequests() - 1);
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

void NetworkManager::PerformRPC(const std::string& name, int mode, const NetworkViewID& viewID, int32_t group,
                                const uint64_t* timestamp, const SystemAddress& sender, const BitStream& stream)
{
    const int target = mode & 3;
    if (m_DebugLevel >= 2)
        LogDebug(nullptr, "Relay RPC - name: %s - mode %d - sender %s", name.c_str(), target,
                 NetworkAddressToString(sender).c_str());
    if (!IsServer())
        return;
    if (target == 1 || target == 2)
        SendRPC(name, stream, PacketPriority::kHigh, sender, timestamp, group);
    if ((mode & 4) != 0)
        AddRPCToBuffer(name, GetPlayerNumber(sender), viewID, group, stream);
}

int NetworkManager::SendRPC(const std::string& name, const BitStream& stream, PacketPriority priority,
                            const SystemAddress& excluded, const uint64_t* timestamp, int32_t group)
{
    const uint32_t groupBit = 1u << (group & 31);
    int sentTo = 0;
    // A failed send goes on with the next player.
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
            else
                LogError(nullptr, "Couldn't send RPC function '%s' through proxy\n", name.c_str());
        }
        else if (m_Peer->RPC(name, &stream, priority, PacketReliability::kReliableOrdered, 0, record.address, false,
                             timestamp))
            ++sentTo;
        else
            LogError(nullptr, "Couldn't send RPC function '%s'\n", name.c_str());
    }
    return sentTo;
}

void NetworkManager::RelayRPC(const std::string& name, const BitStream& stream, NetworkPlayer target)
{
    const NetworkPlayerRecord* record = FindPlayer(target);
    if (!record)
    {
        LogError(nullptr, "Couldn't relay RPC call '%s' because the player %d is not connected", name.c_str(), target);
        return;
    }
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
    if (!sent)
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
    if (use.calls + 1 > kMaxBufferedCallsPerAddress || use.bytes + bytes > kMaxBufferedBytesPerAddress)
    {
        if (!use.capLogged)
        {
            use.capLogged = true;
            LogError(nullptr,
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
            LogError(nullptr,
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
    if (!HasBufferRoom(sender, bytes, name))
        return;
    StoredRPCCall call;
    call.name = name;
    call.viewID = viewID;
    call.sender = sender;
    call.group = group;
    call.bitCount = stream.GetNumberOfBitsUsed();
    call.bytes.assign(stream.GetData(), stream.GetData() + bytes);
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

void NetworkManager::SendBufferedRPCs(const NetworkPlayerRecord& player)
{
    if (m_RPCBuffer.empty())
        return;
    const uint64_t now = m_Peer->GetTime();
    BitStream stream;
    for (const StoredRPCCall& call : m_RPCBuffer)
    {
        stream.Reset();
        stream.WriteBits(call.bytes.data(), call.bitCount, false);
        if (player.relayedThroughProxy)
        {
            if (!m_Peer->RPCThroughProxy(call.name, &stream, PacketPriority::kHigh, PacketReliability::kReliableOrdered,
                                         0, m_ProxyAddress, player.address, &now))
                LogError(nullptr, "Couldn't send buffered RPCs to proxied client");
        }
        else if (!m_Peer->RPC(call.name, &stream, PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0,
                              player.address, false, &now))
            LogError(nullptr, "Couldn't send buffered RPCs to client");
    }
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
    for (size_t i = 0; i < m_RPCBuffer.size();)
    {
        const StoredRPCCall& call = m_RPCBuffer[i];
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
        if (MayLogAboutPeer(sender))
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

namespace
{
// Gives the views of the hierarchy, depth first, the next IDs; false when a
// view found none left.
bool AssignInstantiatedViewIDs(Transform& transform, const NetworkViewID* ids, int32_t count, int32_t& next)
{
    if (Velto::GameObject* gameObject = transform.GetGameObject())
    {
        for (int32_t i = 0; i < gameObject->GetComponentCount(); ++i)
        {
            Velto::Component* component = gameObject->GetComponentAtIndex(i);
            if (!component || !Object::IsDerivedFrom(component, CLASS_NetworkView))
                continue;
            if (next >= count)
                return false;
            static_cast<NetworkView*>(component)->SetViewID(ids[next++]);
        }
    }
    for (int32_t i = 0; i < transform.GetChildrenCount(); ++i)
        if (Transform* child = transform.GetChild(i))
            if (!AssignInstantiatedViewIDs(*child, ids, count, next))
                return false;
    return true;
}

} // namespace

void NetworkManager::OnRPCNetworkInstantiate(const RPCParameters& parameters)
{
    BitStream call(parameters.input, parameters.numberOfBitsOfData, BitStream::kExactBits);
    const uint64_t timestamp = static_cast<uint64_t>(parameters.remoteTimestamp);
    const uint64_t* stamp = parameters.hasTimestamp ? &timestamp : nullptr;
    uint32_t group = 0;
    if (!call.ReadUInt32(group))
    {
        RefusePeerMessage(parameters.sender, nullptr, "Malformed Network.Instantiate from %s ignored.",
                          NetworkAddressToString(parameters.sender).c_str());
        return;
    }
    if (!GetReceivingEnabled(parameters.sender, static_cast<int>(group)))
    {
        if (MayLogAboutPeer(parameters.sender))
            LogInfo(nullptr, "Network.Instantiate was ignored since the group of the network view is disabled.");
        return;
    }
    // A call whose arguments do not read is neither carried out nor passed on.
    call.ResetReadPointer();
    NetworkInstantiateArgs check;
    if (!ReadNetworkInstantiateArgs(call, check))
    {
        RefusePeerMessage(parameters.sender, nullptr, "Malformed Network.Instantiate from %s ignored.",
                          NetworkAddressToString(parameters.sender).c_str());
        return;
    }
    if (IsServer() && !AcceptInstantiate(parameters.sender, check, call.GetNumberOfBytesUsed()))
        return;
    call.ResetReadPointer();
    Velto::GameObject* clone =
        ReceiveNetworkInstantiate(call, parameters.sender, stamp ? static_cast<double>(timestamp) / 1000.0 : -1.0);
    if (clone && IsServer())
        m_Instantiated[GetPlayerNumber(parameters.sender)].push_back(clone->GetInstanceID());
    call.ResetReadPointer();
    PerformRPC(kRPCNetworkInstantiate, 6, NetworkViewID::Unassigned(), static_cast<int32_t>(group), stamp,
               parameters.sender, call);
}

bool NetworkManager::AcceptInstantiate(const SystemAddress& sender, const NetworkInstantiateArgs& args, size_t bytes)
{
    const NetworkPlayer player = GetPlayerNumber(sender);
    const std::string senderText = NetworkAddressToString(sender);
    if (player == kNoPlayer)
    {
        RefusePeerMessage(sender, nullptr, "Network.Instantiate from %s, which is not a player, was refused.",
                          senderText.c_str());
        return false;
    }
    // A player names only IDs of its own batches that no view holds yet: an ID
    // it does not own would plant a view where another's calls, states and
    // destruction go.
    for (const NetworkViewID& viewID : args.viewIDs)
    {
        const char* reason = nullptr;
        if (viewID.IsUnassigned() || OwnerOf(viewID) != player)
            reason = "which it does not own";
        else if (LookupNetworkView(viewID))
            reason = "which a view already holds";
        if (reason)
        {
            RefusePeerMessage(sender, nullptr, "Network.Instantiate from player %d names view ID '%s', %s; refused.",
                              player, viewID.ToString().c_str(), reason);
            return false;
        }
    }
    if (!AllFloatsFinite(args.position, 3) || !AllFloatsFinite(args.rotation, 4))
    {
        RefusePeerMessage(sender, nullptr,
                          "Network.Instantiate from player %d at a position or rotation that is not finite was "
                          "refused.",
                          player);
        return false;
    }
    // Limits a well-behaved game may reach: refused, not held against the connection.
    if (CountLiveInstantiated(player) >= m_MaxInstantiatedPerPlayer)
    {
        if (MayLogAboutPeer(sender))
            LogError(nullptr, "Network.Instantiate from player %d was refused: it has %d live instantiated objects, "
                              "the most allowed.",
                     player, m_MaxInstantiatedPerPlayer);
        return false;
    }
    // Every later player must see the object: one that cannot be buffered is not made.
    if (!HasBufferRoom(player, bytes, kRPCNetworkInstantiate))
    {
        if (MayLogAboutPeer(sender))
            LogError(nullptr, "Network.Instantiate from player %d was refused: its buffered calls are full.", player);
        return false;
    }
    return true;
}

int32_t NetworkManager::CountLiveInstantiated(NetworkPlayer player)
{
    auto found = m_Instantiated.find(player);
    if (found == m_Instantiated.end())
        return 0;
    std::erase_if(found->second, [](int32_t id) { return Object::LookupInstanceID(id) == nullptr; });
    return static_cast<int32_t>(found->second.size());
}

Velto::GameObject* NetworkManager::ReceiveNetworkInstantiate(BitStream& stream, const SystemAddress& sender,
                                                             double timestamp)
{
    NetworkInstantiateArgs args;
    int32_t count = 0;
    // The IDs live on the stack unless there are many.
    constexpr size_t kStackViewIDBytes = 1999;
    NetworkViewID stackIDs[kStackViewIDBytes / sizeof(NetworkViewID)];
    std::vector<NetworkViewID> heapIDs;
    NetworkViewID* ids = stackIDs;
    bool read = ReadNetworkInstantiateHeader(stream, args, count);
    if (read && static_cast<size_t>(count) * sizeof(NetworkViewID) > kStackViewIDBytes)
    {
        heapIDs.resize(static_cast<size_t>(count));
        ids = heapIDs.data();
    }
    for (int32_t i = 0; read && i < count; ++i)
        read = ReadCompactViewID(stream, ids[i]);
    if (!read)
    {
        RefusePeerMessage(sender, nullptr, "Malformed Network.Instantiate from %s ignored.",
                          NetworkAddressToString(sender).c_str());
        return nullptr;
    }

    GUID guid;
    for (int i = 0; i < 4; ++i)
        guid.data[i] = args.assetGUID[i];
    const auto entry = m_AssetToPrefab.find(guid);
    if (entry == m_AssetToPrefab.end())
    {
        if (MayLogAboutPeer(sender))
            LogError(nullptr, "Network.Instantiate on the receiving client failed because the asset couldn't be found "
                              "in the project");
        return nullptr;
    }
    Velto::GameObject* prefab = entry->second.Get();
    if (!prefab)
    {
        if (MayLogAboutPeer(sender))
            LogError(nullptr, "Network.Instantiate sent component but found asset is not a prefab.");
        return nullptr;
    }
    Object* selected = prefab;
    if (args.componentIndex != 255)
    {
        if (args.componentIndex >= prefab->GetComponentCount())
        {
            if (MayLogAboutPeer(sender))
                LogError(nullptr, "Network.Instantiate component index is out of bounds.");
            return nullptr;
        }
        selected = prefab->GetComponentAtIndex(args.componentIndex);
    }
    CloneRemapTable remap = MakeCloneRemapTable();
    Object* clone =
        CloneObjectAt(selected, Vector3f(args.position[0], args.position[1], args.position[2]),
                      Quaternionf(args.rotation[0], args.rotation[1], args.rotation[2], args.rotation[3]), remap);
    Velto::GameObject* gameObject = DynamicCastToGameObject(clone);
    if (!gameObject)
        if (Velto::Component* component = DynamicCastToComponent(clone))
            gameObject = component->GetGameObject();
    if (!gameObject)
        return nullptr;

    int32_t next = 0;
    int32_t left = count;
    if (Transform* root = gameObject->QueryComponent<Transform>())
        left = AssignInstantiatedViewIDs(*root, ids, count, next) ? count - next : -1;
    if (left != 0)
        LogError(nullptr, "Network.Instantiate received non-matching number of view id's as contained in prefab");
    AwakeClonedObjects(remap);
#if VELTO_WITH_MONO
    CallOnNetworkInstantiate(*gameObject, sender, timestamp);
#else
    (void)timestamp;
#endif
    return gameObject;
}

void NetworkManager::OnRPCNetworkDestroy(const RPCParameters& parameters)
{
    BitStream call(parameters.input, parameters.numberOfBitsOfData, BitStream::kExactBits);
    NetworkViewID viewID;
    if (!ReadNetworkDestroyArgs(call, viewID))
    {
        RefusePeerMessage(parameters.sender, nullptr, "Malformed Network.Destroy from %s ignored.",
                          NetworkAddressToString(parameters.sender).c_str());
        return;
    }
    LogDebug(nullptr, "Network destroying view ID '%s'", viewID.ToString().c_str());
    if (IsServer())
    {
        // A client destroys only what it owns.
        const NetworkPlayer from = GetPlayerNumber(parameters.sender);
        if (from == kNoPlayer || OwnerOf(viewID) != from)
        {
            RefusePeerMessage(parameters.sender, nullptr,
                              "Network.Destroy of view ID '%s' from player %d, which does not own it, was refused.",
                              viewID.ToString().c_str(), from);
            return;
        }
    }
    int32_t group = 0;
    if (NetworkView* view = FindNetworkViewFor(parameters.sender, viewID))
    {
        group = view->GetGroup();
        if (Velto::GameObject* gameObject = view->GetGameObject())
        {
#if VELTO_WITH_MONO
            DestroyObjectFromScripting(gameObject->GetInstanceID(), 0.0f);
#else
            DestroyObjectChecked(gameObject);
#endif
        }
    }
    else if (MayLogAboutPeer(parameters.sender))
    {
        LogError(nullptr, "Couldn't perform remote Network.Destroy because the network view '%s' could not be located.",
                 viewID.ToString().c_str());
    }
    if (IsServer())
    {
        call.ResetReadPointer();
        SendRPC(kRPCNetworkDestroy, call, PacketPriority::kHigh, parameters.sender, nullptr, group);
    }
}
