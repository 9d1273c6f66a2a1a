// The render loop entry and the forward loop on the recording device: the
// entries and the split, the two draw orders, the skybox and the renderables
// between the lists, pass choice, and when draws share a batch.
#include "External/prismal/Library/properties.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Tests/Camera/RenderLoopTestSupport.h"
#include "Tests/Common/AllocationCounter.h"
#include "Tests/Common/LogCapture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <tuple>

namespace camera_tests
{
namespace
{
typedef std::vector<std::string> Strings;

// Each queue is rendered alone, and the entry is looked for in the list on its side of the split.
// The other list has to stay empty, so an entry put into both would fail as well.
TEST_F(RenderLoopTest, QueuesSplitAt2500AndAreClampedIntoTheEntry)
{
    Shader& unlit = MakeShader(kUnlitShader);
    struct Case
    {
        int32_t queue;
        bool transparent;
        int16_t entryQueue;
    };
    // 65636 would wrap to 100 in the entry's field and land in the opaque list.
    const Case cases[] = {{2500, false, 2500}, {2501, true, 2501}, {65636, true, 32767}, {0, false, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.queue);
        // Only the node list is emptied. The earlier renderers stay owned by the fixture until
        // TearDown, but the loop no longer sees them, so each case counts exactly one entry.
        nodes.clear();
        MakeRenderer("a", &MakeMaterial(unlit, c.queue));
        Render();
        RenderLoop& loop = camera->GetRenderLoop();
        RenderQueueEntries& list = c.transparent ? loop.GetTransparentEntries() : loop.GetOpaqueEntries();
        RenderQueueEntries& other = c.transparent ? loop.GetOpaqueEntries() : loop.GetTransparentEntries();
        ASSERT_EQ(list.Size(), 1u);
        EXPECT_EQ(other.Size(), 0u);
        EXPECT_EQ(list[0].queue, c.entryQueue);
    }
}

// One renderer with three material slots, the middle one empty, has to give three entries in slot
// order. All of them point at the same visible node and carry the renderer's static batch index.
TEST_F(RenderLoopTest, ARendererGivesOneEntryPerMaterialWithTheDefaultForAnEmptySlot)
{
    Shader& unlit = MakeShader(kUnlitShader);
    Velto::Material& first = MakeMaterial(unlit);
    Velto::Material& third = MakeMaterial(unlit);
    LoopRenderer& renderer = MakeRenderer("a", &first);
    renderer.materials.push_back(PPtr<Velto::Material>());
    renderer.materials.push_back(PPtr<Velto::Material>(&third));
    // The subsets differ from the slot numbers 0 to 2, so an entry that mixed up its material
    // index and its subset index would be caught: slot 1 must give subset 6.
    renderer.subsets = {5, 6, 7};
    renderer.staticBatchIndex = 3;
    Render();

    RenderQueueEntries& entries = camera->GetRenderLoop().GetOpaqueEntries();
    ASSERT_EQ(entries.Size(), 3u);
    Velto::Material* expected[] = {&first, Velto::Material::GetDefault(), &third};
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(entries[i].materialIndex, int32_t(i));
        EXPECT_EQ(entries[i].subsetIndex, int16_t(5 + i));
        EXPECT_EQ(entries[i].material, expected[i]);
        EXPECT_EQ(entries[i].staticBatchIndex, 3);
        EXPECT_EQ(entries[i].node, &renderer.visible);
    }
    EXPECT_EQ(entries[1].shader, Velto::Material::GetDefault()->GetShaderOrDefault());
    // The empty slot is drawn, with the default shader's pass.
    bool drewSubset6 = false;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The pass name is left open: the default shader was not made by MakeShader, so its binding is
    // not in the name map.
    for (const std::string& draw : DrawLog())
        drewSubset6 |= draw.rfind("a/6/", 0) == 0;
    EXPECT_TRUE(drewSubset6);
}

// Materials are resolved once per frame into a small table by instance
// identifier: two that share a table slot, in turn, and a material whose
// shader is missing (the default shader, never kept) each give their own
// entries.
TEST_F(RenderLoopTest, MaterialsSharingAResolvedSlotKeepTheirOwnEntries)
{
    Shader& unlit = MakeShader(kUnlitShader);
    Shader& other = MakeShader(kUnlitShader);
    Velto::Material* first = &MakeMaterial(unlit, 2000);
    Velto::Material* second = nullptr;
    // Materials are made until one's identifier lies a multiple of 16 away from the first's, for
    // example 16 or -32, as the remainder is zero for either sign. The ones passed over are given
    // to no renderer, and TearDown finds and destroys them with the rest.
    while (!second)
    {
        Velto::Material& next = MakeMaterial(other, 3000);
        if ((next.GetInstanceID() - first->GetInstanceID()) % 16 == 0)
            second = &next;
    }
    Velto::Material& shaderless = MakeMaterial(unlit, 2100);
    shaderless.SetShader(nullptr);
    // What keeps the default shader (a missing shader's stand-in) out of the
    // table.
    EXPECT_EQ(Shader::GetDefault()->GetParsedShader(), Shader::GetErrorShader());
    // The first material is the slot's last in a frame and the next frame's
    // first.
    Velto::Material* order[] = {first, second, &shaderless, second, first, &shaderless};
    // The entries keep this order within their list. The opaque one gets first, shaderless, first,
    // shaderless, which is why the checks below go by odd and even index. The transparent one gets
    // second twice.
    for (Velto::Material* material : order)
        MakeRenderer("r", material);
    // The next frame sees the shaders set since.
    for (int frame = 0; frame < 2; ++frame)
    {
        SCOPED_TRACE(frame);
        Render();
        RenderLoop& loop = camera->GetRenderLoop();
        const RenderQueueEntries& opaque = loop.GetOpaqueEntries();
        const RenderQueueEntries& transparent = loop.GetTransparentEntries();
        ASSERT_EQ(opaque.Size(), 4u);
        ASSERT_EQ(transparent.Size(), 2u);
        Shader* shaderlessShader = frame == 0 ? Shader::GetDefault() : &unlit;
        // The first frame must show the shaders set at creation and the second those set at the
        // end of the loop body. A resolution kept from the frame before would still give unlit
        // here in the second frame.
        Shader* firstShader = frame == 0 ? &unlit : &other;
        for (uint32_t i = 0; i < 4; ++i)
        {
            Velto::Material* expected = i % 2 == 0 ? first : &shaderless;
            EXPECT_EQ(opaque[i].material, expected);
            EXPECT_EQ(opaque[i].materialID, expected->GetInstanceID());
            EXPECT_EQ(opaque[i].queue, i % 2 == 0 ? 2000 : 2100);
            EXPECT_EQ(opaque[i].shader, i % 2 == 0 ? firstShader : shaderlessShader);
        }
        for (uint32_t i = 0; i < 2; ++i)
        {
            EXPECT_EQ(transparent[i].material, second);
            EXPECT_EQ(transparent[i].materialID, second->GetInstanceID());
            EXPECT_EQ(transparent[i].queue, 3000);
            EXPECT_EQ(transparent[i].shader, &other);
        }
        // These changes are made between the frames. The queue words are written again after the
        // shaders, so the queues 2100 and 2000 expected next do not depend on what setting a
        // shader does to them.
        shaderless.SetShader(&unlit);
        shaderless.SetQueueWord(Velto::Material::kQueueFixedBit | 2100u);
        first->SetShader(&other);
        first->SetQueueWord(Velto::Material::kQueueFixedBit | 2000u);
    }
}

// The two lists sort by distance in opposite directions, and the skybox marks the border between
// them in the log. All four renderers share one shader, and each pair shares a material, so within
// a pair distance decides.
TEST_F(RenderLoopTest, OpaqueDrawsNearerFirstAndTransparentFartherFirst)
{
    Shader& unlit = MakeShader(kUnlitShader);
    Velto::Material& opaque = MakeMaterial(unlit, 2000);
    Velto::Material& transparent = MakeMaterial(unlit, 3000);
    // Listed far before near, so the entry index alone would give the other order.
    MakeRenderer("farO", &opaque, 20.0f);
    MakeRenderer("nearO", &opaque, 5.0f);
    MakeRenderer("nearT", &transparent, 5.0f);
    MakeRenderer("farT", &transparent, 20.0f);
    // The two opaque renderers share a material and could be drawn as a batch. Without a
    // multi-draw function no "batch(n)" line comes into the log, and it shows the draw order
    // alone.
    SetRenderMultipleFunction(nullptr);
    Render();
    EXPECT_EQ(DrawLog(), (Strings{"nearO/0/P", "farO/0/P", "skybox", "farT/0/P", "nearT/0/P"}));
}

// Every key of both orders, with values at the ends of their fields, signed
// ones below zero and distances of -0 and +0 (equal: the entry decides).
TEST_F(RenderLoopTest, PassRecordsSortByEveryKeyInOrder)
{
    Shader& unlit = MakeShader(kUnlitShader);
    Velto::Material* a = &MakeMaterial(unlit);
    Velto::Material* b = &MakeMaterial(unlit);
    struct Row
    {
        int16_t queue;
        int32_t staticBatchIndex;
        int32_t materialIndex;
        Velto::Material* material;
        float sortDistance;
    };
    // Sort distances are zero or negative, and the lower one is farther away. Rows 9 and 10 lie in
    // static batch 2, where the material slot does not count. Row 10 therefore comes before row 9
    // in the opaque order by its material identifier, -7 against 5, although its slot is 3 against
    // 0.
    const Row rows[] = {
        {2000, 0, 1, a, -1.0f}, {-32768, 0, 0, b, -5.0f}, {2000, -1, 0, b, -1.0f}, {2000, 0, 0, b, -9.0f},
        {2000, 0, 0, a, -9.0f}, {2000, 0, 0, a, -0.0f},   {2000, 0, 0, a, 0.0f},   {2000, 0, 0, a, -2.0f},
        {32767, 0, 0, a, 0.0f}, {2000, 2, 0, b, -1.0f},   {2000, 2, 3, a, -3.0f},  {2000, 0, 0, a, -2.0f},
    };
    // Bit 20 of a pass word marks an object's first pass, while the low eight bits hold the pass
    // index. The sorts are told the bit, so the records and the sort calls have to use the same
    // one.
    constexpr uint32_t kFirst = 1u << 20;
    RenderQueueEntries entries;
    RenderPassRecords appended;
    for (const Row& row : rows)
    {
        RenderQueueEntry& entry = entries.Append();
        // The appended entry is overwritten with a value-initialised one, so the fields not set
        // below hold their defaults rather than whatever the array handed out.
        entry = RenderQueueEntry{};
        entry.queue = row.queue;
        entry.staticBatchIndex = row.staticBatchIndex;
        entry.materialIndex = row.materialIndex;
        entry.material = row.material;
        // Below zero for one material, so the sign matters.
        entry.materialID = row.material == a ? -7 : 5;
        entry.sortDistance = row.sortDistance;
        // The record refers to its entry by index, so the index is taken after the append, when
        // the size is already one higher.
        const int32_t n = int32_t(entries.Size() - 1);
        // Entry 7 has a second pass; entry 11 draws only pass 2.
        appended.Append(RenderPassRecord{n, (n == 11 ? 2u : 0u) | kFirst});
        // Without the first-pass bit, this record of entry 7 sorts behind the first passes of
        // queue 2000 in the opaque order. In the transparent order distance comes earlier, so
        // there it follows only the first passes at its own distance of -2.
        if (n == 7)
            appended.Append(RenderPassRecord{n, 1u});
    }
    // The sort works in place, so each call sorts a fresh copy of the appended records. Both
    // orders therefore start from the same input. The result is written as entry and pass, so
    // "7p1" is pass 1 of entry 7.
    auto order = [&](bool opaque) {
        RenderPassRecords records;
        for (uint32_t i = 0; i < appended.Size(); ++i)
            records.Append(appended[i]);
        RenderPassSortScratch scratch;
        if (opaque)
            SortOpaquePassRecords(records, entries, kFirst, scratch);
        else
            SortTransparentPassRecords(records, entries, kFirst, scratch);
        std::vector<std::string> names;
        for (uint32_t i = 0; i < records.Size(); ++i)
            names.push_back(std::to_string(records[i].entryIndex) + "p" + std::to_string(records[i].passWord & 0xFFu));
        return names;
    };
    // Queue, first passes, static batch, material slot (unbatched only),
    // material, pass, nearer first, entry.
    EXPECT_EQ(order(true),
              (Strings{"1p0", "2p0", "5p0", "6p0", "7p0", "4p0", "11p2", "3p0", "0p0", "10p0", "9p0", "7p1", "8p0"}));
    // Queue, farther first, then the same keys as the opaque order.
    EXPECT_EQ(order(false),
              (Strings{"1p0", "4p0", "3p0", "10p0", "7p0", "11p2", "7p1", "2p0", "0p0", "9p0", "5p0", "6p0", "8p0"}));
}

// Random lists against the keys compared one by one: lists whose keys span
// little and lists whose keys span their whole types.
TEST_F(RenderLoopTest, PassRecordsOfRandomListsSortAsTheKeysCompare)
{
    Shader& unlit = MakeShader(kUnlitShader);
    Velto::Material* material = &MakeMaterial(unlit);
    constexpr uint32_t kFirst = 1u << 20;
    // A fixed seed gives the same lists on each run with the same standard library, so a failing
    // round can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round)
    {
        // Even rounds draw keys from a few neighbouring values, so ties are common and the later
        // keys get to decide. Odd rounds use the full range of each type, where a difference taken
        // in the key's own width would overflow.
        const bool wide = round % 2 == 1;
        auto pick = [&](int32_t low, int32_t high) {
            return std::uniform_int_distribution<int32_t>(low, high)(random);
        };
        RenderQueueEntries entries;
        RenderPassRecords appended;
        const int count = pick(2, 300);
        for (int n = 0; n < count; ++n)
        {
            RenderQueueEntry& entry = entries.Append();
            entry = RenderQueueEntry{};
            entry.queue = int16_t(wide ? pick(-32768, 32767) : pick(1999, 2001));
            // The product makes the narrow index zero in five cases out of eight: half from the
            // first factor, and another eighth from the second. Material slots count only at zero,
            // so both kinds of entry turn up often.
            entry.staticBatchIndex = wide ? pick(INT32_MIN, INT32_MAX) : pick(0, 1) * pick(0, 3);
            entry.materialIndex = wide ? pick(INT32_MIN, INT32_MAX) : pick(0, 2);
            entry.material = material;
            entry.materialID = wide ? pick(INT32_MIN, INT32_MAX) : pick(-3, 3);
            // Few distinct distances, so that ties reach the entry index.
            entry.sortDistance = -float(pick(0, 20)) * (wide ? 1000.0f : 0.5f);
            // An entry gets one to three passes. Pass 0 has index 0 and the first-pass bit, and
            // the others multiply their number by 1 to 80, so the highest index is 2 * 80 = 160
            // and still fits the eight bits that are compared. Two passes may end up with equal
            // words; such records are identical, so their order cannot show.
            const uint32_t passes = uint32_t(pick(1, 3));
            for (uint32_t p = 0; p < passes; ++p)
                appended.Append(RenderPassRecord{n, p * uint32_t(pick(1, 80)) | (p == 0 ? kFirst : 0u)});
        }
        for (bool opaque : {true, false})
        {
            SCOPED_TRACE(std::string(wide ? "wide " : "narrow ") + (opaque ? "opaque" : "transparent"));
            std::vector<RenderPassRecord> expected(appended.Data(), appended.Data() + appended.Size());
            // The tuple spells out the key order that the real sorts must reproduce. Distance
            // stands second for the transparent order and next to last for the opaque one. In the
            // place not used it is 0 for all records and so decides nothing.
            auto keys = [&](const RenderPassRecord& r) {
                const RenderQueueEntry& e = entries[uint32_t(r.entryIndex)];
                const bool notFirst = (r.passWord & kFirst) == 0;
                // The material slot counts only outside static batches. Inside one it is replaced
                // by 0, so that the material identifier decides next.
                const int64_t slot = e.staticBatchIndex == 0 ? e.materialIndex : 0;
                // Smaller keys sort first. Negating turns -0.5 and -10 into 0.5 and 10, nearer
                // first, while the transparent order takes them as they are, so that -10, the
                // farther one, leads.
                const float d = opaque ? -e.sortDistance : e.sortDistance;
                return std::make_tuple(e.queue, opaque ? 0.0f : d, notFirst, e.staticBatchIndex, slot, e.materialID,
                                       r.passWord & 0xFFu, opaque ? d : 0.0f, r.entryIndex);
            };
            std::stable_sort(expected.begin(), expected.end(),
                             [&](const RenderPassRecord& a, const RenderPassRecord& b) { return keys(a) < keys(b); });
            RenderPassRecords records;
            for (uint32_t i = 0; i < appended.Size(); ++i)
                records.Append(appended[i]);
            RenderPassSortScratch scratch;
            if (opaque)
                SortOpaquePassRecords(records, entries, kFirst, scratch);
            else
                SortTransparentPassRecords(records, entries, kFirst, scratch);
            ASSERT_EQ(records.Size(), uint32_t(expected.size()));
            // The pass word is compared along with the entry index, as one entry can have several
            // records. The assertions stop at the first difference and print its position, since
            // all later ones may follow from it.
            for (uint32_t i = 0; i < records.Size(); ++i)
            {
                ASSERT_EQ(records[i].entryIndex, expected[i].entryIndex) << i;
                ASSERT_EQ(records[i].passWord, expected[i].passWord) << i;
            }
        }
    }
}

// A distance that is not a number, or infinite either way, is the farthest:
// last in the opaque order, first in the transparent one, and such records
// keep their entry order among themselves whatever the sign bits.
TEST_F(RenderLoopTest, NonFiniteDistancesSortAsTheFarthest)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Velto::Material& material = MakeMaterial(MakeShader(kUnlitShader));
    constexpr uint32_t kFirst = 1u << 20;
    RenderQueueEntries entries;
    RenderPassRecords appended;
    // Entries 0, 2, 4 and 5 are the non-finite ones. Taken as a plain number, +inf would be the
    // nearest of all, and NaN compares false with everything, so a bare float comparison would
    // give no consistent order. The finite entries 1 and 3 show on which side the group falls.
    for (float distance : {nan, -1.0f, inf, -5.0f, -nan, -inf})
    {
        RenderQueueEntry& entry = entries.Append();
        entry = RenderQueueEntry{};
        entry.queue = 2000;
        entry.material = &material;
        entry.sortDistance = distance;
        appended.Append(RenderPassRecord{int32_t(entries.Size() - 1), kFirst});
    }
    // As above, a copy is sorted for each order. Only the entry indices are returned, because each
    // entry has a single pass here.
    auto order = [&](bool opaque) {
        RenderPassRecords records;
        for (uint32_t i = 0; i < appended.Size(); ++i)
            records.Append(appended[i]);
        RenderPassSortScratch scratch;
        if (opaque)
            SortOpaquePassRecords(records, entries, kFirst, scratch);
        else
            SortTransparentPassRecords(records, entries, kFirst, scratch);
        std::vector<int32_t> indices;
        for (uint32_t i = 0; i < records.Size(); ++i)
            indices.push_back(records[i].entryIndex);
        return indices;
    };
    EXPECT_EQ(order(true), (std::vector<int32_t>{1, 3, 0, 2, 4, 5}));
    EXPECT_EQ(order(false), (std::vector<int32_t>{0, 2, 4, 5, 3, 1}));
}

