// Grab passes on the OpenGL ES 2.0 device over a headless context: the size
// and orientation of the grab texture, named grabs shared within a frame, the
// unnamed grab replaced, the pool getting every grab texture back at the end
// of a camera's rendering, and the support test.
#include "External/prismal/Library/pass.h"
#include "Tests/Graphics/RenderTextureTestSupport.h"

namespace
{
// A current camera with the target rectangle and projection grabs read.
class GrabCamera final : public CurrentCameraSource
{
public:
    bool GetCurrentCameraPixelRect(Rectf& rect) override
    {
        rect = pixelRect;
        return current;
    }
    bool GetCurrentCameraTargetRect(Rectf& rect) override
    {
        rect = targetRect;
        return current;
    }
    bool GetCurrentCameraProjection(Matrix4x4f& matrix) override
    {
        matrix = projection;
        return current;
    }

    bool current = true;
    Rectf pixelRect;
    Rectf targetRect;
    Matrix4x4f projection = Matrix4x4f::identity;
};

class GrabPassTest : public RenderTextureTest
{
protected:
    void SetUp() override
    {
        RenderTextureTest::SetUp();
        grabCamera.pixelRect = Rectf(0.0f, 0.0f, 20.6f, 10.4f);
        grabCamera.targetRect = Rectf(0.0f, 0.0f, 20.6f, 10.4f);
        SetCurrentCameraSource(&grabCamera);
    }
    void TearDown() override
    {
        Prismal::ReleaseGrabTexture();
        for (Prismal::Pass* pass : m_Passes)
            pass->Release();
        RenderTextureTest::TearDown();
    }

    Prismal::Pass* MakeGrab(const char* name = nullptr)
    {
        Prismal::Pass* pass = new Prismal::Pass(Prismal::Pass::kGrab);
        if (name)
            pass->SetGrabTextureName(FastPropertyName(name));
        m_Passes.push_back(pass);
        return pass;
    }
    // The texture and environment the global sheet binds under the name.
    static Prismal::TexEnv* Env(const char* name)
    {
        return Prismal::GetGlobalPropertySheet()->FindTexEnv(FastPropertyName(name));
    }
    static RenderTexture* Taken(size_t index)
    {
        const RenderBufferManager::TakenSet& taken = GetRenderBufferManager().GetTakenSet();
        if (index >= taken.size())
            return nullptr;
        return dynamic_cast<RenderTexture*>(Object::LookupInstanceID(*std::next(taken.begin(), index)));
    }

    GrabCamera grabCamera;
    std::vector<Prismal::Pass*> m_Passes;
};
} // namespace

TEST_F(GrabPassTest, AGrabOfTheScreenIsUpsideDownAndProjectedOntoTheScreen)
{
    ClearTo(1.0f, 0.0f, 0.0f);
    Matrix4x4f projection;
    projection.SetIdentity();
    projection[5] = 2.0f;
    grabCamera.projection = projection;
    EXPECT_EQ(MakeGrab()->ApplyPass(nullptr), nullptr);

    RenderTexture* grab = Taken(0);
    ASSERT_NE(grab, nullptr);
    // The pixel rectangle rounded.
    EXPECT_EQ(grab->GetWidth(), 21);
    EXPECT_EQ(grab->GetHeight(), 10);
    EXPECT_LT(grab->GetTexelSize().y, 0.0f);
    EXPECT_GT(grab->GetTexelSize().x, 0.0f);
    ExpectPixelNear(ReadTexturePixel(context->GetApi(), grab->GetTextureID(), 3, 3), {255, 0, 0, 255});

    Prismal::TexEnv* env = Env("_GrabTexture");
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(env->GetTextureID(), grab->GetTextureID());
    EXPECT_EQ(env->GetTexGen(), int(kTexGenEyeLinear));
    EXPECT_EQ(env->GetMatrix()[0], 0.5f);
    EXPECT_EQ(env->GetMatrix()[5], -0.5f * 2.0f);
    EXPECT_EQ(env->GetMatrix()[12], 0.5f);
    EXPECT_EQ(env->GetMatrix()[13], 0.5f);

    // The next frame's grab of the pooled texture keeps the texel height
    // flipped once, not flipped back.
    Prismal::ReleaseGrabTexture();
    MakeGrab()->ApplyPass(nullptr);
    ASSERT_EQ(Taken(0), grab);
    EXPECT_LT(grab->GetTexelSize().y, 0.0f);
}

