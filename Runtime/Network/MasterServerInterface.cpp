/*
 * Registers a running game with a master server and fetches lists of other games from it. Host
 * rows travel over the NetworkManager's peer, list queries over a separate m_QueryPeer, and
 * replies of both kinds are handled in ProcessPackets. A request made without a connection starts
 * one and stops; the acceptance packet then runs it again from the stored game type, name and
 * comment. NetworkUpdate must be called regularly: it sends the timed host updates, closes an idle
 * query peer and drains that peer's packets.
 */
#include "Runtime/Network/MasterServerInterface.h"

#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/PacketIdentifiers.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkUtility.h"
#include "Runtime/Utilities/Clock.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

VELTO_IMPLEMENT_CLASS(MasterServerInterface)

namespace
{
const char kMasterServerSource[] = "Runtime/Network/MasterServerInterface";
// The master server's host name while no address is set: this machine, so
// that nothing leaves it unless an address is given.
const char kDefaultMasterServerHost[] = "127.0.0.1";
const ConnectOptions kMasterServerConnectOptions{12, 500};

std::string MasterServerFormat(const char* format, va_list args)
{
    // Longer text is cut to 4095 characters; vsnprintf ends it with a zero either way.
    char buffer[4096];
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    return buffer;
}

void MasterServerError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = MasterServerFormat(format, args);
    va_end(args);
    LogMessageString(text, 0, kMasterServerSource, 0, kLogEngineError, 0, 0);
}

void SendMasterServerMessage(MessageIdentifier& message, int32_t value)
{
    MessageData data = MessageData::FromInt(value);
    SendMessageToAllGameObjects(message, data);
}

// A numeric cell as an int32; anything absent, of another type or out of
// range (the reply comes from the network) reads as 0 or the nearest bound.
int32_t MasterServerCellInt(const DatabaseCell& cell)
{
    if (!cell.present || cell.type != DatabaseCellType::kNumeric || std::isnan(cell.number))
        return 0;
    // The bounds are tested before the cast because converting an out-of-range double to an
    // integer is undefined. A cell of 3e9 reads as 2147483647, and 3.9 as 3.
    if (cell.number >= 2147483647.0)
        return 2147483647;
    if (cell.number <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int32_t>(cell.number);
}

bool MasterServerCellIs(const DatabaseCell& cell, DatabaseCellType type)
{
    return cell.present && cell.type == type;
}

int64_t MasterServerNow()
{
    // Whole seconds, so every interval compared against this clock moves in steps of one second.
    return static_cast<int64_t>(std::floor(GetTimeSinceStartup()));
}

// The order must match the values built in FillHostRecord, which pairs name and value by index. In
// a host list reply the same columns sit four cells later: "Game name" is column 1 here and cell 5
// in OnHostList.
const char* const kHostColumnNames[MasterServerInterface::kHostColumns] = {
    "NAT", "Game name", "Connected players", "Player limit", "Password protected", "IP address", "Port", "Comment"};
} // namespace

MasterServerInterface* GetMasterServerInterfaceOrNull()
{
    return GetManagerOfClassOrNull<MasterServerInterface>(kMasterServerInterface);
}

MasterServerInterface::MasterServerInterface(BaseAllocator* allocator, int32_t mode)
    : GlobalGameManager(allocator, mode)
{
    // The peer is only created here; QueryHostList starts it when a query first needs it.
    m_QueryPeer = CreateNetworkPeer(GetClockSource());
    // Starts the idle clock NetworkUpdate uses at construction, not at zero.
    m_LastQueryTime = MasterServerNow();
}

MasterServerInterface::~MasterServerInterface()
{
    if (m_QueryPeer)
        DestroyNetworkPeer(m_QueryPeer);
}

