/*
 * Checks how GPU program texts become shared, reference-counted programs and which texts a
 * renderer accepts, with a fake factory in place of real GLSL compilation. The fixture installs
 * MakeTestProgram, CreateGpuProgram calls it for a text it accepts, and the factory notes the text
 * it got in gFactoryTexts. TestGpuProgram moves gLivePrograms up and down, so a test can see when
 * the last Release destroys the object. These globals and the program cache are shared by the
 * tests, so the fixture resets them before each one. A ScopedTestGfxDevice has to be alive first,
 * since the answers depend on its renderer.
 */
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/GfxDevice/TestGfxDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
struct RecordedError
{
    std::string message;
    int line;
    bool warning;
};

// Keeps what CreateGpuProgram reports in arrival order, so a test can compare whole lists and tell
// silence from an error.
class ErrorList final : public GpuProgramErrorSink
{
public:
    void AddError(const std::string& message, int line, bool warning) override
    {
        errors.push_back({message, line, warning});
    }
    std::vector<RecordedError> errors;
};

// Constructions minus destructions of TestGpuProgram. It tells whether a Release really deleted
// the object, which the pointer alone cannot show.
int gLivePrograms = 0;
std::vector<std::string> gFactoryTexts;

class TestGpuProgram final : public GpuProgramGL
{
public:
    explicit TestGpuProgram(const std::string& text) : GpuProgramGL(text)
    {
        m_ImplType = kGpuProgramImplGLSL;
        ++gLivePrograms;
    }
    ~TestGpuProgram() override { --gLivePrograms; }
    void Apply(const Prismal::PropertySheet*) override {}
};

// Ownership passes to the caller: nothing here deletes the program, and the tests expect the last
// Release to do it.
GpuProgram* MakeTestProgram(const std::string& text, GpuProgramErrorSink&)
{
    gFactoryTexts.push_back(text);
    return new TestGpuProgram(text);
}

class GpuProgramCacheTest : public testing::Test
{
protected:
    GpuProgramCacheTest()
    {
        // The counters are zeroed after the cache is cleared, so a program destroyed by the
        // clearing could not leave gLivePrograms at -1.
        ClearGpuProgramCacheForTests();
        SetGlesGpuProgramFactory(&MakeTestProgram);
        gFactoryTexts.clear();
        gLivePrograms = 0;
    }
    ~GpuProgramCacheTest() override
    {
        SetGlesGpuProgramFactory(nullptr);
        ClearGpuProgramCacheForTests();
    }
};
} // namespace

TEST_F(GpuProgramCacheTest, TheSameTextIsOneProgramCountedByReference)
{
    ScopedTestGfxDevice scoped(kGfxRendererOpenGLES20);
    ErrorList errors;
    const std::string text = "!!GLES\nvoid main() {}";
    GpuProgram* first = CreateGpuProgram(text, errors);
    ASSERT_NE(first, nullptr);
    GpuProgram* second = CreateGpuProgram(text, errors);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->GetRefCount(), 2);
    EXPECT_TRUE(first->IsSupported());
    EXPECT_EQ(first->GetImplType(), kGpuProgramImplGLSL);
    // The factory gets the text behind the "!!GLES" marker, newline included. One entry after two
    // creations also shows that the second was answered from the cache.
    EXPECT_EQ(gFactoryTexts, (std::vector<std::string>{"\nvoid main() {}"}));
    EXPECT_TRUE(errors.errors.empty());

    GpuProgramCacheStats stats = GetGpuProgramCacheStats();
    EXPECT_EQ(stats.programsCreated, 1);
    EXPECT_EQ(stats.cacheHits, 1);
    EXPECT_EQ(stats.entries, 1);

    // The count goes from 2 to 1, so the program and its cache entry must both survive this
    // release.
    first->Release();
    EXPECT_EQ(gLivePrograms, 1);
    EXPECT_EQ(GetGpuProgramCacheStats().entries, 1);
    second->Release();
    EXPECT_EQ(gLivePrograms, 0);
    EXPECT_EQ(GetGpuProgramCacheStats().entries, 0);
    // The program told the device it went away.
    ASSERT_EQ(scoped.device.deletedPrograms.size(), 1u);
    // The program is already destroyed here, so first serves as an address to compare and must not
    // be dereferenced.
    EXPECT_EQ(scoped.device.deletedPrograms[0], first);

    // The text makes a new program after its last release.
    GpuProgram* again = CreateGpuProgram(text, errors);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetRefCount(), 1);
    // Two programs created in total: the released text was not kept, so the factory ran again.
    EXPECT_EQ(GetGpuProgramCacheStats().programsCreated, 2);
    again->Release();
}

