#include "Runtime/Misc/CaptureScreenshot.h"

#include "PlatformDependent/iPhonePlayer/ScreenManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Utilities/ApplicationFolders.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

#include <optional>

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
} // namespace

void GetScreenCaptureRect(int outRect[4])
{
    Rectf display;
    if (GetRenderWindowHooks().GetDisplayRect(display))
    {
        outRect[0] = static_cast<int>(display.x);
        outRect[1] = static_cast<int>(display.y);
        outRect[2] = static_cast<int>(display.width);
        outRect[3] = static_cast<int>(display.height);
        return;
    }
    ScreenFrameHooks& screen = GetFrameHooks<ScreenFrameHooks>();
    outRect[0] = 0;
    outRect[1] = 0;
    outRect[2] = screen.GetWidth();
    outRect[3] = screen.GetHeight();
}

bool CaptureScreenToPNG(const std::string& path, int x, int y, int width, int height)
{
    // The device reads 32-bit RGBA rows bottom-up, as the image stores them.
    Image image(width, height, kTexFormatRGBA32);
    const bool read =
        image.IsValid() && IsGfxDevice() && GetGfxDevice().ReadPixels(x, y, width, height, image.GetImageData());
    ErrorReturnIf(!read, "Failed to capture screen shot", false);
    image.ReformatImage(width, height, kTexFormatRGB24);
    ErrorReturnIf(!image.WritePNGFile(path), "Failed to store screen shot", false);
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

    int rect[4];
    GetScreenCaptureRect(rect);
    const std::string documents = GetDocumentsPath();
    ErrorReturnIf(!IsSafeDocumentsName(name) || documents.empty(), "Failed to store screen shot");
    const std::string path = JoinPath(documents, name);
    const std::string folder = GetPathDirectory(path);
    ErrorReturnIf(!IsDirectoryCreated(folder) && !CreateDirectoryRecursive(folder), "Failed to store screen shot");
    (void)CaptureScreenToPNG(path, rect[0], rect[1], rect[2], rect[3]); // logs its own failure
}
