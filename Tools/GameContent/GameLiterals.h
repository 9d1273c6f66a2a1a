#pragma once
// The game's literals table (GameLiterals.table), compiled into the generator
// as the text CMake also writes Game.dll's GameLiterals class from, so the
// data and the scripts agree on every name.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct GameLiteral
{
    std::string name;
    // "text", "int" or "float".
    std::string kind;
    // The length a text must have; -1 for any.
    int32_t length = -1;
    std::string value;
};

class GameLiteralTable
{
public:
    // Reads the table's rows (see GameLiterals.table); false with the first
    // fault (a row it cannot read, a text of the wrong length, a number that
    // is none, a scalar given twice) and its line in `error`.
    bool Parse(const std::string& text, std::string* error);

    // The value of a scalar row; a name the table lacks answers an empty text
    // or 0 and is remembered in Missing(), so the generator fails naming it.
    const std::string& Text(const std::string& name) const;
    int32_t Int(const std::string& name) const;
    float Float(const std::string& name) const;
    // The rows of an array, in table order (empty and remembered when none).
    std::vector<std::string> Texts(const std::string& name) const;

    const std::vector<std::string>& Missing() const { return m_Missing; }
    const std::vector<GameLiteral>& Rows() const { return m_Rows; }

private:
    const GameLiteral* Find(const std::string& name, const char* kind) const;

    std::vector<GameLiteral> m_Rows;
    std::map<std::string, size_t> m_Scalars;
    mutable std::vector<std::string> m_Missing;
};

// The table compiled into the generator.
extern const char kGameLiteralsTableText[];

// The compiled-in table, read once; null with the reason when it is faulty.
const GameLiteralTable* GameLiterals(std::string* error);
