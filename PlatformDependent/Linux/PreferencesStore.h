#pragma once
// The host layer's preference store: typed values (int32 or float) under
// arbitrary byte-string keys, kept in one text file under the player home.
//
// File format, one record per line, each line ending in '\n':
//     int<TAB><key><TAB><decimal int32>
//     float<TAB><key><TAB>0x<8 hexadecimal digits: the float's bits>
// Keys are escaped so that any bytes survive: '\\' -> "\\\\", tab -> "\\t",
// line feed -> "\\n", carriage return -> "\\r", other control bytes, DEL and
// bytes that are not part of valid UTF-8 -> "\\xHH". Floats are stored as
// their bits, so every value (negative zero, infinities, NaN payloads) reads
// back exactly and no locale is involved. Lines starting with '#' are comments.
// A line ending in "\r\n" reads as the same line (a file an editor saved with
// another system's line ends); saving writes '\n' alone.
//
// The file is read on first use. Lines that do not parse (an unknown type, a
// bad escape, a number out of range, a last line cut short) are skipped, with
// one warning per load naming how many. Saving writes the whole file to a
// temporary name beside it, syncs it and renames it over the old one, so a
// failed save leaves the previous file as it was (PlayerDataFiles.h), and
// logs an error with the system's reason. A file that was not read whole (it
// could not be read, or lines were skipped) is kept beside it as
// "playerprefs.txt.unreadable" (or "-2", ...) before the first save replaces
// it, with a warning naming where; a save refuses to replace one it could not
// keep.

#include "Runtime/Utilities/NonCopyable.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

// Writes a whole file so that the target is either the old or the new file,
// never a mix. Replaceable so that a failing disk can be simulated.
class PreferencesFileWriter
{
public:
    virtual ~PreferencesFileWriter() = default;
    // False when the file could not be written, with the system's reason in
    // `reason` when it gave one; the target is then untouched.
    [[nodiscard]] virtual bool WriteFileAtomically(const std::string& path, const std::string& contents,
                                                   std::string& reason);
};

class PreferencesStore : private NonCopyable
{
public:
    enum ValueType
    {
        kIntValue,
        kFloatValue,
    };

    // path: the preferences file. writer: null for the standard one (temporary
    // file, fsync, rename); the caller keeps it alive while the store lives.
    explicit PreferencesStore(std::string path, PreferencesFileWriter* writer = nullptr);

    // A key takes the type of its last write.
    void SetInt(const std::string& key, int32_t value);
    void SetFloat(const std::string& key, float value);
    // True and the value when the key holds a value of that type; false (out
    // untouched) when it is missing or of the other type.
    bool GetInt(const std::string& key, int32_t& out);
    bool GetFloat(const std::string& key, float& out);
    bool HasKey(const std::string& key);

    // Writes the file when anything changed since it was read or last saved.
    // False (with an error logged) when it could not be written; the values
    // stay in memory and the next save tries again.
    [[nodiscard]] bool Save();

    const std::string& GetPath() const { return m_Path; }

    // Exposed for tests of the format.
    static std::string EscapeKey(const std::string& key);
    // False when the text is not a valid escaped key.
    static bool UnescapeKey(const std::string& text, std::string& key);

private:
    struct Value
    {
        ValueType type;
        int32_t intValue;
        float floatValue;
    };

    void LoadIfNeeded();
    // Parses the file's text into the map; returns the number of lines skipped.
    int Parse(const std::string& text);
    std::string SerializeLocked() const;

    std::mutex m_Mutex;
    std::string m_Path;
    PreferencesFileWriter* m_Writer;
    std::map<std::string, Value> m_Values;
    bool m_Loaded = false;
    bool m_Dirty = false;
    // The file was not read whole: it is kept before a save replaces it.
    bool m_KeepBeforeSave = false;
};

// The preferences file under the player home (home + "/Preferences/playerprefs.txt");
// empty when there is no home.
std::string GetDefaultPreferencesPath();

// The store the player uses: made on first use at GetDefaultPreferencesPath().
// A store set here (null restores the default) is used instead; the caller
// keeps it alive while it is set.
PreferencesStore& GetPreferencesStore();
void SetPreferencesStore(PreferencesStore* store);
