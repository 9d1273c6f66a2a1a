/*
 * Works on uncompressed pixels through views made of a pointer, a size and a row stride, and does
 * the size and padding arithmetic for mip chains and block-compressed data. A view whose size or
 * format can't be blitted gets a null pointer, and that one test guards the blits, clips and
 * encodes. PNG encoding converts into a temporary Image first, then hands its rows to libpng from
 * the last to the first. The slice and mip-chain totals saturate at SIZE_MAX, so an oversized
 * result can't pass for a small one.
 */
#include "Runtime/Graphics/Image.h"

#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"

#include <png.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace
{
// The uncompressed formats the blitter converts.
bool MakesPixels(int width, int height, TextureFormat format)
{
    return width > 0 && height > 0 && format >= kTexFormatAlpha8 && format <= kTexFormatRGB24Alt;
}

PixelSurface SurfaceOf(const ImageReference& image)
{
    PixelSurface surface;
    surface.format = GetImagePixelFormat(image.GetFormat());
    surface.width = image.GetWidth();
    surface.height = image.GetHeight();
    surface.rowBytes = image.GetRowBytes();
    surface.pixels = image.GetImageData();
    return surface;
}

// libpng's output goes straight into the caller's vector.
void AppendPNGBytes(png_structp png, png_bytep data, size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    // Carries the failure out of the handler: png_error leaves by longjmp, which must not jump out
    // of a catch block while the exception is still alive.
    bool appended = true;
    try
    {
        out->insert(out->end(), data, data + length);
    }
    catch (const std::bad_alloc&)
    {
        appended = false;
    }
    if (!appended)
        png_error(png, "out of memory");
}

void FlushPNGBytes(png_structp)
{
}

// Failures are the caller's to report: libpng prints nothing.
[[noreturn]] void LeavePNGOnError(png_structp png, png_const_charp)
{
    // Lands at the setjmp in EncodePNGRows; libpng requires that an error handler does not return.
    png_longjmp(png, 1);
}

void IgnorePNGWarning(png_structp, png_const_charp)
{
}

// libpng leaves an error by longjmp out of this frame, so nothing here may
// have a destructor. Rows are read from `topRow` on, `rowStep` bytes apart.
bool EncodePNGRows(std::vector<uint8_t>* out, const uint8_t* topRow, ptrdiff_t rowStep, int width, int height,
                   int colorType)
{
    // The phone's encoder named libpng "1.2.18". libpng refuses a caller that
    // names another major.minor than its own (no write structure at all), so
    // the installed library's own version is given.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, LeavePNGOnError, IgnorePNGWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info)
    {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // A libpng error after this point, a failed append included, comes back here with a nonzero
    // value. png and info are set before it and stay unchanged until the end, so both can still be
    // destroyed.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, AppendPNGBytes, FlushPNGBytes);
    // Speed over size: screenshots and frame dumps are written mid-game.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // A negative rowStep walks backwards through memory: with rows 12 bytes apart, three rows
    // start at offsets 0, -12 and -24 from topRow.
    for (int row = 0; row < height; ++row)
        png_write_row(png, topRow + row * rowStep);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}
} // namespace

// ---------------------------------------------------------------------------
// ImageReference

ImageReference::ImageReference(int width, int height, int rowBytes, TextureFormat format, void* pixels)
    : m_Format(format), m_Width(width), m_Height(height), m_RowBytes(rowBytes),
      m_Image(MakesPixels(width, height, format) ? static_cast<uint8_t*>(pixels) : nullptr)
{
}

void ImageReference::BlitImage(const ImageReference& source, int mode)
{
    if (IsValid() && source.IsValid())
        BlitSurface(SurfaceOf(*this), SurfaceOf(source), mode);
}

ImageReference ImageReference::ClipImage(int x, int y, int width, int height) const
{
    if (!IsValid())
        return ImageReference();
    // The corner is clamped before the size is applied, so x = -10 with width 20 gives pixels 0 to
    // 19. In a 100-pixel row, x = 90 with width 20 gives min(110, 100) - 90 = 10. The sums are
    // 64-bit because x + width may pass the int range, and a negative size ends as 0.
    x = std::clamp(x, 0, m_Width);
    y = std::clamp(y, 0, m_Height);
    const int clippedWidth = int(std::max<int64_t>(std::min<int64_t>(int64_t(x) + width, m_Width) - x, 0));
    const int clippedHeight = int(std::max<int64_t>(std::min<int64_t>(int64_t(y) + height, m_Height) - y, 0));
    if (clippedWidth == 0 || clippedHeight == 0)
        return ImageReference(clippedWidth, clippedHeight, m_RowBytes, m_Format, nullptr);
    // The stride stays that of the whole image, since the part's rows lie inside the image's rows.
    // The part owns nothing and must not outlive the buffer.
    return ImageReference(clippedWidth, clippedHeight, m_RowBytes, m_Format,
                          GetRowPtr(y) + ptrdiff_t(x) * GetTextureFormatBytesPerPixel(m_Format));
}

bool ImageReference::EncodeToPNG(std::vector<uint8_t>& out) const
{
    out.clear();
    // Float pixels cannot be converted: the copy would hold nothing of them.
    if (!IsValid() || GetImagePixelFormat(m_Format).isFloat)
        return false;
    const bool rgb = m_Format == kTexFormatRGB24 || m_Format == kTexFormatRGB565;
    Image copy(m_Width, m_Height, rgb ? kTexFormatRGB24 : kTexFormatRGBA32);
    if (!copy.IsValid())
        return false;
    copy.BlitImage(*this, kImageBlitConvert);
    out.reserve(4096);
    // Files run top-down; the image's last stored row is its top.
    if (!EncodePNGRows(&out, copy.GetRowPtr(m_Height - 1), -ptrdiff_t(copy.GetRowBytes()), m_Width, m_Height,
                       rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA))
    {
        // A failure midway may already have appended bytes, which the caller must not take for a
        // file.
        out.clear();
        return false;
    }
    return !out.empty();
}

bool ImageReference::WritePNGFile(const std::string& path) const
{
    std::vector<uint8_t> bytes;
    return EncodeToPNG(bytes) && WriteBytesToFile(bytes.data(), bytes.size(), path);
}

// ---------------------------------------------------------------------------
// Image

Image::Image(int width, int height, TextureFormat format)
{
    // Set before the early return, so an image that gets no buffer still reports the size and
    // format it was asked for.
    m_Format = format;
    m_Width = width;
    m_Height = height;
    const int bytesPerPixel = GetTextureFormatBytesPerPixel(format);
    // The zero test comes first because the division needs it; the second test keeps the int
    // product below from overflowing.
    if (bytesPerPixel == 0 || width > INT_MAX / bytesPerPixel)
        return;
    m_RowBytes = width * bytesPerPixel;
    // The trailing () zeroes the buffer, so pixels that no blit reaches read as 0. The size is
    // worked out in size_t: 40000 rows of 160000 bytes are 6.4 billion, too many for an int.
    if (MakesPixels(width, height, format))
        m_Image = new uint8_t[size_t(height) * size_t(m_RowBytes) + size_t(bytesPerPixel)]();
}

Image::~Image()
{
    Release();
}

Image::Image(Image&& other) noexcept : ImageReference(other)
{
    // Both views point at one buffer now; clearing the source leaves a single owner to free it.
    other.m_Image = nullptr;
}

Image& Image::operator=(Image&& other) noexcept
{
    // Without this test a self-move would free its own pixels and end up empty.
    if (this != &other)
    {
        Release();
        ImageReference::operator=(other);
        other.m_Image = nullptr;
    }
    return *this;
}

void Image::Release()
{
    delete[] m_Image;
    m_Image = nullptr;
}

void Image::ReformatImage(int width, int height, TextureFormat format, int mode)
{
    if (width == m_Width && height == m_Height && format == m_Format)
        return;
    // The blit reads the old buffer, so the new image is filled before the move frees it. If the
    // new size or format can't have pixels, the blit does nothing and the old pixels are dropped
    // all the same.
    Image reformatted(width, height, format);
    reformatted.BlitImage(*this, mode);
    *this = std::move(reformatted);
}

// ---------------------------------------------------------------------------
// Sizes, padding and mip maps

int CalculateMipMapCount(int width, int height, int depth)
{
    // The 1 in the list gives an empty image one level instead of none. A largest side of 5 has
    // bit width 3, for sides 5, 2 and 1.
    const unsigned largest = unsigned(std::max({width, height, depth, 1}));
    return std::bit_width(largest);
}

size_t CalculateImageSize(int width, int height, TextureFormat format, int depth)
{
    const size_t slice = GetTextureFormatImageSize(width, height, format);
    // Only the block formats laid out slice after slice count the depth.
    const bool stacksSlices = format == kTexFormatDXT1 || format == kTexFormatDXT3 || format == kTexFormatDXT5 ||
                              format == kTexFormatATC_RGB || format == kTexFormatATC_RGBA ||
                              GetTextureFormatTileWidth(format) != 0;
    if (!stacksSlices)
        return slice;
    if (depth <= 0)
        return 0;
    // Dividing tests for overflow without causing it; depth is above 0 by now, so the division is
    // valid.
    return slice > SIZE_MAX / size_t(depth) ? SIZE_MAX : slice * size_t(depth);
}

size_t CalculateMipMapsSize(int width, int height, TextureFormat format, int levels)
{
    if (width <= 0 || height <= 0)
        return 0;
    // For 8 x 2 at 4 bytes a pixel and 6 levels, the first sizes are 64, 16 and 8. Level 3 is 1 x
    // 1, so the 3 levels left add 4 each and the total is 100.
    size_t total = 0;
    for (int level = 0; level < levels; ++level)
    {
        // Past 1x1 every level costs the same: count them at once, so a count
        // read from a file neither spins nor shifts by the width of an int.
        if (level >= 31 || ((width >> level) <= 1 && (height >> level) <= 1))
        {
            const size_t last = CalculateImageSize(1, 1, format, 1);
            const size_t remaining = size_t(levels - level);
            if (last != 0 && remaining > (SIZE_MAX - total) / last)
                return SIZE_MAX;
            return total + remaining * last;
        }
        const size_t size = CalculateImageSize(std::max(width >> level, 1), std::max(height >> level, 1), format, 1);
        if (size > SIZE_MAX - total)
            return SIZE_MAX;
        total += size;
    }
    return total;
}

size_t CalculateFullMipMapsSize(int width, int height, TextureFormat format)
{
    return CalculateMipMapsSize(width, height, format, CalculateMipMapCount(width, height, 1));
}

void PadImageEdges(const ImageReference& image, int usedWidth, int usedHeight)
{
    if (!image.IsValid())
        return;
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    usedWidth = std::min(usedWidth, width);
    usedHeight = std::min(usedHeight, height);
    if (usedWidth <= 0 || usedHeight <= 0)
        return;
    const size_t bytes = size_t(GetTextureFormatBytesPerPixel(image.GetFormat()));
    for (int y = 0; y < usedHeight; ++y)
    {
        uint8_t* row = image.GetRowPtr(y);
        const uint8_t* last = row + size_t(usedWidth - 1) * bytes;
        for (int x = usedWidth; x < width; ++x)
            std::memcpy(row + size_t(x) * bytes, last, bytes);
    }
    // The last used row is padded already: rows above take all of it.
    const uint8_t* lastRow = image.GetRowPtr(usedHeight - 1);
    for (int y = usedHeight; y < height; ++y)
        std::memcpy(image.GetRowPtr(y), lastRow, size_t(width) * bytes);
}

void CopyCompressedImagePadded(TextureFormat format, const uint8_t* source, int sourceWidth, int sourceHeight,
                               uint8_t* destination, int destinationWidth, int destinationHeight, bool zeroFill)
{
    // PVRTC blocks interleave over the whole image: a row of them means
    // nothing on its own, so there is no padded copy to make.
    if (format >= kTexFormatPVRTC_RGB2 && format <= kTexFormatPVRTC_RGBA4)
    {
        ErrorString("Padded copies of PVRTC images are not supported (their blocks span the whole image)");
        return;
    }
    // Blocks of 4 x 4 pixels, or the tile grid of a tiled format, whose
    // tiles differ in bits per pixel.
    int blockWidth = 4;
    int blockHeight = 4;
    size_t blockBytes = 16;
    if (GetTextureFormatTileWidth(format) != 0)
    {
        blockWidth = GetTextureFormatTileWidth(format);
        blockHeight = GetTextureFormatTileHeight(format);
        blockBytes = size_t(blockWidth) * size_t(blockHeight) * size_t(GetTextureFormatBitsPerPixel(format)) / 8;
    }
    else if (format == kTexFormatDXT1 || format == kTexFormatETC1_RGB || format == kTexFormatATC_RGB)
    {
        blockBytes = 8;
    }
    // Rounds up, since a partly covered block is stored whole: 6 pixels in blocks of 4 take 2
    // blocks.
    auto blocks = [](int size, int block) { return size > 0 ? (size + block - 1) / block : 0; };
    // For DXT1, 6 x 6 into 16 x 16 gives source rows of 2 blocks (16 bytes) and destination rows
    // of 4 (32 bytes), with 2 of the 4 block rows copied. With zeroFill, 16 bytes are cleared
    // after each copied row, then 64 for the last two rows.
    const size_t sourceRowBytes = size_t(blocks(sourceWidth, blockWidth)) * blockBytes;
    const size_t destinationRowBytes = size_t(blocks(destinationWidth, blockWidth)) * blockBytes;
    const int destinationRows = blocks(destinationHeight, blockHeight);
    // Taking the smaller count here and for the bytes cuts off a source that is larger than the
    // destination.
    const int copiedRows = std::min(blocks(sourceHeight, blockHeight), destinationRows);
    const size_t copiedBytes = std::min(sourceRowBytes, destinationRowBytes);
    for (int row = 0; row < copiedRows; ++row)
    {
        uint8_t* to = destination + size_t(row) * destinationRowBytes;
        std::memcpy(to, source + size_t(row) * sourceRowBytes, copiedBytes);
        if (zeroFill)
            std::memset(to + copiedBytes, 0, destinationRowBytes - copiedBytes);
    }
    if (zeroFill && destinationRows > copiedRows)
    {
        std::memset(destination + size_t(copiedRows) * destinationRowBytes, 0,
                    size_t(destinationRows - copiedRows) * destinationRowBytes);
    }
}

void GenerateMipMaps(uint8_t* pixels, int width, int height, int depth, int bytesPerPixel, TextureFormat format)
{
    // The buffer must already have room for the whole chain, with tightly packed rows. At depth 1,
    // 8 x 2 gives 4 levels: 8 x 2, 4 x 1, 2 x 1 and 1 x 1, each filtered from the one just
    // written.
    const int levels = CalculateMipMapCount(width, height, depth);
    uint8_t* level = pixels;
    for (int i = 1; i < levels; ++i)
    {
        const int nextWidth = std::max(width / 2, 1);
        const int nextHeight = std::max(height / 2, 1);
        // The offset is the size of the current level, so it is taken before width and height move
        // on to the next.
        uint8_t* next = level + size_t(width) * size_t(height) * size_t(depth) * size_t(bytesPerPixel);
        ImageReference from(width, height, width * bytesPerPixel, format, level);
        ImageReference to(nextWidth, nextHeight, nextWidth * bytesPerPixel, format, next);
        to.BlitImage(from, kImageBlitScaleFiltered);
        level = next;
        width = nextWidth;
        height = nextHeight;
    }
}
