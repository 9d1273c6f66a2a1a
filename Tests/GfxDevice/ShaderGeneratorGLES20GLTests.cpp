// The generated fixed-function programs on a real headless OpenGL ES 2.0
// context (Mesa): every shape of key compiles and links, and fixed-function
// draws through the device (which installs the generator itself) give the
// colours the combiner, fog and lighting arithmetic predicts.
#include "PlatformDependent/Linux/GlesContext.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/opengles20/GpuProgramsGLES20.h"
#include "Runtime/GfxDevice/opengles20/ShaderGeneratorGLES20.h"
#include "Runtime/Shaders/CombinerWords.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/GfxDevice/Gles20FramebufferTest.h"
#include "Tests/GfxDevice/Gles20TestSupport.h"
#include "Tests/GfxDevice/HeadlessContextForTests.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
// A word argument is a source plus an operand. Names without a suffix leave the operand at
// CombinerArgument's default, while the others select alpha or a one-minus form.
constexpr uint32_t kTexture = CombinerArgument(kCombinerSourceTexture);
constexpr uint32_t kTextureAlpha = CombinerArgument(kCombinerSourceTexture, kCombinerOperandAlpha);
constexpr uint32_t kPrevious = CombinerArgument(kCombinerSourcePrevious);
constexpr uint32_t kPreviousAlpha = CombinerArgument(kCombinerSourcePrevious, kCombinerOperandAlpha);
constexpr uint32_t kPrimary = CombinerArgument(kCombinerSourcePrimary);
constexpr uint32_t kConstant = CombinerArgument(kCombinerSourceConstant);
constexpr uint32_t kOneMinusConstantAlpha = CombinerArgument(kCombinerSourceConstant, kCombinerOperandOneMinusAlpha);
constexpr uint32_t kOneMinusPrimary = CombinerArgument(kCombinerSourcePrimary, kCombinerOperandOneMinusColor);
constexpr uint32_t kOneMinusTexture = CombinerArgument(kCombinerSourceTexture, kCombinerOperandOneMinusColor);

// Fixture that gives each test its own context, device and global registrations, and takes them
// down in reverse. A test makes textures, installs stages through UseStages, clears, draws with
// DrawQuad and reads a pixel back.
class Gles20GeneratorTest : public Gles20FramebufferTest
{
protected:
    // The context comes first because the device is created from its API table. The device is
    // published globally only once it exists.
    void SetUp() override
    {
        GlesContextSettings settings;
        settings.width = settings.height = kSize;
        VELTO_CREATE_TEST_CONTEXT(context, settings);
        SetShaderLibraryBridge(&library);
        // gtest allows one stdout capture at a time, so this one must be closed by
        // GetCapturedStdout before any other begins. The captured text is dropped.
        testing::internal::CaptureStdout(); // the probe prints the whole extension list
        device.reset(GfxDeviceGLES20::Create(context->GetApi()));
        testing::internal::GetCapturedStdout();
        // The global gets a bare pointer. The fixture's smart pointer still owns the device, so
        // TearDown has to clear the global before releasing it.
        SetGfxDevice(device.get());
        device->SetViewport(0, 0, kSize, kSize);
    }

    // gtest runs this even when SetUp ended early, which is why both uses of the device are
    // guarded. The combiners go first, while the device that made them is still alive.
    void TearDown() override
    {
        if (device && combiners)
            device->DeleteTextureCombiners(combiners);
        SetFixedFunctionShaderGeneratorGLES20(nullptr);
        SetShaderLibraryBridge(nullptr);
        SetGfxDevice(nullptr);
        if (device)
        {
            // A GL error left behind by anything the test did fails it here, even if its pixels
            // were right. A live device implies a live context, so the dereference holds.
            EXPECT_EQ(context->GetApi().glGetError(), GLenum(GL_NO_ERROR));
            GlesApi& raw = context->GetApi();
            for (GLuint texture : textures)
                raw.glDeleteTextures(1, &texture);
        }
        // The device works through the context's API table, so it has to go while the context
        // still exists.
        device.reset();
        context.reset();
        // The capabilities are global state that outlives the device, so they are reset to keep
        // one test's values out of the next.
        ResetGraphicsCaps();
    }