void MasterServerInterface::ResetSettings()
{
    if (m_QueryPeer)
        m_QueryPeer->Shutdown(100);
    m_HostList.clear();
    // An address of 0 means none is set; ResolveMasterServerAddress fills it in on first use. This
    // differs from kUnassignedSystemAddress, whose bits are all ones.
    m_MasterServerAddress = SystemAddress{0, kDefaultPort};
    m_GameType.clear();
    m_GameName.clear();
    m_Comment.clear();
    // -1 means the master server has given no row identifier, which makes SendHostUpdate send a
    // row without one.
    m_HostIdentifier = -1;
    m_RegistrationConnecting = false;
    m_QueryPending = false;
    m_UpdatePending = false;
    m_Registered = false;
    m_UpdateInterval = kDefaultUpdateInterval;
    m_ServerNotCounted = false;
}

void MasterServerInterface::LogInfo(const char* format, ...) const
{
    NetworkManager* manager = GetNetworkManagerOrNull();
    if (!manager)
        return;
    va_list args;
    va_start(args, format);
    const std::string text = MasterServerFormat(format, args);
    va_end(args);
    // The text is already formatted, so it goes through "%s"; passed as the format itself, a
    // percent sign in a game name or address would be expanded again.
    manager->LogInfo(nullptr, "%s", text.c_str());
}

void MasterServerInterface::LogDebug(const char* format, ...) const
{
    NetworkManager* manager = GetNetworkManagerOrNull();
    if (!manager)
        return;
    va_list args;
    va_start(args, format);
    const std::string text = MasterServerFormat(format, args);
    va_end(args);
    manager->LogDebug(nullptr, "%s", text.c_str());
}

// Builds the row describing this game and stores it in m_HostRecord. True means the row differs
// from the stored one; false means it is the same or there is no manager. Storing counts as having
// sent, so call this only when the row can go out right after.
bool MasterServerInterface::FillHostRecord()
{
    NetworkManager* manager = GetNetworkManagerOrNull();
    if (!manager)
        return false;
    char addresses[kInterfaceAddressBufferSize] = {};
    const int count = GetNetworkInterfaceAddresses(addresses);
    if (count <= 0)
        MasterServerError("Could not retreive internal IP address. Host registration failed.");
    // Each address takes one fixed-size slot, so two addresses make a block of 32 bytes. With no
    // address the cell holds an empty block.
    const size_t addressBytes = count > 0 ? static_cast<size_t>(count) * kInterfaceAddressSlotSize : 0;
    // The server itself takes a place as a player unless m_ServerNotCounted is set: 3 players
    // under a limit of 8 are listed as 4 of 9, or as 3 of 8 when it is not counted.
    const int32_t self = m_ServerNotCounted ? 0 : 1;

    DatabaseCell values[kHostColumns] = {
        DatabaseCell::Numeric(manager->IsNATAssisted() ? 1 : 0),
        DatabaseCell::Text(m_GameName),
        DatabaseCell::Numeric(static_cast<double>(manager->GetPlayers().size()) + self),
        DatabaseCell::Numeric(static_cast<double>(manager->GetConnectionLimit()) + self),
        DatabaseCell::Numeric(manager->GetPeer().GetIncomingPassword().empty() ? 0 : 1),
        DatabaseCell::Binary(std::vector<uint8_t>(addresses, addresses + addressBytes)),
        DatabaseCell::Numeric(manager->GetOwnPort()),
        DatabaseCell::Text(m_Comment),
    };
    // A record of another size, such as the empty one OnRedirect leaves, always counts as changed.
    // The size test also keeps the loop's indexes in range.
    bool unchanged = m_HostRecord.size() == kHostColumns;
    for (size_t i = 0; unchanged && i < kHostColumns; ++i)
        unchanged = m_HostRecord[i].cell == values[i];
    if (unchanged)
        return false;
    m_HostRecord.resize(kHostColumns);
    for (size_t i = 0; i < kHostColumns; ++i)
        m_HostRecord[i] = DatabaseNamedCell{kHostColumnNames[i], std::move(values[i])};
    return true;
}

