/*
 * Keeps one process-wide atomic pointer to the installed bridge and falls back to a do-nothing
 * default, so callers always get a reference.
 */
#include "Runtime/GfxDevice/ShaderLibraryBridge.h"

#include <atomic>

namespace
{
const ShaderLibraryBridge gDefaultBridge;
std::atomic<const ShaderLibraryBridge*> gBridge{nullptr};
} // namespace

void SetShaderLibraryBridge(const ShaderLibraryBridge* bridge)
{
    gBridge.store(bridge);
}

const ShaderLibraryBridge& GetShaderLibraryBridge()
{
    const ShaderLibraryBridge* bridge = gBridge.load();
    return bridge ? *bridge : gDefaultBridge;
}
