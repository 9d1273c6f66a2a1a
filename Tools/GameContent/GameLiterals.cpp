/*
 * Reads a text table of named literals into rows and answers typed lookups by name. One shared
 * table is parsed at the first request, and each later request gets that same table or the same
 * failure. Parsing checks every row up front, so the lookups convert values without checking them
 * again. A lookup that finds nothing returns an empty or zero value and notes the name in
 * m_Missing, which is the only sign that tells a missing literal from a real zero.
 */
#include "Tools/GameContent/GameLiterals.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace
{
// Text returns a reference, so its fallback has to outlive the call.
const std::string kNoLiteralText;

std::string Trimmed(const std::string& text)
{
    // Carriage returns count as blanks, so a table with CRLF line ends reads the same.
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The next blank-separated word of `line` from `pos`, which moves past it.
std::string NextWord(const std::string& line, size_t& pos)
{
    const size_t start = line.find_first_not_of(" \t", pos);
    if (start == std::string::npos)
    {
        pos = line.size();
        return std::string();
    }
    size_t end = line.find_first_of(" \t", start);
    if (end == std::string::npos)
        end = line.size();
    pos = end;
    return line.substr(start, end - start);
}

bool IsName(const std::string& name)
{
    if (name.empty() || !((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return false;
    for (const char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// The whole text as a number of the kind; false when it is none.
bool IsNumber(const std::string& text, const std::string& kind)
{
    // Without this test an empty text would pass, as strtol and strtof then leave `end` on the
    // terminating null.
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    if (kind == "int")
        (void)std::strtol(text.c_str(), &end, 10);
    else
        (void)std::strtof(text.c_str(), &end);
    // `end` must reach the terminator, so "12x" fails, and errno catches values out of range.
    return errno == 0 && end && *end == '\0';
}
} // namespace

bool GameLiteralTable::Parse(const std::string& text, std::string* error)
{
    m_Rows.clear();
    m_Scalars.clear();
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    while (std::getline(lines, line))
    {
        ++lineNumber;
        const std::string trimmed = Trimmed(line);
        if (trimmed.empty() || trimmed[0] == '#')
            continue;
        const std::string where = "the literals table, line " + std::to_string(lineNumber) + ": ";
        size_t pos = 0;
        GameLiteral row;
        row.name = NextWord(trimmed, pos);
        row.kind = NextWord(trimmed, pos);
        const std::string length = NextWord(trimmed, pos);
        // The value is the rest of the line, inner blanks included: "Title text 9 Two words" gives
        // the value "Two words".
        row.value = Trimmed(trimmed.substr(pos));
        // "Names[]" becomes "Names" for the name check; a bare "[]" is not taken as an array and
        // fails that check.
        const bool isArray = row.name.size() > 2 && row.name.compare(row.name.size() - 2, 2, "[]") == 0;
        if (isArray)
            row.name.resize(row.name.size() - 2);
        if (!IsName(row.name) || (row.kind != "text" && row.kind != "int" && row.kind != "float") || length.empty() ||
            row.value.empty())
        {
            *error = where + "not a row of name, kind, length and value";
            return false;
        }
        // A dash means no length is given, so row.length keeps its default.
        if (length != "-")
        {
            if (!IsNumber(length, "int") || length[0] == '-' || row.kind != "text")
            {
                *error = where + row.name + ": a length is a count, and only texts have one";
                return false;
            }
            row.length = std::atoi(length.c_str());
        }
        if (row.kind == "text")
        {
            if (row.value.find_first_of("\"\\;") != std::string::npos)
            {
                *error = where + row.name + ": a text holds no quote, backslash or semicolon";
                return false;
            }
            // The length is compared in bytes, so a UTF-8 character outside ASCII counts more than
            // once.
            if (row.length >= 0 && row.value.size() != size_t(row.length))
            {
                *error = where + row.name + " is " + std::to_string(row.value.size()) + " characters long, not " +
                         std::to_string(row.length);
                return false;
            }
        }
        else if (!IsNumber(row.value, row.kind))
        {
            *error = where + row.name + ": \"" + row.value + "\" is no " + row.kind;
            return false;
        }
        // An array's name stands for its rows; a scalar stands alone.
        const std::string key = isArray ? row.name + "[]" : row.name;
        if (!isArray && m_Scalars.count(key))
        {
            *error = where + row.name + " is given twice";
            return false;
        }
        // The index is taken before the push, so it is the new row's own. An index stays good
        // while m_Rows grows, where a pointer would not.
        if (!isArray)
            m_Scalars[key] = m_Rows.size();
        else
            row.name = key;
        m_Rows.push_back(row);
    }
    return true;
}

// A name found with another kind counts as missing too. The pointer is into m_Rows and holds only
// until the next Parse.
const GameLiteral* GameLiteralTable::Find(const std::string& name, const char* kind) const
{
    const auto found = m_Scalars.find(name);
    if (found != m_Scalars.end() && m_Rows[found->second].kind == kind)
        return &m_Rows[found->second];
    m_Missing.push_back(name + " (" + kind + ")");
    return nullptr;
}

const std::string& GameLiteralTable::Text(const std::string& name) const
{
    const GameLiteral* row = Find(name, "text");
    return row ? row->value : kNoLiteralText;
}

int32_t GameLiteralTable::Int(const std::string& name) const
{
    const GameLiteral* row = Find(name, "int");
    // Base 10 matches the check in Parse, so "010" is ten.
    return row ? int32_t(std::strtol(row->value.c_str(), nullptr, 10)) : 0;
}

float GameLiteralTable::Float(const std::string& name) const
{
    const GameLiteral* row = Find(name, "float");
    return row ? std::strtof(row->value.c_str(), nullptr) : 0.0f;
}

// Gives the values in table order, since rows of one array need not be adjacent; rows of another
// kind are passed over.
std::vector<std::string> GameLiteralTable::Texts(const std::string& name) const
{
    std::vector<std::string> values;
    for (const GameLiteral& row : m_Rows)
        if (row.name == name + "[]" && row.kind == "text")
            values.push_back(row.value);
    if (values.empty())
        m_Missing.push_back(name + "[]");
    return values;
}

const GameLiteralTable* GameLiterals(std::string* error)
{
    static GameLiteralTable table;
    static std::string fault;
    // Runs once, and must stay below `table` and `fault`, which it fills.
    static const bool read = table.Parse(kGameLiteralsTableText, &fault);
    if (!read)
    {
        *error = fault;
        return nullptr;
    }
    return &table;
}