void MasterServerInterface::ResolveMasterServerAddress()
{
    // An address already set is kept. After a failed lookup it stays 0, so the next request tries
    // the lookup again.
    if (m_MasterServerAddress.binaryAddress != 0)
        return;
    SystemAddress resolved;
    if (!ResolveSystemAddress(kDefaultMasterServerHost, m_MasterServerAddress.port, resolved))
    {
        MasterServerError("Cannot resolve master server address, you must be connected to the internet before using "
                          "it or set the address to something accessible to you.");
        return;
    }
    m_MasterServerAddress = resolved;
}

// Tells whether the manager's peer is connected to the master server and starts a connection if
// not. On false the caller must stop: either the attempt is under way and ProcessPackets resumes
// the registration once it is accepted, or it failed and scripts have been told.
bool MasterServerInterface::EnsureMasterConnection()
{
    ResolveMasterServerAddress();
    NetworkManager* manager = GetNetworkManagerOrNull();
    if (manager && manager->GetPeer().IsActive() && manager->GetPeer().IsConnected(m_MasterServerAddress))
        return true;
    ConnectToMasterServer();
    return false;
}

void MasterServerInterface::ConnectToMasterServer()
{
    NetworkManager* manager = GetNetworkManagerOrNull();
    if (!manager || !manager->GetPeer().Connect(m_MasterServerAddress, nullptr, 0, kMasterServerConnectOptions))
    {
        MasterServerError("Internal error while attempting to connect to master server\n");
        SendMasterServerMessage(kOnFailedToConnectToMasterServer, -5);
        // Nothing is under way: marking it would block every later registration.
        return;
    }
    const std::string address = NetworkAddressToString(m_MasterServerAddress);
    LogInfo("Attempting to connect to master server at %s", address.c_str());
    // Connect only begins the attempt; its outcome arrives later as a packet. Until then this flag
    // holds back RegisterHost and the timed updates, and it tells ProcessPackets to register on
    // acceptance.
    m_RegistrationConnecting = true;
}

// Shared by both peers, so queries and row changes go out with the same priority and reliable,
// ordered delivery.
bool MasterServerInterface::SendRequest(NetworkPeer& peer, const BitStream& request)
{
    return peer.Send(request, PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0, m_MasterServerAddress,
                     false);
}

// Sends m_HostRecord as it stands, so FillHostRecord must have run before. With `withIdentifier`
// the request names the existing row; without it the server is given no row to match.
void MasterServerInterface::SendUpdateRow(bool withIdentifier)
{
    NetworkManager* manager = GetNetworkManagerOrNull();
    if (!manager)
        return;
    DatabaseUpdateRow request;
    std::memcpy(request.version, m_ProtocolVersion, sizeof(request.version));
    request.table = m_GameType;
    request.mode = 1;
    request.hasRowIdentifier = withIdentifier;
    // With no row yet, -1 becomes 4294967295 here; hasRowIdentifier tells whether the field
    // counts.
    request.rowIdentifier = static_cast<uint32_t>(m_HostIdentifier);
    request.cells = m_HostRecord;
    BitStream stream;
    if (WriteDatabaseUpdateRow(stream, request))
        SendRequest(manager->GetPeer(), stream);
}

