#pragma once
// NetworkManager (class 149, manager slot 15): owns the kit's peer, the
// connected players, the network views and the view-ID batch pool. The
// player loop calls NetworkUpdate once per frame (packets in, states out at
// the send rate); the player's clean-up calls ResetNetworkSettings.
//
// Peers are untrusted: every packet is length-checked by the kit's parsers,
// and a peer can neither take a second player number nor feed state to a
// view it does not own. A server also bounds what players leave behind (the
// buffered calls, instantiated objects) and what they make it send to the
// others: everything it sends while handling a player's message (and the
// states of a player's views) is that player's doing, charged to it
// (CauseScope), never to its receivers. It logs only so many lines about one
// source address's doing and closes a connection that keeps sending what no
// well-behaved peer sends.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Network/Kit/NetworkIdentifiers.h"
#include "Runtime/Network/Kit/Peer.h"
#include "Runtime/Network/Kit/SystemAddress.h"
#include "Runtime/Network/Kit/ViewIDBatchPool.h"
#include "Runtime/Network/NetworkLogBudget.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/GUID.h"
#include "Runtime/Utilities/LinkedList.h"

#include <cstdarg>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

class BitStream;
class ConnectionTester;
struct NetworkInstantiateArgs;
class NATPunchthroughClient;
class NetworkView;
class PingTime;
class MessageIdentifier;
namespace Velto
{
class GameObject;
}

struct NetworkPlayerRecord
{
    NetworkPlayer playerNumber = kNoPlayer;
    // Index into the views' per-player bit arrays.
    int32_t playerSlot = -1;
    SystemAddress address;
    uint32_t receivingGroups = 0xFFFFFFFFu;
    uint32_t sendingGroups = 0xFFFFFFFFu;
    bool disconnecting = false;
    bool relayedThroughProxy = false;
    std::string guid;
};

// A buffered remote call, replayed to every player that connects later.
struct StoredRPCCall
{
    std::string name;
    NetworkViewID viewID;
    NetworkPlayer sender = kNoPlayer;
    // Its low 8 bits are the group number.
    int32_t group = 0;
    // The call's stream as it arrived, header included.
    std::vector<uint8_t> bytes;
    size_t bitCount = 0;
    // A player's call counts against the caps of its binary address.
    bool fromPlayer = false;
    uint32_t quotaAddress = 0;
    // Rising in buffer order: a replay's cursor.
    uint64_t sequence = 0;
    // What a replay writes of the calls up to this one, itself included (its
    // name and stream): what a replay still holds is one subtraction.
    uint64_t replayedThrough = 0;
};

class NetworkManager : public GlobalGameManager
{
    VELTO_DECLARE_CLASS(NetworkManager, GlobalGameManager)
    VELTO_DECLARE_TRANSFER(NetworkManager)
public:
    enum Role : int32_t
    {
        kDisconnected = 0,
        kServer = 1,
        kClient = 2,
    };
    typedef std::map<GUID, PPtr<Velto::GameObject>> AssetToPrefab;

    NetworkManager(BaseAllocator* allocator, int32_t mode);
    ~NetworkManager() override;

    void AfterLoad(int32_t mode) override;
    bool SkipInReferenceMarking() const override { return true; }
    void ResetNetworkSettings() override;
    void NetworkUpdate() override;

    // ---- Log functions, gated by m_DebugLevel: errors unless negative, info
    // from 1, debug from 2. `context` may be null.
    void LogError(const Object* context, const char* format, ...) const;
    void LogInfo(const Object* context, const char* format, ...) const;
    void LogDebug(const Object* context, const char* format, ...) const;

    // ---- Starting and ending
    // Starts the peer as a server for `connections` players on `port` (0: any
    // free port) at `bindAddress` (null: every interface). 0 on success,
    // else -1 with an error logged.
    int InitializeServer(int connections, uint16_t port, const char* bindAddress);
    // Connects as a client (the peer starts first when it is not active).
    // 0 when the attempt is under way, -3 when the kit refuses its parameters.
    int Connect(const char* host, uint16_t port, const std::string& password);
    void Disconnect(unsigned timeoutMs, bool fullReset);
    // The client side of a lost server: reason 19 or 20.
    void DropServerConnection(int reason);
    // The server side of a lost client.
    void OnClientDisconnected(const SystemAddress& address);

