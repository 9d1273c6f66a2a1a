/*
 * Turns shader program texts into shared GpuProgram objects. CreateGpuProgram looks the whole text
 * up in a map; a new text is sorted by its leading marker, and a "!!GLES" one goes to the
 * installed factory if the device can run it. Texts that yield no program stay in the map with
 * null. A cached program points at its own map key, which is how Release finds the entry to erase.
 * One lock guards the map, counters, factory and reference counts, while the reload hooks are
 * separate atomics.
 */
#include "Runtime/GfxDevice/GpuProgram.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Utilities/LogAssert.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace
{
// Programs are made while shaders load, which may be off the main thread, and
// released when passes die; one lock keeps the map and the counts whole.
std::recursive_mutex gCacheMutex;
// Keyed by the full source text. Map nodes do not move, so a program's m_CacheKey stays valid
// while other entries come and go.
std::map<std::string, GpuProgram*> gProgramCache;
int gProgramsCreated = 0;
int gCacheHits = 0;
GlesGpuProgramFactory gGlesFactory = nullptr;

// Indexed by GfxResourceKind; static storage starts the slots at null, meaning no hook.
std::atomic<GfxResourceReloadHook> gReloadHooks[kGfxResourceKindCount];

bool StartsWith(const char* text, const char* prefix)
{
    // A text shorter than the prefix is handled: strncmp stops at its terminator and reports a
    // difference.
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

const char* const kUnsupportedPrefixes[] = {
    "!!ARBvp1.0", "3.0-!!ARBvp1.0", "!!ARBfp1.0", "3.0-!!ARBfp1.0", "!!GLSL",  "vs_1_1",
    "vs_2_0",     "vs_3_0",         "ps_2_0",     "ps_3_0",         "vs_dx11", "ps_dx11",
    "vs_360",     "ps_360",         "sce_vp_rsx", "sce_fp_rsx",     "agal_vs", "agal_ps",
};

enum ProgramTextKind
{
    kTextGles,
    kTextATIfs,
    kTextOtherPlatform,
    kTextUnrecognized
};

ProgramTextKind ClassifyProgramText(const char* text)
{
    if (StartsWith(text, "!!GLES"))
        return kTextGles;
    if (StartsWith(text, "!!ATIfs1.0"))
        return kTextATIfs;
    for (const char* prefix : kUnsupportedPrefixes)
        if (StartsWith(text, prefix))
            return kTextOtherPlatform;
    return kTextUnrecognized;
}

bool DeviceRunsGlesPrograms()
{
    if (!IsGfxDevice())
        return false;
    GfxDeviceRenderer renderer = GetGfxDevice().GetRenderer();
    return renderer == kGfxRendererOpenGLES20 || renderer == kGfxRendererOpenGLES20Desktop;
}

void PrintATIfsNotice()
{
    PrintConsole("@TODO: found ATIfs1.0 shader; those are not supported anymore\n");
}
} // namespace

GpuProgram::~GpuProgram() = default;

void GpuProgram::Release()
{
    std::unique_lock<std::recursive_mutex> lock(gCacheMutex);
    if (--m_RefCount > 0)
        return;
    // Null for a program made outside the cache or orphaned by ClearGpuProgramCacheForTests; there
    // is then no entry to erase.
    if (m_CacheKey)
    {
        gProgramCache.erase(*m_CacheKey);
        m_CacheKey = nullptr;
    }
    // The entry is gone, so no other thread can find the program any more. Unlocking first keeps
    // the destructor, which may call into the device, outside the cache lock.
    lock.unlock();
    delete this;
}

GpuProgramGL::~GpuProgramGL()
{
    // A program may outlive the device, and then there is nobody to tell.
    if (IsGfxDevice())
        GetGfxDevice().OnGpuProgramDeleted(this);
}

void SetGlesGpuProgramFactory(GlesGpuProgramFactory factory)
{
    std::lock_guard<std::recursive_mutex> lock(gCacheMutex);
    gGlesFactory = factory;
}

bool IsGpuProgramSupported(const char* source)
{
    switch (ClassifyProgramText(source))
    {
    case kTextGles: return DeviceRunsGlesPrograms();
    case kTextATIfs: PrintATIfsNotice(); return false;
    case kTextOtherPlatform: return false;
    // Unknown text passes here; CreateGpuProgram is what reports it as an error.
    case kTextUnrecognized: break;
    }
    return true;
}

GpuProgram* CreateGpuProgram(const std::string& source, GpuProgramErrorSink& errors)
{
    std::lock_guard<std::recursive_mutex> lock(gCacheMutex);
    // Inserting null first makes one lookup serve both cases and records the text even if no
    // program comes of it.
    auto [entry, inserted] = gProgramCache.emplace(source, nullptr);
    if (!inserted)
    {
        GpuProgram* cached = entry->second;
        // A cached null is returned without a hit being counted or the error being reported again.
        if (cached)
        {
            ++gCacheHits;
            ++cached->m_RefCount;
        }
        return cached;
    }

    GpuProgram* program = nullptr;
    switch (ClassifyProgramText(source.c_str()))
    {
    case kTextGles:
        if (DeviceRunsGlesPrograms())
        {
            // Drops the six characters of "!!GLES". The factory runs with the lock held.
            if (gGlesFactory)
                program = gGlesFactory(source.substr(6), errors);
            else
                ErrorString("No GLSL program support is installed for this device");
        }
        break;
    case kTextATIfs: PrintATIfsNotice(); break;
    case kTextOtherPlatform: break;
    case kTextUnrecognized:
        // Compared as a whole text, not as a prefix, and sent to the console rather than to the
        // error sink.
        if (source == "!!error")
            PrintConsole("Shader had programs with errors, disabling subshader\n");
        else if (source.empty())
            errors.AddError("Empty program string", -1, false);
        else
            errors.AddError(FormatString("Unrecognized program string: %s ...", source.substr(0, 10).c_str()), -1,
                            false);
        break;
    }

    if (program)
    {
        entry->second = program;
        // The new program already has a reference count of 1, which belongs to the caller; the map
        // itself holds no reference.
        program->m_CacheKey = &entry->first;
        ++gProgramsCreated;
    }
    return program;
}

GpuProgramCacheStats GetGpuProgramCacheStats()
{
    std::lock_guard<std::recursive_mutex> lock(gCacheMutex);
    GpuProgramCacheStats stats;
    stats.programsCreated = gProgramsCreated;
    stats.cacheHits = gCacheHits;
    // Includes texts that made no program, so this can exceed the number of live programs.
    stats.entries = int(gProgramCache.size());
    return stats;
}

void ClearGpuProgramCacheForTests()
{
    std::lock_guard<std::recursive_mutex> lock(gCacheMutex);
    // Programs still held must forget their keys before the map frees them, or their last Release
    // would read a dead string.
    for (auto& entry : gProgramCache)
        if (entry.second)
            entry.second->m_CacheKey = nullptr;
    gProgramCache.clear();
    gProgramsCreated = 0;
    gCacheHits = 0;
}

void SetGfxResourceReloadHook(GfxResourceKind kind, GfxResourceReloadHook hook)
{
    if (kind >= 0 && kind < kGfxResourceKindCount)
        gReloadHooks[kind].store(hook);
}

void RunGfxResourceReloadHook(GfxResourceKind kind)
{
    if (kind < 0 || kind >= kGfxResourceKindCount)
        return;
    // Loaded once, so a hook removed by another thread between the test and the call cannot leave
    // a null call.
    if (GfxResourceReloadHook hook = gReloadHooks[kind].load())
        hook();
}

void ReloadGfxResources(uint32_t flags)
{
    // The order is fixed by these tests, not by the bit values: flags of 6 run textures, then
    // shaders. Vertex buffers have no flag here and need RunGfxResourceReloadHook.
    if (flags & kGfxReloadTextures)
        RunGfxResourceReloadHook(kGfxResourceTextures);
    if (flags & kGfxReloadShaders)
        RunGfxResourceReloadHook(kGfxResourceShaders);
    if (flags & kGfxReloadReleaseRenderTextures)
        RunGfxResourceReloadHook(kGfxResourceRenderTextures);
}
