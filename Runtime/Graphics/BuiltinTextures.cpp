#include "Runtime/Graphics/BuiltinTextures.h"

#include "External/prismal/Library/properties.h"
#include "External/prismal/Library/texenv.h"
#include "Runtime/Camera/LightAttenuation.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Cubemap.h"
#include "Runtime/Graphics/DefaultTextures.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Shaders/GraphicsCaps.h"

#include <vector>

namespace
{
struct BuiltinTextures
{
    bool initialized = false;
    // The creation number of the device they were made on.
    uint32_t device = 0;
    Texture2D* white = nullptr;
    Texture2D* red = nullptr;
    Texture2D* ramp = nullptr;
    Texture2D* halo = nullptr;
    Texture2D* attenuation = nullptr;
    // Every texture made, for cleanup.
    std::vector<Texture*> all;
};
BuiltinTextures gBuiltins;

void Fill(uint8_t* pixel, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    pixel[0] = r;
    pixel[1] = g;
    pixel[2] = b;
    pixel[3] = a;
}

void WhitePixel(uint8_t* p, int, int, int, int)
{
    Fill(p, 255, 255, 255, 255);
}
void BlackPixel(uint8_t* p, int, int, int, int)
{
    Fill(p, 0, 0, 0, 0);
}
void RedPixel(uint8_t* p, int, int, int, int)
{
    Fill(p, 255, 0, 0, 0);
}
void GrayPixel(uint8_t* p, int, int, int, int)
{
    Fill(p, 127, 127, 127, 127);
}
void RampPixel(uint8_t* p, int x, int, int, int)
{
    Fill(p, uint8_t(x), uint8_t(x), uint8_t(x), uint8_t(x));
}
// A flat normal, (0, 0, 1), packed.
void BumpPixel(uint8_t* p, int, int, int, int)
{
    Fill(p, 127, 127, 255, 127);
}
void DefaultPixel(uint8_t* p, int, int, int, int)
{
    Fill(p, 128, 128, 128, 128);
}
void DefaultVolumePixel(uint8_t* p, int, int, int, int, int, int)
{
    Fill(p, 128, 128, 128, 128);
}
void DefaultCubePixel(uint8_t* p, float, float, float)
{
    Fill(p, 128, 128, 128, 128);
}

// A disc falling off with the squared distance from the centre, 0 outside.
void HaloPixel(uint8_t* p, int x, int y, int width, int height)
{
    const int halfWidth = width / 2;
    const int halfHeight = height / 2;
    const float dx = float(x - halfWidth) / float(halfWidth);
    const float dy = float(y - halfHeight) / float(halfHeight);
    const float r = dx * dx + dy * dy;
    // Never negative here, so adding a half and truncating rounds; the float
    // sum is the rounding these pixels are defined by.
    *p = r > 1.0f ? 0 : uint8_t((1.0f - r) * 255.0f + 0.5f); // NOLINT(bugprone-incorrect-roundings)
}

// Neither device takes the 16-bit single-channel format: the curve is
// stored in 8 bits.
void AttenuationPixel(uint8_t* p, int x, int, int width, int)
{
    const float value = CalculateLightAttenuation(float(x) / float(width));
    *p = uint8_t(value * 255.0f + 0.5f); // NOLINT(bugprone-incorrect-roundings): never negative
}

int PixelStep(TextureFormat format)
{
    const int bytes = GetTextureFormatBytesPerPixel(format);
    // The 16-bit format steps by whole 16-bit words.
    return format == kTexFormatPacked16 ? bytes & ~1 : bytes;
}

// The built-in textures live as long as the engine: nothing references them
// the way a scene references its assets, so they carry the keep flag, or the
// unused-asset collection after a level load would free them under the
// pointers kept here.
template <class T>
T* Remember(T* texture)
{
    if (texture)
    {
        texture->SetObjectFlags(texture->GetObjectFlags() | kKeepObjectFlag);
        gBuiltins.all.push_back(texture);
    }
    return texture;
}

void Clamp(Texture2D& texture)
{
    texture.GetSettings().m_WrapMode = kTexWrapClamp;
    texture.ApplySettings();
}

// Binds the texture to the built-in slot and writes the slot's texel size.
void BindSlot(int slot, Texture2D& texture)
{
    BuiltinShaderParams& params = GetGfxDevice().GetBuiltinParamValues();
    Prismal::TexEnv* env = params.GetTexEnvParam(slot);
    if (!env)
        return;
    env->AssignTexture(&texture, &params.GetVectorParam(kShaderVecWhiteTexelSize + slot));
}
} // namespace

