#pragma once
// Plain pixel images: texture uploads and their fallbacks, framebuffer
// read-back, screenshots and mip-map generation work on them. Rows are stored
// bottom row first, as the graphics API reads and writes them.
//
// ImageReference is a view of pixels it does not own; Image owns its pixels.
// Only uncompressed formats with a blitter format (1..8) make a view with
// pixels: a view of any other format, or without width or height, has none,
// and blits and encodings with it do nothing or fail.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/SurfaceBlitter.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ImageReference
{
public:
    ImageReference() = default;
    ImageReference(int width, int height, int rowBytes, TextureFormat format, void* pixels);

    TextureFormat GetFormat() const { return m_Format; }
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    int GetRowBytes() const { return m_RowBytes; }
    // Null for a view without pixels.
    uint8_t* GetImageData() const { return m_Image; }
    uint8_t* GetRowPtr(int y) const { return m_Image + ptrdiff_t(y) * m_RowBytes; }
    bool IsValid() const { return m_Image != nullptr; }

    // Blits `source` into this image (BlitSurface, with the ImageBlitMode);
    // nothing unless both have pixels.
    void BlitImage(const ImageReference& source, int mode = kImageBlitConvert);

    // The part of this image at (x, y) of the given size, clamped to the
    // image: it shares the row bytes and points at pixel (x, y). A part with
    // no width or height, or of an image without pixels, has no pixels.
    ImageReference ClipImage(int x, int y, int width, int height) const;

    // PNG bytes of the image, top row first: RGB24 and RGB565 as 8-bit RGB,
    // every other format as 8-bit RGBA. False, with nothing logged, for an
    // image without pixels or when libpng fails.
    [[nodiscard]] bool EncodeToPNG(std::vector<uint8_t>& out) const;
    // Encodes and writes the file atomically (temporary name, sync, rename).
    // False when either step fails; no temporary file is left behind.
    [[nodiscard]] bool WritePNGFile(const std::string& path) const;

protected:
    TextureFormat m_Format = 0;
    int m_Width = 0;
    int m_Height = 0;
    int m_RowBytes = 0;
    uint8_t* m_Image = nullptr;
};

class Image : public ImageReference
{
public:
    Image() = default;
    // Row bytes are width x bytes per pixel; the buffer holds one pixel more
    // than the rows, and is only made when the view would have pixels.
    Image(int width, int height, TextureFormat format);
    ~Image();
    Image(Image&& other) noexcept;
    Image& operator=(Image&& other) noexcept;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Converts and resizes in one step when the size or format differs: a new
    // buffer of the new size and format, the old pixels blitted into it with
    // `mode`, then the old buffer freed.
    void ReformatImage(int width, int height, TextureFormat format, int mode = kImageBlitConvert);

private:
    void Release();
};

// Mip levels of a full chain: the highest set bit of the largest side, plus 1
// (256 x 64 x 1 has 9 levels).
int CalculateMipMapCount(int width, int height, int depth);
// Bytes of one image (or of `depth` slices of the block-compressed formats
// that stack them: DXT, ATC and the tiled formats).
size_t CalculateImageSize(int width, int height, TextureFormat format, int depth = 1);
// Bytes of `levels` mip levels, each side halved per level and never below 1;
// 0 when width or height is 0.
size_t CalculateMipMapsSize(int width, int height, TextureFormat format, int levels);
size_t CalculateFullMipMapsSize(int width, int height, TextureFormat format);

// Fills what lies outside the lower-left usedWidth x usedHeight pixels of an
// uncompressed image: each used row repeats its last used pixel to the right,
// and each row above repeats the last used row. A picture placed into a larger
// texture then filters at its edges without pulling in garbage.
void PadImageEdges(const ImageReference& image, int usedWidth, int usedHeight);

// Copies a block-compressed image into the lower-left corner of a larger one
// of the same format, block row by block row. With zeroFill the rest of each
// destination block row and every block row after the copied ones are zeroed;
// without it they keep what they held. PVRTC, whose blocks span the whole
// image, is refused with an error and the destination left as it was.
void CopyCompressedImagePadded(TextureFormat format, const uint8_t* source, int sourceWidth, int sourceHeight,
                               uint8_t* destination, int destinationWidth, int destinationHeight, bool zeroFill);

// Fills the mip levels after the first, which `pixels` holds: each level
// follows the one before it and is a filtered blit of it at half the size
// (never below 1).
void GenerateMipMaps(uint8_t* pixels, int width, int height, int depth, int bytesPerPixel, TextureFormat format);