TEST_F(GpuProgramCacheTest, TextsThatMakeNoProgramReportTheirErrorsOnce)
{
    ScopedTestGfxDevice scoped(kGfxRendererOpenGLES20);
    // Markers of other shader languages fail silently, while empty and unknown texts report an
    // error. The message quotes at most ten characters, so "0123456789abcdef" is cut to
    // "0123456789 ..."; "short" fits but gets the dots as well.
    const struct
    {
        const char* text;
        std::vector<std::string> messages;
    } cases[] = {
        {"ps_2_0\nmov oC0, c0", {}},
        {"!!ARBfp1.0\nEND", {}},
        {"3.0-!!ARBvp1.0\nEND", {}},
        {"!!GLSL\nvoid main(){}", {}},
        {"agal_vs", {}},
        {"!!ATIfs1.0\nStartConstants;", {}},
        {"!!error", {}},
        {"", {"Empty program string"}},
        {"0123456789abcdef", {"Unrecognized program string: 0123456789 ..."}},
        {"short", {"Unrecognized program string: short ..."}},
    };
    for (const auto& c : cases)
    {
        // The second round asks for the same text again. It must still give null but report
        // nothing, so a broken shader does not repeat its error on each request.
        for (int round = 0; round < 2; ++round)
        {
            ErrorList errors;
            EXPECT_EQ(CreateGpuProgram(c.text, errors), nullptr) << c.text;
            std::vector<std::string> messages;
            for (const RecordedError& e : errors.errors)
            {
                messages.push_back(e.message);
                EXPECT_EQ(e.line, -1);
                EXPECT_FALSE(e.warning);
            }
            if (round == 0)
            {
                EXPECT_EQ(messages, c.messages) << c.text;
            }
            else
            {
                EXPECT_TRUE(messages.empty()) << "second time: " << c.text;
            }
        }
    }
    EXPECT_TRUE(gFactoryTexts.empty());
    EXPECT_EQ(GetGpuProgramCacheStats().programsCreated, 0);
    EXPECT_EQ(GetGpuProgramCacheStats().cacheHits, 0);
}

TEST_F(GpuProgramCacheTest, GlesTextsNeedAnOpenGLES20Renderer)
{
    ScopedTestGfxDevice scoped(kGfxRendererOpenGLES11);
    ErrorList errors;
    // The marker is known but the renderer cannot run it: the result is null with no error, and
    // the factory is not reached.
    EXPECT_EQ(CreateGpuProgram("!!GLESvoid main(){}", errors), nullptr);
    EXPECT_TRUE(errors.errors.empty());
    EXPECT_TRUE(gFactoryTexts.empty());
    EXPECT_FALSE(IsGpuProgramSupported("!!GLESvoid main(){}"));
}

TEST(GpuProgramSupport, RecognisedByTheLeadingMarker)
{
    // A text is refused when it carries the marker of a language the renderer lacks. Unknown text
    // and the empty string carry none and count as supported, although CreateGpuProgram makes no
    // program from them.
    const struct
    {
        GfxDeviceRenderer renderer;
        const char* text;
        bool supported;
    } cases[] = {
        {kGfxRendererOpenGLES20, "!!GLES...", true},
        {kGfxRendererOpenGLES20Desktop, "!!GLES...", true},
        {kGfxRendererOpenGLES11, "!!GLES...", false},
        {kGfxRendererOpenGLES20, "!!ARBvp1.0", false},
        {kGfxRendererOpenGLES20, "3.0-!!ARBfp1.0", false},
        {kGfxRendererOpenGLES20, "!!GLSL", false},
        {kGfxRendererOpenGLES20, "!!ATIfs1.0", false},
        {kGfxRendererOpenGLES20, "vs_2_0", false},
        {kGfxRendererOpenGLES20, "sce_fp_rsx", false},
        {kGfxRendererOpenGLES20, "anything else", true},
        {kGfxRendererOpenGLES11, "", true},
    };
    for (const auto& c : cases)
    {
        ScopedTestGfxDevice scoped(c.renderer);
        EXPECT_EQ(IsGpuProgramSupported(c.text), c.supported) << c.text << " on renderer " << c.renderer;
    }
}