Texture2D* CreateBuiltinTexture(int width, int height, TextureFormat format, BuiltinPixelGenerator generator,
                                bool withMipMaps)
{
    Object* object = Object::CreateByClassID(CLASS_Texture2D, 0, nullptr, kCreateObjectDefault);
    Texture2D* texture = dynamic_cast<Texture2D*>(object);
    if (!texture)
        return nullptr;
    texture->ResetToDefaults();
    if (!texture->InitTexture(width, height, format, withMipMaps ? Texture2D::kMipMapFlag : 0, 1))
    {
        Object::Destroy(texture);
        return nullptr;
    }
    uint8_t* pixel = texture->GetImageData();
    const int step = PixelStep(format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, pixel += step)
            generator(pixel, x, y, width, height);
    if (withMipMaps)
        texture->RebuildMipsAndUpload();
    else
        texture->UploadTexture(false);
    return texture;
}

Texture3D* CreateBuiltinTexture3D(int width, int height, int depth, TextureFormat format,
                                  BuiltinVolumeGenerator generator)
{
    Texture3D* texture = Texture3D::Make();
    texture->ResetToDefaults();
    if (!texture->InitTexture(width, height, format, 0, depth))
    {
        Object::Destroy(texture);
        return nullptr;
    }
    uint8_t* pixel = texture->GetImageData();
    const int step = PixelStep(format);
    for (int z = 0; z < depth; ++z)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x, pixel += step)
                generator(pixel, x, y, z, width, height, depth);
    texture->UploadTexture(false);
    return texture;
}

Cubemap* CreateBuiltinTextureCube(int size, TextureFormat format, BuiltinCubeGenerator generator)
{
    Object* object = Object::CreateByClassID(CLASS_Cubemap, 0, nullptr, kCreateObjectDefault);
    Cubemap* texture = dynamic_cast<Cubemap*>(object);
    if (!texture)
        return nullptr;
    texture->ResetToDefaults();
    if (!texture->InitTexture(size, size, format, 0, 6))
    {
        Object::Destroy(texture);
        return nullptr;
    }
    const int step = PixelStep(format);
    for (int face = 0; face < 6; ++face)
    {
        uint8_t* pixel = texture->GetImageLevelData(face, 0);
        const float sign = (face & 1) ? -1.0f : 1.0f;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x, pixel += step)
            {
                // Texel centre in -1..1 on the face.
                const float s = (float(x) + 0.5f) / float(size) * 2.0f - 1.0f;
                const float t = (float(y) + 0.5f) / float(size) * 2.0f - 1.0f;
                switch (face / 2)
                {
                case 0: generator(pixel, sign, -t, -sign * s); break;
                case 1: generator(pixel, s, sign, sign * t); break;
                default: generator(pixel, sign * s, -t, sign); break;
                }
            }
    }
    texture->UploadTexture(false);
    return texture;
}

namespace
{
void DestroyBuiltinTextures()
{
    for (Texture* texture : gBuiltins.all)
        Object::Destroy(texture);
    for (int dimension = 1; dimension <= 5; ++dimension)
        SetDefaultTextureForDimension(dimension, 0);
    SetBuiltinBlackTextureID(0);
    gBuiltins = BuiltinTextures();
}

// Texture identifiers and their pixels belong to one device: a device made
// after the one the textures were made on gets textures of its own (and the
// environments they are bound to). Going back to an earlier device remakes
// nothing.
void RemakeForLaterDevice(GfxDevice& device)
{
    static bool remaking = false;
    if (remaking || !gBuiltins.initialized || device.GetCreationNumber() <= gBuiltins.device)
        return;
    remaking = true;
    Prismal::GiveDeviceBuiltinTexEnvs(device);
    // The old textures go without a device: their identifiers name nothing,
    // or something else, on this one.
    SetGfxDevice(nullptr);
    DestroyBuiltinTextures();
    SetGfxDevice(&device);
    InitializeBuiltinTextures();
    remaking = false;
}
} // namespace

