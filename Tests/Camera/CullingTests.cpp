/*
 * Culls small scenes through CullWith and checks what lands in the visible-node list, which
 * messages the renderers log and in what order, and what the active render count and the record
 * pool hold afterwards. Most tests build renderers, cull with one or two Cullers under a chosen
 * layer mask and frame number, then compare the shared log. That log runs on across culls, so a
 * test clears it just before the step it measures. Others cover expiry, flushing, destruction from
 * inside callbacks, lightmap indices and intermediate renderers.
 */
#include "Tests/Camera/CullingTestSupport.h"
#include "Tests/Common/AllocationCounter.h"
#include "Tests/Common/LogCapture.h"

#include <algorithm>

namespace camera_tests
{
namespace
{
typedef std::vector<std::string> Strings;

TEST_F(CullingTest, FrustumMaskAndLayerDistancesChooseWhatIsListed)
{
    MakeRenderer("near0", 10.0f, 0);
    MakeRenderer("far0", 60.0f, 0);
    MakeRenderer("far3", 60.0f, 3);
    MakeRenderer("behind", -10.0f, 0);
    MakeRenderer("beyond", 150.0f, 0);
    MakeRenderer("masked", 10.0f, 5);
    // Layer 40 has no bit in a 32-bit mask, so this renderer stays unlisted although the mask
    // below clears only bit 5.
    MakeRenderer("layer40", 10.0f, 40);
    float relative[32] = {};
    // Entries are offsets from the far distance: -50 on 100 gives 50, so far3 at 60 drops out
    // while far0, equally deep with offset 0, stays.
    relative[3] = 50.0f - 100.0f; // layer 3 sees up to 50
    Culler culler;
    VisibleNodeList out;
    CullWith(culler, out, ~(1u << 5), relative);
    EXPECT_EQ(Names(out), (Strings{"near0", "far0"}));
    // Mask 0: nothing listed, nothing told.
    scene->DestroyAllVisibleNodes();
    // Cleared after the nodes are destroyed, so that entries from dropping them cannot upset the
    // empty-log check.
    Log().clear();
    CullWith(culler, out, 0);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(GetActiveRenderCount(), 0);
}

TEST_F(CullingTest, TwoCamerasShareOneVisibleNodeAndEachSendsWillRenderAfterTheWholeCull)
{
    TestRenderer& a = MakeRenderer("a");
    TestRenderer& b = MakeRenderer("b", 20.0f);
    a.wantsWillRender = b.wantsWillRender = true;
    Culler first;
    Culler second;
    VisibleNodeList firstList;
    VisibleNodeList secondList;
    // The receiver sees the whole list already made.
    a.onWillRender = [&] { Log().push_back("list " + std::to_string(firstList.size() + secondList.size())); };
    Log().clear();
    // Both culls carry frame 7. The first makes the records and tells "visible"; the second finds
    // the renderers visible already and sends only OnWillRenderObject. The sizes add up to 2 + 0
    // in the first cull and 2 + 2 in the second.
    CullWith(first, firstList, ~0u, nullptr, 7);
    CullWith(second, secondList, ~0u, nullptr, 7);
    EXPECT_EQ(Log(), (Strings{"a visible", "b visible", "a OnWillRenderObject", "list 2", "b OnWillRenderObject",
                              "a OnWillRenderObject", "list 4", "b OnWillRenderObject"}));
    ASSERT_EQ(firstList.size(), 2u);
    EXPECT_EQ(firstList, secondList);
    // One refresh, reporting both dirty flags, serves both cameras.
    EXPECT_EQ(a.updates, 1);
    EXPECT_EQ(a.lastUpdateFlags, uint32_t(kVisibleNodeTransformDirty | kVisibleNodeBoundsDirty));
    EXPECT_EQ(firstList[0]->frame, 7);
}

TEST_F(CullingTest, BoundsChangesRefreshOnceAtTheNextCullWhateverTheCameraCount)
{
    TestRenderer& r = MakeRenderer("r");
    Culler one;
    Culler two;
    VisibleNodeList a;
    VisibleNodeList b;
    CullWith(one, a);
    CullWith(two, b);
    EXPECT_EQ(r.updates, 1);
    CullWith(one, a);
    EXPECT_EQ(r.updates, 1) << "nothing changed";
    r.box.GetCenter().x = 0.5f;
    // The box was changed directly, so this call is what tells the scene. It only marks the
    // record; the refresh waits for the next cull.
    scene->UpdateNodeBounds(r.GetSceneNode());
    EXPECT_EQ(r.updates, 1) << "not before a cull";
    CullWith(one, a);
    CullWith(two, b);
    EXPECT_EQ(r.updates, 2);
    EXPECT_EQ(r.lastUpdateFlags, uint32_t(kVisibleNodeTransformDirty | kVisibleNodeBoundsDirty));
    // The layer is read again only when told.
    r.layer = 4;
    // Mask 1 admits layer 0 only. The scene still goes by the old layer 0 here, so the renderer is
    // listed; once it has read layer 4, the mask rejects it.
    CullWith(one, a, 1u);
    EXPECT_EQ(a.size(), 1u);
    scene->UpdateNodeLayer(r.GetSceneNode());
    CullWith(one, a, 1u);
    EXPECT_TRUE(a.empty());
}

TEST_F(CullingTest, UnseenRenderersTurnInvisibleAtTheNextFrameStartAndRemovalTellsOnce)
{
    TestRenderer& r = MakeRenderer("r");
    TestRenderer& gone = MakeRenderer("gone");
    Culler culler;
    VisibleNodeList out;
    CullWith(culler, out, ~0u, nullptr, 1);
    // Both records are stamped 1, so expiring with 1 leaves them visible. Expiring with 2 further
    // down catches r, whose stamp is still 1.
    scene->ExpireVisibility(1);
    Log().clear();
    // Frame 2: culled by the mask, still visible during the frame.
    CullWith(culler, out, 0, nullptr, 2);
    EXPECT_TRUE(r.IsVisible());
    EXPECT_TRUE(Log().empty());
    gone.RemoveFromScene();
    gone.RemoveFromScene();
    EXPECT_EQ(Log(), (Strings{"gone invisible"}));
    scene->ExpireVisibility(2);
    EXPECT_EQ(Log(), (Strings{"gone invisible", "r invisible"}));
    EXPECT_FALSE(r.IsVisible());
}

// The player loop's order: expire with the time manager's culling counter
// as 16 bits, then advance it; cameras stamp with the advanced counter. A
// time reset leaves the counter alone, and the wrap at 32767 changes nothing:
// a renderer seen every frame stays visible, one seen only in the frame
// stamped 32767 turns invisible at the start of the frame after the next.
TEST_F(CullingTest, VisibilityFollowsTheCullingCounterAcrossAResetAndItsWrap)
{
    TestRenderer& r = MakeRenderer("r");
    MakeRenderer("once", 10.0f, 1);
    Culler culler;
    VisibleNodeList out;
    // Brings the counter near the wrap: the loop's first cull is stamped 32756, its twelfth 32767,
    // and the next one logs as -32768.
    while (time->GetCullingFrameCount() < 32755)
        time->IncreaseCullingFrameCount();
    Log().clear();
    for (int frame = 0; frame < 20; ++frame)
    {
        if (frame == 5)
            time->ResetTime();
        // Runs before the counter advances, so it compares against the stamp given by the previous
        // pass of the loop.
        scene->ExpireVisibility(static_cast<int16_t>(time->GetCullingFrameCount()));
        time->IncreaseCullingFrameCount();
        const int32_t counter = time->GetCullingFrameCount();
        Log().push_back("frame " + std::to_string(int16_t(counter)));
        // Mask 3 adds layer 1, which lets "once" be listed in this single frame; mask 1 shows only
        // r.
        CullWith(culler, out, counter == 32767 ? 3u : 1u, nullptr, counter);
    }
    // An entry that is not in the log yields Log().size(), hence the ASSERT_LT before the
    // positions are compared.
    const auto at = [](const std::string& entry) {
        return size_t(std::find(Log().begin(), Log().end(), entry) - Log().begin());
    };
    EXPECT_EQ(std::count(Log().begin(), Log().end(), "r visible"), 1);
    EXPECT_EQ(std::count(Log().begin(), Log().end(), "r invisible"), 0);
    ASSERT_LT(at("once invisible"), Log().size());
    EXPECT_EQ(at("once visible"), at("frame 32767") + 1);
    EXPECT_EQ(at("once invisible"), at("frame -32768") + 1);
    EXPECT_TRUE(r.IsVisible());
}

TEST_F(CullingTest, FlushesReportOnlyWhileRendering)
{
    MakeRenderer("r");
    Culler culler;
    VisibleNodeList out;
    CullWith(culler, out);
    {
        LogCapture log;
        culler.Flush();
        FlushAllCulling();
        EXPECT_EQ(log.Size(), 0u);
    }
    // The flushes above emptied the culler. Without a new cull the next flush would be quiet, like
    // the second one below.
    CullWith(culler, out);
    SetCullingRenderActive(true);
    {
        LogCapture log;
        culler.Flush();
        culler.Flush(); // empty now: quiet
        EXPECT_EQ(log.Count("Flushing Culler but we havent completed rendering"), 1);
        FlushAllCulling();
        // FlushAllCulling reports by itself, even though the culler has nothing left to flush.
        EXPECT_EQ(log.Count("Flushing Culler but we havent completed rendering"), 2);
    }
    SetCullingRenderActive(false);
    EXPECT_TRUE(out.empty());
}

TEST_F(CullingTest, RecursiveCullIsRefusedAndLeavesTheCountAsItWas)
{
    TestRenderer& r = MakeRenderer("r");
    r.wantsWillRender = true;
    Culler culler;
    VisibleNodeList out;
    // No real count is -1, so a callback that did not run would show up in the checks below.
    int32_t countInside = -1;
    int32_t countAfterRefusal = -1;
    r.onWillRender = [&] {
        countInside = GetActiveRenderCount();
        VisibleNodeList other;
        // Same culler, different list: the refusal must leave the outer cull's list alone, which
        // still holds one record at the end.
        CullWith(culler, other);
        countAfterRefusal = GetActiveRenderCount();
    };
    LogCapture log;
    CullWith(culler, out);
    EXPECT_EQ(log.Count("Recursive culling with the same camera is not possible"), 1);
    EXPECT_EQ(countInside, 1);
    EXPECT_EQ(countAfterRefusal, 1);
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(GetActiveRenderCount(), 0);
}

// Under the address sanitizer a read of a freed record fails the run.
TEST_F(CullingTest, AWillRenderReceiverThatDestroysAnotherVisibleRendererSkipsIt)
{
    TestRenderer& first = MakeRenderer("first");
    TestRenderer& second = MakeRenderer("second");
    first.wantsWillRender = second.wantsWillRender = true;
    Culler culler;
    VisibleNodeList out;
    // The callback finds the object by its id when it runs, and so needs no reference that
    // destruction would leave dangling.
    const int32_t secondObject = second.GetGameObject()->GetInstanceID();
    first.onWillRender = [&] {
        DestroyGameObjectHierarchy(*PPtr<Velto::GameObject>(secondObject).Get());
        // The camera's list still holds the record, marked, and the pool
        // has not taken it back.
        EXPECT_EQ(GetLiveVisibleNodeCount(), 2u);
        EXPECT_TRUE(out[1]->IsRemoved());
    };
    Log().clear();
    CullWith(culler, out);
    // The second renderer asked for the message too, but its record is marked by the time its turn
    // comes.
    EXPECT_EQ(Entries("OnWillRenderObject"), (Strings{"first OnWillRenderObject"}));
    EXPECT_EQ(GetLiveVisibleNodeCount(), 1u) << "the marked record went back once the cull ended";
}

// Under the address sanitizer a read of a freed node fails the run.
TEST_F(CullingTest, AnOnBecameVisibleThatDestroysTheNextRendererOfTheSceneSkipsIt)
{
    TestRenderer& first = MakeRenderer("first");
    TestRenderer& second = MakeRenderer("second");
    MakeRenderer("third");
    const int32_t secondObject = second.GetGameObject()->GetInstanceID();
    first.onVisible = [&] { DestroyGameObjectHierarchy(*PPtr<Velto::GameObject>(secondObject).Get()); };
    Culler culler;
    VisibleNodeList out;
    Log().clear();
    CullWith(culler, out);
    // "third" shows that the walk over the scene carries on past the destroyed node.
    EXPECT_EQ(Names(out), (Strings{"first", "third"}));
    EXPECT_EQ(Entries("visible"), (Strings{"first visible", "third visible"}));
}

// Visible nodes are pooled and refreshed only when marked, so culling an
// unchanged scene again allocates nothing.
TEST_F(CullingTest, ASecondCullOfAnUnchangedSceneAllocatesNothing)
{
    for (int i = 0; i < 50; ++i)
        MakeRenderer("r", 5.0f + float(i));
    Culler culler;
    VisibleNodeList out;
    // Room for 64 covers the 50 entries, so growth of the list itself cannot be counted.
    out.reserve(64);
    CullWith(culler, out);
    ASSERT_EQ(out.size(), 50u);
    allocation_counter::Scope counting;
    CullWith(culler, out);
    EXPECT_EQ(counting.Count(), 0u);
}

TEST_F(CullingTest, LightmapIndexIsOneByteWith255AsNone)
{
    TestRenderer& r = MakeRenderer("r");
    LogCapture log;
    struct Case
    {
        int32_t set;
        int32_t read;
        bool lightmapped;
        int errors;
    };
    // 254 is stored and read back, yet does not count as lightmapped. -1 sets none quietly, while
    // 300 and -2 log one error each and read back as -1. The closing 0 shows that a valid index
    // still works after a refused one.
    const Case cases[] = {{253, 253, true, 0}, {254, 254, false, 0}, {-1, -1, false, 0},
                          {300, -1, false, 1}, {-2, -1, false, 1},   {0, 0, true, 0}};
    for (const Case& c : cases)
    {
        // The capture spans all cases, so each is judged by the growth of the count.
        const int before = log.Count("Lightmap index must be less than 256");
        r.SetLightmapIndex(c.set);
        EXPECT_EQ(r.GetLightmapIndex(), c.read) << c.set;
        EXPECT_EQ(r.IsLightmapped(), c.lightmapped) << c.set;
        EXPECT_EQ(log.Count("Lightmap index must be less than 256") - before, c.errors) << c.set;
    }
}

TEST_F(CullingTest, DisablingACameraFlushesItsCullerAndTheScenesIntermediateRenderersAreListedLast)
{
    MakeRenderer("r");
    Camera& camera = MakeCamera("cam");
    Matrix4x4f identity;
    // Identity places the intermediate renderer at the origin, 25 units ahead of the camera.
    identity.SetIdentity();
    scene->GetIntermediateRenderers().Add(
        IntermediateRenderer::Create(identity, nullptr, PPtr<Velto::Material>(), 0, 0));
    // Cameras look down +z in the world.
    TransformOf(camera).SetPosition(Vector3f(0.0f, 0.0f, -25.0f));
    camera.Cull();
    ASSERT_EQ(camera.GetVisibleNodes().size(), 2u);
    EXPECT_EQ(camera.GetVisibleNodes()[1], scene->GetIntermediateRenderers()[0]->GetSceneNode().visibleNode);
    camera.SetEnabled(false);
    EXPECT_TRUE(camera.GetVisibleNodes().empty());
    scene->ClearIntermediateRenderers();
    EXPECT_EQ(GetIntermediateRendererCount(), 0u);
}

TEST_F(CullingTest, ClearingAnIntermediateListFromAnIndexKeepsTheRecordsBeforeIt)
{
    Matrix4x4f identity;
    identity.SetIdentity();
    IntermediateRendererList list;
    list.Clear(0);
    EXPECT_EQ(list.Size(), 0u);
    for (int i = 0; i < 5; ++i)
        list.Add(IntermediateRenderer::Create(identity, nullptr, PPtr<Velto::Material>(), 0, i));
    IntermediateRenderer* kept = list[1];
    // Removes indices 2 to 4 and keeps 0 and 1. The global count drops from 5 to 2 as well, so the
    // removed renderers are destroyed, not just unlisted.
    list.Clear(2);
    ASSERT_EQ(list.Size(), 2u);
    EXPECT_EQ(list[1], kept);
    EXPECT_EQ(GetIntermediateRendererCount(), 2u);
    list.Clear(0);
    EXPECT_EQ(GetIntermediateRendererCount(), 0u);
}
} // namespace
} // namespace camera_tests
