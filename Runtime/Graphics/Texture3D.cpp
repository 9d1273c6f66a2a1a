/*
 * Builds volume textures on Texture2D by storing each depth slice as one of its images, refusing
 * sides that are not powers of two, and uploading the slices to the device as a single volume.
 */
#include "Runtime/Graphics/Texture3D.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Utilities/BaseAllocator.h"
#include "Runtime/Utilities/LogAssert.h"

#include <new>

namespace
{
bool IsPowerOfTwoOrZero(int size)
{
    // Zero passes, and 8 & 7 gives 0, while 6 & 5 gives 4 and is refused; testing the sign first
    // keeps the subtraction from overflowing on the lowest int.
    return size >= 0 && (size & (size - 1)) == 0;
}
} // namespace

Texture3D::Texture3D(BaseAllocator* allocator, int32_t mode) : Texture2D(allocator, mode)
{
}

Texture3D* Texture3D::Make()
{
    BaseAllocator& allocator = GetDefaultAllocator();
    void* memory = allocator.Allocate(sizeof(Texture3D));
    Texture3D* texture = new (memory) Texture3D(&allocator, kCreateObjectDefault);
    Object::AssignNewInstanceID(texture);
    return texture;
}

bool Texture3D::InitTexture(int width, int height, TextureFormat format, int flags, int depth)
{
    // Checked before the base call, so a refused size leaves the current images untouched.
    if (!IsPowerOfTwoOrZero(width) || !IsPowerOfTwoOrZero(height) || !IsPowerOfTwoOrZero(depth))
    {
        // The message keeps the source and line the log has always shown for it.
        LogMessage("Texture has non-power of two size", 0, "Runtime/Graphics/Texture3D", 25, kLogEngineError,
                   GetInstanceID(), 0);
        return false;
    }
    return Texture2D::InitTexture(width, height, format, flags, depth);
}

int Texture3D::GetMipCount() const
{
    return HasMipMap() ? CalculateMipMapCount(GetDeviceWidth(), GetDeviceHeight(), GetDepth()) : 1;
}

void Texture3D::UploadTexture(bool reupload)
{
    if (!HasDataToUpload())
        return;
    // Power-of-two sides need no padded copy, so one upload is enough. Without a device only this
    // call is skipped; the settings and uploaded flag still follow.
    if (IsGfxDevice())
        GetGfxDevice().UploadTexture3D(GetTextureID(), GetImageData(), GetDeviceWidth(), GetDeviceHeight(), GetDepth(),
                                       GetTextureFormat(), GetMipCount(), reupload ? 1u : 0u);
    ApplySettings();
    SetUploaded();
}
