// The master-server interface over fake peers: its defaults and reset, the
// host row, and the replies a master server sends (the host list above all).
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/LightweightDatabase.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkRegistration.h"
#include "Runtime/Network/NetworkUtility.h"
#include "Runtime/Utilities/Clock.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Common/AllocationCounter.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Network/FakeNetworkPeer.h"
#include "Tests/Network/NetworkMessageProbe.h"
#include "Tests/Network/NetworkTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace
{
// The address the fixture sets as the master server. PacketFrom uses it as the default sender and
// SentRows keeps only what was sent to it, so both follow this constant and not the interface's
// current address.
const SystemAddress kMaster = SystemAddress::FromOctets(127, 0, 0, 6, 23466);

// Packs each text into a 16-byte slot padded with zeros. A text of 16 characters or more fills its
// slot and leaves no terminating zero. The extra bytes make the size no multiple of 16: one entry
// and extra 4 give 20 bytes.
std::vector<uint8_t> AddressBlock(std::initializer_list<const char*> entries, size_t extra = 0)
{
    std::vector<uint8_t> block;
    for (const char* entry : entries)
    {
        std::vector<uint8_t> slot(16, 0);
        std::memcpy(slot.data(), entry, std::min<size_t>(std::strlen(entry), 16));
        block.insert(block.end(), slot.begin(), slot.end());
    }
    block.insert(block.end(), extra, uint8_t{'9'});
    return block;
}

// The master server's four cells, the eight host columns, the identifier text.
std::vector<DatabaseCell> HostRow(const char* name, std::vector<uint8_t> addresses, double port,
                                  const char* identifier = "1")
{
    // The cell order must match the column types in HostTable: 4 leading cells, 8 host columns and
    // the identifier make 13. A null name or identifier becomes an empty cell, which is how the
    // tests build incomplete rows.
    std::vector<DatabaseCell> row(4, DatabaseCell::Numeric(0));
    row.push_back(DatabaseCell::Numeric(1));
    row.push_back(name ? DatabaseCell::Text(name) : DatabaseCell{});
    row.push_back(DatabaseCell::Numeric(3));
    row.push_back(DatabaseCell::Numeric(8));
    row.push_back(DatabaseCell::Numeric(1));
    row.push_back(DatabaseCell::Binary(std::move(addresses)));
    row.push_back(DatabaseCell::Numeric(port));
    row.push_back(DatabaseCell{}); // no comment
    row.push_back(identifier ? DatabaseCell::Text(identifier) : DatabaseCell{});
    return row;
}

// Builds the table around the given rows. The columns are called c0 to c12, yet the tests expect
// complete rows to be read, so the position of a cell counts and not its column name.
DatabaseTable HostTable(std::vector<std::vector<DatabaseCell>> rows)
{
    DatabaseTable table;
    const DatabaseCellType types[] = {
        DatabaseCellType::kNumeric, DatabaseCellType::kNumeric, DatabaseCellType::kNumeric, DatabaseCellType::kNumeric,
        DatabaseCellType::kNumeric, DatabaseCellType::kText,    DatabaseCellType::kNumeric, DatabaseCellType::kNumeric,
        DatabaseCellType::kNumeric, DatabaseCellType::kBinary,  DatabaseCellType::kNumeric, DatabaseCellType::kText,
        DatabaseCellType::kText};
    for (size_t i = 0; i < 13; ++i)
        table.columns.push_back({"c" + std::to_string(i), types[i]});
    table.rows = std::move(rows);
    return table;
}

// Gives the whole reply, its leading identifier byte included, ready for PacketFrom. The check is
// an EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
std::vector<uint8_t> HostListReply(const DatabaseTable& table)
{
    BitStream stream;
    EXPECT_TRUE(WriteMasterServerHostList(stream, table));
    return BytesOf(stream);
}

NetworkPacket PacketFrom(std::vector<uint8_t> bytes, const SystemAddress& sender = kMaster)
{
    NetworkPacket packet;
    packet.data.assign(bytes.begin(), bytes.end());
    packet.systemAddress = sender;
    return packet;
}

// Fixture with a network manager and a master-server interface, each over a fake peer of its own.
// Registration and host rows travel on the manager's peer, host list queries on the interface's,
// so a test looks at the peer that belongs to the path it exercises.
class MasterServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartObjectModelForTests(&RegisterNetworkClasses, &DeclareNetworkTestClasses);
        // The factory has to be in place before the two objects are created, since they get their
        // peers from it.
        SetNetworkPeerFactory(&CreateFakePeer, &DestroyFakePeer);
        m_Manager = static_cast<NetworkManager*>(
            Object::CreateByClassID(CLASS_NetworkManager, 0, nullptr, kCreateObjectDefault));
        // LastFakePeer is read straight after each creation. Read later, it would give the
        // interface's peer for the manager too.
        m_Peer = LastFakePeer();
        ManagerTable::Set(kNetworkManager, m_Manager);
        m_Manager->SetDebugLevel(2);
        m_Master = static_cast<MasterServerInterface*>(
            Object::CreateByClassID(CLASS_MasterServerInterface, 0, nullptr, kCreateObjectDefault));
        m_QueryPeer = LastFakePeer();
        ManagerTable::Set(kMasterServerInterface, m_Master);
        m_Master->SetMasterServerAddress(kMaster);
        // The host rows carry no game type. The lists read in these tests take "racing" from this
        // setting.
        m_Master->SetGameType("racing");
    }
    void TearDown() override
    {
        // The table entries are cleared before the objects are destroyed, so that no lookup can
        // find a dead manager. The factory goes last, after the objects whose peers came from it.
        ManagerTable::Set(kMasterServerInterface, nullptr);
        ManagerTable::Set(kNetworkManager, nullptr);
        Object::Destroy(m_Master);
        Object::Destroy(m_Manager);
        SetNetworkPeerFactory(nullptr, nullptr);
    }
    // Hands a packet from the master server straight to the interface, past both peers. Tests
    // about the way a packet gets there use Push on a peer and NetworkUpdate instead.
    void Receive(std::vector<uint8_t> bytes) { m_Master->ProcessPackets(PacketFrom(std::move(bytes))); }
    // The update rows sent to the master server on the manager's peer.
    std::vector<DatabaseUpdateRow> SentRows()
    {
        // Reads the whole record of the manager's peer each time, so the rows add up over a test
        // until it clears m_Peer->sent.
        std::vector<DatabaseUpdateRow> rows;
        for (const FakePeer::Sent& sent : m_Peer->sent)
        {
            if (sent.bytes.empty() || sent.bytes[0] != kDatabaseUpdateRow || sent.address != kMaster)
                continue;
            BitStream stream(sent.bytes.data(), sent.bytes.size());
            // The offset is in bits: 8 skips the identifier byte checked above.
            stream.SetReadOffset(8);
            DatabaseUpdateRow row;
            EXPECT_TRUE(ReadDatabaseUpdateRow(stream, row));
            rows.push_back(row);
        }
        return rows;
    }

    // The clock must be declared before the scope that refers to it: members are built in this
    // order and destroyed in reverse. Time stands still at 0 until a test advances it.
    SteppedClockSource m_Clock{0.0};
    ScopedClockSource m_ClockScope{m_Clock};

    NetworkManager* m_Manager = nullptr;
    MasterServerInterface* m_Master = nullptr;
    // m_Peer is the manager's peer and m_QueryPeer the interface's own. The fixture only borrows
    // them and never deletes them.
    FakePeer* m_Peer = nullptr;
    FakePeer* m_QueryPeer = nullptr;
};

