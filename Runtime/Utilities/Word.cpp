/*
 * Small string helpers on top of the C library and std::string. The copying case functions run the
 * in-place ones on a copy, and those apply the inline per-character versions. The searching and
 * splitting functions work on plain bytes, with empty input handled case by case.
 */
#include "Runtime/Utilities/Word.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

std::string ToLower(const std::string& text)
{
    std::string result(text);
    ToLowerInPlace(result);
    return result;
}

std::string ToUpper(const std::string& text)
{
    std::string result(text);
    ToUpperInPlace(result);
    return result;
}

void ToLowerInPlace(std::string& text)
{
    for (char& c : text)
        c = ToLower(c);
}

void ToUpperInPlace(std::string& text)
{
    for (char& c : text)
        c = ToUpper(c);
}

int StrICmp(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        // Compared as unsigned bytes, so 0xE9 ranks above 'z' even where char is signed.
        unsigned char ca = static_cast<unsigned char>(ToLower(*a));
        unsigned char cb = static_cast<unsigned char>(ToLower(*b));
        if (ca != cb)
            return static_cast<int>(ca) - static_cast<int>(cb);
        if (ca == 0)
            return 0;
    }
}

bool BeginsWith(const char* text, const char* prefix)
{
    // strncmp stops at the end of a shorter text, which then differs; an empty prefix matches.
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

std::string ConcatCStrings(const char* a, const char* b)
{
    size_t lengthA = std::strlen(a);
    size_t lengthB = std::strlen(b);
    std::string result;
    result.reserve(lengthA + lengthB);
    result.append(a, lengthA);
    result.append(b, lengthB);
    return result;
}

void ReplaceAll(std::string& text, const std::string& pattern, const std::string& replacement, size_t start)
{
    // An empty pattern is found at every position, so the loop below would not end.
    if (pattern.empty())
        return;
    size_t at = text.find(pattern, start);
    while (at != std::string::npos)
    {
        text.replace(at, pattern.size(), replacement);
        at = text.find(pattern, at + replacement.size());
    }
}

std::string FormatInt(int value, const char* format)
{
    char buffer[255];
    int written = std::snprintf(buffer, sizeof(buffer), format, value);
    if (written < 0)
        return std::string();
    // snprintf returns the length it wanted: 300 is cut to 254 here.
    size_t last = static_cast<size_t>(written) < sizeof(buffer) - 1 ? static_cast<size_t>(written) : sizeof(buffer) - 1;
    buffer[last] = '\0';
    return std::string(buffer, last);
}

long StringToInt(const std::string& text)
{
    return std::atol(text.c_str());
}

long CStringToInt(const char* text)
{
    return std::atol(text);
}

const std::string& EmptyString()
{
    static const std::string empty;
    return empty;
}

std::vector<std::string> SplitString(const char* text, size_t length, char separator)
{
    std::vector<std::string> parts;
    size_t partStart = 0;
    // Running to i == length closes the last part: "a,,b" gives "a" and "b".
    for (size_t i = 0; i <= length; ++i)
    {
        if (i == length || text[i] == separator)
        {
            if (i > partStart)
                parts.emplace_back(text + partStart, i - partStart);
            partStart = i + 1;
        }
    }
    return parts;
}