// With no nodes at all the loop must still reach the skybox step between its two lists.
TEST_F(RenderLoopTest, TheSkyboxIsDrawnBetweenTheListsAlsoWhenBothAreEmpty)
{
    Render();
    EXPECT_EQ(DrawLog(), (Strings{"skybox"}));

    // Only with clear flags 1 and a skybox material.
    DrawLog().clear();
    camera->GetSettingsInternal().clearFlags = 2;
    Render();
    // The seam says there is no skybox while the clear flags ask for one, the reverse of the
    // render before. Neither frame may log anything, so one check after both is enough.
    seams.skybox = false;
    camera->GetSettingsInternal().clearFlags = 1;
    Render();
    EXPECT_TRUE(DrawLog().empty());
}

// Renderables are merged into the entry lists by queue. Those up to 2500 run before the skybox and
// the higher ones after it, and at an equal queue the renderable goes first: R2501 comes before
// t2501.
TEST_F(RenderLoopTest, RenderablesRunAtTheirQueueBetweenTheEntries)
{
    Shader& unlit = MakeShader(kUnlitShader);
    AddRenderable(4000);
    AddRenderable(2501);
    AddRenderable(2400);
    // A renderable with a negative queue is run in neither list: "R-5" is missing from each of the
    // three expected logs.
    AddRenderable(-5);
    MakeRenderer("opaque", &MakeMaterial(unlit, 2000));
    Render();
    // No transparent entries: 2400 still runs once, in the opaque list.
    EXPECT_EQ(DrawLog(), (Strings{"opaque/0/P", "R2400", "skybox", "R2501", "R4000"}));

    DrawLog().clear();
    // The node list is not cleared, so the opaque renderer is drawn again next to the two new
    // ones.
    MakeRenderer("t2501", &MakeMaterial(unlit, 2501));
    MakeRenderer("t3000", &MakeMaterial(unlit, 3000));
    Render();
    EXPECT_EQ(DrawLog(), (Strings{"opaque/0/P", "R2400", "skybox", "R2501", "t2501/0/P", "t3000/0/P", "R4000"}));

    // The camera's render may ask for none.
    DrawLog().clear();
    Render(RenderLoop::kPathForward, true);
    EXPECT_EQ(DrawLog(), (Strings{"opaque/0/P", "skybox", "t2501/0/P", "t3000/0/P"}));
}

