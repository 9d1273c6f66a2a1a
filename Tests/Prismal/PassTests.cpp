// Passes on the recording device: the device calls of applying one, values
// bound to properties evaluated at every apply, the support test with its
// one combiner object, program variant choice, light-mode tags and the
// channel bindings a pass completes.
#include "Runtime/GfxDevice/ShaderLibraryBridge.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Prismal/ShaderModelTestSupport.h"

#include <string>
#include <vector>

using Prismal::Pass;
using Prismal::ProgramVariants;

namespace
{
// Compared as a whole vector, so a missing, extra or reordered device call fails the test.
typedef std::vector<std::string> Calls;

class PassTest : public ShaderModelTest
{
protected:
    // The alpha-test reference the last applies handed to SetBlendState.
    std::string BlendCall() const
    {
        // Returns the first match, not the last, so a test clears passCalls before the apply it
        // wants to read. Calling rfind with position 0 can only match at the start, which makes it
        // a prefix test.
        for (const std::string& call : device.passCalls)
            if (call.rfind("SetBlendState", 0) == 0)
                return call;
        // An empty result makes the comparison in the test fail with a readable message when no
        // blend state was set.
        return "";
    }
};

struct ApplyCase
{
    const char* name;
    // A negative mode defers to globalFogMode; zero or above is the pass's own choice and wins
    // over it.
    int fogMode;
    // Counts only when fogMode is -1: the unlit row has 0 here against a global 3 and still
    // expects DisableFog.
    int globalFogMode;
    bool lighting;
    bool vertexProgram;
    Calls expected;
};
} // namespace

TEST_F(PassTest, ApplyPassCallsTheDeviceInOrder)
{
    // The rows differ in three places: the fog call, SetMaterial, which appears with lighting or a
    // vertex program, and SetTextureCombiners, which drops out once a program is bound.
    const ApplyCase cases[] = {
        {"fog and lighting",
         2,
         0,
         true,
         false,
         {"EnableFog(2)", "SetPrograms(0,0)", "SetFixedFunctionLighting(1,0,0)", "SetMaterial", "SetColor",
          "SetBlendState(0.25)", "SetDepthState", "SetRasterState", "SetTextureCombiners"}},
        {"no fog, unlit",
         0,
         3,
         false,
         false,
         {"DisableFog", "SetPrograms(0,0)", "SetFixedFunctionLighting(0,0,0)", "SetColor", "SetBlendState(0.25)",
          "SetDepthState", "SetRasterState", "SetTextureCombiners"}},
        {"global fog off",
         -1,
         0,
         false,
         false,
         {"DisableFog", "SetPrograms(0,0)", "SetFixedFunctionLighting(0,0,0)", "SetColor", "SetBlendState(0.25)",
          "SetDepthState", "SetRasterState", "SetTextureCombiners"}},
        {"global fog on",
         -1,
         3,
         false,
         false,
         {"EnableFog(3)", "SetPrograms(0,0)", "SetFixedFunctionLighting(0,0,0)", "SetColor", "SetBlendState(0.25)",
          "SetDepthState", "SetRasterState", "SetTextureCombiners"}},
        // A bound program draws without the fixed-function stages; a vertex
        // program reads the material.
        {"vertex program",
         0,
         0,
         false,
         true,
         {"DisableFog", "SetPrograms(1,0)", "SetFixedFunctionLighting(0,0,0)", "SetMaterial", "SetColor",
          "SetBlendState(0.25)", "SetDepthState", "SetRasterState"}},
    };
    for (const ApplyCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Set for each row, because the mode is global and would otherwise carry over from the row
        // before.
        Prismal::SetGlobalFogMode(c.globalFogMode);
        Pass* pass = MakePass();
        pass->GetState().fogMode = c.fogMode;
        pass->GetState().lighting = c.lighting;
        // 0.25 has an exact float value, so the recorded text is plainly "SetBlendState(0.25)".
        pass->GetState().alphaRef.value = 0.25f;
        if (c.vertexProgram)
            SetProgram(*pass, Prismal::kProgramSlotVertex, MakeVariants({0}));
        // The support test comes before the apply because it is what makes the combiner object.
        // The log is cleared after it, so that only calls made by ApplyPass are compared.
        ASSERT_TRUE(pass->IsSupported(nullptr));
        device.passCalls.clear();
        // The result is the address of the pass's own channel bindings, not of a copy.
        EXPECT_EQ(pass->ApplyPass(nullptr), &pass->GetChannels());
        EXPECT_EQ(device.passCalls, c.expected);
        pass->Release();
    }
}

