// Building run-time shaders from shader texts: what refuses a text, the
// fallback and the default sheet, UsePass references resolved through a
// lookup double, and passes whose render state, property-bound values,
// programs and texture stages come from the parsed settings.
#include "External/prismal/Library/intshader.h"
#include "External/prismal/Library/parser.h"
#include "External/prismal/Library/shaderbuild.h"
#include "External/prismal/Library/shadererrors.h"
#include "External/prismal/Library/subshader.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Prismal/ShaderModelTestSupport.h"

#include <climits>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using Prismal::IntShader;
using Prismal::Pass;
using Prismal::ShaderErrors;

namespace
{
// The adjacent literals join into one text, and the tabs and uneven spacing are part of what the
// parser has to accept.
const char kBuildDefaultShaderText[] =
    "Shader \"Default\" {\tSubShader { Tags { \"ForceSupported\" = \"True\" } Pass{ Cull "
    "Off SetTexture[_Dummy] { constantColor (1,0,1,1) combine constant }}}\t \n}";

// Line, message and whether it is a warning. A message tied to no source line has -1, while a
// #warning on the second line of a text gives {2, "careful", true}.
typedef std::vector<std::tuple<int, std::string, bool>> BuildMessages;

// Flattens the entries, in the order they were reported, into plain tuples that gtest can compare
// and print.
BuildMessages MessagesOf(const ShaderErrors& errors)
{
    BuildMessages out;
    for (const ShaderErrors::Entry& entry : errors.GetEntries())
        out.emplace_back(entry.line, entry.message, entry.warning);
    return out;
}

// Shaders by name, built from texts on first request as the shader asset
// does; remembers every name asked for.
class BuildingLookup final : public Prismal::ShaderNameLookup
{
public:
    // Clearing twice is harmless because Clear empties the map, so this only has work to do when
    // nobody cleared the lookup earlier.
    ~BuildingLookup() override { Clear(); }
    // Before the device goes: passes release device objects.
    void Clear()
    {
        for (auto& [name, entry] : built)
            delete entry.second;
        built.clear();
    }
    // Returns null with ID 0 for a name without a text or a text that is refused. A built shader
    // stays owned by this object and is returned again on later requests. A refused text leaves a
    // null entry, so the next request parses it anew.
    IntShader* FindAndParseShader(const std::string& name, int* outInstanceID) override
    {
        // Noted before the search, so names that are missing or already built are recorded as
        // well.
        requests.push_back(name);
        if (outInstanceID)
            *outInstanceID = 0;
        std::map<std::string, std::string>::const_iterator text = texts.find(name);
        if (text == texts.end())
            return nullptr;
        // The entry is inserted before the parse. A nested lookup may add more entries meanwhile,
        // but std::map keeps references valid, so this one can still be filled in afterwards.
        std::pair<int, IntShader*>& entry = built[name];
        if (!entry.second)
        {
            // ParseShader changes the current shader name, and this call usually comes from inside
            // another shader's build. Without restoring the name, the outer build's later messages
            // would name the wrong shader.
            const std::string saved = Prismal::GetCurrentShaderName();
            // The target's messages go into this local list and are dropped, so tests see only
            // those of the shader they build themselves.
            ShaderErrors errors;
            std::unique_ptr<Prismal::ParserShader> tree;
            entry.second = Prismal::ParseShader(text->second.data(), text->second.size(), tree, errors);
            // The entry already counts towards the size, so the first text built gets 101. Real
            // IDs are thus never 0, the value that stands for no shader.
            entry.first = 100 + int(built.size());
            Prismal::SetCurrentShaderName(saved);
        }
        if (outInstanceID)
            *outInstanceID = entry.second ? entry.first : 0;
        return entry.second;
    }