// Callbacks change the manager's set while the loop is walking it. The walk must go on to the next
// renderable after the current one is removed, and must not run one that was removed before its
// turn.
TEST_F(RenderLoopTest, RenderablesMayRemoveThemselvesAndOthersWhileTheWalkRuns)
{
    Shader& unlit = MakeShader(kUnlitShader);
    MakeRenderer("opaque", &MakeMaterial(unlit, 2000));
    AddRenderable(2400);
    AddRenderable(2400);
    AddRenderable(2501);
    AddRenderable(4000);
    LoggingRenderable& removesItself = *renderables[0];
    LoggingRenderable& removesTheNext = *renderables[1];
    LoggingRenderable& removed = *renderables[2];
    LoggingRenderable& lastRemovesItself = *renderables[3];
    // Only the manager's reference is removed. The fixture still owns the object, so the callback
    // that is running stays alive.
    removesItself.onRender = [&] { manager->RemoveRenderable(&removesItself); };
    removesTheNext.onRender = [&] { manager->RemoveRenderable(&removed); };
    lastRemovesItself.onRender = [&] { manager->RemoveRenderable(&lastRemovesItself); };
    Render();
    EXPECT_EQ(DrawLog(), (Strings{"opaque/0/P", "R2400", "R2400", "skybox", "R4000"}));

    // In the second frame just the second renderable is left. Its callback removes the already
    // removed one again, which has to do no harm.
    DrawLog().clear();
    Render();
    EXPECT_EQ(DrawLog(), (Strings{"opaque/0/P", "R2400", "skybox"}));
    ASSERT_EQ(manager->GetRenderables().size(), 1u);
    EXPECT_EQ(manager->GetRenderables().begin()->second, &removesTheNext);
}

