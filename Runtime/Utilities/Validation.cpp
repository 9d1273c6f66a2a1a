#include "Runtime/Utilities/Validation.h"

#include <cstdio>
#include <cstdlib>

void FailValidation(const char* invariant, const std::string& detail)
{
    // Straight to standard error, not through the log sink: the failing
    // operation may hold engine locks a log callback would wait for, and the
    // console may be closed.
    std::fprintf(stderr, "Validation failed: %s: %s\n", invariant, detail.c_str());
    std::fflush(stderr);
    std::abort();
}
