/*
 * Turns a shader's list of subshaders into what rendering asks for: one active subshader index per
 * path, a queue number and the projector flag. ResolveFallback appends copies of another shader's
 * subshaders, ResolveDependencies removes the unsupported ones, and SelectSubShaders picks from
 * what remains. That order matters, because subshaders appended late miss the support check and
 * the active entries are plain indices that go stale when the list changes. Other shaders are
 * reached through one replaceable global lookup, which starts as a stand-alone object that finds
 * nothing.
 */
#include "External/prismal/Library/intshader.h"

#include "External/prismal/Library/parser.h"
#include "External/prismal/Library/properties.h"
#include "External/prismal/Library/subshader.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace Prismal
{
namespace
{
class NoShaderNameLookup final : public ShaderNameLookup
{
public:
    IntShader* FindAndParseShader(const std::string&, int* outInstanceID) override
    {
        if (outInstanceID)
            *outInstanceID = 0;
        return nullptr;
    }
};

NoShaderNameLookup gNoLookup;
// Never null, so GetShaderNameLookup can dereference it unchecked. The pointer is not owned.
ShaderNameLookup* gLookup = &gNoLookup;

struct QueueName
{
    const char* name;
    int value;
};
// Upper case, because ParseQueue upper-cases its text before comparing. No name is the start of
// another, so the order of the entries does not affect a match.
const QueueName kQueueNames[] = {
    {"BACKGROUND", 1000}, {"GEOMETRY", 2000}, {"ALPHATEST", 2450}, {"TRANSPARENT", 3000}, {"OVERLAY", 4000},
};

int Saturate(int64_t value)
{
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : int(value);
}

// A base-10 integer with an optional sign at the start of `text`, saturated
// to the int range; false when no digit follows.
bool ReadInteger(const char* text, int& out)
{
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    if (*text < '0' || *text > '9')
        return false;
    int64_t value = 0;
    // Digits past the int range are still consumed but no longer added, so a long run of them
    // cannot overflow the 64-bit value. The limit is one above INT_MAX so that -2147483648 is read
    // exactly.
    for (; *text >= '0' && *text <= '9'; ++text)
        if (value <= int64_t(INT_MAX) + 1)
            value = value * 10 + (*text - '0');
    out = Saturate(negative ? -value : value);
    return true;
}
} // namespace

void SetShaderNameLookup(ShaderNameLookup* lookup)
{
    gLookup = lookup ? lookup : &gNoLookup;
}

ShaderNameLookup& GetShaderNameLookup()
{
    return *gLookup;
}

IntShader::IntShader()
{
    // -1 marks a path without a subshader, so queries made before SelectSubShaders get a defined
    // answer.
    for (int& active : m_Active)
        active = -1;
}

IntShader::~IntShader()
{
    for (SubShader* subShader : m_SubShaders)
        delete subShader;
}

void IntShader::AddSubShader(SubShader* subShader)
{
    m_SubShaders.push_back(subShader);
}

void IntShader::SetDefaultProperties(std::unique_ptr<PropertySheet> sheet)
{
    m_DefaultProperties = std::move(sheet);
}

void IntShader::SelectSubShaders()
{
    // The masks must be computed first, since the choice below tests one bit per path, such as bit
    // 2 (value 4) for forward.
    for (SubShader* subShader : m_SubShaders)
        subShader->ComputeLightModeMask();

    const int maximumLOD = GetGlobalMaximumLOD();
    for (int path = 0; path < kPathCount; ++path)
    {
        m_Active[path] = -1;
        for (size_t i = 0; i < m_SubShaders.size(); ++i)
        {
            // The list is in order of preference, so the first subshader within the LOD limit that
            // supports the path is taken.
            if (m_SubShaders[i]->GetLOD() <= maximumLOD && (m_SubShaders[i]->GetLightModeMask() & (1 << path)))
            {
                m_Active[path] = int(i);
                break;
            }
        }
        // A better subshader for an earlier path wins: the forward loop then
        // draws it vertex-lit.
        if (path >= kPathForward)
            for (int earlier = 0; earlier < path; ++earlier)
                if (m_Active[earlier] != -1 && m_Active[earlier] < m_Active[path])
                    m_Active[path] = -1;
    }

    // Reset first, so a repeated call keeps nothing from an earlier choice. An unknown queue name
    // also leaves 2000 in place.
    m_Queue = 2000;
    m_IgnoreProjector = false;
    if (m_SubShaders.empty())
        return;
    // Only the first subshader's tags count for the queue and the projector flag, even when a path
    // draws with a later one.
    const ShaderTagMap& tags = m_SubShaders[0]->GetTags();
    ShaderTagMap::const_iterator queue = tags.find(GetShaderTagID("QUEUE"));
    if (queue != tags.end())
    {
        const std::string value = GetShaderTagName(queue->second);
        int parsed = 0;
        if (ParseQueue(value, parsed))
            m_Queue = parsed;
        else
            ErrorString("Undefined Queue: '" + value + "'");
    }
    ShaderTagMap::const_iterator ignore = tags.find(GetShaderTagID("IGNOREPROJECTOR"));
    m_IgnoreProjector = ignore != tags.end() && StrICmp(GetShaderTagName(ignore->second), "true") == 0;
}

// Matches a queue name at the start, ignoring case, then an optional offset: "Geometry-100" gives
// 2000 - 100 = 1900. The sign may be left out, so "Geometry5" gives 2005. When the rest does not
// start with a number, the result is false and outQueue is unchanged.
bool IntShader::ParseQueue(const std::string& text, int& outQueue)
{
    const std::string upper = ToUpper(text);
    for (const QueueName& queue : kQueueNames)
    {
        const size_t length = std::strlen(queue.name);
        if (upper.size() < length || upper.compare(0, length, queue.name) != 0)
            continue;
        if (upper.size() == length)
        {
            outQueue = queue.value;
            return true;
        }
        int offset = 0;
        if (ReadInteger(upper.c_str() + length, offset))
        {
            // Added in 64 bits and then clamped, so "Overlay+2147483647" ends at INT_MAX instead
            // of overflowing.
            outQueue = Saturate(int64_t(queue.value) + offset);
            return true;
        }
    }
    return false;
}

void IntShader::ResolveFallback()
{
    if (m_Fallback.empty())
        return;
    int instanceID = 0;
    IntShader* fallback = gLookup->FindAndParseShader(m_Fallback, &instanceID);
    if (!fallback)
    {
        PrintConsole("Shader '%s': fallback shader '%s' not found\n", GetCurrentShaderName().c_str(),
                     m_Fallback.c_str());
        return;
    }
    // Copied by index: the fallback may be this shader's own list's source.
    const int count = fallback->GetSubShaderCount();
    // The count was read before the first push, so a shader that is its own fallback doubles its
    // list once rather than growing it forever.
    for (int i = 0; i < count; ++i)
        m_SubShaders.push_back(new SubShader(fallback->GetSubShader(i)));
    m_UsedShaders.push_back(instanceID);
}

void IntShader::ResolveDependencies()
{
    for (const std::pair<std::string, std::string>& dependency : m_Dependencies)
    {
        int instanceID = 0;
        // A missing dependency is only reported; the shader stays usable and the other
        // dependencies are still looked up.
        if (gLookup->FindAndParseShader(dependency.second, &instanceID))
            m_UsedShaders.push_back(instanceID);
        else
            PrintConsole("Shader '%s': dependency '%s' shader '%s' not found\n", GetCurrentShaderName().c_str(),
                         dependency.first.c_str(), dependency.second.c_str());
    }

    // Runs from the back so that an erase shifts only entries already checked. Copies taken from
    // the fallback are tested like the shader's own.
    for (int i = int(m_SubShaders.size()) - 1; i >= 0; --i)
    {
        if (m_SubShaders[i]->IsSupported(m_DefaultProperties.get()))
            continue;
        delete m_SubShaders[i];
        m_SubShaders.erase(m_SubShaders.begin() + i);
    }

    for (SubShader* subShader : m_SubShaders)
    {
        // The collected channels are dropped here; the call is made for what it sets up in the
        // subshader.
        ChannelAssigns unused;
        subShader->ComputeChannels(unused, m_DefaultProperties.get());
    }
}

int IntShader::GetTag(int tag, bool firstSubShaderOnly) const
{
    // The minimum keeps an empty list from being indexed when only the first subshader is asked
    // for.
    const size_t count = firstSubShaderOnly ? std::min<size_t>(1, m_SubShaders.size()) : m_SubShaders.size();
    for (size_t i = 0; i < count; ++i)
    {
        ShaderTagMap::const_iterator it = m_SubShaders[i]->GetTags().find(tag);
        if (it != m_SubShaders[i]->GetTags().end())
            return it->second;
    }
    return -1;
}

int IntShader::FindSubShaderWithTag(int tag, int value) const
{
    for (size_t i = 0; i < m_SubShaders.size(); ++i)
    {
        ShaderTagMap::const_iterator it = m_SubShaders[i]->GetTags().find(tag);
        // A subshader that has the tag with another value is passed over and the search goes on,
        // whereas GetTag stops at the first one having the tag.
        if (it != m_SubShaders[i]->GetTags().end() && it->second == value)
            return int(i);
    }
    return -1;
}
} // namespace Prismal
