#include "Runtime/Graphics/Texture2D.h"

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureDecompression.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

namespace
{
// The texture messages keep the source and lines the log has always shown for them.
constexpr const char* kTexture2DSourceFile = "Runtime/Graphics/Texture2D";

// Shown but not editable, as editors of these files treat the stored sizes.
constexpr TransferMetaFlags kNotEditableFlag = 0x10;

void LogTextureError(const char* message, int line, const Object& context)
{
    LogMessage(message, 0, kTexture2DSourceFile, line, kLogEngineError, context.GetInstanceID(), 0);
}

// Textures the loading thread read, waiting for the main thread to upload
// them. Never destroyed: textures may still leave it while the process exits.
struct PendingUploads
{
    // Guards `textures`; taken before `uploading` wherever both are held.
    Mutex mutex;
    std::vector<Texture2D*> textures;
    // Held by the main thread while it takes a texture from `batch` and
    // uploads it, so that a texture destroyed on another thread meanwhile
    // waits for that one upload and then leaves the batch.
    Mutex uploading;
    // The batch being uploaded, last texture first (taken from the back).
    std::vector<Texture2D*> batch;
};
PendingUploads& GetPendingUploads()
{
    static PendingUploads* pending = new PendingUploads;
    return *pending;
}

bool Texture2DSideIsPowerOfTwo(int size)
{
    return size >= 0 && (size & (size - 1)) == 0;
}

// 0 stays 0.
int NextPowerOfTwo(int size)
{
    return size <= 0 ? 0 : int(std::bit_ceil(unsigned(size)));
}

// log2 of the next power of two (0 for sides up to 1).
int CeilLog2(int size)
{
    return size <= 1 ? 0 : int(std::bit_width(unsigned(size - 1)));
}

int RoundUpToMultipleOf4(int size)
{
    return (size + 3) & ~3;
}

bool IsPVRTCFormat(TextureFormat format)
{
    return format >= kTexFormatPVRTC_RGB2 && format <= kTexFormatPVRTC_RGBA4;
}

size_t ImageSizeOf(int width, int height, TextureFormat format, bool mipMap)
{
    return mipMap ? CalculateFullMipMapsSize(width, height, format) : CalculateImageSize(width, height, format, 1);
}

float InverseOrOne(int size)
{
    return size > 0 ? 1.0f / float(size) : 1.0f;
}
} // namespace

VELTO_IMPLEMENT_CLASS(Texture2D)
VELTO_IMPLEMENT_TRANSFER(Texture2D)

template <class TransferFunction>
void Texture2D::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Width, "m_Width", kNotEditableFlag);
    transfer.Transfer(m_Height, "m_Height", kNotEditableFlag);
    transfer.Transfer(m_CompleteImageSize, "m_CompleteImageSize", kNotEditableFlag);
    transfer.Transfer(m_TextureFormat, "m_TextureFormat", kHideInEditorFlag);
    transfer.Transfer(m_MipMap, "m_MipMap", kNotEditableFlag);
    transfer.Transfer(m_IsReadable, "m_IsReadable", 0);
    transfer.Transfer(m_ReadAllowed, "m_ReadAllowed", kNotEditableFlag);
    transfer.Align();
    transfer.Transfer(m_ImageCount, "m_ImageCount", kNotEditableFlag);
    transfer.Transfer(m_TextureDimension, "m_TextureDimension", kHideInEditorFlag);
    transfer.Transfer(GetSettings(), "m_TextureSettings", 0);
    int32_t lightmapFormat = GetLightmapFormat();
    transfer.Transfer(lightmapFormat, "m_LightmapFormat", 0);
    SetLightmapFormat(lightmapFormat);
    // Pixels hold no references.
    if constexpr (!TransferFunction::kIsRemapping)
        TransferImageData(transfer);
}

