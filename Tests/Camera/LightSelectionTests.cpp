// Per-object light selection: the forward assignment (main, additive, vertex
// and SH lights with the split of the last per-pixel light), the spatial
// tests in the object's own space, and the light list's slots and main light.

#include "Runtime/Shaders/GraphicsCaps.h"
#include "Tests/Camera/LightTestSupport.h"
#include "Tests/Common/AllocationCounter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace light_tests
{
namespace
{
// The square root of 4 pi. The first SH basis function is the constant 1 / sqrt(4 pi), so a flat
// colour has to be multiplied by this to become its coefficient.
constexpr float kSqrtFourPi = 3.5449078f;

// A copy of one ForwardLightsBlock with its light pointers turned into indices into the fixture's
// made list, so that a whole assignment can be compared by value with a SelectionCase.
struct ForwardResult
{
    int main = -1;
    std::vector<int> additive;
    std::vector<int> vertex;
    float lastAddBlend = 0.0f;
    float lastVertexBlend = 0.0f;
    // Derived from the coefficients after the first: flat ambient light fills only the first, so a
    // non-zero value further on means that a light was put into SH.
    bool shLights = false;
    float sh0[3] = {};
};

// One row of the assignment table: the scene to build, then the result expected from it. Rows name
// only what differs from the defaults, and designated initialisers must keep the order in which
// the members are declared here.
struct SelectionCase
{
    const char* name;
    std::vector<LightSpec> lights = {};
    int pixelLightLimit = 4;
    bool lightmapped = false;
    bool vertexLit = false;
    int maxVertexLights = 8;
    int objectLayer = 0;
    // Expected:
    int main = -1;
    std::vector<int> additive = {};
    std::vector<int> vertex = {};
    // A blend of 1 means that the last light in the list counts in full, so rows without a split
    // or a fade leave both blends out.
    float lastAddBlend = 1.0f;
    float lastVertexBlend = 1.0f;
    bool shLights = false;
};

LightSpec Point(float intensity, int32_t mode = kLightRenderModeAuto)
{
    LightSpec spec;
    spec.type = kLightPoint;
    spec.intensity = intensity;
    spec.renderMode = mode;
    return spec;
}

// Turned 50 degrees about x, the light shines forward and down. The mask has one bit per layer, so
// the default reaches every layer.
LightSpec Directional(float intensity, uint32_t cullingMask = 0xFFFFFFFFu)
{
    LightSpec spec;
    spec.type = kLightDirectional;
    spec.intensity = intensity;
    spec.rotation = Degrees(Vector3f(1.0f, 0.0f, 0.0f), 50.0f);
    spec.cullingMask = cullingMask;
    return spec;
}

std::vector<LightSpec> PointLights(std::initializer_list<float> intensities)
{
    std::vector<LightSpec> lights;
    for (float intensity : intensities)
        lights.push_back(Point(intensity));
    return lights;
}

// Holds the lights of the running test in creation order and the two buffers that selection writes
// to: blocks receives the finished results, scratch the candidates while they are being sorted
// out. Tests compare lights by their place in made, so lights have to be added there in the order
// that the expected indices assume.
class LightSelectionTest : public LightTest
{
protected:
    // Gives -2 for a light that is not in made, which keeps a stray pointer apart from the -1 that
    // RunForward uses for no main light.
    int IndexOf(const Light* light) const
    {
        for (size_t i = 0; i < made.size(); ++i)
            if (made[i] == light)
                return int(i);
        return -2;
    }

    ForwardResult RunForward(const LitObject& object, bool lightmapped, bool vertexLit, int limit,
                             const ColorRGBAf& ambient)
    {
        // The result is found by offset, because blocks is not rewound here and earlier results
        // may still lie in front of it. The offset is turned into a pointer only after the call
        // has finished writing to the buffer.
        const size_t offset =
            Manager().FindForwardLights(object.visible, lightmapped, vertexLit, limit, false, ambient, blocks, scratch);
        // FindForwardLights must give back the working space it took. GatherLightCandidates, in
        // contrast, leaves its candidates in scratch, and its callers rewind.
        EXPECT_EQ(scratch.GetSize(), 0u);
        const auto& block = *blocks.At<ForwardLightsBlock>(offset);
        ForwardResult result;
        result.main = block.mainLight ? IndexOf(block.mainLight) : -1;
        for (int i = 0; i < block.addLightCount; ++i)
            result.additive.push_back(IndexOf(block.GetLights()[i]));
        // A light split between per-pixel and vertex lighting is in both lists, so the same index
        // can appear in additive and in vertex.
        for (int i = 0; i < block.vertexLightCount; ++i)
            result.vertex.push_back(IndexOf(block.GetVertexLights()[i]));
        result.lastAddBlend = block.lastAddLightBlend;
        result.lastVertexBlend = block.lastVertexLightBlend;
        for (int k = 1; k < 9; ++k)
            for (int c = 0; c < 3; ++c)
                result.shLights = result.shLights || block.sh[k][c] != 0.0f;
        for (int c = 0; c < 3; ++c)
            result.sh0[c] = block.sh[0][c];
        return result;
    }

    std::vector<Light*> made;
    GrowableByteBuffer blocks;
    GrowableByteBuffer scratch;
};

// Lights stand at the object's centre, so a light's importance is its
// intensity (white, no falloff) plus its render-mode bonus.
TEST_F(LightSelectionTest, ForwardAssignmentFollowsImportanceLimitsAndModes)
{
    // The blend is (own - next) / (previous - next + 0.001), taken from the importances of the
    // light and its two neighbours. Here it is 1 / 2.001 = 0.49975. The small term keeps the
    // division defined when both neighbours are equal.
    const float splitT = (3.0f - 2.0f) / (4.0f - 2.0f + 0.001f);
    // Expected numbers are positions in the row's lights. With intensities 4, 3, 2, 1 and a limit
    // of 2, lights 0 and 1 are additive, and light 1 is shared with the vertex list because 4 and
    // 2 stand on either side of it. With a limit of 1 the only additive light has no stronger
    // neighbour, so it stays whole. The forward rows never expect more than four vertex lights,
    // and a split light takes one of those places.
    const std::vector<SelectionCase> cases = {
        {.name = "no lights"},
        {.name = "two directional: the brighter is main, the other additive",
         .lights = {Directional(1.0f), Directional(2.0f)},
         .pixelLightLimit = 1,
         .main = 1,
         .additive = {0}},
        {.name = "two directional, no pixel lights: the other goes to SH",
         .lights = {Directional(1.0f), Directional(2.0f)},
         .pixelLightLimit = 0,
         .main = 1,
         .shLights = true},
        {.name = "the main light must reach the object's layer",
         .lights = {Directional(1.0f), Directional(2.0f, ~(1u << 3))},
         .pixelLightLimit = 1,
         .objectLayer = 3,
         .main = 0},
        {.name = "limit 1, three point lights: one additive without blend, two vertex",
         .lights = PointLights({2.0f, 3.0f, 1.0f}),
         .pixelLightLimit = 1,
         .additive = {1},
         .vertex = {0, 2}},
        {.name = "limit 2, four point lights: the second is split by t",
         .lights = PointLights({4.0f, 3.0f, 2.0f, 1.0f}),
         .pixelLightLimit = 2,
         .additive = {0, 1},
         .vertex = {1, 2, 3},
         .lastAddBlend = splitT},
        {.name = "a fifth vertex light goes to SH; the fourth fades towards it",
         .lights = PointLights({5.0f, 4.0f, 3.0f, 2.0f, 1.0f}),
         .pixelLightLimit = 0,
         .vertex = {0, 1, 2, 3},
         .lastVertexBlend = (2.0f - 1.0f) / (3.0f - 1.0f + 0.001f),
         .shLights = true},
        // The main light and the lights sent to SH are candidates too: the
        // last vertex light's blend is read around that light's own place.
        {.name = "after a main light, the last vertex light fades towards the one in SH",
         .lights = {Directional(20.0f), Point(8.0f), Point(6.0f), Point(5.0f), Point(3.0f), Point(1.0f)},
         .pixelLightLimit = 0,
         .main = 0,
         .vertex = {1, 2, 3, 4},
         .lastVertexBlend = (3.0f - 1.0f) / (5.0f - 1.0f + 0.001f),
         .shLights = true},
        {.name = "a directional light in SH between the vertex lights leaves the last one whole",
         .lights = {Directional(20.0f), Point(8.0f), Point(6.0f), Directional(5.5f), Point(4.0f)},
         .pixelLightLimit = 0,
         .main = 0,
         .vertex = {1, 2, 4},
         .shLights = true},
        {.name = "after a main light, a split pushes the last vertex light off",
         .lights = {Directional(20.0f), Point(9.0f), Point(8.0f), Point(7.0f), Point(6.0f), Point(4.0f), Point(1.0f)},
         .pixelLightLimit = 2,
         .main = 0,
         .additive = {1, 2},
         .vertex = {2, 3, 4, 5},
         .lastAddBlend = (8.0f - 7.0f) / (9.0f - 7.0f + 0.001f),
         .lastVertexBlend = (4.0f - 1.0f) / (6.0f - 1.0f + 0.001f)},
        {.name = "render mode 1 is additive even past the limit",
         .lights = {Point(1.0f, kLightRenderModeImportant), Point(5.0f)},
         .pixelLightLimit = 0,
         .additive = {0},
         .vertex = {1}},
        {.name = "render mode 2 is never additive",
         .lights = {Point(5.0f, kLightRenderModeNotImportant), Point(1.0f)},
         .pixelLightLimit = 4,
         .additive = {1},
         .vertex = {0}},
        {.name = "a lightmapped object gets no vertex or SH lights",
         .lights = {Point(3.0f), Point(2.0f), Point(1.0f), Directional(0.5f), Directional(0.25f)},
         .pixelLightLimit = 1,
         .lightmapped = true,
         .main = 3,
         .additive = {0}},
        {.name = "vertex-lit: at most eight, in importance order",
         .lights = PointLights({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
         .vertexLit = true,
         .vertex = {9, 8, 7, 6, 5, 4, 3, 2}},
        {.name = "vertex-lit: four on a device with four lights",
         .lights = PointLights({1, 2, 3, 4, 5, 6}),
         .vertexLit = true,
         .maxVertexLights = 4,
         .vertex = {5, 4, 3, 2}},
    };

    // Three different channel values, so that a swapped or repeated channel would show in the
    // first SH coefficient.
    const ColorRGBAf ambient(0.2f, 0.4f, 0.6f, 1.0f);
    for (const SelectionCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Lights of the row before would still be in the light list and compete as candidates, so
        // they are destroyed before the new ones are made. Clearing made restarts the indices at
        // 0.
        for (Light* light : made)
            DestroyGameObjectHierarchy(*light->GetGameObject());
        made.clear();
        for (const LightSpec& spec : c.lights)
            made.push_back(&MakeLight(spec));
        // Set for each row, since the caps are shared state and a row with four lights would
        // otherwise limit the rows after it.
        GetGraphicsCaps().maxVertexLights = c.maxVertexLights;
        LitObject object;
        object.renderer.layer = c.objectLayer;

        const ForwardResult result = RunForward(object, c.lightmapped, c.vertexLit, c.pixelLightLimit, ambient);
        EXPECT_EQ(result.main, c.main);
        EXPECT_EQ(result.additive, c.additive);
        EXPECT_EQ(result.vertex, c.vertex);
        EXPECT_FLOAT_EQ(result.lastAddBlend, c.lastAddBlend);
        EXPECT_FLOAT_EQ(result.lastVertexBlend, c.lastVertexBlend);
        EXPECT_EQ(result.shLights, c.shLights);
        // A light in SH adds to the first coefficient as well, so the plain ambient value can be
        // expected only when there is none. Vertex-lit rows are left out of this check.
        if (!c.shLights && !c.vertexLit)
        {
            // For red this is 0.2 x 3.5449 = 0.709.
            EXPECT_FLOAT_EQ(result.sh0[0], 0.2f * kSqrtFourPi);
            EXPECT_FLOAT_EQ(result.sh0[1], 0.4f * kSqrtFourPi);
            EXPECT_FLOAT_EQ(result.sh0[2], 0.6f * kSqrtFourPi);
        }
    }
}

// The fifth argument turns the additive pass off. It overrides both the limit of 4 and the
// important render mode, which makes a light additive even at a limit of 0 in the table above.
TEST_F(LightSelectionTest, NoAdditivePassSendsEveryLightToVertexOrSH)
{
    made = {&MakeLight(Point(2.0f, kLightRenderModeImportant)), &MakeLight(Point(1.0f))};
    LitObject object;
    const size_t offset =
        Manager().FindForwardLights(object.visible, false, false, 4, true, ColorRGBAf(0, 0, 0, 1), blocks, scratch);
    const auto& block = *blocks.At<ForwardLightsBlock>(offset);
    EXPECT_EQ(block.addLightCount, 0);
    ASSERT_EQ(block.vertexLightCount, 2);
    // Vertex lights are stored straight after the additive ones, so with no additive lights the
    // first entry of the shared array is the first vertex light.
    EXPECT_EQ(block.GetLights()[0], made[0]);
}

TEST(ComputeLightBlendTest, SplitsOnlyInsideOneRenderModeClass)
{
    // Only the importances are compared, so the light pointers can be null. The list must already
    // be sorted from strongest to weakest.
    const LightCandidate candidates[] = {{nullptr, 1004.0f}, {nullptr, 4.0f}, {nullptr, 3.0f}, {nullptr, 1.0f}};
    float t = -1.0f;
    // The first and the last candidate lack a neighbour on one side, so there is nothing to blend
    // between.
    EXPECT_FALSE(ComputeLightBlend(candidates, 4, 0, t));
    EXPECT_FALSE(ComputeLightBlend(candidates, 4, 3, t));
    // 1004 and 3 are in different classes.
    EXPECT_FALSE(ComputeLightBlend(candidates, 4, 1, t));
    // Candidate 2 has neighbours 4 and 1 in its own class, which gives 2 / 3.001 = 0.666.
    ASSERT_TRUE(ComputeLightBlend(candidates, 4, 2, t));
    EXPECT_FLOAT_EQ(t, (3.0f - 1.0f) / (4.0f - 1.0f + 0.001f));
}

// A light whose importance is not a number (or infinite) sorts after every
// other candidate, wherever it was added; the rest keep their order.
TEST_F(LightSelectionTest, NonFiniteImportancesSortLast)
{
    // Every ordered comparison with NaN is false, so sorting by plain comparison would have no
    // consistent order. That is why such values need a place of their own at the end.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    LitObject object;
    for (float intensity : {nan, 2.0f, inf, 5.0f, -nan, 1.0f})
        made.push_back(&MakeLight(Point(intensity)));
    // Layer mask 1 is the bit of layer 0. The candidates stay in scratch after the call, already
    // sorted, until the rewind at the end of the test.
    const int32_t count = Manager().GatherLightCandidates(object.visible, 1u, false, scratch);
    ASSERT_EQ(count, 6);
    const auto* candidates = scratch.At<LightCandidate>(0);
    std::vector<int> order;
    for (int32_t i = 0; i < count; ++i)
        order.push_back(IndexOf(candidates[i].light));
    // The finite intensities 5, 2 and 1 were added at places 3, 1 and 5.
    EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 3), (std::vector<int>{3, 1, 5}));
    // The order among the three non-finite lights is not part of the rule, so they are sorted by
    // index before comparing.
    std::sort(order.begin() + 3, order.end());
    EXPECT_EQ(std::vector<int>(order.begin() + 3, order.end()), (std::vector<int>{0, 2, 4}));
    // Such a light never blends with its neighbours.
    float t = -1.0f;
    // Candidate 2 is the last finite one and has a non-finite light after it; candidate 3 is
    // itself non-finite. Both sides of the border must refuse to blend.
    EXPECT_FALSE(ComputeLightBlend(candidates, count, 2, t));
    EXPECT_FALSE(ComputeLightBlend(candidates, count, 3, t));
    scratch.Rewind(0);
}

// ---- Spatial tests on a scaled, rotated object: a box of half-size 1,
// scaled by 2 and turned 45 degrees about y, so its faces are across the
// diagonals and its world box has empty corners.

class LightSpatialTest : public LightSelectionTest
{
protected:
    // The scaled half-size is 2, so the turned faces lie 2 from the centre along the diagonals.
    // The world box grows to 2 x sqrt(2) = 2.83 on x and z, which puts its corners 4 out along the
    // same diagonals; from 2 to 4 there is only empty space.
    LightSpatialTest()
        : object(Vector3f(0.0f, 0.0f, 0.0f), Degrees(Vector3f(0.0f, 1.0f, 0.0f), 45.0f), 2.0f,
                 Vector3f(1.0f, 1.0f, 1.0f))
    {
    }

    // Gathers afresh on each call, so changes made to a light between two calls are seen. Reading
    // from offset 0 relies on scratch being empty at the start, which the rewind before returning
    // keeps true for the next call.
    bool IsCandidate(const Light& light, bool lightmapped = false, uint32_t layerMask = 1u)
    {
        const int32_t count = Manager().GatherLightCandidates(object.visible, layerMask, lightmapped, scratch);
        const auto* candidates = scratch.At<LightCandidate>(0);
        bool found = false;
        for (int32_t i = 0; i < count; ++i)
            found = found || candidates[i].light == &light;
        scratch.Rewind(0);
        return found;
    }

    LitObject object;
};

TEST_F(LightSpatialTest, SpotConeIsTestedAgainstTheObjectsOwnBox)
{
    // A 2-degree spot 10 above the object, pointing down, with one side of
    // its cone parallel to a face of the turned box. Its axis crosses the
    // world box's empty corner; the face is at distance 2 along the
    // diagonal and the cone's side reaches 12 x tan(1 degree) = 0.209
    // beyond the axis at the box's bottom.
    auto spotAt = [](float diagonal) {
        LightSpec spec;
        spec.type = kLightSpot;
        spec.spotAngle = 2.0f;
        spec.range = 20.0f;
        // Splits the distance along the diagonal into equal x and z parts: 2.26 becomes 1.598 on
        // each axis.
        const float p = diagonal / std::sqrt(2.0f);
        spec.position = Vector3f(p, 10.0f, p);
        // The right-hand rotation applies first: 90 degrees about x points the spot down, then 45
        // degrees about y lines the sides of its cone up with the turned box.
        spec.rotation = Degrees(Vector3f(0.0f, 1.0f, 0.0f), 45.0f) * Degrees(Vector3f(1.0f, 0.0f, 0.0f), 90.0f);
        return spec;
    };
    // The near side of the cone gets to 2.26 - 0.209 = 2.051, just outside the face at 2. For the
    // other spot it gets to 2.16 - 0.209 = 1.951, just inside.
    Light& misses = MakeLight(spotAt(2.26f));
    Light& reaches = MakeLight(spotAt(2.16f));
    // Makes sure that the world boxes do overlap, so the rejection below can only come from the
    // finer test against the object's own box.
    ASSERT_TRUE(AABBsOverlap(object.renderer.GetSceneNode().worldAABB,
                             AABB(misses.GetWorldPosition(), Vector3f(20.0f, 20.0f, 20.0f))));
    EXPECT_FALSE(IsCandidate(misses));
    EXPECT_TRUE(IsCandidate(reaches));
}

TEST_F(LightSpatialTest, PointRangeCountsWithTheObjectsScale)
{
    // (3, 0, 3) is 3 x sqrt(2) - 2 = 2.243 from the box's face in world
    // units (the face is at 1 in the object's units, scaled by 2).
    LightSpec spec;
    spec.position = Vector3f(3.0f, 0.0f, 3.0f);
    // The two ranges lie on either side of 2.243. In the object's units the distance is only
    // 1.121, so comparing it with an unscaled range of 2.2 would wrongly accept the first light.
    spec.range = 2.2f;
    Light& short_ = MakeLight(spec);
    spec.range = 2.3f;
    Light& long_ = MakeLight(spec);
    EXPECT_FALSE(IsCandidate(short_));
    EXPECT_TRUE(IsCandidate(long_));
}

TEST_F(LightSpatialTest, CullingMaskAndEffectiveLightmappingSkipLights)
{
    LightSpec spec;
    // Every layer except 5.
    spec.cullingMask = ~(1u << 5);
    Light& masked = MakeLight(spec);
    EXPECT_FALSE(IsCandidate(masked, false, 1u << 5));
    EXPECT_TRUE(IsCandidate(masked, false, 1u << 4));

    struct Case
    {
        int32_t lightmapping;
        bool baked;
        bool objectLightmapped;
        bool candidate;
    };
    // A light is skipped only if it was actually baked, and then in two cases: mode 2 for every
    // object, mode 1 only for a lightmapped object. The setting alone is not enough, as the row
    // with mode 2 and no bake shows.
    const Case cases[] = {
        {2, true, false, false}, {2, true, true, false}, {1, true, false, true},
        {1, true, true, false},  {2, false, true, true}, {0, true, true, true},
    };
    Light& light = MakeLight(LightSpec());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.lightmapping) + (c.baked ? " baked" : "") +
                     (c.objectLightmapped ? " lightmapped object" : ""));
        light.SetLightmapping(c.lightmapping);
        light.SetActuallyLightmapped(c.baked);
        EXPECT_EQ(IsCandidate(light, c.objectLightmapped), c.candidate);
    }
}

