/*
 * Holds typed preferences in memory and moves them to and from a text file. Value access and Save
 * lock m_Mutex and call LoadIfNeeded, which parses the file into m_Values once; the setters then
 * mark the store dirty, and Save serializes the whole map through the writer only when it is
 * dirty. Escaping keeps tabs and line feeds out of the written keys, which lets Parse split
 * records on them. A file not read whole sets m_KeepBeforeSave, so that Save puts it aside first.
 * A separate lock guards which store GetPreferencesStore returns.
 */
#include "PlatformDependent/Linux/PreferencesStore.h"

#include "PlatformDependent/Linux/PlayerDataFiles.h"
#include "Runtime/Utilities/ApplicationFolders.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/Word.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{
const char kIntTag[] = "int";
const char kFloatTag[] = "float";
const char kHexDigits[] = "0123456789ABCDEF";

// Length of the well-formed UTF-8 sequence starting at text[i], or 0 when the
// bytes there are not one (overlong forms, surrogates and code points above
// U+10FFFF included).
size_t Utf8SequenceLength(const std::string& text, size_t i)
{
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length;
    uint32_t codePoint;
    if (lead < 0x80)
        return 1;
    // C0 and C1 could only begin overlong forms, so two-byte leads start at C2.
    if (lead >= 0xC2 && lead <= 0xDF)
    {
        length = 2;
        codePoint = lead & 0x1F;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        codePoint = lead & 0x0F;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        codePoint = lead & 0x07;
    }
    else
        return 0;
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k)
    {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        // Each following byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29 = 0xE9,
        // so the length is 2.
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // The smallest code point that needs this length; E0 80 80 decodes to 0, below 0x800, and is
    // refused as overlong.
    const uint32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

bool ParseInt32(const std::string& text, int32_t& out)
{
    // strtoll would skip leading spaces and take a plus sign; this check refuses both.
    if (text.empty() || (text[0] != '-' && (text[0] < '0' || text[0] > '9')))
        return false;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // end falls short on trailing characters or an embedded zero byte; 2147483648 fits a long long
    // but fails the range check.
    if (errno != 0 || end != text.c_str() + text.size() || value < INT32_MIN || value > INT32_MAX)
        return false;
    out = static_cast<int32_t>(value);
    return true;
}

// Wants exactly ten characters, so that eight digits fill the 32 bits and none are shifted out.
// 0x3F800000 gives 1.0.
bool ParseFloatBits(const std::string& text, float& out)
{
    if (text.size() != 10 || text[0] != '0' || text[1] != 'x')
        return false;
    uint32_t bits = 0;
    for (size_t i = 2; i < text.size(); ++i)
    {
        const int digit = HexDigitValue(text[i]);
        if (digit < 0)
            return false;
        bits = (bits << 4) | static_cast<uint32_t>(digit);
    }
    // Copying the bytes keeps the exact bit pattern, which a numeric conversion would not.
    std::memcpy(&out, &bits, sizeof(out));
    return true;
}

std::string FormatFloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    // Ten characters and the closing zero.
    char text[11];
    std::snprintf(text, sizeof(text), "0x%08" PRIX32, bits);
    return text;
}

std::mutex gStoreMutex;
PreferencesStore* gInstalledStore = nullptr;
std::unique_ptr<PreferencesStore> gDefaultStore;
// Serves each store made without a writer of its own.
PreferencesFileWriter gStandardWriter;
} // namespace

bool PreferencesFileWriter::WriteFileAtomically(const std::string& path, const std::string& contents,
                                                std::string& reason)
{
    return WritePlayerDataFile(path, contents, reason);
}

PreferencesStore::PreferencesStore(std::string path, PreferencesFileWriter* writer)
    : m_Path(std::move(path)), m_Writer(writer ? writer : &gStandardWriter)
{
}

