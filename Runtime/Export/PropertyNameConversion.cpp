#include "Runtime/Export/PropertyNameConversion.h"

#include <cstdint>

FastPropertyName ScriptingStringToPropertyName(MonoString* name)
{
    FastPropertyName result;
    if (!name)
    {
        result.Init("");
        return result;
    }
    const int32_t length = mono_string_length(name);
    const mono_unichar2* chars = mono_string_chars(name);
    if (length <= kShortPropertyNameLength)
    {
        char buffer[kShortPropertyNameLength + 1];
        int32_t i = 0;
        for (; i < length && chars[i] < 128; ++i)
            buffer[i] = char(chars[i]);
        if (i == length)
        {
            buffer[length] = '\0';
            result.Init(buffer);
            return result;
        }
    }
    // A string the runtime cannot convert (an unpaired surrogate) names
    // nothing a shader could declare: it becomes the empty name.
    char* utf8 = mono_string_to_utf8(name);
    result.Init(utf8 ? utf8 : "");
    mono_free(utf8);
    return result;
}
