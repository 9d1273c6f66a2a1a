/*
 * Answers the three database requests of a master server from rows held in memory. Handle reads
 * the packet's first byte, checks the password and passes registrations to Update and host-list
 * requests to Query; removals it does itself. Rows sit in m_Tables by game type and then by
 * identifier, and each belongs to the address that registered it, which alone can change or remove
 * it. A request that is malformed, over a cap or not understood gets an empty list, meaning no
 * answer. Query also uses up the queue of deliberate reply defects, one entry per host list it
 * builds.
 */
#include "Tools/velto-netd/MasterServerTables.h"

#include "Runtime/Network/Kit/BitStream.h"

#include <algorithm>
#include <string>

// A column's position here is its index in Row::cells and, shifted by four, in a reply row.
// Reordering these means changing the fixed indices in Query as well.
const DatabaseColumn kMasterServerHostColumns[8] = {
    {"NAT", DatabaseCellType::kNumeric},
    {"Game name", DatabaseCellType::kText},
    {"Connected players", DatabaseCellType::kNumeric},
    {"Player limit", DatabaseCellType::kNumeric},
    {"Password protected", DatabaseCellType::kNumeric},
    {"IP address", DatabaseCellType::kBinary},
    {"Port", DatabaseCellType::kNumeric},
    {"Comment", DatabaseCellType::kText},
};

namespace
{
std::vector<uint8_t> MsBytes(const BitStream& stream)
{
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
}

std::vector<uint8_t> MsIdentifierOnly(DatabaseMessage id)
{
    return {static_cast<uint8_t>(id)};
}

// Both sizes are checked whatever the cell's type says, so bytes can't hide in the member the type
// doesn't use.
bool MsCellFits(const DatabaseCell& cell)
{
    return cell.text.size() <= kMaxTextCellBytes && cell.binary.size() <= kMaxBinaryCellBytes;
}
} // namespace

std::vector<std::vector<uint8_t>> MasterServerTables::Handle(const uint8_t* data, size_t length,
                                                             const SystemAddress& sender)
{
    // The switch below reads data[0], so an empty packet has to leave here.
    if (length == 0)
        return {};
    BitStream stream(data, length);
    // Steps over the identifier byte, which the switch takes straight from `data`.
    stream.IgnoreBits(8);
    std::string password;
    switch (data[0])
    {
    case kDatabaseUpdateRow:
    {
        DatabaseUpdateRow request;
        if (!ReadDatabaseUpdateRow(stream, request))
            return {};
        // An empty m_Password turns the check off. The same test guards the other two requests,
        // each time before any table is looked at.
        if (!m_Password.empty() && request.password != m_Password)
            return {MsIdentifierOnly(kMasterServerIncorrectPassword)};
        return Update(request, sender);
    }
    case kDatabaseRemoveRow:
    {
        DatabaseRemoveRow request;
        if (!ReadDatabaseRemoveRow(stream, request))
            return {};
        if (!m_Password.empty() && request.password != m_Password)
            return {MsIdentifierOnly(kMasterServerIncorrectPassword)};
        // Uses find, not operator[], so that removing from an unknown game type doesn't create a
        // table for it.
        auto table = m_Tables.find(request.table);
        if (table == m_Tables.end())
            return {};
        // Only the host that registered a row removes it.
        auto row = table->second.find(request.rowIdentifier);
        if (row != table->second.end() && row->second.owner == sender)
            table->second.erase(row);
        return {};
    }
    case kDatabaseQueryTable:
    {
        DatabaseQueryTable request;
        if (!ReadDatabaseQueryTable(stream, request))
            return {};
        if (!m_Password.empty() && request.password != m_Password)
            return {MsIdentifierOnly(kMasterServerIncorrectPassword)};
        // A game type whose hosts have all left still has its empty table, so it is answered with
        // an empty list and not as unknown, until Update sweeps it away.
        if (m_Tables.count(request.table) == 0)
            return {MsIdentifierOnly(kMasterServerUnknownGameType)};
        return {Query(request)};
    }
    default: return {};
    }
}

