/*
 * Keeps a text and a path, both transferred as fields hidden in the editor. SetScript reduces text
 * that is not valid UTF-8 to its low bytes, while loading through Transfer fills the fields
 * directly, without that filter.
 */
#include "Runtime/Scripting/TextAsset.h"

#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/UTF8.h"

VELTO_IMPLEMENT_CLASS(TextAsset)
VELTO_IMPLEMENT_TRANSFER(TextAsset)

namespace
{
constexpr unsigned char kHighestKeptByte = 126;
}

template <class TransferFunction>
void TextAsset::Transfer(TransferFunction& transfer)
{
    TRANSFER_WITH_FLAGS(m_Script, kHideInEditorFlag);
    transfer.Align();
    TRANSFER_WITH_FLAGS(m_PathName, kHideInEditorFlag);
    transfer.Align();
}

TextAsset::TextAsset(BaseAllocator* allocator, int32_t mode) : NamedObject(allocator, mode)
{
}

bool TextAsset::SetScriptKeepingPrintable(const std::string& text, bool keep)
{
    m_Script = text;
    if (keep || IsValidUTF8(text))
        return true;
    m_Script.clear();
    // Bytes 127 to 255 are dropped: "caf" followed by the single byte 0xE9 is stored as "caf".
    for (char c : text)
    {
        if (static_cast<unsigned char>(c) <= kHighestKeptByte)
            m_Script += c;
    }
    return true;
}

void TextAsset::SetScript(const std::string& text)
{
    SetScriptKeepingPrintable(text, false);
}

std::string TextAsset::GetScriptClassName() const
{
    return std::string();
}
