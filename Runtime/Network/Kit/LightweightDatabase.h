#pragma once
// The kit's lightweight database messages: tables of typed cells, the three
// requests a client sends to a table server (update a row, remove a row,
// query a table) and the master server's replies. Both ends are ours, so the
// table format is ours: every variable part is preceded by its length, and
// every parser checks counts and lengths against the bytes that arrived
// before it reads or allocates, returning false on anything short or
// malformed (its output then holds no meaning).

#include "Runtime/Network/Kit/SystemAddress.h"

#include <cstdint>
#include <string>
#include <vector>

class BitStream;

enum DatabaseMessage : uint8_t
{
    // Client to table server: [id][3 protocol version bytes][request].
    kDatabaseUpdateRow = 164,
    kDatabaseRemoveRow = 165,
    kDatabaseQueryTable = 166,
    // Master server to client.
    kMasterServerHostList = 78,
    kMasterServerUnknownGameType = 79,
    kMasterServerIncorrectPassword = 80,
    kMasterServerRowIdentifier = 200,
    kMasterServerRedirect = 201,
    kMasterServerMessage = 202,
};

enum class DatabaseCellType : uint8_t
{
    kNumeric = 0,
    kText = 1,
    kBinary = 2,
};

// One cell; an absent cell holds nothing (a row that lacks that column).
struct DatabaseCell
{
    bool present = false;
    DatabaseCellType type = DatabaseCellType::kNumeric;
    double number = 0;
    std::string text;
    std::vector<uint8_t> binary;

    static DatabaseCell Numeric(double value);
    static DatabaseCell Text(std::string value);
    static DatabaseCell Binary(std::vector<uint8_t> value);
    friend bool operator==(const DatabaseCell&, const DatabaseCell&) = default;
};

struct DatabaseColumn
{
    std::string name;
    DatabaseCellType type = DatabaseCellType::kNumeric;
    friend bool operator==(const DatabaseColumn&, const DatabaseColumn&) = default;
};

// Every row holds one cell per column; a present cell has its column's type.
struct DatabaseTable
{
    std::vector<DatabaseColumn> columns;
    std::vector<std::vector<DatabaseCell>> rows;
    friend bool operator==(const DatabaseTable&, const DatabaseTable&) = default;
};

// [uint16 columns]{[name][uint8 type]}[uint32 rows]{per column [uint8 present]
// [value]}, a value being a 64-bit float, a codec string or [uint32 n][n bytes].
// Refuses (writes nothing) a table whose rows do not match its columns or
// whose texts the string codec refuses.
bool WriteDatabaseTable(BitStream& stream, const DatabaseTable& table);
bool ReadDatabaseTable(BitStream& stream, DatabaseTable& table);

constexpr size_t kDatabaseProtocolVersionSize = 3;
using DatabaseProtocolVersion = uint8_t[kDatabaseProtocolVersionSize];

// A cell of an update: the column it fills and its value.
struct DatabaseNamedCell
{
    std::string column;
    DatabaseCell cell;
    friend bool operator==(const DatabaseNamedCell&, const DatabaseNamedCell&) = default;
};

// Update mode 1 adds a row or, with a row identifier, replaces that row's cells.
struct DatabaseUpdateRow
{
    uint8_t version[kDatabaseProtocolVersionSize] = {};
    std::string table;
    std::string password;
    uint8_t mode = 1;
    bool hasRowIdentifier = false;
    uint32_t rowIdentifier = 0;
    std::vector<DatabaseNamedCell> cells;
};
struct DatabaseRemoveRow
{
    uint8_t version[kDatabaseProtocolVersionSize] = {};
    std::string table;
    std::string password;
    uint32_t rowIdentifier = 0;
};
// Empty column and row lists mean all of them.
struct DatabaseQueryTable
{
    uint8_t version[kDatabaseProtocolVersionSize] = {};
    std::string table;
    std::string password;
    std::vector<std::string> columns;
    std::vector<uint32_t> rowIdentifiers;
};

// Builders write the message identifier first; parsers start after it.
bool WriteDatabaseUpdateRow(BitStream& stream, const DatabaseUpdateRow& request);
bool ReadDatabaseUpdateRow(BitStream& stream, DatabaseUpdateRow& request);
bool WriteDatabaseRemoveRow(BitStream& stream, const DatabaseRemoveRow& request);
bool ReadDatabaseRemoveRow(BitStream& stream, DatabaseRemoveRow& request);
bool WriteDatabaseQueryTable(BitStream& stream, const DatabaseQueryTable& request);
bool ReadDatabaseQueryTable(BitStream& stream, DatabaseQueryTable& request);

// Master-server replies, after their identifier: 78 the table, 200 a uint32,
// 201 two kit addresses, 202 [int32 n][n bytes]. 79 and 80 carry nothing.
bool WriteMasterServerHostList(BitStream& stream, const DatabaseTable& table);
void WriteMasterServerRowIdentifier(BitStream& stream, uint32_t identifier);
bool ReadMasterServerRowIdentifier(BitStream& stream, uint32_t& identifier);
void WriteMasterServerRedirect(BitStream& stream, const SystemAddress& masterServer, const SystemAddress& facilitator);
bool ReadMasterServerRedirect(BitStream& stream, SystemAddress& masterServer, SystemAddress& facilitator);
void WriteMasterServerMessage(BitStream& stream, const std::string& text);
// Refuses a negative length or one past the bytes left.
bool ReadMasterServerMessage(BitStream& stream, std::string& text);
