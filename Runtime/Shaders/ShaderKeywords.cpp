/*
 * Hands out small indexes for keyword names and keeps the mask of enabled keywords. The table is
 * created by the first lookup, built-ins first, and grows as new names are asked for. Names and
 * mask are separate state: switching keywords needs only indexes and never touches the table.
 */
#include "Runtime/Shaders/ShaderKeywords.h"

#include <memory>
#include <vector>

namespace
{
// Order matters: kShadowShaderKeywordMask covers positions 5 to 11, so an entry inserted earlier
// would shift the shadow names out of it.
const char* const kBuiltinKeywords[] = {
    "SPOT",         "DIRECTIONAL",  "DIRECTIONAL_COOKIE",    "POINT",
    "POINT_COOKIE", "SHADOWS_OFF",  "SHADOWS_DEPTH",         "SHADOWS_SCREEN",
    "SHADOWS_CUBE", "SHADOWS_SOFT", "SHADOWS_SPLIT_SPHERES", "SHADOWS_NATIVE",
    "LIGHTMAP_OFF", "LIGHTMAP_ON",  "VERTEXLIGHT_ON",        "SOFTPARTICLES_ON",
};

// A name's index is its position in the list (at most 31 names).
std::unique_ptr<std::vector<std::string>> gKeywords;
// Cleaning up the table leaves this mask as it is.
uint32_t gEnabledKeywords = 0;

ShaderKeyword LookUp(std::vector<std::string>& keywords, const std::string& name)
{
    for (size_t i = 0; i < keywords.size(); ++i)
        if (keywords[i] == name)
            return ShaderKeyword(i);
    const ShaderKeyword count = ShaderKeyword(keywords.size());
    // The 16 built-ins leave room for 15 more names, indexes 16 to 30; the next new name gets 31
    // and is not stored.
    if (count >= kOverflowShaderKeyword)
        return kOverflowShaderKeyword;
    keywords.push_back(name);
    return count;
}
} // namespace

ShaderKeyword GetShaderKeywordIndex(const std::string& name)
{
    if (!gKeywords)
    {
        gKeywords = std::make_unique<std::vector<std::string>>();
        for (const char* builtin : kBuiltinKeywords)
            LookUp(*gKeywords, builtin);
    }
    return LookUp(*gKeywords, name);
}

void CleanupShaderKeywords()
{
    gKeywords.reset();
}

int GetShaderKeywordCount()
{
    return gKeywords ? int(gKeywords->size()) : 0;
}

uint32_t GetEnabledShaderKeywords()
{
    return gEnabledKeywords;
}

void SetEnabledShaderKeywords(uint32_t keywords)
{
    gEnabledKeywords = keywords;
}

void EnableShaderKeyword(ShaderKeyword keyword)
{
    // Index 31 has a bit too, so all names beyond the table are switched together. A negative
    // index changes nothing.
    gEnabledKeywords |= GetShaderKeywordBit(keyword);
}

void DisableShaderKeyword(ShaderKeyword keyword)
{
    gEnabledKeywords &= ~GetShaderKeywordBit(keyword);
}

void SwitchShaderKeywordPair(ShaderKeyword onKeyword, ShaderKeyword offKeyword, bool on)
{
    // With "LIGHTMAP_ON" (13) and "LIGHTMAP_OFF" (12), on sets 0x2000 and clears 0x1000.
    EnableShaderKeyword(on ? onKeyword : offKeyword);
    DisableShaderKeyword(on ? offKeyword : onKeyword);
}
