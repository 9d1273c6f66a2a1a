/*
 * Copies, assigns and compares GUI text. A string built from a managed one only borrows its
 * characters, while copying or assigning allocates through CopyFrom, so a copy outlives its
 * source. CopyFrom never frees or clears what is there, so assignment runs Release first.
 */
#include "Runtime/GUI/UTF16String.h"

#include <algorithm>
#include <cstring>

#if VELTO_WITH_MONO
#include "Runtime/Mono/MonoIncludes.h"
#endif

#if VELTO_WITH_MONO
UTF16String::UTF16String(MonoString* string)
{
    if (!string)
        return;
    const int32_t length = mono_string_length(string);
    if (length <= 0)
        return;
    static_assert(sizeof(mono_unichar2) == sizeof(uint16_t));
    m_Text = reinterpret_cast<const uint16_t*>(mono_string_chars(string));
    m_Length = length;
}
#endif

UTF16String::UTF16String(const UTF16String& other)
{
    CopyFrom(other);
}

UTF16String& UTF16String::operator=(const UTF16String& other)
{
    // Without this test, self-assignment would release the text it is about to copy.
    if (this != &other)
    {
        Release();
        CopyFrom(other);
    }
    return *this;
}

void UTF16String::CopyFrom(const UTF16String& other)
{
    if (other.m_Length <= 0)
        return;
    uint16_t* buffer = new uint16_t[static_cast<size_t>(other.m_Length)];
    std::memcpy(buffer, other.m_Text, sizeof(uint16_t) * static_cast<size_t>(other.m_Length));
    m_Text = buffer;
    m_Length = other.m_Length;
    m_Owns = true;
}

void UTF16String::Release()
{
    if (m_Owns)
        delete[] m_Text;
    m_Text = nullptr;
    m_Length = 0;
    m_Owns = false;
}

bool UTF16String::Equals(const UTF16String& a, const UTF16String& b)
{
    if (a.m_Length != b.m_Length)
        return false;
    // Lengths match by now, so one test covers both empty texts, whose pointers are null.
    return a.m_Length == 0 || std::equal(a.m_Text, a.m_Text + a.m_Length, b.m_Text);
}