    // ---- Whose doing a send is
    // While one lives, what the manager sends is caused by `cause` (the
    // player whose message it handles; unassigned: its own) and waits charged
    // to that player (NetworkPeer::SetCause). Scopes nest.
    class CauseScope
    {
    public:
        CauseScope(NetworkManager& manager, const SystemAddress& cause);
        ~CauseScope();
        CauseScope(const CauseScope&) = delete;
        CauseScope& operator=(const CauseScope&) = delete;

    private:
        NetworkManager& m_Manager;
        SystemAddress m_Previous;
    };
    // While one lives, what the manager sends is about these views (it makes,
    // names or ends them), for the order each receiver sees across players;
    // with none, what is in force stays.
    class SubjectScope
    {
    public:
        SubjectScope(NetworkManager& manager, SendSubject::Role role, const NetworkViewID* views, size_t count);
        ~SubjectScope();
        SubjectScope(const SubjectScope&) = delete;
        SubjectScope& operator=(const SubjectScope&) = delete;

    private:
        NetworkManager& m_Manager;
        SendSubject m_Previous;
    };
    // The cause of a message from `sender`: the sender when it is a player of
    // this server, else none (the server's own).
    SystemAddress CauseOf(const SystemAddress& sender) const;
    const SystemAddress& GetCause() const { return m_Cause; }
    // Incoming messages are taken, each connection's in turn, until this
    // much of the frame's time has gone; the rest wait for the next frame.
    static constexpr double kIncomingSecondsPerFrame = 0.010;
    // A test may move the frame's budget (a search reaches it with few messages).
    void SetIncomingSecondsPerFrame(double seconds) { m_IncomingSecondsPerFrame = seconds; }
    // A test may move the log budgets' figures (a search reaches their
    // windows' ends within a run); the budgets start afresh.
    void SetLogBudgetOptions(const NetworkLogBudgetOptions& options) { m_LogBudget.SetOptions(options); }

    // ---- Remote calls
    // Players' buffered calls are capped per address (so a player that leaves
    // and joins again from another port finds its calls still counted) and
    // all together; a call past a cap is not buffered (logged once per
    // address, and once while the server-wide cap is reached). The server's
    // own calls are not capped.
    static constexpr size_t kMaxBufferedCallsPerAddress = 1000;
    static constexpr size_t kMaxBufferedBytesPerAddress = 1024 * 1024;
    static constexpr size_t kMaxBufferedCallsFromPlayers = 5000;
    static constexpr size_t kMaxBufferedBytesFromPlayers = 4 * 1024 * 1024;
    // Live network-instantiated objects one player may have on a server.
    static constexpr int32_t kDefaultMaxInstantiatedPerPlayer = 1000;

    // A received call on a server: relayed to the other players (targets
    // kRPCModeOthers and kRPCModeAll) and buffered (kRPCModeFlagBuffered);
    // `mode` is a ScriptRPCMode. `timestamp` null: the call had none. False
    // when a player's call was refused (its relay past its share, or a group
    // outside 0 to 31): nothing was sent or buffered, and it is not run.
    bool PerformRPC(const std::string& name, int mode, const NetworkViewID& viewID, int32_t group,
                    const uint64_t* timestamp, const SystemAddress& sender, const BitStream& stream);
    // Sends the call to every player but `excluded` whose sending bit for the
    // group is set and who is not disconnecting; the number of players sent to.
    int SendRPC(const std::string& name, const BitStream& stream, PacketPriority priority,
                const SystemAddress& excluded, const uint64_t* timestamp, int32_t group);
    // Sends the call to one player, time-stamped now. A target that is not
    // connected, or a relay past the requester's share, is refused as
    // `requester`'s message (unassigned: logged only). A relay the player's
    // lane to the target refuses writes no line: its excess is its own.
    void RelayRPC(const std::string& name, const BitStream& stream, NetworkPlayer target,
                  const SystemAddress& requester = kUnassignedSystemAddress);
    void AddRPCToBuffer(const std::string& name, NetworkPlayer sender, const NetworkViewID& viewID, int32_t group,
                        const BitStream& stream);
    // Every buffered call, oldest first, time-stamped now.
    void SendBufferedRPCs(const NetworkPlayerRecord& player);
    // A client asks its server (packet 130); a server removes the buffered
    // calls of the player (-1: any), the view (unassigned: any) and a group
    // whose bit is set in the mask.
    void RemoveRPCs(NetworkPlayer player, const NetworkViewID& viewID, uint32_t groupMask);
    const std::vector<StoredRPCCall>& GetRPCBuffer() const { return m_RPCBuffer; }
    // The built-in calls' handlers.
    void OnRPCNetworkInstantiate(const RPCParameters& parameters);
    void OnRPCNetworkDestroy(const RPCParameters& parameters);
    // Clones the prefab the stream names and gives its views the stream's
    // IDs; null when the prefab or component cannot be found. `timestamp` in
    // seconds (-1: none).
    Velto::GameObject* ReceiveNetworkInstantiate(BitStream& stream, const SystemAddress& sender, double timestamp);
    // Registers with the peer the script calls named since the last time.
    void RegisterScriptRPCs();
    int32_t GetMaxInstantiatedPerPlayer() const { return m_MaxInstantiatedPerPlayer; }
    void SetMaxInstantiatedPerPlayer(int32_t limit) { m_MaxInstantiatedPerPlayer = limit; }

