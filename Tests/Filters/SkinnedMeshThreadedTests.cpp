// One frame of sixteen skinned renderers on the job scheduler's workers:
// with 0, 1 and 3 workers the buffers' streams and the bounds come out bit
// for bit the same (jobs write only through their own records).
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/ChannelAssigns.h"
#include "Runtime/Threads/JobScheduler.h"
#include "Tests/Filters/SkinnedMeshTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace skinned_tests
{
namespace
{
struct FrameResult
{
    std::vector<std::vector<uint8_t>> streams;
    std::vector<AABB> bounds;
};

bool SameBits(const AABB& a, const AABB& b)
{
    return std::memcmp(&a, &b, sizeof(AABB)) == 0;
}
} // namespace

TEST_F(SkinnedFixture, SixteenRenderersGiveTheSameResultWithZeroOneAndThreeWorkers)
{
    constexpr uint32_t kLit =
        (1u << kVertexChannelNormal) | (1u << kVertexChannelTexCoord0) | (1u << kVertexChannelTangent);
    ChannelAssigns lit;
    lit.Bind(kVertexChannelVertex, kShaderInputVertex);
    lit.Bind(kVertexChannelNormal, kShaderInputNormal);
    lit.Bind(kVertexChannelTexCoord0, kShaderInputTexCoord0);
    lit.Bind(kVertexChannelTangent, kShaderInputTexCoord0 + 1);
    std::vector<SkinnedBar> bars;
    for (int i = 0; i < 16; ++i)
    {
        SkinnedBar bar = NewBar("bar", kLit);
        const int quality[] = {1, 2, 4};
        bar.renderer->SetQuality(quality[i % 3]);
        // Half keep their bounds every frame (the plain loops), half are
        // only seen (the kernels).
        if (i % 2 == 0)
            bar.renderer->SetUpdateWhenOffscreen(true);
        else
            bar.renderer->OnBecameVisible();
        bar.renderer->UpdateSkinListMembership(true);
        bar.renderer->Render(0, lit);
        bar.BoneTransform(1).SetLocalRotation(AxisAngleToQuaternion(Vector3f(0, 0, 1), 0.1f * float(i)));
        bar.BoneTransform(0).SetLocalPosition(Vector3f(0, 0.25f * float(i), 0));
        bars.push_back(bar);
    }
    ASSERT_EQ(SkinnedMeshRenderer::GetSkinList().size(), 16u);

    std::vector<FrameResult> results;
    for (int workers : {0, 1, 3})
    {
        SCOPED_TRACE(workers);
        CreateJobScheduler(workers);
        ASSERT_NE(GetJobScheduler(), nullptr);
        EXPECT_EQ(GetJobScheduler()->GetWorkerCount(), workers);
        for (SkinnedBar& bar : bars)
        {
            // Scribble over the stream so each run must write all of it.
            std::fill(bar.VBO().stream.begin(), bar.VBO().stream.end(), uint8_t(0xcd));
            bar.renderer->SetStoredAABB(AABB::zero);
        }
        SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
        DestroyJobScheduler();
        FrameResult result;
        for (SkinnedBar& bar : bars)
        {
            result.streams.push_back(bar.VBO().stream);
            result.bounds.push_back(bar.renderer->GetStoredAABB());
            EXPECT_FALSE(bar.VBO().IsMapped());
        }
        results.push_back(std::move(result));
    }
    for (size_t run = 1; run < results.size(); ++run)
        for (size_t i = 0; i < bars.size(); ++i)
        {
            EXPECT_EQ(results[run].streams[i], results[0].streams[i]) << "renderer " << i << ", run " << run;
            EXPECT_TRUE(SameBits(results[run].bounds[i], results[0].bounds[i])) << "renderer " << i;
        }
    // The frame did skin: the bent bar's tip left its bind position, and
    // the renderers that keep their bounds have them.
    EXPECT_NE(bars[3].StreamPosition(4).y, 0.0f);
    EXPECT_NE(results[0].bounds[0], AABB::zero);

    for (SkinnedBar& bar : bars)
    {
        bar.renderer->SetUpdateWhenOffscreen(false);
        bar.renderer->OnBecameInvisible();
        bar.renderer->UpdateSkinListMembership(false);
    }
}
} // namespace skinned_tests
