/*
 * Turns tables, row requests and master server replies into bit stream contents and back. Builders
 * that can refuse run inside DbWriteOrNothing, so a refusal at any depth leaves the stream as it
 * was found. The three requests share one header writer and one header reader, and cell values go
 * through one pair of functions whether they sit in a table row or in an update. Each parser reads
 * fields in the order its builder wrote them, so the two sides of a pair have to change together.
 */
#include "Runtime/Network/Kit/LightweightDatabase.h"

#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/StringCodec.h"

#include <bit>

namespace
{

// The fewest bytes a column and a string take on the wire: the codec's count.
constexpr size_t kDbMinStringBytes = 2;

// Rounds down, so a partial byte at the end does not count: 23 unread bits give 2 bytes.
size_t DbUnreadBytes(const BitStream& stream)
{
    return stream.GetNumberOfUnreadBits() / 8;
}

// Relies on kBinary being the highest enumerator and on the values having no gaps. A type added
// after it needs this bound moved and a case in both value switches below.
bool DbValidType(uint8_t type)
{
    return type <= static_cast<uint8_t>(DatabaseCellType::kBinary);
}

// Writes the bare value; the caller has to convey presence and type. It can fail with part of the
// value already in the stream, so it needs to run under DbWriteOrNothing.
bool DbWriteCellValue(BitStream& stream, const DatabaseCell& cell)
{
    switch (cell.type)
    {
    // The bit pattern travels rather than a converted number, so fractions, infinities and
    // negative zero are not rounded or altered on the way.
    case DatabaseCellType::kNumeric: stream.WriteUInt64(std::bit_cast<uint64_t>(cell.number)); return true;
    case DatabaseCellType::kText: return EncodeString(stream, cell.text);
    case DatabaseCellType::kBinary:
        // The length prefix has 32 bits; without this check the cast below would cut a larger size
        // short and the reader would lose its place.
        if (cell.binary.size() > UINT32_MAX)
            return false;
        stream.WriteUInt32(static_cast<uint32_t>(cell.binary.size()));
        stream.WriteBits(cell.binary.data(), cell.binary.size() * 8);
        return true;
    }
    return false;
}

// Fills only the member that belongs to `type`. The others keep what the cell held, which is their
// default because the parsers pass cells freshly made by resize.
bool DbReadCellValue(BitStream& stream, DatabaseCellType type, DatabaseCell& cell)
{
    cell.present = true;
    cell.type = type;
    switch (type)
    {
    case DatabaseCellType::kNumeric:
    {
        uint64_t bits;
        if (!stream.ReadUInt64(bits))
            return false;
        cell.number = std::bit_cast<double>(bits);
        return true;
    }
    case DatabaseCellType::kText: return DecodeString(stream, cell.text);
    case DatabaseCellType::kBinary:
    {
        uint32_t length;
        // Comparing before the resize means a claimed length of 4000000000 with 10 bytes behind it
        // fails without allocating.
        if (!stream.ReadUInt32(length) || length > DbUnreadBytes(stream))
            return false;
        cell.binary.resize(length);
        return stream.ReadBits(cell.binary.data(), size_t(length) * 8);
    }
    }
    return false;
}

// [uint8 present][value]: a cell in a table row, typed by its column.
bool DbWriteRowCell(BitStream& stream, const DatabaseCell& cell, DatabaseCellType columnType)
{
    // The row carries no type of its own, so a cell of another type would be decoded as the
    // column's type and throw off everything after it.
    if (cell.present && cell.type != columnType)
        return false;
    stream.WriteUInt8(cell.present ? 1 : 0);
    return !cell.present || DbWriteCellValue(stream, cell);
}

// Sets `ok` on every path, so callers may leave it uninitialized. When it is false the identifier,
// the version and perhaps the table name are already written, and the caller must return false to
// have them dropped.
void DbWriteHeader(BitStream& stream, DatabaseMessage id, const uint8_t (&version)[kDatabaseProtocolVersionSize],
                   const std::string& table, const std::string& password, bool& ok)
{
    stream.WriteUInt8(id);
    for (uint8_t byte : version)
        stream.WriteUInt8(byte);
    ok = EncodeString(stream, table) && EncodeString(stream, password);
}

bool DbReadHeader(BitStream& stream, uint8_t (&version)[kDatabaseProtocolVersionSize], std::string& table,
                  std::string& password)
{
    for (uint8_t& byte : version)
        if (!stream.ReadUInt8(byte))
            return false;
    return DecodeString(stream, table) && DecodeString(stream, password);
}

// Runs `write`; on failure drops what it appended.
template <typename Write>
bool DbWriteOrNothing(BitStream& stream, Write write)
{
    // The mark is in bits, so earlier content survives a rollback even if it ends inside a byte.
    // Calls may nest: a refused table inside a host list is first cut back to just after the
    // identifier, then the outer call removes the identifier too.
    const size_t start = stream.GetNumberOfBitsUsed();
    if (write())
        return true;
    stream.TruncateBits(start);
    return false;
}

} // namespace