    // ---- Misbehaving peers
    // A server closes a connection that sent this many messages no
    // well-behaved peer sends (malformed, or refused by a rule).
    static constexpr int kRefusalsBeforeClose = 100;
    // Pongs that no ping waits for (anyone can send them, from any address)
    // may have this many lines logged; one line then says the rest go
    // unlogged, until this peer pings again or disconnects.
    static constexpr int kLoggedStrayPongs = 10;
    // Whether a line about what the peer at `sender` did may still be logged:
    // its source address has a budget of lines (NetworkLogBudget) for every
    // line its doing causes, whatever the connection. `level` is the line's
    // (0 errors, 1 info, 2 debug): one the debug level hides takes nothing.
    bool MayLogAboutPeer(const SystemAddress& sender, int level = 0);
    // The same for a line about peers that names no one address: the budget
    // all addresses share.
    bool MayLogAboutPeers(int level = 0);
    // Counts a message of `sender` that no well-behaved peer sends; on a
    // server the connection closes at the limit.
    void CountRefusal(const SystemAddress& sender);
    // An error line about `sender`'s refused message within its budget, and
    // the refusal counted.
    void RefusePeerMessage(const SystemAddress& sender, const Object* context, const char* format, ...);
    // FindNetworkView for a peer's message: its error within the budget.
    NetworkView* FindNetworkViewFor(const SystemAddress& sender, const NetworkViewID& viewID);
    // The players a call of `group` reaches when relayed for `excluded`.
    size_t CountRelayRecipients(const SystemAddress& excluded, int32_t group) const;
    // Whether the server may pass on the call `name` of `bytes` from
    // `sender` to `recipients` players. A player's relays wait charged to it
    // (the kit's share per address): past its share the call is refused and
    // counted; when all the server holds for its players is full it is
    // refused but not counted (its sender is not alone in that). The
    // server's own calls are always passed on.
    bool MayRelayFor(const SystemAddress& sender, const std::string& name, size_t bytes, size_t recipients);
    // Groups are 0 to 31: one outside names no group a mask can hold.
    static bool IsGroupNumber(int64_t group) { return group >= 0 && group <= 31; }

    // ---- Pings
    // Queues a ping of `address` (dotted IPv4) for the ping thread, one at a
    // time, and hands back a reference the caller releases.
    PingTime* QueuePing(const std::string& address);
    size_t GetQueuedPingCount() const { return m_PingQueue.size(); }
    // Waits for the ping running now, if any.
    void WaitForPingThread() { m_PingThread.WaitForExit(false); }

    // ---- Packets
    void ProcessPacket(const NetworkPacket& packet);

    // ---- Players
    NetworkPlayer GetPlayerNumber(const SystemAddress& address) const;
    SystemAddress GetPlayerAddress(NetworkPlayer player) const;
    const NetworkPlayerRecord* FindPlayer(NetworkPlayer player) const;
    const NetworkPlayerRecord* FindPlayer(const SystemAddress& address) const;
    bool GetReceivingEnabled(const SystemAddress& address, int group) const;
    bool GetSendingEnabled(const SystemAddress& address, int group) const;
    const std::vector<NetworkPlayerRecord>& GetPlayers() const { return m_Players; }
    int32_t TakePlayerSlot();
    // A player's group masks; false when the player is not connected.
    bool SetPlayerGroups(NetworkPlayer player, uint32_t receivingGroups, uint32_t sendingGroups);
    // A player reached through the relay proxy (its connection arrived relayed).
    bool SetPlayerRelayedThroughProxy(NetworkPlayer player, bool relayed);
    int32_t GetPlayerSlotCount() const { return static_cast<int32_t>(m_UsedPlayerSlots.size()); }

