#pragma once
// Small text services. Case handling is ASCII only: other bytes pass unchanged.

#include <cstddef>
#include <string>
#include <vector>

inline char ToLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
}
// The value of a hexadecimal digit (either case); -1 for any other character.
inline int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

inline char ToUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c & ~0x20) : c;
}

std::string ToLower(const std::string& text);
std::string ToUpper(const std::string& text);
void ToLowerInPlace(std::string& text);
void ToUpperInPlace(std::string& text);

// 0 when equal ignoring ASCII case, else the difference of the first differing
// lower-cased characters (as unsigned bytes).
int StrICmp(const char* a, const char* b);
inline int StrICmp(const std::string& a, const std::string& b)
{
    return StrICmp(a.c_str(), b.c_str());
}

bool BeginsWith(const char* text, const char* prefix);
inline bool BeginsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string ConcatCStrings(const char* a, const char* b);

// Replaces every occurrence at or after `start`; the search resumes after each
// inserted replacement, so a replacement holding the pattern is not replaced again.
void ReplaceAll(std::string& text, const std::string& pattern, const std::string& replacement, size_t start = 0);

// printf-style formatting of one int; at most 254 characters.
std::string FormatInt(int value, const char* format);

long StringToInt(const std::string& text);
long CStringToInt(const char* text);

const std::string& EmptyString();

// The parts between separators; empty parts are left out.
std::vector<std::string> SplitString(const char* text, size_t length, char separator);
inline std::vector<std::string> SplitString(const std::string& text, char separator)
{
    return SplitString(text.data(), text.size(), separator);
}
