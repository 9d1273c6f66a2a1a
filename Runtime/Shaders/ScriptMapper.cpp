/*
 * Resolves shader names to shader objects and, for shaders that refer to others by name, to parsed
 * forms. The serialized map from reference to name is the source, and a multimap from name to
 * reference is derived from it after a read or a new entry. FindAndParseShader searches that
 * multimap through the manager, then asks the installed parse access for the parsed form; parsing
 * may look up further shaders and so re-enter the function. The nesting depth and the current
 * shader name are global state, kept balanced by scope objects.
 */
#include "Runtime/Shaders/ScriptMapper.h"

#include "External/prismal/Library/parser.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include <cstring>

VELTO_IMPLEMENT_CLASS(ScriptMapper)
VELTO_IMPLEMENT_TRANSFER(ScriptMapper)

namespace
{
// Hidden internal objects carry all three of these flags.
constexpr int32_t kMarkedFlags = 1 | 4 | 8;

// Up to 32 lookups may be nested; the 33rd finds the count at 32 and gets null. This bounds
// recursion through long chains of different shaders, which the being-parsed test does not stop.
constexpr int kMaxLookupDepth = 32;

struct LegacyName
{
    const char* oldName;
    const char* newName;
};
// Names are compared whole, leading space included. Only one translation is made, so an entry must
// lead straight to the final name: "Lightmapped/Glossy" maps to "Legacy
// Shaders/Lightmapped/Specular", not to "Lightmapped/Specular", which is itself an old name here.
const LegacyName kLegacyNames[] = {
    {" VertexLit", "VertexLit"},
    {" Diffuse", "Diffuse"},
    {" Glossy", "Specular"},
    {" Bumped", "Bumped Diffuse"},
    {" BumpedSpecular", "Bumped Specular"},
    {"ParallaxBump/Diffuse", "Parallax Diffuse"},
    {"ParallaxBump/Specular", "Parallax Specular"},
    {"Alpha/VertexLit", "Transparent/VertexLit"},
    {"Alpha/Diffuse", "Transparent/Diffuse"},
    {"Alpha/Glossy", "Transparent/Specular"},
    {"Alpha/Bumped", "Transparent/Bumped Diffuse"},
    {"Alpha/BumpedSpecular", "Transparent/Bumped Specular"},
    {"ParallaxBump/AlphaDiffuse", "Transparent/Parallax Diffuse"},
    {"ParallaxBump/AlphaSpecular", "Transparent/Parallax Specular"},
    {"Reflective/Glossy", "Reflective/Specular"},
    {"Reflective/Bumped", "Reflective/Bumped Diffuse"},
    {"Reflective/BumpedSpecular", "Reflective/Bumped Specular"},
    {"ParallaxBump/ReflectDiffuse", "Reflective/Parallax Diffuse"},
    {"ParallaxBump/ReflectSpecular", "Reflective/Parallax Specular"},
    {"Lightmapped/Glossy", "Legacy Shaders/Lightmapped/Specular"},
    {"Lightmapped/Bumped", "Legacy Shaders/Lightmapped/Bumped Diffuse"},
    {"Lightmapped/BumpedSpecular", "Legacy Shaders/Lightmapped/Bumped Specular"},
    {"Lightmapped/VertexLit", "Legacy Shaders/Lightmapped/VertexLit"},
    {"Lightmapped/Diffuse", "Legacy Shaders/Lightmapped/Diffuse"},
    {"Lightmapped/Specular", "Legacy Shaders/Lightmapped/Specular"},
    {"Lightmapped/Bumped Diffuse", "Legacy Shaders/Lightmapped/Bumped Diffuse"},
    {"Lightmapped/Bumped Specular", "Legacy Shaders/Lightmapped/Bumped Specular"},
    {"Diffuse Fast", "Legacy Shaders/Diffuse Fast"},
    {"Self-Illumin/Glossy", "Self-Illumin/Specular"},
    {"Self-Illumin/Bumped", "Self-Illumin/Bumped Diffuse"},
    {"Self-Illumin/BumpedSpecular", "Self-Illumin/Bumped Specular"},
    {"ParallaxBump/IlluminDiffuse", "Self-Illumin/Parallax Diffuse"},
    {"ParallaxBump/IlluminSpecular", "Self-Illumin/Parallax Specular"},
    {" DiffuseDetail", "Diffuse Detail"},
    {" Diffuse (fast)", "Legacy Shaders/Diffuse Fast"},
    {" Decal", "Decal"},
};
static_assert(sizeof(kLegacyNames) / sizeof(kLegacyNames[0]) == 36);

ShaderParseAccess gNoParseAccess;
// Never null, so lookups call through it unchecked.
ShaderParseAccess* gMapperParseAccess = &gNoParseAccess;
int gLookupDepth = 0;

// Keeps the name the shader being built reports under, whatever a nested
// lookup or parse does to it.
class SavedShaderName
{
public:
    SavedShaderName() : m_Name(Prismal::GetCurrentShaderName()) {}
    ~SavedShaderName() { Prismal::SetCurrentShaderName(m_Name); }

private:
    // An own copy of the text, so it survives the name being changed in between.
    std::string m_Name;
};

class ScriptMapperLookup final : public Prismal::ShaderNameLookup
{
public:
    Prismal::IntShader* FindAndParseShader(const std::string& name, int* outInstanceID) override
    {
        int32_t instanceID = 0;
        // The leading :: selects the free function; without it the call would find this member and
        // recurse.
        Prismal::IntShader* shader = ::FindAndParseShader(name, &instanceID);
        if (outInstanceID)
            *outInstanceID = instanceID;
        return shader;
    }
};
ScriptMapperLookup gLookup;
} // namespace