    // ---- Views
    NetworkView* FindNetworkView(const NetworkViewID& viewID) const;
    // The same without the error line.
    NetworkView* LookupNetworkView(const NetworkViewID& viewID) const;
    NetworkViewID NextSceneViewID() const;
    NetworkViewID FixInvalidSceneViewID(const NetworkView& view, const NetworkViewID& viewID) const;
    NetworkPlayer OwnerOf(const NetworkViewID& viewID) const { return m_BatchPool.OwnerOf(viewID); }
    bool IsMine(const NetworkViewID& viewID) const { return OwnerOf(viewID) == m_OwnPlayer; }
    void AddSynchronizedView(ListNode<NetworkView>& node) { m_SynchronizedViews.PushBack(node); }
    void AddUnsynchronizedView(ListNode<NetworkView>& node) { m_UnsynchronizedViews.PushBack(node); }
    void AddToAllViews(ListNode<NetworkView>& node) { m_AllViews.PushBack(node); }

    // ---- Queries and settings
    bool IsServer() const { return m_Role == kServer; }
    bool IsClient() const { return m_Role == kClient; }
    Role GetRole() const { return static_cast<Role>(m_Role); }
    NetworkPlayer GetOwnPlayer() const { return m_OwnPlayer; }
    // The own peer's port while it is active, else 0.
    uint16_t GetOwnPort() const;
    bool IsPasswordProtected() const;
    SystemAddress GetServerAddress() const { return m_ServerAddress; }
    NetworkPeer& GetPeer() { return *m_Peer; }
    const ViewIDBatchPool& GetBatchPool() const { return m_BatchPool; }
    int32_t GetDebugLevel() const { return m_DebugLevel; }
    void SetDebugLevel(int32_t level) { m_DebugLevel = level; }
    float GetSendRate() const { return m_Sendrate; }
    void SetSendRate(float rate) { m_Sendrate = rate; }
    double GetLastSendTime() const { return m_LastSendTime; }
    uint32_t GetSendGroups() const { return m_SendGroups; }
    void SetSendGroups(uint32_t groups) { m_SendGroups = groups; }
    bool GetPacketIntake() const { return m_PacketIntake; }
    void SetPacketIntake(bool intake) { m_PacketIntake = intake; }
    int32_t GetLevelPrefix() const { return m_LevelPrefix; }
    void SetLevelPrefix(int32_t prefix) { m_LevelPrefix = prefix; }
    int32_t GetConnectionLimit() const { return m_ConnectionLimit; }
    int32_t GetViewIDReserve() const { return m_ViewIDReserve; }
    // The connect window of the kit (attempts and their spacing).
    void SetConnectOptions(const ConnectOptions& options) { m_ConnectOptions = options; }
    // Where a client's peer binds (null or "": every interface).
    void SetClientBindAddress(const std::string& address) { m_ClientBindAddress = address; }
    // The relay proxy: a client behind it marks its state packets, a server
    // reaches proxied players through it.
    bool IsProxyEnabled() const { return m_ProxyEnabled; }
    void SetProxyEnabled(bool enabled) { m_ProxyEnabled = enabled; }
    const SystemAddress& GetProxyAddress() const { return m_ProxyAddress; }
    void SetProxyAddress(const SystemAddress& address) { m_ProxyAddress = address; }
    // Sent to the proxy when connecting to it; never logged.
    void SetProxyPassword(const std::string& password) { m_ProxyPassword = password; }
    uint16_t GetRelayPort() const { return m_RelayPort; }
    const SystemAddress& GetFacilitatorAddress() const { return m_FacilitatorAddress; }
    void SetFacilitatorAddress(const SystemAddress& address) { m_FacilitatorAddress = address; }
    const SystemAddress& GetConnectionTesterAddress() const { return m_ConnectionTesterAddress; }
    void SetConnectionTesterAddress(const SystemAddress& address) { m_ConnectionTesterAddress = address; }
    void SetPreviousMasterServerAddress(const SystemAddress& address) { m_PreviousMasterServerAddress = address; }
    // NAT assisted: the punch-through client is attached to the peer.
    bool IsNATAssisted() const { return m_NATAssisted; }
    void SetNATAssisted(bool assisted);
    const NetworkGUID& GetNATTarget() const { return m_NATTarget; }
    NATPunchthroughClient* GetNATPunchthroughClient() { return m_NATPunchthrough; }

