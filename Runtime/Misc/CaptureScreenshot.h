#pragma once
// Screenshots: a script asks for one by file name and the app shell's present
// captures the finished frame (default framebuffer bound) and writes it as a
// PNG under the Documents folder. One request is held; a later one replaces
// it. Main thread only.

#include <string>

// Records the request; the name is taken relative to the Documents folder and
// checked when the frame is captured.
void SetScreenshotPath(const std::string& fileName);
bool IsScreenshotRequested();
// Captures the screen into the pending file and clears the request, whatever
// the outcome. Nothing when none is pending; while the player is paused the
// request is kept for the first present after it resumes.
void CaptureScreenshot();

// What a capture reads: the render manager's display rectangle (x, y,
// width, height in pixels), or the whole screen while there is none.
void GetScreenCaptureRect(int outRect[4]);

// The capture itself: reads the width x height rectangle at (x, y) of the
// bound framebuffer through the graphics device into an RGBA image, drops
// alpha and writes an RGB PNG to `path` (temporary name, then renamed). Logs
// "Failed to capture screen shot" or "Failed to store screen shot"; false on
// either.
[[nodiscard]] bool CaptureScreenToPNG(const std::string& path, int x, int y, int width, int height);