TEST_F(PassTest, BoundValuesAreEvaluatedAtEveryApply)
{
    Prismal::PropertySheet sheet;
    const FastPropertyName cutoff("_Cutoff"), alpha("_Alpha"), fogColor("_FogTint"), fogEnd("_FogEnd");
    Pass* pass = MakePass();
    Prismal::ShaderState& state = pass->GetState();
    state.alphaRef.property = cutoff;
    // Color (1, [_Alpha], 0, 1): literals mixed with one property.
    state.color.x.value = 1.0f;
    // The z component is left alone and is expected to stay 0 in the colour checked below.
    state.color.y.property = alpha;
    state.color.w.value = 1.0f;
    state.fogMode = 1;
    state.fogColor.property = fogColor;
    state.fogEnd.property = fogEnd;
    // One support test covers the three applies below; changing property values does not call for
    // another.
    ASSERT_TRUE(pass->IsSupported(&sheet));

    // Without a value of its own the sheet reads the global sheet, else 0.
    device.passCalls.clear();
    // Neither sheet holds _Cutoff yet, so this apply has to run before the global value is set.
    pass->ApplyPass(&sheet);
    EXPECT_EQ(BlendCall(), "SetBlendState(0)");
    // Only the global sheet gets _Cutoff here, while the other three values go to the local one.
    // The next apply therefore reads 0.75 through the fallback and the rest directly.
    Prismal::GetGlobalPropertySheet()->SetFloat(cutoff, 0.75f);
    sheet.SetFloat(alpha, 0.5f);
    sheet.SetVector(fogColor, Vector4f(0.1f, 0.2f, 0.3f, 0.4f));
    sheet.SetFloat(fogEnd, 90.0f);
    device.passCalls.clear();
    pass->ApplyPass(&sheet);
    EXPECT_EQ(BlendCall(), "SetBlendState(0.75)");
    // x and w come from the literals, y from _Alpha at 0.5, and z from the untouched default.
    EXPECT_EQ(device.lastColor, Vector4f(1.0f, 0.5f, 0.0f, 1.0f));
    EXPECT_EQ(device.lastFog.color[2], 0.3f);
    EXPECT_EQ(device.lastFog.end, 90.0f);
    // A material whose value changes is seen at the next apply.
    sheet.SetFloat(cutoff, 0.5f);
    // Without this, BlendCall would return the 0.75 of the previous apply.
    device.passCalls.clear();
    pass->ApplyPass(&sheet);
    // The sheet now has its own _Cutoff of 0.5, which hides the 0.75 still in the global sheet.
    EXPECT_EQ(BlendCall(), "SetBlendState(0.5)");
    pass->Release();
}

TEST_F(PassTest, TheCombinerObjectIsMadeOnceAndDeletedWithThePass)
{
    Pass* pass = MakePass();
    ASSERT_TRUE(pass->IsSupported(nullptr));
    // The repeated test must find the object made by the first one; the count checked below stays
    // at 1.
    ASSERT_TRUE(pass->IsSupported(nullptr));
    for (int i = 0; i < 100; ++i)
        pass->ApplyPass(nullptr);
    EXPECT_EQ(device.combinersCreated, 1);
    // The count goes to two, so the first Release leaves the pass alive with its combiner object
    // and only the second deletes both.
    pass->Retain();
    pass->Release();
    EXPECT_EQ(device.combinersDeleted, 0);
    pass->Release();
    EXPECT_EQ(device.combinersDeleted, 1);

    // A device that cannot express the stages makes the pass unsupported.
    device.makeCombiners = false;
    // A new pass is needed, as a supported one would already hold its combiner object.
    pass = MakePass();
    EXPECT_FALSE(pass->IsSupported(nullptr));
    pass->Release();
}