template <class TransferFunction>
void Texture2D::TransferImageData(TransferFunction& transfer)
{
    if constexpr (TransferFunction::kIsBuildingTypeTree)
    {
        transfer.AddTypelessData("image data", kHideInEditorFlag);
    }
    else if constexpr (TransferFunction::kIsWriting)
    {
        // What the images need; a texture that let its pixels go has none.
        const int32_t size = m_ImageData ? int32_t(int64_t(m_CompleteImageSize) * m_ImageCount) : 0;
        transfer.WriteArraySize(size);
        transfer.WriteTypelessData(size_t(size), m_ImageData.get());
    }
    else if constexpr (TransferFunction::kIsReading)
    {
        Unload();
        const int32_t size = transfer.ReadArraySize();
        // A count beyond the bytes left marks the data corrupted (the reader reports it).
        std::string refusal;
        if (transfer.CheckArrayCount(size, 1))
        {
            refusal = CheckReadData(size);
            if (refusal.empty())
            {
                m_ImageData.reset(new (std::nothrow)
                                      uint8_t[size_t(size) + size_t(GetTextureFormatBytesPerPixel(m_TextureFormat))]);
                if (!m_ImageData)
                    refusal = FormatString("its %d bytes of image data cannot be allocated", size);
            }
            if (refusal.empty())
            {
                UpdateDeviceSize();
                transfer.ReadTypelessData(size_t(size), m_ImageData.get());
                return;
            }
            LogMessageString(FormatString("Texture '%s' is refused: %s", GetName(), refusal.c_str()), 0,
                             kTexture2DSourceFile, __LINE__, kLogEngineError, GetInstanceID(), 0);
            transfer.ReadTypelessData(size_t(size), nullptr);
        }
        // Refused: no data, and no size for any later step to trust.
        m_Width = m_Height = m_CompleteImageSize = m_ImageCount = 0;
        UpdateDeviceSize();
    }
}

// Uploads walk the levels width, height, format and the mip flag describe in
// every image, so the stored bytes must cover all of them.
std::string Texture2D::CheckReadData(int64_t storedBytes) const
{
    if (m_Width < 0 || m_Width > kMaxSize || m_Height < 0 || m_Height > kMaxSize)
        return FormatString("its size %d x %d is out of range", m_Width, m_Height);
    if (!IsValidTextureFormat(m_TextureFormat))
        return FormatString("its format %d is invalid", m_TextureFormat);
    if (m_ImageCount < 0)
        return FormatString("its image count %d is negative", m_ImageCount);
    const size_t needed = ImageSizeOf(m_Width, m_Height, m_TextureFormat, m_MipMap);
    if (m_CompleteImageSize < 0 || size_t(m_CompleteImageSize) < needed)
        return FormatString("its image size %d is below the %zu bytes its levels take", m_CompleteImageSize, needed);
    // An upload reads the first image even when the count says none.
    const int64_t expected = int64_t(m_CompleteImageSize) * std::max(m_ImageCount, 1);
    if (storedBytes < expected)
        return FormatString("its image data holds %lld bytes of the %lld its images take", (long long)storedBytes,
                            (long long)expected);
    return std::string();
}

Texture2D::Texture2D(BaseAllocator* allocator, int32_t mode)
    : Texture(allocator, mode), m_PaddedTexID(IsGfxDevice() ? GetGfxDevice().CreateTextureID() : 0)
{
}

Texture2D::~Texture2D()
{
    LeavePendingUploads();
    Unload();
}

void Texture2D::LeavePendingUploads()
{
    // The main thread may hold a batch taken from the list already.
    PendingUploads& pending = GetPendingUploads();
    MutexLocker listLocker(pending.mutex);
    MutexLocker batchLocker(pending.uploading);
    std::erase(pending.textures, this);
    std::erase(pending.batch, this);
}

void Texture2D::Unload()
{
    ReleaseImageData();
    const bool device = IsGfxDevice();
    if (m_Uploaded)
    {
        if (device)
            GetGfxDevice().DeleteTexture(GetTextureID());
        m_Uploaded = false;
    }
    if (m_PaddedCopyUploaded)
    {
        if (device)
            GetGfxDevice().DeleteTexture(GetPaddedTextureID());
        m_PaddedCopyUploaded = false;
    }
}

void Texture2D::ReleaseImageData()
{
    m_ImageData.reset();
}

