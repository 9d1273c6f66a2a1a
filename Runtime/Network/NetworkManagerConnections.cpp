// The network manager's connections: starting a server or a client, ending
// them, the direct handshake (14, 131, 129), the connection notices (17, 19,
// 20) and the failures to connect. The relay proxy's and NAT's share of the
// handshake is in NetworkManagerProxyNAT.cpp.
#include "Runtime/Network/NetworkManager.h"

#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Network/ConnectionTester.h"
#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/NATPlugins.h"
#include "Runtime/Network/Kit/Packets.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Network/NetworkManagerInternal.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Utilities/LogAssert.h"

// ---- Starting and ending

int NetworkManager::InitializeServer(int connections, uint16_t port, const char* bindAddress)
{
    // A negative count becomes zero before it is both passed to Startup and kept as
    // m_ConnectionLimit. With a limit of 0 the server still starts, but OnIncomingConnection turns
    // each newcomer away, since 0 >= 0.
    if (connections < 0)
        connections = 0;
    // Nothing of the manager's own state is touched until the peer has started, so a failed start
    // leaves role, number and limit as they were.
    if (!m_Peer->Startup(connections, connections, bindAddress, port))
    {
        LogError(nullptr, "Failed to initialize network interface. Is the listen port already in use?");
        return -1;
    }
    // Role, number, limit and ID pool are set before scripts are told, so a handler of
    // kOnServerInitialized already finds a running server.
    m_Role = kServer;
    m_OwnPlayer = 0;
    m_ConnectionLimit = connections;
    // The batch size is kept. The last two arguments are the server's number and this peer's own,
    // as in OnSetPlayerID; on a server both are 0.
    m_BatchPool.Configure(m_BatchPool.GetBatchSize(), m_ViewIDReserve, 0, 0);
    LogInfo(nullptr, "Running as server. Player ID is 0.");
    SendToScripts(kOnServerInitialized, 0);
    // A server reachable through NAT punch-through or the relay proxy keeps
    // a connection to each; their answers arrive as packets.
    if (m_NATAssisted)
    {
        const SystemAddress facilitator = ResolveFacilitatorAddress(true);
        m_NATPunchthrough->SetFacilitator(facilitator);
        // A binaryAddress of 0 means the facilitator did not resolve, and the short circuit then
        // skips Connect. Either failure is only logged: the server goes on without the facilitator
        // and still returns 0.
        if (facilitator.binaryAddress == 0 || !m_Peer->Connect(facilitator, nullptr, 0, m_ConnectOptions))
            LogError(nullptr, "Failed to connect to NAT facilitator at %s\n",
                     NetworkAddressToString(facilitator).c_str());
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

// Returns 0 once a request is under way, not once connected; -2 means the proxy could not be
// asked, -3 that the peer did not start or the direct request failed. The role stays unchanged
// here: OnConnectionAccepted answers the acceptance with the client init, and OnSetPlayerID makes
// this peer a client when its number arrives.
int NetworkManager::Connect(const char* host, uint16_t port, const std::string& password)
{
    // The punch-through client is for the facilitator's connects only.
    SetNATAssisted(false);
    // A peer that is already active is reused, so a Connect after DropServerConnection, which
    // leaves the peer up, does not start it again.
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
        // The connection goes to the proxy, so the server's address has to be noted now:
        // OnConnectionAccepted writes it into the proxy's init, and OnSetPlayerID refuses a number
        // while it is unassigned.
        if (ResolveSystemAddress(host, port, server))
            m_ServerAddress = server;
        // Kept for the init the proxy relays; never logged.
        if (!password.empty())
            m_ConnectionPassword = password;
    }
    else
    {
        // No server address is stored on this path; OnConnectionAccepted takes it from whoever
        // accepts.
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

// Ends either role and returns the manager to its unconnected state, whatever it was doing. All of
// the session's state goes in both cases; fullReset adds only the clearing of the password asked
// of incoming connections.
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
    // Runs while m_Role still holds the old role, which is cleared only below, and after the peer
    // has shut down. A server's scripts get the same message as a client's; a peer with neither
    // role sends none.
    if (m_Role == kServer || m_Role == kClient)
        SendToScripts(kOnDisconnectedFromServer, kPacketDisconnectionNotification);
    if (fullReset)
        m_Peer->SetIncomingPassword(nullptr, 0);
    m_Players.clear();
    // Follows each addition to or removal from m_Players in these methods; a new place that
    // changes the list needs it too.
    PlayersChanged();
    m_Role = kDisconnected;
    m_PacketIntake = true;
    m_SendGroups = 0;
    m_LevelPrefix = 0;
    m_ServerAddress = kUnassignedSystemAddress;
    m_ConnectionPassword.clear();
    m_OwnPlayer = kNoPlayer;
    // Numbers start from 1 again after this, so what is kept by player number must go in the same
    // pass. Were m_Instantiated left, the next player 1 would have the former player 1's live
    // objects counted against its limit.
    m_PlayerCounter = 0;
    m_NATConnectPending = false;
    m_LastSendTime = -1.0;
    m_UsedPlayerSlots.clear();
    m_RPCBuffer.clear();
    m_BufferUse.clear();
    m_PlayersBufferUse = BufferUse();
    m_Instantiated.clear();
    m_PeerConduct.clear();
    m_LogBudget.Clear();
    m_StrayPongLines = 0;
    // The views outlive the connection, so each is made ready for another one: its initial state
    // counts as unsent again, and its owner's binaryAddress is zeroed while the rest of that
    // address is kept.
    for (ListNode<NetworkView>* node = m_AllViews.begin(); node != m_AllViews.end(); node = node->GetNext())
    {
        NetworkView& view = *node->GetData();
        view.ClearInitialStateSent();
        SystemAddress owner = view.GetOwnerAddress();
        owner.binaryAddress = 0;
        view.SetOwnerAddress(owner);
    }
}

// The lighter ending, for a client whose server is already gone: the peer stays active, and the
// buffers, own number and server address are left for Disconnect to clear. Scripts hear of it
// before the role and the player list change.
void NetworkManager::DropServerConnection(int reason)
{
    SendToScripts(kOnDisconnectedFromServer, reason);
    m_Role = kDisconnected;
    m_Players.clear();
    PlayersChanged();
}

void NetworkManager::OnClientDisconnected(const SystemAddress& address)
{
    const NetworkPlayer player = GetPlayerNumber(address);
    if (player == kNoPlayer)
    {
        // A connection that never became a player: its line is its address's.
        if (MayLogAboutPeer(address))
            LogError(nullptr, "A client which was not in the connected player list disconnected. ???");
        return;
    }
    // Marked before scripts run, because the record stays in the list during their handler and
    // this flag is what tells it from a player who is staying.
    for (NetworkPlayerRecord& record : m_Players)
        if (record.playerNumber == player)
            record.disconnecting = true;
    SendToScripts(kOnPlayerDisconnected, player);
    // Scripts may have changed the list: find the record again.
    for (size_t i = 0; i < m_Players.size(); ++i)
    {
        // Matched by number, as positions may have shifted. If the handler itself removed the
        // record, for instance through Disconnect, the loop finds nothing and frees no slot.
        if (m_Players[i].playerNumber != player)
            continue;
        const int32_t slot = m_Players[i].playerSlot;
        // A slot outside the table is left alone: with 4 entries, -1 and 4 are both skipped.
        // Unlike the slot, the player's number is not given back.
        if (slot >= 0 && static_cast<size_t>(slot) < m_UsedPlayerSlots.size())
            m_UsedPlayerSlots[slot] = false;
        m_Players.erase(m_Players.begin() + static_cast<std::ptrdiff_t>(i));
        PlayersChanged();
        break;
    }
    // Its objects stay; its buffered calls stay counted against its address.
    m_Instantiated.erase(player);
    // A connection closed for its conduct stays known until its packets
    // already queued have been dropped.
    if (!IsClosedPeer(address))
        ForgetConduct(address);
}

// The format is expanded with one argument, the sender's address as text, so callers must pass
// fixed text with a single %s. The identifier reaches scripts unchanged as the reason.
void NetworkManager::OnFailedToConnect(int identifier, const char* format, const SystemAddress& sender)
{
    LogError(nullptr, format, NetworkAddressToString(sender).c_str());
    SendToScripts(kOnFailedToConnect, identifier);
}

// What follows an acceptance depends on who accepted. The facilitator leads a client on to
// punch-through, the proxy gets a server's registration, and otherwise this peer is a client and
// sends its init, directly or by way of the proxy.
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
            // Only the facilitator is connected so far, not the game server, so the method returns
            // before the client init below could be sent to the wrong peer.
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
        // This is the address Connect noted, not the sender's: the sender here is not the server
        // the client wants to reach.
        init.server = m_ServerAddress;
        init.hasPassword = !m_ConnectionPassword.empty();
        init.password = m_ConnectionPassword;
        init.natAssisted = m_NATAssisted;
        BitStream stream;
        WriteProxyClientInit(stream, init);
        sent =
            m_Peer->Send(stream, PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0, m_ProxyAddress, false);
        LogInfo(nullptr, "Sending init req. to %s, relayed through proxy",
                NetworkAddressToString(m_ServerAddress).c_str());
    }
    else
    {
        BitStream init;
        WriteClientInit(init);
        sent = m_Peer->Send(init, PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0, sender, false);
        // The peer that accepted becomes the server, and OnSetPlayerID will take a player number
        // from this address alone.
        m_ServerAddress = sender;
    }
    if (!sent)
        LogError(nullptr, "Failed to send client init to server.");
    LogInfo(nullptr, "Connected to %s\n", senderText.c_str());
}

