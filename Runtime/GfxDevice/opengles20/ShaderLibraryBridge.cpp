/*
 * Holds one process-wide pointer to the shader library bridge, read and replaced atomically; while
 * it is null, callers get a default bridge.
 */
#include "Runtime/GfxDevice/opengles20/ShaderLibraryBridge.h"

#include <atomic>

namespace
{
const ShaderLibraryBridge g_DefaultBridge;
std::atomic<const ShaderLibraryBridge*> g_Bridge{nullptr};
} // namespace

void SetShaderLibraryBridge(const ShaderLibraryBridge* bridge)
{
    g_Bridge.store(bridge);
}

const ShaderLibraryBridge& GetShaderLibraryBridge()
{
    const ShaderLibraryBridge* bridge = g_Bridge.load();
    return bridge ? *bridge : g_DefaultBridge;
}