void Texture2D::UpdateDeviceSize()
{
    m_PowerOfTwo = Texture2DSideIsPowerOfTwo(m_Width) && Texture2DSideIsPowerOfTwo(m_Height);
    m_DeviceWidth = NextPowerOfTwo(m_Width);
    m_DeviceHeight = NextPowerOfTwo(m_Height);
    SetTexelSize(InverseOrOne(m_DeviceWidth), InverseOrOne(m_DeviceHeight));
}

bool Texture2D::InitTexture(int width, int height, TextureFormat format, int flags, int imageCount)
{
    if (width < 0 || width > kMaxSize || height < 0 || height > kMaxSize)
    {
        LogTextureError("Texture has out of range widht / height", 340, *this);
        return false;
    }
    if (!IsValidTextureFormat(format))
    {
        LogTextureError("TextureFormat is invalid!", 346, *this);
        return false;
    }
    if (flags & kKeepDeviceTexturesFlag)
        ReleaseImageData();
    else
        Unload();

    m_Width = width;
    m_Height = height;
    m_TextureFormat = format;
    m_TextureDimension = kTexDim2D;
    m_MipMap = (flags & kMipMapFlag) != 0;
    m_ImageCount = imageCount;

    const size_t imageSize = ImageSizeOf(width, height, format, m_MipMap);
    const size_t slack = size_t(GetTextureFormatBytesPerPixel(format));
    // Sizes are stored as 32-bit counts.
    if (imageCount < 0 || imageSize > size_t(INT32_MAX) ||
        (imageCount > 0 && imageSize > (size_t(INT32_MAX) - slack) / size_t(imageCount)))
    {
        m_CompleteImageSize = 0;
        m_ImageCount = 0;
        return false;
    }
    m_CompleteImageSize = int32_t(imageSize);
    m_ImageData.reset(new (std::nothrow) uint8_t[imageSize * size_t(imageCount) + slack]);
    if (!m_ImageData)
    {
        m_CompleteImageSize = 0;
        m_ImageCount = 0;
        return false;
    }
    UpdateDeviceSize();
    return true;
}

int Texture2D::CountMipMaps() const
{
    return m_MipMap ? CalculateMipMapCount(m_DeviceWidth, m_DeviceHeight, 1) : 1;
}

int Texture2D::GetDataMipCount() const
{
    return m_MipMap ? CalculateMipMapCount(m_Width, m_Height, 1) : 1;
}

const uint8_t* Texture2D::GetSourceLevel(int imageIndex, int level) const
{
    return m_ImageData.get() + size_t(imageIndex) * size_t(m_CompleteImageSize) +
           CalculateMipMapsSize(m_Width, m_Height, m_TextureFormat, level);
}

uint8_t* Texture2D::GetImageLevelData(int imageIndex, int level)
{
    if (!m_ImageData || imageIndex < 0 || imageIndex >= m_ImageCount || level < 0 || level >= GetDataMipCount())
        return nullptr;
    return const_cast<uint8_t*>(GetSourceLevel(imageIndex, level));
}

TextureID Texture2D::GetPaddedTextureID() const
{
    return m_PaddedCopyUploaded ? m_PaddedTexID : GetTextureID();
}

void Texture2D::ApplySettings()
{
    GetSettings().Apply(GetTextureID(), GetDimension(), m_MipMap);
    if (m_PaddedCopyUploaded)
        GetSettings().Apply(m_PaddedTexID, GetDimension(), m_MipMap);
    NotifyMipBiasChanged();
}

bool Texture2D::HasDataToUpload() const
{
    if (m_ImageData && m_ImageCount > 0)
        return true;
    LogTextureError("No Texture memory available to upload", 474, *this);
    return false;
}

// The two sources of one upload. A power-of-two texture uploads its own
// buffer as both; otherwise they are temporary buffers of the device size.
struct Texture2D::UploadSources
{
    const uint8_t* scaled = nullptr;
    const uint8_t* padded = nullptr;
    TextureFormat scaledFormat = 0;
    int width = 0;
    int height = 0;
    std::unique_ptr<uint8_t[]> scaledBuffer;
    std::unique_ptr<uint8_t[]> paddedBuffer;
};

