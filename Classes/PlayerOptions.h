#pragma once
// velto-player's command line: the options of PlayerShellOptions, their
// checks and the usage text.

#include "Classes/PlayerShell.h"

#include <string>

// Fills `options` from argv[1..]; false on an unknown option, a missing or bad
// value, or no --data, with `error` the line that names what was wrong. An
// option given twice takes its last value (--dump-frame adds one dump each
// time). Paths are made absolute from the current folder.
[[nodiscard]] bool ParsePlayerOptions(int argc, const char* const* argv, PlayerShellOptions& options,
                                      std::string& error);

// The usage text, printed on a bad command line.
const char* PlayerUsageText();