// Walks the key from left to right, copying well-formed UTF-8 sequences whole and turning the rest
// into escapes that UnescapeKey reverses.
std::string PreferencesStore::EscapeKey(const std::string& key)
{
    std::string out;
    out.reserve(key.size());
    size_t i = 0;
    while (i < key.size())
    {
        const unsigned char c = static_cast<unsigned char>(key[i]);
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c < 0x20 || c == 0x7F)
        {
            out += "\\x";
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 0xF];
        }
        else
        {
            const size_t length = Utf8SequenceLength(key, i);
            if (length == 0)
            {
                // Only this one byte is escaped; the scan goes on at the next, which may start a
                // good sequence.
                out += "\\x";
                out += kHexDigits[c >> 4];
                out += kHexDigits[c & 0xF];
            }
            else
            {
                out.append(key, i, length);
                i += length;
                // i already stands past the sequence, so the ++i below must be skipped.
                continue;
            }
        }
        ++i;
    }
    return out;
}

// Builds the key in a local string and swaps it in at the end, so a failure leaves key as it was.
bool PreferencesStore::UnescapeKey(const std::string& text, std::string& key)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        // EscapeKey never writes these raw. A tab here means the line had more than two, since
        // Parse takes everything between the first and the last as the key.
        if (c == '\t' || c == '\n' || c == '\r')
            return false;
        if (c != '\\')
        {
            out += c;
            continue;
        }
        if (++i >= text.size())
            return false;
        switch (text[i])
        {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 'x':
        {
            // Both digits must be there: for the text \x4, i is 1 and the size is 3, so i + 2
            // reaches the end and the key is refused.
            if (i + 2 >= text.size())
                return false;
            const int high = HexDigitValue(text[i + 1]);
            const int low = HexDigitValue(text[i + 2]);
            if (high < 0 || low < 0)
                return false;
            out += static_cast<char>((high << 4) | low);
            i += 2;
            break;
        }
        default: return false;
        }
    }
    key.swap(out);
    return true;
}

// Called with m_Mutex held.
void PreferencesStore::LoadIfNeeded()
{
    if (m_Loaded)
        return;
    // Set before reading, so that a failed read is not tried, or warned about, again at each
    // access.
    m_Loaded = true;
    if (m_Path.empty() || !IsFileCreated(m_Path))
        return;
    std::string text;
    if (!ReadTextFile(text, m_Path))
    {
        m_KeepBeforeSave = true;
        WarningString("Could not read the player preferences file " + m_Path);
        return;
    }
    const int skipped = Parse(text);
    m_KeepBeforeSave = skipped > 0;
    if (skipped > 0)
        WarningString(FormatString("Skipped %d unreadable line%s in the player preferences file %s", skipped,
                                   skipped == 1 ? "" : "s", m_Path.c_str()));
}

int PreferencesStore::Parse(const std::string& text)
{
    int skipped = 0;
    size_t start = 0;
    while (start < text.size())
    {
        const size_t end = text.find('\n', start);
        // A last line without its line feed was cut short: every saved line has one.
        if (end == std::string::npos)
        {
            ++skipped;
            break;
        }
        // A line ending in CR LF (the file saved by an editor of another
        // system) is the same line: no record holds a raw CR.
        const size_t lineEnd = end > start && text[end - 1] == '\r' ? end - 1 : end;
        const std::string line = text.substr(start, lineEnd - start);
        start = end + 1;
        if (line.empty() || line[0] == '#')
            continue;

        // The tag ends at the first tab and the number starts after the last. With the tag int,
        // the key score and the number 42 the tabs are at 3 and 9, so the key is the 5 characters
        // from 4.
        const size_t firstTab = line.find('\t');
        const size_t lastTab = line.rfind('\t');
        std::string key;
        Value value{};
        // Two different tabs are required; side by side they give the empty key, which is valid.
        bool ok = firstTab != std::string::npos && lastTab != firstTab &&
                  UnescapeKey(line.substr(firstTab + 1, lastTab - firstTab - 1), key);
        if (ok)
        {
            const std::string tag = line.substr(0, firstTab);
            const std::string number = line.substr(lastTab + 1);
            if (tag == kIntTag)
            {
                value.type = kIntValue;
                ok = ParseInt32(number, value.intValue);
            }
            else if (tag == kFloatTag)
            {
                value.type = kFloatValue;
                ok = ParseFloatBits(number, value.floatValue);
            }
            else
                ok = false;
        }
        if (!ok)
        {
            ++skipped;
            continue;
        }
        // A key on several lines keeps the last one's value and type.
        m_Values[key] = value;
    }
    return skipped;
}

