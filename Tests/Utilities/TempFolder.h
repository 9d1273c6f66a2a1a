/*
 * Gives file tests a scratch directory tied to an object's lifetime, and helpers that fill files
 * with known bytes. Paths built with operator/ can be passed to WriteRawFile, which creates or
 * truncates the file.
 */
#pragma once
// A fresh folder under /tmp for one test, deleted with everything in it afterwards.
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/NonCopyable.h"
#include "Runtime/Utilities/PathNameUtility.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

class TempFolder : private NonCopyable
{
public:
    TempFolder()
    {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/velto-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        m_Path = made ? made : "";
    }
    ~TempFolder()
    {
        if (!m_Path.empty())
            DeleteRecursive(m_Path);
    }

    const std::string& Path() const { return m_Path; }
    std::string operator/(const std::string& name) const { return JoinPath(m_Path, name); }

private:
    std::string m_Path;
};

inline void WriteRawFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline void WriteRawFile(const std::string& path, const std::string& text)
{
    WriteRawFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Bytes whose value depends on their position, so misplaced copies show.
inline std::vector<uint8_t> PatternBytes(size_t count, uint32_t seed = 0)
{
    std::vector<uint8_t> bytes(count);
    // i * 131 alone repeats every 256 bytes in its low byte; the (i >> 8) * 7 term sets
    // neighbouring blocks apart. With seed 0, byte 0 is 0 and byte 256 is 7.
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>((i * 131u + (i >> 8) * 7u + seed) & 0xFF);
    return bytes;
}
