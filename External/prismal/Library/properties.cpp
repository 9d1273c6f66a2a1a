/*
 * Stores shader property values and resolves names to them. Reads of built-in names go to the
 * device's parameters; other names are sought in the sheet itself, then in the global sheet, and
 * end in a neutral default. Each texture property also has companion vectors for scale/offset and
 * texel size, held by pointer and rewritten when a texture is bound. The global sheet and the
 * default and built-in texture environments exist between InitializeGlobalProperties and
 * CleanupGlobalProperties, and the device borrows the built-in ones by raw pointer.
 */
#include "External/prismal/Library/properties.h"

#include "External/prismal/Library/devicebridge.h"
#include "External/prismal/Library/propertyvalues.h"
#include "External/prismal/Library/shadertags.h"
#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/ShaderLibraryBridge.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Utilities/LogAssert.h"

#include <string>

namespace Prismal
{
namespace
{
// kTexDimAny is itself a valid index, hence the extra slot.
constexpr int kDimensionCount = kTexDimAny + 1;

// Owns everything shared by all sheets. Devices hold plain pointers to `builtins`, so those slots
// must be cleared before this is deleted.
struct GlobalProperties
{
    PropertySheet sheet;
    // The largest int, which means no limit until one is set.
    int maximumLOD = 2147483647;
    std::unique_ptr<TexEnv> defaults[kDimensionCount];
    std::unique_ptr<TexEnv> builtins[kShaderTexCount];
};
GlobalProperties* gGlobal = nullptr;

bool IsBuiltinName(FastPropertyName name)
{
    return name.IsBuiltin();
}

// Null without a device; the getters then answer built-in names with zero or identity.
BuiltinShaderParams* DeviceParams()
{
    return IsGfxDevice() ? &GetGfxDevice().GetBuiltinParamValues() : nullptr;
}

// A texture identifier of 0 means nothing is bound. A bound cube map qualifies for a cube or "any"
// request but not for a 2D one.
bool Qualifies(const TexEnv* env, int dimension)
{
    return env && env->GetTextureID() != 0 && (dimension == kTexDimAny || env->GetDimension() == dimension);
}
} // namespace

float PropertySheet::GetFloat(FastPropertyName name) const
{
    if (!name.IsValid())
        return 0.0f;
    if (IsBuiltinName(name))
    {
        const BuiltinShaderParams* params = DeviceParams();
        const Vector4f* value = params ? params->FindVectorParam(name.index) : nullptr;
        // Built-in scalars are stored as vectors, with the value in x.
        return value ? value->x : 0.0f;
    }
    const auto own = m_Floats.find(name);
    if (own != m_Floats.end())
        return own->second;
    // On the global sheet itself this only repeats the search that has just failed.
    if (const PropertySheet* global = GetGlobalPropertySheet())
    {
        const auto found = global->m_Floats.find(name);
        if (found != global->m_Floats.end())
            return found->second;
    }
    return 0.0f;
}

Vector4f PropertySheet::GetVector(FastPropertyName name) const
{
    if (!name.IsValid())
        return Vector4f(0, 0, 0, 0);
    if (IsBuiltinName(name))
    {
        const BuiltinShaderParams* params = DeviceParams();
        const Vector4f* value = params ? params->FindVectorParam(name.index) : nullptr;
        return value ? *value : Vector4f(0, 0, 0, 0);
    }
    const auto own = m_Vectors.find(name);
    if (own != m_Vectors.end())
        return own->second;
    if (const PropertySheet* global = GetGlobalPropertySheet())
    {
        const auto found = global->m_Vectors.find(name);
        if (found != global->m_Vectors.end())
            return found->second;
    }
    return Vector4f(0, 0, 0, 0);
}

// Falls back to identity rather than zero, so an unset matrix leaves what it transforms unchanged.
Matrix4x4f PropertySheet::GetMatrix(FastPropertyName name) const
{
    if (!name.IsValid())
        return Matrix4x4f::identity;
    if (IsBuiltinName(name))
    {
        const BuiltinShaderParams* params = DeviceParams();
        const Matrix4x4f* value = params ? params->FindMatrixParam(name.index) : nullptr;
        return value ? *value : Matrix4x4f::identity;
    }
    const auto own = m_Matrices.find(name);
    if (own != m_Matrices.end())
        return own->second;
    if (const PropertySheet* global = GetGlobalPropertySheet())
    {
        const auto found = global->m_Matrices.find(name);
        if (found != global->m_Matrices.end())
            return found->second;
    }
    return Matrix4x4f::identity;
}

// Tries candidates in order until one has a texture of the wanted dimension: the sheet's own, the
// one its default texture name leads to, the global sheet's, and last the default for that
// dimension. The result is null only when the global state is not there to supply a default.
TexEnv* PropertySheet::GetTexEnv(FastPropertyName name, int dimension) const
{
    if (IsBuiltinName(name))
    {
        if (TexEnv* builtin = GetBuiltinTexEnv(name))
            return builtin;
        return GetDefaultTexEnv(dimension);
    }
    if (TexEnv* own = FindTexEnv(name))
    {
        // An own entry that is empty or of the wrong dimension does not end the search, so an
        // unassigned material texture lets a global one of the same name show through.
        if (Qualifies(own, dimension))
            return own;
        if (own->GetDefaultTextureName().IsValid())
        {
            TexEnv* named = FindNamedTexEnv(own->GetDefaultTextureName());
            if (Qualifies(named, dimension))
                return named;
        }
    }
    if (const PropertySheet* global = GetGlobalPropertySheet())
    {
        TexEnv* shared = global->FindTexEnv(name);
        if (Qualifies(shared, dimension))
            return shared;
    }
    return GetDefaultTexEnv(dimension);
}

void PropertySheet::SetVectorComponent(FastPropertyName name, int component, float value)
{
    if (component < 0 || component > 3)
        return;
    // Setting one component of an absent vector creates it with the other three at zero.
    auto inserted = m_Vectors.try_emplace(name, Vector4f(0, 0, 0, 0));
    inserted.first->second[component] = value;
}

// Finds the vector that goes with a texture, so "_MainTex" with "_ST" gives "_MainTex_ST". Texture
// properties keep the returned address, so the entry must not move or be erased while they use it.
// Null comes back only for a built-in name without a device.
Vector4f* PropertySheet::CompanionValue(FastPropertyName name, const char* suffix, const Vector4f& initial)
{
    const std::string companionName = std::string(name.GetName()) + suffix;
    int slot = -1;
    if (FindBuiltinShaderVectorParam(companionName.c_str(), &slot))
    {
        BuiltinShaderParams* params = DeviceParams();
        return params ? &params->GetVectorParam(slot) : nullptr;
    }
    const FastPropertyName companion(companionName.c_str());
    // An existing value is kept; `initial` is used only when the entry is new.
    return &m_Vectors.try_emplace(companion, initial).first->second;
}

// Fills only missing pointers, so a companion that could not be found for lack of a device is
// looked up again at the next bind.
void PropertySheet::EnsureTextureCompanions(FastPropertyName name, TextureProperty& property)
{
    if (!property.scaleOffsetValue)
        property.scaleOffsetValue = CompanionValue(name, "_ST", Vector4f(1, 1, 0, 0));
    if (!property.texelSizeValue)
        property.texelSizeValue = CompanionValue(name, "_TexelSize", Vector4f(1, 1, 1, 1));
}

// Creates the entry, its environment and its companions together, so an entry made here has a
// non-null texEnv, which the other methods dereference unchecked.
TextureProperty& PropertySheet::GetOrCreateTexEnv(FastPropertyName name)
{
    TextureProperty& property = m_TexEnvs[name];
    if (!property.texEnv)
    {
        property.texEnv = std::make_unique<TexEnv>();
        EnsureTextureCompanions(name, property);
    }
    return property;
}

void PropertySheet::WriteScaleOffset(const TextureProperty& property)
{
    if (!property.scaleOffsetValue)
        return;
    const TexEnv& env = *property.texEnv;
    // The scale is the product of the texture's UV scale and the placement's: 0.5 and 4 give 2.
    // The offset is passed on unscaled.
    property.scaleOffsetValue->Set(env.GetUVScale().x * env.GetScale().x, env.GetUVScale().y * env.GetScale().y,
                                   env.GetOffset().x, env.GetOffset().y);
}

void PropertySheet::SetTexture(FastPropertyName name, Texture* texture)
{
    // Null comes back when the texture was null, so the dereference below happens only with a real
    // one.
    TextureProperty* property = BindTexture(name, texture);
    if (property)
        CheckDimension(name, *property->texEnv, *texture);
}

void PropertySheet::SetTextureWithPlacement(FastPropertyName name, Texture* texture, const Vector2f& scale,
                                            const Vector2f& offset, const Vector2f& pivot, float rotation)
{
    TextureProperty* property = BindTexture(name, texture);
    if (!property)
        return;
    TexEnv& env = *property->texEnv;
    env.SetOffset(offset);
    env.SetScale(scale);
    env.SetPivot(pivot);
    env.SetRotation(rotation);
    // BindTexture has already written the vector from the earlier placement, so it is written
    // again once the new one is set.
    WriteScaleOffset(*property);
    CheckDimension(name, env, *texture);
}

// Shared by both setters. Returns null when the texture was null, which tells the caller to skip
// the steps that need one.
TextureProperty* PropertySheet::BindTexture(FastPropertyName name, Texture* texture)
{
    TextureProperty& property = GetOrCreateTexEnv(name);
    TexEnv& env = *property.texEnv;
    if (!texture)
    {
        // The default texture draws in its place; the placement stays.
        env.SetTexture(0, env.GetUnboundDimension(), nullptr, property.scaleOffsetValue);
        if (property.scaleOffsetValue)
            property.scaleOffsetValue->Set(1, 1, 0, 0);
        if (property.texelSizeValue)
            property.texelSizeValue->Set(1, 1, 1, 1);
        return nullptr;
    }

    EnsureTextureCompanions(name, property);
    env.SetTexture(texture->GetTextureID(), texture->GetDimension(), texture, property.scaleOffsetValue);
    WriteScaleOffset(property);
    // Holds the texel size in x and y and the device's width and height in z and w.
    if (property.texelSizeValue)
        property.texelSizeValue->Set(texture->GetTexelSize().x, texture->GetTexelSize().y,
                                     float(texture->GetDeviceWidth()), float(texture->GetDeviceHeight()));
    return &property;
}

// Only reports a mismatch. The texture is bound by then and stays so, but GetTexEnv passes it over
// when asked for another dimension.
void PropertySheet::CheckDimension(FastPropertyName name, const TexEnv& env, const Texture& texture)
{
    const int dimension = texture.GetDimension();
    if (env.GetRequiredDimension() == kTexDimAny || env.GetRequiredDimension() == dimension)
        return;
    ErrorString(FormatString("Error assigning %s texture to %s texture property '%s': Dimensions must match",
                             GetTextureDimensionName(dimension), GetTextureDimensionName(env.GetRequiredDimension()),
                             name.GetName()));
}

void PropertySheet::SetTextureScaleOffsetComponent(FastPropertyName name, int component, float value)
{
    if (component < 0 || component > 3)
        return;
    TextureProperty& property = GetOrCreateTexEnv(name);
    TexEnv& env = *property.texEnv;
    // The environment keeps the plain value while the companion vector gets the scaled one. With a
    // UV scale of 0.5, setting component 0 to 3 stores 3 here and 1.5 in the vector; components 2
    // and 3, the offset, are the same in both.
    env.SetScaleOffsetComponent(component, value);
    if (!property.scaleOffsetValue)
        return;
    float stored = value;
    if (component == 0)
        stored = value * env.GetUVScale().x;
    else if (component == 1)
        stored = value * env.GetUVScale().y;
    (*property.scaleOffsetValue)[component] = stored;
}

void PropertySheet::SetTextureRotation(FastPropertyName name, float degrees)
{
    // The scale/offset vector has no place for a rotation, so it is not rewritten.
    GetOrCreateTexEnv(name).texEnv->SetRotation(degrees);
}

// Copies the values behind the pointers, never the pointers, so the target keeps its own storage.
// A null source still leaves the target with its companions set up.
void PropertySheet::CopyTextureProperty(FastPropertyName name, TextureProperty& target, const TextureProperty* source)
{
    EnsureTextureCompanions(name, target);
    if (!source)
        return;
    if (source->scaleOffsetValue && target.scaleOffsetValue)
        *target.scaleOffsetValue = *source->scaleOffsetValue;
    if (source->texelSizeValue && target.texelSizeValue)
        *target.texelSizeValue = *source->texelSizeValue;
}

// Copies the three value maps first, because the companion lookup below must find the copied
// vectors instead of creating fresh ones with initial values.
PropertySheet::PropertySheet(const PropertySheet& other)
    : m_Floats(other.m_Floats), m_Vectors(other.m_Vectors), m_Matrices(other.m_Matrices)
{
    for (const auto& [name, source] : other.m_TexEnvs)
    {
        TextureProperty& property = m_TexEnvs[name];
        property.texEnv = std::make_unique<TexEnv>(*source.texEnv);
        // The companions are this sheet's vectors (copied above) or the
        // device's: looked up again by name, never carried over.
        EnsureTextureCompanions(name, property);
        // The copied environment is tied to this sheet's vector only where the source's was tied
        // to one.
        if (source.texEnv->GetScaleOffsetValue())
            property.texEnv->SetScaleOffsetValue(property.scaleOffsetValue);
    }
}

// Looks at this sheet alone, not at the global sheet or the device. Companion vectors count too,
// so "_MainTex_ST" is found once its texture entry exists.
bool PropertySheet::HasProperty(FastPropertyName name) const
{
    return m_Floats.count(name) || m_Vectors.count(name) || m_Matrices.count(name) || m_TexEnvs.count(name);
}

// Plain lookup without fallbacks. The sheet keeps ownership of the result.
TexEnv* PropertySheet::FindTexEnv(FastPropertyName name) const
{
    const auto found = m_TexEnvs.find(name);
    return found != m_TexEnvs.end() ? found->second.texEnv.get() : nullptr;
}

TextureProperty* PropertySheet::FindTextureProperty(FastPropertyName name)
{
    const auto found = m_TexEnvs.find(name);
    return found != m_TexEnvs.end() ? &found->second : nullptr;
}

const TextureProperty* PropertySheet::FindTextureProperty(FastPropertyName name) const
{
    const auto found = m_TexEnvs.find(name);
    return found != m_TexEnvs.end() ? &found->second : nullptr;
}

// An estimate from entry counts: two floats and one each of the others give 96 + 16 + 20 + 68 + 16
// = 216. The environments' own size is not included.
int PropertySheet::GetMemoryUsage() const
{
    return 96 + 8 * int(m_Floats.size()) + 20 * int(m_Vectors.size()) + 68 * int(m_Matrices.size()) +
           16 * int(m_TexEnvs.size());
}

float LookupFloat(const PropertySheet* sheet, FastPropertyName name)
{
    const PropertySheet* properties = sheet ? sheet : GetGlobalPropertySheet();
    if (properties)
        return properties->GetFloat(name);
    // An empty sheet still answers built-in names from the device, so these lookups work without
    // the global state.
    return PropertySheet().GetFloat(name);
}

Vector4f LookupVector(const PropertySheet* sheet, FastPropertyName name)
{
    const PropertySheet* properties = sheet ? sheet : GetGlobalPropertySheet();
    if (properties)
        return properties->GetVector(name);
    return PropertySheet().GetVector(name);
}

Matrix4x4f LookupMatrix(const PropertySheet* sheet, FastPropertyName name)
{
    const PropertySheet* properties = sheet ? sheet : GetGlobalPropertySheet();
    if (properties)
        return properties->GetMatrix(name);
    return PropertySheet().GetMatrix(name);
}

// The operands of render state and texture stages are declared with the
// parse tree, in the shader language's layer; they read sheets here.
float FloatValue::Evaluate(const PropertySheet* sheet) const
{
    return property.IsValid() ? LookupFloat(sheet, property) : value;
}

Vector4f VectorValue::Evaluate(const PropertySheet* sheet) const
{
    // A property for the whole vector outranks the components, each of which may otherwise name a
    // property of its own.
    if (property.IsValid())
        return LookupVector(sheet, property);
    return Vector4f(x.Evaluate(sheet), y.Evaluate(sheet), z.Evaluate(sheet), w.Evaluate(sheet));
}

TexEnv* GetBuiltinTexEnv(FastPropertyName name)
{
    // The name's index packs a kind and a slot number; other kinds of built-in names have no
    // texture slot.
    if ((uint32_t(name.index) & FastPropertyName::kKindMask) != FastPropertyName::kBuiltinTexture)
        return nullptr;
    const int slot = int(uint32_t(name.index) & FastPropertyName::kIndexMask);
    const BuiltinShaderParams* params = DeviceParams();
    if (!params || slot >= kShaderTexCount)
        return nullptr;
    return params->GetTexEnvParam(slot);
}

// Gives the exact environment or null, without a default, so that GetTexEnv can go on to its next
// candidate.
TexEnv* FindNamedTexEnv(FastPropertyName name)
{
    if (!name.IsValid())
        return nullptr;
    if (name.IsBuiltin())
        return GetBuiltinTexEnv(name);
    const PropertySheet* global = GetGlobalPropertySheet();
    return global ? global->FindTexEnv(name) : nullptr;
}

// Repeated calls do nothing. The global state must exist before the environments are given out and
// before the callback is registered.
void InitializeGlobalProperties()
{
    if (gGlobal)
        return;
    // Names interned from here on know the device's built-in ones.
    InstallBuiltinShaderParamNames();
    gGlobal = new GlobalProperties();
    // Each default environment sits at the index of its own dimension, which GetDefaultTexEnv
    // relies on.
    for (int dimension = 0; dimension < kDimensionCount; ++dimension)
        gGlobal->defaults[dimension] = std::make_unique<TexEnv>(dimension);
    for (std::unique_ptr<TexEnv>& builtin : gGlobal->builtins)
        builtin = std::make_unique<TexEnv>();
    if (IsGfxDevice())
        GiveDeviceBuiltinTexEnvs(GetGfxDevice());
    // A device made later gets them when it is made current.
    AddGfxDeviceMadeCurrentCallback(&GiveDeviceBuiltinTexEnvs);
    SetShaderLibraryBridge(&GetPropertySheetBridge());
}

// Called directly for a device that exists at start-up and as a callback for later ones.
void GiveDeviceBuiltinTexEnvs(GfxDevice& device)
{
    if (!gGlobal)
        return;
    // Slots a device already holds stay as they are.
    BuiltinShaderParams& params = device.GetBuiltinParamValues();
    for (int slot = 0; slot < kShaderTexCount; ++slot)
        if (!params.GetTexEnvParam(slot))
            params.SetTexEnvParam(slot, gGlobal->builtins[slot].get());
}

void CleanupGlobalProperties()
{
    // Parsing fills the tag table without the global state, so it is emptied either way.
    CleanupShaderTags();
    if (!gGlobal)
        return;
    // The bridge and the callback go first, so neither can be used while the global state is being
    // torn down.
    SetShaderLibraryBridge(nullptr);
    RemoveGfxDeviceMadeCurrentCallback(&GiveDeviceBuiltinTexEnvs);
    // A device made after the environments holds none of them.
    if (BuiltinShaderParams* params = DeviceParams())
        for (int slot = 0; slot < kShaderTexCount; ++slot)
            if (params->GetTexEnvParam(slot) == gGlobal->builtins[slot].get())
                params->SetTexEnvParam(slot, nullptr);
    // Deleted only after the device has let go of the built-in environments. The global sheet is
    // keyed by property names, so it also goes before the name table is cleaned up.
    delete gGlobal;
    gGlobal = nullptr;
    FastPropertyName::Cleanup();
    CleanupShaderKeywords();
}

// Null before initialization and after cleanup, which callers have to check.
PropertySheet* GetGlobalPropertySheet()
{
    return gGlobal ? &gGlobal->sheet : nullptr;
}

TexEnv* GetDefaultTexEnv(int dimension)
{
    if (!gGlobal)
        return nullptr;
    // A dimension outside the table gets the "any" default instead of an invalid index.
    if (dimension < 0 || dimension >= kDimensionCount)
        dimension = kTexDimAny;
    return gGlobal->defaults[dimension].get();
}

int GetGlobalMaximumLOD()
{
    return gGlobal ? gGlobal->maximumLOD : 2147483647;
}

// A limit set while there is no global state is dropped, not remembered for later.
void SetGlobalMaximumLOD(int lod)
{
    if (gGlobal)
        gGlobal->maximumLOD = lod;
}
} // namespace Prismal