void InitializeBuiltinTextures()
{
    // Without a device (the data builder) there is nothing to make them for.
    if (!IsGfxDevice())
        return;
    if (gBuiltins.initialized)
    {
        RemakeForLaterDevice(GetGfxDevice());
        return;
    }
    gBuiltins.initialized = true;
    gBuiltins.device = GetGfxDevice().GetCreationNumber();
    AddGfxDeviceMadeCurrentCallback(&RemakeForLaterDevice);

    Texture2D* bump = Remember(CreateBuiltinTexture(4, 4, kTexFormatRGBA32, &BumpPixel, false));
    if (bump)
        BindSlot(kShaderTexBump, *bump);

    gBuiltins.white = Remember(CreateBuiltinTexture(4, 4, kTexFormatRGBA32, &WhitePixel, false));
    if (gBuiltins.white)
        BindSlot(kShaderTexWhite, *gBuiltins.white);

    if (Texture2D* black = Remember(CreateBuiltinTexture(4, 4, kTexFormatRGBA32, &BlackPixel, false)))
    {
        for (int slot : {kShaderTexBlack, kShaderTexLightmap, kShaderTexVeltoLightmap, kShaderTexVeltoLightmapInd})
            BindSlot(slot, *black);
        SetBuiltinBlackTextureID(black->GetTextureID());
    }

    gBuiltins.red = Remember(CreateBuiltinTexture(4, 4, kTexFormatRGBA32, &RedPixel, true));
    if (gBuiltins.red)
        BindSlot(kShaderTexRed, *gBuiltins.red);

    if (Texture2D* gray = Remember(CreateBuiltinTexture(4, 4, kTexFormatRGBA32, &GrayPixel, false)))
    {
        BindSlot(kShaderTexGray, *gray);
        BindSlot(kShaderTexGrey, *gray);
    }

    gBuiltins.ramp = Remember(CreateBuiltinTexture(256, 2, kTexFormatRGBA32, &RampPixel, false));
    if (gBuiltins.ramp)
    {
        Clamp(*gBuiltins.ramp);
        BindSlot(kShaderTexGrayscaleRamp, *gBuiltins.ramp);
        BindSlot(kShaderTexGreyscaleRamp, *gBuiltins.ramp);
    }

    gBuiltins.halo =
        Remember(CreateBuiltinTexture(kBuiltinHaloSize, kBuiltinHaloSize, kTexFormatAlpha8, &HaloPixel, false));
    if (gBuiltins.halo)
        Clamp(*gBuiltins.halo);

    gBuiltins.attenuation =
        Remember(CreateBuiltinTexture(kBuiltinAttenuationSize, 1, kTexFormatAlpha8, &AttenuationPixel, false));
    if (gBuiltins.attenuation)
        Clamp(*gBuiltins.attenuation);

    TextureID default2D = 0;
    if (Texture2D* texture = Remember(CreateBuiltinTexture(16, 16, kTexFormatRGBA32, &DefaultPixel, false)))
        default2D = texture->GetTextureID();
    SetDefaultTextureForDimension(kTexDim2D, default2D);

    const GraphicsCaps& caps = GetGraphicsCaps();
    if (caps.has3DTextures)
        if (Texture3D* texture = Remember(CreateBuiltinTexture3D(1, 1, 1, kTexFormatRGBA32, &DefaultVolumePixel)))
            SetDefaultTextureForDimension(kTexDim3D, texture->GetTextureID());
    if (caps.hasCubemaps)
        if (Cubemap* texture = Remember(CreateBuiltinTextureCube(1, kTexFormatRGBA32, &DefaultCubePixel)))
            SetDefaultTextureForDimension(kTexDimCUBE, texture->GetTextureID());

    SetDefaultTextureForDimension(kTexDimAny, default2D);
}

void CleanupBuiltinTextures()
{
    if (!gBuiltins.initialized)
        return;
    RemoveGfxDeviceMadeCurrentCallback(&RemakeForLaterDevice);
    if (IsGfxDevice())
    {
        BuiltinShaderParams& params = GetGfxDevice().GetBuiltinParamValues();
        for (int slot = 0; slot < kShaderTexCount; ++slot)
            if (Prismal::TexEnv* env = params.GetTexEnvParam(slot))
                env->AssignTexture(nullptr);
    }
    DestroyBuiltinTextures();
}

Texture2D* GetBuiltinWhiteTexture()
{
    return gBuiltins.white;
}
Texture2D* GetBuiltinHaloTexture()
{
    return gBuiltins.halo;
}
Texture2D* GetBuiltinAttenuationTexture()
{
    return gBuiltins.attenuation;
}
Texture2D* GetBuiltinRedTexture()
{
    return gBuiltins.red;
}
Texture2D* GetBuiltinGrayscaleRampTexture()
{
    return gBuiltins.ramp;
}