// Like the other two factories, leaves the unused members at their defaults. Equality compares all
// members, so a stray value in one of them would make cells with the same content differ.
DatabaseCell DatabaseCell::Numeric(double value)
{
    DatabaseCell cell;
    cell.present = true;
    cell.type = DatabaseCellType::kNumeric;
    cell.number = value;
    return cell;
}

DatabaseCell DatabaseCell::Text(std::string value)
{
    DatabaseCell cell;
    cell.present = true;
    cell.type = DatabaseCellType::kText;
    cell.text = std::move(value);
    return cell;
}

DatabaseCell DatabaseCell::Binary(std::vector<uint8_t> value)
{
    DatabaseCell cell;
    cell.present = true;
    cell.type = DatabaseCellType::kBinary;
    cell.binary = std::move(value);
    return cell;
}

bool WriteDatabaseTable(BitStream& stream, const DatabaseTable& table)
{
    return DbWriteOrNothing(stream, [&] {
        // Both counts are narrowed below. Unchecked, 65536 columns would go out as a count of 0.
        if (table.columns.size() > UINT16_MAX || table.rows.size() > UINT32_MAX)
            return false;
        stream.WriteUInt16(static_cast<uint16_t>(table.columns.size()));
        for (const DatabaseColumn& column : table.columns)
        {
            if (!EncodeString(stream, column.name))
                return false;
            stream.WriteUInt8(static_cast<uint8_t>(column.type));
        }
        stream.WriteUInt32(static_cast<uint32_t>(table.rows.size()));
        for (const std::vector<DatabaseCell>& row : table.rows)
        {
            // Has to come before the loop, which indexes the columns by the row's positions; a
            // longer row would run past their end.
            if (row.size() != table.columns.size())
                return false;
            for (size_t i = 0; i < row.size(); ++i)
                if (!DbWriteRowCell(stream, row[i], table.columns[i].type))
                    return false;
        }
        return true;
    });
}

bool ReadDatabaseTable(BitStream& stream, DatabaseTable& table)
{
    table = {};
    uint16_t columnCount;
    // A column takes at least 2 bytes of name and 1 of type, so with 30 bytes unread a count above
    // 10 is refused before the resize.
    if (!stream.ReadUInt16(columnCount) || columnCount > DbUnreadBytes(stream) / (kDbMinStringBytes + 1))
        return false;
    table.columns.resize(columnCount);
    for (DatabaseColumn& column : table.columns)
    {
        uint8_t type;
        // The type is checked before the cast because every cell in this column is later decoded
        // by it.
        if (!DecodeString(stream, column.name) || !stream.ReadUInt8(type) || !DbValidType(type))
            return false;
        column.type = static_cast<DatabaseCellType>(type);
    }
    uint32_t rowCount;
    if (!stream.ReadUInt32(rowCount))
        return false;
    // Every cell takes at least its presence byte; without columns a row
    // takes nothing, so only an empty row list is believed.
    if (columnCount == 0 ? rowCount != 0 : rowCount > DbUnreadBytes(stream) / columnCount)
        return false;
    // The check above bounds this allocation by what arrived: with 4 columns and 100 bytes left,
    // at most 25 rows get here.
    table.rows.resize(rowCount);
    for (std::vector<DatabaseCell>& row : table.rows)
    {
        row.resize(columnCount);
        for (size_t i = 0; i < columnCount; ++i)
        {
            uint8_t present;
            // Only 0 and 1 are accepted. For 0 nothing more is read and the cell stays as resize
            // made it, absent.
            if (!stream.ReadUInt8(present) || present > 1)
                return false;
            if (present != 0 && !DbReadCellValue(stream, table.columns[i].type, row[i]))
                return false;
        }
    }
    return true;
}

