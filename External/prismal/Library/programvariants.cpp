/*
 * Keeps the supported variants of a program and picks the one whose keyword mask fits the enabled
 * keywords best. Add fills the set and takes over a reference to each program, which the
 * destructor gives back. Select caches an index that Add does not reset, so the set should be
 * complete before the first selection.
 */
#include "External/prismal/Library/programvariants.h"

#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Shaders/ShaderKeywords.h"

#include <bit>
#include <climits>

namespace Prismal
{
ProgramVariants::~ProgramVariants()
{
    for (SubProgram& variant : m_Variants)
        variant.program->Release();
}

void ProgramVariants::Release()
{
    if (--m_RefCount == 0)
        delete this;
}

void ProgramVariants::Add(GpuProgram* program, uint32_t keywords)
{
    if (!program)
        return;
    m_Offered = true;
    if (program->IsSupported())
    {
        m_Variants.push_back({program, keywords});
        m_UsesShadowKeywords = m_UsesShadowKeywords || (keywords & kShadowShaderKeywordMask) != 0;
        return;
    }
    program->Release();
    m_Failed = true;
}

const SubProgram* ProgramVariants::Select()
{
    const uint32_t enabled = GetEnabledShaderKeywords();
    if (m_HasCache && m_CachedKeywords == enabled)
        return m_CachedIndex < 0 ? nullptr : &m_Variants[m_CachedIndex];

    ++m_SelectionCount;
    int best = -1;
    int bestScore = INT_MIN;
    for (size_t i = 0; i < m_Variants.size(); ++i)
    {
        // With keywords 0111 enabled, mask 0011 scores 2 and mask 1111 scores 3 - 16 = -13. A
        // negative score can still win when nothing fits better, so a set with variants never
        // gives null.
        const uint32_t mask = m_Variants[i].keywords;
        // A keyword the variant needs but is off outweighs every match.
        const int score = std::popcount(enabled & mask) - 16 * std::popcount(mask & ~enabled);
        if (score > bestScore)
        {
            bestScore = score;
            best = int(i);
        }
    }
    m_HasCache = true;
    m_CachedKeywords = enabled;
    m_CachedIndex = best;
    return best < 0 ? nullptr : &m_Variants[best];
}

void ProgramVariants::ComputeChannels(ChannelAssigns& target) const
{
    for (const SubProgram& variant : m_Variants)
        if (const ChannelAssigns* channels = variant.program->GetChannels())
            target.MergeFrom(*channels);
}
} // namespace Prismal
