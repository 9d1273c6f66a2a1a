#pragma once
// ParticleRenderer: draws the particles of the emitter on its game object as
// one quad per particle. The quads are built on the CPU in the current
// camera's view space (so the draw runs under an identity view matrix) and
// go into one chunk of the device's dynamic buffer: one draw per renderer.
// Quads face the camera, stretch along the particle's velocity or lie in
// fixed planes; their size is limited relative to the view's width, and a
// texture sheet can animate over each particle's life. Main thread only.

#include "Runtime/Filters/Particles/ParticleStruct.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/Math/Rect.h"

#include <cstdint>
#include <vector>

class ParticleEmitter;

// The texture sheet: x Tile by y Tile frames played `cycles` times over a
// particle's life.
struct UVAnimation
{
    int32_t xTile = 1;
    int32_t yTile = 1;
    float cycles = 1.0f;

    static const char* GetTypeString() { return "UVAnimation"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

class ParticleRenderer final : public Renderer
{
    VELTO_DECLARE_CLASS(ParticleRenderer, Renderer)
    VELTO_DECLARE_TRANSFER(ParticleRenderer)
public:
    enum RenderMode : int32_t
    {
        kBillboard = 0,
        kStretchedInScreenSpace = 1,
        kSortedBillboard = 2,
        kStretched = 3,
        kHorizontalBillboard = 4,
        kVerticalBillboard = 5
    };
    // Sheets past this many frames are cut off: the tiles come from files.
    static constexpr int64_t kMaxFrameCount = 65536;

    ParticleRenderer(BaseAllocator* allocator, int32_t mode);
    // Frees the frame rectangles.
    ~ParticleRenderer() override;

    // The Renderer's, then the frame rectangles.
    void AfterLoad(int32_t mode) override;
    // The Renderer's repair, then CheckConsistency.
    void RepairAfterLoad() override;
    void ResetToDefaults() override;
    void CheckConsistency();

    // ---- BaseRenderer
    void Render(int32_t subsetIndex, const ChannelAssigns& channels) override;
    void GetLocalAABB(AABB& box) const override;
    void GetWorldAABB(AABB& box) const override;

    // Something to draw exactly while the emitter has particles.
    void UpdateRenderer() override;

    // Rebuilds the frame rectangles from the tiles (clamped and written back).
    void GenerateUVFrames();

    // ---- Settings (loaders, tools, tests; GenerateUVFrames after tile changes)
    float cameraVelocityScale = 0.0f;
    int32_t stretchParticles = kBillboard;
    float lengthScale = 2.0f;
    float velocityScale = 0.0f;
    float maxParticleSize = 0.25f;
    UVAnimation uvAnimation;

    int32_t GetFrameCount() const { return m_FrameCount; }
    const Rectf* GetFrames() const { return m_Frames; }

private:
    ParticleEmitter* GetEmitter() const;
    // The emitter's box grown by tails and the largest particle; false when
    // there is nothing to bound (no emitter, no points).
    bool ComputeParticleBox(const ParticleEmitter& emitter, MinMaxBox& out) const;
    void FreeFrames();
    // Orders the emitter's particles farthest first by view-space depth.
    void SortByDepth(ParticleArray& particles, const float* viewMatrix);

    Rectf* m_Frames = nullptr;
    int32_t m_FrameCount = 0;
    // Reused between frames so a steady system allocates nothing while sorting.
    // Depth key (high half) and particle index (low half), and the radix
    // passes' second buffer.
    std::vector<uint64_t> m_SortItems;
    std::vector<uint64_t> m_SortItems2;
    ParticleArray m_SortScratch;
};
