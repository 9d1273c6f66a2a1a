#pragma once
// A parsed shader: its subshaders in order of preference (its own first, then
// copies of its fallback's), the subshader each rendering path draws with,
// its render queue and the shaders it depends on. Main thread only.

#include "External/prismal/Library/shadertags.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Prismal
{
class PropertySheet;
class SubShader;
class IntShader;

// Rendering paths, the indices of the active subshaders.
enum RenderingPathIndex
{
    kPathVertexLit = 0,
    kPathVertexLitLightmaps = 1,
    kPathForward = 2,
    kPathDeferred = 3,
    kPathCount = 4
};

// Finds another shader's parsed form by name, parsing it first when it still
// waits. The shader asset installs the real one; until then nothing is found.
class ShaderNameLookup
{
public:
    virtual ~ShaderNameLookup() = default;
    // Null when not found; `outInstanceID` (when given) receives the
    // shader's instance identifier, or 0.
    virtual IntShader* FindAndParseShader(const std::string& name, int* outInstanceID) = 0;
};
// Null puts the default back. The lookup must outlive its use.
void SetShaderNameLookup(ShaderNameLookup* lookup);
ShaderNameLookup& GetShaderNameLookup();

class IntShader
{
public:
    IntShader();
    IntShader(const IntShader&) = delete;
    IntShader& operator=(const IntShader&) = delete;
    // Deletes the subshaders (releasing their passes) and the default sheet.
    ~IntShader();

    // Takes ownership.
    void AddSubShader(SubShader* subShader);
    // Light-mode masks, the active subshader of each path under the global
    // maximum LOD, the render queue and the ignore-projector flag.
    void SelectSubShaders();
    // Copies of the fallback's subshaders after this shader's own.
    void ResolveFallback();
    // Notes the dependency shaders, deletes the subshaders the device cannot
    // run (with the default sheet) and computes the remaining ones' bindings.
    void ResolveDependencies();
    // The tag's value in the first subshader, or (not restricted to the
    // first) in the first subshader that has it; -1 when absent.
    int GetTag(int tag, bool firstSubShaderOnly) const;
    // Index of the first subshader whose tag has the value, else -1.
    int FindSubShaderWithTag(int tag, int value) const;
    // "Transparent+1" -> 3001; false when no queue name starts the text.
    static bool ParseQueue(const std::string& text, int& outQueue);

    int GetSubShaderCount() const { return int(m_SubShaders.size()); }
    SubShader& GetSubShader(int index) const { return *m_SubShaders[index]; }
    // -1: no subshader draws in the path.
    int GetActiveSubShaderIndex(int path) const { return m_Active[path]; }
    int GetQueue() const { return m_Queue; }
    bool GetIgnoreProjector() const { return m_IgnoreProjector; }
    PropertySheet* GetDefaultProperties() const { return m_DefaultProperties.get(); }
    void SetDefaultProperties(std::unique_ptr<PropertySheet> sheet);
    const std::string& GetFallback() const { return m_Fallback; }
    void SetFallback(const std::string& name) { m_Fallback = name; }
    // (dependency name, shader name).
    std::vector<std::pair<std::string, std::string>>& GetDependencies() { return m_Dependencies; }
    const std::vector<int>& GetUsedShaders() const { return m_UsedShaders; }
    // A shader this one takes passes from (by instance identifier).
    void AddUsedShader(int instanceID) { m_UsedShaders.push_back(instanceID); }

private:
    std::vector<SubShader*> m_SubShaders;
    int m_Active[kPathCount];
    int m_Queue = 2000;
    bool m_IgnoreProjector = false;
    std::unique_ptr<PropertySheet> m_DefaultProperties;
    std::string m_Fallback;
    std::vector<std::pair<std::string, std::string>> m_Dependencies;
    std::vector<int> m_UsedShaders;
};
} // namespace Prismal