// Moves the settings, the host list and the identifier away from their defaults first, and asserts
// that the list and identifier did change, so that the checks after the reset cannot pass merely
// because nothing ever happened.
TEST_F(MasterServerTest, StartsAtItsDefaultsAndResetReturnsThere)
{
    EXPECT_NE(m_QueryPeer, m_Peer) << "queries use a peer of their own";
    m_Master->SetUpdateInterval(3);
    m_Master->SetServerNotCounted(true);
    Receive(HostListReply(HostTable({HostRow("a", AddressBlock({"10.0.0.1"}), 7000)})));
    BitStream identifier;
    WriteMasterServerRowIdentifier(identifier, 42);
    Receive(BytesOf(identifier));
    ASSERT_EQ(m_Master->GetHostList().size(), 1u);
    ASSERT_EQ(m_Master->GetHostIdentifier(), 42);

    m_Master->ResetNetworkSettings();
    EXPECT_TRUE(m_Master->GetHostList().empty());
    // The reset keeps the port 23466 but has no host address, so kMaster is no longer the master
    // server afterwards.
    EXPECT_EQ(m_Master->GetMasterServerAddress(), (SystemAddress{0, 23466}));
    EXPECT_EQ(m_Master->GetHostIdentifier(), -1);
    EXPECT_EQ(m_Master->GetUpdateInterval(), 10);
    EXPECT_FALSE(m_Master->IsServerNotCounted());
    EXPECT_EQ(m_Master->GetGameType(), "");
    EXPECT_FALSE(m_Master->IsRegistered() || m_Master->IsRegistrationConnecting() || m_Master->IsQueryPending() ||
                 m_Master->IsUpdatePending());
    // A reset shuts the query peer down once with a wait of 100. Idling out, tested further down,
    // uses 50.
    EXPECT_EQ(m_QueryPeer->shutdownWaits, std::vector<unsigned>{100});
    const uint8_t* version = m_Master->GetProtocolVersion();
    EXPECT_EQ(std::vector<uint8_t>(version, version + 3), (std::vector<uint8_t>{2, 0, 0}));
    // No update yet: a clock that starts at 0 must not read as one 0 s ago.
    EXPECT_LT(m_Master->GetLastHostUpdateTime(), -1000000);
}

// Six rows go in and two come out. A missing name, port 0, an empty address block and a missing
// identifier each cost the whole row, while an address block of a wrong size costs only the
// addresses.
TEST_F(MasterServerTest, AHostListKeepsCompleteRowsAndReadsTheirAddressBlocks)
{
    LogCapture log;
    // 16 characters fill an entry without a terminating zero; an entry
    // starting with zero ends the list even when more follow.
    auto full = AddressBlock({"192.168.100.1000", "10.1.1.1", "", "10.2.2.2"});
    Receive(HostListReply(HostTable({
        HostRow("first", full, 7000, "id-1"),
        HostRow("odd block", AddressBlock({"10.0.0.1"}, 4), 7001, "id-2"),
        HostRow(nullptr, AddressBlock({"10.0.0.2"}), 7002),
        HostRow("no port", AddressBlock({"10.0.0.3"}), 0),
        HostRow("no addresses", {}, 7003),
        HostRow("no identifier", AddressBlock({"10.0.0.4"}), 7004, nullptr),
    })));

    const std::vector<HostData>& hosts = m_Master->GetHostList();
    ASSERT_EQ(hosts.size(), 2u);
    EXPECT_EQ(hosts[0].gameName, "first");
    // Comes from SetGameType in SetUp, as the reply holds no game type.
    EXPECT_EQ(hosts[0].gameType, "racing");
    EXPECT_EQ(hosts[0].natAssisted, 1);
    EXPECT_EQ(hosts[0].connectedPlayers, 3);
    EXPECT_EQ(hosts[0].playerLimit, 8);
    EXPECT_TRUE(hosts[0].passwordProtected);
    EXPECT_EQ(hosts[0].port, 7000);
    EXPECT_EQ(hosts[0].comment, "");
    EXPECT_EQ(hosts[0].identifierText, "id-1");
    EXPECT_EQ(hosts[0].ipAddresses, (std::vector<std::string>{"192.168.100.1000", "10.1.1.1"}));
    EXPECT_EQ(hosts[1].gameName, "odd block");
    EXPECT_TRUE(hosts[1].ipAddresses.empty());
    // One slot of 16 bytes and 4 extra make 20, which is no multiple of 16.
    EXPECT_EQ(log.Count("Malformed data inside IP information packet. Size was 20"), 1);
    // One line for each of the four rows dropped.
    EXPECT_EQ(log.Count("Received malformed data in the host list from the master server\n"), 4);
    EXPECT_EQ(log.Count("Incoming host list query response from master server."), 1);
}

