/*
 * Turns shader source text into parsed shaders and keeps one shared error shader for sources that
 * cannot be used. Parsing installs the result in the shader object, and PostParse then selects
 * subshaders from it, so the two run in that order. A null m_Parsed marks a shader that still
 * waits: it is parsed when its main-thread load finishes, when a name lookup asks for it, or in
 * ReloadAll. The error shader is borrowed by many objects at once, so the deletion paths compare
 * against it before freeing anything.
 */
#include "Runtime/Shaders/Shader.h"

#include "External/prismal/Library/intshader.h"
#include "External/prismal/Library/parser.h"
#include "External/prismal/Library/pass.h"
#include "External/prismal/Library/properties.h"
#include "External/prismal/Library/shaderbuild.h"
#include "External/prismal/Library/shadererrors.h"
#include "External/prismal/Library/subshader.h"
#include "External/prismal/Library/texenv.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Utilities/LogAssert.h"

#include <memory>
#include <vector>

VELTO_IMPLEMENT_CLASS(Shader)
VELTO_IMPLEMENT_TRANSFER(Shader)

namespace
{
const char kBuiltinShaderSource[] = "Shader \"Default\" {\tSubShader { Tags { \"ForceSupported\" = \"True\" } Pass{ "
                                    "Cull Off SetTexture[_Dummy] { constantColor (1,0,1,1) combine constant }}}\t \n}";

// Owned here and not by the shaders that point to it: DeleteParsedShader spares it and
// CleanupDefaultShader frees it.
Prismal::IntShader* gErrorShader = nullptr;
// The name the built-in source gives, which the default shader object answers.
std::string gErrorShaderName;
// By identifier: the object may already be gone when clean-up runs.
int32_t gDefaultShaderID = 0;

void CreateErrorShader()
{
    // The pointer is the only record of success, so a failed parse, which leaves it null, is tried
    // again on the next call.
    if (gErrorShader)
        return;
    Prismal::InitializeGlobalProperties();
    Prismal::ShaderErrors errors;
    std::unique_ptr<Prismal::ParserShader> tree;
    // sizeof counts the literal's terminating zero, so one is taken off to pass just the text.
    gErrorShader = Prismal::ParseShader(kBuiltinShaderSource, sizeof(kBuiltinShaderSource) - 1, tree, errors);
    gErrorShaderName = Prismal::GetCurrentShaderName();
    if (errors.HasErrors() || !gErrorShader)
        ErrorString("Default Shader has errors! Something is wrong.");
}

// Lets the name lookup reach shader assets through plain Object references. The casts are
// unchecked, so the caller must pass only Shader objects.
class AssetParseAccess final : public ShaderParseAccess
{
public:
    Prismal::IntShader* GetParsedShader(Object& object) override
    {
        return static_cast<Shader&>(object).GetParsedShader();
    }
    bool IsBeingParsed(Object& object) override { return static_cast<Shader&>(object).IsBeingParsed(); }
    Prismal::IntShader* ParseShader(Object& object) override
    {
        Shader& shader = static_cast<Shader&>(object);
        // Parses the stored text and selects subshaders before returning, so the lookup receives a
        // shader that is ready to use. Without a device the result is still null.
        shader.ParseShader(shader.GetScript());
        shader.PostParse();
        return shader.GetParsedShader();
    }
};
AssetParseAccess gParseAccess;
} // namespace

void InstallShaderParseAccess()
{
    SetShaderParseAccess(&gParseAccess);
}

template <class TransferFunction>
void Shader::Transfer(TransferFunction& transfer)
{
    // The text asset's fields come first (the transfer macros chain to the
    // base). Only asset dependency collection sees these: without them it would miss
    // the shaders this one falls back to or takes passes from. Nothing is
    // stored back.
    (void)transfer;
    // Decided at compile time, so other transfer kinds contain none of this code. A shader that
    // waits for its parse reports an empty list and a null fallback.
    if constexpr (TransferFunction::kIsRemapping)
    {
        std::vector<PPtr<Shader>> used;
        if (m_Parsed)
            for (int instanceID : m_Parsed->GetUsedShaders())
                used.push_back(PPtr<Shader>(instanceID));
        transfer.Transfer(used, "usedScriptsPPtrHack");
        PPtr<Shader> fallback;
        // The fallback is known only by name. An empty name, no script mapper or an unknown name
        // leaves the reference null, and it is transferred all the same.
        if (m_Parsed && !m_Parsed->GetFallback().empty())
            if (ScriptMapper* mapper = GetScriptMapperOrNull())
                if (Object* found = mapper->FindShader(m_Parsed->GetFallback()))
                    fallback = PPtr<Shader>(found->GetInstanceID());
        transfer.Transfer(fallback, "m_Fallback");
    }
}

