#include "Runtime/Misc/CaptureScreenshot.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Utilities/ApplicationFolders.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

#include <png.h>

#include <cstdio>
#include <optional>
#include <unistd.h>
#include <vector>

namespace
{
std::optional<std::string> gPendingName;

// A requested name stays inside the Documents folder (a leading '/' is joined
// below it): no ".." segment, no NUL, and it names a file, not a folder.
// Sub-folders are fine.
bool IsSafeDocumentsName(const std::string& name)
{
    if (name.empty() || name.back() == '/' || name.find('\0') != std::string::npos)
        return false;
    size_t start = 0;
    while (start <= name.size())
    {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

struct PngFileCloser
{
    FILE* file;
    ~PngFileCloser()
    {
        if (file)
            std::fclose(file);
    }
};

bool EncodePNG(FILE* file, const uint8_t* rgb, int width, int height)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info)
    {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // libpng reports errors by longjmp; nothing with a destructor lives in this frame.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int row = 0; row < height; ++row)
        png_write_row(png, rgb + size_t(row) * size_t(width) * 3);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}
} // namespace

bool WriteRGBPNGFile(const std::string& path, const uint8_t* rgb, int width, int height)
{
    if (!rgb || width <= 0 || height <= 0 || path.empty())
        return false;
    const std::string temporary = FormatString("%s.%d.tmp", path.c_str(), int(getpid()));
    bool written = false;
    {
        PngFileCloser closer{std::fopen(temporary.c_str(), "wb")};
        if (!closer.file)
            return false;
        written = EncodePNG(closer.file, rgb, width, height) && std::fflush(closer.file) == 0 &&
                  fsync(fileno(closer.file)) == 0;
        written = std::fclose(closer.file) == 0 && written;
        closer.file = nullptr;
    }
    if (written && std::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    std::remove(temporary.c_str());
    return false;
}

bool CaptureScreenToPNG(const std::string& path, int x, int y, int width, int height)
{
    // The 32-bit RGBA image the device reads into.
    std::vector<uint8_t> rgba;
    bool read = false;
    if (width > 0 && height > 0 && IsGfxDevice())
    {
        rgba.resize(size_t(width) * size_t(height) * 4);
        read = GetGfxDevice().ReadPixels(x, y, width, height, rgba.data());
    }
    ErrorReturnIf(!read, "Failed to capture screen shot", false);
    // Alpha dropped; the framebuffer's rows run bottom-up, the file's top-down.
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    for (int row = 0; row < height; ++row)
    {
        const uint8_t* source = rgba.data() + size_t(height - 1 - row) * size_t(width) * 4;
        uint8_t* target = rgb.data() + size_t(row) * size_t(width) * 3;
        for (int column = 0; column < width; ++column)
        {
            target[column * 3 + 0] = source[column * 4 + 0];
            target[column * 3 + 1] = source[column * 4 + 1];
            target[column * 3 + 2] = source[column * 4 + 2];
        }
    }
    ErrorReturnIf(!WriteRGBPNGFile(path, rgb.data(), width, height), "Failed to store screen shot", false);
    return true;
}

void SetScreenshotPath(const std::string& fileName)
{
    gPendingName = fileName;
}

bool IsScreenshotRequested()
{
    return gPendingName.has_value();
}

void CaptureScreenshot()
{
    // A paused player draws nothing: what a present shows meanwhile (a
    // rotation rebuilds and presents the surface) is not the game's frame, so
    // the request waits for the first present after the player resumes.
    if (!gPendingName || GetPlayerState() != kPlayerRunning)
        return;
    const std::string name = *gPendingName;
    gPendingName.reset();

    ScreenFrameHooks& screen = GetFrameHooks<ScreenFrameHooks>();
    const int width = screen.GetWidth();
    const int height = screen.GetHeight();
    const std::string documents = GetDocumentsPath();
    ErrorReturnIf(!IsSafeDocumentsName(name) || documents.empty(), "Failed to store screen shot");
    const std::string path = JoinPath(documents, name);
    const std::string folder = GetPathDirectory(path);
    ErrorReturnIf(!IsDirectoryCreated(folder) && !CreateDirectoryRecursive(folder), "Failed to store screen shot");
    (void)CaptureScreenToPNG(path, 0, 0, width, height); // logs its own failure
}
