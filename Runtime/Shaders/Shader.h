#pragma once
// Shader: the asset holding a shader's source text and the parsed shader
// built from it. A source that fails, or that no subshader of can run here,
// draws with the shared error shader (one magenta pass, culling off), so
// every shader can draw. Main thread, apart from reading and the threaded
// after-load.

#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Utilities/FastPropertyName.h"
#include "Runtime/Utilities/LinkedList.h"

#include <string>

class ChannelAssigns;
class Texture;

namespace Velto
{
class Material;
}

namespace Prismal
{
class IntShader;
class PropertySheet;
} // namespace Prismal

class Shader : public TextAsset
{
    VELTO_DECLARE_CLASS(Shader, TextAsset)
    VELTO_DECLARE_TRANSFER(Shader)
public:
    Shader(BaseAllocator* allocator, int32_t mode);
    ~Shader() override;

    // Parses `text` (not stored). While it runs this shader answers
    // IsBeingParsed and holds the error shader, so a fallback or UsePass
    // cycle back to it finds nothing rather than a deleted shader.
    void ParseShader(const std::string& text);
    // Picks the subshader of each rendering path.
    void PostParse();
    // Stores the text, parses it and picks subshaders.
    void SetScript(const std::string& text) override;
    bool IsSupported() const;

    // Applies that pass; its binding, or null for a grab pass.
    const ChannelAssigns* SetPass(int subShaderIndex, int passIndex, const Prismal::PropertySheet* sheet);
    // A new copy of the default property sheet, for the caller to delete.
    Prismal::PropertySheet* CreatePropertySheet() const;
    // The parsed shader's defaults; null while it waits for its parse.
    const Prismal::PropertySheet* GetDefaultProperties() const;
    // The parsed shader's queue (2000 while it waits).
    int GetRenderQueue() const;
    // Index of the first subshader whose tag has that value, else -1.
    int FindSubShaderWithTag(int tag, int value) const;

    // Links the material into this shader's list (out of any other list), so
    // global LOD changes reach its queue.
    void AddMaterialUser(Velto::Material& material);
    int GetMaterialUserCount() const;
    bool HasMaterialUser(const Velto::Material& material) const;
    // Nothing for the value in force; else every shader selects its
    // subshaders again and each linked material whose queue still follows
    // its shader takes the shader's queue and keeps it from then on.
    static void SetGlobalMaximumLOD(int lod);

    // Null only while a shader waits for its parse: read on the loading
    // thread until its main-thread after-load, or made where no device exists.
    Prismal::IntShader* GetParsedShader() const { return m_Parsed; }
    bool IsBeingParsed() const { return m_BeingParsed; }
    bool WaitsForParse() const { return m_WaitsForParse; }
    // The name the source's Shader statement gives.
    const char* GetName() const override { return m_ShaderName.c_str(); }

    void AfterLoadThreaded() override;
    void AfterLoad(int32_t mode) override;

    // The shared error shader; made with the first shader object.
    static Prismal::IntShader* GetErrorShader();
    // The hidden shader that draws with the error shader, made on first use.
    static Shader* GetDefault();
    // After a device reset: every shader drops its parsed shader (the error
    // shader stays shared) and waits; then every shader but the default one
    // parses its text again.
    static void UnloadAll();
    static void ReloadAll();
    // Both, as the device's shader reload hook.
    static void ReloadAfterDeviceReset();
    // Shutdown: the default shader object, the error shader and the global
    // property state go.
    static void CleanupDefaultShader();

    // Binds `texture` (null unbinds) to the global property `name` and resets
    // that property's texture matrix, so a texture rendered this frame (a
    // grab pass's "_GrabTexture") is sampled without an old placement.
    // Nothing before the global properties exist.
    static void SetGlobalTexture(FastPropertyName name, Texture* texture);

private:
    void DeleteParsedShader();

    Prismal::IntShader* m_Parsed = nullptr;
    std::string m_ShaderName;
    // Unlinked when the shader goes: its materials stay valid and follow no
    // shader's LOD changes.
    mutable List<Velto::Material> m_Materials;
    bool m_WaitsForParse = false;
    bool m_BeingParsed = false;
};

// Installs the lookup's way into shader assets (shader classes' registration).
void InstallShaderParseAccess();