TEST_F(GrabPassTest, WhileDrawingIntoARenderTextureTheGrabHasItsSizeAndStaysUpright)
{
    RenderTexture* target = Make(16, 8);
    ASSERT_TRUE(RenderTexture::SetActive(target));
    MakeGrab()->ApplyPass(nullptr);
    RenderTexture* grab = Taken(0) == target ? Taken(1) : Taken(0);
    ASSERT_NE(grab, nullptr);
    EXPECT_EQ(grab->GetWidth(), 16);
    EXPECT_EQ(grab->GetHeight(), 8);
    EXPECT_GT(grab->GetTexelSize().y, 0.0f);
    Prismal::TexEnv* env = Env("_GrabTexture");
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(env->GetMatrix()[5], 0.5f);
}

TEST_F(GrabPassTest, NamedGrabsOfOneNameGrabOncePerFrame)
{
    gl->calls.clear();
    MakeGrab("_Background")->ApplyPass(nullptr);
    MakeGrab("_Background")->ApplyPass(nullptr);
    EXPECT_EQ(CallsTo("glCopyTexSubImage2D").size(), 1u);
    ASSERT_EQ(GetRenderBufferManager().GetTakenSet().size(), 1u);
    Prismal::TexEnv* env = Env("_Background");
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(env->GetTextureID(), Taken(0)->GetTextureID());

    // Another name is a grab of its own; the next frame grabs again.
    MakeGrab("_Other")->ApplyPass(nullptr);
    EXPECT_EQ(CallsTo("glCopyTexSubImage2D").size(), 2u);
    Prismal::ReleaseGrabTexture();
    EXPECT_TRUE(GetRenderBufferManager().GetTakenSet().empty());
    MakeGrab("_Background")->ApplyPass(nullptr);
    EXPECT_EQ(CallsTo("glCopyTexSubImage2D").size(), 3u);
}

TEST_F(GrabPassTest, UnnamedGrabsReplaceTheirTextureAndTheEndOfTheCameraReturnsAll)
{
    Prismal::Pass* unnamed = MakeGrab();
    unnamed->ApplyPass(nullptr);
    RenderTexture* first = Taken(0);
    // The first texture goes back before the second is taken, so the pool
    // hands the same one out again.
    unnamed->ApplyPass(nullptr);
    ASSERT_EQ(GetRenderBufferManager().GetTakenSet().size(), 1u);
    EXPECT_EQ(Taken(0), first);

    MakeGrab("_Named")->ApplyPass(nullptr);
    EXPECT_EQ(GetRenderBufferManager().GetTakenSet().size(), 2u);
    Prismal::ReleaseGrabTexture();
    EXPECT_TRUE(GetRenderBufferManager().GetTakenSet().empty());
    EXPECT_EQ(GetRenderBufferManager().GetFreeList().size(), 2u);

    // Forgotten, not returned: the pool is being emptied by its owner.
    unnamed->ApplyPass(nullptr);
    Prismal::ResetGrabTexture();
    Prismal::ReleaseGrabTexture();
    EXPECT_EQ(GetRenderBufferManager().GetTakenSet().size(), 1u);
    GetRenderBufferManager().ReleaseAll();
}

TEST_F(GrabPassTest, WithoutACameraNothingIsGrabbed)
{
    grabCamera.current = false;
    gl->calls.clear();
    EXPECT_EQ(MakeGrab()->ApplyPass(nullptr), nullptr);
    EXPECT_TRUE(GetRenderBufferManager().GetTakenSet().empty());
    EXPECT_TRUE(CallsTo("glCopyTexSubImage2D").empty());
}

TEST_F(GrabPassTest, GrabsNeedRenderTexturesOfAnySize)
{
    struct Case
    {
        bool renderToTexture;
        NPOTSupport npot;
        bool expected;
    };
    const Case cases[] = {
        {true, kNPOTRestricted, true}, {true, kNPOTFull, true}, {false, kNPOTFull, false}, {true, kNPOTNone, false}};
    for (const Case& c : cases)
    {
        GetGraphicsCaps().hasRenderToTexture = c.renderToTexture;
        GetGraphicsCaps().npotSupport = c.npot;
        EXPECT_EQ(MakeGrab()->IsSupported(nullptr), c.expected) << c.renderToTexture << " " << c.npot;
    }
}