    // ---- The relay proxy, the facilitator and the connection tester
    // The stored address, resolved from the default host name when its binary
    // address is 0 (and `resolve` for the facilitator).
    SystemAddress ResolveFacilitatorAddress(bool resolve);
    SystemAddress ResolveProxyAddress();
    // A redirect to another facilitator.
    void ConnectToFacilitator(const SystemAddress& address);
    // A client reaching `target` through the facilitator: NAT assisted on,
    // the facilitator connected; the punch starts when it accepts. 0, or -3
    // when the kit refuses the connect.
    int ConnectThroughFacilitator(const NetworkGUID& target, const std::string& password);
    // Pings a NAT target's own address; its pong connects there. 0, or -3.
    int StartNATConnect(const NetworkGUID& target, const char* host, uint16_t port, const std::string& password);
    bool IsNATConnectPending() const { return m_NATConnectPending; }
    // Starts a test against the tester address: mode 1 the NAT type, any
    // other positive mode reachability. False when its peer cannot start.
    bool StartConnectionTest(int mode);
    ConnectionTester* GetConnectionTester() { return m_ConnectionTester; }
    int32_t GetConnectionTesterStatus() const { return m_ConnectionTesterStatus; }
    void DestroyConnectionTester();
    AssetToPrefab& GetAssetToPrefab() { return m_AssetToPrefab; }
    const std::map<int32_t, GUID>& GetPrefabToAsset() const { return m_PrefabToAsset; }

private:
    void SendToScripts(MessageIdentifier& message, int32_t value, bool hasValue = true);
    void OnStateUpdate(const NetworkPacket& packet);
    void OnConnectionAccepted(const NetworkPacket& packet);
    // `proxiedClient` null: a direct 131; else a 131 relayed in a 135.
    void OnIncomingConnection(const NetworkPacket& packet, const SystemAddress* proxiedClient, int32_t version);
    void OnDirectClientInit(const NetworkPacket& packet);
    void OnProxyMessage(const NetworkPacket& packet);
    void OnProxyInitReply(const NetworkPacket& packet);
    void OnNATEvent(const NetworkPacket& packet, int identifier);
    void OnPong(const NetworkPacket& packet);
    bool FromProxy(const SystemAddress& sender) const;
    void TakeNextPacket(NetworkPacket*& packet);
    void OnSetPlayerID(const NetworkPacket& packet);
    void OnConnectionNotice(const NetworkPacket& packet, int identifier);
    void OnFailedToConnect(int identifier, const char* format, const SystemAddress& sender);
    void OnRemoveRPCsPacket(const NetworkPacket& packet);
    void RemoveBufferedCall(size_t index);
    // What a replay writes of the buffered calls from `from` up to `end`
    // (sequences), as the buffer holds them now.
    size_t ReplayedBetween(uint64_t from, uint64_t end) const;
    // Whether a call of `bytes` from `sender` fits the caps (true for the
    // server's own); logs a cap the first time it stops a call.
    bool HasBufferRoom(NetworkPlayer sender, size_t bytes, const std::string& name);
    // The server's checks of a player's instantiation; false (with one line)
    // refuses it.
    bool AcceptInstantiate(const SystemAddress& sender, const NetworkInstantiateArgs& args, size_t bytes);
    // Whether each player a call of `group` from `sender` reaches has room
    // for `bytes` more in `sender`'s lane; false names (in `full`) one that
    // has none.
    bool HasRoomForAll(const SystemAddress& sender, int32_t group, size_t bytes, NetworkPlayer& full) const;
    // The prefab, or its component, that an instantiation names; null with
    // `failure` set to the error when there is none.
    Object* FindInstantiatedObject(const NetworkInstantiateArgs& args, const char*& failure) const;
    int32_t CountLiveInstantiated(NetworkPlayer player);
    bool IsClosedPeer(const SystemAddress& sender) const;
    void ForgetConduct(const SystemAddress& sender);
    void RunSendCycle();
    void RegisterBuiltinRPCs();
    void OnRequestViewIDBatch(const RPCParameters& parameters);
    void OnReceiveViewIDBatch(const RPCParameters& parameters);
    void VLog(int kind, int32_t line, const Object* context, const char* format, va_list args) const;
    // Once a minute at most: how many lines about peers the budgets held back.
    void ReportUnloggedPeerLines();