Shader::Shader(BaseAllocator* allocator, int32_t mode) : TextAsset(allocator, mode)
{
    // Without a device (the data builder) nothing can be built: the shader
    // keeps its text and waits.
    if (!IsGfxDevice())
    {
        m_WaitsForParse = true;
        return;
    }
    CreateErrorShader();
    // A new object starts on the shared error shader and holds it until its own text is parsed.
    m_Parsed = gErrorShader;
    // On the loading thread the selection is left out; AfterLoad parses and selects later on the
    // main thread.
    if (mode != kCreateObjectFromLoadingThread)
        PostParse();
}

Shader::~Shader()
{
    DeleteParsedShader();
    // Only a shader that is not persistent takes itself out of the name mapper, and the mapper may
    // already be gone at shutdown.
    if (!IsPersistent())
        if (ScriptMapper* mapper = GetScriptMapperOrNull())
            mapper->RemoveShader(GetInstanceID());
}

void Shader::DeleteParsedShader()
{
    // Other shaders may still point to the error shader, so only a parsed shader of this object's
    // own is deleted. Deleting null does nothing.
    if (m_Parsed != gErrorShader)
        delete m_Parsed;
    m_Parsed = nullptr;
}

void Shader::ParseShader(const std::string& text)
{
    if (!IsGfxDevice())
    {
        m_WaitsForParse = true;
        return;
    }
    // Must come before this source is parsed: making the error shader runs a parse too, and the
    // current shader name read below has to be the one from this text.
    CreateErrorShader();
    m_WaitsForParse = false;
    DeleteParsedShader();
    // A lookup reaching this shader during its own parse sees it as being
    // parsed, and never a deleted shader.
    m_Parsed = gErrorShader;
    m_BeingParsed = true;
    Prismal::ShaderErrors errors;
    std::unique_ptr<Prismal::ParserShader> tree;
    Prismal::IntShader* parsed = Prismal::ParseShader(text.data(), text.size(), tree, errors);
    tree.reset();
    m_BeingParsed = false;
    m_ShaderName = Prismal::GetCurrentShaderName();
    if (!parsed)
    {
        PrintConsole("Unsupported: %s\n", m_ShaderName.c_str());
        // From here on IsSupported answers false, while the name taken from the source is kept.
        parsed = gErrorShader;
    }
    m_Parsed = parsed;
}

void Shader::PostParse()
{
    if (m_Parsed)
        m_Parsed->SelectSubShaders();
}

void Shader::SetScript(const std::string& text)
{
    // Stored first, so that without a device, when the parse is put off, the text is there for a
    // later one.
    SetScriptText(text);
    ParseShader(text);
    PostParse();
}

bool Shader::IsSupported() const
{
    return m_Parsed && m_Parsed != gErrorShader;
}

const ChannelAssigns* Shader::SetPass(int subShaderIndex, int passIndex, const Prismal::PropertySheet* sheet)
{
    // A shader waiting for its parse, or an index the parsed shader lacks
    // (a path without active subshader is -1), sets nothing up.
    if (!m_Parsed || subShaderIndex < 0 || subShaderIndex >= m_Parsed->GetSubShaderCount())
        return nullptr;
    // Both indexes are checked against the parsed shader in use: with two subshaders, 0 and 1 pass
    // while -1 and 2 return null. The pass index is then checked against that subshader's own
    // count.
    const Prismal::SubShader& subShader = m_Parsed->GetSubShader(subShaderIndex);
    if (passIndex < 0 || passIndex >= subShader.GetTotalPassCount())
        return nullptr;
    return subShader.GetPass(passIndex)->ApplyPass(sheet);
}

const Prismal::PropertySheet* Shader::GetDefaultProperties() const
{
    return m_Parsed ? m_Parsed->GetDefaultProperties() : nullptr;
}

int Shader::GetRenderQueue() const
{
    return m_Parsed ? m_Parsed->GetQueue() : 2000;
}

int Shader::FindSubShaderWithTag(int tag, int value) const
{
    return m_Parsed ? m_Parsed->FindSubShaderWithTag(tag, value) : -1;
}

void Shader::AddMaterialUser(Velto::Material& material)
{
    m_Materials.PushBack(material.GetShaderNode());
}

int Shader::GetMaterialUserCount() const
{
    // The list is walked on every call, so the cost grows with the number of linked materials.
    int count = 0;
    for (ListNode<Velto::Material>* node = m_Materials.begin(); node != m_Materials.end(); node = node->GetNext())
        ++count;
    return count;
}

bool Shader::HasMaterialUser(const Velto::Material& material) const
{
    for (ListNode<Velto::Material>* node = m_Materials.begin(); node != m_Materials.end(); node = node->GetNext())
        if (node->GetData() == &material)
            return true;
    return false;
}