// Checks the request, stores the names and sends a full row. It may run twice for one
// registration: the first pass can end at the connection step, and ProcessPackets then calls it
// again with the stored members. The arguments may therefore be the members themselves, which the
// assignments below allow.
void MasterServerInterface::RegisterHost(const std::string& gameType, const std::string& gameName,
                                         const std::string& comment)
{
    const int64_t now = MasterServerNow();
    // Ignores calls within two seconds of the last host update, without an event: after one at
    // second 10, second 11 is refused and second 12 passes.
    if (m_RegistrationConnecting || now - 2 < m_LastHostUpdateTime)
        return;
    if (gameType.empty())
    {
        MasterServerError("Empty game type given during host registration, aborting");
        SendMasterServerMessage(kOnMasterServerEvent, kMasterServerEmptyGameType);
        return;
    }
    if (gameName.empty())
    {
        MasterServerError("Empty game name given during host registration, aborting");
        SendMasterServerMessage(kOnMasterServerEvent, kMasterServerEmptyGameName);
        return;
    }
    NetworkManager* manager = GetNetworkManagerOrNull();
    if (!manager || manager->GetOwnPort() == 0)
    {
        MasterServerError("It's not possible to register a host until it is running.");
        SendMasterServerMessage(kOnMasterServerEvent, kMasterServerNoServerRunning);
        return;
    }
    // Stored before the connection check, because the run after acceptance takes its arguments
    // from these members.
    m_GameType = gameType;
    m_GameName = gameName;
    m_Comment = comment;
    if (!EnsureMasterConnection())
        return;
    // The result is ignored on purpose: a registration goes out even when the row has not changed.
    // The log line below relies on this call having filled the cells it indexes.
    FillHostRecord();
    m_LastHostUpdateTime = now;
    SendUpdateRow(false);
    LogDebug("Sent host registration to master server, registering a %sNAT assisted game as\n \"%s\", %d, %d, %s, "
             "\"%s\"",
             manager->IsNATAssisted() ? "" : "non-", m_GameName.c_str(), static_cast<int>(m_HostRecord[2].cell.number),
             static_cast<int>(m_HostRecord[3].cell.number),
             m_HostRecord[4].cell.number != 0 ? "password protected" : "not password protected", m_Comment.c_str());
    m_Registered = true;
}

// Sends the row again if something in it changed. Called by NetworkUpdate on a timer, and by
// ProcessPackets and OnRedirect when the master server connection has to be set up again.
void MasterServerInterface::SendHostUpdate()
{
    if (m_UpdatePending)
    {
        LogInfo("Still waiting for a master server reponse to another host update, ignoring this update.");
        return;
    }
    // The connection is tested first because FillHostRecord stores the new row as the current one.
    // The other way round, a change found while disconnected would be stored, look unchanged next
    // time and not be sent.
    if (!EnsureMasterConnection() || !FillHostRecord())
        return;
    // Reached only when a row goes out. While nothing changes the time stays old, so once the
    // interval has passed each NetworkUpdate compares the row again and the first change is sent
    // at once.
    m_LastHostUpdateTime = MasterServerNow();
    if (m_HostIdentifier == -1)
    {
        SendUpdateRow(false);
        LogInfo("Sent new host update to master server");
    }
    else
    {
        SendUpdateRow(true);
        LogInfo("Sent host update to master server with identifier %d", m_HostIdentifier);
    }
    // Turns the timed updates back on after a lost connection or a redirect has cleared the flag.
    m_Registered = true;
}