    // Serialized.
    int32_t m_DebugLevel = 0;
    float m_Sendrate = 15.0f;
    AssetToPrefab m_AssetToPrefab;
    std::map<int32_t, GUID> m_PrefabToAsset;

    NetworkPeer* m_Peer = nullptr;
    bool m_PacketIntake = true;
    double m_LastSendTime = -1.0;
    int32_t m_Role = kDisconnected;
    NetworkPlayer m_OwnPlayer = kNoPlayer;
    int32_t m_PlayerCounter = 0;
    int32_t m_ViewIDReserve = 100;
    int32_t m_LevelPrefix = 0;
    SystemAddress m_ServerAddress;
    std::string m_ConnectionPassword;
    List<NetworkView> m_SynchronizedViews;
    List<NetworkView> m_UnsynchronizedViews;
    List<NetworkView> m_AllViews;
    std::vector<NetworkPlayerRecord> m_Players;
    // The players by address and by number, made again after the list
    // changes (PlayersChanged): a message finds its sender at once.
    void PlayersChanged() { m_PlayersIndexed = false; }
    void IndexPlayers() const;
    mutable bool m_PlayersIndexed = false;
    mutable std::unordered_map<uint64_t, size_t> m_PlayerByAddress;
    mutable std::unordered_map<NetworkPlayer, size_t> m_PlayerByNumber;
    ViewIDBatchPool m_BatchPool;
    uint32_t m_SendGroups = 0;
    bool m_NATAssisted = false;
    NATPunchthroughClient* m_NATPunchthrough = nullptr;
    NetworkGUID m_NATTarget;
    SystemAddress m_FacilitatorAddress{0, 50005};
    bool m_NATConnectPending = false;
    int64_t m_NATConnectStart = 0;
    // Only a pong from here completes the pending connect.
    SystemAddress m_NATPingAddress;
    int m_StrayPongLines = 0;
    uint16_t m_RelayPort = 0;
    ConnectionTester* m_ConnectionTester = nullptr;
    // Events the punch-through client made from its probes.
    std::vector<NetworkPacket> m_PluginEvents;
    SystemAddress m_PreviousMasterServerAddress;
    SystemAddress m_PreviousFacilitatorAddress;
    std::vector<bool> m_UsedPlayerSlots;
    int32_t m_ConnectionTesterStatus = -1;
    SystemAddress m_ConnectionTesterAddress{0, 10737};
    int32_t m_ConnectionLimit = 0;
    SystemAddress m_ProxyAddress{0, 10746};
    bool m_ProxyEnabled = false;
    std::string m_ProxyPassword;
    Thread m_PingThread;
    std::deque<PingTime*> m_PingQueue;
    ConnectOptions m_ConnectOptions;
    std::string m_ClientBindAddress;
    std::vector<StoredRPCCall> m_RPCBuffer;
    uint64_t m_NextBufferSequence = 0;
    struct BufferUse
    {
        size_t calls = 0;
        size_t bytes = 0;
        bool capLogged = false;
    };
    // By the sender's binary address.
    std::map<uint32_t, BufferUse> m_BufferUse;
    // Every player's buffered calls together.
    BufferUse m_PlayersBufferUse;
    int32_t m_MaxInstantiatedPerPlayer = kDefaultMaxInstantiatedPerPlayer;
    double m_IncomingSecondsPerFrame = kIncomingSecondsPerFrame;
    // The root objects each player instantiated here (instance IDs; those
    // since destroyed are dropped when counted).
    std::map<NetworkPlayer, std::vector<int32_t>> m_Instantiated;
    struct PeerConduct
    {
        int refusals = 0;
        // Closed for its conduct: what it still sent is dropped unheard.
        bool closed = false;
    };
    // By the sender's address and port; a new connection starts afresh.
    std::map<uint64_t, PeerConduct> m_PeerConduct;
    PeerConduct& Conduct(const SystemAddress& sender);
    NetworkLogBudget m_LogBudget;
    size_t m_ScriptRPCsRegistered = 0;
    // Whose doing the sends are, and what they are about (the scopes above).
    SystemAddress m_Cause;
    SendSubject m_Subject;
};

// The names of script methods carrying the RPC attribute, as the scripting
// layer reports them (any thread); every network manager registers them.
void AddScriptRPCName(const char* name);
// The names from index `first` on.
std::vector<std::string> GetScriptRPCNames(size_t first);

NetworkManager* GetNetworkManagerOrNull();

// "a.b.c.d:port", as log lines show an address.
std::string NetworkAddressToString(const SystemAddress& address);
