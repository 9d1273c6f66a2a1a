/*
 * Keeps the sampling state of textures in step with the device and with the texture environments
 * bound to them. A changed setting goes through ApplySettings, which updates the device texture
 * and then hands the mip bias to the users. The anisotropic mode and the master texture limit are
 * shared by the whole process; changing the mode re-applies the settings of existing textures,
 * while changing the limit can upload them again. InstallProcessHooks connects these policies to
 * the quality settings and the device reset.
 */
#include "Runtime/Graphics/Texture.h"

#include "External/prismal/Library/texenv.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include <algorithm>
#include <vector>

namespace
{
// The C++ base of placeholders for texture classes that are not built yet
// (ProceduralTexture until its class lands; Cubemap
// stands on Texture2D's): textures in every class test and in reference
// marking, with no image to report or upload.
class UnbuiltTexture : public Texture
{
public:
    UnbuiltTexture(BaseAllocator* allocator, int32_t mode) : Texture(allocator, mode) {}
    int GetDimension() const override { return kTexDimNone; }
    bool ExtractImage(ImageReference*, int) const override { return false; }
    int GetDataWidth() const override { return 0; }
    int GetDataHeight() const override { return 0; }
    bool HasMipMap() const override { return false; }
    void UploadToGfxDevice() override {}
};

void InitializeTextureClass()
{
    // Texture itself is abstract, so its placeholders need a concrete class that answers the pure
    // virtual methods.
    SetPlaceholderProducer(CLASS_Texture, &ProducePlaceholderOn<UnbuiltTexture>);
}

// Process-wide sampling policy; main thread only.
int gAnisotropicMode = 1;
int gMasterTextureLimit = 0;

// Forwards the quality settings' virtual calls to Texture's static methods, which cannot be
// overrides themselves.
class TexturePolicies final : public TextureQualityTarget
{
public:
    void SetAnisotropicFiltering(int32_t level) override { Texture::SetAnisotropicFiltering(level); }
    void SetMasterTextureLimit(int32_t limit, bool reloadTextures) override
    {
        Texture::SetMasterTextureLimit(limit, reloadTextures);
    }
};
TexturePolicies gPolicies;

// Live textures stay as they are; the others are read from their files.
void UploadEach(const std::vector<int32_t>& instanceIDs)
{
    // Works from identifiers and looks each one up in its own turn, so no object pointer is held
    // while another texture is being loaded.
    for (int32_t instanceID : instanceIDs)
    {
        Object* object = Object::LookupInstanceID(instanceID);
        if (!object)
            object = LoadObjectByInstanceID(instanceID);
        // The cast gives null for a null object and for one that is no texture, and both are
        // skipped.
        if (Texture* texture = dynamic_cast<Texture*>(object))
            texture->UploadToGfxDevice();
    }
}
} // namespace

VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(Texture, &InitializeTextureClass, nullptr, nullptr)
VELTO_IMPLEMENT_TRANSFER(Texture)

// The texture classes store the settings and the lightmap format in their own
// transfer; the base adds nothing to the stream.
template <class TransferFunction>
void Texture::Transfer(TransferFunction&)
{
}

Texture::Texture(BaseAllocator* allocator, int32_t mode)
    : NamedObject(allocator, mode), m_TexID(IsGfxDevice() ? GetGfxDevice().CreateTextureID() : 0)
{
}

Texture::~Texture()
{
    m_TexEnvUsers.Clear();
}

void Texture::ApplySettings()
{
    m_TextureSettings.Apply(m_TexID, GetDimension(), HasMipMap());
    NotifyMipBiasChanged();
}

void Texture::RepairAfterLoad()
{
    NamedObject::RepairAfterLoad();
    // Stored values may be out of range: a filter of 7 becomes 2, a wrap of -1 becomes 0. Only the
    // fields change here; the device texture is not touched.
    m_TextureSettings.m_FilterMode = std::clamp(m_TextureSettings.m_FilterMode, 0, 2);
    m_TextureSettings.m_WrapMode = std::clamp(m_TextureSettings.m_WrapMode, 0, 1);
}

