#include "Runtime/Graphics/Image.h"

#include "Runtime/Utilities/File.h"

#include <png.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <new>
#include <utility>

namespace
{
// Format numbers of the images this file serves.
constexpr TextureFormat kRGB24 = 3;
constexpr TextureFormat kRGBA32 = 4;
constexpr TextureFormat kRGB565 = 7;
constexpr TextureFormat kLastImageFormat = 8;

int BytesPerPixel(TextureFormat format)
{
    return GetImagePixelFormat(format).GetBytesPerPixel();
}

bool MakesPixels(int width, int height, TextureFormat format)
{
    return width > 0 && height > 0 && format >= 1 && format <= kLastImageFormat;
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
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, LeavePNGOnError, IgnorePNGWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info)
    {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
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
    x = std::clamp(x, 0, m_Width);
    y = std::clamp(y, 0, m_Height);
    const int clippedWidth = int(std::max<int64_t>(std::min<int64_t>(int64_t(x) + width, m_Width) - x, 0));
    const int clippedHeight = int(std::max<int64_t>(std::min<int64_t>(int64_t(y) + height, m_Height) - y, 0));
    if (clippedWidth == 0 || clippedHeight == 0)
        return ImageReference(clippedWidth, clippedHeight, m_RowBytes, m_Format, nullptr);
    return ImageReference(clippedWidth, clippedHeight, m_RowBytes, m_Format,
                          GetRowPtr(y) + ptrdiff_t(x) * BytesPerPixel(m_Format));
}

bool ImageReference::EncodeToPNG(std::vector<uint8_t>& out) const
{
    out.clear();
    // Float pixels cannot be converted: the copy would hold nothing of them.
    if (!IsValid() || GetImagePixelFormat(m_Format).isFloat)
        return false;
    const bool rgb = m_Format == kRGB24 || m_Format == kRGB565;
    Image copy(m_Width, m_Height, rgb ? kRGB24 : kRGBA32);
    if (!copy.IsValid())
        return false;
    copy.BlitImage(*this, kImageBlitConvert);
    out.reserve(4096);
    // Files run top-down; the image's last stored row is its top.
    if (!EncodePNGRows(&out, copy.GetRowPtr(m_Height - 1), -ptrdiff_t(copy.GetRowBytes()), m_Width, m_Height,
                       rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA))
    {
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
    m_Format = format;
    m_Width = width;
    m_Height = height;
    const int bytesPerPixel = BytesPerPixel(format);
    if (bytesPerPixel == 0 || width > INT_MAX / bytesPerPixel)
        return;
    m_RowBytes = width * bytesPerPixel;
    if (MakesPixels(width, height, format))
        m_Image = new uint8_t[size_t(height) * size_t(m_RowBytes) + size_t(bytesPerPixel)]();
}

Image::~Image()
{
    Release();
}

Image::Image(Image&& other) noexcept : ImageReference(other)
{
    other.m_Image = nullptr;
}

Image& Image::operator=(Image&& other) noexcept
{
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
    Image reformatted(width, height, format);
    reformatted.BlitImage(*this, mode);
    *this = std::move(reformatted);
}

// ---------------------------------------------------------------------------
// Sizes, padding and mip maps

int CalculateMipMapCount(int width, int height, int depth)
{
    const unsigned largest = unsigned(std::max({width, height, depth, 1}));
    return std::bit_width(largest);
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
    const size_t bytes = size_t(BytesPerPixel(image.GetFormat()));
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

void GenerateMipMaps(uint8_t* pixels, int width, int height, int depth, int bytesPerPixel, TextureFormat format)
{
    const int levels = CalculateMipMapCount(width, height, depth);
    uint8_t* level = pixels;
    for (int i = 1; i < levels; ++i)
    {
        const int nextWidth = std::max(width / 2, 1);
        const int nextHeight = std::max(height / 2, 1);
        uint8_t* next = level + size_t(width) * size_t(height) * size_t(depth) * size_t(bytesPerPixel);
        ImageReference from(width, height, width * bytesPerPixel, format, level);
        ImageReference to(nextWidth, nextHeight, nextWidth * bytesPerPixel, format, next);
        to.BlitImage(from, kImageBlitScaleFiltered);
        level = next;
        width = nextWidth;
        height = nextHeight;
    }
}
