#include "Runtime/Scripting/TextAsset.h"

#include "Runtime/Serialize/TransferFunctions.h"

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

bool IsValidUTF8(const std::string& text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    size_t i = 0;
    while (i < size)
    {
        const unsigned char lead = bytes[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        size_t length;
        uint32_t codePoint;
        if (lead >= 0xC2 && lead <= 0xDF)
        {
            length = 2;
            codePoint = lead & 0x1Fu;
        }
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            length = 3;
            codePoint = lead & 0x0Fu;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            length = 4;
            codePoint = lead & 0x07u;
        }
        else
        {
            return false;
        }
        if (size - i < length)
            return false;
        for (size_t k = 1; k < length; ++k)
        {
            if ((bytes[i + k] & 0xC0u) != 0x80u)
                return false;
            codePoint = (codePoint << 6) | (bytes[i + k] & 0x3Fu);
        }
        const bool overlong = (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
        if (overlong || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}