void Texture2D::UploadTexture(bool reupload)
{
    if (!HasDataToUpload() || !IsGfxDevice())
        return;
    UploadSources sources;
    PrepareUploadSources(sources);
    if (!sources.scaled)
    {
        // The device-size copies could not be allocated.
        LogTextureError("No Texture memory available to upload", 474, *this);
        return;
    }

    GfxDevice& device = GetGfxDevice();
    const TextureDimension dim = TextureDimension(GetDimension());
    const int mipCount = CountMipMaps();
    const int skipMipLevels = GetMasterTextureLimit();
    device.UploadTexture2D(GetTextureID(), dim, sources.scaled, sources.width, sources.height, sources.scaledFormat,
                           mipCount, (reupload || !m_Uploaded) ? 1u : 0u, skipMipLevels);
    GetSettings().Apply(GetTextureID(), dim, m_MipMap);
    m_Uploaded = true;

    if (!m_PowerOfTwo)
    {
        const uint32_t fresh = (reupload || !m_PaddedCopyUploaded) ? 1u : 0u;
        m_PaddedCopyUploaded = true;
        device.UploadTexture2D(GetPaddedTextureID(), dim, sources.padded, sources.width, sources.height,
                               m_TextureFormat, mipCount, fresh, skipMipLevels);
        GetSettings().Apply(GetPaddedTextureID(), dim, m_MipMap);
    }

    if (!m_IsReadable)
    {
        ReleaseImageData();
        m_CompleteImageSize = 0;
    }
}

void Texture2D::PrepareUploadSources(UploadSources& sources)
{
    if (m_TextureDimension == 1)
        m_TextureDimension = kTexDim2D;
    if (m_PowerOfTwo)
    {
        sources.scaled = sources.padded = m_ImageData.get();
        sources.scaledFormat = m_TextureFormat;
        sources.width = m_Width;
        sources.height = m_Height;
        SetTexelSize(InverseOrOne(m_Width), InverseOrOne(m_Height));
        return;
    }

    // The scaled copy is filtered, which needs pixels: compressed images are
    // decoded into it.
    sources.scaledFormat = IsCompressedTextureFormat(m_TextureFormat) ? kTexFormatRGBA32 : m_TextureFormat;
    sources.width = m_DeviceWidth;
    sources.height = m_DeviceHeight;
    const int levels = CountMipMaps();
    const size_t scaledImageSize = CalculateMipMapsSize(m_DeviceWidth, m_DeviceHeight, sources.scaledFormat, levels);
    const size_t paddedImageSize = CalculateMipMapsSize(m_DeviceWidth, m_DeviceHeight, m_TextureFormat, levels);
    const size_t scaledBytes = scaledImageSize * size_t(m_ImageCount);
    const size_t paddedBytes = paddedImageSize * size_t(m_ImageCount);
    // Each level is written whole below, so the buffers start uninitialised.
    sources.scaledBuffer.reset(new (std::nothrow)
                                   uint8_t[scaledBytes + size_t(GetTextureFormatBytesPerPixel(sources.scaledFormat))]);
    sources.paddedBuffer.reset(new (std::nothrow)
                                   uint8_t[paddedBytes + size_t(GetTextureFormatBytesPerPixel(m_TextureFormat))]);
    if (!sources.scaledBuffer || !sources.paddedBuffer)
        return;
    sources.scaled = sources.scaledBuffer.get();
    sources.padded = sources.paddedBuffer.get();
    // An image without pixels (a side of 0) has nothing to copy.
    if (m_Width == 0 || m_Height == 0)
    {
        std::memset(sources.scaledBuffer.get(), 0, scaledBytes);
        std::memset(sources.paddedBuffer.get(), 0, paddedBytes);
        return;
    }
    for (int image = 0; image < m_ImageCount; ++image)
    {
        for (int level = 0; level < levels; ++level)
        {
            uint8_t* scaled = sources.scaledBuffer.get() + size_t(image) * scaledImageSize +
                              CalculateMipMapsSize(m_DeviceWidth, m_DeviceHeight, sources.scaledFormat, level);
            uint8_t* padded = sources.paddedBuffer.get() + size_t(image) * paddedImageSize +
                              CalculateMipMapsSize(m_DeviceWidth, m_DeviceHeight, m_TextureFormat, level);
            FillSourceLevel(scaled, sources.scaledFormat, image, level, false);
            FillSourceLevel(padded, m_TextureFormat, image, level, true);
        }
    }
}

