/*
 * Keeps a material's values in two forms: saved maps that are serialised, and a property sheet
 * that passes are set with. The sheet is built on demand from the shader's declared properties,
 * with saved values laid over them, and is dropped when the shader changes or the object is
 * loaded. Setters write to both forms, so a change takes effect at once and survives a rebuild
 * when the name has a saved entry. Building the sheet also lists the material with its own shader,
 * and clearing it removes that listing. Without a graphics device no sheet exists, and code that
 * uses one has to accept null.
 */
#include "Runtime/Shaders/Material.h"

#include "External/prismal/Library/intshader.h"
#include "External/prismal/Library/properties.h"
#include "External/prismal/Library/subshader.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstring>
#include <new>
#include <set>

namespace Velto
{
VELTO_IMPLEMENT_CLASS(Material)
VELTO_IMPLEMENT_TRANSFER(Material)

namespace
{
// By identifier: the object may be gone when it is next asked for.
int32_t gDefaultMaterialID = 0;

// Returns a pointer into the map so callers can change the value in place, or null when the name
// is absent. It uses find because operator[] would insert an entry for an unknown name.
template <class Map>
typename Map::mapped_type* FindSaved(Map& map, FastPropertyName name)
{
    typename Map::iterator found = map.find(name);
    return found == map.end() ? nullptr : &found->second;
}

Vector4f ToVector(const ColorRGBAf& color)
{
    return Vector4f(color.r, color.g, color.b, color.a);
}
} // namespace

// The rotation and pivot that BuildProperties also reads are not transferred; they exist in memory
// only.
template <class TransferFunction>
void SavedTexEnv::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Texture);
    TRANSFER(m_Scale);
    TRANSFER(m_Offset);
}

template <class TransferFunction>
void SavedPropertySheet::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    TRANSFER(m_TexEnvs);
    TRANSFER(m_Floats);
    TRANSFER(m_Colors);
}

// The property sheet is not transferred, since it can be rebuilt from the shader reference and the
// saved values. The queue word and the owning renderer are left out too.
template <class TransferFunction>
void Material::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(3);
    TRANSFER(m_Shader);
    TRANSFER(m_SavedProperties);
}

Material::Material(BaseAllocator* allocator, int32_t mode) : NamedObject(allocator, mode), m_ShaderNode(this)
{
}

Material::~Material()
{
    // Takes the material off its shader's list, which would otherwise keep a link to a destroyed
    // object.
    ClearProperties();
}

void Material::ResetToDefaults()
{
    Super::ResetToDefaults();
    ClearProperties();
    m_SavedProperties = SavedPropertySheet();
    // Without a device (the data builder) no shader is parsed: the builder
    // sets the saved values itself.
    if (!IsGfxDevice())
        return;
    // Seeding comes before building so that the maps already hold an entry for the shader's
    // defaults when the setters look for one to update.
    SeedSavedProperties(*GetShaderOrDefault());
    BuildProperties();
}

void Material::AfterLoad(int32_t mode)
{
    Super::AfterLoad(mode);
    // Loading may have replaced the shader and the saved values, so a sheet made from the old ones
    // is stale. The next access builds a new one.
    ClearProperties();
}

Shader* Material::GetShader() const
{
    return m_Shader.Get();
}

Shader* Material::GetShaderOrDefault() const
{
    Shader* shader = m_Shader.Get();
    return shader ? shader : Shader::GetDefault();
}

void Material::SetShader(Shader* shader)
{
    // The saved values are kept on purpose of the lookup by name: those that the new shader also
    // declares are applied again when the sheet is next built.
    m_Shader = shader;
    ClearProperties();
}

// The sheet and the shader listing go together. BuildProperties restores both, so a cleared
// material is unlisted until its next use.
void Material::ClearProperties()
{
    m_Properties.reset();
    m_ShaderNode.RemoveFromList();
}

void Material::BuildProperties()
{
    m_Properties.reset();
    if (!IsGfxDevice())
        return;
    Shader* ownShader = m_Shader.Get();
    Shader* shader = ownShader ? ownShader : Shader::GetDefault();
    // With the fixed bit clear, the queue follows the shader and is refreshed at each build. With
    // it set, the word is left as it is.
    if ((m_QueueWord & kQueueFixedBit) == 0)
        m_QueueWord = uint32_t(shader->GetRenderQueue());
    // The material takes ownership of the new sheet, which starts with the shader's own values;
    // the loops below overwrite those that have a saved value.
    m_Properties.reset(shader->CreatePropertySheet());
    Prismal::PropertySheet& sheet = *m_Properties;

    // Only names the shader declares take saved values.
    for (const auto& entry : sheet.GetFloats())
        if (const float* saved = FindSaved(m_SavedProperties.m_Floats, entry.first))
            sheet.SetFloat(entry.first, *saved);
    for (const auto& entry : sheet.GetVectors())
        if (const ColorRGBAf* saved = FindSaved(m_SavedProperties.m_Colors, entry.first))
            sheet.SetVector(entry.first, ToVector(*saved));
    for (const auto& entry : sheet.GetTexEnvs())
        if (const SavedTexEnv* saved = FindSaved(m_SavedProperties.m_TexEnvs, entry.first))
            sheet.SetTextureWithPlacement(entry.first, saved->m_Texture.Get(), saved->m_Scale, saved->m_Offset,
                                          saved->pivot, saved->rotation);

    // A material that falls back to the default shader is not listed with it.
    if (ownShader)
        ownShader->AddMaterialUser(*this);
}