// The loop seams log the vertex-lit calls with the list, its size and the start of its queue
// range. Each list thus has one entry, with the ranges beginning at 0 and at 2501.
TEST_F(RenderLoopTest, EachPathDrawsItsListsThroughItsLoop)
{
    Shader& unlit = MakeShader(kUnlitShader);
    MakeRenderer("opaque", &MakeMaterial(unlit, 2000));
    MakeRenderer("transparent", &MakeMaterial(unlit, 3000));
    Render(RenderLoop::kPathVertexLit);
    EXPECT_EQ(DrawLog(), (Strings{"vertexlit(opaque,1,0)", "skybox", "vertexlit(transparent,1,2501)"}));

    // Deferred cannot happen here: it logs, and only the transparent list is
    // drawn, by the forward loop.
    DrawLog().clear();
    LogCapture log;
    Render(RenderLoop::kPathDeferred);
    EXPECT_EQ(DrawLog(), (Strings{"skybox", "transparent/0/P"}));
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, "Pre-pass rendering loop should never happen on this platform!");
}

// A node flagged as removed must give no entry, and the flag has to be tested before anything is
// read through the node's pointer, which is null here.
TEST_F(RenderLoopTest, ANodeWhoseRendererLeftTheSceneIsSkippedUnread)
{
    Shader& unlit = MakeShader(kUnlitShader);
    Velto::Material& material = MakeMaterial(unlit);
    LoopRenderer& gone = MakeRenderer("gone", &material);
    MakeRenderer("kept", &material);
    gone.visible.flags |= kVisibleNodeRemoved;
    // Its scene node may be gone too: reading it would crash.
    gone.visible.node = nullptr;
    SetRenderMultipleFunction(nullptr);
    Render();
    EXPECT_EQ(camera->GetRenderLoop().GetOpaqueEntries().Size(), 1u);
    EXPECT_EQ(DrawLog(), (Strings{"kept/0/P", "skybox"}));
    // The pointer set to null above is put back, so the renderer goes into TearDown with its
    // visible node as the constructor left it.
    gone.visible.node = &gone.GetSceneNode();
}

TEST_F(RenderLoopTest, ALightmappedObjectOnAVertexLitFallbackDrawsItsVertexLMPass)
{
    Shader& vertexLit = MakeShader(kVertexLitShader);
    Velto::Material& material = MakeMaterial(vertexLit);
    MakeRenderer("plain", &material, 5.0f);
    LoopRenderer& lightmapped = MakeRenderer("mapped", &material, 10.0f);
    // Index 0 is a real lightmap, so it has to select the VertexLM pass. The renderer that was
    // never given an index keeps the Vertex pass, though both share one material.
    lightmapped.SetLightmapIndex(0);
    SetRenderMultipleFunction(nullptr);
    Render();
    EXPECT_EQ(DrawLog(), (Strings{"plain/0/V", "mapped/0/VLM", "skybox"}));
}