// The null proxied client tells OnIncomingConnection that the packet's sender is the newcomer
// itself, so the reply needs no relay header.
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

// Admits a newcomer as a player. The refusals come first, so that a refused one uses up no number,
// slot or batch; then the record is added, the init is sent, the buffered calls follow, and
// scripts hear last.
void NetworkManager::OnIncomingConnection(const NetworkPacket& packet, const SystemAddress* proxiedClient,
                                          int32_t version)
{
    const SystemAddress& replyTo = packet.systemAddress;
    // For a proxied client the two addresses differ: replies travel to the proxy, while the
    // record, the duplicate check and the refusals belong to the client behind it.
    const SystemAddress& sender = proxiedClient ? *proxiedClient : packet.systemAddress;
    // A player number is spent only once per connection, and only by a server.
    if (!IsServer())
    {
        if (MayLogAboutPeer(sender, 1))
            LogInfo(nullptr, "Client initialisation from %s ignored: this peer is not a server.",
                    NetworkAddressToString(sender).c_str());
        // Counted even when the log budget has suppressed the line above.
        CountRefusal(sender);
        return;
    }
    if (FindPlayer(sender))
    {
        if (MayLogAboutPeer(sender, 1))
            LogInfo(nullptr, "Client initialisation from %s ignored: it is already a player.",
                    NetworkAddressToString(sender).c_str());
        CountRefusal(sender);
        return;
    }
    // The server has no record of itself in m_Players, so the limit counts remote players only:
    // with a limit of 2, the third newcomer meets 2 >= 2 and is turned away.
    if (static_cast<int32_t>(m_Players.size()) >= m_ConnectionLimit)
    {
        // A well-behaved peer may find the server full: logged, not held against it.
        if (MayLogAboutPeer(sender, 1))
            LogInfo(nullptr, "Client initialisation from %s ignored: the server holds its most players.",
                    NetworkAddressToString(sender).c_str());
        return;
    }
    // Incremented before use, so from a counter of 0 the first player is 1 and 0 remains the
    // server's own number.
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
        // Has to be the first thing in the reply, as WritePlayerInit appends to the same stream
        // further down.
        WriteProxyRelayHeader(reply, sender);
    }
    m_Players.push_back(record);
    PlayersChanged();

    PlayerInit init;
    init.serverPlayer = m_OwnPlayer;
    init.player = player;
    init.batchSize = static_cast<uint32_t>(m_BatchPool.GetBatchSize());
    const int32_t count = ViewIDBatchPool::BatchCountForReserve(m_ViewIDReserve, m_BatchPool.GetBatchSize());
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t batch = m_BatchPool.GrantBatch(player);
        // A negative result means no batch was granted. Stopping here keeps -1 from being cast to
        // 4294967295 and sent as a batch; the newcomer gets the batches granted so far, perhaps
        // none.
        if (batch < 0)
            break;
        init.batches.push_back(static_cast<uint32_t>(batch));
    }
    LogDebug(nullptr, "Allocated %d batches of size %d for player %d", static_cast<int>(init.batches.size()),
             m_BatchPool.GetBatchSize(), player);
    if (WritePlayerInit(reply, init) &&
        m_Peer->Send(reply, PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0, replyTo, false))
        LogInfo(nullptr, "Sent initalization to player %d", player);
    else if (MayLogAboutPeer(replyTo))
        // The newcomer's doing (a connection already gone, or one whose own
        // bound is full): its address's budget, like any line about a peer.
        LogError(nullptr, "Failed to send initialization message to new client");

    // Comes after the init, so the newcomer is sent its number and batches before the calls
    // buffered earlier. What scripts send from their handler comes after that backlog.
    SendBufferedRPCs(record);
    SendToScripts(kOnPlayerConnected, player);
}