// Adds saved entries for the shader's defaults without disturbing existing ones, because emplace
// does nothing for a name already present: a saved 0.5 stays 0.5 even if the default is 1.
void Material::SeedSavedProperties(const Shader& shader)
{
    const Prismal::PropertySheet* defaults = shader.GetDefaultProperties();
    if (!defaults)
        return;
    for (const auto& entry : defaults->GetFloats())
        m_SavedProperties.m_Floats.emplace(entry.first, entry.second);

    // A texture's "_ST" and "_TexelSize" companions are the texture's own
    // placement, not colours of their own.
    std::set<const Vector4f*> companions;
    // The companion pointers refer to entries of the same sheet's vector map, so comparing
    // addresses in the next loop picks them out without building names from suffixes.
    for (const auto& entry : defaults->GetTexEnvs())
    {
        companions.insert(entry.second.scaleOffsetValue);
        companions.insert(entry.second.texelSizeValue);
    }
    for (const auto& entry : defaults->GetVectors())
        if (companions.count(&entry.second) == 0)
        {
            const Vector4f& value = entry.second;
            m_SavedProperties.m_Colors.emplace(entry.first, ColorRGBAf(value.x, value.y, value.z, value.w));
        }

    for (const auto& entry : defaults->GetTexEnvs())
    {
        if (m_SavedProperties.m_TexEnvs.count(entry.first) != 0)
            continue;
        SavedTexEnv saved;
        if (const Prismal::TexEnv* env = entry.second.texEnv.get())
        {
            const Matrix4x4f& matrix = env->GetMatrix();
            // Scale is read from the diagonal of the texture matrix and offset from its fourth
            // column. Tiling 2 by 3 with offset 0.5, 0 has matrix[0] = 2, matrix[5] = 3,
            // matrix[12] = 0.5 and matrix[13] = 0.
            saved.m_Scale = Vector2f(matrix[0], matrix[5]);
            saved.m_Offset = Vector2f(matrix[12], matrix[13]);
        }
        m_SavedProperties.m_TexEnvs.emplace(entry.first, saved);
    }
}

// Still returns null when there is no graphics device, because BuildProperties then leaves the
// sheet empty; callers must test for it.
Prismal::PropertySheet* Material::GetOrBuildProperties()
{
    if (!m_Properties)
        BuildProperties();
    return m_Properties.get();
}

const ChannelAssigns* Material::SetPass(int passIndex)
{
    return SetPassWithShader(passIndex, GetShaderOrDefault(), 0);
}

const ChannelAssigns* Material::SetPassWithShader(int passIndex, Shader* shader, int subShaderIndex)
{
    // Called for its effect: m_Properties is passed below and has to be built first. The sheet
    // comes from this material's own shader even when another shader is given.
    GetOrBuildProperties();
    if (!shader)
        return nullptr;
    return shader->SetPass(subShaderIndex, passIndex, m_Properties.get());
}

int Material::GetPassCount()
{
    // Counts passes of subshader 0, the one SetPass uses. A shader that is not parsed or has no
    // subshaders gives 0.
    const Prismal::IntShader* parsed = GetShaderOrDefault()->GetParsedShader();
    if (!parsed || parsed->GetSubShaderCount() == 0)
        return 0;
    return parsed->GetSubShader(0).GetValidPassCount();
}

int Material::GetRenderQueue()
{
    // The build may refresh the queue word, so it has to happen before the word is read. The fixed
    // bit is masked off, as it is not part of the queue number.
    GetOrBuildProperties();
    return int(m_QueueWord & ~kQueueFixedBit);
}

// Pattern of the setters: build the sheet first, update the saved entry if there is one, then
// write the sheet. A name without a saved entry gets its value in the sheet alone and loses it at
// the next rebuild.
void Material::SetTexture(FastPropertyName name, Texture* texture)
{
    Prismal::PropertySheet* sheet = GetOrBuildProperties();
    if (SavedTexEnv* saved = FindSaved(m_SavedProperties.m_TexEnvs, name))
        saved->m_Texture = PPtr<Texture>(texture ? texture->GetInstanceID() : 0);
    if (sheet)
        sheet->SetTexture(name, texture);
}

