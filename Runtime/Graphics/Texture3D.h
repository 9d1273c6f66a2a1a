#pragma once
// Texture3D: a volume texture, a stack of equally sized slices sampled with
// three coordinates. It keeps Texture2D's storage and serialization, the image
// count holding the depth (slice k is image k), and differs in its dimension,
// its power-of-two rule and its upload. Volumes are made only in code (the
// built-in textures): the class is never registered, so no file holds one.
// Neither OpenGL ES device uploads a volume.

#include "Runtime/Graphics/Texture2D.h"

class Texture3D : public Texture2D
{
public:
    static constexpr int32_t kClassID = 117;

    Texture3D(BaseAllocator* allocator, int32_t mode);
    // A new volume texture with a run-time identifier, made through the
    // default allocator (the class has no factory); Object::Destroy frees it.
    static Texture3D* Make();

    int32_t GetClassID() const override { return kClassID; }
    int GetDimension() const override { return kTexDim3D; }

    // Every side a power of two (0 counts as one), else logged and false;
    // then Texture2D's initialisation with `depth` images.
    bool InitTexture(int width, int height, TextureFormat format, int flags, int depth) override;
    // Hands the volume to the device (which refuses it), applies the settings
    // and counts it as uploaded either way.
    void UploadTexture(bool reupload) override;

    int GetDepth() const { return GetImageCount(); }
    // 1 without mip maps; with them the full chain over the largest of width,
    // height and depth.
    int GetMipCount() const;
};