// ---- The light list

TEST_F(LightSelectionTest, FreedSlotGoesToTheNextLightAndNoIndexMoves)
{
    Light& a = MakeLight(Point(1.0f));
    Light& b = MakeLight(Point(1.0f));
    Light& c = MakeLight(Point(1.0f));
    ASSERT_EQ(b.GetLightListIndex(), 1);
    // Disabling a light empties its slot but keeps the entry, so code that walks the entries has
    // to expect a null light.
    b.SetEnabled(false);
    EXPECT_EQ(b.GetLightListIndex(), -1);
    EXPECT_EQ(Manager().GetEntries()[1].light, nullptr);
    Light& d = MakeLight(Point(1.0f));
    // Each light remembers its own index, so closing the gap by moving entries would leave the
    // lights behind it with wrong indices.
    EXPECT_EQ(a.GetLightListIndex(), 0);
    EXPECT_EQ(d.GetLightListIndex(), 1);
    EXPECT_EQ(c.GetLightListIndex(), 2);
    EXPECT_EQ(Manager().GetEntries().size(), 3u);
}

TEST_F(LightSelectionTest, AStaleIndexFromAnotherLevelsListTouchesNoEntry)
{
    Light& old = MakeLight(Point(1.0f));
    ASSERT_EQ(old.GetLightListIndex(), 0);
    // A new level's render settings, and so a new list, while the old light lives on.
    auto* next =
        static_cast<RenderSettings*>(Object::CreateByClassID(CLASS_RenderSettings, 0, nullptr, kCreateObjectDefault));
    // Lights made from here on register in the new list. The first of them gets index 0, the same
    // number that the old light still holds from the former list.
    ManagerTable::Set(kRenderSettings, next);
    Light& fresh = MakeLight(Point(1.0f));
    ASSERT_EQ(fresh.GetLightListIndex(), 0);
    // Moving and disabling both go through the stored index. Used without checking whose entry it
    // is, index 0 would overwrite the centre of the fresh light or clear its slot.
    TransformOf(old).SetLocalPosition(Vector3f(4.0f, 0.0f, 0.0f));
    old.SetEnabled(false);
    EXPECT_EQ(next->GetLightManager().GetEntries()[0].light, &fresh);
    EXPECT_EQ(next->GetLightManager().GetEntries()[0].center, Vector3f(0.0f, 0.0f, 0.0f));
    // The fresh light goes while its own list is still current. The fixture's settings are then
    // put back before the temporary ones are destroyed, so the table does not point at a destroyed
    // object.
    DestroyGameObjectHierarchy(*fresh.GetGameObject());
    ManagerTable::Set(kRenderSettings, settings);
    Object::Destroy(next);
}

