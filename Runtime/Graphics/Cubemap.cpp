/*
 * Checks and uploads cube maps on top of the Texture2D storage, where the six faces are the
 * images. InitTexture sets up a square texture of six images; UploadTexture tests that shape
 * again, because the device call is given one side length and no face count.
 */
#include "Runtime/Graphics/Cubemap.h"

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
constexpr const char* kSourceFile = "Runtime/Graphics/Cubemap";

void LogCubemapError(const char* message, int line, const Object& context)
{
    LogMessage(message, 0, kSourceFile, line, kLogEngineError, context.GetInstanceID(), 0);
}

bool IsPowerOfTwoSide(int size)
{
    // A power of two shares no bit with the number below it: 64 & 63 is 0, 48 & 47 is 32. Zero
    // passes too.
    return size >= 0 && (size & (size - 1)) == 0;
}
} // namespace

VELTO_IMPLEMENT_CLASS(Cubemap)

Cubemap::Cubemap(BaseAllocator* allocator, int32_t mode) : Texture2D(allocator, mode)
{
}

Cubemap::~Cubemap()
{
    LeavePendingUploads();
}

bool Cubemap::InitTexture(int width, int height, TextureFormat format, int flags, int)
{
    if (!IsPowerOfTwoSide(width) || !IsPowerOfTwoSide(height))
    {
        LogCubemapError("Texture has non-power of two size", 33, *this);
        return false;
    }
    if (width != height)
    {
        LogCubemapError("Cubemap faces must be square", 38, *this);
        return false;
    }
    return Texture2D::InitTexture(width, width, format, flags, 6);
}

void Cubemap::UploadTexture(bool reupload)
{
    if (!IsGfxDevice() || !GetGraphicsCaps().hasCubemaps)
        return;
    if (!HasDataToUpload())
        return;
    if (GetDataWidth() != GetDataHeight() || GetImageCount() != 6)
    {
        LogCubemapError("GetGLWidth() != GetGLHeight() || m_ImageCount != 6", 57, *this);
        return;
    }
    // The uploaded state is read here, so SetUploaded has to come after this call.
    GetGfxDevice().UploadTextureCube(GetTextureID(), GetImageData(), GetCompleteImageSize(), GetDataWidth(),
                                     GetTextureFormat(), CountMipMaps(), (reupload || !IsUploaded()) ? 1u : 0u);
    // Set before ApplySettings, so that the clamp is among the settings applied.
    GetSettings().m_WrapMode = kTexWrapClamp;
    ApplySettings();
    SetUploaded();
}