    // Deleted again in TearDown.
    GLuint MakeTexture(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
    {
        // This method hides the base one of the same name, and the qualified call is what keeps it
        // from calling itself.
        const GLuint texture = Gles20FramebufferTest::MakeTexture(r, g, b, a);
        textures.push_back(texture);
        return texture;
    }

    // Replaces the current combiners with ones built from the given stages and makes them active.
    // The ASSERT leaves only this helper, so after a failure the calling test still runs on.
    void UseStages(const TestTextureStage* stages, int count)
    {
        // The old pointer is overwritten straight after the delete, so TearDown frees only the
        // latest set. A test may therefore call this more than once.
        if (combiners)
            device->DeleteTextureCombiners(combiners);
        combiners = device->CreateTextureCombiners(count, AsTextureStages(stages), nullptr, false, false);
        ASSERT_NE(combiners, nullptr);
        device->SetTextureCombiners(combiners, nullptr);
    }

    // A quad over the viewport at eye depth z (identity matrices), facing +z.
    // Its four corners are equally far from the eye and from any point on
    // the z axis, so per-vertex fog and lighting are the same all over it.
    void DrawQuad(uint8_t r, uint8_t g, uint8_t b, float z = 0.0f)
    {
        // Colour and normal are set before the vertices are issued, since immediate-mode vertices
        // take the current values. Bytes are scaled to 0..1 (128 becomes 0.502) and vertex alpha
        // is fixed at 1.
        device->ImmediateColor(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
        device->ImmediateNormal(0, 0, 1);
        DrawFullScreen(z);
    }

    // Created and deleted by the device. Null until UseStages is called, as in the fog and
    // lighting tests.
    TextureCombiners* combiners = nullptr;
    std::vector<GLuint> textures;
};

// One row of the compile test: a label for failure messages and a function that edits a default
// key into the wanted shape.
struct KeyCase
{
    const char* name;
    // std::function lets lambdas with and without captures share one table. Those that capture the
    // replace and modulate words do so by reference, so the table must not outlive them.
    std::function<void(FixedFunctionStateGLES20&)> setUp;
};

// Units 0..n-1 with the given colour and alpha words.
void SetUnits(FixedFunctionStateGLES20& key, std::initializer_list<std::pair<uint32_t, uint32_t>> words)
{
    // Counting restarts at zero, so a call replaces the earlier words. The cube and texture
    // generation fields are left alone and are set separately by the cases. The list must fit the
    // key's unit arrays; the longest here has eight entries.
    key.texUnitCount = 0;
    for (const auto& pair : words)
    {
        key.texUnitColorCombiner[key.texUnitCount] = pair.first;
        key.texUnitAlphaCombiner[key.texUnitCount] = pair.second;
        ++key.texUnitCount;
    }
}

// Uses the same word for colour and alpha, which suits cases where the two need not differ.
void SetUnit(FixedFunctionStateGLES20& key, uint32_t word)
{
    SetUnits(key, {{word, word}});
}

// Sets only the shape of the lighting code, not any light's values. Lighting is switched on even
// for a count of zero, so the lit path without lights can be asked for.
void Light(FixedFunctionStateGLES20& key, int count, bool directional, bool specular)
{
    key.lightingEnabled = 1;
    key.lightCount = uint8_t(count);
    key.onlyDirectionalLights = directional ? 1 : 0;
    key.specularEnabled = specular ? 1 : 0;
}
} // namespace

// Builds a list of named keys, generates both shader texts for each, then compiles and links them.
// No drawing happens here; the colours are checked by the tests below.
TEST_F(Gles20GeneratorTest, EveryGeneratedPairCompilesAndLinks)
{
    // Replace reads a single argument, so the second one is passed as 0.
    const uint32_t replace = MakeCombinerWord(kTexture, kCombinerReplace, 0);
    // Several cases use this word on unit 0, where no earlier unit exists. In OpenGL's combiner
    // model, previous then means the primary colour.
    const uint32_t modulate = MakeCombinerWord(kTexture, kCombinerModulate, kPrevious);
    const std::vector<KeyCase> cases = {
        {"minimal", [](FixedFunctionStateGLES20&) {}},
        {"constant colour", [](FixedFunctionStateGLES20& k) { k.useUniformInsteadOfVertexColor = 1; }},
        {"lit without lights, emission from the vertex",
         [](FixedFunctionStateGLES20& k) {
             // No lights but specular requested: the lit program must still be valid when there is
             // nothing to sum.
             Light(k, 0, false, true);
             k.colorMaterialEmission = 1;
         }},
        {"one directional light with specular", [](FixedFunctionStateGLES20& k) { Light(k, 1, true, true); }},
        {"two directional lights, ambient and diffuse from the vertex",
         [](FixedFunctionStateGLES20& k) {
             Light(k, 2, true, false);
             k.colorMaterialAmbientDiffuse = 1;
             k.useUniformInsteadOfVertexColor = 1;
         }},
        {"four point lights with specular and linear fog",
         [](FixedFunctionStateGLES20& k) {
             Light(k, 4, false, true);
             k.fogMode = kFogLinear;
         }},
        {"exponential fog", [](FixedFunctionStateGLES20& k) { k.fogMode = kFogExp; }},
        {"squared exponential fog over a textured unit",
         [&](FixedFunctionStateGLES20& k) {
             k.fogMode = kFogExp2;
             SetUnit(k, modulate);
         }},
        {"replace", [&](FixedFunctionStateGLES20& k) { SetUnit(k, replace); }},
        {"modulate primary x2",
         [](FixedFunctionStateGLES20& k) { SetUnit(k, MakeCombinerWord(kTexture, kCombinerModulate, kPrimary, 2)); }},
        {"add constant x4",
         [](FixedFunctionStateGLES20& k) { SetUnit(k, MakeCombinerWord(kConstant, kCombinerAdd, kTexture, 4)); }},
        {"add signed, one minus primary",
         [](FixedFunctionStateGLES20& k) {
             SetUnit(k, MakeCombinerWord(kOneMinusPrimary, kCombinerAddSigned, kTexture));
         }},
        {"subtract alpha operands",
         [](FixedFunctionStateGLES20& k) {
             SetUnit(k, MakeCombinerWord(kTextureAlpha, kCombinerSubtract, kPreviousAlpha));
         }},
        {"two-argument interpolate",
         [](FixedFunctionStateGLES20& k) { SetUnit(k, MakeCombinerWord(kTexture, kCombinerInterpolate, kPrevious)); }},
        {"dot3 colour, replace alpha",
         [](FixedFunctionStateGLES20& k) {
             // Here the alpha word carries kCombinerAlphaWordBits, while other cases pass an alpha
             // word without them. The generator has to accept both forms.
             SetUnits(k, {{MakeCombinerWord(kTexture, kCombinerDot3, kPrimary),
                           MakeCombinerWord(kTexture, kCombinerReplace, 0) | kCombinerAlphaWordBits}});
         }},
        {"dot3 rgba x2",
         [](FixedFunctionStateGLES20& k) { SetUnit(k, MakeCombinerWord(kTexture, kCombinerDot3RGBA, kPrevious, 2)); }},
        {"dot3 in the alpha word",
         [&](FixedFunctionStateGLES20& k) {
             SetUnits(k, {{modulate, MakeCombinerWord(kTexture, kCombinerDot3, kPrevious)}});
         }},
        {"lerp by texture alpha",
         [](FixedFunctionStateGLES20& k) {
             // The argument after the function is the weight and the last is the value at weight
             // 0: previous + (texture - previous) * texture alpha.
             SetUnit(k, MakeCombinerWord3(kTexture, kCombinerFunctionLerp, kTextureAlpha, kPrevious));
         }},
        {"lerp by one minus constant alpha",
         [](FixedFunctionStateGLES20& k) {
             SetUnit(k, MakeCombinerWord3(kTexture, kCombinerFunctionLerp, kOneMinusConstantAlpha, kPrimary));
         }},
        {"multiply-add",
         [](FixedFunctionStateGLES20& k) {
             SetUnit(k, MakeCombinerWord3(kTexture, kCombinerFunctionMultiplyAdd, kPrimary, kPrevious));
         }},
        {"multiply-add-signed, drawn as lerp",
         [](FixedFunctionStateGLES20& k) {
             // The only key with this function, so it accounts for the single fallback message
             // expected at the end, although SetUnit puts the word in both colour and alpha.
             SetUnit(k, MakeCombinerWord3(kTexture, kCombinerFunctionMultiplyAddSigned, kConstant, kPrevious));
         }},
        {"multiply-subtract x4 on colour, one minus texture on alpha",
         [](FixedFunctionStateGLES20& k) {
             SetUnits(k, {{MakeCombinerWord3(kTexture, kCombinerFunctionMultiplySubtract, kPrimary, kPrevious, 4),
                           MakeCombinerWord(kOneMinusTexture, kCombinerModulate, kConstant) | kCombinerAlphaWordBits}});
         }},
        {"every source and operand over three units",
         [](FixedFunctionStateGLES20& k) {
             // Between them the three units use texture, previous, primary and constant as
             // sources, and colour, alpha and both one-minus forms as operands. Colour and alpha
             // differ in every unit, so neither can borrow the other's expression.
             SetUnits(k, {{MakeCombinerWord(kConstant, kCombinerModulate, kOneMinusPrimary),
                           MakeCombinerWord(kOneMinusConstantAlpha, kCombinerAdd, kPreviousAlpha)},
                          {MakeCombinerWord(kPrevious, kCombinerSubtract, kOneMinusTexture),
                           MakeCombinerWord(kTextureAlpha, kCombinerReplace, 0)},
                          {MakeCombinerWord(kPrimary, kCombinerAddSigned, kPreviousAlpha, 2),
                           MakeCombinerWord(kPrimary, kCombinerModulate, kConstant, 4)}});
         }},
        {"cube unit reflecting",
         [&](FixedFunctionStateGLES20& k) {
             SetUnit(k, replace);
             k.texUnitCube[0] = 1;
             k.texUnitGen[0] = kTexGenCubeReflect;
         }},
        {"cube unit by normal",
         [&](FixedFunctionStateGLES20& k) {
             SetUnit(k, replace);
             k.texUnitCube[0] = 1;
             k.texUnitGen[0] = kTexGenCubeNormal;
         }},
        {"two reflecting cube units",
         [&](FixedFunctionStateGLES20& k) {
             // Both units need a reflection vector. GLSL rejects a second declaration of a name in
             // the same scope, so this catches helpers emitted once per unit.
             SetUnits(k, {{replace, replace}, {modulate, modulate}});
             k.texUnitCube[0] = k.texUnitCube[1] = 1;
             k.texUnitGen[0] = k.texUnitGen[1] = kTexGenCubeReflect;
         }},
        {"sphere map, object linear and eye linear units",
         [&](FixedFunctionStateGLES20& k) {
             SetUnits(k, {{replace, replace}, {modulate, modulate}, {modulate, modulate}});
             k.texUnitGen[0] = kTexGenSphereMap;
             k.texUnitGen[1] = kTexGenObject;
             k.texUnitGen[2] = kTexGenEyeLinear;
         }},
        {"eight units",
         [&](FixedFunctionStateGLES20& k) {
             // Eight is the number of fragment texture units every OpenGL ES 2.0 implementation
             // must offer, so this is the widest key that can be relied on to link.
             SetUnits(k, {{replace, replace},
                          {modulate, modulate},
                          {MakeCombinerWord(kTexture, kCombinerAdd, kPrevious), modulate},
                          {modulate, modulate},
                          {MakeCombinerWord3(kTexture, kCombinerFunctionLerp, kTextureAlpha, kPrevious), modulate},
                          {modulate, modulate},
                          {modulate, replace},
                          {modulate, modulate}});
             // A cube unit without a generation mode, unlike the other cube cases, set among 2D
             // units to check that the sampler kind is chosen per unit.
             k.texUnitCube[3] = 1;
             k.texUnitGen[5] = kTexGenObject;
         }},
        {"alpha test never", [](FixedFunctionStateGLES20& k) { k.alphaTest = kFuncNever; }},
        {"everything at once",
         [](FixedFunctionStateGLES20& k) {
             // Combines features that are valid alone but share one pair of shaders, so clashing
             // names or missing declarations between them show up here.
             Light(k, 4, false, true);
             k.colorMaterialAmbientDiffuse = 1;
             k.useUniformInsteadOfVertexColor = 1;
             k.fogMode = kFogExp2;
             k.alphaTest = kFuncGreater;
             SetUnits(k, {{MakeCombinerWord(kTexture, kCombinerModulate, kPrimary, 2),
                           MakeCombinerWord(kTexture, kCombinerModulate, kPrimary) | kCombinerAlphaWordBits},
                          {MakeCombinerWord3(kTexture, kCombinerFunctionLerp, kTextureAlpha, kPrevious),
                           MakeCombinerWord(kPrevious, kCombinerReplace, 0)}});
             k.texUnitCube[1] = 1;
             k.texUnitGen[1] = kTexGenCubeReflect;
         }},
    };

    // Names are held as std::string because those of the alpha test keys below are built at run
    // time.
    std::vector<std::pair<std::string, FixedFunctionStateGLES20>> keys;
    for (const KeyCase& c : cases)
    {
        // A fresh key per case, so no setting leaks from one case into the next.
        FixedFunctionStateGLES20 key;
        c.setUp(key);
        keys.emplace_back(c.name, key);
    }
    // Alpha tests less .. greater-or-equal.
    for (int function = kFuncLess; function <= kFuncGEqual; ++function)
    {
        FixedFunctionStateGLES20 key;
        key.alphaTest = uint8_t(function);
        SetUnit(key, replace);
        keys.emplace_back("alpha test " + std::to_string(function), key);
    }

    GlesApi& gl = context->GetApi();
    // Must exist before the first shader is generated, because the count at the end covers only
    // what is logged while it is alive.
    LogCapture log; // the unsupported function logs its fallback
    for (const auto& [name, key] : keys)
    {
        SCOPED_TRACE(name);
        const std::string vertexText = GenerateFixedFunctionVertexShader(key);
        const std::string fragmentText = GenerateFixedFunctionFragmentShader(key);
        const GLuint vertex = gl.glCreateShader(GL_VERTEX_SHADER);
        const GLuint fragment = gl.glCreateShader(GL_FRAGMENT_SHADER);
        EXPECT_TRUE(CompileGLSLShader(gl, vertex, kGLSLPrecisionPrefix + vertexText)) << vertexText;
        // Fragment shaders in OpenGL ES have no default float precision, hence the second prefix.
        // The std::string makes the first + a string concatenation. On failure the generated text
        // is printed.
        EXPECT_TRUE(CompileGLSLShader(gl, fragment,
                                      std::string(kGLSLPrecisionPrefix) + kGLSLFragmentPrecisionPrefix + fragmentText))
            << fragmentText;
        {
            // The inner scope destroys the program before the shaders are deleted. The shaders
            // stay the test's to delete: deleting a name twice raises a GL error, which TearDown
            // would report.
            FixedFunctionProgramGLES20 program(*device, vertex, fragment);
            EXPECT_NE(program.GetProgram(), 0u);
        }
        gl.glDeleteShader(vertex);
        gl.glDeleteShader(fragment);
    }
    // Guards against the table being cut down unnoticed. The named cases alone number 30, before
    // the alpha test keys are added.
    EXPECT_GE(keys.size(), 30u);
    // Exactly one: a second message would mean another key fell back to lerp, and none would mean
    // the fallback went unreported.
    EXPECT_EQ(log.Count("Combiner function not supported by OpenGLES, defaulting to LERP!"), 1);
}

TEST_F(Gles20GeneratorTest, ModulateDoubleByTheVertexColour)
{
    TestTextureStage stage[1];
    stage[0].texture = MakeTexture(100, 160, 200, 255);
    // The last argument is the output scale, applied before clamping; green reaches 320 and is cut
    // to 255.
    stage[0].colorCombiner = stage[0].alphaCombiner = MakeCombinerWord(kTexture, kCombinerModulate, kPrimary, 2);
    UseStages(stage, 1);
    ClearTo(0, 0, 0);
    DrawQuad(128, 255, 64);
    // 2 * texture * vertex colour: 2*100*128/255 = 100.4, 2*160*255/255 = 320
    // clamped, 2*200*64/255 = 100.4; alpha 2*1*1 clamped.
    ExpectPixelNear(ReadPixel(16, 16), {100, 255, 100, 255});

    // The same state again uses the program already made.
    const size_t programs = device->GetFixedFunctionProgramCount();
    DrawQuad(128, 255, 64);
    EXPECT_EQ(device->GetFixedFunctionProgramCount(), programs);
}

TEST_F(Gles20GeneratorTest, AddOnColourWithTheTextureAlphaKept)
{
    TestTextureStage stage[1];
    stage[0].texture = MakeTexture(100, 20, 200, 128);
    stage[0].colorCombiner = MakeCombinerWord(kTexture, kCombinerAdd, kPrimary);
    // With add on alpha too, 128 + 255 would clamp to 255. Reading 128 back shows that alpha
    // follows its own word.
    stage[0].alphaCombiner = MakeCombinerWord(kTexture, kCombinerReplace, 0) | kCombinerAlphaWordBits;
    UseStages(stage, 1);
    ClearTo(0, 0, 0);
    DrawQuad(50, 240, 30);
    // 100+50, 20+240 clamped, 200+30; alpha from the texture alone.
    ExpectPixelNear(ReadPixel(16, 16), {150, 255, 230, 128});
}

TEST_F(Gles20GeneratorTest, InterpolateByTextureAlphaOverThePreviousStage)
{
    TestTextureStage stages[2];
    stages[0].texture = MakeTexture(0, 200, 100, 255);
    // Stage 0 discards the red vertex colour. If stage 1 took the vertex colour as previous, the
    // pixel would be red 255 and green 0 instead of 64 and 150.
    stages[0].colorCombiner = stages[0].alphaCombiner = MakeCombinerWord(kTexture, kCombinerReplace, 0);
    stages[1].texture = MakeTexture(255, 0, 100, 64);
    stages[1].colorCombiner = stages[1].alphaCombiner =
        MakeCombinerWord3(kTexture, kCombinerFunctionLerp, kTextureAlpha, kPrevious);
    UseStages(stages, 2);
    ClearTo(0, 0, 0);
    DrawQuad(255, 0, 0); // replaced by stage 0
    // previous + (texture - previous) * 64/255: 0 + 255*64/255 = 64,
    // 200 - 200*64/255 = 149.8, 100; alpha 255 - (255-64)*64/255 = 207.1.
    ExpectPixelNear(ReadPixel(16, 16), {64, 150, 100, 207});
}

TEST_F(Gles20GeneratorTest, FogBlendsTowardsTheFogColourByEyeDistance)
{
    // Linear fog is computed from start and end, so its row leaves density at 0; the exponential
    // rows use density alone.
    struct FogCase
    {
        FogMode mode;
        float density;
        Pixel expected;
    };
    // The quad's corners lie at distance sqrt(1 + 1 + 0.25) = 1.5 from the eye.
    const FogCase cases[] = {
        // (end - d) / (end - start) = (3.5 - 1.5) / 2.5 = 0.8 of the colour.
        {kFogLinear, 0.0f, {204, 0, 51, 255}},
        // e^(-0.4*1.5) = 0.5488: 255*0.5488 = 140.0 and 255*0.4512 = 115.1.
        {kFogExp, 0.4f, {140, 0, 115, 255}},
        // e^(-(0.4*1.5)^2) = 0.6977: 177.9 and 77.1.
        {kFogExp2, 0.4f, {178, 0, 77, 255}},
    };
    for (const FogCase& c : cases)
    {
        SCOPED_TRACE(int(c.mode));
        GfxFogParams fog;
        fog.mode = c.mode;
        // Makes the fog opaque blue, so red in the result measures how much of the quad is left
        // and blue how much fog was mixed in.
        fog.color[2] = fog.color[3] = 1.0f;
        fog.start = 1.0f;
        fog.end = 3.5f;
        fog.density = c.density;
        device->EnableFog(fog);
        // The clear colour matches none of the expected pixels, so a quad that failed to draw
        // cannot pass.
        ClearTo(0, 1, 0);
        // The depth of -0.5 supplies the 0.25 under the root. It also tells distance from plain
        // depth: linear fog by depth 0.5 would give 3.0 / 2.5, clamped to 1, and leave the quad
        // pure red.
        DrawQuad(255, 0, 0, -0.5f);
        ExpectPixelNear(ReadPixel(16, 16), c.expected);
    }
}

TEST_F(Gles20GeneratorTest, VertexLightingFromDirectionalAndPointLights)
{
    const float black[4] = {0, 0, 0, 0};
    const float white[4] = {1, 1, 1, 1};
    device->SetFixedFunctionLighting(true, false, kColorMatDisabled);
    // Only the diffuse colour is white, so the result is light colour times N.L with no ambient,
    // specular or emission added.
    device->SetMaterial(black, white, black, black, 0.0f);
    device->SetAmbient(black);

    // Travelling along (0, -0.6, -0.8): N.L = 0.8 for the normal (0, 0, 1).
    GfxLight directional;
    directional.type = 1;
    // For a directional light the position holds the direction of travel, with w = 0. It has unit
    // length (0.36 + 0.64 = 1), so negating it gives N.L = 0.8 without rescaling.
    directional.position[0] = 0.0f;
    directional.position[1] = -0.6f;
    directional.position[2] = -0.8f;
    directional.position[3] = 0.0f;
    directional.color[0] = 1.0f;
    directional.color[1] = 0.5f;
    directional.color[2] = 0.25f;
    directional.color[3] = 1.0f;
    device->SetLight(0, directional);
    // Keeps light 0 and switches off those from index 1 on. The ambient test passes 0 to leave no
    // light at all.
    device->DisableLights(1);
    ClearTo(0, 0, 0);
    // The vertex colour is black and colour material is off, so any use of the vertex colour in
    // place of the material would darken the result.
    DrawQuad(0, 0, 0, -0.5f);
    // 0.8 * (1, 0.5, 0.25) * 255; alpha from the diffuse material.
    ExpectPixelNear(ReadPixel(16, 16), {204, 102, 51, 255});

    // A point light at (0, 0, 2) with quadratic attenuation 0.1: from each
    // corner (+-1, +-1, -0.5) it lies at squared distance 1 + 1 + 6.25 = 8.25,
    // so N.L = 2.5 / sqrt(8.25) = 0.87039 and the attenuation
    // 1 / (1 + 0.825) = 0.54795: 255 * 0.47692 = 121.6.
    GfxLight point;
    // Only z is set; the expected value relies on x and y defaulting to 0, which puts the light on
    // the axis, equally far from all four corners.
    point.position[2] = 2.0f;
    // Without this attenuation the pixel would be 255 * 0.87039 = 222, so the expected 122 tests
    // distance falloff as well as the angle.
    point.quadAtten = 0.1f;
    for (float& c : point.color)
        c = 1.0f;
    device->SetLight(0, point);
    device->DisableLights(1);
    ClearTo(0, 0, 0);
    DrawQuad(0, 0, 0, -0.5f);
    ExpectPixelNear(ReadPixel(16, 16), {122, 122, 122, 255});
}

// The ambient light the device is given is what the shaders see: the
// generated lit program multiplies it by the material's ambient (or by the
// vertex colour when that stands for ambient and diffuse), and a program of
// our own reads it by its built-in name.
TEST_F(Gles20GeneratorTest, TheAmbientLightReachesLitAndUserPrograms)
{
    // Alpha is 1 here, unlike the black of the previous test, because this colour also serves as
    // the diffuse material, whose alpha becomes the pixel's.
    const float black[4] = {0, 0, 0, 1};
    const float materialAmbient[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    const float ambient[4] = {0.4f, 0.6f, 0.8f, 1.0f};
    device->SetMaterial(materialAmbient, black, black, black, 0.0f);
    device->SetAmbient(ambient);
    // With no lights left, ambient is the only term that can add colour, so the pixel shows that
    // product alone.
    device->DisableLights(0);
    struct Case
    {
        ColorMaterialMode colorMaterial;
        Pixel expected;
    };
    // (0.4, 0.3, 0.2) and (0.4, 0.6, 0.4) times 255; alpha from the diffuse.
    for (const Case& c :
         {Case{kColorMatDisabled, {102, 77, 51, 255}}, Case{kColorMatAmbientAndDiffuse, {102, 153, 102, 255}}})
    {
        SCOPED_TRACE(c.colorMaterial);
        device->SetFixedFunctionLighting(true, false, c.colorMaterial);
        ClearTo(0, 0, 0);
        // The blue of 128 tells the two modes apart: 0.8 * 128/255 gives 102 from the vertex
        // colour, against 0.8 * 0.25 = 0.2, or 51, from the material.
        DrawQuad(255, 255, 128, -0.5f);
        ExpectPixelNear(ReadPixel(16, 16), c.expected);
    }
    device->SetFixedFunctionLighting(false, false, kColorMatDisabled);

    // Turns any message from program creation into a test failure that shows its text, so a
    // rejected shader explains itself before the null check ends the test.
    class Errors final : public GpuProgramErrorSink
    {
    public:
        void AddError(const std::string& message, int, bool) override { ADD_FAILURE() << message; }
    } errors;
    // Both stages share one text, each behind its own #ifdef, with the uniform declared in common.
    // The program never sets the uniform itself, so a correct colour has to come from the device.
    const std::string text = "!!GLES\n"
                             "uniform lowp vec4 glstate_lightmodel_ambient;\n"
                             "#ifdef VERTEX\n"
                             "attribute highp vec4 _glesVertex;\n"
                             "void main()\n{\n  gl_Position = _glesVertex;\n}\n"
                             "#endif\n"
                             "#ifdef FRAGMENT\n"
                             "void main()\n{\n  gl_FragColor = glstate_lightmodel_ambient;\n}\n"
                             "#endif\n";
    GpuProgram* program = CreateGpuProgram(text, errors);
    ASSERT_NE(program, nullptr);
    // Holds a plain pointer to the program and is handed to the device, so it must stay alive
    // until the programs are unset below.
    TestSubProgram sub;
    sub.program = program;
    device->SetPrograms(AsSubProgram(sub), nullptr, nullptr);
    ClearTo(0, 0, 0);
    DrawFullScreen();
    // The ambient arrives unscaled by any material: 0.4, 0.6 and 0.8 times 255 are 102, 153 and
    // 204.
    ExpectPixelNear(ReadPixel(16, 16), {102, 153, 204, 255});
    // Unbound before the release, so the device is not left pointing at a program that is gone or
    // at the local sub-program.
    device->SetPrograms(nullptr, nullptr, nullptr);
    program->Release();
}