TEST_F(LightSelectionTest, MainLightIsTheBrightestAndEqualsDoNotReplaceIt)
{
    Light& first = MakeLight(Directional(1.0f));
    Light& second = MakeLight(Directional(1.0f));
    MakeLight(Directional(1.0f));
    // A later light has to be strictly brighter to take over, so the first of three equals stays.
    EXPECT_EQ(Manager().GetMainLight(), &first);
    // Removing the main light picks the lowest index among the equals.
    first.SetEnabled(false);
    EXPECT_EQ(Manager().GetMainLight(), &second);
    // At 1.5 against 1.0 this one replaces the main light as soon as it is added, without a
    // removal or a load.
    Light& brighter = MakeLight(Directional(1.5f));
    EXPECT_EQ(Manager().GetMainLight(), &brighter);
    EXPECT_FLOAT_EQ(Manager().GetMainLightBrightness(), 1.5f);
}

TEST_F(LightSelectionTest, MovingALightUpdatesItsEntryButNotTheMainLight)
{
    Light& point = MakeLight(Point(1.0f));
    TransformOf(point).SetLocalPosition(Vector3f(5.0f, 1.0f, 0.0f));
    // The reference is last used before more lights are made, because adding to the list may move
    // its entries.
    const LightManager::Entry& entry = Manager().GetEntries()[size_t(point.GetLightListIndex())];
    EXPECT_EQ(entry.center, Vector3f(5.0f, 1.0f, 0.0f));
    EXPECT_EQ(entry.extent, Vector3f(10.0f, 10.0f, 10.0f));

    Light& main = MakeLight(Directional(2.0f));
    Light& other = MakeLight(Directional(1.0f));
    ASSERT_EQ(Manager().GetMainLight(), &main);
    // The main light is now dimmer than the other one, 0.5 against 1.0, yet neither this change
    // nor the rotation below makes the list choose again.
    main.SetIntensity(0.5f);
    TransformOf(main).SetLocalRotation(Degrees(Vector3f(0.0f, 1.0f, 0.0f), 30.0f));
    EXPECT_EQ(Manager().GetMainLight(), &main);
    // A load re-evaluates it.
    main.AfterLoad(0);
    EXPECT_EQ(Manager().GetMainLight(), &other);
}