// Reads the saved entry and not the sheet, so it builds nothing and works without a device.
Texture* Material::GetTexture(FastPropertyName name) const
{
    std::map<FastPropertyName, SavedTexEnv>::const_iterator found = m_SavedProperties.m_TexEnvs.find(name);
    return found == m_SavedProperties.m_TexEnvs.end() ? nullptr : found->second.m_Texture.Get();
}

void Material::SetFloat(FastPropertyName name, float value)
{
    Prismal::PropertySheet* sheet = GetOrBuildProperties();
    // This part does not depend on the sheet, so without a device the saved value still changes.
    if (float* saved = FindSaved(m_SavedProperties.m_Floats, name))
        *saved = value;
    if (sheet)
        sheet->SetFloat(name, value);
}

void Material::SetColor(FastPropertyName name, const ColorRGBAf& color)
{
    Prismal::PropertySheet* sheet = GetOrBuildProperties();
    if (ColorRGBAf* saved = FindSaved(m_SavedProperties.m_Colors, name))
        *saved = color;
    if (sheet)
        sheet->SetVector(name, ToVector(color));
}

void Material::SetColorComponent(FastPropertyName name, int component, float value)
{
    if (component < 0 || component > 3)
        return;
    Prismal::PropertySheet* sheet = GetOrBuildProperties();
    // Indexes from r, which relies on the four channels lying next to each other as floats:
    // component 2 is b.
    if (ColorRGBAf* saved = FindSaved(m_SavedProperties.m_Colors, name))
        (&saved->r)[component] = value;
    if (sheet)
        sheet->SetVectorComponent(name, component, value);
}

// Reads the sheet, so it also sees shader defaults and vectors that have no saved entry. An
// unknown name or a missing device gives zero in all four channels.
ColorRGBAf Material::GetColor(FastPropertyName name)
{
    const Prismal::PropertySheet* sheet = GetOrBuildProperties();
    if (!sheet)
        return ColorRGBAf(0.0f, 0.0f, 0.0f, 0.0f);
    Prismal::PropertySheet::Vectors::const_iterator found = sheet->GetVectors().find(name);
    if (found == sheet->GetVectors().end())
        return ColorRGBAf(0.0f, 0.0f, 0.0f, 0.0f);
    const Vector4f& value = found->second;
    return ColorRGBAf(value.x, value.y, value.z, value.w);
}

bool Material::HasProperty(FastPropertyName name)
{
    const Prismal::PropertySheet* sheet = GetOrBuildProperties();
    return sheet && sheet->HasProperty(name);
}

void Material::SetTextureScaleOffsetComponent(FastPropertyName name, int component, float value)
{
    if (component < 0 || component > 3)
        return;
    Prismal::PropertySheet* sheet = GetOrBuildProperties();
    if (SavedTexEnv* saved = FindSaved(m_SavedProperties.m_TexEnvs, name))
    {
        // Components 0 and 1 are scale x and y, 2 and 3 are offset x and y. Component 3 picks the
        // offset, and 3 % 2 = 1 picks its y.
        Vector2f& pair = component < 2 ? saved->m_Scale : saved->m_Offset;
        (component % 2 == 0 ? pair.x : pair.y) = value;
    }
    if (sheet)
        sheet->SetTextureScaleOffsetComponent(name, component, value);
}

void Material::SetTextureRotation(FastPropertyName name, float degrees)
{
    Prismal::PropertySheet* sheet = GetOrBuildProperties();
    // Saved so that BuildProperties can hand the rotation back when it makes a new sheet.
    if (SavedTexEnv* saved = FindSaved(m_SavedProperties.m_TexEnvs, name))
        saved->rotation = degrees;
    if (sheet)
        sheet->SetTextureRotation(name, degrees);
}

int Material::GetRuntimeMemorySize() const
{
    return int(sizeof(*this)) + (m_Properties ? m_Properties->GetMemoryUsage() : 0);
}

// The closing AfterLoad drops the sheet that ResetToDefaults built, so the result has saved values
// but no sheet, and callers can set a shader before the first build.
Material* Material::CreateFromCode()
{
    BaseAllocator& allocator = GetDefaultAllocator();
    void* memory = allocator.Allocate(sizeof(Material));
    Material* material = new (memory) Material(&allocator, kCreateObjectDefault);
    Object::AssignNewInstanceID(material);
    material->ResetToDefaults();
    material->AfterLoad(kAfterLoadCreatedAtRuntime);
    return material;
}