// The client's half of the handshake: checks that the init comes from the expected peer, takes
// over the number and ID batches, records the server as a player and only then becomes a client.
void NetworkManager::OnSetPlayerID(const NetworkPacket& packet)
{
    const SystemAddress& sender = packet.systemAddress;
    // Only the server this client connected to hands out its number, once;
    // behind the proxy, the proxy it connected to relays it.
    const bool expected = m_ProxyEnabled ? FromProxy(sender) : sender == m_ServerAddress;
    // IsClient makes a second init fail, so a number once taken is not replaced. The unassigned
    // test is needed behind the proxy, where expected looks only at the proxy and not at whether a
    // server was named.
    if (IsServer() || IsClient() || m_ServerAddress.IsUnassigned() || !expected)
    {
        if (MayLogAboutPeer(sender, 1))
            LogInfo(nullptr, "Player initialisation from %s ignored: not the server this peer is connecting to.",
                    NetworkAddressToString(sender).c_str());
        CountRefusal(sender);
        return;
    }
    BitStream stream(packet.GetData(), packet.GetLength());
    PlayerInit init;
    // The init is read into a local first, so a malformed one leaves number, pool and player list
    // unchanged.
    if (!ReadPlayerInit(stream, init))
    {
        RefusePeerMessage(sender, nullptr, "Malformed player initialisation from %s ignored.",
                          NetworkAddressToString(sender).c_str());
        return;
    }
    m_OwnPlayer = init.player;
    // The server's batch size replaces this peer's own, since a batch number means the same IDs on
    // both sides only if the sizes agree. It is set before the batches are added.
    m_BatchPool.Configure(static_cast<int32_t>(init.batchSize), m_ViewIDReserve, init.serverPlayer, init.player);
    for (uint32_t batch : init.batches)
        m_BatchPool.AddReceivedBatch(batch);

    NetworkPlayerRecord server;
    server.playerNumber = init.serverPlayer;
    server.playerSlot = 0;
    server.address = sender;
    server.guid = packet.guid.ToString();
    m_Players.push_back(server);
    PlayersChanged();

    // Set once number, pool and server record are in place, and before scripts are told, so their
    // handler can already act as a client.
    m_Role = kClient;
    // All 32 bits on: every group from 0 to 31 is sent. Disconnect sets the mask back to 0.
    m_SendGroups = 0xFFFFFFFFu;
    // From here on the proxy's address stands for the server's, as the connection runs through it.
    // It must wait until now, because the init sent to the proxy needed the real one.
    if (m_ProxyEnabled)
        m_ServerAddress = m_ProxyAddress;
    SendToScripts(kOnConnectedToServer, 0, false);
    LogInfo(nullptr, "Set player ID to %d\n", init.player);
}