// Asks for the games of one type, or starts the connection needed to ask. The answer comes later
// through OnHostList; with no connection yet, ProcessPackets calls this again once the peer is
// accepted.
void MasterServerInterface::QueryHostList(const std::string& gameType)
{
    // Set before any early return, so even a call that is turned away keeps NetworkUpdate from
    // closing the query peer as idle.
    m_LastQueryTime = MasterServerNow();
    if (m_QueryPending)
        return;
    if (gameType.empty())
    {
        MasterServerError("Empty game type given in QueryHostList(), aborting query.");
        return;
    }
    m_GameType = gameType;
    ResolveMasterServerAddress();
    if (m_QueryPeer->IsActive() && m_QueryPeer->IsConnected(m_MasterServerAddress))
    {
        DatabaseQueryTable request;
        std::memcpy(request.version, m_ProtocolVersion, sizeof(request.version));
        request.table = m_GameType;
        BitStream stream;
        if (WriteDatabaseQueryTable(stream, request))
            SendRequest(*m_QueryPeer, stream);
        return;
    }
    // One outgoing connection; the query peer takes none incoming.
    if (!m_QueryPeer->IsActive() && !m_QueryPeer->Startup(1, 0, nullptr, 0))
    {
        SendMasterServerMessage(kOnFailedToConnectToMasterServer, -2);
        return;
    }
    if (!m_QueryPeer->Connect(m_MasterServerAddress, nullptr, 0, kMasterServerConnectOptions))
    {
        // Spare connection slots mean the attempt itself failed, which scripts are told with -3.
        // With every slot taken only the log line is written.
        if (m_QueryPeer->GetNumberOfConnections() < m_QueryPeer->GetMaximumNumberOfPeers())
        {
            MasterServerError("Internal error while attempting to connect to master server.");
            SendMasterServerMessage(kOnFailedToConnectToMasterServer, -3);
        }
        else
        {
            MasterServerError("Internal error while connecting to master server. Too many connected peers.");
        }
        return;
    }
    // Set only once an attempt is under way. It turns away further queries until ProcessPackets
    // clears it, and marks that the query must be repeated on acceptance.
    m_QueryPending = true;
}

// Asks the master server to remove this game's row and forgets the registration. Without a
// connection no request is sent, but the local state is cleared all the same.
void MasterServerInterface::DropHostRow()
{
    if (NetworkManager* manager = GetNetworkManagerOrNull())
    {
        NetworkPeer& peer = manager->GetPeer();
        if (peer.IsActive() && peer.IsConnected(m_MasterServerAddress))
        {
            DatabaseRemoveRow request;
            std::memcpy(request.version, m_ProtocolVersion, sizeof(request.version));
            // The request needs the game type and identifier, so it is built before both are reset
            // below.
            request.table = m_GameType;
            request.rowIdentifier = static_cast<uint32_t>(m_HostIdentifier);
            BitStream stream;
            if (WriteDatabaseRemoveRow(stream, request))
                SendRequest(peer, stream);
        }
        // The registration client is no object of its own here: the requests
        // are plain messages on the manager's peer, so detaching it is nothing.
    }
    m_HostIdentifier = -1;
    m_GameType.clear();
    m_GameName.clear();
    m_Comment.clear();
    m_Registered = false;
}

// The peer object is kept, so a later QueryHostList can start it again.
void MasterServerInterface::CloseQueryPeer()
{
    if (m_QueryPeer && m_QueryPeer->IsActive())
        m_QueryPeer->Shutdown(200);
}

void MasterServerInterface::NetworkUpdate()
{
    if (!m_QueryPeer)
        return;
    const int64_t now = MasterServerNow();
    // The comparison is strict: with an interval of 60 and the last update at second 100, second
    // 160 is too early and 161 sends. An interval of 0 or below turns timed updates off.
    if (m_UpdateInterval > 0 && m_Registered && now - m_LastHostUpdateTime > m_UpdateInterval &&
        m_GameName.size() > 1 && !m_RegistrationConnecting)
        SendHostUpdate();
    if (!m_QueryPeer->IsActive())
        return;
    // A registered or registering game keeps the query peer open however long ago the last query
    // was.
    if (!m_Registered && !m_RegistrationConnecting && now - m_LastQueryTime > kQueryPeerIdleSeconds)
    {
        m_QueryPeer->Shutdown(50);
        return;
    }
    while (NetworkPacket* packet = m_QueryPeer->Receive())
    {
        // The query peer talks to the master server only.
        if (packet->systemAddress == m_MasterServerAddress)
            ProcessPackets(*packet);
        else
            LogInfo("Dropped a packet from %s on the master-server query connection",
                    NetworkAddressToString(packet->systemAddress).c_str());
        // Freed only after handling, since the handlers read directly from the packet's data.
        m_QueryPeer->DeallocatePacket(packet);
    }
}

