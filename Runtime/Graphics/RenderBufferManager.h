#pragma once
// The process-wide pool of temporary render textures. Image filters, cameras,
// the render loops and grab passes borrow a render texture of a size and
// format for a frame and hand it back; a returned texture stays free in the
// pool for fifteen frames, so the same request in the next frames reuses it
// and its device surfaces. Textures are held by instance identifier and
// resolved on use, so one destroyed elsewhere is simply skipped. Main thread
// only.

#include "Runtime/Utilities/MemoryPoolAllocator.h"

#include <cstdint>
#include <functional>
#include <list>
#include <set>

class RenderTexture;

// Container nodes come from a pool refilled 4096 bytes at a time, off the
// general allocator.
template <class T>
using RenderBufferNodeAllocator = MemoryPoolAllocator<T, 4096>;

class RenderBufferManager
{
public:
    struct FreeEntry
    {
        int32_t lastUsedFrame;
        int32_t instanceID;
    };
    typedef std::list<FreeEntry, RenderBufferNodeAllocator<FreeEntry>> FreeList;
    typedef std::set<int32_t, std::less<int32_t>, RenderBufferNodeAllocator<int32_t>> TakenSet;

    // A free entry is destroyed once the frame counter is more than this
    // many frames past its release.
    static constexpr int kMaxFreeFrames = 15;

    // Engine start-up and clean-up; Cleanup forgets the textures without
    // destroying them (ReleaseAll runs before it).
    static void Initialize();
    static void Cleanup();

    // A render texture for this frame, or null. width or height -1: the
    // current camera's pixel size. colorFormat 7: the device default. Its
    // surfaces are made on first use.
    RenderTexture* GetTempBuffer(int width, int height, int depthFormat, int colorFormat, bool isCube,
                                 bool surfaceFlags);
    // Hands a borrowed texture back; null does nothing, a texture the pool
    // did not hand out is logged.
    void ReleaseTempBuffer(RenderTexture* texture);
    // Once per frame: advances the frame counter and destroys free textures
    // unused for more than kMaxFreeFrames frames.
    void GarbageCollect();
    // Destroys every pooled texture, borrowed or free. The counters go on.
    void ReleaseAll();

    const FreeList& GetFreeList() const { return m_FreeList; }
    const TakenSet& GetTakenSet() const { return m_Taken; }
    int GetFrameCounter() const { return m_FrameCounter; }
    int GetNameCounter() const { return m_NameCounter; }

private:
    FreeList m_FreeList;
    TakenSet m_Taken;
    int32_t m_NameCounter = 0;
    int32_t m_FrameCounter = 0;
};

// Null outside Initialize .. Cleanup.
RenderBufferManager* GetRenderBufferManagerPtr();
RenderBufferManager& GetRenderBufferManager();