void Texture2D::FillSourceLevel(uint8_t* destination, TextureFormat destinationFormat, int imageIndex, int level,
                                bool pad) const
{
    const int width = std::max(m_DeviceWidth >> level, 1);
    const int height = std::max(m_DeviceHeight >> level, 1);
    if (pad && IsCompressedTextureFormat(m_TextureFormat))
    {
        // Zero wherever the block copy writes nothing (the rest of a tile
        // bigger than the copy's blocks, or all of it).
        std::memset(destination, 0, CalculateImageSize(width, height, m_TextureFormat, 1));
        if (!m_ImageData)
        {
            LogTextureError("Texture data can not be accessed", 232, *this);
            return;
        }
        // PVRTC blocks interleave over the whole image, so a block copy into a
        // larger one means nothing (and PVRTC images are powers of two): the
        // level stays zero.
        if (IsPVRTCFormat(m_TextureFormat))
            return;
        const int sourceLevel = ChooseSourceLevel(width, height);
        CopyCompressedImagePadded(m_TextureFormat, GetSourceLevel(imageIndex, sourceLevel),
                                  std::max(m_Width >> sourceLevel, 1), std::max(m_Height >> sourceLevel, 1),
                                  destination, width, height, true);
        return;
    }
    // The blits write every pixel of a level, except into formats without a
    // pixel layout and the float format's scaling, which they refuse: those
    // levels are zero.
    const PixelFormat layout = GetImagePixelFormat(destinationFormat);
    if (layout.IsEmpty() || layout.isFloat)
        std::memset(destination, 0, CalculateImageSize(width, height, destinationFormat, 1));
    const ImageReference view(width, height, width * GetTextureFormatBytesPerPixel(destinationFormat),
                              destinationFormat, destination);
    ExtractImageCopy(view, !pad, imageIndex);
}

int Texture2D::ChooseSourceLevel(int destinationWidth, int destinationHeight) const
{
    const int level =
        std::max(CeilLog2(m_Width) - CeilLog2(destinationWidth), CeilLog2(m_Height) - CeilLog2(destinationHeight));
    return std::clamp(level, 0, GetDataMipCount() - 1);
}

bool Texture2D::ExtractImage(ImageReference* image, int imageIndex) const
{
    if (!image)
        return false;
    return ExtractImageCopy(*image, true, imageIndex);
}

bool Texture2D::ExtractImageCopy(const ImageReference& destination, bool filter, int imageIndex) const
{
    if (!m_ImageData)
    {
        LogTextureError("Texture is not accessible.", 255, *this);
        return false;
    }
    if (imageIndex < 0 || imageIndex >= m_ImageCount)
        return false;
    // No pixels to copy (the level arithmetic below counts sides from 1).
    if (m_Width == 0 || m_Height == 0)
        return true;

    const int level = ChooseSourceLevel(destination.GetWidth(), destination.GetHeight());
    const int width = std::max(m_Width >> level, 1);
    const int height = std::max(m_Height >> level, 1);
    const uint8_t* pixels = GetSourceLevel(imageIndex, level);

    Image decoded;
    ImageReference source;
    if (IsCompressedTextureFormat(m_TextureFormat))
    {
        // The decoders write whole 4 x 4 blocks. Formats they do not know
        // leave the image zero.
        decoded = Image(RoundUpToMultipleOf4(width), RoundUpToMultipleOf4(height), kTexFormatRGBA32);
        DecompressPVRTCAndETC1(m_TextureFormat, width, height, pixels,
                               CalculateImageSize(width, height, m_TextureFormat, 1), decoded.GetWidth(),
                               decoded.GetHeight(), decoded.GetImageData());
        // PVRTC packs its rows at the image's width; ETC1 writes rows of the
        // decoded image's width.
        const int rowPixels = IsPVRTCFormat(m_TextureFormat) ? width : decoded.GetWidth();
        source = ImageReference(width, height, rowPixels * 4, kTexFormatRGBA32, decoded.GetImageData());
    }
    else
    {
        source = ImageReference(width, height, width * GetTextureFormatBytesPerPixel(m_TextureFormat), m_TextureFormat,
                                const_cast<uint8_t*>(pixels));
    }

    ImageReference target = destination;
    if (filter)
    {
        target.BlitImage(source, kImageBlitScaleFiltered);
    }
    else
    {
        target.BlitImage(source, kImageBlitConvert);
        PadImageEdges(target, width, height);
    }
    return true;
}