// Dispatches on the packet's first byte. Connection results drive the pending flags: acceptance
// repeats whatever was waiting, while failures clear flags so that later calls are not turned
// away.
void MasterServerInterface::ProcessPackets(const NetworkPacket& packet)
{
    // An empty packet gets -1, which no byte can equal, and ends in the default case.
    const int identifier = packet.GetLength() ? packet.GetData()[0] : -1;
    const std::string sender = NetworkAddressToString(packet.systemAddress);
    switch (identifier)
    {
    case kPacketConnectionAccepted:
        LogInfo("Connected to master server at %s", sender.c_str());
        if (m_RegistrationConnecting)
        {
            // The registration stopped to connect; it runs again now.
            m_RegistrationConnecting = false;
            RegisterHost(m_GameType, m_GameName, m_Comment);
        }
        // Either peer's acceptance arrives here; the query waits for its own.
        if (m_QueryPending && m_QueryPeer->IsActive() && m_QueryPeer->IsConnected(m_MasterServerAddress))
        {
            m_QueryPending = false;
            QueryHostList(m_GameType);
        }
        if (m_UpdatePending)
        {
            m_UpdatePending = false;
            SendHostUpdate();
        }
        break;
    case kPacketConnectionAttemptFailed:
        MasterServerError("Failed to connect to master server at %s", sender.c_str());
        SendMasterServerMessage(kOnFailedToConnectToMasterServer, identifier);
        m_RegistrationConnecting = false;
        m_UpdatePending = false;
        // Stops the timed updates; a later successful RegisterHost or SendHostUpdate turns them on
        // again.
        m_Registered = false;
        break;
    case kPacketAlreadyConnected:
        MasterServerError("Already connected to the master server, the server probably hasn't cleaned up because of "
                          "an abrupt disconnection.");
        SendMasterServerMessage(kOnFailedToConnectToMasterServer, identifier);
        m_QueryPending = false;
        break;
    case kPacketDisconnectionNotification:
        LogInfo("Disconnected from master server");
        SendMasterServerMessage(kOnDisconnectedFromMasterServer, identifier);
        m_QueryPending = false;
        break;
    case kPacketConnectionLost:
        if (NetworkManager* manager = GetNetworkManagerOrNull(); manager && manager->IsServer())
        {
            LogInfo("Lost connection to master server, reconnecting and resending host info");
            // SendHostUpdate refuses to run while an update is pending, so the flags go first. If
            // the manager's peer is no longer connected, the call starts a new attempt, and its
            // acceptance registers the game again from the stored names.
            m_RegistrationConnecting = false;
            m_UpdatePending = false;
            m_Registered = false;
            SendHostUpdate();
            break;
        }
        MasterServerError("Connection with master server lost");
        SendMasterServerMessage(kOnDisconnectedFromMasterServer, identifier);
        m_QueryPending = false;
        break;
    case kPacketConnectionBanned:
        MasterServerError("Temporarily banned from the master server");
        SendMasterServerMessage(kOnFailedToConnectToMasterServer, identifier);
        break;
    case kMasterServerHostList: OnHostList(packet); break;
    case kMasterServerUnknownGameType: MasterServerError("Unkown game type"); break;
    case kMasterServerIncorrectPassword: MasterServerError("Incorrect master server password"); break;
    case kMasterServerRowIdentifier: OnRowIdentifier(packet); break;
    case kMasterServerRedirect: OnRedirect(packet); break;
    case kMasterServerMessage: OnMessage(packet); break;
    default: MasterServerError("Unknown message from master server (%s) %d", sender.c_str(), identifier); break;
    }
}

// Decides whether a malformed-data line may be written. OnHostList asks before each one, since a
// single reply can hold many bad rows. When the budget runs out, one closing notice is logged here
// and the caller stays silent.
bool MasterServerInterface::MayLogAboutMasterServer()
{
    switch (m_LogBudget.Take(m_MasterServerAddress.binaryAddress, GetTimeSinceStartup()))
    {
    case NetworkLogBudget::Verdict::kLog: return true;
    case NetworkLogBudget::Verdict::kSayFurther:
        MasterServerError("Further malformed data from the master server at %s is not logged for up to ten minutes.",
                          NetworkAddressToString(m_MasterServerAddress).c_str());
        return false;
    case NetworkLogBudget::Verdict::kQuiet: return false;
    }
    return false;
}