void Shader::SetGlobalMaximumLOD(int lod)
{
    if (lod == Prismal::GetGlobalMaximumLOD())
        return;
    // Set before the loop, so that each shader selects its subshaders with the new limit in force.
    Prismal::SetGlobalMaximumLOD(lod);
    std::vector<Object*> shaders;
    Object::FindAllDerivedObjectPointers(CLASS_Shader, &shaders, false);
    for (Object* object : shaders)
    {
        Shader& shader = static_cast<Shader&>(*object);
        shader.PostParse();
        // Read after the new selection. The fixed bit goes into the same word as the queue number,
        // which is why the test below skips this material at the next LOD change.
        const uint32_t queue = uint32_t(shader.GetRenderQueue()) | Velto::Material::kQueueFixedBit;
        for (ListNode<Velto::Material>* node = shader.m_Materials.begin(); node != shader.m_Materials.end();
             node = node->GetNext())
        {
            Velto::Material& material = *node->GetData();
            if ((material.GetQueueWord() & Velto::Material::kQueueFixedBit) == 0)
                material.SetQueueWord(queue);
        }
    }
}

Prismal::PropertySheet* Shader::CreatePropertySheet() const
{
    const Prismal::PropertySheet* defaults = m_Parsed ? m_Parsed->GetDefaultProperties() : nullptr;
    // The result is never null: without a parsed shader or defaults the caller gets an empty
    // sheet.
    return defaults ? new Prismal::PropertySheet(*defaults) : new Prismal::PropertySheet();
}

void Shader::AfterLoadThreaded()
{
    Super::AfterLoadThreaded();
    // Swaps the constructor's placeholder for null, so users see a shader that waits and not one
    // that failed. AfterLoad does the parse.
    if (m_Parsed == gErrorShader)
    {
        m_Parsed = nullptr;
        m_WaitsForParse = true;
    }
}

void Shader::AfterLoad(int32_t mode)
{
    Super::AfterLoad(mode);
    ParseShader(m_Script);
    PostParse();
}

Prismal::IntShader* Shader::GetErrorShader()
{
    return gErrorShader;
}

Shader* Shader::GetDefault()
{
    // The identifier is looked up each time, so a default shader destroyed elsewhere is replaced
    // by a new one and no stale pointer is returned.
    if (gDefaultShaderID)
        if (Object* existing = Object::LookupInstanceID(gDefaultShaderID))
            return static_cast<Shader*>(existing);
    Shader* shader = static_cast<Shader*>(Object::CreateByClassID(CLASS_Shader, 0, nullptr, kCreateObjectDefault));
    shader->SetObjectFlags(13);
    // Copied after the object is created, because the constructor of the first shader is what
    // fills gErrorShaderName.
    shader->m_ShaderName = gErrorShaderName;
    gDefaultShaderID = shader->GetInstanceID();
    return shader;
}

void Shader::UnloadAll()
{
    std::vector<Object*> shaders;
    Object::FindAllDerivedObjectPointers(CLASS_Shader, &shaders, false);
    for (Object* object : shaders)
    {
        Shader& shader = static_cast<Shader&>(*object);
        // A shader on the error shader has nothing of its own to free and keeps drawing with it.
        // ReloadAll parses its text again all the same.
        if (shader.m_Parsed == gErrorShader)
            continue;
        shader.DeleteParsedShader();
        shader.m_WaitsForParse = true;
    }
}

void Shader::ReloadAll()
{
    std::vector<Object*> shaders;
    Object::FindAllDerivedObjectPointers(CLASS_Shader, &shaders, false);
    for (Object* object : shaders)
    {
        // The default shader draws with the error shader by design; a parse would replace its name
        // and what it holds.
        if (object->GetInstanceID() == gDefaultShaderID)
            continue;
        Shader& shader = static_cast<Shader&>(*object);
        shader.ParseShader(shader.m_Script);
        shader.PostParse();
    }
}

void Shader::ReloadAfterDeviceReset()
{
    // All shaders let go before the first is parsed again, so a fallback lookup during the reload
    // cannot pick up another shader's parsed data from before the reset.
    UnloadAll();
    ReloadAll();
}

void Shader::CleanupDefaultShader()
{
    // The object goes while gErrorShader is still set: its destructor compares against that
    // pointer, and with it already null would delete the shared shader itself, which would then be
    // freed twice.
    if (gDefaultShaderID)
        if (Object* shader = Object::LookupInstanceID(gDefaultShaderID))
            Object::Destroy(shader);
    gDefaultShaderID = 0;
    delete gErrorShader;
    gErrorShader = nullptr;
    Prismal::CleanupGlobalProperties();
}

void Shader::SetGlobalTexture(FastPropertyName name, Texture* texture)
{
    Prismal::PropertySheet* sheet = Prismal::GetGlobalPropertySheet();
    if (!sheet)
        return;
    sheet->SetTexture(name, texture);
    // If the sheet holds no texture environment under this name, there is no matrix to reset.
    if (Prismal::TexEnv* env = sheet->FindTexEnv(name))
        env->ResetTextureMatrix();
}