Material* Material::CreateMaterial(Shader& shader, int32_t objectFlags)
{
    Material* material = CreateFromCode();
    material->SetObjectFlags(objectFlags);
    material->SetName(shader.GetName());
    material->m_Shader = &shader;
    if (IsGfxDevice())
        material->SeedSavedProperties(shader);
    // Builds at once instead of on first use, which also lists the material with its shader.
    material->BuildProperties();
    return material;
}

Material* Material::GetDefault()
{
    // The identifier is looked up on each call, so a default material that has been destroyed is
    // replaced by a new one.
    if (gDefaultMaterialID)
        if (Object* existing = Object::LookupInstanceID(gDefaultMaterialID))
            return static_cast<Material*>(existing);
    Material* material = CreateFromCode();
    material->SetObjectFlags(13);
    gDefaultMaterialID = material->GetInstanceID();
    return material;
}

Material* Material::GetInstantiatedMaterial(Material* material, Object* renderer, bool allowInEditMode)
{
    if (!material)
    {
        // A missing resource was logged by the lookup; the hidden default
        // material stands in rather than nothing.
        material = GetBuiltinResourceManager().GetResource<Material>("Default-Diffuse.mat");
        if (!material)
            material = GetDefault();
    }
    const int32_t rendererID = renderer ? renderer->GetInstanceID() : 0;
    // A copy records its renderer's identifier, so a second call for the same renderer returns
    // that copy. Passing it with a different renderer makes another copy.
    if (material->m_OwnerRenderer == rendererID)
        return material;
    // This only logs; the copy is still made.
    if (!allowInEditMode && !IsWorldRunning())
        LogMessageString("Instantiating material due to calling renderer.material during edit mode. This will leak "
                         "materials into the scene. You most likely want to use renderer.sharedMaterial instead.",
                         0, "Runtime/Shaders/Material", __LINE__, kLogEngineError, rendererID, 0);

    Material* copy = CreateFromCode();
    copy->SetName((std::string(material->GetName()) + " (Instance)").c_str());
    copy->m_Shader = material->m_Shader;
    copy->m_OwnerRenderer = rendererID;
    copy->m_Properties.reset();
    // Copying the live sheet carries over values that have no saved entry. If the source has no
    // sheet, the copy builds its own on first use.
    if (material->m_Properties)
        copy->m_Properties = std::make_unique<Prismal::PropertySheet>(*material->m_Properties);
    copy->m_QueueWord = material->m_QueueWord;
    copy->m_SavedProperties = material->m_SavedProperties;
    copy->m_ShaderNode.RemoveFromList();
    // BuildProperties does not run here, so the listing it would have made is done by hand.
    if (Shader* shader = copy->m_Shader.Get())
        shader->AddMaterialUser(*copy);
    return copy;
}

// Writes a block's values into the sheet and leaves the saved maps alone, so they disappear when
// the sheet is rebuilt. The buffer is a run of records: a name index and a type, 4 bytes each,
// then 1, 4 or 16 floats.
void ApplyMaterialPropertyBlock(const MaterialPropertyBlock& block, Material& material)
{
    Prismal::PropertySheet* sheet = material.GetOrBuildProperties();
    if (!sheet)
        return;
    // Clamped so that a wrong byte count cannot make the loop read outside the buffer.
    const int32_t used = block.usedBytes < 0                                    ? 0
                         : block.usedBytes > MaterialPropertyBlock::kBufferSize ? MaterialPropertyBlock::kBufferSize
                                                                                : block.usedBytes;
    int32_t offset = 0;
    while (offset + 8 <= used)
    {
        int32_t header[2];
        std::memcpy(header, block.buffer + offset, sizeof(header));
        const int floatCount = header[1] == 0 ? 1 : header[1] == 1 ? 4 : header[1] == 2 ? 16 : 0;
        // An unknown type has no known length, so the walk cannot go on past it. A cut-off record
        // stops it too: with 20 bytes used, a float record takes 12, and a vector at offset 12
        // would need 36. Values already applied remain.
        if (floatCount == 0 || offset + 8 + floatCount * 4 > used)
            return;
        float values[16];
        std::memcpy(values, block.buffer + offset + 8, size_t(floatCount) * sizeof(float));
        FastPropertyName name;
        name.index = header[0];
        if (floatCount == 1)
            sheet->SetFloat(name, values[0]);
        else if (floatCount == 4)
            sheet->SetVector(name, Vector4f(values[0], values[1], values[2], values[3]));
        else
        {
            Matrix4x4f matrix;
            std::memcpy(matrix.GetPtr(), values, sizeof(values));
            sheet->SetMatrix(name, matrix);
        }
        // Moves on by header and payload: 12 bytes for a float, 24 for a vector, 72 for a matrix.
        offset += 8 + floatCount * 4;
    }
}
} // namespace Velto