// What a host registered reaches every querying engine: the master
// server's malformed rows have a budget of lines, whatever the queries.
TEST_F(MasterServerTest, MalformedRowsFromTheMasterServerAreLoggedWithinABudget)
{
    LogCapture log;
    std::vector<std::vector<DatabaseCell>> rows;
    // Three replies of 16 malformed rows make 48 refusals. The budget lets 10 lines through, and a
    // single closing line stands for the rest.
    for (int i = 0; i < 16; ++i)
        rows.push_back(HostRow(nullptr, AddressBlock({"10.0.0.2"}), 7002));
    for (int query = 0; query < 3; ++query)
        Receive(HostListReply(HostTable(rows)));
    EXPECT_EQ(log.Count("Received malformed data in the host list from the master server\n"), 10);
    EXPECT_EQ(log.Count("Further malformed data from the master server at " + NetworkAddressToString(kMaster) +
                        " is not logged for up to ten minutes."),
              1);
    // Ten minutes from the first line the budget is whole again.
    m_Clock.Advance(599.0);
    Receive(HostListReply(HostTable(rows)));
    EXPECT_EQ(log.Count("Received malformed data in the host list from the master server\n"), 10);
    // The window runs from the first line at time 0. At 599 s it is still shut; at 600 s it opens
    // again, and the next 16 malformed rows add 10 lines, for 20 in total.
    m_Clock.Advance(1.0);
    Receive(HostListReply(HostTable(rows)));
    EXPECT_EQ(log.Count("Received malformed data in the host list from the master server\n"), 20);
}

// Cutting three bytes off makes the second reply unreadable. The host "a" from the first reply
// must go as well, so a failed reply never leaves an older list standing.
TEST_F(MasterServerTest, AHostListThatDoesNotParseOnlyEmptiesTheList)
{
    Receive(HostListReply(HostTable({HostRow("a", AddressBlock({"10.0.0.1"}), 7000)})));
    ASSERT_EQ(m_Master->GetHostList().size(), 1u);
    std::vector<uint8_t> reply = HostListReply(HostTable({HostRow("b", AddressBlock({"10.0.0.1"}), 7000)}));
    reply.resize(reply.size() - 3);
    Receive(reply);
    EXPECT_TRUE(m_Master->GetHostList().empty());

    // Out-of-range numbers from the network read as the nearest int32.
    Receive(HostListReply(HostTable({HostRow("c", AddressBlock({"10.0.0.1"}), 1e300)})));
    ASSERT_EQ(m_Master->GetHostList().size(), 1u);
    // 1e300 becomes the largest int32. It is not 0, so the row counts as having a port and is
    // kept.
    EXPECT_EQ(m_Master->GetHostList()[0].port, 2147483647);
}

// The 1003 rows are all complete, so the three that are missing fall to the limit alone and are
// reported in one line, not one each.
TEST_F(MasterServerTest, OneReplyHoldsAtMostAThousandHosts)
{
    LogCapture log;
    std::vector<std::vector<DatabaseCell>> rows(1003, HostRow("h", AddressBlock({"10.0.0.1"}), 7000));
    Receive(HostListReply(HostTable(std::move(rows))));
    EXPECT_EQ(m_Master->GetHostList().size(), 1000u);
    EXPECT_EQ(log.Count("held more than 1000 hosts; 3 were dropped"), 1);
}

// Each case gets a log of its own and must leave exactly one line with its text, or none at all
// when the text is null.
TEST_F(MasterServerTest, RepliesAndConnectionEventsLogTheirTexts)
{
    BitStream identifier;
    // Larger than the greatest int32, 2147483647, so the number has to be logged as unsigned to
    // read correctly.
    WriteMasterServerRowIdentifier(identifier, 4000000000u);
    BitStream message;
    WriteMasterServerMessage(message, "maintenance at noon");
    // Four bytes of 0xFF as the length read as -1 when signed. The message has to be refused, not
    // used as a size.
    std::vector<uint8_t> negative = {202, 0xFF, 0xFF, 0xFF, 0xFF, 'x'};
    std::vector<uint8_t> tooLong = BytesOf(message);
    // The length written in front now promises one byte more than the packet holds.
    tooLong.pop_back();
    const struct
    {
        std::vector<uint8_t> bytes;
        const char* text; // null: nothing is logged
    } cases[] = {
        {{79}, "Unkown game type"},
        {{80}, "Incorrect master server password"},
        {{15}, "Failed to connect to master server at 127.0.0.6:23466"},
        {{16}, "Already connected to the master server"},
        {{19}, "Disconnected from master server"},
        {{22}, "Temporarily banned from the master server"},
        {{77, 1}, "Unknown message from master server (127.0.0.6:23466) 77"},
        {BytesOf(identifier), "Received identifier 4000000000 from master server"},
        {BytesOf(message), "Message from master server: maintenance at noon"},
        {negative, nullptr},
        {tooLong, nullptr},
        {{202, 0, 0, 0, 0}, nullptr},
    };
    for (const auto& c : cases)
    {
        LogCapture log;
        Receive(c.bytes);
        const std::vector<LogCapture::Entry> entries = log.Entries();
        if (!c.text)
        {
            EXPECT_TRUE(entries.empty()) << int(c.bytes[0]) << ": " << (entries.empty() ? "" : entries[0].message);
            continue;
        }
        ASSERT_EQ(entries.size(), 1u) << c.text;
        // Only a part of the line is compared, because the logged text may hold more around it.
        EXPECT_NE(entries[0].message.find(c.text), std::string::npos) << entries[0].message;
    }
}