// Replaces m_HostList with the games in the reply, skipping incomplete rows, and then tells
// scripts. Rows are read by fixed cell positions.
void MasterServerInterface::OnHostList(const NetworkPacket& packet)
{
    LogInfo("Incoming host list query response from master server.");
    BitStream stream(packet.GetData(), packet.GetLength());
    // Skips the 8-bit packet identifier ProcessPackets has already read; the other handlers do the
    // same.
    stream.SetReadOffset(8);
    DatabaseTable table;
    const bool parsed = ReadDatabaseTable(stream, table);
    // Cleared even when the reply did not parse, so an old list is not taken for the answer to the
    // new query.
    m_HostList.clear();
    if (!parsed)
        return;
    size_t dropped = 0;
    for (const std::vector<DatabaseCell>& row : table.rows)
    {
        // The size test comes first and guards every index after it, so kReplyRowCells must cover
        // cell 12. Name, address block, port and identifier text are required; a missing count or
        // flag reads as 0, and a missing comment stays empty.
        const bool complete = row.size() >= kReplyRowCells && MasterServerCellIs(row[5], DatabaseCellType::kText) &&
                              MasterServerCellIs(row[9], DatabaseCellType::kBinary) && !row[9].binary.empty() &&
                              MasterServerCellInt(row[10]) != 0 && MasterServerCellIs(row[12], DatabaseCellType::kText);
        if (!complete)
        {
            if (MayLogAboutMasterServer())
                MasterServerError("Received malformed data in the host list from the master server\n");
            continue;
        }
        // One reply must not flood scripts with events or exhaust memory.
        if (m_HostList.size() == kMaxHosts)
        {
            ++dropped;
            continue;
        }
        HostData host;
        host.natAssisted = MasterServerCellInt(row[4]);
        // The type is not read from the row; each host gets the one held in m_GameType when the
        // reply arrives.
        host.gameType = m_GameType;
        host.gameName = row[5].text;
        host.connectedPlayers = MasterServerCellInt(row[6]);
        host.playerLimit = MasterServerCellInt(row[7]);
        host.passwordProtected = MasterServerCellInt(row[8]) != 0;
        host.port = MasterServerCellInt(row[10]);
        if (MasterServerCellIs(row[11], DatabaseCellType::kText))
            host.comment = row[11].text;
        host.identifierText = row[12].text;
        const std::vector<uint8_t>& block = row[9].binary;
        // Only whole slots are read, which keeps strnlen inside the block. A block of 32 bytes can
        // give two addresses; one of 40 is logged, and the host is still listed, without
        // addresses.
        if (block.size() % kInterfaceAddressSlotSize != 0)
        {
            if (MayLogAboutMasterServer())
                MasterServerError("Malformed data inside IP information packet. Size was %d",
                                  static_cast<int>(block.size()));
        }
        else
        {
            // A slot that starts with a zero byte ends the list, even if more slots follow.
            for (size_t at = 0; at < block.size() && block[at] != 0; at += kInterfaceAddressSlotSize)
            {
                // An entry fills its 16 bytes without a terminating zero at most.
                const char* entry = reinterpret_cast<const char*>(block.data() + at);
                host.ipAddresses.emplace_back(entry, strnlen(entry, kInterfaceAddressSlotSize));
            }
        }
        m_HostList.push_back(std::move(host));
    }
    if (dropped)
        MasterServerError("The host list from the master server held more than %d hosts; %d were dropped",
                          static_cast<int>(kMaxHosts), static_cast<int>(dropped));
    // Sent after the list is complete, one event per host kept, so an empty list sends none.
    for (size_t i = 0; i < m_HostList.size(); ++i)
        SendMasterServerMessage(kOnMasterServerEvent, kMasterServerHostListReceived);
}

