#pragma once
// The platform's part in the engine's graphics shutdown. The device itself is
// made by the app shell's device maker (Classes/PlayerShell: a window or a
// headless EGL context with the shell's render surface); engine cleanup
// destroys it here, and the shell releases its surface and context after
// the terminate path. Main thread only.

// Destroys the current device (nothing when there is none).
void DestroyPlatformGfxDevice();