// The same material is drawn under both settings, and the tagged pass appears only while the
// current quality level allows soft vegetation. The untagged pass is drawn either way.
TEST_F(RenderLoopTest, APassRequiringSoftVegetationFollowsTheQualityLevel)
{
    Shader& shader = MakeShader(R"(Shader "Soft" { SubShader {
        Pass { Name "SOFT" Tags { "RequireOptions" = "SoftVegetation" } }
        Pass { Name "PLAIN" } } })");
    MakeRenderer("a", &MakeMaterial(shader));
    auto* quality =
        static_cast<QualitySettings*>(Object::CreateByClassID(CLASS_QualitySettings, 0, nullptr, kCreateObjectDefault));
    ManagerTable::Set(kQualitySettings, quality);
    SetRenderMultipleFunction(nullptr);
    for (bool soft : {false, true})
    {
        SCOPED_TRACE(soft);
        // The level is changed in place between two renders of the same parsed shader, so the
        // option must be looked up while rendering and not fixed when the shader is parsed.
        quality->GetLevel(quality->GetCurrentIndex()).softVegetation = soft;
        DrawLog().clear();
        Render();
        const Strings expected = soft ? Strings{"a/0/SOFT", "a/0/PLAIN", "skybox"} : Strings{"a/0/PLAIN", "skybox"};
        EXPECT_EQ(DrawLog(), expected);
    }
    // The table is cleared before the object is destroyed, so that no lookup can return a pointer
    // to a dead manager.
    ManagerTable::Set(kQualitySettings, nullptr);
    Object::Destroy(quality);
}

// The three renderers share a material and differ only in distance. The distances 5, 6 and 7 fix
// the order in which the batch draws them.
TEST_F(RenderLoopTest, EqualDrawStatesShareOneBatch)
{
    Shader& unlit = MakeShader(kUnlitShader);
    Velto::Material& material = MakeMaterial(unlit);
    MakeRenderer("a", &material, 5.0f);
    MakeRenderer("b", &material, 6.0f);
    MakeRenderer("c", &material, 7.0f);
    Render();
    // Each object's light block lies at its own offset; equal content batches.
    EXPECT_EQ(DrawLog(), (Strings{"batch(3)", "a/0/P", "b/0/P", "c/0/P", "skybox"}));
}

TEST_F(RenderLoopTest, EachDrawSeesItsInverseScaleInVeltoScale)
{
    Shader& unlit = MakeShader(kUnlitShader);
    MakeRenderer("a", &MakeMaterial(unlit)).visible.inverseScale = 0.25f;
    Render();
    // The parameters are read after the frame and hold what the last draw set. With one renderer,
    // and a skybox that only logs, that is the draw under test.
    const Vector4f scale = device.GetBuiltinParamValues().GetVectorParam(kShaderVecVeltoScale);
    EXPECT_EQ(scale, Vector4f(0.0f, 0.0f, 0.0f, 0.25f));
}

TEST_F(RenderLoopTest, CustomPropertiesFlushTheBatch)
{
    Shader& unlit = MakeShader(kUnlitShader);
    Velto::Material& material = MakeMaterial(unlit);
    MakeRenderer("a", &material, 5.0f);
    // Its ApplyCustomProperties returns true, which is the only difference between the three.
    // Without it they would be logged as "batch(3)", as equal draw states are.
    MakeRenderer("b", &material, 6.0f).customProperties = true;
    MakeRenderer("c", &material, 7.0f);
    Render();
    // b flushes a before its own draw, and forgets the material, so c starts afresh.
    EXPECT_EQ(DrawLog(), (Strings{"a/0/P", "b/0/P", "c/0/P", "skybox"}));
}

