#pragma once
// The compiled variants of one GPU program, each for a set of shader
// keywords. A pass holds up to three sets (vertex and fragment programs are
// the ones the language fills) and picks the variant that fits the enabled
// keywords best every time it is applied.

#include "Runtime/Shaders/ChannelAssigns.h"

#include <cstdint>
#include <vector>

class GpuProgram;

namespace Prismal
{
// What the device receives in SetPrograms: the program first (the device
// reads it through the shader library's bridge), then the keyword mask.
struct SubProgram
{
    GpuProgram* program = nullptr;
    uint32_t keywords = 0;
};

class ProgramVariants
{
public:
    ProgramVariants() = default;
    ProgramVariants(const ProgramVariants&) = delete;
    ProgramVariants& operator=(const ProgramVariants&) = delete;

    void Retain() { ++m_RefCount; }
    // The last reference releases every program and deletes the set.
    void Release();
    int GetRefCount() const { return m_RefCount; }

    void Reserve(size_t count) { m_Variants.reserve(count); }
    // Takes the caller's reference to `program`. Null is ignored; a program
    // the device cannot run is released and marks the set failed.
    void Add(GpuProgram* program, uint32_t keywords);
    // Some variant was offered and none failed.
    bool IsSupported() const { return m_Offered && !m_Failed; }
    // Some variant kept in the set is compiled for one of the seven shadow
    // keywords ("SHADOWS_OFF" .. "SHADOWS_NATIVE").
    bool UsesShadowKeywords() const { return m_UsesShadowKeywords; }
    // The variant for the enabled keywords: score = matching keywords - 16 *
    // keywords the variant needs that are off; the first best wins. Cached
    // until the enabled set changes. Null for an empty set.
    const SubProgram* Select();
    // Merges every variant's own input binding into `target`.
    void ComputeChannels(ChannelAssigns& target) const;

    const std::vector<SubProgram>& GetVariants() const { return m_Variants; }
    // Scoring runs, for tests of the cache.
    int GetSelectionCount() const { return m_SelectionCount; }

private:
    ~ProgramVariants();

    std::vector<SubProgram> m_Variants;
    uint32_t m_CachedKeywords = 0;
    int m_CachedIndex = -1;
    bool m_HasCache = false;
    bool m_Offered = false;
    bool m_Failed = false;
    bool m_UsesShadowKeywords = false;
    int m_RefCount = 1;
    int m_SelectionCount = 0;
};
} // namespace Prismal