void MasterServerInterface::OnRowIdentifier(const NetworkPacket& packet)
{
    BitStream stream(packet.GetData(), packet.GetLength());
    stream.SetReadOffset(8);
    uint32_t identifier = 0;
    if (!ReadMasterServerRowIdentifier(stream, identifier))
    {
        MasterServerError("Unknown message from master server (%s) %d",
                          NetworkAddressToString(packet.systemAddress).c_str(), kMasterServerRowIdentifier);
        return;
    }
    LogInfo("Received identifier %u from master server", identifier);
    SendMasterServerMessage(kOnMasterServerEvent, kMasterServerRegistrationSucceeded);
    // From now on SendHostUpdate names this row instead of sending one without an identifier.
    // Identifiers above 2147483647 are held as negative numbers and turn back into the same value
    // when cast for a request: 4000000000 is held as -294967296.
    m_HostIdentifier = static_cast<int32_t>(identifier);
}

void MasterServerInterface::OnMessage(const NetworkPacket& packet)
{
    BitStream stream(packet.GetData(), packet.GetLength());
    stream.SetReadOffset(8);
    std::string text;
    // A length that is negative or runs past the packet is refused by the reader.
    if (!ReadMasterServerMessage(stream, text) || text.empty())
        return;
    LogMessageString("Message from master server: " + text, 0, kMasterServerSource, 0, kLogEngineInfo, 0, 0);
}

// Moves to another master server and facilitator. A server closes its old connection and announces
// its game at the new address; anyone else restarts the query peer and asks for the host list
// there.
void MasterServerInterface::OnRedirect(const NetworkPacket& packet)
{
    BitStream stream(packet.GetData(), packet.GetLength());
    stream.SetReadOffset(8);
    SystemAddress masterServer;
    SystemAddress facilitator;
    NetworkManager* manager = GetNetworkManagerOrNull();
    // Addresses that do not parse move nothing.
    if (!ReadMasterServerRedirect(stream, masterServer, facilitator) || !manager)
    {
        MasterServerError("Unknown message from master server (%s) %d",
                          NetworkAddressToString(packet.systemAddress).c_str(), kMasterServerRedirect);
        return;
    }
    // Kept before the member is overwritten, since the manager and CloseConnection below still
    // need the old address.
    const SystemAddress previous = m_MasterServerAddress;
    manager->ConnectToFacilitator(facilitator);
    manager->SetPreviousMasterServerAddress(previous);
    m_MasterServerAddress = masterServer;
    // An attempt toward the old address no longer counts; left set, this flag would hold back
    // registration at the new one.
    m_RegistrationConnecting = false;
    m_UpdatePending = false;
    m_Registered = false;
    const std::string masterText = NetworkAddressToString(masterServer);
    const std::string facilitatorText = NetworkAddressToString(facilitator);
    if (manager->IsServer())
    {
        manager->GetPeer().CloseConnection(previous, true);
        LogInfo("Redirecting master server host updates to %s", masterText.c_str());
        LogInfo("Changing facilitator location to %s", facilitatorText.c_str());
        // The new master server holds no row of ours: the old identifier is
        // not its, and the row must go out even though it has not changed.
        m_HostIdentifier = -1;
        m_HostRecord.clear();
        SendHostUpdate();
        return;
    }
    LogInfo("Redirecting master server host list queries to %s", masterText.c_str());
    LogInfo("Changing facilitator location to %s", facilitatorText.c_str());
    m_QueryPeer->Shutdown(0);
    // QueryHostList returns early while a query is pending, so this must be cleared before the
    // call below. With the peer shut down, that call starts it again and connects to the new
    // address.
    m_QueryPending = false;
    QueryHostList(m_GameType);
}