TEST_F(MasterServerTest, AnIdentifierReplyTooShortKeepsTheIdentifier)
{
    BitStream identifier;
    WriteMasterServerRowIdentifier(identifier, 9);
    Receive(BytesOf(identifier));
    EXPECT_EQ(m_Master->GetHostIdentifier(), 9);
    // Two bytes follow the identifier byte, too few for a 32-bit number. A partly read value must
    // not replace the 9.
    Receive({200, 1, 2}); // too short: the identifier stays
    EXPECT_EQ(m_Master->GetHostIdentifier(), 9);
}

// FillHostRecord rebuilds the row and returns whether it differs from the last one. Host updates
// rely on that answer to send nothing when nothing changed.
TEST_F(MasterServerTest, TheHostRowCountsTheServerAndChangesOnlyWithItsValues)
{
    ASSERT_EQ(m_Manager->InitializeServer(4, 0, nullptr), 0);
    ASSERT_TRUE(m_Master->FillHostRecord());
    std::vector<DatabaseNamedCell> row = m_Master->GetHostRecord();
    ASSERT_EQ(row.size(), 8u);
    // The same eight columns, in the same order, as cells 4 to 11 of HostRow.
    const char* names[] = {"NAT",  "Game name", "Connected players", "Player limit", "Password protected", "IP address",
                           "Port", "Comment"};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(row[i].column, names[i]);
    EXPECT_EQ(row[2].cell.number, 1) << "the server counts itself";
    // The server was started for 4 players and counts itself, which makes 5. Once it is not
    // counted, the pair of 1 connected and limit 5 becomes 0 and 4.
    EXPECT_EQ(row[3].cell.number, 5);
    EXPECT_EQ(row[6].cell.number, m_Manager->GetOwnPort());
    char addresses[kInterfaceAddressBufferSize] = {};
    const int count = GetNetworkInterfaceAddresses(addresses);
    // Each interface address takes 16 bytes. The max keeps a negative count from turning into a
    // huge size.
    EXPECT_EQ(row[5].cell.binary.size(), static_cast<size_t>(std::max(count, 0)) * 16);

    EXPECT_FALSE(m_Master->FillHostRecord()) << "nothing changed";
    m_Master->SetServerNotCounted(true);
    EXPECT_TRUE(m_Master->FillHostRecord());
    EXPECT_EQ(m_Master->GetHostRecord()[2].cell.number, 0);
    EXPECT_EQ(m_Master->GetHostRecord()[3].cell.number, 4);
    EXPECT_FALSE(m_Master->FillHostRecord());
}
// Follows one registration from start to end: connect, send the row on acceptance, drop a second
// call made too soon, take the identifier, then send an update only when the row has changed.
TEST_F(MasterServerTest, ARegistrationConnectsFirstRegistersOnAcceptanceAndIsThrottled)
{
    LogCapture log;
    ASSERT_EQ(m_Manager->InitializeServer(4, 0, nullptr), 0);
    // Without a connection RegisterHost can only ask for one, and the row has to wait for the
    // acceptance.
    m_Peer->connected = false;
    m_Master->RegisterHost("racing", "Race", "fun");
    ASSERT_EQ(m_Peer->connects.size(), 1u);
    EXPECT_EQ(m_Peer->connects[0].address, kMaster);
    EXPECT_TRUE(SentRows().empty());
    EXPECT_TRUE(m_Master->IsRegistrationConnecting());

    m_Peer->connected = true;
    // Message 14 reports the accepted connection, and the row that was held back goes out now.
    Receive({14});
    std::vector<DatabaseUpdateRow> rows = SentRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(rows[0].version, rows[0].version + 3), (std::vector<uint8_t>{2, 0, 0}));
    EXPECT_EQ(rows[0].table, "racing");
    EXPECT_EQ(rows[0].mode, 1);
    // The master server has not assigned an identifier yet, so the first row goes without one.
    // After the identifier reply, the update carries 5.
    EXPECT_FALSE(rows[0].hasRowIdentifier);
    EXPECT_EQ(rows[0].cells, m_Master->GetHostRecord());
    EXPECT_EQ(rows[0].cells[1].cell.text, "Race");
    EXPECT_TRUE(m_Master->IsRegistered());
    EXPECT_FALSE(m_Master->IsRegistrationConnecting());
    EXPECT_EQ(log.Count("registering a non-NAT assisted game as\n \"Race\", 1, 5, not password protected, \"fun\""), 1);

    // Within 2 s a second registration is dropped silently.
    m_Clock.Advance(1.5);
    const size_t logged = log.Size();
    m_Master->RegisterHost("racing", "Other", "");
    EXPECT_EQ(SentRows().size(), 1u);
    EXPECT_EQ(log.Size(), logged);

    BitStream identifier;
    WriteMasterServerRowIdentifier(identifier, 5);
    Receive(BytesOf(identifier));
    // Well past the 2 s hold, so only the unchanged row can be the reason that nothing is sent.
    m_Clock.Advance(20);
    m_Master->SendHostUpdate();
    EXPECT_EQ(SentRows().size(), 1u) << "an unchanged row sends nothing";
    m_Master->SetServerNotCounted(true);
    m_Master->SendHostUpdate();
    rows = SentRows();
    // SentRows still holds the registration, so the update is the second row.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[1].hasRowIdentifier);
    EXPECT_EQ(rows[1].rowIdentifier, 5u);
    EXPECT_EQ(rows[1].cells[2].cell.number, 0);
    EXPECT_EQ(log.Count("Sent host update to master server with identifier 5"), 1);
}