// The device record is cached in the light: setting the light up fills it, and a move or a load
// marks it as out of date.
TEST_F(LightSelectionTest, LoadsAndMovesInvalidateTheCachedDeviceLight)
{
    Light& light = MakeLight(Point(1.0f));
    light.SetupVertexLight(0);
    EXPECT_TRUE(light.IsDeviceLightValid());
    TransformOf(light).SetLocalPosition(Vector3f(1.0f, 2.0f, 3.0f));
    EXPECT_FALSE(light.IsDeviceLightValid());
    // The set-up after the move must build the record again. The coordinates 1 and 3 read from
    // device slot 2 show that the new position was uploaded, not the cached one.
    light.SetupVertexLight(2);
    EXPECT_TRUE(light.IsDeviceLightValid());
    EXPECT_EQ(device.lights[2].position[0], 1.0f);
    EXPECT_EQ(device.lights[2].position[2], 3.0f);
    light.AfterLoad(1);
    EXPECT_FALSE(light.IsDeviceLightValid());
}

// One spec is reused for three lights, with only the type and the spot angle changed in between,
// so differences between the records come from the type.
TEST_F(LightSelectionTest, DeviceLightRecordPerType)
{
    LightSpec spec;
    spec.position = Vector3f(1.0f, 2.0f, 3.0f);
    spec.rotation = Degrees(Vector3f(0.0f, 1.0f, 0.0f), 90.0f);
    spec.range = 5.0f;
    spec.intensity = 2.0f;
    spec.color = ColorRGBAf(0.5f, 0.25f, 1.0f, 1.0f);

    spec.type = kLightPoint;
    VertexLightData point;
    MakeLight(spec).FillDeviceLight(point);
    // The fourth component is 1 for a place and 0 for a direction, as the directional light below
    // shows.
    EXPECT_EQ(point.position, Vector4f(1.0f, 2.0f, 3.0f, 1.0f));
    EXPECT_EQ(point.spotDirection, Vector4f(1.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(point.quadAtten, 1.0f);
    // Lights without a cone carry -1 as their spot angle.
    EXPECT_EQ(point.spotAngle, -1.0f);
    // Colour times intensity, with alpha scaled too: (0.5, 0.25, 1, 1) x 2.
    EXPECT_EQ(point.color, Vector4f(1.0f, 0.5f, 2.0f, 2.0f));
    EXPECT_EQ(point.range, 5.0f);

    spec.type = kLightSpot;
    spec.spotAngle = 40.0f;
    VertexLightData spot;
    MakeLight(spec).FillDeviceLight(spot);
    EXPECT_FLOAT_EQ(spot.quadAtten, 1.0f);
    EXPECT_EQ(spot.spotAngle, 40.0f);
    // Turned 90 degrees about y, forward is +x.
    EXPECT_NEAR(spot.spotDirection.x, 1.0f, 1e-6f);
    EXPECT_NEAR(spot.spotDirection.z, 0.0f, 1e-6f);
    EXPECT_EQ(spot.spotDirection.w, 0.0f);

    spec.type = kLightDirectional;
    VertexLightData directional;
    MakeLight(spec).FillDeviceLight(directional);
    // For a directional light the position field holds the direction. The quarter turn goes
    // through floating-point sines and cosines, so it is compared with a tolerance.
    EXPECT_NEAR(directional.position.x, 1.0f, 1e-6f);
    EXPECT_NEAR(directional.position.z, 0.0f, 1e-6f);
    EXPECT_EQ(directional.position.w, 0.0f);
    // No falloff, since a directional light has no distance to measure.
    EXPECT_EQ(directional.quadAtten, 0.0f);
    EXPECT_EQ(directional.spotAngle, -1.0f);
    EXPECT_EQ(directional.type, kLightDirectional);
}

// ---- Allocation: 1,000 objects x 8 lights, frames of selection and uploads.

TEST_F(LightSelectionTest, SelectionAndUploadsAllocateNothingOnceTheBuffersHaveGrown)
{
    for (int i = 0; i < 8; ++i)
    {
        LightSpec spec = Point(1.0f + float(i));
        spec.position = Vector3f(float(i % 4) * 3.0f, 0.0f, float(i / 4) * 3.0f);
        spec.range = 8.0f;
        made.push_back(&MakeLight(spec));
    }
    made.push_back(&MakeLight(Directional(1.0f)));
    std::vector<std::unique_ptr<LitObject>> objects;
    // The grid has 10 x 10 places with ten objects on each: x repeats every 10 objects, and z
    // steps once per 100.
    for (int i = 0; i < 1000; ++i)
        objects.push_back(std::make_unique<LitObject>(Vector3f(float(i % 10), 0.0f, float(i / 100))));

    // One frame's work for all the objects: forward selection, the constants and vertex lights
    // uploaded from its result, then the vertex-lit selection.
    auto frame = [&] {
        // Starts the buffer over but keeps its capacity, so offsets and pointers from the previous
        // frame must not be used after this.
        blocks.Rewind(0);
        for (const auto& object : objects)
        {
            const size_t offset = Manager().FindForwardLights(object->visible, false, false, 2, false,
                                                              settings->GetAmbientLight(), blocks, scratch);
            const auto& block = *blocks.At<ForwardLightsBlock>(offset);
            SetForwardBaseLightConstants(block);
            for (int i = 0; i < block.addLightCount; ++i)
                SetForwardAddLightConstants(*block.GetLights()[i], 1.0f);
            SetupVertexLights(block.vertexLightCount, block.GetVertexLights());
            // Writes to the same buffer and may make it grow, so it comes last, after the forward
            // block has been read for the final time. Its result is not needed here.
            Manager().FindVertexLights(object->visible, false, blocks, scratch);
        }
    };
    // The warm-up frames let the buffers reach their full size, so what is counted afterwards is
    // the steady state.
    frame();
    frame();
    const size_t blockCapacity = blocks.GetCapacity();
    const size_t scratchCapacity = scratch.GetCapacity();
    size_t allocations = 0;
    {
        allocation_counter::Scope counting;
        for (int i = 0; i < 3; ++i)
            frame();
        // The count is read while the scope is still open and checked only after it has closed, so
        // the checks themselves cannot add to it.
        allocations = counting.Count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(blocks.GetCapacity(), blockCapacity);
    EXPECT_EQ(scratch.GetCapacity(), scratchCapacity);
    // Shows that lights really reached the device, so the zero above does not come from frames
    // that did no uploads.
    EXPECT_GT(device.setLightCalls, 0);
}
} // namespace
} // namespace light_tests
