/*
 * Checks the GL call table's decorator and its loader without any context. The decorator test
 * sends calls through the GlesApi interface and then compares the recorded names, argument kinds
 * and values; the loader test feeds Load a lookup with one gap.
 */
#include "Tests/GfxDevice/RecordingGlesApi.h"

#include <gtest/gtest.h>

// An unloaded table answers zero for everything, so the decorator can be
// checked without a context.
TEST(GlesApiDecorator, RecordsEachCallWithItsArgumentsBeforePassingItOn)
{
    GlesApiDirect unloaded;
    RecordingGlesApi recording(unloaded);
    GlesApi& gl = recording;

    gl.glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    GLuint names[2] = {7, 8};
    gl.glDeleteTextures(2, names);
    gl.glFinish();
    EXPECT_EQ(gl.glGetString(GL_RENDERER), nullptr);
    EXPECT_EQ(gl.glGetError(), GLenum(GL_NO_ERROR));

    ASSERT_EQ(recording.Names(), (std::vector<std::string>{"glClearColor", "glClear", "glDeleteTextures", "glFinish",
                                                           "glGetString", "glGetError"}));
    const auto& clearColor = recording.calls[0].args;
    ASSERT_EQ(clearColor.size(), 4u);
    EXPECT_EQ(clearColor[0].kind, GlesCallArg::kFloat);
    EXPECT_EQ(clearColor[1].f, 0.5);
    EXPECT_EQ(recording.calls[1].args[0].i, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const auto& deleted = recording.calls[2].args;
    ASSERT_EQ(deleted.size(), 2u);
    EXPECT_EQ(deleted[0].i, 2);
    EXPECT_EQ(deleted[1].kind, GlesCallArg::kPointer);
    // The pointer itself is compared, not the names behind it: recording keeps the address.
    EXPECT_EQ(deleted[1].p, names);
    EXPECT_TRUE(recording.calls[3].args.empty());
}

namespace
{
// Its address stands in for nearly all entry points. Its signature does not match theirs, so the
// loaded table must not be called.
void GL_APIENTRY NotCalled()
{
}
} // namespace

TEST(GlesApiDirectLoad, ListsTheEntryPointsTheLoaderLacks)
{
    GlesApiDirect api;
    std::vector<std::string> missing;
    // The lookup answers null for glFinish alone, which makes Load return false and list exactly
    // that name.
    EXPECT_FALSE(api.Load(
        [](const char* name) -> GlesApiDirect::Proc { return std::string(name) == "glFinish" ? nullptr : &NotCalled; },
        &missing));
    EXPECT_EQ(missing, (std::vector<std::string>{"glFinish"}));
}
