#pragma once
// The messages of one shader text: what the scanner, the parser, the shader
// builder and GPU program creation report, each with its line. The list
// belongs to whoever parses the text; the producers only add to it.

#include "Runtime/GfxDevice/GpuProgram.h"

#include <set>
#include <string>

namespace Prismal
{

class ShaderErrors : public GpuProgramErrorSink
{
public:
    struct Entry
    {
        std::string message;
        // -1 when the message belongs to no line.
        int line = -1;
        // False for an error.
        bool warning = false;
    };

    // By line, then by message bytes (unsigned); line and message identify an entry.
    struct EntryOrder
    {
        bool operator()(const Entry& a, const Entry& b) const
        {
            if (a.line != b.line)
                return a.line < b.line;
            return a.message < b.message;
        }
    };
    typedef std::set<Entry, EntryOrder> Entries;

    // An entry whose line and message are already listed changes nothing: the
    // first report's warning flag stays.
    void AddError(const std::string& message, int line, bool warning) override;
    // True when at least one entry is an error; warnings alone do not refuse a shader.
    bool HasErrors() const;
    void Clear() { m_Entries.clear(); }

    const Entries& GetEntries() const { return m_Entries; }

private:
    Entries m_Entries;
};

} // namespace Prismal
