/*
 * Keeps the registered sources in one list, in the order added, and runs them in slices, repeated
 * until a slice finds nothing to do.
 */
#include "PlatformDependent/Linux/RunLoop.h"

#include <algorithm>
#include <vector>

namespace
{
std::vector<RunLoopSource*>& Sources()
{
    static std::vector<RunLoopSource*> sources;
    return sources;
}
} // namespace

void AddRunLoopSource(RunLoopSource* source)
{
    std::vector<RunLoopSource*>& sources = Sources();
    if (source && std::find(sources.begin(), sources.end(), source) == sources.end())
        sources.push_back(source);
}

void RemoveRunLoopSource(RunLoopSource* source)
{
    std::vector<RunLoopSource*>& sources = Sources();
    sources.erase(std::remove(sources.begin(), sources.end(), source), sources.end());
}

bool RunLoopSlice()
{
    // A copy: a source may add or remove sources while it runs.
    const std::vector<RunLoopSource*> sources = Sources();
    bool handled = false;
    for (RunLoopSource* source : sources)
    {
        const std::vector<RunLoopSource*>& current = Sources();
        // Checked by address alone, as a source removed earlier in this slice may already be
        // destroyed.
        if (std::find(current.begin(), current.end(), source) == current.end())
            continue;
        // RunPending stands first so that || cannot skip it.
        handled = source->RunPending() || handled;
    }
    return handled;
}

int RunLoopUntilIdle(int maxSlices)
{
    int slices = 0;
    while (slices < maxSlices)
    {
        ++slices;
        if (!RunLoopSlice())
            break;
    }
    // Includes the idle slice: two busy ones give 3.
    return slices;
}
