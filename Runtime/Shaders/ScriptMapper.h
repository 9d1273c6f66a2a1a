#pragma once
// ScriptMapper: the global manager (slot 4, read from "mainData") that knows
// every shader of the build by name. Fallbacks and passes used from other
// shaders, cameras' internal shaders and stored fallback references find
// shaders through it; old shader names are answered through a fixed table
// of their current names. Main thread only.
//
// Shaders are held by reference to class 48 objects and answered as objects
// of that class.

#include "External/prismal/Library/intshader.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/SerializeTraits.h"

#include <map>
#include <string>

// A reference to a shader asset, stored as "PPtr<Shader>".
struct ShaderReference : PPtr<Object>
{
    using PPtr<Object>::PPtr;
    static const char* GetTargetClassName() { return "Shader"; }
};
template <>
struct SerializeTraits<ShaderReference> : SerializeTraitsForReference<ShaderReference>
{
};

// The serialized shape of the shader names: "m_Shaders".
struct NameToObjectMap
{
    // One entry per shader; by instance identifier.
    std::map<ShaderReference, std::string> m_ObjectToName;
    VELTO_DECLARE_SERIALIZE(NameToObjectMap)
};

class ScriptMapper : public GlobalGameManager
{
    VELTO_DECLARE_CLASS(ScriptMapper, GlobalGameManager)
    VELTO_DECLARE_TRANSFER(ScriptMapper)
public:
    typedef std::map<ShaderReference, std::string> ObjectToName;
    // Entries of one name follow each other in ascending instance identifier.
    typedef std::multimap<std::string, ShaderReference> NameToObject;

    ScriptMapper(BaseAllocator* allocator, int32_t mode);

    bool SkipInReferenceMarking() const override { return true; }

    // The last shader of the name not marked hidden (object flags 13), else
    // the first marked one; then the current name of an old name (one
    // translation only); else null.
    Object* FindShader(const std::string& name) const;
    // Every entry of the shader, from both maps.
    void RemoveShader(int32_t instanceID);
    // For the data builder: names the shader (a shader already named keeps
    // its first name).
    void AddShader(Object& shader, const std::string& name);

    const ObjectToName& GetObjectToName() const { return m_Shaders.m_ObjectToName; }
    const NameToObject& GetNameToObject() const { return m_NameToObject; }

private:
    void RebuildNameToObject();
    Object* FindExact(const std::string& name) const;

    NameToObjectMap m_Shaders;
    NameToObject m_NameToObject;
};

// The manager in slot 4, or null.
ScriptMapper* GetScriptMapperOrNull();

// What looking up a shader by name asks of the shader asset: its parsed
// form, whether it is being parsed right now, and parsing one that waits.
// The shader asset installs its implementation; until then a found shader
// has no parsed form.
class ShaderParseAccess
{
public:
    virtual ~ShaderParseAccess() = default;
    // Null while the shader waits to be parsed.
    virtual Prismal::IntShader* GetParsedShader(Object&) { return nullptr; }
    virtual bool IsBeingParsed(Object&) { return false; }
    // Parses a waiting shader (its source, then its post-parse step) and
    // answers its parsed form.
    virtual Prismal::IntShader* ParseShader(Object&) { return nullptr; }
};
// Null puts the default back.
void SetShaderParseAccess(ShaderParseAccess* access);

// The parsed form of the shader of that name, parsing it first when it
// waits; null when there is none. A shader being parsed counts as not found
// (a fallback or UsePass cycle would otherwise copy from a shader whose
// parsed form is being rebuilt), and so does every lookup nested deeper
// than 32. The current shader name is kept as it was.
Prismal::IntShader* FindAndParseShader(const std::string& name, int32_t* outInstanceID);

// The lookup the parsed shaders resolve fallbacks and dependencies through.
Prismal::ShaderNameLookup& GetScriptMapperShaderLookup();