// Each case changes one property of an otherwise equal pair and looks for the "batch(2)" line. The
// draws themselves must come out in the same order whether or not they share a batch.
TEST_F(RenderLoopTest, BatchesSplitOnTransformTypeInverseScaleAndLightmapTiling)
{
    Shader& unlit = MakeShader(kUnlitShader);
    Velto::Material& material = MakeMaterial(unlit);
    struct Case
    {
        const char* what;
        void (*change)(LoopRenderer& a, LoopRenderer& b);
        bool batched;
    };
    // The renderers start with transform type 2 and no static batch. A scale that differs by about
    // 5e-7 still counts as equal, while 0.5 does not. A different lightmap tiling splits the batch
    // unless both renderers carry a static batch index.
    const Case cases[] = {
        {"equal", [](LoopRenderer&, LoopRenderer&) {}, true},
        {"transform type", [](LoopRenderer&, LoopRenderer& b) { b.visible.transformType = 4; }, false},
        {"scale within 1e-6", [](LoopRenderer&, LoopRenderer& b) { b.visible.inverseScale = 1.0000005f; }, true},
        {"scale apart", [](LoopRenderer&, LoopRenderer& b) { b.visible.inverseScale = 0.5f; }, false},
        {"tiling", [](LoopRenderer&, LoopRenderer& b) { b.SetLightmapTilingOffset(Vector4f(2, 2, 0, 0)); }, false},
        {"tiling, both statically batched",
         [](LoopRenderer& a, LoopRenderer& b) {
             a.staticBatchIndex = b.staticBatchIndex = 1;
             b.SetLightmapTilingOffset(Vector4f(2, 2, 0, 0));
         },
         true},
        {"lightmap index", [](LoopRenderer&, LoopRenderer& b) { b.SetLightmapIndex(3); }, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The previous pair shares this material and would join the batch, so its nodes are taken
        // out of the list before a new pair is made.
        nodes.clear();
        DrawLog().clear();
        LoopRenderer& a = MakeRenderer("a", &material, 5.0f);
        LoopRenderer& b = MakeRenderer("b", &material, 6.0f);
        c.change(a, b);
        Render();
        const Strings expected =
            c.batched ? Strings{"batch(2)", "a/0/P", "b/0/P", "skybox"} : Strings{"a/0/P", "b/0/P", "skybox"};
        EXPECT_EQ(DrawLog(), expected);
    }
}

// The level's render settings (and so its lights), a quality level with a
// pixel light limit, and directional lights on their own game objects.
class LitRenderLoopTest : public RenderLoopTest
{
protected:
    // The settings objects are registered in the manager table before any light is made. The
    // multi-draw is switched off again after the base set-up installed it, so a test that wants
    // batch lines has to set it itself.
    void SetUp() override
    {
        RenderLoopTest::SetUp();
        Prismal::InitializeGlobalProperties();
        settings = static_cast<RenderSettings*>(
            Object::CreateByClassID(CLASS_RenderSettings, 0, nullptr, kCreateObjectDefault));
        settings->ResetToDefaults();
        ManagerTable::Set(kRenderSettings, settings);
        quality = static_cast<QualitySettings*>(
            Object::CreateByClassID(CLASS_QualitySettings, 0, nullptr, kCreateObjectDefault));
        ManagerTable::Set(kQualitySettings, quality);
        // The enabled keywords are global state, so they are cleared to keep an earlier test from
        // influencing which shader variants are used.
        SetEnabledShaderKeywords(0);
        SetRenderMultipleFunction(nullptr);
    }
    // This undoes SetUp in reverse. The lights go while the render settings are still registered,
    // each manager leaves the table before it is destroyed, and the base fixture, which destroys
    // the materials and shaders, comes last.
    void TearDown() override
    {
        // Instance identifiers are kept instead of pointers. An object that a test has already
        // destroyed resolves to null and is skipped.
        for (int32_t id : lightObjects)
            if (Velto::GameObject* gameObject = PPtr<Velto::GameObject>(id).Get())
                DestroyGameObjectHierarchy(*gameObject);
        ManagerTable::Set(kQualitySettings, nullptr);
        Object::Destroy(quality);
        ManagerTable::Set(kRenderSettings, nullptr);
        Object::Destroy(settings);
        Prismal::CleanupGlobalProperties();
        RenderLoopTest::TearDown();
    }
    // Only the current quality level is changed, so the limit has to be set again if a test
    // switches levels.
    void SetPixelLightLimit(int32_t count) { quality->GetLevel(quality->GetCurrentIndex()).pixelLightCount = count; }
    // A white directional light; importance is its intensity.
    Light& MakeDirectionalLight(float intensity)
    {
        // The component list ends with a null pointer.
        static const char* const kComponents[] = {"Transform", nullptr};
        Velto::GameObject* gameObject = CreateGameObjectWithComponents("light", kComponents);
        lightObjects.push_back(gameObject->GetInstanceID());
        auto* light = static_cast<Light*>(Object::CreateByClassID(CLASS_Light, 0, nullptr, kCreateObjectDefault));
        light->ResetToDefaults();
        light->SetType(kLightDirectional);
        light->SetIntensity(intensity);
        gameObject->AddComponentInternal(light);
        // Type and intensity are set, and the light is attached to its game object, before
        // AfterLoad is called, so it is complete by then.
        light->AfterLoad(0);
        return *light;
    }
    // A white point light at `position`, placed before it joins the light list.
    Light& MakePointLight(const Vector3f& position, float range)
    {
        static const char* const kComponents[] = {"Transform", nullptr};
        Velto::GameObject* gameObject = CreateGameObjectWithComponents("light", kComponents);
        lightObjects.push_back(gameObject->GetInstanceID());
        gameObject->QueryComponent<Transform>()->SetLocalPosition(position);
        auto* light = static_cast<Light*>(Object::CreateByClassID(CLASS_Light, 0, nullptr, kCreateObjectDefault));
        light->ResetToDefaults();
        light->SetType(kLightPoint);
        light->SetRange(range);
        gameObject->AddComponentInternal(light);
        light->AfterLoad(0);
        return *light;
    }
    // Pass set-ups since the device's pass log was last cleared.
    int PassSetUps() const
    {
        // Each pass set-up is counted by its one SetRasterState call in the device's log. The
        // count is meaningful only if passCalls was cleared before the render and recording is on.
        return int(std::count(device.passCalls.begin(), device.passCalls.end(), std::string("SetRasterState")));
    }
    // This returns the light block of an entry of the last render. The index follows the order in
    // which the nodes were listed, not the order of drawing. Blocks are found by byte offset in a
    // shared buffer, so the reference should not be used after another Render.
    const ForwardLightsBlock& BlockOf(uint32_t entry)
    {
        ForwardShaderRenderLoop& loop = camera->GetRenderLoop().GetForwardLoop();
        return *loop.GetLightBlocks().At<ForwardLightsBlock>(size_t(loop.GetEntryData()[entry].lightBlockOffset));
    }

    RenderSettings* settings = nullptr;
    QualitySettings* quality = nullptr;
    std::vector<int32_t> lightObjects;
};

TEST_F(LitRenderLoopTest, AmbientAndTheMainLightAloneGiveOneDraw)
{
    SetPixelLightLimit(4);
    Light& sun = MakeDirectionalLight(1.0f);
    MakeRenderer("a", &MakeMaterial(MakeShader(kForwardShader)));
    Render();
    EXPECT_EQ(DrawLog(), (Strings{"a/0/BASE", "skybox"}));
    EXPECT_EQ(BlockOf(0).mainLight, &sun);
    // The single light is drawn by the base pass as the main light and does not count as additive,
    // so no ADD draw appears, although the limit of 4 leaves room for more.
    EXPECT_EQ(BlockOf(0).addLightCount, 0);
    // The base pass was set up with the main light: it shines down its -z.
    EXPECT_EQ(device.GetBuiltinParamValues().GetVectorParam(kShaderVecWorldSpaceLightPos0),
              Vector4f(0.0f, 0.0f, -1.0f, 0.0f));
}

TEST_F(LitRenderLoopTest, EachAdditiveLightDrawsTheAdditivePassOnceTheLastWithItsBlend)
{
    // The brightest is the main light; the next three are per-pixel within
    // the limit of 3, the last of them blending towards the fifth.
    SetPixelLightLimit(3);
    for (float intensity : {0.9f, 0.8f, 0.6f, 0.5f, 0.3f})
        MakeDirectionalLight(intensity);
    Velto::Material& material = MakeMaterial(MakeShader(kForwardShader));
    LoopRenderer& a = MakeRenderer("a", &material, 5.0f);
    LoopRenderer& b = MakeRenderer("b", &material, 6.0f);
    Render();
    const ForwardLightsBlock& block = BlockOf(0);
    ASSERT_EQ(block.addLightCount, 3);
    const float blend = block.lastAddLightBlend;
    EXPECT_GT(blend, 0.01f);
    EXPECT_LT(blend, 0.99f);
    // Several passes per object: nothing batches; the additive draws are the loop's own.
    EXPECT_EQ(DrawLog(), (Strings{"a/0/BASE", "b/0/BASE", "a/0/ADD!", "a/0/ADD!", "a/0/ADD!", "b/0/ADD!", "b/0/ADD!",
                                  "b/0/ADD!", "skybox"}));
    // The count is asserted first because the next lines index the vector. The lights are white,
    // so the recorded x component is the intensity itself, and only the last one is scaled by the
    // blend.
    ASSERT_EQ(a.addColors.size(), 3u);
    EXPECT_FLOAT_EQ(a.addColors[0], 0.8f);
    EXPECT_FLOAT_EQ(a.addColors[1], 0.6f);
    EXPECT_FLOAT_EQ(a.addColors[2], 0.5f * blend);
    EXPECT_EQ(b.addColors.size(), 3u);
}

// A limit of 1 leaves one additive light besides the main one, so each object has two passes. That
// alone keeps the base draws apart until both objects are in a static batch.
TEST_F(LitRenderLoopTest, ObjectsWithSeveralPassesDoNotBatchButStaticBatchesDo)
{
    SetPixelLightLimit(1);
    MakeDirectionalLight(1.0f);
    MakeDirectionalLight(0.5f);
    SetRenderMultipleFunction(&LogBatch);
    Velto::Material& material = MakeMaterial(MakeShader(kForwardShader));
    LoopRenderer& a = MakeRenderer("a", &material, 5.0f);
    LoopRenderer& b = MakeRenderer("b", &material, 6.0f);
    Render();
    EXPECT_EQ(DrawLog(), (Strings{"a/0/BASE", "b/0/BASE", "a/0/ADD!", "b/0/ADD!", "skybox"}));

    DrawLog().clear();
    // With a shared static batch index the base passes are drawn as a batch. The additive draws
    // still go through the loop one by one, which their "!" shows.
    a.staticBatchIndex = b.staticBatchIndex = 1;
    Render();
    EXPECT_EQ(DrawLog(), (Strings{"batch(2)", "a/0/BASE", "b/0/BASE", "a/0/ADD!", "b/0/ADD!", "skybox"}));
}

// No multi-draw is installed, so the log looks the same in all cases and only the number of pass
// set-ups shows whether state was reused between draws.
TEST_F(LitRenderLoopTest, ARunOfEqualDrawStatesSetsItsPassUpOnce)
{
    SetPixelLightLimit(4);
    Light& sun = MakeDirectionalLight(1.0f);
    Velto::Material& material = MakeMaterial(MakeShader(kForwardShader));
    struct Case
    {
        const char* what;
        void (*change)(LoopRenderer& b, Light& sun);
        int setUps;
    };
    // Three equal objects need one set-up. A change to the middle one costs three: one for a, one
    // for b, and one more for c, because the state of a has been replaced by then.
    const Case cases[] = {
        {"equal", [](LoopRenderer&, Light&) {}, 1},
        {"scale apart", [](LoopRenderer& b, Light&) { b.visible.inverseScale = 0.5f; }, 3},
        {"another light block",
         [](LoopRenderer& b, Light& s) {
             // The mask leaves out layer 3 and b is moved there, so b loses the main light and
             // gets a light block with different content from that of a and c.
             s.SetCullingMask(~(1u << 3));
             b.layer = 3;
         },
         3},
        {"custom properties", [](LoopRenderer& b, Light&) { b.customProperties = true; }, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        nodes.clear();
        // One case narrows the mask and the light outlives the cases, so it is set back to all
        // layers before each of them.
        sun.SetCullingMask(0xFFFFFFFFu);
        MakeRenderer("a", &material, 5.0f);
        LoopRenderer& b = MakeRenderer("b", &material, 6.0f);
        MakeRenderer("c", &material, 7.0f);
        c.change(b, sun);
        device.passCalls.clear();
        DrawLog().clear();
        Render();
        EXPECT_EQ(PassSetUps(), c.setUps);
        EXPECT_EQ(DrawLog(), (Strings{"a/0/BASE", "b/0/BASE", "c/0/BASE", "skybox"}));
    }
}

// Blocks are shared or separate depending on which lights reach an object. The first part
// separates b by its layer alone, the second separates a by its position.
TEST_F(LitRenderLoopTest, ObjectsGetTheBlocksOfTheirLayersAndPlaces)
{
    SetPixelLightLimit(4);
    Light& sun = MakeDirectionalLight(1.0f);
    sun.SetCullingMask(~(1u << 3));
    Velto::Material& material = MakeMaterial(MakeShader(kForwardShader));
    MakeRenderer("a", &material, 5.0f);
    MakeRenderer("b", &material, 10.0f).layer = 3;
    MakeRenderer("c", &material, 15.0f);
    Render();
    EXPECT_EQ(BlockOf(0).mainLight, &sun);
    EXPECT_EQ(BlockOf(1).mainLight, nullptr);
    EXPECT_EQ(BlockOf(2).mainLight, &sun);

    // A point light reaches a alone: each object has a block of its own.
    MakePointLight(Vector3f(0.0f, 0.0f, -5.0f), 1.5f);
    Render();
    // The sun is still the main light of a, so the point light comes in as an additive one. With a
    // range of 1.5 around z = -5 it covers a, while the centres of b and c lie 5 and 10 units
    // away.
    EXPECT_EQ(BlockOf(0).addLightCount, 1);
    EXPECT_EQ(BlockOf(1).addLightCount, 0);
    EXPECT_EQ(BlockOf(2).addLightCount, 0);
}

size_t gBatchCount = 0;
// This draws the instances as LogBatch does but only counts the batch, as building log strings
// could allocate and spoil the measurement.
void CountBatch(const BatchInstance* instances, size_t count, const ChannelAssigns& channels)
{
    ++gBatchCount;
    for (size_t i = 0; i < count; ++i)
        instances[i].renderer->DrawSubMesh(instances[i].subMeshIndex, channels);
}

// Two frames let the arrays grow and the next two are measured. The allocation count covers what
// the counter sees, and the data pointers taken in between show that the other arrays were not
// moved.
TEST_F(RenderLoopTest, FramesOf500RenderersAllocateNothingOnceTheArraysHaveGrown)
{
    Shader& forward = MakeShader(kForwardShader);
    Shader& unlit = MakeShader(kUnlitShader);
    Velto::Material* materials[] = {&MakeMaterial(forward, 2000), &MakeMaterial(unlit, 2000),
                                    &MakeMaterial(unlit, 3000)};
    for (int i = 0; i < 500; ++i)
    {
        LoopRenderer& renderer = MakeRenderer("r", materials[i % 3], 5.0f + float(i % 17));
        // A quiet renderer counts its draws without building a log string, so the test's own
        // logging adds no allocations to the measured frames.
        renderer.quiet = true;
        // Ten of the 500 renderers, at 0, 50 and so on up to 450, get another transform type.
        // Batches therefore break now and then, and the frames also go through that path.
        renderer.visible.transformType = i % 50 == 0 ? 4 : 2;
    }
    AddRenderable(2400);
    AddRenderable(3500);
    // Recording would append to the device's call list with each pass set-up and show up as
    // allocations.
    device.recordPassCalls = false;
    SetRenderMultipleFunction(&CountBatch);
    RenderLoop& loop = camera->GetRenderLoop();
    ForwardShaderRenderLoop& forwardLoop = loop.GetForwardLoop();
    Render();
    Render();
    const RenderQueueEntry* opaque = loop.GetOpaqueEntries().Data();
    const RenderQueueEntry* transparent = loop.GetTransparentEntries().Data();
    const RenderPassRecord* passes = forwardLoop.GetPassRecords().Data();
    const uint8_t* blocks = forwardLoop.GetLightBlocks().GetData();
    // Clearing keeps the vector's capacity. The two frames before pushed six short strings and the
    // two measured ones push six again, so the log does not have to grow while allocations are
    // counted.
    DrawLog().clear();
    gBatchCount = 0;
    size_t allocations = 0;
    {
        // The scope counts from here to the end of the block, so the checks that follow are not
        // part of the measurement.
        allocation_counter::Scope counting;
        Render();
        Render();
        allocations = counting.Count();
    }
    EXPECT_EQ(allocations, 0u);
    // Memory the counter cannot see (malloc'd arrays) stays where it was.
    EXPECT_EQ(loop.GetOpaqueEntries().Data(), opaque);
    EXPECT_EQ(loop.GetTransparentEntries().Data(), transparent);
    EXPECT_EQ(forwardLoop.GetPassRecords().Data(), passes);
    EXPECT_EQ(forwardLoop.GetLightBlocks().GetData(), blocks);
    // Everything was drawn, in few batches.
    int draws = 0;
    for (auto& renderer : renderers)
        draws += renderer->drawCount;
    // The draw counts include the two warm-up frames. There are no lights, so the forward material
    // draws only its base pass, and each renderer draws once per frame: 4 * 500 = 2000.
    EXPECT_EQ(draws, 4 * 500);
    EXPECT_GT(gBatchCount, 0u);
    // The batch count was reset after the warm-up, so it covers two frames and allows fewer than
    // 40 batches for each on average.
    EXPECT_LT(gBatchCount, 2u * 40u);
    EXPECT_EQ(DrawLog(), (Strings{"R2400", "skybox", "R3500", "R2400", "skybox", "R3500"}));
}

// Two blocks in one buffer, compared as the loop compares draw states.
// Renderers of three layouts for the cast: no batchable side, and the
// batchable side after or before the renderer in the object.
class PlainRenderer : public BaseRenderer
{
public:
    PlainRenderer() : BaseRenderer(0) {}
    void Render(int32_t, const ChannelAssigns&) override {}
    void GetWorldPositionAndRotation(Vector3f&, Quaternionf&) const override {}
    void GetWorldMatrixAndInverse(Matrix4x4f&, Matrix4x4f&) const override {}
    void GetWorldMatrix(Matrix4x4f&) const override {}
    void GetWorldAABB(AABB&) const override {}
    void GetLocalAABB(AABB&) const override {}
    void UpdateVisibleNode(VisibleNode&, uint32_t) override {}
    int32_t GetLayer() const override { return 0; }
    int32_t GetMaterialCount() const override { return 0; }
    PPtr<Velto::Material> GetMaterial(int32_t) const override { return {}; }
};

// The batchable base is declared first, so on the common ABIs it lies in front of the renderer
// base and the cast has to step back. The renderer type is the same as LoopRenderer's, so that
// number cannot tell the two layouts apart.
class BatchableFirstRenderer final : public BatchableRenderer, public PlainRenderer
{
public:
    int GetRendererType() const override { return kRendererTypeMesh; }
    void DrawSubMesh(int, const ChannelAssigns&) override {}
};

TEST(BatchableRendererCast, EachRendererGetsWhatDynamicCastGives)
{
    PlainRenderer plain[2];
    LoopRenderer after[2] = {LoopRenderer("a"), LoopRenderer("b")};
    BatchableFirstRenderer before[2];
    // Runs of one type and changes between every pair of types.
    BaseRenderer* renderers[] = {&after[0], &after[1],  &plain[0], &plain[1], &before[0],
                                 &after[0], &before[1], &plain[0], &after[1], &before[0]};
    // One cast object serves the whole sequence, so whatever it remembers from one renderer is
    // still there for the next. The result must match dynamic_cast each time, including null for
    // the plain renderers.
    BatchableRendererCast cast;
    for (BaseRenderer* renderer : renderers)
        EXPECT_EQ(cast(*renderer), dynamic_cast<BatchableRenderer*>(renderer));
}

// Two blocks with equal content are built in one buffer and one property of the second is changed.
// The comparison must report a difference exactly where the content differs, although the offsets
// differ in each case.
TEST(ForwardDrawState, LightBlocksCompareByContent)
{
    struct Case
    {
        const char* what;
        void (*change)(ForwardLightsBlock& b);
        bool same;
    };
    // The spherical harmonics are compared exactly, so one step of one float is a difference. The
    // blends allow a small tolerance: 5e-7 apart is the same, 1e-5 is not. Moving the counts from
    // 1 and 1 to 0 and 2 keeps the total and the pointers, so only the split between the two kinds
    // can tell them apart.
    const Case cases[] = {
        {"equal", [](ForwardLightsBlock&) {}, true},
        {"one SH float, one step", [](ForwardLightsBlock& b) { b.sh[8][2] = std::nextafter(b.sh[8][2], 10.0f); },
         false},
        {"additive blend within 1e-6", [](ForwardLightsBlock& b) { b.lastAddLightBlend += 5e-7f; }, true},
        {"additive blend apart", [](ForwardLightsBlock& b) { b.lastAddLightBlend += 1e-5f; }, false},
        {"vertex blend apart", [](ForwardLightsBlock& b) { b.lastVertexLightBlend += 1e-5f; }, false},
        {"light order",
         [](ForwardLightsBlock& b) {
             std::swap(const_cast<Light**>(b.GetLights())[0], const_cast<Light**>(b.GetLights())[1]);
         },
         false},
        {"counts moved", [](ForwardLightsBlock& b) { b.addLightCount = 0, b.vertexLightCount = 2; }, false},
        {"main light", [](ForwardLightsBlock& b) { b.mainLight = nullptr; }, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        GrowableByteBuffer buffer;
        // A block is followed directly by its light pointers, here one additive and one vertex
        // light.
        const size_t size = sizeof(ForwardLightsBlock) + 2 * sizeof(Light*);
        // Something in front, so the two blocks lie at different offsets.
        buffer.Append(16);
        size_t offsets[2];
        for (size_t& offset : offsets)
        {
            // The offset is taken before the append and is what gets stored. Growing the buffer
            // for the second block may move the first, so the pointer from Append is used only
            // until the next append.
            offset = buffer.GetSize();
            auto* block = static_cast<ForwardLightsBlock*>(buffer.Append(size));
            for (int k = 0; k < 9; ++k)
                for (int ch = 0; ch < 3; ++ch)
                    block->sh[k][ch] = 0.25f * float(k) + float(ch);
            // No light exists at these addresses. They can only be compared as pointer values, and
            // following one would crash the test.
            block->mainLight = reinterpret_cast<Light*>(uintptr_t(0x1000));
            block->addLightCount = 1;
            block->vertexLightCount = 1;
            block->lastAddLightBlend = 0.5f;
            block->lastVertexLightBlend = 0.75f;
            Light** lights = const_cast<Light**>(block->GetLights());
            lights[0] = reinterpret_cast<Light*>(uintptr_t(0x2000));
            lights[1] = reinterpret_cast<Light*>(uintptr_t(0x3000));
        }
        // The change is made after both appends, when the buffer no longer moves, and only to the
        // second block.
        c.change(*buffer.At<ForwardLightsBlock>(offsets[1]));
        ForwardShaderRenderLoop::DrawState a;
        a.lightBlockOffset = int32_t(offsets[0]);
        // The second state is a copy of the first except for the offset, so the result depends on
        // the content of the blocks alone.
        ForwardShaderRenderLoop::DrawState b = a;
        b.lightBlockOffset = int32_t(offsets[1]);
        EXPECT_EQ(ForwardShaderRenderLoop::SameDrawState(a, b, buffer), c.same);
    }
}
} // namespace
} // namespace camera_tests
