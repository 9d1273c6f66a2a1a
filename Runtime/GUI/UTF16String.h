#pragma once
// A UTF-16 text as the GUI lays it out and measures it: either borrowed from a
// managed string for the length of one call, or an owned copy (the text mesh
// cache keeps its keys this way). Positions and lengths count 16-bit units.
// There is no terminating zero.

#include <cstdint>

#if VELTO_WITH_MONO
struct _MonoString;
typedef struct _MonoString MonoString;
#endif

class UTF16String
{
public:
    // (null, 0, false).
    UTF16String() = default;
    // Borrows the units: valid only while whoever owns them keeps them. A null
    // text or a length of 0 gives (null, 0, false). Inline, as the destructor:
    // every GUI call wraps its text in one.
    UTF16String(const uint16_t* text, int32_t length)
    {
        // An empty text never keeps a pointer, so empty strings compare and copy alike.
        if (text && length > 0)
        {
            m_Text = text;
            m_Length = length;
        }
    }
#if VELTO_WITH_MONO
    // Borrows the managed string's own characters; nothing is copied. Null or
    // empty gives (null, 0, false).
    explicit UTF16String(MonoString* string);
#endif
    // A deep copy that owns its buffer (none for an empty text).
    UTF16String(const UTF16String& other);
    UTF16String& operator=(const UTF16String& other);
    // Frees the buffer only when this string owns it.
    ~UTF16String()
    {
        if (m_Owns)
            delete[] m_Text;
    }

    const uint16_t* GetText() const
    {
        return m_Text;
    }
    int32_t GetLength() const
    {
        return m_Length;
    }
    bool OwnsText() const
    {
        return m_Owns;
    }

    // Equal lengths and equal units; two empty texts are equal whatever their pointers.
    static bool Equals(const UTF16String& a, const UTF16String& b);
    bool operator==(const UTF16String& other) const
    {
        return Equals(*this, other);
    }

private:
    void CopyFrom(const UTF16String& other);
    void Release();

    const uint16_t* m_Text = nullptr;
    int32_t m_Length = 0;
    bool m_Owns = false;
};
