/*
 * Keeps messages in a sorted set, where line -1 comes first; the query stops at the first
 * non-warning entry.
 */
#include "External/prismal/Library/shadererrors.h"

namespace Prismal
{

void ShaderErrors::AddError(const std::string& message, int line, bool warning)
{
    m_Entries.insert(Entry{message, line, warning});
}

bool ShaderErrors::HasErrors() const
{
    for (const Entry& entry : m_Entries)
    {
        if (!entry.warning)
            return true;
    }
    return false;
}

} // namespace Prismal
