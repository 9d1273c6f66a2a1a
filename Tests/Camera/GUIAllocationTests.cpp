// Drawing GUI textures allocates nothing permanent: once the first frames
// have grown the registry's pools and the per-frame block, frames of 100 GUI
// textures make no heap allocation at all (every malloc, calloc, realloc and
// operator new of the program is counted; the link wraps the C allocators).
#include "Runtime/Utilities/TempBlockList.h"
#include "Tests/Camera/GUITestSupport.h"
#include "Tests/Common/WrappedAllocationCounting.h"

#include <gtest/gtest.h>

#include <cstddef>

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

    const long before = CountedAllocations();
    const long drawsBefore = quiet.draws;
    for (int i = 0; i < 5; ++i)
        frame();
    const long allocations = CountedAllocations() - before;
    EXPECT_EQ(allocations, 0);
    // Each element is drawn with both passes of the shader in every frame.
    EXPECT_EQ(quiet.draws - drawsBefore, 5 * 100 * 2);

    // The counter itself sees allocations (kept from being optimised away).
    auto* probe = new std::vector<int>(3);
    asm volatile("" : : "g"(probe) : "memory");
    delete probe;
    EXPECT_GE(CountedAllocations() - before, 2);
}
} // namespace
} // namespace gui_tests