// The three refusals come before any connection attempt, which is why the peer's list of connects
// must stay empty throughout.
TEST_F(MasterServerTest, ARegistrationIsRefusedWithoutTypeNameOrRunningServer)
{
    const struct
    {
        const char* type;
        const char* name;
        bool server;
        const char* error;
    } cases[] = {
        {"", "Race", true, "Empty game type given during host registration, aborting"},
        {"racing", "", true, "Empty game name given during host registration, aborting"},
        {"racing", "Race", false, "It's not possible to register a host until it is running."},
    };
    for (const auto& c : cases)
    {
        // The server stays up from one case to the next, so it is started only when it is not
        // running, and stopped for the case that needs none.
        if (c.server && !m_Peer->IsActive())
        {
            ASSERT_EQ(m_Manager->InitializeServer(4, 0, nullptr), 0);
        }
        if (!c.server && m_Peer->IsActive())
            m_Manager->Disconnect(0, true);
        LogCapture log;
        m_Master->RegisterHost(c.type, c.name, "");
        EXPECT_EQ(log.Count(c.error), 1) << c.error;
        EXPECT_TRUE(m_Peer->connects.empty()) << c.error;
        EXPECT_FALSE(m_Master->IsRegistered());
    }
}

// A refused connect must clear the connecting state, or every later registration would wait for an
// acceptance that cannot come.
TEST_F(MasterServerTest, AConnectionThatCannotStartLeavesRegistrationFree)
{
    LogCapture log;
    ASSERT_EQ(m_Manager->InitializeServer(4, 0, nullptr), 0);
    m_Peer->connected = false;
    m_Peer->failConnects = true;
    m_Master->RegisterHost("racing", "Race", "");
    EXPECT_EQ(log.Count("Internal error while attempting to connect to master server\n"), 1);
    EXPECT_FALSE(m_Master->IsRegistrationConnecting());
    m_Peer->failConnects = false;
    // The clock has not moved since the failed attempt, so that attempt does not start the 2 s
    // hold either.
    m_Master->RegisterHost("racing", "Race", "");
    // The fake records refused attempts too: one refused and one accepted make two.
    EXPECT_EQ(m_Peer->connects.size(), 2u) << "the next registration tries again";
    EXPECT_TRUE(m_Master->IsRegistrationConnecting());
}

// The query peer stays down until a query with a game type needs it. The query itself goes out
// only on message 14; until then the query counts as pending and further ones are ignored.
TEST_F(MasterServerTest, AQueryStartsItsOwnPeerAndAsksOnceConnected)
{
    LogCapture log;
    m_Master->QueryHostList("");
    EXPECT_EQ(log.Count("Empty game type given in QueryHostList(), aborting query."), 1);
    EXPECT_FALSE(m_QueryPeer->IsActive());

    m_Master->QueryHostList("karts");
    ASSERT_TRUE(m_QueryPeer->IsActive());
    EXPECT_EQ(m_QueryPeer->maximum, 1);
    ASSERT_EQ(m_QueryPeer->connects.size(), 1u);
    EXPECT_EQ(m_QueryPeer->connects[0].address, kMaster);
    EXPECT_TRUE(m_Master->IsQueryPending());
    m_Master->QueryHostList("karts");
    EXPECT_EQ(m_QueryPeer->connects.size(), 1u) << "ignored while one is pending";
    EXPECT_TRUE(m_Peer->connects.empty());

    // A registration uses the same message. No registration is connecting here, so the acceptance
    // belongs to the pending query.
    Receive({14});
    ASSERT_EQ(m_QueryPeer->sent.size(), 1u);
    const FakePeer::Sent& sent = m_QueryPeer->sent[0];
    EXPECT_EQ(sent.address, kMaster);
    ASSERT_EQ(sent.bytes[0], kDatabaseQueryTable);
    BitStream stream(sent.bytes.data(), sent.bytes.size());
    stream.SetReadOffset(8);
    DatabaseQueryTable query;
    ASSERT_TRUE(ReadDatabaseQueryTable(stream, query));
    EXPECT_EQ(query.table, "karts");
    EXPECT_EQ(std::vector<uint8_t>(query.version, query.version + 3), (std::vector<uint8_t>{2, 0, 0}));
    // The query stops being pending once it is sent, without waiting for the host list.
    EXPECT_FALSE(m_Master->IsQueryPending());
}