TEST_F(PassTest, ThePrimaryColourFlagOfTheCombiners)
{
    struct Case
    {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; they get the
        // fixture and the pass as arguments.
        void (*setUp)(PassTest&, Pass&);
        bool expected;
    };
    const Case cases[] = {
        {"constant colour only", [](PassTest&, Pass&) {}, false},
        {"lighting", [](PassTest&, Pass& p) { p.GetState().lighting = true; }, true},
        {"colour material", [](PassTest&, Pass& p) { p.GetState().colorMaterial = 2; }, true},
        {"binds the colour input", [](PassTest&, Pass& p) { p.GetChannels().Bind(kVertexChannelColor, 2); }, true},
        {"vertex program", [](PassTest&, Pass& p) { SetProgram(p, Prismal::kProgramSlotVertex, MakeVariants({0})); },
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Pass* pass = MakePass();
        // The set-up must run before the support test, since the flag is passed to the device when
        // the combiner object is made.
        c.setUp(*this, *pass);
        ASSERT_TRUE(pass->IsSupported(nullptr));
        EXPECT_EQ(device.lastCombinersLitOrColored, c.expected);
        pass->Release();
    }
}

TEST_F(PassTest, BlendFactorsTheDeviceLacksMakeThePassUnsupported)
{
    struct Case
    {
        BlendMode src, dst, srcAlpha, dstAlpha;
        // The first two are device capabilities set for the row; the last is the support result
        // they should give.
        bool extraFactors, separateAlpha, expected;
    };
    // The first four rows use the source colour as source factor or the destination colour as
    // destination factor, which need the extra factors. The last two have alpha factors that
    // differ from the colour ones, which needs separate alpha blending; where both pairs are
    // equal, its absence does no harm.
    const Case cases[] = {
        {kBlendSrcColor, kBlendZero, kBlendSrcColor, kBlendZero, false, true, false},
        {kBlendOneMinusSrcColor, kBlendZero, kBlendOneMinusSrcColor, kBlendZero, false, true, false},
        {kBlendOne, kBlendDstColor, kBlendOne, kBlendDstColor, false, true, false},
        {kBlendOne, kBlendOneMinusDstColor, kBlendOne, kBlendOneMinusDstColor, false, true, false},
        {kBlendSrcColor, kBlendZero, kBlendSrcColor, kBlendZero, true, false, true},
        {kBlendSrcAlpha, kBlendOneMinusSrcAlpha, kBlendSrcAlpha, kBlendOneMinusSrcAlpha, false, false, true},
        // Blend One One, Zero One.
        {kBlendOne, kBlendOne, kBlendZero, kBlendOne, true, false, false},
        {kBlendOne, kBlendOne, kBlendZero, kBlendOne, false, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.src << " " << c.dst << " " << c.srcAlpha << " " << c.dstAlpha);
        // The capabilities are global, so both are written for each row before its pass is tested.
        GetGraphicsCaps().hasExtraBlendFactors = c.extraFactors;
        GetGraphicsCaps().hasSeparateAlphaBlend = c.separateAlpha;
        GfxBlendState blend;
        blend.srcBlend = c.src;
        blend.dstBlend = c.dst;
        blend.srcBlendAlpha = c.srcAlpha;
        blend.dstBlendAlpha = c.dstAlpha;
        Pass* pass = MakePass(blend);
        EXPECT_EQ(pass->IsSupported(nullptr), c.expected);
        pass->Release();
    }

    // A program set that failed makes the pass unsupported too.
    Pass* pass = MakePass();
    ProgramVariants* failed = new ProgramVariants();
    // The false argument makes a program that reports itself unsupported, which is enough to fail
    // the whole set.
    failed->Add(new TestGpuProgram(false), 0);
    SetProgram(*pass, Prismal::kProgramSlotFragment, failed);
    EXPECT_TRUE(pass->GetState().programFailed);
    // The failed set is not kept in the slot, so programFailed is what tells this pass from one
    // that never had a fragment program.
    EXPECT_EQ(pass->GetState().GetProgram(Prismal::kProgramSlotFragment), nullptr);
    EXPECT_FALSE(pass->IsSupported(nullptr));
    pass->Release();
}

TEST_F(PassTest, VariantsAreChosenByTheEnabledKeywords)
{
    // Two separate bits of the keyword mask; a variant's mask is the combination of keywords it
    // was built for.
    const uint32_t A = 1u << 3, B = 1u << 7;
    struct Case
    {
        const char* name;
        std::initializer_list<uint32_t> masks;
        uint32_t enabled;
        int expected;
    };
    // A keyword that a variant wants but that is off costs far more than a matching one earns, so
    // with A enabled {A, B} loses to the empty mask. A negative score does not rule a variant out:
    // if it is the only one, it is still chosen.
    const Case cases[] = {
        {"{A} beats {}", {0, A}, A, 1},
        {"{A, B} scores -15 against 0", {A | B, 0}, A, 1},
        {"equal scores: the earlier", {B, A, A}, A, 1},
        {"equal scores: the first", {0, 0}, 0, 0},
        {"only a penalised one", {A | B}, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProgramVariants* set = MakeVariants(c.masks);
        // Select reads the global keyword set, so this has to come first.
        SetEnabledShaderKeywords(c.enabled);
        const Prismal::SubProgram* chosen = set->Select();
        // Must stop the test on null, as the next line does pointer arithmetic on the result.
        ASSERT_NE(chosen, nullptr);
        // The result points into the variant array, so subtracting its start gives the index.
        EXPECT_EQ(chosen - set->GetVariants().data(), c.expected);
        set->Release();
    }

    // The choice is cached per keyword set and follows a change of the set.
    ProgramVariants* set = MakeVariants({0, A});
    SetEnabledShaderKeywords(A);
    EXPECT_EQ(set->Select(), &set->GetVariants()[1]);
    EXPECT_EQ(set->Select(), &set->GetVariants()[1]);
    // Two calls under the same keywords made one selection; the second was answered from the
    // cache.
    EXPECT_EQ(set->GetSelectionCount(), 1);
    // With only B on, {A} is penalised and the empty mask scores 0, so the choice moves to index 0
    // and the count to 2.
    SetEnabledShaderKeywords(B);
    EXPECT_EQ(set->Select(), &set->GetVariants()[0]);
    EXPECT_EQ(set->GetSelectionCount(), 2);
    set->Release();
}

TEST_F(PassTest, AddingVariants)
{
    ProgramVariants* set = new ProgramVariants();
    // An empty set has nothing to choose and answers null.
    EXPECT_EQ(set->Select(), nullptr);
    // A null program changes nothing: no variant was offered yet.
    set->Add(nullptr, 0);
    EXPECT_FALSE(set->IsSupported());
    EXPECT_TRUE(set->GetVariants().empty());
    set->Add(new TestGpuProgram(), 0);
    EXPECT_TRUE(set->IsSupported());
    // An unsupported program is released at once and fails the set.
    const int live = TestGpuProgram::Live();
    // Taking the live count just before this temporary is created means that equality afterwards
    // proves Add deleted it.
    set->Add(new TestGpuProgram(false), 1);
    EXPECT_EQ(TestGpuProgram::Live(), live);
    EXPECT_FALSE(set->IsSupported());
    // The variant added earlier stays in the array although the set as a whole now counts as
    // failed.
    EXPECT_EQ(set->GetVariants().size(), 1u);
    set->Release();
    // Releasing the last reference to the set also frees the program it still held.
    EXPECT_EQ(TestGpuProgram::Live(), 0);
}

TEST_F(PassTest, LightModeTags)
{
    struct Case
    {
        const char* name;
        const char* lightMode;
        const char* options;
        bool lighting;
        // The light mode number sits in the upper 16 bits and the option bit in the lowest: soft
        // vegetation with mode 1 gives 0x10001.
        uint32_t flags;
    };
    // Without a tag the mode follows the lighting state: 1 when on, the same number as "Vertex",
    // and 0 when off. An explicit tag wins over it, and an option that is not recognised sets no
    // bit.
    const Case cases[] = {
        {"no tag, lighting on", nullptr, nullptr, true, 1u << 16},
        {"no tag, lighting off", nullptr, nullptr, false, 0},
        {"any case", "forwardbase", nullptr, false, 4u << 16},
        {"shadow collector", "ShadowCollector", nullptr, true, 9u << 16},
        {"soft vegetation", "Vertex", "softvegetation", false, (1u << 16) | 1},
        {"other options", nullptr, "Foliage", false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Pass* pass = MakePass();
        pass->GetState().lighting = c.lighting;
        // A null entry leaves the tag out altogether, which is not the same as an empty value.
        if (c.lightMode)
            Tag(pass->GetTags(), "LightMode", c.lightMode);
        if (c.options)
            Tag(pass->GetTags(), "RequireOptions", c.options);
        EXPECT_EQ(pass->ParseTags(), int(c.flags >> 16));
        EXPECT_EQ(pass->GetFlags(), c.flags);
        pass->Release();
    }

    LogCapture log;
    Pass* pass = MakePass();
    // Lighting is on so that the result 0 shows that an invalid mode does not fall back to the lit
    // default of 1.
    pass->GetState().lighting = true;
    // The upper-case tag name is still found, so names are matched without regard to case, as
    // values are.
    Tag(pass->GetTags(), "LIGHTMODE", "Foo");
    EXPECT_EQ(pass->ParseTags(), 0);
    EXPECT_EQ(log.Count("Invalid lightMode: Foo"), 1);
    pass->Release();
}

TEST_F(PassTest, ChannelsAPassCompletes)
{
    Prismal::PropertySheet sheet;
    const FastPropertyName mainTex("_MainTex"), detail("_Detail"), env("_Env");
    // The last argument is the texgen mode, which decides whether a stage needs texture
    // coordinates or a normal.
    sheet.GetOrCreateTexEnv(mainTex).texEnv = std::make_unique<Prismal::TexEnv>("", "", 2, kTexGenNone);
    sheet.GetOrCreateTexEnv(detail).texEnv = std::make_unique<Prismal::TexEnv>("", "", 2, kTexGenNone);
    sheet.GetOrCreateTexEnv(env).texEnv = std::make_unique<Prismal::TexEnv>("", "", 4, kTexGenSphereMap);

    // Input 4 bound to the first UV set stands for each stage's coordinates.
    Pass* pass = MakePass();
    pass->GetChannels().Bind(kVertexChannelVertex, kShaderInputVertex);
    pass->GetChannels().Bind(kVertexChannelTexCoord0, kShaderInputTexCoordAll);
    pass->GetStages().resize(2);
    pass->GetStages()[0].texture = mainTex;
    pass->GetStages()[1].texture = detail;
    ChannelAssigns target;
    pass->ComputeChannels(target, &sheet);
    // Stage 0 reads input 5 and stage 1 input 6, so the one placeholder binding has become two,
    // both from the first UV set.
    EXPECT_EQ(target.GetChannel(5), kVertexChannelTexCoord0);
    EXPECT_EQ(target.GetChannel(6), kVertexChannelTexCoord0);
    EXPECT_EQ(target.GetChannel(kShaderInputTexCoordAll), -1);
    // ComputeChannels edits the pass's own bindings as well as the target: the placeholder is gone
    // from both.
    EXPECT_EQ(pass->GetChannels().GetChannel(kShaderInputTexCoordAll), -1);
    pass->Release();

    // A vertex program reads its own inputs: the placeholder only goes.
    pass = MakePass();
    pass->GetChannels().Bind(kVertexChannelTexCoord0, kShaderInputTexCoordAll);
    SetProgram(*pass, Prismal::kProgramSlotVertex, MakeVariants({0}));
    pass->GetStages().resize(1);
    pass->GetStages()[0].texture = mainTex;
    // The target is reused, and bindings left from the case above would show up in its map.
    target.Init();
    pass->ComputeChannels(target, &sheet);
    // With a vertex program no fixed-function inputs are added, so dropping the placeholder leaves
    // an empty map.
    EXPECT_EQ(target.GetTargetMap(), 0u);
    pass->Release();

    // Fixed-function channels: lighting wants normals, colour material the
    // colours, a sphere map the normal and no coordinates.
    pass = MakePass();
    pass->GetState().lighting = true;
    pass->GetState().colorMaterial = 2;
    pass->GetStages().resize(1);
    pass->GetStages()[0].texture = env;
    target.Init();
    pass->ComputeChannels(target, &sheet);
    EXPECT_EQ(target.GetChannel(kShaderInputVertex), kVertexChannelVertex);
    EXPECT_EQ(target.GetChannel(kShaderInputNormal), kVertexChannelNormal);
    EXPECT_EQ(target.GetChannel(kShaderInputColor), kVertexChannelColor);
    // Exactly vertex, normal and colour: bits 1, 2 and 3, or 14 in all. A texture coordinate bit
    // here would mean the sphere map had been treated like an ordinary texture.
    EXPECT_EQ(target.GetTargetMap(), (1u << 1) | (1u << 2) | (1u << 3));
    pass->Release();

    // Unlit, with a fragment program only: its texture parameters are
    // stages too, fed by their texgen modes.
    pass = MakePass();
    ProgramVariants* fragment = new ProgramVariants();
    TestGpuProgram* program = new TestGpuProgram();
    // The parameter's index 2 selects the stage, which is why the expected input is the first
    // texture coordinate plus 2.
    program->params.AddTextureParam(2, "_MainTex", kTexDim2D);
    fragment->Add(program, 0);
    SetProgram(*pass, Prismal::kProgramSlotFragment, fragment);
    target.Init();
    pass->ComputeChannels(target, &sheet);
    // _MainTex has no texgen and so wants coordinates. With lighting and colour material not set,
    // neither normals nor colours are added.
    EXPECT_EQ(target.GetTargetMap(), (1u << kShaderInputVertex) | (1u << (kShaderInputTexCoord0 + 2)));
    pass->Release();
}

TEST_F(PassTest, TheDeviceReadsTheSelectedProgramThroughTheBridge)
{
    ProgramVariants* set = MakeVariants({0});
    const Prismal::SubProgram* selected = set->Select();
    ASSERT_NE(selected, nullptr);
    const ShaderLibraryBridge& bridge = GetShaderLibraryBridge();
    // The bridge maps the chosen variant back to the very program object stored in the set.
    EXPECT_EQ(bridge.GetGpuProgram(selected), set->GetVariants()[0].program);
    // Null is accepted and gives null, so a failed selection can be passed through without a
    // check.
    EXPECT_EQ(bridge.GetGpuProgram(nullptr), nullptr);
    set->Release();
}