    std::map<std::string, std::string> texts;
    std::map<std::string, std::pair<int, IntShader*>> built;
    std::vector<std::string> requests;
};

// Ignores the text and reports no error, so whatever reaches this factory is accepted. Refusals
// seen in the tests are decided before it is called.
GpuProgram* MakeTestGlesProgram(const std::string&, GpuProgramErrorSink&)
{
    return new TestGpuProgram();
}

// Replaces the global shader lookup and the GLES program factory for the length of one test, and
// owns the last shader built. Passes hold device objects and may be shared between that shader and
// the lookup's, so everything built here has to go while the base fixture's device still exists.
class ShaderBuildTest : public ShaderModelTest
{
protected:
    void SetUp() override
    {
        ShaderModelTest::SetUp();
        // The lookup in place before the test is remembered so that teardown can put it back;
        // otherwise the global would point at a destroyed member.
        m_PreviousLookup = &Prismal::GetShaderNameLookup();
        Prismal::SetShaderNameLookup(&lookup);
        Prismal::SetGlobalMaximumLOD(INT_MAX);
        SetGlesGpuProgramFactory(&MakeTestGlesProgram);
        // Programs cached by an earlier test would otherwise be served without going through the
        // factory set above.
        ClearGpuProgramCacheForTests();
    }
    // Shaders go first, then the cached programs, and the base fixture with its device last. The
    // lookup is cleared by hand because its destructor runs only after this method, when the
    // device is already gone.
    void TearDown() override
    {
        shader.reset();
        lookup.Clear();
        ClearGpuProgramCacheForTests();
        SetGlesGpuProgramFactory(nullptr);
        Prismal::SetShaderNameLookup(m_PreviousLookup);
        ShaderModelTest::TearDown();
    }

    // The previous shader is freed only once the new text has been parsed, and references into it
    // are invalid from then on. The error list is not cleared here: tests that build several texts
    // compare exact lists, so they count on ParseShader starting a fresh one.
    IntShader* Build(const std::string& text)
    {
        std::unique_ptr<Prismal::ParserShader> tree;
        shader.reset(Prismal::ParseShader(text.data(), text.size(), tree, errors));
        return shader.get();
    }
    // The only pass of a shader with one subshader.
    Pass& OnlyPass(const std::string& passBody)
    {
        // The returned pass belongs to the shader member, so the reference holds only until the
        // next build.
        Build("Shader \"P\" { SubShader { Pass { " + passBody + " } } }");
        EXPECT_TRUE(shader) << testing::PrintToString(MessagesOf(errors));
        // An EXPECT does not stop the test, and ASSERT cannot be used in a function that returns a
        // value. Throwing ends the test before a null shader is used.
        if (!shader)
            throw std::runtime_error("no shader");
        return *shader->GetSubShader(0).GetPass(0);
    }

    // A pass built on its own from the first pass of the text's subshader,
    // kept even when the device cannot run it.
    Pass* BuildPassOnly(const std::string& passBody)
    {
        const std::string text = "Shader \"P\" { SubShader { Pass { " + passBody + " } } }";
        // This path goes around ParseShader, so messages left by an earlier case are removed here.
        errors.Clear();
        std::unique_ptr<Prismal::ParserShader> tree = Prismal::ParseShaderText(text.data(), text.size(), 8, errors);
        EXPECT_TRUE(tree);
        if (!tree)
            throw std::runtime_error("no parse");
        // The cast holds because the text's only pass is a plain Pass block, not a UsePass or
        // GrabPass. The caller owns the result and must Release it. The parse tree dies on return,
        // so the pass has to stand on its own without it.
        return Prismal::BuildPass(static_cast<const Prismal::ParserPass&>(*tree->subshaders[0].passes[0]), errors);
    }

    BuildingLookup lookup;
    ShaderErrors errors;
    std::unique_ptr<IntShader> shader;
    Prismal::ShaderNameLookup* m_PreviousLookup = nullptr;
};
} // namespace

// The text must build without a single message. The tag is written on the subshader only, yet the
// pass has to report it too, so a pass sees its subshader's tags.
TEST_F(ShaderBuildTest, BuiltInSourceGivesOneForcedSubShaderAndPass)
{
    ASSERT_TRUE(Build(kBuildDefaultShaderText));
    EXPECT_TRUE(errors.GetEntries().empty());
    EXPECT_EQ(Prismal::GetCurrentShaderName(), "Default");
    ASSERT_EQ(shader->GetSubShaderCount(), 1);
    Prismal::SubShader& subShader = shader->GetSubShader(0);
    ASSERT_EQ(subShader.GetTotalPassCount(), 1);
    // Tag names and values share one ID space, so tags are compared as integers rather than as
    // strings.
    const int forced = Prismal::GetShaderTagID("ForceSupported");
    const int isTrue = Prismal::GetShaderTagID("True");
    EXPECT_EQ(subShader.GetTags().at(forced), isTrue);
    EXPECT_EQ(subShader.GetPass(0)->GetTags().at(forced), isTrue);
    const Prismal::PropertySheet& sheet = *shader->GetDefaultProperties();
    // The text declares no properties, and naming _Dummy in a texture stage must not add an entry
    // to the default sheet.
    EXPECT_TRUE(sheet.GetFloats().empty() && sheet.GetVectors().empty() && sheet.GetTexEnvs().empty());
    EXPECT_EQ(subShader.GetPass(0)->GetState().rasterState->sourceState.cullMode, kCullOff);
}