void Texture2D::RebuildMipMaps()
{
    if (!m_ImageData || !m_MipMap)
        return;
    if (IsCompressedTextureFormat(m_TextureFormat))
    {
        LogTextureError("Rebuilding mipmaps of compressed textures is not supported", 404, *this);
        return;
    }
    const int bytesPerPixel = GetTextureFormatBytesPerPixel(m_TextureFormat);
    for (int image = 0; image < m_ImageCount; ++image)
        GenerateMipMaps(GetImageLevelData(image, 0), m_Width, m_Height, 1, bytesPerPixel, m_TextureFormat);
}

void Texture2D::RebuildMipsAndUpload()
{
    RebuildMipMaps();
    UploadTexture(false);
}

void Texture2D::UploadWithoutMipRebuild()
{
    UploadTexture(false);
}

void Texture2D::UploadToGfxDevice()
{
    if (m_NoReload)
        return;
    if (m_ImageData || m_IsReadable)
    {
        if (IsGfxDevice())
        {
            if (m_Uploaded)
                GetGfxDevice().DeleteTexture(GetTextureID());
            if (m_PaddedCopyUploaded)
                GetGfxDevice().DeleteTexture(GetPaddedTextureID());
        }
        UploadTexture(true);
        return;
    }
    // The CPU copy is gone: read the texture again (reading and AfterLoad
    // upload it), keeping the settings changed since it was loaded.
    const TextureSettings settings = GetSettings();
    PersistentManager* manager = PersistentManager::Get();
    if (!manager)
    {
        ErrorStringObject(FormatString("Texture '%s' has no pixels to upload and no file to read them from", GetName()),
                          GetInstanceID());
        return;
    }
    // A failed read reports itself.
    (void)manager->ReloadObject(*this);
    GetSettings() = settings;
    ApplySettings();
}

void Texture2D::AfterLoad(int32_t mode)
{
    Texture::AfterLoad(mode);
    if ((mode == kAfterLoadAttachedInactive || mode == kAfterLoadCreatedAtRuntime) && !m_ImageData)
        return;
    // The loading thread's batch uploaded it already.
    if ((mode & 2) != 0 && m_Uploaded)
        return;
    UploadTexture(false);
}

void Texture2D::AfterLoadThreaded()
{
    Texture::AfterLoadThreaded();
    {
        PendingUploads& pending = GetPendingUploads();
        MutexLocker locker(pending.mutex);
        pending.textures.push_back(this);
    }
    // Gives the main thread a chance at the list between textures.
    Thread::Sleep(0.001);
}

void Texture2D::ResetToDefaults()
{
    Texture::ResetToDefaults();
    GetSettings() = TextureSettings();
}

void Texture2D::UploadPendingTextures()
{
    PendingUploads& pending = GetPendingUploads();
    pending.mutex.Lock();
    size_t bytes = 0;
    {
        MutexLocker batchLocker(pending.uploading);
        pending.batch.assign(pending.textures.rbegin(), pending.textures.rend());
        pending.textures.clear();
        for (const Texture2D* texture : pending.batch)
            bytes += size_t(std::max(texture->m_CompleteImageSize, 0));
    }
    // A large batch keeps the list locked while it uploads, so the loading
    // thread waits before it reads more.
    bool locked = true;
    if (bytes <= kPendingUploadLockThreshold)
    {
        pending.mutex.Unlock();
        locked = false;
    }
    for (;;)
    {
        MutexLocker batchLocker(pending.uploading);
        if (pending.batch.empty())
            break;
        Texture2D* texture = pending.batch.back();
        pending.batch.pop_back();
        if (texture->m_ImageData)
            texture->UploadTexture(false);
    }
    if (locked)
        pending.mutex.Unlock();
}

bool Texture2D::IsPendingListLockedElsewhere()
{
    return GetPendingUploads().mutex.IsLocked();
}
