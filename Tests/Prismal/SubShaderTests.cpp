// Subshaders and parsed shaders: light-mode masks, the support test that
// keeps, removes or drops passes, the subshader each rendering path draws,
// the render queue, fallbacks and dependencies found through a lookup
// double, and passes shared between subshaders.
#include "External/prismal/Library/intshader.h"
#include "External/prismal/Library/parser.h"
#include "External/prismal/Library/subshader.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Prismal/ShaderModelTestSupport.h"

#include <climits>
#include <map>
#include <memory>
#include <string>

using Prismal::IntShader;
using Prismal::Pass;
using Prismal::SubShader;

namespace
{
// Shaders by name, as the shader asset's lookup will answer.
class LookupDouble final : public Prismal::ShaderNameLookup
{
public:
    // An unknown name gives null and an instance ID of 0. The ID is written only when the caller
    // passes a place for it.
    IntShader* FindAndParseShader(const std::string& name, int* outInstanceID) override
    {
        std::map<std::string, std::pair<IntShader*, int>>::iterator it = shaders.find(name);
        if (outInstanceID)
            *outInstanceID = it == shaders.end() ? 0 : it->second.second;
        return it == shaders.end() ? nullptr : it->second.first;
    }
    // Holds plain pointers and owns none of them; each test deletes the shaders it puts in.
    std::map<std::string, std::pair<IntShader*, int>> shaders;
};

// Adds to the device fixture a lookup the test fills by hand, so fallbacks and dependencies
// resolve by name without any shader assets. The helpers build passes and subshaders from
// light-mode names.
class SubShaderTest : public ShaderModelTest
{
protected:
    void SetUp() override
    {
        // The base goes first because it sets the device, on which MakePass creates its state
        // objects.
        ShaderModelTest::SetUp();
        m_PreviousLookup = &Prismal::GetShaderNameLookup();
        Prismal::SetShaderNameLookup(&lookup);
        Prismal::SetGlobalMaximumLOD(INT_MAX);
    }
    void TearDown() override
    {
        // The installed lookup is a member of this fixture, so the earlier one must be back before
        // the fixture is destroyed.
        Prismal::SetShaderNameLookup(m_PreviousLookup);
        // The maximum LOD is global and one test lowers it; the reset here also covers a test that
        // stopped halfway.
        Prismal::SetGlobalMaximumLOD(INT_MAX);
        ShaderModelTest::TearDown();
    }

    // A pass with the light mode (null: none); unsupported ones fail their
    // program.
    Pass* MakeModePass(const char* lightMode, bool supported = true)
    {
        Pass* pass = MakePass();
        if (lightMode)
            Tag(pass->GetTags(), "LIGHTMODE", lightMode);
        // Marking the program as failed makes the pass unsupported without needing a real program
        // that the device refuses.
        pass->GetState().programFailed = !supported;
        return pass;
    }
    // Returns a subshader the caller owns until it is handed to AddSubShader; one that is never
    // handed over has to be deleted by the test.
    SubShader* MakeSubShader(std::initializer_list<const char*> lightModes, int lod = 0)
    {
        SubShader* subShader = new SubShader();
        for (const char* mode : lightModes)
            subShader->AddPass(MakeModePass(mode));
        subShader->SetLOD(lod);
        return subShader;
    }

    LookupDouble lookup;
    Prismal::ShaderNameLookup* m_PreviousLookup = nullptr;
};
} // namespace