// What refuses a text and what a shader keeps, by case.
TEST_F(ShaderBuildTest, RefusalsFallbacksAndUsePass)
{
    const std::string noSubShaders = "No subshaders can run on this graphics card";
    const std::string badSplit = "UsePass: unable to separate shader/passname part in '";
    // The messages and requests are the full lists expected, in order. The subshader count and the
    // fallback name are checked only when a shader is built.
    struct Case
    {
        const char* label;
        std::string text;
        bool built;
        int subShaders;
        BuildMessages messages;
        std::vector<std::string> requests;
        std::string fallback;
    };
    // The name itself contains a slash, so "Lib/Nested/PASS" resolves only if the split is made at
    // the last one.
    lookup.texts["Lib/Nested"] = "Shader \"Lib/Nested\" { SubShader { Pass { Name \"PASS\" } Pass { } } }";
    // The passes are written in lower case but are found as "BASE" and not as "base": pass names
    // are stored in upper case, while the name in UsePass is compared as written.
    lookup.texts["Diffuse"] = "Shader \"Diffuse\" { SubShader { Pass { Name \"base\" } Pass { Name \"base\" } } }";
    lookup.texts["Two"] = "Shader \"Two\" { SubShader { Pass { } } SubShader { Pass { } } }";
    // A UsePass without a target drops its subshader, and a shader left with none is refused, with
    // a warning unless it says Fallback Off. A fallback adds its subshaders after the shader's
    // own: one plus the two of "Two" gives 3. An unknown fallback such as "a" adds nothing and
    // gives no message, but its name is kept. A fallback to the shader itself is never looked up.
    const std::vector<Case> cases = {
        {"missing target",
         "Shader \"T\" { SubShader { UsePass \"Missing/BASE\" } }",
         false,
         0,
         {{-1, noSubShaders, true}},
         {"Missing"},
         ""},
        {"missing target, Fallback Off",
         "Shader \"T\" { SubShader { UsePass \"Missing/BASE\" } Fallback Off }",
         false,
         0,
         {},
         {"Missing"},
         ""},
        {"split at the last slash",
         "Shader \"T\" { SubShader { UsePass \"Lib/Nested/PASS\" } }",
         true,
         1,
         {},
         {"Lib/Nested"},
         ""},
        {"no shader part",
         "Shader \"T\" { SubShader { UsePass \"/PASS\" Pass { } } SubShader { Pass { } } }",
         true,
         1,
         {{-1, badSplit + "/PASS'", false}},
         {},
         ""},
        {"no slash",
         "Shader \"T\" { SubShader { UsePass \"PASS\" } SubShader { Pass { } } }",
         true,
         1,
         {{-1, badSplit + "PASS'", false}},
         {},
         ""},
        {"pass names are exact",
         "Shader \"T\" { SubShader { UsePass \"Diffuse/base\" } }",
         false,
         0,
         {{-1, noSubShaders, true}},
         {"Diffuse"},
         ""},
        {"upper-cased pass name found",
         "Shader \"T\" { SubShader { UsePass \"Diffuse/BASE\" } }",
         true,
         1,
         {},
         {"Diffuse"},
         ""},
        {"fallback to itself",
         "Shader \"A\" { SubShader { Pass { } } Fallback \"A\" }",
         true,
         1,
         {{0, "can't fallback to the same shader name 'A'", true}},
         {},
         ""},
        {"fallback names compare by case",
         "Shader \"A\" { SubShader { Pass { } } Fallback \"a\" }",
         true,
         1,
         {},
         {"a"},
         "a"},
        {"fallback's subshaders follow",
         "Shader \"A\" { SubShader { Pass { } } Fallback \"Two\" }",
         true,
         3,
         {},
         {"Two"},
         "Two"},
        {"#warning does not refuse",
         "Shader \"W\" {\n#warning careful\nSubShader { Pass { } } }",
         true,
         1,
         {{2, "careful", true}},
         {},
         ""},
        {"#error refuses",
         "Shader \"E\" {\n#error broken\nSubShader { Pass { } } }",
         false,
         0,
         {{2, "broken", false}},
         {},
         ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Shaders built for earlier cases stay in the lookup, but requests are logged before that
        // store is consulted, so each case still sees its full list.
        lookup.requests.clear();
        Build(c.text);
        EXPECT_EQ(shader != nullptr, c.built);
        if (shader)
        {
            EXPECT_EQ(shader->GetSubShaderCount(), c.subShaders);
            EXPECT_EQ(shader->GetFallback(), c.fallback);
        }
        EXPECT_EQ(MessagesOf(errors), c.messages);
        EXPECT_EQ(lookup.requests, c.requests);
    }
}

// UsePass takes every pass of the target whose name matches, not only the first, and shares the
// pass objects instead of copying them.
TEST_F(ShaderBuildTest, UsePassSharesTheTargetsPassesAndNotesTheShader)
{
    lookup.texts["Diffuse"] =
        "Shader \"Diffuse\" { SubShader { Pass { Name \"base\" } Pass { Name \"other\" } Pass { Name \"base\" } } }";
    // Built on its own: the grab pass would not pass the device's support test.
    const std::string text =
        "Shader \"T\" { SubShader { Tags { \"Queue\" = \"Overlay\" } LOD 300 Pass { } UsePass \"Diffuse/BASE\" "
        "GrabPass { \"_Grabbed\" } } }";
    std::unique_ptr<Prismal::ParserShader> tree = Prismal::ParseShaderText(text.data(), text.size(), 8, errors);
    ASSERT_TRUE(tree);
    // An empty shader that only receives the notes made during the build, here the ID of the
    // shader whose passes are used.
    shader = std::make_unique<IntShader>();
    std::unique_ptr<Prismal::SubShader> built(Prismal::BuildSubShader(tree->subshaders[0], *shader, errors));
    ASSERT_TRUE(built) << testing::PrintToString(MessagesOf(errors));
    IntShader* target = lookup.built["Diffuse"].second;
    ASSERT_TRUE(target);
    Prismal::SubShader& subShader = *built;
    // One pass of its own, the two passes named "base" and the grab pass make 4; the target's pass
    // named "other" is left out.
    ASSERT_EQ(subShader.GetTotalPassCount(), 4);
    EXPECT_EQ(subShader.GetLOD(), 300);
    EXPECT_EQ(subShader.GetTags().at(Prismal::GetShaderTagID("Queue")), Prismal::GetShaderTagID("Overlay"));
    EXPECT_EQ(subShader.GetPass(1), target->GetSubShader(0).GetPass(0));
    EXPECT_EQ(subShader.GetPass(2), target->GetSubShader(0).GetPass(2));
    // One reference is held by the target's subshader and one by this one, so either can go first
    // without freeing a pass the other still uses.
    EXPECT_EQ(subShader.GetPass(1)->GetRefCount(), 2);
    EXPECT_EQ(subShader.GetPass(3)->GetKind(), Pass::kGrab);
    EXPECT_EQ(subShader.GetPass(3)->GetGrabTextureName(), FastPropertyName("_Grabbed"));
    // The target is noted once even though two of its passes were taken.
    EXPECT_EQ(shader->GetUsedShaders(), std::vector<int>{lookup.built["Diffuse"].first});
    // The builder's messages still name the shader being built.
    EXPECT_EQ(Prismal::GetCurrentShaderName(), "T");
    built.reset();
}

// The first _Color is red and the second green with half alpha; the sheet must hold only the
// second one's value.
TEST_F(ShaderBuildTest, DefaultSheetTakesTheLaterDeclaration)
{
    ASSERT_TRUE(Build(R"(Shader "S" {
        Properties {
            _Color ("c", Color) = (1, 0, 0, 1)
            _Shininess ("s", Range (0, 1)) = 0.25
            _MainTex ("t", 2D) = "white" {}
            _Color ("again", Color) = (0, 1, 0, 0.5)
        }
        SubShader { Pass { } } })"));
    const Prismal::PropertySheet& sheet = *shader->GetDefaultProperties();
    EXPECT_EQ(sheet.GetVector(FastPropertyName("_Color")), Vector4f(0, 1, 0, 0.5f));
    EXPECT_FLOAT_EQ(sheet.GetFloat(FastPropertyName("_Shininess")), 0.25f);
    const Prismal::TextureProperty* texture = sheet.FindTextureProperty(FastPropertyName("_MainTex"));
    ASSERT_TRUE(texture && texture->texEnv);
    // The texture property points at the sheet's own _MainTex_ST entry instead of holding a copy,
    // so the address is compared and not just the value.
    EXPECT_EQ(texture->scaleOffsetValue, &sheet.GetVectors().at(FastPropertyName("_MainTex_ST")));
    EXPECT_EQ(*texture->texelSizeValue, Vector4f(1, 1, 1, 1));
}

// The slope stays a float, but the units become a 32-bit integer: 2.7 gives 2 and -2.7 gives -2,
// towards zero and not down to -3. Values beyond the range, such as 99999999999, stop at the
// nearest limit instead of wrapping.
TEST_F(ShaderBuildTest, OffsetUnitsTruncateAndSaturate)
{
    struct Case
    {
        const char* offset;
        float slope;
        int32_t units;
    };
    for (const Case& c : {Case{"1.5, 2.7", 1.5f, 2}, Case{"0, -2.7", 0.0f, -2}, Case{"1, 99999999999", 1.0f, INT32_MAX},
                          Case{"1, -99999999999", 1.0f, INT32_MIN}})
    {
        SCOPED_TRACE(c.offset);
        // The reference points into the pass just built and dies when the next round builds its
        // own.
        const GfxRasterState& raster = OnlyPass(std::string("Offset ") + c.offset).GetState().rasterState->sourceState;
        EXPECT_FLOAT_EQ(raster.slopeScaledDepthBias, c.slope);
        EXPECT_EQ(raster.depthBias, c.units);
    }
}

// A colour source factor needs the extra blend factors, and a second factor pair for alpha needs
// separate alpha blending. Plain "One One" needs neither and stays supported with both caps off.
TEST_F(ShaderBuildTest, BlendSupportFollowsTheCaps)
{
    struct Case
    {
        const char* blend;
        bool extraFactors;
        bool separateAlpha;
        bool supported;
    };
    GraphicsCaps& caps = GetGraphicsCaps();
    for (const Case& c : {Case{"SrcColor Zero", false, true, false}, Case{"SrcColor Zero", true, true, true},
                          Case{"One One, Zero One", true, false, false}, Case{"One One, Zero One", true, true, true},
                          Case{"One One", false, false, true}})
    {
        SCOPED_TRACE(testing::Message() << c.blend << " extra " << c.extraFactors << " separate " << c.separateAlpha);
        Pass& pass = OnlyPass(std::string("Blend ") + c.blend);
        // The caps change only after the pass is built, which shows that support is worked out
        // when asked for and not fixed at build time.
        caps.hasExtraBlendFactors = c.extraFactors;
        caps.hasSeparateAlphaBlend = c.separateAlpha;
        EXPECT_EQ(pass.GetState().IsSupported(), c.supported);
        // Both caps must be back on before the next round. Building a shader checks support too,
        // so a subshader refused there would leave OnlyPass without a pass to return.
        caps.hasExtraBlendFactors = caps.hasSeparateAlphaBlend = true;
    }
}

// A value written as a property name stays bound to that name. Each apply looks in the material
// first, then in the global sheet, and falls back to 0, so later changes take effect without
// building the pass again.
TEST_F(ShaderBuildTest, PropertyBoundValuesAreReadAtEachApply)
{
    Pass& pass = OnlyPass("AlphaTest Greater [_Cutoff] Color (1, [_Alpha], 0, 1)");
    EXPECT_EQ(pass.GetState().blendState->sourceState.alphaTest, kFuncGreater);
    Prismal::PropertySheet material;
    const FastPropertyName cutoff("_Cutoff");
    // Applies the pass and returns the blend call the device recorded, or an empty string if there
    // was none. The result is a copy, so clearing the record on the next use does not affect it.
    const auto lastBlend = [&](const Prismal::PropertySheet* sheet) {
        device.passCalls.clear();
        pass.ApplyPass(sheet);
        for (const std::string& call : device.passCalls)
            if (call.rfind("SetBlendState(", 0) == 0)
                return call;
        return std::string();
    };
    // Neither sheet has the cutoff yet, so the comparison value is 0.
    EXPECT_EQ(lastBlend(&material), "SetBlendState(0)");
    Prismal::GetGlobalPropertySheet()->SetFloat(cutoff, 0.25f);
    EXPECT_EQ(lastBlend(&material), "SetBlendState(0.25)");
    material.SetFloat(cutoff, 0.5f);
    // The global sheet still holds 0.25, so this shows that the material's value wins.
    EXPECT_EQ(lastBlend(&material), "SetBlendState(0.5)");
    material.SetFloat(cutoff, 0.75f);
    EXPECT_EQ(lastBlend(&material), "SetBlendState(0.75)");

    // Only the second component is bound to a property; the other three keep the numbers written
    // in the text.
    material.SetFloat(FastPropertyName("_Alpha"), 0.5f);
    EXPECT_EQ(pass.GetState().color.Evaluate(&material), Vector4f(1, 0.5f, 0, 1));
}

TEST_F(ShaderBuildTest, ProgramsOfferOnlyWhatTheDeviceTakes)
{
    struct Case
    {
        const char* label;
        const char* program;
        bool supported;
        size_t variants;
    };
    // The device takes the "!!GLES" text and refuses the "!!ARBfp1.0" one, so the first case keeps
    // one variant out of two. One accepted variant is enough to support the pass; a program left
    // with none marks the pass as failed.
    const std::vector<Case> cases = {
        {"rejected and accepted",
         R"(Program "fp" { SubProgram "gles " { "!!ARBfp1.0 x" } SubProgram "gles " { "!!GLES y" } })", true, 1},
        {"nothing taken here", R"(Program "fp" { SubProgram "d3d9 " { "ps_2_0 x" } })", false, 0},
        {"all rejected", R"(Program "fp" { SubProgram "gles " { "!!ARBfp1.0 x" } })", false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // A full build would drop the passes that cannot run, so the pass is built alone to keep
        // the failed ones open to inspection.
        Pass* built = BuildPassOnly(c.program);
        Pass& pass = *built;
        Prismal::ProgramVariants* fragment = pass.GetState().GetProgram(Prismal::kProgramSlotFragment);
        EXPECT_EQ(pass.IsSupported(nullptr), c.supported);
        EXPECT_EQ(pass.GetState().programFailed, !c.supported);
        // The slot may be empty when no variant was taken, and that counts as zero variants.
        EXPECT_EQ(fragment ? fragment->GetVariants().size() : 0u, c.variants);
        built->Release();
    }
}

// The flag is worked out from the keywords of the variants that were kept, in the vertex as well
// as the fragment program. One variant with a shadow keyword in either program sets it.
TEST_F(ShaderBuildTest, ShadowVariantsAreNotedOnThePassState)
{
    struct Case
    {
        const char* label;
        const char* programs;
        bool usesShadows;
    };
    // In the last case the SHADOWS_DEPTH variant has a text the device refuses. Only the variant
    // without keywords is left, so the pass must not count as using shadows.
    const std::vector<Case> cases = {
        {"no programs", "", false},
        {"variants without shadow keywords",
         R"(Program "vp" { SubProgram "gles " { Keywords { "SPOT" } "!!GLES a" } }
            Program "fp" { SubProgram "gles " { Keywords { "LIGHTMAP_ON" "POINT_COOKIE" } "!!GLES b" } })",
         false},
        {"a fragment variant for a shadow keyword",
         R"(Program "fp" { SubProgram "gles " { "!!GLES a" } SubProgram "gles " { Keywords { "SHADOWS_SCREEN" } "!!GLES b" } })",
         true},
        {"the first shadow keyword in the vertex program",
         R"(Program "vp" { SubProgram "gles " { Keywords { "SHADOWS_OFF" } "!!GLES a" } })", true},
        {"the last shadow keyword in the vertex program",
         R"(Program "vp" { SubProgram "gles " { Keywords { "SHADOWS_NATIVE" } "!!GLES a" } })", true},
        // Every set counts, not only the first one present.
        {"a vertex program without and a fragment program with a shadow keyword",
         R"(Program "vp" { SubProgram "gles " { Keywords { "SPOT" } "!!GLES a" } }
            Program "fp" { SubProgram "gles " { Keywords { "SHADOWS_SCREEN" } "!!GLES b" } })",
         true},
        // Only variants the device took count.
        {"a shadow variant the device refused",
         R"(Program "fp" { SubProgram "gles " { "!!GLES a" } SubProgram "gles " { Keywords { "SHADOWS_DEPTH" } "!!ARBfp1.0 b" } })",
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        Pass* built = BuildPassOnly(c.programs);
        EXPECT_EQ(built->GetState().UsesShadowKeywords(), c.usesShadows);
        // The pass came with a reference that belongs to this loop, so it is released before the
        // next case builds another.
        built->Release();
    }
}

TEST_F(ShaderBuildTest, ProgramCacheMessagesReachTheList)
{
    // The text has no known program prefix, so no variant is made and the only subshader is
    // dropped.
    Build(R"(Shader "P" { SubShader { Pass { Program "vp" { SubProgram "gles " { "garbage text" } } } } })");
    // The message quotes only the first ten characters, "garbage te". It comes after the refusal
    // warning in the list, and both have -1 because neither is tied to a source line.
    EXPECT_EQ(MessagesOf(errors), (BuildMessages{{-1, "No subshaders can run on this graphics card", true},
                                                 {-1, "Unrecognized program string: garbage te ...", false}}));
}

// A stage with an empty body keeps the default combiners for colour and alpha. A combine command
// replaces them, and a constant colour is noted only where the text gives one.
TEST_F(ShaderBuildTest, TextureStagesStartFromCombineTexture)
{
    Pass& pass = OnlyPass("SetTexture [_MainTex] { } SetTexture [_Detail] { constantColor (1, [_A], 0, 1) combine "
                          "constant }");
    ASSERT_EQ(pass.GetStages().size(), 2u);
    const Prismal::TextureStage& plain = pass.GetStages()[0];
    EXPECT_EQ(plain.texture, FastPropertyName("_MainTex"));
    EXPECT_EQ(plain.colorCombiner, 0x01010000u);
    EXPECT_EQ(plain.alphaCombiner, 0x01050004u);
    EXPECT_FALSE(plain.hasConstantColor);
    const Prismal::TextureStage& constant = pass.GetStages()[1];
    EXPECT_TRUE(constant.hasConstantColor);
    // The constant colour may mix numbers and property names; its second component stays bound to
    // _A instead of being read at build time.
    EXPECT_EQ(constant.constantColor.y.property, FastPropertyName("_A"));
    EXPECT_NE(constant.colorCombiner, 0x01010000u);
}

// Uses no fixture because it needs a device of another renderer, so it does the fixture's setup
// and teardown by hand. The first subshader has only GLES programs, which this device cannot run.
TEST(ShaderBuild, GlesOnlySubShaderFallsBackOnTheFixedFunctionDevice)
{
    ScopedTestGfxDevice scoped(kGfxRendererOpenGLES11);
    Prismal::InitializeGlobalProperties();
    Prismal::SetGlobalMaximumLOD(INT_MAX);
    // The same factory as in the fixture is installed, so the subshader is dropped because of the
    // device and not for want of something to make its programs.
    SetGlesGpuProgramFactory(&MakeTestGlesProgram);
    ClearGpuProgramCacheForTests();
    BuildingLookup lookup;
    Prismal::ShaderNameLookup* previous = &Prismal::GetShaderNameLookup();
    Prismal::SetShaderNameLookup(&lookup);
    lookup.texts["Plain"] = "Shader \"Plain\" { SubShader { Pass { Name \"PLAIN\" } } }";
    const std::string text = R"(Shader "G" { SubShader { Pass { Name "GLES"
        Program "vp" { SubProgram "gles " { "!!GLES v" } } Program "fp" { SubProgram "gles " { "!!GLES f" } } } }
        Fallback "Plain" })";
    ShaderErrors errors;
    std::unique_ptr<Prismal::ParserShader> tree;
    std::unique_ptr<IntShader> shader(Prismal::ParseShader(text.data(), text.size(), tree, errors));
    ASSERT_TRUE(shader);
    // The shader's own subshader is gone, so the fallback's takes index 0 and is the only one
    // left.
    ASSERT_EQ(shader->GetSubShaderCount(), 1);
    EXPECT_EQ(shader->GetSubShader(0).GetPass(0)->GetName(), "PLAIN");
    // The shader goes before the lookup whose passes it may share, and both go before the scoped
    // device, which lasts until the end of the test.
    shader.reset();
    lookup.Clear();
    Prismal::SetShaderNameLookup(previous);
    ClearGpuProgramCacheForTests();
    SetGlesGpuProgramFactory(nullptr);
    Prismal::CleanupGlobalProperties();
}
