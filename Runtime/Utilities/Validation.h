#pragma once
// The validation switch (VELTO_VALIDATE, a CMake option on in the sanitizer
// trees): the threaded core checks at the end of each operation the
// invariants its comments state, on what the operation touched only, so the
// checks stay cheap on large scenes. A failed check names the invariant on
// standard error and aborts: a broken table would otherwise surface frames
// later as a wrong object or a deadlock, far from its cause.

#include <string>

// Writes "Validation failed: <invariant>: <detail>" to standard error and aborts.
[[noreturn]] void FailValidation(const char* invariant, const std::string& detail);