TEST_F(SubShaderTest, LightModeMasks)
{
    struct Case
    {
        const char* name;
        std::initializer_list<const char*> modes;
        int mask;
        bool forwardAdd;
    };
    // Bit 1 is vertex-lit, 2 vertex-lit with lightmaps, 4 forward and 8 deferred. A plain pass
    // serves vertex-lit and forward, giving 1 + 4 = 5, but beside a Vertex pass only 1 is left.
    // ForwardAdd adds no bit and sets just its own flag, and the shadow modes add nothing.
    const Case cases[] = {
        {"plain passes", {nullptr, nullptr}, 5, false},
        {"plain and forward add", {nullptr, "ForwardAdd"}, 5, true},
        {"plain and shadow caster", {"ShadowCaster", nullptr}, 5, false},
        {"plain and vertex", {nullptr, "Vertex"}, 1, false},
        {"lightmapped", {"VertexLM", "VertexLMRGBM"}, 2, false},
        {"forward and prepass", {"ForwardBase", "PrePassFinal"}, 4 | 8, false},
        {"shadows only", {"ShadowCaster", "ShadowCollector"}, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SubShader* subShader = MakeSubShader(c.modes);
        subShader->ComputeLightModeMask();
        EXPECT_EQ(subShader->GetLightModeMask(), c.mask);
        EXPECT_EQ(subShader->HasForwardAddPass(), c.forwardAdd);
        delete subShader;
    }
}

TEST_F(SubShaderTest, UnsupportedPassesStayGoOrDropTheSubShader)
{
    struct Case
    {
        const char* name;
        const char* unsupportedMode;
        bool supported;
        int total;
        int valid;
    };
    // The counts follow a first pass that fails and a second that runs. A shadow pass is kept but
    // not counted as valid (2 and 1), the RGBM lightmap pass is removed (1 and 1), and any other
    // failure rejects the subshader with both counts left at 2. The upper-case SHADOWCOLLECTOR
    // also shows that tag values match regardless of case.
    const Case cases[] = {
        {"shadow caster stays", "ShadowCaster", true, 2, 1},
        {"shadow collector stays", "SHADOWCOLLECTOR", true, 2, 1},
        {"RGBM lightmap pass goes", "VertexLMRGBM", true, 1, 1},
        {"any other drops the subshader", "ForwardBase", false, 2, 2},
        {"so does a plain one", nullptr, false, 2, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SubShader subShader;
        // The failing pass is added first, so removing it has to move the good one down to index
        // 0.
        subShader.AddPass(MakeModePass(c.unsupportedMode, false));
        Pass* kept = MakeModePass("Vertex");
        subShader.AddPass(kept);
        EXPECT_EQ(subShader.IsSupported(nullptr), c.supported);
        EXPECT_EQ(subShader.GetTotalPassCount(), c.total);
        EXPECT_EQ(subShader.GetValidPassCount(), c.valid);
        // The last index is 1 when the failing pass stays and 0 when it goes; the good pass must
        // be there either way, so the order is kept.
        EXPECT_EQ(subShader.GetPass(subShader.GetTotalPassCount() - 1), kept);
    }
}

TEST_F(SubShaderTest, SelectSubShadersByLODAndPath)
{
    IntShader shader;
    // Subshader 0 is vertex-lit at LOD 300 and subshader 1 is forward at LOD 100, which lets the
    // maximum LOD alone decide which of them is in reach.
    shader.AddSubShader(MakeSubShader({"Vertex"}, 300));
    shader.AddSubShader(MakeSubShader({"ForwardBase"}, 100));
    struct Case
    {
        int maximumLOD;
        int vertexLit, forward;
    };
    // With both in reach the vertex-lit choice comes first and clears the
    // forward one: the forward loop draws it vertex-lit.
    const Case cases[] = {{200, -1, 1}, {100, -1, 1}, {400, 0, -1}, {300, 0, -1}, {99, -1, -1}, {INT_MAX, 0, -1}};
    // A subshader is in reach when its LOD is not above the maximum. At 200 only the forward one
    // fits, so forward gets 1; at exactly 300 the vertex-lit one fits as well and takes over as 0;
    // at 99 neither fits and both stay -1.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.maximumLOD);
        Prismal::SetGlobalMaximumLOD(c.maximumLOD);
        shader.SelectSubShaders();
        EXPECT_EQ(shader.GetActiveSubShaderIndex(Prismal::kPathVertexLit), c.vertexLit);
        EXPECT_EQ(shader.GetActiveSubShaderIndex(Prismal::kPathForward), c.forward);
        EXPECT_EQ(shader.GetActiveSubShaderIndex(Prismal::kPathVertexLitLightmaps), -1);
        EXPECT_EQ(shader.GetActiveSubShaderIndex(Prismal::kPathDeferred), -1);
    }

    // The first subshader's tags alone decide the queue and the projector flag.
    Tag(shader.GetSubShader(1).GetTags(), "Queue", "Transparent");
    // The tag is read when SelectSubShaders runs, so each change to the tags here is followed by
    // another call.
    Tag(shader.GetSubShader(0).GetTags(), "IgnoreProjector", "TRUE");
    shader.SelectSubShaders();
    // 2000 is the Geometry queue, used because subshader 0 has no Queue tag yet; the Transparent
    // tag on subshader 1 would have given 3000.
    EXPECT_EQ(shader.GetQueue(), 2000);
    EXPECT_TRUE(shader.GetIgnoreProjector());
    Tag(shader.GetSubShader(0).GetTags(), "Queue", "Overlay-1");
    Tag(shader.GetSubShader(0).GetTags(), "IgnoreProjector", "False");
    shader.SelectSubShaders();
    // Overlay is 4000, and the offset of -1 makes 3999.
    EXPECT_EQ(shader.GetQueue(), 3999);
    EXPECT_FALSE(shader.GetIgnoreProjector());

    LogCapture log;
    Tag(shader.GetSubShader(0).GetTags(), "Queue", "GeometryX");
    shader.SelectSubShaders();
    // A name that does not parse falls back to the default 2000 instead of keeping the 3999 from
    // the selection before, and is logged once.
    EXPECT_EQ(shader.GetQueue(), 2000);
    EXPECT_EQ(log.Count("Undefined Queue: 'GeometryX'"), 1);
}

TEST(ParseQueue, NamesOffsetsAndFailures)
{
    struct Case
    {
        const char* text;
        bool ok;
        int queue;
    };
    // Names match in any case and must be complete, so "Geom" and "GeometryX" fail. A sign needs
    // at least one digit after it, but text behind the digits is ignored: "Geometry+1abc" is 2000
    // + 1. In the large negative row the offset first stops at INT_MIN and then 1000 is added; in
    // the last row 3000 + 2147483000 passes INT_MAX and stops there.
    const Case cases[] = {
        {"Transparent+1", true, 3001},
        {"geometry-10", true, 1990},
        {"Overlay", true, 4000},
        {"Geometry+1abc", true, 2001},
        {"background", true, 1000},
        {"AlphaTest+50", true, 2500},
        {"GeometryX", false, 0},
        {"Geometry+", false, 0},
        {"Geom", false, 0},
        {"", false, 0},
        // Numbers and sums past the int range saturate.
        {"Overlay+99999999999999999999", true, INT_MAX},
        {"Background-99999999999", true, INT_MIN + 1000},
        {"Transparent+2147483000", true, INT_MAX},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        int queue = 0;
        EXPECT_EQ(IntShader::ParseQueue(c.text, queue), c.ok);
        // Only rows that parse have their queue compared; a failing row says nothing about what is
        // left in the output value.
        if (c.ok)
        {
            EXPECT_EQ(queue, c.queue);
        }
    }
}

TEST_F(SubShaderTest, MissingFallbackAndDependenciesAreReported)
{
    SetConsoleOpen(true);
    // The messages name the shader being worked on, which is global state; it is emptied again at
    // the end of the test.
    Prismal::SetCurrentShaderName("Mine");
    IntShader shader;
    shader.AddSubShader(MakeSubShader({nullptr}));
    shader.SetFallback("Gone");
    shader.GetDependencies().push_back({"BaseMap", "Also Gone"});
    // The capture starts before both calls, so one exact comparison also fixes the order: the
    // fallback's message, then the dependency's.
    testing::internal::CaptureStdout();
    shader.ResolveFallback();
    shader.ResolveDependencies();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Shader 'Mine': fallback shader 'Gone' not found\n"
                   "Shader 'Mine': dependency 'BaseMap' shader 'Also Gone' not found\n");
    // Names that were not found add neither a subshader nor a used-shader ID.
    EXPECT_EQ(shader.GetSubShaderCount(), 1);
    EXPECT_TRUE(shader.GetUsedShaders().empty());
    Prismal::SetCurrentShaderName("");
}