std::vector<std::vector<uint8_t>> MasterServerTables::Update(const DatabaseUpdateRow& request,
                                                             const SystemAddress& sender)
{
    if (request.table.size() > kMaxGameTypeBytes)
        return {};
    // One oversized cell refuses the whole request, even in a column that would be ignored, and
    // does so before anything is stored.
    for (const DatabaseNamedCell& named : request.cells)
        if (!MsCellFits(named.cell))
            return {};
    // `known` stays null for a game type without a table; none is created until the caps have been
    // checked.
    auto found = m_Tables.find(request.table);
    std::map<uint32_t, Row>* known = found != m_Tables.end() ? &found->second : nullptr;
    auto existing = known != nullptr && request.hasRowIdentifier ? known->find(request.rowIdentifier)
                                                                 : std::map<uint32_t, Row>::iterator{};
    // The tests run left to right, so `existing` is compared only after a real lookup. A host that
    // names another host's row counts as new and gets a row of its own, leaving the other one
    // untouched.
    const bool isNew =
        known == nullptr || !request.hasRowIdentifier || existing == known->end() || existing->second.owner != sender;
    // The caps bind new rows only; a host keeps updating its row in a full table. RowsOf counts
    // over all game types, so a host with 15 rows gets a 16th, and the next is refused.
    if (isNew && (RowsOf(sender) >= kMaxRowsPerHost || (known != nullptr && known->size() >= kMaxRowsPerGameType)))
        return {};
    if (known == nullptr)
    {
        // Game types whose hosts all left make room for a new one.
        if (m_Tables.size() >= kMaxGameTypes)
            std::erase_if(m_Tables, [](const auto& entry) { return entry.second.empty(); });
        // Checked again because the sweep frees nothing when each table still has rows.
        if (m_Tables.size() >= kMaxGameTypes)
            return {};
        known = &m_Tables[request.table];
    }
    std::map<uint32_t, Row>& table = *known;
    uint32_t identifier = 0;
    Row* row;
    if (isNew)
    {
        // One counter serves all game types, so an identifier names one row in the whole server.
        // An identifier the sender proposed for a new row is not used.
        identifier = m_NextIdentifier++;
        row = &table[identifier];
        row->owner = sender;
    }
    else
    {
        identifier = existing->first;
        row = &existing->second;
    }
    // Counts the registration itself, so a new row starts at 1. Columns missing from the request
    // keep the cell they had.
    ++row->updates;
    // Cells are taken by column name and type; others are ignored.
    for (const DatabaseNamedCell& named : request.cells)
        for (size_t c = 0; c < 8; ++c)
            if (named.column == kMasterServerHostColumns[c].name && named.cell.type == kMasterServerHostColumns[c].type)
                row->cells[c] = named.cell;
    // Only a new row is answered: the host needs the identifier to name its row in later updates.
    if (!isNew)
        return {};
    BitStream reply;
    WriteMasterServerRowIdentifier(reply, identifier);
    return {MsBytes(reply)};
}

// The table must exist, since at() throws otherwise; Handle checks this first. Rows come out in
// ascending identifier order, that of the map.
std::vector<uint8_t> MasterServerTables::Query(const DatabaseQueryTable& request)
{
    DatabaseTable result;
    result.columns = {{"Row identifier", DatabaseCellType::kNumeric},
                      {"Owner address", DatabaseCellType::kBinary},
                      {"Owner port", DatabaseCellType::kNumeric},
                      {"Updates", DatabaseCellType::kNumeric}};
    result.columns.insert(result.columns.end(), std::begin(kMasterServerHostColumns),
                          std::end(kMasterServerHostColumns));
    result.columns.push_back({"Identifier", DatabaseCellType::kText});
    for (const auto& [identifier, row] : m_Tables.at(request.table))
    {
        uint8_t raw[kRawSystemAddressSize];
        WriteRawSystemAddress(raw, row.owner);
        std::vector<DatabaseCell> cells = {DatabaseCell::Numeric(identifier),
                                           DatabaseCell::Binary({raw, raw + kRawSystemAddressSize}),
                                           DatabaseCell::Numeric(row.owner.port), DatabaseCell::Numeric(row.updates)};
        // Columns the host never sent go out as default cells, so the later ones keep their
        // positions.
        cells.insert(cells.end(), std::begin(row.cells), std::end(row.cells));
        cells.push_back(DatabaseCell::Text(std::to_string(identifier)));
        result.rows.push_back(std::move(cells));
    }
    // Each host list takes one entry off the queue, even when the list is empty or the entry is
    // kNone.
    HostListMalformation malformation = HostListMalformation::kNone;
    if (!m_Malformations.empty())
    {
        malformation = m_Malformations.front();
        m_Malformations.pop_front();
    }
    if (!result.rows.empty() && malformation == HostListMalformation::kAddressBlockOf20)
    {
        // Four server cells come first, so host column 5, the address block, is cell 9. Only the
        // reply's copy grows; the stored row stays as it was.
        DatabaseCell& block = result.rows[0][4 + 5];
        block.binary.resize(block.binary.size() + 4, '9');
    }
    if (!result.rows.empty() && malformation == HostListMalformation::kNoGameName)
        result.rows[0][4 + 1] = DatabaseCell{};
    BitStream reply;
    if (!WriteMasterServerHostList(reply, result))
        return {};
    std::vector<uint8_t> bytes = MsBytes(reply);
    // Cuts the finished bytes: a 40-byte reply keeps 37, and one of 3 bytes or fewer keeps 1.
    if (malformation == HostListMalformation::kTruncated)
        bytes.resize(bytes.size() > 3 ? bytes.size() - 3 : 1);
    return bytes;
}

// Leaves emptied tables in place; Update drops them when it needs room for a new game type.
void MasterServerTables::RemoveRowsOf(const SystemAddress& owner)
{
    for (auto& [name, table] : m_Tables)
        std::erase_if(table, [&](const auto& entry) { return entry.second.owner == owner; });
}

size_t MasterServerTables::RowsOf(const SystemAddress& owner) const
{
    size_t rows = 0;
    for (const auto& [name, table] : m_Tables)
        rows += static_cast<size_t>(
            std::count_if(table.begin(), table.end(), [&](const auto& entry) { return entry.second.owner == owner; }));
    return rows;
}

// An unknown game type and one without rows both give 0.
size_t MasterServerTables::RowCount(const std::string& gameType) const
{
    auto table = m_Tables.find(gameType);
    return table == m_Tables.end() ? 0 : table->second.size();
}