// Message 20 has two outcomes, told apart by whether a server is running. A client logs the loss,
// while a server connects again and sends its row, so each half of the test has its own log.
TEST_F(MasterServerTest, ALostMasterServerReregistersAServerAndTellsAClient)
{
    LogCapture clientLog;
    Receive({20});
    EXPECT_EQ(clientLog.Count("Connection with master server lost"), 1);

    ASSERT_EQ(m_Manager->InitializeServer(4, 0, nullptr), 0);
    m_Master->RegisterHost("racing", "Race", "");
    ASSERT_EQ(SentRows().size(), 1u);
    m_Master->SetServerNotCounted(true); // the row must differ to be sent
    LogCapture serverLog;
    Receive({20});
    EXPECT_EQ(serverLog.Count("Lost connection to master server, reconnecting and resending host info"), 1);
    // The clock stands still between the two rows, so the 2 s hold on registrations does not keep
    // the second one back.
    EXPECT_EQ(SentRows().size(), 2u);
    EXPECT_EQ(serverLog.Count("Connection with master server lost"), 0);
}
// Runs the same steps for "R" and "Race". Both can register, but only the longer name gets a
// periodic update.
TEST_F(MasterServerTest, PeriodicUpdatesNeedTheIntervalAndAGameNameLongerThanOneCharacter)
{
    ASSERT_EQ(m_Manager->InitializeServer(4, 0, nullptr), 0);
    for (const char* name : {"R", "Race"})
    {
        m_Master->DropHostRow();
        // Drops the row of the previous pass and moves 3 s on, past the 2 s hold, so that the
        // second name can register.
        m_Clock.Advance(3);
        m_Peer->sent.clear();
        m_Master->RegisterHost("racing", name, "");
        ASSERT_EQ(SentRows().size(), 1u) << name;
        m_Master->SetServerNotCounted(!m_Master->IsServerNotCounted()); // a changed row
        // The default interval is 10 s and has to be exceeded: at exactly 10 s nothing is sent, at
        // 11 s the row goes out.
        m_Clock.Advance(10);
        m_Master->NetworkUpdate();
        EXPECT_EQ(SentRows().size(), 1u) << name << ": not past the interval";
        m_Clock.Advance(1);
        m_Master->NetworkUpdate();
        // The registration is one row. "Race" adds its update and reaches 2, while "R" stays at 1.
        EXPECT_EQ(SentRows().size(), std::strlen(name) > 1 ? 2u : 1u) << name;
    }
}

TEST_F(MasterServerTest, TheQueryPeerTakesOnlyTheMasterServersPacketsAndIdlesOut)
{
    LogCapture log;
    m_Master->QueryHostList("karts");
    ASSERT_TRUE(m_QueryPeer->IsActive());
    // The port is the master server's but the host is not, so the whole address has to match.
    m_QueryPeer->Push({79}, SystemAddress::FromOctets(127, 0, 0, 9, 23466));
    m_QueryPeer->Push({80}, kMaster);
    m_Master->NetworkUpdate();
    EXPECT_EQ(log.Count("Unkown game type"), 0) << "not from the master server";
    EXPECT_EQ(log.Count("Incorrect master server password"), 1);

    // Idle time counts from the query at 0 s. At 20 s the peer is still up; at 21 s it is shut
    // down, with a wait of 50.
    m_Clock.Advance(20);
    m_Master->NetworkUpdate();
    EXPECT_TRUE(m_QueryPeer->IsActive());
    m_Clock.Advance(1);
    m_Master->NetworkUpdate();
    EXPECT_FALSE(m_QueryPeer->IsActive());
    EXPECT_EQ(m_QueryPeer->shutdownWaits, std::vector<unsigned>{50});
}

// Here the packet arrives on the manager's own peer, and the manager has to recognise the sender
// and pass it on. Disconnect then has to take the row off the master server's list and forget its
// identifier.
TEST_F(MasterServerTest, TheManagerHandsOverTheMasterServersPacketsAndDropsTheRowOnDisconnect)
{
    LogCapture log;
    ASSERT_EQ(m_Manager->InitializeServer(4, 0, nullptr), 0);
    m_Master->RegisterHost("racing", "Race", "");
    BitStream identifier;
    WriteMasterServerRowIdentifier(identifier, 12);
    m_Peer->Push(BytesOf(identifier), kMaster);
    m_Manager->NetworkUpdate();
    EXPECT_EQ(m_Master->GetHostIdentifier(), 12);

    m_Peer->sent.clear();
    m_Manager->Disconnect(0, true);
    // Only the removal may go out, as the record was emptied just before Disconnect.
    ASSERT_EQ(m_Peer->sent.size(), 1u);
    const FakePeer::Sent& sent = m_Peer->sent[0];
    EXPECT_EQ(sent.address, kMaster);
    ASSERT_EQ(sent.bytes[0], kDatabaseRemoveRow);
    BitStream stream(sent.bytes.data(), sent.bytes.size());
    stream.SetReadOffset(8);
    DatabaseRemoveRow removal;
    ASSERT_TRUE(ReadDatabaseRemoveRow(stream, removal));
    EXPECT_EQ(removal.table, "racing");
    EXPECT_EQ(removal.rowIdentifier, 12u);
    EXPECT_EQ(m_Master->GetHostIdentifier(), -1);
    EXPECT_FALSE(m_Master->IsRegistered());

    // Not connected to the master server: nothing to remove.
    ASSERT_EQ(m_Manager->InitializeServer(4, 0, nullptr), 0);
    m_Peer->sent.clear();
    m_Peer->connected = false;
    m_Master->DropHostRow();
    EXPECT_TRUE(m_Peer->sent.empty());
}
// A redirect takes effect as a whole or not at all. A cut one leaves both addresses alone, while a
// complete one closes the old connection, sets the new master server and facilitator, and sends
// the row to the new address.
TEST_F(MasterServerTest, ARedirectMovesTheMasterServerAndTheFacilitator)
{
    const SystemAddress newMaster = SystemAddress::FromOctets(127, 0, 0, 7, 23467);
    const SystemAddress newFacilitator = SystemAddress::FromOctets(127, 0, 0, 8, 50006);
    BitStream redirect;
    WriteMasterServerRedirect(redirect, newMaster, newFacilitator);
    std::vector<uint8_t> truncated = BytesOf(redirect);
    truncated.pop_back();

    ASSERT_EQ(m_Manager->InitializeServer(4, 0, nullptr), 0);
    m_Master->RegisterHost("racing", "Race", "");
    BitStream identifier;
    WriteMasterServerRowIdentifier(identifier, 12);
    Receive(BytesOf(identifier));
    const SystemAddress oldFacilitator = m_Manager->GetFacilitatorAddress();
    Receive(truncated);
    EXPECT_EQ(m_Master->GetMasterServerAddress(), kMaster) << "a redirect that does not parse moves nothing";
    EXPECT_EQ(m_Manager->GetFacilitatorAddress(), oldFacilitator);

    LogCapture log;
    // Moves past the 2 s hold that the registration above began, so that it plays no part in what
    // follows.
    m_Clock.Advance(3);
    m_Peer->sent.clear();
    Receive(BytesOf(redirect));
    EXPECT_EQ(m_Master->GetMasterServerAddress(), newMaster);
    EXPECT_EQ(m_Manager->GetFacilitatorAddress(), newFacilitator);
    EXPECT_NE(std::find(m_Peer->closed.begin(), m_Peer->closed.end(), kMaster), m_Peer->closed.end());
    EXPECT_EQ(log.Count("Redirecting master server host updates to 127.0.0.7:23467"), 1);
    // The unchanged row still goes to the new master server, without the old identifier.
    std::vector<DatabaseUpdateRow> rows = SentRows();
    EXPECT_TRUE(rows.empty()) << "the old address no longer receives rows";
    bool sentToNew = false;
    // SentRows looks at kMaster only, so rows to the new address are looked for by hand.
    for (const FakePeer::Sent& sent : m_Peer->sent)
        sentToNew |= sent.address == newMaster && sent.bytes[0] == kDatabaseUpdateRow && sent.bytes.size() > 4;
    EXPECT_TRUE(sentToNew);
    EXPECT_EQ(log.Count("Sent new host update to master server"), 1);
    // The number 12 was given by the old master server and means nothing to the new one.
    EXPECT_EQ(m_Master->GetHostIdentifier(), -1);
}

