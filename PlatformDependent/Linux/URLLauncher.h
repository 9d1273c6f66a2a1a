#pragma once
// Hands a link to the desktop's opener (xdg-open).

#include <string>

// Starts xdg-open with the link as its one argument (an argument vector, no
// shell), and reaps it when it exits. False when it could not be started.
[[nodiscard]] bool LaunchDesktopURLOpener(const std::string& url);
