#include "Runtime/Shaders/GraphicsCaps.h"

#include <cstring>
#include <mutex>

GraphicsCaps::GraphicsCaps()
{
    for (int i = 0; i < kTextureFormatCount; ++i)
        supportsTextureFormat[i] = i <= 12;
    for (int i = 0; i < kRTFormatCount; ++i)
        supportsRenderTextureFormat[i] = i == kRTFormatDefault;
}

namespace
{
// Built on first use, so readers in other static initialisers find it made.
GraphicsCaps& TheCaps()
{
    static GraphicsCaps caps;
    return caps;
}

// The kept extension string and the query behind it are touched by device
// creation on the main thread; the lock only keeps a stray reader safe.
std::mutex gExtensionsMutex;
std::string gExtensions;
bool gHaveExtensions = false;
std::function<const char*()> gExtensionsQuery;

std::function<void(GraphicsCaps&)> gProbeOverride;
} // namespace

GraphicsCaps& GetGraphicsCaps()
{
    return TheCaps();
}

void ResetGraphicsCaps()
{
    TheCaps() = GraphicsCaps();
}

bool IsExtensionInString(const char* extensions, const char* name)
{
    if (!extensions || !name || !*name || std::strchr(name, ' '))
        return false;
    const size_t length = std::strlen(name);
    for (const char* found = std::strstr(extensions, name); found; found = std::strstr(found + 1, name))
    {
        bool startsWord = found == extensions || found[-1] == ' ';
        bool endsWord = found[length] == '\0' || found[length] == ' ';
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

bool IsGLExtensionSupported(const char* name)
{
    std::lock_guard<std::mutex> lock(gExtensionsMutex);
    if (!gHaveExtensions && gExtensionsQuery)
    {
        if (const char* extensions = gExtensionsQuery())
        {
            gExtensions = extensions;
            gHaveExtensions = true;
        }
    }
    return gHaveExtensions && IsExtensionInString(gExtensions.c_str(), name);
}

void SetGLExtensionsQuery(std::function<const char*()> query)
{
    std::lock_guard<std::mutex> lock(gExtensionsMutex);
    gExtensionsQuery = std::move(query);
}

void ResetGLExtensionsString()
{
    std::lock_guard<std::mutex> lock(gExtensionsMutex);
    gExtensions.clear();
    gHaveExtensions = false;
}

void SetGraphicsCapsProbeOverride(std::function<void(GraphicsCaps&)> hook)
{
    gProbeOverride = std::move(hook);
}

void ApplyGraphicsCapsProbeOverride()
{
    if (gProbeOverride)
        gProbeOverride(TheCaps());
}
