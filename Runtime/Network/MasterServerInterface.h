#pragma once
// MasterServerInterface (class 155, manager slot 16): registers this server
// with the master server and asks it for the hosts of a game type. The
// master server is another machine on the network: every reply is parsed
// within its bytes, and one host list holds at most kMaxHosts hosts.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Network/Kit/LightweightDatabase.h"
#include "Runtime/Network/Kit/Peer.h"
#include "Runtime/Network/Kit/SystemAddress.h"
#include "Runtime/Network/NetworkLogBudget.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

// One host of a query result.
struct HostData
{
    int32_t natAssisted = 0;
    std::string gameType;
    std::string gameName;
    int32_t connectedPlayers = 0;
    int32_t playerLimit = 0;
    std::vector<std::string> ipAddresses;
    int32_t port = 0;
    bool passwordProtected = false;
    std::string comment;
    std::string identifierText;
};

// Numbers sent with "OnMasterServerEvent".
enum MasterServerEvent : int32_t
{
    kMasterServerEmptyGameType = 0,
    kMasterServerEmptyGameName = 1,
    kMasterServerNoServerRunning = 2,
    kMasterServerRegistrationSucceeded = 3,
    kMasterServerHostListReceived = 4,
};

class MasterServerInterface : public GlobalGameManager
{
    VELTO_DECLARE_CLASS(MasterServerInterface, GlobalGameManager)
public:
    static constexpr uint16_t kDefaultPort = 23466;
    static constexpr int32_t kDefaultUpdateInterval = 10;
    static constexpr size_t kMaxHosts = 1000;
    // The query peer shuts down this long after the last query while nothing is registered.
    static constexpr int64_t kQueryPeerIdleSeconds = 20;
    // The host row's columns, in the order the master server keeps them.
    static constexpr size_t kHostColumns = 8;
    // A reply row: the master server's four cells, the host columns, the identifier text.
    static constexpr size_t kReplyRowCells = 4 + kHostColumns + 1;
    // Before any host update: throttles nothing.
    static constexpr int64_t kNoHostUpdate = std::numeric_limits<int64_t>::min() / 2;

    MasterServerInterface(BaseAllocator* allocator, int32_t mode);
    ~MasterServerInterface() override;

    void ResetNetworkSettings() override { ResetSettings(); }
    void NetworkUpdate() override;
    void ResetSettings();

    void RegisterHost(const std::string& gameType, const std::string& gameName, const std::string& comment);
    void SendHostUpdate();
    void QueryHostList(const std::string& gameType);
    // The stored address, resolved from the default host name while its
    // binary address is 0.
    void ResolveMasterServerAddress();
    // True when the network manager's peer is connected to the master
    // server; otherwise starts that connection and answers false.
    bool EnsureMasterConnection();
    void ConnectToMasterServer();
    // From the network manager's Disconnect: the row leaves the master server.
    void DropHostRow();
    void CloseQueryPeer();

    // Every packet whose sender is the master server's address.
    void ProcessPackets(const NetworkPacket& packet);
    // Refreshes the host row from the network manager; true when a value changed.
    bool FillHostRecord();

    const std::vector<HostData>& GetHostList() const { return m_HostList; }
    const std::vector<DatabaseNamedCell>& GetHostRecord() const { return m_HostRecord; }
    const SystemAddress& GetMasterServerAddress() const { return m_MasterServerAddress; }
    void SetMasterServerAddress(const SystemAddress& address) { m_MasterServerAddress = address; }
    int32_t GetHostIdentifier() const { return m_HostIdentifier; }
    int32_t GetUpdateInterval() const { return m_UpdateInterval; }
    void SetUpdateInterval(int32_t seconds) { m_UpdateInterval = seconds; }
    bool IsServerNotCounted() const { return m_ServerNotCounted; }
    void SetServerNotCounted(bool notCounted) { m_ServerNotCounted = notCounted; }
    const std::string& GetGameType() const { return m_GameType; }
    void SetGameType(const std::string& type) { m_GameType = type; }
    bool IsRegistered() const { return m_Registered; }
    bool IsRegistrationConnecting() const { return m_RegistrationConnecting; }
    bool IsQueryPending() const { return m_QueryPending; }
    bool IsUpdatePending() const { return m_UpdatePending; }
    int64_t GetLastHostUpdateTime() const { return m_LastHostUpdateTime; }
    const uint8_t* GetProtocolVersion() const { return m_ProtocolVersion; }
    NetworkPeer* GetQueryPeer() { return m_QueryPeer; }

private:
    void OnHostList(const NetworkPacket& packet);
    void OnMessage(const NetworkPacket& packet);
    void OnRowIdentifier(const NetworkPacket& packet);
    void OnRedirect(const NetworkPacket& packet);
    void SendUpdateRow(bool withIdentifier);
    bool SendRequest(NetworkPeer& peer, const BitStream& request);
    void LogInfo(const char* format, ...) const;
    void LogDebug(const char* format, ...) const;
    // Whether one more line about malformed data from the master server may
    // be logged: what its hosts registered reaches every querying engine, so
    // its lines have a budget, by its address.
    bool MayLogAboutMasterServer();

    NetworkPeer* m_QueryPeer = nullptr;
    bool m_RegistrationConnecting = false;
    bool m_QueryPending = false;
    bool m_UpdatePending = false;
    std::string m_GameType;
    std::string m_GameName;
    std::string m_Comment;
    std::vector<HostData> m_HostList;
    int32_t m_HostIdentifier = -1;
    bool m_Registered = false;
    int64_t m_LastHostUpdateTime = kNoHostUpdate;
    SystemAddress m_MasterServerAddress{0, kDefaultPort};
    uint8_t m_ProtocolVersion[kDatabaseProtocolVersionSize] = {2, 0, 0};
    int32_t m_UpdateInterval = kDefaultUpdateInterval;
    std::vector<DatabaseNamedCell> m_HostRecord;
    bool m_ServerNotCounted = false;
    int64_t m_LastQueryTime = 0;
    NetworkLogBudget m_LogBudget;
};

MasterServerInterface* GetMasterServerInterfaceOrNull();
