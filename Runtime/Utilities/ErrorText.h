#pragma once
// The one form of error-text out-parameter: a function that can fail takes
// `std::string* error`, which is null when the caller only wants the answer.

#include <string>
#include <utility>

// Stores the text when the caller asked for it, and answers false so a
// failure reads `return FailWithError(error, "...");`.
inline bool FailWithError(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
    return false;
}
