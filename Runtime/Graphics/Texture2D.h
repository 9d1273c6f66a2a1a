#pragma once
// Texture2D: the texture that keeps its pixels on the CPU. One or more images
// of one size and format (six for a cube map, the slices of a volume), each
// with an optional mip chain, read from an asset file or made in code. It
// uploads them, keeps or frees its CPU copy, re-creates its device texture
// after the device lost it, and hands textures the loading thread read to the
// main thread for upload.
//
// Images whose sides are not powers of two are uploaded twice: scaled up to
// the next power-of-two size (filtered) under the texture identifier, and
// padded to that size (edges repeated) under a second identifier, for callers
// that draw the image at its real pixel size.
//
// Image data layout: image k starts at k x m_CompleteImageSize; inside an
// image the mip levels follow from the largest down, each side halved per
// level and never below 1, each level sized by its format (CalculateImageSize).
//
// Main thread, except reading and AfterLoadThreaded on the loading thread.

#include "Runtime/Graphics/Texture.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class Texture2D : public Texture
{
    VELTO_DECLARE_CLASS(Texture2D, Texture)
    VELTO_DECLARE_TRANSFER(Texture2D)
public:
    // InitTexture flags.
    static constexpr int kMipMapFlag = 1 << 0;
    // The old buffer is released, but the device textures stay.
    static constexpr int kKeepDeviceTexturesFlag = 1 << 2;

    // Widths and heights InitTexture and reading accept: 0..kMaxSize.
    static constexpr int kMaxSize = 10000;
    // Pending uploads beyond this many bytes keep the pending list locked
    // while they upload, so the loading thread waits before it queues more.
    static constexpr size_t kPendingUploadLockThreshold = 524288;

    // Format ARGB32, no images; the padded-copy identifier comes from the device.
    Texture2D(BaseAllocator* allocator, int32_t mode);
    // Unload, and out of the pending list.
    ~Texture2D() override;

    // ---- Texture operations

    int GetDimension() const override { return m_TextureDimension; }
    // Copies image `imageIndex` into `image`, scaled with filtering, from
    // the mip level nearest the image's size. False (logged) without data.
    bool ExtractImage(ImageReference* image, int imageIndex) const override;
    // The padded copy's identifier once it is uploaded, else the texture's.
    TextureID GetPaddedTextureID() const override;
    int GetDataWidth() const override { return m_Width; }
    int GetDataHeight() const override { return m_Height; }
    int GetDeviceWidth() const override { return m_DeviceWidth; }
    int GetDeviceHeight() const override { return m_DeviceHeight; }
    bool HasMipMap() const override { return m_MipMap; }
    // The settings onto the texture identifier and, once uploaded, onto the
    // padded copy's; then the mip bias onto the users.
    void ApplySettings() override;
    // Re-creates the device textures: from the CPU copy when there is one (or
    // the texture is readable), else by reading the texture from its asset
    // file again, keeping the settings changed at run time. Nothing with the
    // no-reload flag.
    void UploadToGfxDevice() override;

    // ---- Operations of their own, in table order

    // Uploads the image data (both copies of a non-power-of-two image). The
    // re-upload flag makes the device create the textures afresh.
    virtual void UploadTexture(bool reupload);
    // Sizes and allocates the images (contents undefined). Flags: kMipMapFlag,
    // kKeepDeviceTexturesFlag. False, logged, for a side outside 0..kMaxSize
    // or an invalid format; false, silently and left unloaded, for a size
    // that does not fit in 32 bits.
    virtual bool InitTexture(int width, int height, TextureFormat format, int flags, int imageCount);
    virtual void RebuildMipsAndUpload();
    virtual void UploadWithoutMipRebuild();

    // ---- Object operations

    // Uploads, except a texture made in memory without data (modes 0 and 4)
    // or one the loading thread's batch has uploaded already.
    void AfterLoad(int32_t mode) override;
    // Loading thread: joins the pending list.
    void AfterLoadThreaded() override;
    // Lightmap format 0 and default settings.
    void ResetToDefaults() override;

    // Regenerates levels 1 and below of every image from level 0 (uncompressed
    // formats; a compressed one is logged and left alone).
    void RebuildMipMaps();
    // Levels the device textures get: the full chain of the device size with
    // mip maps, else 1.
    int CountMipMaps() const;

    // Main thread, once per frame before integration: uploads the textures
    // the loading thread queued.
    static void UploadPendingTextures();
    // True when a thread other than the caller holds the pending list's
    // mutex (tests watch the throttle of UploadPendingTextures through it).
    static bool IsPendingListLockedElsewhere();

    // ---- Data

    // Null when the texture has no CPU copy.
    uint8_t* GetImageData() { return m_ImageData.get(); }
    const uint8_t* GetImageData() const { return m_ImageData.get(); }
    // Image `imageIndex`, mip level `level`; null without data or out of range.
    uint8_t* GetImageLevelData(int imageIndex, int level);
    TextureFormat GetTextureFormat() const { return m_TextureFormat; }
    int GetCompleteImageSize() const { return m_CompleteImageSize; }
    int GetImageCount() const { return m_ImageCount; }
    bool IsPowerOfTwo() const { return m_PowerOfTwo; }
    bool IsUploaded() const { return m_Uploaded; }
    bool IsPaddedCopyUploaded() const { return m_PaddedCopyUploaded; }
    // Keep the CPU copy after the upload (a texture without it can only be
    // re-created from its asset file).
    bool IsReadable() const { return m_IsReadable; }
    void SetIsReadable(bool readable) { m_IsReadable = readable; }
    bool GetReadAllowed() const { return m_ReadAllowed; }
    void SetReadAllowed(bool allowed) { m_ReadAllowed = allowed; }
    // UploadToGfxDevice does nothing (textures whose pixels their owner
    // draws into and re-creates itself).
    void SetNoReload(bool noReload) { m_NoReload = noReload; }

protected:
    // Out of the pending list and out of a batch being uploaded, waiting for
    // an upload under way on another thread. A queued class's destructor
    // calls it before anything of the texture is torn down.
    void LeavePendingUploads();

    // Logs "No Texture memory available to upload" and answers false when
    // there is nothing to upload.
    bool HasDataToUpload() const;
    void SetUploaded() { m_Uploaded = true; }
    // Frees the image data; deletes the device textures whose flags are set
    // and clears the flags.
    void Unload();

private:
    struct UploadSources;
    void PrepareUploadSources(UploadSources& sources);
    void FillSourceLevel(uint8_t* destination, TextureFormat destinationFormat, int imageIndex, int level,
                         bool pad) const;
    // ExtractImage's copy: level chosen for the destination's size, decoded
    // when compressed, then a filtered scale (filter) or a plain copy with
    // its edges repeated.
    bool ExtractImageCopy(const ImageReference& destination, bool filter, int imageIndex) const;
    int GetDataMipCount() const;
    int ChooseSourceLevel(int destinationWidth, int destinationHeight) const;
    const uint8_t* GetSourceLevel(int imageIndex, int level) const;
    // Device size, texel size and power-of-two flag from width and height.
    void UpdateDeviceSize();
    void ReleaseImageData();
    // Reading: checks the fields just read against the stored byte count;
    // empty when they fit, else why the texture is refused.
    std::string CheckReadData(int64_t storedBytes) const;
    template <class TransferFunction>
    void TransferImageData(TransferFunction& transfer);

    std::unique_ptr<uint8_t[]> m_ImageData;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    TextureFormat m_TextureFormat = kTexFormatARGB32;
    int32_t m_CompleteImageSize = 0;
    TextureID m_PaddedTexID = 0;
    int32_t m_ImageCount = 0;
    int32_t m_TextureDimension = 0;
    int32_t m_DeviceWidth = 0;
    int32_t m_DeviceHeight = 0;
    bool m_MipMap = false;
    bool m_PowerOfTwo = true;
    bool m_Uploaded = false;
    bool m_PaddedCopyUploaded = false;
    bool m_IsReadable = true;
    bool m_ReadAllowed = true;
    bool m_NoReload = false;
};