TEST_F(SubShaderTest, FallbackSubShadersShareTheirPassesAndUnsupportedOnesGo)
{
    IntShader* fallback = new IntShader();
    fallback->AddSubShader(MakeSubShader({"Vertex"}));
    Pass* shared = fallback->GetSubShader(0).GetPass(0);
    lookup.shaders["Base"] = {fallback, 41};
    IntShader* dependency = new IntShader();
    lookup.shaders["Dep"] = {dependency, 42};

    IntShader shader;
    // Subshaders 0 and 2 cannot run; the fallback's copy is subshader 2.
    SubShader* broken = new SubShader();
    broken->AddPass(MakeModePass("ForwardBase", false));
    shader.AddSubShader(broken);
    shader.AddSubShader(MakeSubShader({nullptr}));
    shader.SetFallback("Base");
    shader.GetDependencies().push_back({"Detail", "Dep"});
    shader.ResolveFallback();
    // Resolving the fallback appends its subshaders without testing support, so the broken
    // subshader 0 is still counted here.
    ASSERT_EQ(shader.GetSubShaderCount(), 3);
    EXPECT_EQ(shader.GetSubShader(2).GetPass(0), shared);
    // One reference belongs to the fallback's subshader and one to the copy, which points at the
    // same pass.
    EXPECT_EQ(shared->GetRefCount(), 2);

    // Failing the shared pass only now, after the copy was made, gives the next call a copied
    // subshader to drop.
    shared->GetState().programFailed = true;
    shader.ResolveDependencies();
    // The fallback's ID comes first and the dependency's second, in the order they were resolved.
    // The fallback stays listed even though its subshader was dropped.
    EXPECT_EQ(shader.GetUsedShaders(), (std::vector<int>{41, 42}));
    ASSERT_EQ(shader.GetSubShaderCount(), 1);
    // No tags means the survivor is the plain subshader, which has moved from index 1 to 0.
    EXPECT_EQ(shader.GetSubShader(0).GetPass(0)->GetTags().size(), 0u);
    // Its binding: the plain pass's position.
    EXPECT_EQ(shader.GetSubShader(0).GetChannels().GetChannel(kShaderInputVertex), kVertexChannelVertex);
    // The deleted copy gave its reference back.
    EXPECT_EQ(shared->GetRefCount(), 1);
    delete fallback;
    delete dependency;
}

