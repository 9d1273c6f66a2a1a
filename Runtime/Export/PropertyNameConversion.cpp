#include "Runtime/Export/PropertyNameConversion.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
// Scripts pass the same string object call after call (a literal is one
// object for the whole run), so each thread remembers its recent names by the
// string's address: a hit skips the narrowing and the interning's hash. The
// address alone proves nothing, since a collected string's memory may hold
// another string later: a hit also needs the same characters, and holds only
// within the naming generation its index was given in.
constexpr size_t kRememberedNameSlots = 32;

struct RememberedName
{
    const MonoString* string;
    uint32_t generation;
    int32_t length;
    int32_t index;
    mono_unichar2 chars[kRememberedNameLength];
};

// Zeroed: no slot holds a string until it is filled.
thread_local RememberedName tRememberedNames[kRememberedNameSlots];

RememberedName& SlotFor(const MonoString* name)
{
    // Objects are at least 8-byte aligned: the low bits carry nothing.
    return tRememberedNames[(reinterpret_cast<uintptr_t>(name) >> 3) & (kRememberedNameSlots - 1)];
}

template <class Word>
Word LoadWord(const unsigned char* bytes)
{
    Word word;
    std::memcpy(&word, bytes, sizeof(word));
    return word;
}

// Eight bytes at a time, the last word overlapping the one before, so a
// usual name of up to eight characters costs two compares and no loop.
bool SameChars(const mono_unichar2* remembered, const mono_unichar2* chars, int32_t length)
{
    const auto* a = reinterpret_cast<const unsigned char*>(remembered);
    const auto* b = reinterpret_cast<const unsigned char*>(chars);
    const size_t size = size_t(length) * sizeof(mono_unichar2);
    if (size >= 8)
    {
        for (size_t at = 0; at + 8 < size; at += 8)
            if (LoadWord<uint64_t>(a + at) != LoadWord<uint64_t>(b + at))
                return false;
        return LoadWord<uint64_t>(a + size - 8) == LoadWord<uint64_t>(b + size - 8);
    }
    if (size >= 4)
        return LoadWord<uint32_t>(a) == LoadWord<uint32_t>(b) &&
               LoadWord<uint32_t>(a + size - 4) == LoadWord<uint32_t>(b + size - 4);
    return size == 0 || LoadWord<uint16_t>(a) == LoadWord<uint16_t>(b);
}

FastPropertyName Intern(const mono_unichar2* chars, int32_t length, MonoString* name)
{
    FastPropertyName result;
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

// The miss: interns, and remembers names short enough to keep.
[[gnu::noinline]] FastPropertyName InternAndRemember(MonoString* name, RememberedName& slot, uint32_t generation)
{
    const int32_t length = ManagedStringLength(name);
    const mono_unichar2* chars = ManagedStringChars(name);
    const FastPropertyName result = Intern(chars, length, name);
    if (length <= kRememberedNameLength)
    {
        slot.string = name;
        slot.generation = generation;
        slot.length = length;
        slot.index = result.index;
        for (int32_t i = 0; i < length; ++i)
            slot.chars[i] = chars[i];
    }
    return result;
}
} // namespace

FastPropertyName ScriptingStringToPropertyName(MonoString* name)
{
    if (!name)
    {
        FastPropertyName result;
        result.Init("");
        return result;
    }
    // Read before interning: an index given after a clean-up is then filed
    // under an older generation and never used.
    const uint32_t generation = FastPropertyName::GetGeneration();
    RememberedName& slot = SlotFor(name);
    const int32_t length = ManagedStringLength(name);
    if (slot.string == name && slot.generation == generation && slot.length == length &&
        SameChars(slot.chars, ManagedStringChars(name), length))
    {
        FastPropertyName result;
        result.index = slot.index;
        return result;
    }
    return InternAndRemember(name, slot, generation);
}
