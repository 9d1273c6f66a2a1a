// The lightweight database messages: a table's exact bytes, read back and
// refused when cut short; malformed tables refused before they allocate past
// their bytes; the three requests with their version bytes first; the
// master server's replies, with 202's length checked against what arrived.
#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/LightweightDatabase.h"
#include "Runtime/Network/Kit/Peer.h"
#include "Tests/Network/NetworkTestSupport.h"
#include "Tools/velto-netd/MasterServerTables.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{

// One row with a numeric, an absent and a binary cell. The absent one sits in a text column, so it
// takes just its presence byte on the wire.
DatabaseTable SmallHostTable()
{
    return DatabaseTable{
        {{"N", DatabaseCellType::kNumeric}, {"T", DatabaseCellType::kText}, {"B", DatabaseCellType::kBinary}},
        {{DatabaseCell::Numeric(1.0), DatabaseCell{}, DatabaseCell::Binary({0xAB})}}};
}

// Turns hex digits into bytes. Spaces may stand between pairs only, and the digits must come in
// twos, because each step takes two characters and moves past both.
std::vector<uint8_t> DbHexBytes(const char* hex)
{
    std::vector<uint8_t> bytes;
    for (const char* p = hex; *p;)
    {
        if (*p == ' ')
        {
            ++p;
            continue;
        }
        bytes.push_back(uint8_t(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return bytes;
}

// Every proper prefix of `bytes` (from `from` on) is refused by `read`.
void ExpectPrefixesRefused(const std::vector<uint8_t>& bytes, size_t from, const std::function<bool(BitStream&)>& read)
{
    // Stops one byte short of the full message, which is the length that must be accepted. Each
    // prefix gets a copy of its own, so a read that failed earlier cannot affect the next.
    for (size_t n = from; n < bytes.size(); ++n)
    {
        ExactCopy copy(bytes.data(), n);
        EXPECT_FALSE(read(*copy.stream)) << "prefix of " << n << " bytes";
    }
}

TEST(NetworkDatabase, TableHasExactBytesReadsBackAndRefusesEveryPrefix)
{
    BitStream stream;
    ASSERT_TRUE(WriteDatabaseTable(stream, SmallHostTable()));
    const std::vector<uint8_t> bytes = BytesOf(stream);
    // Read from the left: three columns, each with a 16-bit name length, the name and a type byte,
    // then a 32-bit row count. In the row, 01 and the eight bytes of 1.0, then 00 for the absent
    // cell, then 01, a 32-bit length of 1 and the byte AB.
    EXPECT_EQ(Hex(bytes), Hex(DbHexBytes("0003 0001 4E 00 0001 54 01 0001 42 02 00000001"
                                         " 01 3FF0000000000000 00 01 00000001 AB")));

    ExactCopy copy(bytes);
    DatabaseTable read;
    ASSERT_TRUE(ReadDatabaseTable(*copy.stream, read));
    EXPECT_EQ(read, SmallHostTable());
    EXPECT_EQ(copy.stream->GetNumberOfUnreadBits(), 0u);
    // A new table for each prefix, so the result comes from that read alone.
    ExpectPrefixesRefused(bytes, 0, [](BitStream& s) {
        DatabaseTable t;
        return ReadDatabaseTable(s, t);
    });
}

TEST(NetworkDatabase, MalformedTablesAreRefused)
{
    struct Case
    {
        const char* what;
        const char* hex;
    };
    // The counts and lengths here claim far more than follows them, such as FFFF columns with four
    // bytes left. Rows without columns need a rule of their own: such a row takes no bytes, so
    // comparing the row count with the remaining length could not limit it.
    const Case cases[] = {
        {"more columns than bytes", "FFFF 0001 4E 00"},
        {"unknown column type", "0001 0001 4E 03 00000000"},
        {"more rows than bytes", "0001 0001 4E 00 FFFFFFFF 00 00"},
        {"rows without columns", "0000 00000005"},
        {"presence byte neither 0 nor 1", "0001 0001 4E 00 00000001 02"},
        {"binary length past the end", "0001 0001 42 02 00000001 01 7FFFFFFF AB AB"},
        {"text count past the end", "0001 0001 54 01 00000001 01 0010 41 41"},
    };
    for (const Case& c : cases)
    {
        ExactCopy copy(DbHexBytes(c.hex));
        DatabaseTable table;
        EXPECT_FALSE(ReadDatabaseTable(*copy.stream, table)) << c.what;
    }
}

TEST(NetworkDatabase, WriterRefusesRowsThatDoNotMatchTheColumnsAndWritesNothing)
{
    DatabaseTable shortRow = SmallHostTable();
    // Leaves two cells for three columns.
    shortRow.rows[0].pop_back();
    DatabaseTable wrongType = SmallHostTable();
    // A text cell in a numeric column: the cell count is right and only the type is wrong.
    wrongType.rows[0][0] = DatabaseCell::Text("1");
    for (const DatabaseTable* table : {&shortRow, &wrongType})
    {
        BitStream stream;
        // The message byte is already in the stream, as it would be for a real reply. Eight bits
        // afterwards mean the refused table added nothing and the earlier content survived.
        stream.WriteUInt8(kMasterServerHostList);
        EXPECT_FALSE(WriteDatabaseTable(stream, *table));
        EXPECT_EQ(stream.GetNumberOfBitsUsed(), 8u);
    }
}

TEST(NetworkDatabase, RequestsStartWithTheVersionBytesAndReadBack)
{
    // The cells cover all three types. The cases below share this object by reference, so a case
    // that needs a variation makes its own copy.
    DatabaseUpdateRow update{{2, 0, 0},
                             "racing",
                             "",
                             1,
                             true,
                             77,
                             {{"NAT", DatabaseCell::Numeric(1)},
                              {"Game name", DatabaseCell::Text("Hill")},
                              {"IP address", DatabaseCell::Binary(std::vector<uint8_t>(16, '1'))}}};
    const DatabaseRemoveRow remove{{2, 0, 0}, "racing", "pw", 77};
    const DatabaseQueryTable query{{2, 0, 0}, "racing", "", {}, {}};

    struct Case
    {
        const char* what;
        DatabaseMessage id;
        std::function<bool(BitStream&)> write;
        // True only if the whole request was read and its fields match. The one function can then
        // serve for the full message and for the prefixes, where false is expected.
        std::function<bool(BitStream&)> readAndCompare;
    };
    const Case cases[] = {
        {"update with row", kDatabaseUpdateRow, [&](BitStream& s) { return WriteDatabaseUpdateRow(s, update); },
         [&](BitStream& s) {
             DatabaseUpdateRow r;
             return ReadDatabaseUpdateRow(s, r) && r.table == update.table && r.mode == 1 && r.hasRowIdentifier &&
                    r.rowIdentifier == 77 && r.cells == update.cells;
         }},
        {"update without row", kDatabaseUpdateRow,
         [&](BitStream& s) {
             // A copy, because changing update itself would alter what the other cases write and
             // compare.
             DatabaseUpdateRow u = update;
             u.hasRowIdentifier = false;
             return WriteDatabaseUpdateRow(s, u);
         },
         [&](BitStream& s) {
             DatabaseUpdateRow r;
             return ReadDatabaseUpdateRow(s, r) && !r.hasRowIdentifier && r.cells == update.cells;
         }},
        {"remove", kDatabaseRemoveRow, [&](BitStream& s) { return WriteDatabaseRemoveRow(s, remove); },
         [&](BitStream& s) {
             DatabaseRemoveRow r;
             return ReadDatabaseRemoveRow(s, r) && r.table == "racing" && r.password == "pw" && r.rowIdentifier == 77;
         }},
        {"query", kDatabaseQueryTable, [&](BitStream& s) { return WriteDatabaseQueryTable(s, query); },
         [&](BitStream& s) {
             DatabaseQueryTable r;
             return ReadDatabaseQueryTable(s, r) && r.table == "racing" && r.columns.empty() &&
                    r.rowIdentifiers.empty();
         }},
    };
    for (const Case& c : cases)
    {
        BitStream stream;
        ASSERT_TRUE(c.write(stream)) << c.what;
        const std::vector<uint8_t> bytes = BytesOf(stream);
        ASSERT_GE(bytes.size(), 4u);
        // The message byte comes first and the three version bytes directly after it, so a
        // receiver can check the version before it parses the rest.
        EXPECT_EQ(Hex({bytes.begin(), bytes.begin() + 4}), Hex({c.id, 2, 0, 0})) << c.what;
        ExactCopy copy(bytes);
        // The readers expect the message byte to be gone, so it is skipped here and left out of
        // the body whose prefixes are tried below.
        copy.stream->IgnoreBits(8);
        EXPECT_TRUE(c.readAndCompare(*copy.stream)) << c.what;
        const std::vector<uint8_t> body(bytes.begin() + 1, bytes.end());
        ExpectPrefixesRefused(body, 0, c.readAndCompare);
    }
}

TEST(NetworkDatabase, MasterServerRepliesReadBackAndMessageLengthIsChecked)
{
    // Three replies back to back in one stream: each reader has to stop exactly at the end of its
    // message, or the next message byte comes out wrong.
    BitStream stream;
    WriteMasterServerRowIdentifier(stream, 0xDEADBEEF);
    const SystemAddress master = SystemAddress::FromOctets(10, 1, 2, 3, 23466);
    const SystemAddress facilitator = SystemAddress::FromOctets(10, 1, 2, 4, 50005);
    WriteMasterServerRedirect(stream, master, facilitator);
    WriteMasterServerMessage(stream, "maintenance at noon");
    ExactCopy copy(BytesOf(stream));
    BitStream& in = *copy.stream;
    uint8_t id = 0;
    uint32_t identifier = 0;
    SystemAddress readMaster, readFacilitator;
    std::string text;
    // ReadUInt8 must run first in the chain, as it takes the message byte off before the reply's
    // own reader starts.
    ASSERT_TRUE(in.ReadUInt8(id) && id == kMasterServerRowIdentifier && ReadMasterServerRowIdentifier(in, identifier));
    EXPECT_EQ(identifier, 0xDEADBEEFu);
    ASSERT_TRUE(in.ReadUInt8(id) && id == kMasterServerRedirect &&
                ReadMasterServerRedirect(in, readMaster, readFacilitator));
    EXPECT_EQ(readMaster, master);
    EXPECT_EQ(readFacilitator, facilitator);
    ASSERT_TRUE(in.ReadUInt8(id) && id == kMasterServerMessage && ReadMasterServerMessage(in, text));
    EXPECT_EQ(text, "maintenance at noon");

    // 202's length as sent, against the bytes that follow it.
    struct Case
    {
        const char* hex;
        bool accepted;
        const char* text;
    };
    // Two bytes follow in most cases, so a length of 2 fits and 3 is one too many. FFFFFFFF and
    // 80000000 would be negative as signed numbers and 7FFFFFFF is the largest positive one, so a
    // signed comparison or an added offset that overflows would be caught.
    const Case cases[] = {
        {"00000002 4869", true, "Hi"}, {"00000000", true, ""},       {"FFFFFFFF 4869", false, ""},
        {"80000000 4869", false, ""},  {"00000003 4869", false, ""}, {"7FFFFFFF 4869", false, ""},
    };
    for (const Case& c : cases)
    {
        ExactCopy message(DbHexBytes(c.hex));
        std::string read;
        EXPECT_EQ(ReadMasterServerMessage(*message.stream, read), c.accepted) << c.hex;
        if (c.accepted)
        {
            EXPECT_EQ(read, c.text) << c.hex;
        }
    }
}

// The stand-in master server's tables, driven with the requests a host sends.
const SystemAddress kMsHostA = SystemAddress::FromOctets(127, 0, 0, 1, 4001);
// Same IP address as the first host and another port, so the ownership checks below show that a
// row belongs to an address together with its port.
const SystemAddress kMsHostB = SystemAddress::FromOctets(127, 0, 0, 1, 4002);

// With hasRow false this is a new registration. With it true the request names row as the one to
// update. The password defaults to empty, which suits tables made without one.
std::vector<uint8_t> MsUpdate(const std::string& type, const std::string& name, double players, bool hasRow = false,
                              uint32_t row = 0, const std::string& password = {})
{
    DatabaseUpdateRow update{{2, 0, 0},
                             type,
                             password,
                             1,
                             hasRow,
                             row,
                             {{"NAT", DatabaseCell::Numeric(1)},
                              {"Game name", DatabaseCell::Text(name)},
                              {"Connected players", DatabaseCell::Numeric(players)},
                              {"IP address", DatabaseCell::Binary(std::vector<uint8_t>(16, 0))}}};
    BitStream stream;
    EXPECT_TRUE(WriteDatabaseUpdateRow(stream, update));
    return BytesOf(stream);
}

// The empty column and row identifier lists put no restriction on the query: the tests below get
// back every column and every row of the type.
std::vector<uint8_t> MsQuery(const std::string& type, const std::string& password = {})
{
    BitStream stream;
    EXPECT_TRUE(WriteDatabaseQueryTable(stream, DatabaseQueryTable{{2, 0, 0}, type, password, {}, {}}));
    return BytesOf(stream);
}

// The result holds one byte vector for each reply. An empty list means the request was not
// answered, which is the case for accepted updates and for several kinds of refusal alike, so
// callers check the tables as well.
std::vector<std::vector<uint8_t>> MsSend(MasterServerTables& tables, const std::vector<uint8_t>& bytes,
                                         const SystemAddress& from)
{
    return tables.Handle(bytes.data(), bytes.size(), from);
}

// Gives 0 when the reply is something else, so callers test for a registration by comparing with
// 0.
uint32_t MsIdentifierOf(const std::vector<std::vector<uint8_t>>& replies)
{
    uint32_t identifier = 0;
    EXPECT_EQ(replies.size(), 1u);
    // EXPECT_EQ records a failure but carries on, so the size has to be tested again before the
    // first reply is indexed.
    if (replies.size() != 1 || replies[0].empty() || replies[0][0] != kMasterServerRowIdentifier)
        return 0;
    ExactCopy copy(replies[0]);
    copy.stream->IgnoreBits(8);
    EXPECT_TRUE(ReadMasterServerRowIdentifier(*copy.stream, identifier));
    return identifier;
}

// Returns an empty table if the reply is not a host list, so a caller that goes on to index rows
// or columns should assert their sizes first.
DatabaseTable MsHostList(const std::vector<std::vector<uint8_t>>& replies)
{
    DatabaseTable table;
    EXPECT_EQ(replies.size(), 1u);
    if (replies.size() != 1 || replies[0].empty() || replies[0][0] != kMasterServerHostList)
        return table;
    ExactCopy copy(replies[0]);
    copy.stream->IgnoreBits(8);
    EXPECT_TRUE(ReadDatabaseTable(*copy.stream, table));
    return table;
}

TEST(NetworkMasterServerTables, RegistrationUpdateQueryAndRemoval)
{
    MasterServerTables tables;
    const uint32_t a = MsIdentifierOf(MsSend(tables, MsUpdate("racing", "Hill", 1), kMsHostA));
    // Same game type, other host: the second registration must get an identifier of its own.
    const uint32_t b = MsIdentifierOf(MsSend(tables, MsUpdate("racing", "Dunes", 2), kMsHostB));
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    ASSERT_NE(a, b);
    // The owner's update replaces its cells and gets no new identifier.
    EXPECT_TRUE(MsSend(tables, MsUpdate("racing", "Hill", 3, true, a), kMsHostA).empty());
    // Another host naming that row gets a row of its own.
    const uint32_t c = MsIdentifierOf(MsSend(tables, MsUpdate("racing", "Copy", 1, true, a), kMsHostB));
    EXPECT_NE(c, a);

    const DatabaseTable list = MsHostList(MsSend(tables, MsQuery("racing"), kMsHostB));
    // The updates sent four cells, but the list has a fixed set of 13 columns. Those that a host
    // left out come back as absent cells.
    ASSERT_EQ(list.columns.size(), 13u);
    EXPECT_EQ(list.columns[5].name, "Game name");
    EXPECT_EQ(list.columns[11].name, "Comment");
    ASSERT_EQ(list.rows.size(), 3u);
    const std::vector<DatabaseCell>& hill = list.rows[0];
    EXPECT_EQ(hill[5].text, "Hill");
    // 3 comes from the owner's update. The registration had sent 1.
    EXPECT_EQ(hill[6].number, 3);
    EXPECT_EQ(hill[9].binary.size(), 16u);
    // The host sent no comment, so the cell is absent, which is not the same as an empty text.
    EXPECT_FALSE(hill[11].present);
    // The last column carries the row's identifier, as text.
    EXPECT_EQ(hill[12].text, std::to_string(a));
    // Rows are listed in the order they were registered, and the row made by the other host's
    // update comes last.
    EXPECT_EQ(list.rows[2][5].text, "Copy");

    // Only the owner removes a row; a host that leaves takes its rows along.
    DatabaseRemoveRow remove{{2, 0, 0}, "racing", "", a};
    BitStream removeStream;
    ASSERT_TRUE(WriteDatabaseRemoveRow(removeStream, remove));
    // A removal by a host that does not own the row gets no reply. Only the unchanged count shows
    // that it was refused.
    EXPECT_TRUE(MsSend(tables, BytesOf(removeStream), kMsHostB).empty());
    EXPECT_EQ(tables.RowCount("racing"), 3u);
    // The same bytes now come from the owner, so the sender's address alone decides the outcome.
    MsSend(tables, BytesOf(removeStream), kMsHostA);
    EXPECT_EQ(tables.RowCount("racing"), 2u);
    // The second host held two rows, its own registration and the one from its update of a foreign
    // row, and both go.
    tables.RemoveRowsOf(kMsHostB);
    EXPECT_EQ(tables.RowCount("racing"), 0u);
}

TEST(NetworkMasterServerTables, UnknownTypeWrongPasswordAndMalformedRequests)
{
    MasterServerTables open;
    const std::vector<std::vector<uint8_t>> unknown = MsSend(open, MsQuery("racing"), kMsHostA);
    ASSERT_EQ(unknown.size(), 1u);
    // The reply is the message byte and nothing else.
    EXPECT_EQ(Hex(unknown[0]), Hex({kMasterServerUnknownGameType}));

    MasterServerTables guarded("sesame");
    // One request leaves the password empty and the other has a wrong one. Both get the same
    // one-byte answer, for an update as for a query.
    for (const std::vector<uint8_t>& request : {MsUpdate("racing", "Hill", 1), MsQuery("racing", "wrong")})
    {
        const std::vector<std::vector<uint8_t>> replies = MsSend(guarded, request, kMsHostA);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(Hex(replies[0]), Hex({kMasterServerIncorrectPassword}));
    }
    // The password is checked before anything is stored, so the refused registration left no row.
    EXPECT_EQ(guarded.RowCount("racing"), 0u);
    EXPECT_NE(MsIdentifierOf(MsSend(guarded, MsUpdate("racing", "Hill", 1, false, 0, "sesame"), kMsHostA)), 0u);
    EXPECT_EQ(MsHostList(MsSend(guarded, MsQuery("racing", "sesame"), kMsHostB)).rows.size(), 1u);

    // A request cut short is dropped without an answer or a row.
    const std::vector<uint8_t> update = MsUpdate("karting", "Hill", 1);
    // Only the last byte of the last cell is missing. The fields before it are complete, and still
    // none of them may be stored.
    const std::vector<uint8_t> cut(update.begin(), update.end() - 1);
    EXPECT_TRUE(MsSend(open, cut, kMsHostA).empty());
    EXPECT_EQ(open.RowCount("karting"), 0u);
}

// A registration with every cell the host row has, of the sizes given.
std::vector<uint8_t> MsFullUpdate(const std::string& type, size_t textBytes, size_t binaryBytes)
{
    // textBytes sets the length of both the game name and the comment. The password is empty, so
    // these requests work only on tables made without one.
    DatabaseUpdateRow update{{2, 0, 0},
                             type,
                             {},
                             1,
                             false,
                             0,
                             {{"NAT", DatabaseCell::Numeric(1)},
                              {"Game name", DatabaseCell::Text(std::string(textBytes, 'n'))},
                              {"Connected players", DatabaseCell::Numeric(1)},
                              {"Player limit", DatabaseCell::Numeric(8)},
                              {"Password protected", DatabaseCell::Numeric(0)},
                              {"IP address", DatabaseCell::Binary(std::vector<uint8_t>(binaryBytes, '1'))},
                              {"Port", DatabaseCell::Numeric(65535)},
                              {"Comment", DatabaseCell::Text(std::string(textBytes, 'c'))}}};
    BitStream stream;
    EXPECT_TRUE(WriteDatabaseUpdateRow(stream, update));
    return BytesOf(stream);
}

TEST(NetworkMasterServerTables, AFloodFromOneHostKeepsWithinItsCapsAndOthersStayListed)
{
    MasterServerTables tables;
    const SystemAddress hostC = SystemAddress::FromOctets(127, 0, 0, 1, 4003);
    ASSERT_NE(MsIdentifierOf(MsSend(tables, MsUpdate("racing", "Dunes", 2), kMsHostB)), 0u);
    // Ten thousand registrations without a row identifier from one host, in
    // one game type and in many: only its first rows are kept and answered.
    size_t answered = 0;
    // Even numbers go to one game type and odd ones each to a type of their own, so a cap counted
    // per type would let this host collect thousands of rows.
    for (int i = 0; i < 10000; ++i)
        answered +=
            MsSend(tables, MsUpdate(i % 2 == 0 ? "racing" : "type" + std::to_string(i), "Flood", 1), kMsHostA).size();
    // An accepted registration gives one reply and a refused one gives none, so the sum of the
    // reply counts is the number of rows accepted.
    EXPECT_EQ(answered, kMaxRowsPerHost);
    EXPECT_EQ(tables.RowsOf(kMsHostA), kMaxRowsPerHost);
    // Its own rows still take its updates.
    EXPECT_TRUE(MsSend(tables, MsUpdate("racing", "Renamed", 4, true, 2), kMsHostA).empty());

    // Another host registers after the flood, and a query lists everyone.
    ASSERT_NE(MsIdentifierOf(MsSend(tables, MsUpdate("racing", "Hill", 3), hostC)), 0u);
    const std::vector<std::vector<uint8_t>> reply = MsSend(tables, MsQuery("racing"), kMsHostB);
    ASSERT_EQ(reply.size(), 1u);
    const DatabaseTable list = MsHostList(reply);
    std::vector<std::string> names;
    // Leaves out the flood's remaining rows. The order of the names also shows that an updated row
    // keeps its place in the list.
    for (const std::vector<DatabaseCell>& row : list.rows)
        if (row[5].text != "Flood")
            names.push_back(row[5].text);
    EXPECT_EQ(names, (std::vector<std::string>{"Dunes", "Renamed", "Hill"}));
    // One reply lists all the rows of the type, with none left out for the next message.
    EXPECT_EQ(list.rows.size(), tables.RowCount("racing"));

    // Cells and game types past their sizes are refused whole; at their
    // sizes they are kept.
    const size_t before = tables.RowCount("racing");
    // The requests here go one byte over a single limit and keep the other sizes within theirs, so
    // each limit is shown to refuse by itself.
    EXPECT_TRUE(MsSend(tables, MsUpdate("racing", std::string(kMaxTextCellBytes + 1, 'x'), 1), kMsHostB).empty());
    EXPECT_TRUE(MsSend(tables, MsFullUpdate("racing", 8, kMaxBinaryCellBytes + 1), kMsHostB).empty());
    EXPECT_TRUE(MsSend(tables, MsFullUpdate(std::string(kMaxGameTypeBytes + 1, 't'), 8, 16), kMsHostB).empty());
    // Far over the limit, at 204800 bytes, from a host that still has room for rows. The unchanged
    // count below confirms that no part of it was kept.
    EXPECT_TRUE(MsSend(tables, MsFullUpdate("racing", 8, 200 * 1024), hostC).empty());
    EXPECT_EQ(tables.RowCount("racing"), before);
    EXPECT_EQ(tables.RowCount(std::string(kMaxGameTypeBytes + 1, 't')), 0u);
    // Game type, text and binary cells all exactly at their limits at once: the limits themselves
    // are allowed values.
    EXPECT_NE(MsIdentifierOf(MsSend(
                  tables, MsFullUpdate(std::string(kMaxGameTypeBytes, 't'), kMaxTextCellBytes, kMaxBinaryCellBytes),
                  kMsHostB)),
              0u);

    // A host that leaves frees its places.
    tables.RemoveRowsOf(kMsHostA);
    EXPECT_EQ(tables.RowsOf(kMsHostA), 0u);
    // The flood had used up this host's places, so a new identifier here means that they were
    // given back.
    EXPECT_NE(MsIdentifierOf(MsSend(tables, MsUpdate("racing", "Back", 1), kMsHostA)), 0u);
}

TEST(NetworkMasterServerTables, AFullGameTypeTakesNoNewRowAndItsListFitsOneReply)
{
    MasterServerTables tables;
    size_t answered = 0;
    // Normally the loop ends at one of the breaks. The condition only stops it if the cap failed
    // to hold and registrations kept being answered.
    for (uint8_t host = 1; answered < kMaxRowsPerGameType + kMaxRowsPerHost; ++host)
    {
        const SystemAddress from = SystemAddress::FromOctets(127, 0, 1, host, 5000);
        // Each host fills its own quota and then the next one takes over, because a single host is
        // stopped by its own cap long before the type is full.
        for (size_t i = 0; i < kMaxRowsPerHost; ++i)
            answered += MsSend(tables, MsFullUpdate("racing", kMaxTextCellBytes, kMaxBinaryCellBytes), from).size();
        // host is a uint8_t, so going on after 255 would wrap round to 0 and reuse addresses.
        if (host == 255)
            break;
        // Full at this point, so the late host is turned away by the type's cap: it has no rows
        // and cannot have reached its own.
        if (tables.RowCount("racing") == kMaxRowsPerGameType)
        {
            // A host with no row yet is refused too.
            EXPECT_TRUE(
                MsSend(tables, MsUpdate("racing", "Late", 1), SystemAddress::FromOctets(127, 0, 2, 1, 5000)).empty());
            break;
        }
    }
    EXPECT_EQ(answered, kMaxRowsPerGameType);
    EXPECT_EQ(tables.RowCount("racing"), kMaxRowsPerGameType);
    // Every row at its largest: the reply is one packet an engine takes whole.
    const std::vector<std::vector<uint8_t>> reply = MsSend(tables, MsQuery("racing"), kMsHostA);
    ASSERT_EQ(reply.size(), 1u);
    // The rows were registered with the longest texts and binaries allowed, so raising a cell
    // limit or a row cap can push this reply over the packet size.
    EXPECT_LE(reply[0].size(), kMaximumPacketBytes);
    // Decoding the reply makes sure the size was not kept down by dropping rows.
    EXPECT_EQ(MsHostList(reply).rows.size(), kMaxRowsPerGameType);
    EXPECT_LE(kMaxRowsPerGameType, 1000u);
}

// The game types are capped; a type whose hosts all left holds no place.
TEST(NetworkMasterServerTables, GameTypesAreCappedAndATypeWhoseHostsLeftMakesRoom)
{
    MasterServerTables tables;
    std::vector<SystemAddress> hosts;
    for (size_t type = 0; type < kMaxGameTypes; ++type)
    {
        // One host can hold only kMaxRowsPerHost rows, so a new one is added whenever the current
        // one is full. That is so for type 0 as well, which is why hosts.back() has an element
        // from the first pass on.
        if (type % kMaxRowsPerHost == 0)
            hosts.push_back(SystemAddress::FromOctets(127, 0, 3, static_cast<uint8_t>(hosts.size() + 1), 5000));
        ASSERT_NE(MsIdentifierOf(MsSend(tables, MsUpdate("type" + std::to_string(type), "Host", 1), hosts.back())), 0u);
    }
    // A host without rows, so the refusal that follows can only come from the cap on game types.
    const SystemAddress late = SystemAddress::FromOctets(127, 0, 4, 1, 5000);
    EXPECT_TRUE(MsSend(tables, MsUpdate("late", "Late", 1), late).empty());
    EXPECT_EQ(tables.RowCount("late"), 0u);
    // Removing all the hosts empties each type. The same request from the same host is then
    // accepted, so a type without rows must have stopped counting.
    for (const SystemAddress& host : hosts)
        tables.RemoveRowsOf(host);
    EXPECT_NE(MsIdentifierOf(MsSend(tables, MsUpdate("late", "Late", 1), late)), 0u);
    EXPECT_EQ(tables.RowCount("late"), 1u);
}

} // namespace