bool WriteDatabaseUpdateRow(BitStream& stream, const DatabaseUpdateRow& request)
{
    return DbWriteOrNothing(stream, [&] {
        bool ok;
        DbWriteHeader(stream, kDatabaseUpdateRow, request.version, request.table, request.password, ok);
        if (!ok || request.cells.size() > UINT16_MAX)
            return false;
        stream.WriteUInt8(request.mode);
        stream.WriteUInt8(request.hasRowIdentifier ? 1 : 0);
        // The identifier takes up space only when the flag before it is 1; the reader branches on
        // the same flag.
        if (request.hasRowIdentifier)
            stream.WriteUInt32(request.rowIdentifier);
        stream.WriteUInt16(static_cast<uint16_t>(request.cells.size()));
        for (const DatabaseNamedCell& named : request.cells)
        {
            // An update has no presence byte, so an absent cell cannot be expressed and refuses
            // the whole request.
            if (!named.cell.present || !EncodeString(stream, named.column))
                return false;
            stream.WriteUInt8(static_cast<uint8_t>(named.cell.type));
            if (!DbWriteCellValue(stream, named.cell))
                return false;
        }
        return true;
    });
}

bool ReadDatabaseUpdateRow(BitStream& stream, DatabaseUpdateRow& request)
{
    request = {};
    uint8_t hasRow;
    if (!DbReadHeader(stream, request.version, request.table, request.password) || !stream.ReadUInt8(request.mode) ||
        !stream.ReadUInt8(hasRow) || hasRow > 1)
        return false;
    request.hasRowIdentifier = hasRow != 0;
    if (request.hasRowIdentifier && !stream.ReadUInt32(request.rowIdentifier))
        return false;
    // The smallest value is an empty text's 2-byte count, since numbers take 8 bytes and binaries
    // at least 4. That makes 5 bytes per cell, so 23 unread bytes allow at most 4.
    uint16_t cellCount;
    // A named cell takes at least the name's count, its type and a value.
    if (!stream.ReadUInt16(cellCount) || cellCount > DbUnreadBytes(stream) / (kDbMinStringBytes + 1 + 2))
        return false;
    request.cells.resize(cellCount);
    for (DatabaseNamedCell& named : request.cells)
    {
        uint8_t type;
        // Here the type travels with each cell, because the request does not carry the table's
        // column types.
        if (!DecodeString(stream, named.column) || !stream.ReadUInt8(type) || !DbValidType(type) ||
            !DbReadCellValue(stream, static_cast<DatabaseCellType>(type), named.cell))
            return false;
    }
    return true;
}

bool WriteDatabaseRemoveRow(BitStream& stream, const DatabaseRemoveRow& request)
{
    return DbWriteOrNothing(stream, [&] {
        bool ok;
        DbWriteHeader(stream, kDatabaseRemoveRow, request.version, request.table, request.password, ok);
        if (!ok)
            return false;
        stream.WriteUInt32(request.rowIdentifier);
        return true;
    });
}

bool ReadDatabaseRemoveRow(BitStream& stream, DatabaseRemoveRow& request)
{
    // Clears fields left from an earlier parse, so a reused request cannot mix old and new values.
    request = {};
    return DbReadHeader(stream, request.version, request.table, request.password) &&
           stream.ReadUInt32(request.rowIdentifier);
}

