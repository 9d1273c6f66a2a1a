#include "Runtime/Shaders/GraphicsCaps.h"

#include <gtest/gtest.h>

TEST(GraphicsCapsTest, StartsWithConservativeDefaults)
{
    ResetGraphicsCaps();
    const GraphicsCaps& caps = GetGraphicsCaps();
    EXPECT_TRUE(caps.rendererName.empty());
    EXPECT_EQ(caps.shaderLevel, 5);
    EXPECT_EQ(caps.graphicsMemoryMB, 16.0f);
    EXPECT_EQ(caps.maxVertexLights, 8);
    EXPECT_EQ(caps.maxAnisotropy, 1);
    EXPECT_EQ(caps.maxTextureImageUnits, 1);
    EXPECT_EQ(caps.maxTexCoords, 1);
    EXPECT_EQ(caps.maxTextureUnits, 1);
    EXPECT_EQ(caps.maxTextureSize, 256);
    EXPECT_EQ(caps.maxCubeMapSize, 64);
    EXPECT_EQ(caps.maxRenderTextureSize, 128);
    EXPECT_TRUE(caps.hasFixedFunction);
    EXPECT_FALSE(caps.hasShaderPrograms);
    EXPECT_TRUE(caps.renderLoopOptionFlag);
    EXPECT_EQ(caps.npotSupport, kNPOTNone);
    EXPECT_FALSE(caps.gles20.hasGLSLPrograms);
    EXPECT_EQ(caps.gles20.maxVertexAttributes, 0);
    for (int format = 0; format < kTextureFormatCount; ++format)
        EXPECT_EQ(caps.supportsTextureFormat[format], format <= 12) << format;
    for (int format = 0; format < kRTFormatCount; ++format)
        EXPECT_EQ(caps.supportsRenderTextureFormat[format], format == kRTFormatDefault) << format;
}

TEST(GraphicsCapsTest, ExtensionsMatchOnlyWholeWords)
{
    const char* list = "GL_OES_depth24 GL_OES_depth_texture";
    EXPECT_TRUE(IsExtensionInString(list, "GL_OES_depth24"));
    EXPECT_TRUE(IsExtensionInString(list, "GL_OES_depth_texture"));
    EXPECT_FALSE(IsExtensionInString(list, "GL_OES_depth"));
    EXPECT_FALSE(IsExtensionInString(list, "OES_depth24"));
    EXPECT_FALSE(IsExtensionInString(list, "GL_OES_depth24 "));
    EXPECT_FALSE(IsExtensionInString("GL_A GL_B ", "GL_B "));
    EXPECT_FALSE(IsExtensionInString(list, ""));
    EXPECT_FALSE(IsExtensionInString(list, nullptr));
    EXPECT_FALSE(IsExtensionInString(nullptr, "GL_OES_depth24"));
    // A non-matching occurrence does not end the search.
    EXPECT_TRUE(IsExtensionInString("GL_X_depth24x GL_X_depth24", "GL_X_depth24"));
    EXPECT_TRUE(IsExtensionInString("XGL_X GL_X", "GL_X"));
}

TEST(GraphicsCapsTest, TheExtensionStringIsReadOnceItExists)
{
    static int queries;
    static const char* answer;
    queries = 0;
    answer = nullptr;
    SetGLExtensionsQuery([] {
        ++queries;
        return answer;
    });
    ResetGLExtensionsString();

    EXPECT_FALSE(IsGLExtensionSupported("GL_OES_mapbuffer"));
    EXPECT_FALSE(IsGLExtensionSupported("GL_OES_mapbuffer"));
    EXPECT_EQ(queries, 2); // a null string is asked for again

    answer = "GL_OES_mapbuffer GL_OES_rgb8_rgba8";
    EXPECT_TRUE(IsGLExtensionSupported("GL_OES_mapbuffer"));
    answer = "GL_OES_texture_npot";
    EXPECT_TRUE(IsGLExtensionSupported("GL_OES_rgb8_rgba8"));
    EXPECT_FALSE(IsGLExtensionSupported("GL_OES_texture_npot"));
    EXPECT_EQ(queries, 3);

    // A new context: the string is read again.
    ResetGLExtensionsString();
    EXPECT_TRUE(IsGLExtensionSupported("GL_OES_texture_npot"));
    EXPECT_EQ(queries, 4);

    SetGLExtensionsQuery(nullptr);
    ResetGLExtensionsString();
    EXPECT_FALSE(IsGLExtensionSupported("GL_OES_texture_npot"));
}

TEST(GraphicsCapsTest, TheProbeOverrideRewritesTheRecord)
{
    ResetGraphicsCaps();
    ApplyGraphicsCapsProbeOverride();
    EXPECT_EQ(GetGraphicsCaps().maxTextureSize, 256);

    SetGraphicsCapsProbeOverride([](GraphicsCaps& caps) {
        caps.rendererName = "PowerVR SGX 535";
        caps.maxTextureSize = 64;
    });
    ApplyGraphicsCapsProbeOverride();
    EXPECT_EQ(GetGraphicsCaps().rendererName, "PowerVR SGX 535");
    EXPECT_EQ(GetGraphicsCaps().maxTextureSize, 64);
    SetGraphicsCapsProbeOverride(nullptr);
    ResetGraphicsCaps();
}
