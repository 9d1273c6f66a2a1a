#pragma once
// Shader keywords: names such as "SPOT" or "LIGHTMAP_ON" that select among
// the variants of a shader program. Each name has a small index, so a set of
// keywords is one 32-bit mask; one process-wide set holds the keywords that
// are switched on. Main thread only.

#include <cstdint>
#include <string>

typedef int ShaderKeyword;

// The table holds at most 31 names (indexes 0..30); every further new name
// gets this index, shared by all of them and never stored.
constexpr ShaderKeyword kOverflowShaderKeyword = 31;

// The index of the name (case-sensitive), adding it when it is new and the
// table has room. The first lookup creates the table with the built-ins:
// 0 "SPOT", 1 "DIRECTIONAL", 2 "DIRECTIONAL_COOKIE", 3 "POINT",
// 4 "POINT_COOKIE", 5..11 the shadow keywords, 12 "LIGHTMAP_OFF",
// 13 "LIGHTMAP_ON", 14 "VERTEXLIGHT_ON", 15 "SOFTPARTICLES_ON".
ShaderKeyword GetShaderKeywordIndex(const std::string& name);
// Destroys the table (shader library clean-up); a later lookup makes it anew.
void CleanupShaderKeywords();
// How many names the table holds (0 before the first lookup).
int GetShaderKeywordCount();

// The seven shadow keywords of the built-in table, "SHADOWS_OFF" (5) to
// "SHADOWS_NATIVE" (11), as a set.
constexpr uint32_t kShadowShaderKeywordMask = 0x7Fu << 5;

// The bit of a keyword in a set: 1 << index below 32, else none.
inline uint32_t GetShaderKeywordBit(ShaderKeyword keyword)
{
    return keyword >= 0 && keyword < 32 ? (1u << keyword) : 0u;
}

// The process-wide set of enabled keywords, initially empty; program
// variants are chosen by it.
uint32_t GetEnabledShaderKeywords();
void SetEnabledShaderKeywords(uint32_t keywords);
void EnableShaderKeyword(ShaderKeyword keyword);
void DisableShaderKeyword(ShaderKeyword keyword);
// Switches an on/off pair such as "LIGHTMAP_ON"/"LIGHTMAP_OFF": on sets the
// on keyword's bit and clears the off keyword's, off does the reverse.
void SwitchShaderKeywordPair(ShaderKeyword onKeyword, ShaderKeyword offKeyword, bool on);
