// Drawing GUI textures allocates nothing permanent: once the first frames
// have grown the registry's pools and the per-frame block, frames of 100 GUI
// textures make no heap allocation at all (every malloc, calloc, realloc and
// operator new of the program is counted; the link wraps the C allocators).
#include "Runtime/Utilities/TempBlockList.h"
#include "Tests/Camera/GUITestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<long> gAllocations{0};
} // namespace

extern "C"
{
    void* __real_malloc(size_t size);
    void* __real_calloc(size_t count, size_t size);
    void* __real_realloc(void* pointer, size_t size);

    void* __wrap_malloc(size_t size)
    {
        gAllocations.fetch_add(1, std::memory_order_relaxed);
        return __real_malloc(size);
    }
    void* __wrap_calloc(size_t count, size_t size)
    {
        gAllocations.fetch_add(1, std::memory_order_relaxed);
        return __real_calloc(count, size);
    }
    void* __wrap_realloc(void* pointer, size_t size)
    {
        gAllocations.fetch_add(1, std::memory_order_relaxed);
        return __real_realloc(pointer, size);
    }
}

// The replaced operator new takes its memory from malloc, so delete gives it
// back with free; the compiler cannot see that pairing.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = __real_malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}
void operator delete(void* pointer) noexcept
{
    std::free(pointer);
}
void operator delete(void* pointer, size_t) noexcept
{
    std::free(pointer);
}
#pragma GCC diagnostic pop

namespace gui_tests
{
namespace
{
// Hands out one fixed chunk and keeps nothing.
class QuietGUIVBO final : public DynamicVBO
{
public:
    bool GetChunk(uint32_t, uint32_t maxVertices, uint32_t maxIndices, RenderMode, void** outVertices,
                  void** outIndices) override
    {
        if (maxVertices > 16 || maxIndices > 54)
            return false;
        *outVertices = m_Vertices;
        *outIndices = m_Indices;
        return true;
    }
    void ReleaseChunk(uint32_t, uint32_t) override {}
    void DrawChunk(const ChannelAssigns&, uint32_t) override { ++draws; }
    long draws = 0;

private:
    Vertex m_Vertices[16];
    uint16_t m_Indices[54];
};

using GUIAllocationTest = GUITest;

TEST_F(GUIAllocationTest, FramesOfAHundredGUITexturesAllocateNothing)
{
    QuietGUIVBO quiet;
    device.dynamicVBO = &quiet;
    device.recordPassCalls = false;
    MakeCamera("Cam");
    Texture2D& pot = MakeTexture(32, 32);
    Texture2D& npot = MakeTexture(100, 60);
    for (int i = 0; i < 100; ++i)
    {
        GUITexture& element = MakeGUITexture("E", i % 2 ? &pot : &npot, Vector3f(0.01f * float(i), 0.5f, float(i % 7)),
                                             Rectf(-16.0f, -16.0f, 32.0f, 32.0f));
        if (i % 3 == 0)
            element.SetBorders(4, 4, 4, 4);
    }
    // A frame as the player loop runs it, without the device's own records.
    auto frame = [this] {
        device.calls.clear();
        device.clears.clear();
        device.viewports.clear();
        RenderFrame();
        GetFrameTempBlockList().Release(false);
    };
    frame();
    frame();

    const long before = gAllocations.load();
    const long drawsBefore = quiet.draws;
    for (int i = 0; i < 5; ++i)
        frame();
    const long allocations = gAllocations.load() - before;
    EXPECT_EQ(allocations, 0);
    // Each element is drawn with both passes of the shader in every frame.
    EXPECT_EQ(quiet.draws - drawsBefore, 5 * 100 * 2);

    // The counter itself sees allocations (kept from being optimised away).
    auto* probe = new std::vector<int>(3);
    asm volatile("" : : "g"(probe) : "memory");
    delete probe;
    EXPECT_GE(gAllocations.load() - before, 2);
}
} // namespace
} // namespace gui_tests