void Texture::ResetToDefaults()
{
    NamedObject::ResetToDefaults();
    m_LightmapFormat = 0;
}

void Texture::SetFilterMode(int mode)
{
    if (m_TextureSettings.m_FilterMode == mode)
        return;
    m_TextureSettings.m_FilterMode = mode;
    // A virtual call, so a class with more than one device texture can update them all, as
    // Texture2D does with its padded copy.
    ApplySettings();
}

void Texture::SetWrapMode(int mode)
{
    if (m_TextureSettings.m_WrapMode == mode)
        return;
    m_TextureSettings.m_WrapMode = mode;
    ApplySettings();
}

void Texture::NotifyMipBiasChanged()
{
    for (TexEnvList::Node* node = m_TexEnvUsers.begin(); node != m_TexEnvUsers.end(); node = node->GetNext())
        node->GetData()->SetMipBias(m_TextureSettings.m_MipBias);
}

void Texture::NotifyUVScaleChanged()
{
    for (TexEnvList::Node* node = m_TexEnvUsers.begin(); node != m_TexEnvUsers.end(); node = node->GetNext())
    {
        Prismal::TexEnv& env = *node->GetData();
        env.SetUVScale(m_UVScale);
        // Null when the environment feeds no such vector. The offset is not scaled: scale (2, 2),
        // UV scale (0.5, 0.75) and offset (0.1, 0) give (1, 1.5, 0.1, 0).
        if (Vector4f* scaleOffset = env.GetScaleOffsetValue())
            scaleOffset->Set(env.GetScale().x * m_UVScale.x, env.GetScale().y * m_UVScale.y, env.GetOffset().x,
                             env.GetOffset().y);
    }
}

void Texture::SetAnisotropicFiltering(int mode)
{
    if (mode == gAnisotropicMode)
        return;
    // The mode starts at 1, so asking for 1 first returns above without touching the limits or any
    // texture.
    gAnisotropicMode = mode;
    if (mode == 0)
        TextureSettings::SetAnisoLimits(1, 1);
    else if (mode == 2)
        TextureSettings::SetAnisoLimits(9, 16);
    else
        TextureSettings::SetAnisoLimits(1, 16);

    // Runs after the limits are set, so that re-applying the settings picks up the new ones.
    // Pointers suffice, as only existing objects are visited and nothing is loaded.
    std::vector<Object*> textures;
    Object::FindAllDerivedObjectPointers(CLASS_Texture, &textures, false);
    for (Object* object : textures)
        if (Texture* texture = dynamic_cast<Texture*>(object))
            texture->ApplySettings();
}

int Texture::GetAnisotropicFiltering()
{
    return gAnisotropicMode;
}

void Texture::SetMasterTextureLimit(int limit, bool reloadNow)
{
    if (limit == gMasterTextureLimit)
        return;
    // Stored before any upload, because uploading reads it back through GetMasterTextureLimit.
    // Without reloadNow, textures already on the device keep their levels until their next upload.
    gMasterTextureLimit = limit;
    if (!reloadNow)
        return;
    // Collects identifiers, not pointers, because UploadEach may have to load a texture that is no
    // longer live.
    std::vector<int32_t> textures;
    Object::FindAllDerivedObjects(CLASS_Texture, &textures, false);
    UploadEach(textures);
}

int Texture::GetMasterTextureLimit()
{
    return gMasterTextureLimit;
}

void Texture::ReloadAll()
{
    std::vector<int32_t> textures;
    Object::FindAllDerivedObjects(CLASS_Texture, &textures, true);
    UploadEach(textures);
}

void Texture::InstallProcessHooks()
{
    // The target is handed over by address, which is why gPolicies is a file-level object and not
    // a local one.
    SetTextureQualityTarget(&gPolicies);
    SetGfxResourceReloadHook(kGfxResourceTextures, &Texture::ReloadAll);
}