// Scripts hear the master server through three messages, each with a number.
TEST_F(MasterServerTest, ScriptsHearEachEventWithItsNumber)
{
    // The list of component names ends with a null pointer.
    const char* components[] = {"Transform", "NetworkMessageProbe", nullptr};
    Velto::GameObject* listener = CreateGameObjectWithComponents("Listener", components);
    BitStream identifier;
    WriteMasterServerRowIdentifier(identifier, 3);
    BitStream message;
    WriteMasterServerMessage(message, "hello");
    const std::vector<uint8_t> threeHosts = HostListReply(HostTable({
        HostRow("a", AddressBlock({"10.0.0.1"}), 7000),
        HostRow("b", AddressBlock({"10.0.0.2"}), 7001),
        HostRow("c", AddressBlock({"10.0.0.3"}), 7002),
    }));
    using Heard = std::vector<std::string>;
    // The cases run in order on one fixture and build on each other. "no server" has to come
    // before the case that starts the server, and the last case needs that server running.
    const struct
    {
        const char* what;
        std::function<void()> act;
        Heard heard;
    } cases[] = {
        {"empty type", [&] { m_Master->RegisterHost("", "Race", ""); }, {"OnMasterServerEvent 0"}},
        {"empty name", [&] { m_Master->RegisterHost("racing", "", ""); }, {"OnMasterServerEvent 1"}},
        {"no server", [&] { m_Master->RegisterHost("racing", "Race", ""); }, {"OnMasterServerEvent 2"}},
        {"15", [&] { Receive({15}); }, {"OnFailedToConnectToMasterServer 15"}},
        {"16", [&] { Receive({16}); }, {"OnFailedToConnectToMasterServer 16"}},
        {"19", [&] { Receive({19}); }, {"OnDisconnectedFromMasterServer 19"}},
        {"20 on a client", [&] { Receive({20}); }, {"OnDisconnectedFromMasterServer 20"}},
        {"22", [&] { Receive({22}); }, {"OnFailedToConnectToMasterServer 22"}},
        {"200", [&] { Receive(BytesOf(identifier)); }, {"OnMasterServerEvent 3"}},
        {"three hosts",
         [&] { Receive(threeHosts); },
         {"OnMasterServerEvent 4", "OnMasterServerEvent 4", "OnMasterServerEvent 4"}},
        {"replies without a message",
         [&] {
             // These three replies are logged but reach no script, so the list of messages heard
             // stays empty.
             Receive({79});
             Receive({80});
             Receive(BytesOf(message));
         },
         {}},
        {"query peer does not start",
         [&] {
             m_QueryPeer->failStartup = true;
             m_Master->QueryHostList("karts");
             // Each case puts its failure flag back, so that it does not carry over into the next
             // one.
             m_QueryPeer->failStartup = false;
         },
         {"OnFailedToConnectToMasterServer -2"}},
        {"query connect refused",
         [&] {
             m_QueryPeer->failConnects = true;
             // This query is tried at all because the failed startup before it left no query
             // pending; a pending one would have made the call do nothing.
             m_Master->QueryHostList("karts");
             m_QueryPeer->failConnects = false;
         },
         {"OnFailedToConnectToMasterServer -3"}},
        {"registration connect refused",
         [&] {
             ASSERT_EQ(m_Manager->InitializeServer(4, 0, nullptr), 0);
             // RegisterHost has to need a connection, or it would send its row at once and never
             // meet the refusal.
             m_Peer->connected = false;
             m_Peer->failConnects = true;
             m_Master->RegisterHost("racing", "Race", "");
             m_Peer->failConnects = false;
         },
         {"OnFailedToConnectToMasterServer -5"}},
        // A server reconnects instead of telling scripts.
        {"20 on a server", [&] { Receive({20}); }, {}},
    };
    for (const auto& c : cases)
    {
        // The probe's record is shared and keeps growing, so it is emptied before each case.
        NetworkMessageProbe::Heard().clear();
        c.act();
        EXPECT_EQ(NetworkMessageProbe::Heard(), c.heard) << c.what;
    }
    DestroyGameObjectHierarchy(*listener);
}