void PreferencesStore::SetInt(const std::string& key, int32_t value)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    LoadIfNeeded();
    Value& stored = m_Values[key];
    stored = Value{kIntValue, value, 0.0f};
    m_Dirty = true;
}

void PreferencesStore::SetFloat(const std::string& key, float value)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    LoadIfNeeded();
    Value& stored = m_Values[key];
    stored = Value{kFloatValue, 0, value};
    m_Dirty = true;
}

bool PreferencesStore::GetInt(const std::string& key, int32_t& out)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    LoadIfNeeded();
    auto found = m_Values.find(key);
    // A value of the other type is not converted; it counts as not found.
    if (found == m_Values.end() || found->second.type != kIntValue)
        return false;
    out = found->second.intValue;
    return true;
}

bool PreferencesStore::GetFloat(const std::string& key, float& out)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    LoadIfNeeded();
    auto found = m_Values.find(key);
    if (found == m_Values.end() || found->second.type != kFloatValue)
        return false;
    out = found->second.floatValue;
    return true;
}

bool PreferencesStore::HasKey(const std::string& key)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    LoadIfNeeded();
    return m_Values.count(key) != 0;
}

// The caller holds m_Mutex. The map is ordered by key, so the same values give the same text.
std::string PreferencesStore::SerializeLocked() const
{
    std::string text = "# Velto player preferences\n";
    for (const auto& [key, value] : m_Values)
    {
        if (value.type == kIntValue)
            text += std::string(kIntTag) + '\t' + EscapeKey(key) + '\t' + std::to_string(value.intValue) + '\n';
        else
            text += std::string(kFloatTag) + '\t' + EscapeKey(key) + '\t' + FormatFloatBits(value.floatValue) + '\n';
    }
    return text;
}

bool PreferencesStore::Save()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    LoadIfNeeded();
    // Nothing was set since the last successful save: the file is left alone, even when lines in
    // it were skipped.
    if (!m_Dirty)
        return true;
    ErrorReturnIf(m_Path.empty(), "Could not save the player preferences: there is no player home folder", false);
    // What this run could not read may be all the player's progress in a
    // form it does not know: it stays beside the file this save writes.
    if (m_KeepBeforeSave && IsFileCreated(m_Path))
    {
        std::string kept;
        ErrorReturnIf(!KeepUnreadablePlayerDataFile(m_Path, kept),
                      "Could not save the player preferences to " + m_Path +
                          ": the file there was not read whole and could not be kept beside it",
                      false);
        WarningString("The player preferences file " + m_Path + " was not read whole: it is kept as " + kept +
                      " before this save replaces it");
    }
    // Cleared before the write: if that fails, the next save does not keep a second copy of the
    // same file.
    m_KeepBeforeSave = false;
    std::string reason;
    ErrorReturnIf(!m_Writer->WriteFileAtomically(m_Path, SerializeLocked(), reason),
                  "Could not save the player preferences to " + m_Path + (reason.empty() ? "" : ": " + reason), false);
    // Reached only after a successful write, so a failed save stays dirty.
    m_Dirty = false;
    return true;
}

std::string GetDefaultPreferencesPath()
{
    const std::string home = GetPlayerHomeFolder();
    return home.empty() ? home : JoinPath(home, "Preferences/playerprefs.txt");
}

// The default store is built at the first call that finds none installed, and its path is fixed
// then: a player home set later does not move it. The lock covers choosing the store, not using
// it.
PreferencesStore& GetPreferencesStore()
{
    std::lock_guard<std::mutex> lock(gStoreMutex);
    if (gInstalledStore)
        return *gInstalledStore;
    if (!gDefaultStore)
        gDefaultStore = std::make_unique<PreferencesStore>(GetDefaultPreferencesPath());
    return *gDefaultStore;
}

// After null, a default store built earlier comes back with the values it already holds.
void SetPreferencesStore(PreferencesStore* store)
{
    std::lock_guard<std::mutex> lock(gStoreMutex);
    gInstalledStore = store;
}