bool WriteDatabaseQueryTable(BitStream& stream, const DatabaseQueryTable& request)
{
    return DbWriteOrNothing(stream, [&] {
        bool ok;
        DbWriteHeader(stream, kDatabaseQueryTable, request.version, request.table, request.password, ok);
        // Each list has its own 16-bit count, so 65535 entries is the limit for either one.
        if (!ok || request.columns.size() > UINT16_MAX || request.rowIdentifiers.size() > UINT16_MAX)
            return false;
        // An empty list is still written, as a count of 0, which is how a request for all columns
        // or all rows looks on the wire.
        stream.WriteUInt16(static_cast<uint16_t>(request.columns.size()));
        for (const std::string& column : request.columns)
            if (!EncodeString(stream, column))
                return false;
        stream.WriteUInt16(static_cast<uint16_t>(request.rowIdentifiers.size()));
        for (uint32_t identifier : request.rowIdentifiers)
            stream.WriteUInt32(identifier);
        return true;
    });
}

bool ReadDatabaseQueryTable(BitStream& stream, DatabaseQueryTable& request)
{
    request = {};
    uint16_t columnCount;
    // At 2 bytes per name at least, 9 unread bytes allow no more than 4 columns.
    if (!DbReadHeader(stream, request.version, request.table, request.password) || !stream.ReadUInt16(columnCount) ||
        columnCount > DbUnreadBytes(stream) / kDbMinStringBytes)
        return false;
    request.columns.resize(columnCount);
    for (std::string& column : request.columns)
        if (!DecodeString(stream, column))
            return false;
    uint16_t rowCount;
    // Identifiers have a fixed 4 bytes, so 10 unread bytes allow 2.
    if (!stream.ReadUInt16(rowCount) || rowCount > DbUnreadBytes(stream) / 4)
        return false;
    request.rowIdentifiers.resize(rowCount);
    for (uint32_t& identifier : request.rowIdentifiers)
        if (!stream.ReadUInt32(identifier))
            return false;
    return true;
}

bool WriteMasterServerHostList(BitStream& stream, const DatabaseTable& table)
{
    return DbWriteOrNothing(stream, [&] {
        stream.WriteUInt8(kMasterServerHostList);
        return WriteDatabaseTable(stream, table);
    });
}

// Has fixed-size fields and nothing to refuse, so it needs no rollback and returns nothing.
void WriteMasterServerRowIdentifier(BitStream& stream, uint32_t identifier)
{
    stream.WriteUInt8(kMasterServerRowIdentifier);
    stream.WriteUInt32(identifier);
}

bool ReadMasterServerRowIdentifier(BitStream& stream, uint32_t& identifier)
{
    return stream.ReadUInt32(identifier);
}

void WriteMasterServerRedirect(BitStream& stream, const SystemAddress& masterServer, const SystemAddress& facilitator)
{
    stream.WriteUInt8(kMasterServerRedirect);
    WriteSystemAddress(stream, masterServer);
    WriteSystemAddress(stream, facilitator);
}

bool ReadMasterServerRedirect(BitStream& stream, SystemAddress& masterServer, SystemAddress& facilitator)
{
    // The left operand is read first, which matches the order the writer used; swapping them would
    // exchange the two addresses.
    return ReadSystemAddress(stream, masterServer) && ReadSystemAddress(stream, facilitator);
}

// The text goes out as raw bytes behind a signed count, not through the string codec, so it must
// be read with ReadMasterServerMessage and not DecodeString.
void WriteMasterServerMessage(BitStream& stream, const std::string& text)
{
    stream.WriteUInt8(kMasterServerMessage);
    stream.WriteInt32(static_cast<int32_t>(text.size()));
    stream.WriteBits(reinterpret_cast<const uint8_t*>(text.data()), text.size() * 8);
}

bool ReadMasterServerMessage(BitStream& stream, std::string& text)
{
    // Cleared up front so that a refused length leaves an empty text, not the previous one.
    text.clear();
    int32_t length;
    if (!stream.ReadInt32(length) || length < 0 || static_cast<size_t>(length) > DbUnreadBytes(stream))
        return false;
    text.resize(static_cast<size_t>(length));
    return stream.ReadBits(reinterpret_cast<uint8_t*>(text.data()), text.size() * 8);
}
