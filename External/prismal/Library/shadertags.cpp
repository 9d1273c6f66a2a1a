/*
 * Interns tag names as small integers that ignore ASCII case. An id is an index into the name
 * list, so both containers must grow and be cleared together.
 */
#include "External/prismal/Library/shadertags.h"

#include <unordered_map>
#include <vector>

namespace Prismal
{
namespace
{
struct TagTable
{
    // Keyed by the upper-cased string.
    std::unordered_map<std::string, int> ids;
    std::vector<std::string> names;
};

TagTable& Table()
{
    static TagTable table;
    return table;
}

std::string UpperCased(const std::string& text)
{
    std::string upper(text);
    for (char& c : upper)
    {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}
} // namespace

int GetShaderTagID(const std::string& name)
{
    TagTable& table = Table();
    // The candidate id is the next free index and is discarded when the key exists: "Queue" gets
    // 0, a later "QUEUE" also returns 0, and the stored name stays "Queue".
    const auto inserted = table.ids.emplace(UpperCased(name), static_cast<int>(table.names.size()));
    if (inserted.second)
        table.names.push_back(name);
    return inserted.first->second;
}

std::string GetShaderTagName(int id)
{
    const TagTable& table = Table();
    if (id < 0 || static_cast<size_t>(id) >= table.names.size())
        return "<unknown tag>";
    return table.names[static_cast<size_t>(id)];
}

void CleanupShaderTags()
{
    TagTable& table = Table();
    table.ids.clear();
    table.names.clear();
}

} // namespace Prismal
