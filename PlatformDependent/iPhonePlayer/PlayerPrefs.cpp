#include "PlatformDependent/iPhonePlayer/PlayerPrefs.h"

#include "PlatformDependent/Linux/PreferencesStore.h"

bool PlayerPrefs::SetInt(const std::string& key, int32_t value)
{
    GetPreferencesStore().SetInt(key, value);
    return true;
}

bool PlayerPrefs::SetFloat(const std::string& key, float value)
{
    GetPreferencesStore().SetFloat(key, value);
    return true;
}

int32_t PlayerPrefs::GetInt(const std::string& key, int32_t defaultValue)
{
    int32_t value = defaultValue;
    GetPreferencesStore().GetInt(key, value);
    return value;
}

float PlayerPrefs::GetFloat(const std::string& key, float defaultValue)
{
    float value = defaultValue;
    GetPreferencesStore().GetFloat(key, value);
    return value;
}

void PlayerPrefs::Save()
{
    // A failure is logged by the store; the values stay in memory for the next save.
    (void)GetPreferencesStore().Save();
}
