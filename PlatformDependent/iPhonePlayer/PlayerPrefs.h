#pragma once
// Player preferences: int and float values under string keys that persist
// across runs, in the host layer's preference store (a file under the player
// home). A key read as the other type than it was written with gives the
// caller's default, as does a key never written. There are no string values,
// no deletion and no key query. Writes are never refused; Save writes the file
// (the player saves on pause and at shutdown, scripts when they ask).

#include <cstdint>
#include <string>

class PlayerPrefs
{
public:
    // Always true.
    static bool SetInt(const std::string& key, int32_t value);
    static bool SetFloat(const std::string& key, float value);
    // The stored value when the key holds an int (float), else the default.
    static int32_t GetInt(const std::string& key, int32_t defaultValue = 0);
    static float GetFloat(const std::string& key, float defaultValue = 0.0f);
    static void Save();
};
