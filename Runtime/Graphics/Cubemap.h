#pragma once
// Cubemap: six square faces of one power-of-two size, kept as a Texture2D
// with six images in the cube-face order +X, -X, +Y, -Y, +Z, -Z, and handed
// to the device's cube upload. Devices without cube maps never upload one.

#include "Runtime/Graphics/Texture2D.h"

class Cubemap : public Texture2D
{
    VELTO_DECLARE_CLASS(Cubemap, Texture2D)
public:
    Cubemap(BaseAllocator* allocator, int32_t mode);
    // Leaves the pending uploads while the cubemap is still whole.
    ~Cubemap() override;

    int GetDimension() const override { return kTexDimCUBE; }

    // Both sides powers of two and equal, else logged (the cubemap as
    // context) and false; then six images of width x width. `imageCount` is
    // ignored: a cube always has six faces.
    bool InitTexture(int width, int height, TextureFormat format, int flags, int imageCount) override;
    // Only with cube-map support. Faces that are not square, or a face count
    // other than six, are logged and not uploaded: the device would read six
    // faces of width-sized levels past the images. Then clamped, the
    // settings applied and counted as uploaded.
    void UploadTexture(bool reupload) override;
};