TEST_F(SubShaderTest, SharedPassesOutliveTheSubShaderThatMadeThem)
{
    IntShader* original = new IntShader();
    SubShader* source = MakeSubShader({"Vertex", nullptr});
    source->GetPass(1)->SetName("OUTLINE");
    original->AddSubShader(source);
    Pass* outline = source->GetPass(1);
    // The support test runs on the source before its passes are shared with anyone.
    ASSERT_TRUE(source->IsSupported(nullptr));
    lookup.shaders["Original"] = {original, 7};

    // One sharer through the fallback copy, one through a pass taken by name.
    std::unique_ptr<IntShader> user = std::make_unique<IntShader>();
    user->SetFallback("Original");
    user->ResolveFallback();
    SubShader* collector = new SubShader();
    source->CollectPassesByName("OUTLINE", *collector);
    user->AddSubShader(collector);
    ASSERT_EQ(collector->GetTotalPassCount(), 1);
    EXPECT_EQ(collector->GetPass(0), outline);

    // Before this the outline pass has three holders: the original, the fallback copy and the
    // collector. Deleting the original leaves two, and no combiners may go while a pass still has
    // a holder.
    delete original;
    EXPECT_EQ(device.combinersDeleted, 0);
    EXPECT_EQ(outline->GetRefCount(), 2);
    // Applying a pass returns its own channels, which shows that both passes still work with their
    // first subshader gone.
    EXPECT_EQ(outline->ApplyPass(nullptr), &outline->GetChannels());
    EXPECT_EQ(user->GetSubShader(0).GetPass(0)->ApplyPass(nullptr), &user->GetSubShader(0).GetPass(0)->GetChannels());

    // The last sharer deletes each pass's combiners once.
    user.reset();
    // Two passes means two combiner sets, however many subshaders share them.
    EXPECT_EQ(device.combinersCreated, 2);
    EXPECT_EQ(device.combinersDeleted, 2);
}

TEST_F(SubShaderTest, TagsOfTheFirstOrAnySubShader)
{
    IntShader shader;
    shader.AddSubShader(MakeSubShader({nullptr}));
    shader.AddSubShader(MakeSubShader({nullptr}));
    const int type = Prismal::GetShaderTagID("RenderType");
    Tag(shader.GetSubShader(1).GetTags(), "RenderType", "Opaque");
    // With true only subshader 0 is asked, and it has no such tag, so the answer is -1. With false
    // the search goes on to subshader 1.
    EXPECT_EQ(shader.GetTag(type, true), -1);
    EXPECT_EQ(shader.GetTag(type, false), Prismal::GetShaderTagID("opaque"));
    EXPECT_EQ(shader.FindSubShaderWithTag(type, Prismal::GetShaderTagID("Opaque")), 1);
    EXPECT_EQ(shader.FindSubShaderWithTag(type, Prismal::GetShaderTagID("Transparent")), -1);
}
