// Bodies of VeltoEngine.PlayerPrefs over the platform's preference store.
// Keys reach the store as UTF-8, case and content kept; a null key is the
// empty one.

#include "PlatformDependent/iPhonePlayer/PlayerPrefs.h"
#include "Runtime/Export/BindingConventions.h"
#include "Runtime/Scripting/ScriptingUtility.h"

extern "C" int32_t PlayerPrefs_CUSTOM_GetInt(MonoString* key, int32_t defaultValue)
{
    return PlayerPrefs::GetInt(ScriptingStringToStdString(key), defaultValue);
}

extern "C" float PlayerPrefs_CUSTOM_GetFloat(MonoString* key, float defaultValue)
{
    return PlayerPrefs::GetFloat(ScriptingStringToStdString(key), defaultValue);
}

extern "C" ScriptingBool PlayerPrefs_CUSTOM_TrySetInt(MonoString* key, int32_t value)
{
    return PlayerPrefs::SetInt(ScriptingStringToStdString(key), value);
}

extern "C" ScriptingBool PlayerPrefs_CUSTOM_TrySetFloat(MonoString* key, float value)
{
    return PlayerPrefs::SetFloat(ScriptingStringToStdString(key), value);
}

extern "C" void PlayerPrefs_CUSTOM_Save()
{
    PlayerPrefs::Save();
}