template <class TransferFunction>
void ScriptMapper::Transfer(TransferFunction& transfer)
{
    // A reference read twice keeps its first name (map insertion).
    TRANSFER(m_Shaders);
    // The multimap is not serialized, so it has to be derived again from what was read.
    if constexpr (TransferFunction::kIsReading)
        RebuildNameToObject();
}

template <class TransferFunction>
void NameToObjectMap::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_ObjectToName);
}

ScriptMapper::ScriptMapper(BaseAllocator* allocator, int32_t mode) : GlobalGameManager(allocator, mode)
{
}

// The source map is walked in ascending order and a multimap inserts equal keys behind existing
// ones, so shaders sharing a name stay in ascending order. The choice in FindExact depends on
// that.
void ScriptMapper::RebuildNameToObject()
{
    m_NameToObject.clear();
    for (const ObjectToName::value_type& entry : m_Shaders.m_ObjectToName)
        m_NameToObject.insert({entry.second, entry.first});
}

void ScriptMapper::AddShader(Object& shader, const std::string& name)
{
    // For a shader already named the insert fails, and both maps stay as they are.
    if (m_Shaders.m_ObjectToName.insert({ShaderReference(shader.GetInstanceID()), name}).second)
        RebuildNameToObject();
}

Object* ScriptMapper::FindExact(const std::string& name) const
{
    Object* result = nullptr;
    std::pair<NameToObject::const_iterator, NameToObject::const_iterator> range = m_NameToObject.equal_range(name);
    for (NameToObject::const_iterator it = range.first; it != range.second; ++it)
    {
        // A reference may resolve to nothing or to an object of another class; such entries are
        // passed over.
        Object* shader = it->second.Get();
        if (!shader || !Object::IsDerivedFrom(shader, CLASS_Shader))
            continue;
        // All three bits are required: flags 9 give 9 & 13 = 9, which is not 13, so that shader
        // counts as unmarked.
        const bool marked = (shader->GetObjectFlags() & kMarkedFlags) == kMarkedFlags;
        // For marked A, unmarked B, marked C, unmarked D the result goes A, B, B, D.
        if (!marked || !result)
            result = shader;
    }
    return result;
}

Object* ScriptMapper::FindShader(const std::string& name) const
{
    if (Object* shader = FindExact(name))
        return shader;
    // Reached only when the exact search fails, so a shader that really bears an old name wins
    // over the translation.
    for (const LegacyName& legacy : kLegacyNames)
        if (name == legacy.oldName)
            return FindExact(legacy.newName);
    return nullptr;
}

void ScriptMapper::RemoveShader(int32_t instanceID)
{
    // The multimap is keyed by name, so finding an identifier takes a full scan. Erasing
    // invalidates the iterator, hence the loop goes on from the one erase returns.
    for (NameToObject::iterator it = m_NameToObject.begin(); it != m_NameToObject.end();)
        it = it->second.GetInstanceID() == instanceID ? m_NameToObject.erase(it) : std::next(it);
    m_Shaders.m_ObjectToName.erase(ShaderReference(instanceID));
}

ScriptMapper* GetScriptMapperOrNull()
{
    return GetManagerOfClassOrNull<ScriptMapper>(kScriptMapper);
}

void SetShaderParseAccess(ShaderParseAccess* access)
{
    // Only the pointer is kept: the caller's object must outlive its installation.
    gMapperParseAccess = access ? access : &gNoParseAccess;
}

Prismal::IntShader* FindAndParseShader(const std::string& name, int32_t* outInstanceID)
{
    // Cleared first, so every path that returns null leaves the identifier at 0.
    if (outInstanceID)
        *outInstanceID = 0;
    ScriptMapper* mapper = GetScriptMapperOrNull();
    if (!mapper || gLookupDepth >= kMaxLookupDepth)
        return nullptr;

    struct Depth
    {
        Depth() { ++gLookupDepth; }
        ~Depth() { --gLookupDepth; }
    } depth;
    // Destroyed in reverse order on each return below: the name is put back first, then the depth
    // drops.
    SavedShaderName savedName;
    Object* shader = mapper->FindShader(name);
    if (!shader || gMapperParseAccess->IsBeingParsed(*shader))
        return nullptr;
    // The saved name is put back after the nested parse as well.
    Prismal::IntShader* parsed = gMapperParseAccess->GetParsedShader(*shader);
    // This may come back into this function for the shader's own dependencies. If parsing yields
    // null, the identifier stays 0 although the object was found.
    if (!parsed)
        parsed = gMapperParseAccess->ParseShader(*shader);
    if (parsed && outInstanceID)
        *outInstanceID = shader->GetInstanceID();
    return parsed;
}

Prismal::ShaderNameLookup& GetScriptMapperShaderLookup()
{
    return gLookup;
}