// A redirect from anyone but the master server is no redirect: the manager
// handles it as any peer's packet and moves nothing.
TEST_F(MasterServerTest, ARedirectFromAnotherPeerMovesNothing)
{
    ASSERT_EQ(m_Manager->InitializeServer(4, 0, nullptr), 0);
    const SystemAddress facilitator = m_Manager->GetFacilitatorAddress();
    BitStream redirect;
    WriteMasterServerRedirect(redirect, SystemAddress::FromOctets(127, 0, 0, 7, 23467),
                              SystemAddress::FromOctets(127, 0, 0, 8, 50006));
    LogCapture log;
    // Pushed on the manager's peer and not through Receive, since the manager is what compares the
    // sender with the master server.
    m_Peer->Push(BytesOf(redirect), SystemAddress::FromOctets(127, 0, 0, 9, 23466));
    m_Manager->NetworkUpdate();
    EXPECT_EQ(log.Count("Unhandled message 201 from 127.0.0.9:23466"), 1);
    EXPECT_EQ(m_Master->GetMasterServerAddress(), kMaster);
    EXPECT_EQ(m_Manager->GetFacilitatorAddress(), facilitator);
}

// Seeded mutations of the replies that carry data, handed to ProcessPackets
// in exact-size packets (under the address sanitizer a read past the end
// fails): none may allocate more than its bytes warrant.
TEST_F(MasterServerTest, MutatedRepliesStayInsideTheirBytesAndAllocateWithinThem)
{
    // A table may make 24 bytes of each input byte (the table reader's own
    // bound); the rest is room for a log line.
    constexpr size_t kBytesPerInputByte = 24;
    // A payload of 100 bytes, for example, may lead to an allocation of at most 100 * 24 + 512 =
    // 2912 bytes.
    constexpr size_t kLogAllowance = 512;
    std::vector<std::vector<uint8_t>> seeds;
    seeds.push_back(HostListReply(HostTable({
        // The last entry fills its 16 bytes: no zero ends it.
        HostRow("first", AddressBlock({"10.0.0.1", "192.168.100.1000"}), 7000, "id-1"),
        HostRow("second", AddressBlock({"10.0.0.2"}), 7001, "id-2"),
    })));
    BitStream identifier;
    WriteMasterServerRowIdentifier(identifier, 77);
    seeds.push_back(BytesOf(identifier));
    BitStream redirect;
    WriteMasterServerRedirect(redirect, SystemAddress::FromOctets(127, 0, 0, 7, 23467),
                              SystemAddress::FromOctets(127, 0, 0, 8, 50006));
    seeds.push_back(BytesOf(redirect));
    BitStream message;
    WriteMasterServerMessage(message, "the master server is moving");
    seeds.push_back(BytesOf(message));

    // Thousands of refusals would flood the output.
    const bool consoleWasOpen = IsConsoleOpen();
    SetConsoleOpen(false);
    // A fixed seed gives the same random numbers on each run, so a failing iteration can be
    // repeated.
    std::mt19937 random(1512);
    int hosts = 0;
    // The four seeds take turns, which gives each of them 750 mutated packets.
    for (int iteration = 0; iteration < 3000; ++iteration)
    {
        const std::vector<uint8_t>& seed = seeds[iteration % seeds.size()];
        // The identifier stays: the mutations are aimed at its reader.
        std::vector<uint8_t> payload = MutateBytes(std::vector<uint8_t>(seed.begin() + 1, seed.end()), random);
        // The first byte is left out of the mutation and put back here, so the packet still
        // reaches the reader it is meant for.
        payload.insert(payload.begin(), seed[0]);
        NetworkPacket packet = PacketFrom(payload, m_Master->GetMasterServerAddress());
        // Spare capacity behind the data would hide a read just past the end from the address
        // sanitizer.
        packet.data.shrink_to_fit();
        // What the fake peers record grows by itself; it is emptied first.
        m_Peer->sent.clear();
        m_Peer->closed.clear();
        m_Peer->connects.clear();
        m_QueryPeer->sent.clear();
        m_QueryPeer->connects.clear();
        m_QueryPeer->shutdownWaits.clear();
        // Counting covers ProcessPackets alone. The packet is built before it, and the failure
        // text is put together after it.
        allocation_counter::Start();
        m_Master->ProcessPackets(packet);
        allocation_counter::Stop();
        ASSERT_LE(allocation_counter::Largest(), payload.size() * kBytesPerInputByte + kLogAllowance)
            << Hex(payload) << " (iteration " << iteration << ")";
        // Adds the list as it stands after each packet, so a list left over from an earlier reply
        // counts again. The sum can exceed the number of hosts received, but it stays 0 if no
        // mutated list ever parsed.
        hosts += static_cast<int>(m_Master->GetHostList().size());
        // A redirect that parsed moved the master server: back to the
        // address the next packet comes from.
        m_Master->SetMasterServerAddress(kMaster);
    }
    SetConsoleOpen(consoleWasOpen);
    // Guards the test itself: if every mutated list were refused at once, the allocation limit
    // would never be tried on the code that builds hosts.
    EXPECT_GT(hosts, 0) << "some mutated host lists must still parse";
}
} // namespace