// The order of the tests matters: tester, master server, facilitator and proxy are sorted out
// first, so that what reaches the end is a player's connection or a client's server.
void NetworkManager::OnConnectionNotice(const NetworkPacket& packet, int identifier)
{
    const SystemAddress& sender = packet.systemAddress;
    if (identifier == kPacketNewIncomingConnection)
    {
        // A new connection from this address and port starts afresh.
        ForgetConduct(sender);
        // Tested before the role, because a peer that is not a server would otherwise refuse the
        // very connection that proves it reachable.
        if (sender == m_ConnectionTesterAddress && m_ConnectionTester)
        {
            m_ConnectionTesterStatus = ConnectionTester::kReachedByTester;
            m_ConnectionTester->MarkReachable();
            return;
        }
        if (IsServer())
        {
            // A connection is not yet a player: it gets a number only when its client init reaches
            // OnIncomingConnection.
            LogInfo(nullptr, "New connection established (%s)", NetworkAddressToString(sender).c_str());
        }
        else
        {
            m_Peer->RefuseConnection(sender);
            if (MayLogAboutPeer(sender))
                LogError(nullptr, "New incoming connection but not a server.");
        }
        return;
    }
    // 19 and 20.
    if (sender == m_ConnectionTesterAddress)
        return;
    // Connections to helpers since replaced; without this their closing would go on to
    // OnClientDisconnected and be logged as an unknown client.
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
        // A client behind the proxy reaches its server only through it: with
        // the proxy gone the server is gone too, so the client ends its side
        // as for a lost server (role 0, no players) rather than only telling
        // scripts. Left a client, it would go on sending its states and calls
        // into a closed connection (each send failing) and would count as
        // connected to a server it can no longer reach.
        if (IsClient())
            DropServerConnection(identifier);
        return;
    }
    if (IsServer())
    {
        // A player's leaving is logged whatever the budget; other addresses must have budget left.
        // The line has to come before OnClientDisconnected, which erases the record that
        // GetPlayerNumber reads.
        if (FindPlayer(sender) || MayLogAboutPeer(sender, 1))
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
