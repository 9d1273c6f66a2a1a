#pragma once
// GPU programs and the one process-wide cache that turns program texts of
// shader passes into shared, reference-counted programs.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Utilities/NonCopyable.h"

#include <cstdint>
#include <map>
#include <string>

class ChannelAssigns;

// Where program-text errors go: the shader's error list implements it.
class GpuProgramErrorSink
{
public:
    virtual ~GpuProgramErrorSink() = default;
    virtual void AddError(const std::string& message, int line, bool warning) = 0;
};

enum GpuProgramImplType : int32_t
{
    kGpuProgramImplUnknown = -1,
    kGpuProgramImplGLSL = 2
};

class GpuProgram : private NonCopyable
{
public:
    virtual ~GpuProgram();
    virtual void Apply(const Prismal::PropertySheet* properties) = 0;
    virtual const ChannelAssigns* GetChannels() const { return nullptr; }
    virtual const GpuProgramParameters* GetParams() const { return nullptr; }

    // Drops one reference; the last one removes the program from the cache
    // and deletes it.
    void Release();
    bool IsSupported() const { return !m_NotSupported; }
    int GetRefCount() const { return m_RefCount; }
    GpuProgramImplType GetImplType() const { return m_ImplType; }

protected:
    GpuProgram() = default;

    GpuProgramImplType m_ImplType = kGpuProgramImplUnknown;
    bool m_NotSupported = false;

private:
    friend GpuProgram* CreateGpuProgram(const std::string& source, GpuProgramErrorSink& errors);
    friend void ClearGpuProgramCacheForTests();

    int m_RefCount = 1;
    // The program's cache entry; null for programs made outside the cache.
    const std::string* m_CacheKey = nullptr;
};

// A program of the OpenGL ES devices: its source text and up to four API
// program names.
class GpuProgramGL : public GpuProgram
{
public:
    ~GpuProgramGL() override;
    const std::string& GetSource() const { return m_Source; }

protected:
    explicit GpuProgramGL(const std::string& source) : m_Source(source) {}

    std::string m_Source;
    uint32_t m_Programs[4] = {0, 0, 0, 0};
};

// Makes the program of a "!!GLES" text (the text after the marker). The
// OpenGL ES 2.0 device installs the GLSL program's factory; without one no
// such program can be made.
typedef GpuProgram* (*GlesGpuProgramFactory)(const std::string& text, GpuProgramErrorSink& errors);
void SetGlesGpuProgramFactory(GlesGpuProgramFactory factory);

// Whether the current device accepts the kind of program the text declares by
// its leading marker.
bool IsGpuProgramSupported(const char* source);

// The shared program for the text: one more reference to the cached one, or a
// new program. Null for texts that make no program; the errors of a text are
// reported once, when it is first seen.
GpuProgram* CreateGpuProgram(const std::string& source, GpuProgramErrorSink& errors);

struct GpuProgramCacheStats
{
    int programsCreated = 0;
    int cacheHits = 0;
    int entries = 0;
};
GpuProgramCacheStats GetGpuProgramCacheStats();
// Empties the cache and its counters (programs still referenced are left to
// their holders). Tests only: the cache otherwise lives for the whole run.
void ClearGpuProgramCacheForTests();

// Rebuilds engine objects after the API lost its objects, in this order:
// textures (4), GPU programs (2), render textures released (1).
enum GfxReloadFlags : uint32_t
{
    kGfxReloadReleaseRenderTextures = 1,
    kGfxReloadShaders = 2,
    kGfxReloadTextures = 4,
    kGfxReloadAll = 7
};
void ReloadGfxResources(uint32_t flags);

// What a device reset re-creates belongs to other parts of the engine (the
// vertex-buffer list, textures, shaders, render textures); each installs its
// hook. A kind without a hook has nothing to re-create.
enum GfxResourceKind
{
    kGfxResourceVertexBuffers,
    kGfxResourceTextures,
    kGfxResourceShaders,
    kGfxResourceRenderTextures,
    kGfxResourceKindCount
};
typedef void (*GfxResourceReloadHook)();
void SetGfxResourceReloadHook(GfxResourceKind kind, GfxResourceReloadHook hook);
// Runs the hook of one kind (nothing when none is installed).
void RunGfxResourceReloadHook(GfxResourceKind kind);
