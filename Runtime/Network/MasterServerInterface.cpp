#include "Runtime/Network/MasterServerInterface.h"

#include "Runtime/BaseClasses/GameObjectUtility.h"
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

std::string MasterServerFormat(const char* format, va_list args)
{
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
    return static_cast<int64_t>(std::floor(GetTimeSinceStartup()));
}

const char* const kHostColumnNames[MasterServerInterface::kHostColumns] = {
    "NAT", "Game name", "Connected players", "Player limit", "Password protected", "IP address", "Port", "Comment"};
} // namespace

MasterServerInterface::MasterServerInterface(BaseAllocator* allocator, int32_t mode) : GlobalGameManager(allocator, mode)
{
    m_QueryPeer = CreateNetworkPeer(GetClockSource());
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
    m_MasterServerAddress = SystemAddress{0, kDefaultPort};
    m_GameType.clear();
    m_GameName.clear();
    m_Comment.clear();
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

bool MasterServerInterface::FillHostRecord()
{
    NetworkManager* manager = GetNetworkManagerOrNull();
    if (!manager)
        return false;
    char addresses[kInterfaceAddressBufferSize] = {};
    const int count = GetNetworkInterfaceAddresses(addresses);
    if (count <= 0)
        MasterServerError("Could not retreive internal IP address. Host registration failed.");
    const size_t addressBytes = count > 0 ? static_cast<size_t>(count) * kInterfaceAddressSlotSize : 0;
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

void MasterServerInterface::ProcessPackets(const NetworkPacket& packet)
{
    const int identifier = packet.GetLength() ? packet.GetData()[0] : -1;
    const std::string sender = NetworkAddressToString(packet.systemAddress);
    switch (identifier)
    {
    case kPacketConnectionAttemptFailed:
        MasterServerError("Failed to connect to master server at %s", sender.c_str());
        SendMasterServerMessage(kOnFailedToConnectToMasterServer, identifier);
        m_RegistrationConnecting = false;
        m_UpdatePending = false;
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
    case kPacketConnectionBanned:
        MasterServerError("Temporarily banned from the master server");
        SendMasterServerMessage(kOnFailedToConnectToMasterServer, identifier);
        break;
    case kMasterServerHostList:
        OnHostList(packet);
        break;
    case kMasterServerUnknownGameType:
        MasterServerError("Unkown game type");
        break;
    case kMasterServerIncorrectPassword:
        MasterServerError("Incorrect master server password");
        break;
    case kMasterServerRowIdentifier:
        OnRowIdentifier(packet);
        break;
    case kMasterServerMessage:
        OnMessage(packet);
        break;
    default:
        MasterServerError("Unknown message from master server (%s) %d", sender.c_str(), identifier);
        break;
    }
}

void MasterServerInterface::OnHostList(const NetworkPacket& packet)
{
    LogInfo("Incoming host list query response from master server.");
    BitStream stream(packet.GetData(), packet.GetLength());
    stream.SetReadOffset(8);
    DatabaseTable table;
    const bool parsed = ReadDatabaseTable(stream, table);
    m_HostList.clear();
    if (!parsed)
        return;
    size_t dropped = 0;
    for (const std::vector<DatabaseCell>& row : table.rows)
    {
        const bool complete = row.size() >= kReplyRowCells && MasterServerCellIs(row[5], DatabaseCellType::kText) &&
                              MasterServerCellIs(row[9], DatabaseCellType::kBinary) && !row[9].binary.empty() &&
                              MasterServerCellInt(row[10]) != 0 && MasterServerCellIs(row[12], DatabaseCellType::kText);
        if (!complete)
        {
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
        if (block.size() % kInterfaceAddressSlotSize != 0)
        {
            MasterServerError("Malformed data inside IP information packet. Size was %d", static_cast<int>(block.size()));
        }
        else
        {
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
