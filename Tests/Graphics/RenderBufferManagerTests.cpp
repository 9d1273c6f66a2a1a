// The temporary render-texture pool: screen-sized requests from the current
// camera, reuse of a free texture with its surfaces and fresh settings, the
// fifteen-frame rule, refusals, releasing what the pool did not hand out, and
// destroying everything at shutdown.
#include "Tests/Graphics/RenderTextureTestSupport.h"

namespace
{
// Drives the pool of temporary render textures through its cycle: a request borrows a texture, a
// release puts it on the free list stamped with the current frame, and each garbage collection
// advances the frame counter and destroys entries that have been free too long. The pool is
// reached through one global accessor, and the tests expect its name and frame counters to start
// at zero, so each relies on beginning with a fresh pool.
class RenderBufferManagerTest : public RenderTextureTest
{
protected:
    RenderBufferManager& Pool() { return GetRenderBufferManager(); }
    RenderTexture* Get(int width, int height, int depth = kDepthFormat24, int format = kRTFormatARGB32,
                       bool cube = false)
    {
        return Pool().GetTempBuffer(width, height, depth, format, cube, false);
    }
    // Looks the object up by its ID, so a test can ask about a destroyed texture without touching
    // its old pointer.
    bool Alive(int32_t instanceID) const { return Object::LookupInstanceID(instanceID) != nullptr; }
};
} // namespace

TEST_F(RenderBufferManagerTest, AScreenSizedRequestTakesTheCameraSizeAndIsReusedNextFrame)
{
    camera.current = true;
    // Fractional sizes show the rounding: 479.6 becomes 480 and 319.5 goes up to 320. The
    // rectangle's position plays no part.
    camera.pixelRect = Rectf(10.0f, 20.0f, 479.6f, 319.5f);
    RenderTexture* texture = Get(-1, -1, kDepthFormat24, kRTFormatARGB32);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetWidth(), 480);
    EXPECT_EQ(texture->GetHeight(), 320);
    EXPECT_STREQ(texture->GetName(), "TempBuffer 1");
    EXPECT_EQ(texture->GetObjectFlags(), 4);
    // A borrowed texture has no surfaces yet; they are made when it is first set active.
    EXPECT_FALSE(texture->IsCreated());
    // Through its after-load step: listed, clamped (480 is no power of two).
    EXPECT_EQ(RenderTexture::GetRenderTextures().last()->GetData(), texture);
    EXPECT_EQ(texture->GetSettings().m_WrapMode, kTexWrapClamp);

    Pool().ReleaseTempBuffer(texture);
    Pool().GarbageCollect();
    EXPECT_EQ(Get(-1, -1, kDepthFormat24, kRTFormatARGB32), texture);
    // Only one side from the camera; the device default resolved.
    RenderTexture* half = Get(-1, 64, kDepthFormat24, kRTFormatDefault);
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->GetWidth(), 480);
    EXPECT_EQ(half->GetHeight(), 64);
    EXPECT_EQ(half->GetColorFormat(), kRTFormatARGB32);
    EXPECT_STREQ(half->GetName(), "TempBuffer 2");

    // Without a current camera there is no screen size to take.
    camera.current = false;
    EXPECT_EQ(Get(-1, -1), nullptr);
    // The refused request used up no number, so the counter still stands at the two textures made.
    EXPECT_EQ(Pool().GetNameCounter(), 2);
}

TEST_F(RenderBufferManagerTest, OnlyAFreeTextureOfTheSameDescriptionIsReused)
{
    struct Case
    {
        const char* name;
        int width, height, depth, format;
    };
    // Each case differs from the 64 by 64 request below in exactly one field, so a failure names
    // the field that the match overlooked.
    const Case cases[] = {
        {"depth format", 64, 64, kDepthFormat16, kRTFormatARGB32},
        {"colour format", 64, 64, kDepthFormat24, kRTFormatRGB565},
        {"width", 32, 64, kDepthFormat24, kRTFormatARGB32},
        {"height", 64, 32, kDepthFormat24, kRTFormatARGB32},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RenderTexture* free = Get(64, 64);
        Pool().ReleaseTempBuffer(free);
        RenderTexture* other = Get(c.width, c.height, c.depth, c.format);
        EXPECT_NE(other, free);
        EXPECT_EQ(Pool().GetFreeList().size(), 1u);
        Pool().ReleaseTempBuffer(other);
        // Empties the pool between cases; otherwise a texture left by one case could satisfy a
        // request in the next.
        Pool().ReleaseAll();
    }
    // The cube flag too.
    RenderTexture* flat = Get(64, 64);
    Pool().ReleaseTempBuffer(flat);
    // 64 by 64 is a valid cube size, so only the flag keeps the flat texture from being reused.
    RenderTexture* cube = Get(64, 64, kDepthFormat24, kRTFormatARGB32, true);
    ASSERT_NE(cube, nullptr);
    EXPECT_NE(cube, flat);
    EXPECT_TRUE(cube->IsCubemap());
}

TEST_F(RenderBufferManagerTest, AReusedTextureKeepsItsSurfacesAndGetsDefaultSettingsWithClamp)
{
    RenderTexture* texture = Get(64, 64);
    RenderTexture* newer = Get(64, 64);
    // Activating the texture creates its surfaces, which gives the handle comparison below
    // something real to compare. It is deactivated again before release.
    ASSERT_TRUE(RenderTexture::SetActive(texture));
    RenderTexture::SetActive(nullptr);
    RenderSurfaceHandle color = texture->GetColorSurfaceHandle();
    // Every setting is moved off its default, so each check at the end can fail if reuse leaves
    // that one behind.
    texture->GetSettings() = {kTexFilterNearest, 7, 1.5f, kTexWrapRepeat};
    // The oldest matching entry is the one taken.
    Pool().ReleaseTempBuffer(texture);
    Pool().ReleaseTempBuffer(newer);
    ASSERT_EQ(Pool().GetFreeList().size(), 2u);
    ASSERT_EQ(Get(64, 64), texture);
    EXPECT_EQ(Pool().GetFreeList().front().instanceID, newer->GetInstanceID());
    EXPECT_EQ(texture->GetColorSurfaceHandle(), color);
    const TextureSettings& settings = texture->GetSettings();
    EXPECT_EQ(settings.m_FilterMode, kTexFilterBilinear);
    EXPECT_EQ(settings.m_Aniso, 1);
    EXPECT_EQ(settings.m_MipBias, 0.0f);
    EXPECT_EQ(settings.m_WrapMode, kTexWrapClamp);
}

TEST_F(RenderBufferManagerTest, AFreeTextureLivesFifteenFramesPastItsRelease)
{
    // Starts away from frame zero, so the stamp of 10 shows that a release records the current
    // frame.
    for (int frame = 0; frame < 10; ++frame)
        Pool().GarbageCollect();
    RenderTexture* texture = Get(32, 32);
    const int32_t instanceID = texture->GetInstanceID();
    Pool().ReleaseTempBuffer(texture);
    EXPECT_EQ(Pool().GetFreeList().front().lastUsedFrame, 10);
    // At frame 25 the entry is 25 - 10 = 15 frames old and still kept. The next collection makes
    // it 16, and the texture is destroyed.
    while (Pool().GetFrameCounter() < 25)
        Pool().GarbageCollect();
    EXPECT_TRUE(Alive(instanceID));
    EXPECT_EQ(Pool().GetFreeList().size(), 1u);
    Pool().GarbageCollect();
    EXPECT_EQ(Pool().GetFrameCounter(), 26);
    EXPECT_FALSE(Alive(instanceID));
    EXPECT_TRUE(Pool().GetFreeList().empty());

    // A texture destroyed elsewhere is skipped, and its entry dropped in time.
    RenderTexture* gone = Get(32, 32);
    Pool().ReleaseTempBuffer(gone);
    // The free list still holds an entry for this texture. The next request must pass over it and
    // make a new one.
    Object::Destroy(gone);
    EXPECT_NE(Get(32, 32), nullptr);
    for (int frame = 0; frame < 16; ++frame)
        Pool().GarbageCollect();
    EXPECT_TRUE(Pool().GetFreeList().empty());
}

TEST_F(RenderBufferManagerTest, ReleasingATextureThePoolDidNotHandOutIsLogged)
{
    RenderTexture* outside = Make(16, 16);
    RenderTexture* pooled = Get(16, 16);
    LogLines log;
    // Null is ignored silently, which is why four calls give only two messages.
    Pool().ReleaseTempBuffer(nullptr);
    Pool().ReleaseTempBuffer(outside);
    Pool().ReleaseTempBuffer(pooled);
    // The first release already took the texture off the borrowed set, so the second counts as
    // foreign: it is logged and adds no duplicate entry, which could otherwise lend one texture to
    // two borrowers.
    Pool().ReleaseTempBuffer(pooled);
    const std::vector<LogLines::Line> lines = log.Take();
    ASSERT_EQ(lines.size(), 2u);
    for (size_t i = 0; i < lines.size(); ++i)
    {
        EXPECT_EQ(lines[i].message, "Attempting to release RenderTexture that were not gotten as a temp buffer");
        EXPECT_EQ(lines[i].file, "Runtime/Graphics/RenderBufferManager");
    }
    EXPECT_EQ(lines[0].context, outside->GetInstanceID());
    EXPECT_EQ(lines[1].context, pooled->GetInstanceID());
    EXPECT_EQ(Pool().GetFreeList().size(), 1u);
}

TEST_F(RenderBufferManagerTest, CubeRequestsThatCannotBeCubeMapsCreateNothing)
{
    camera.current = true;
    camera.pixelRect = Rectf(0.0f, 0.0f, 256.0f, 256.0f);
    // The first size is not square and the second is no power of two. The third would take 256 by
    // 256 from the camera, a usable cube size, yet a screen-sized cube request is refused all the
    // same.
    const std::pair<int, int> sizes[] = {{256, 128}, {96, 96}, {-1, -1}};
    for (const auto& [width, height] : sizes)
    {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        EXPECT_EQ(Get(width, height, kDepthFormat24, kRTFormatARGB32, true), nullptr);
    }
    // Refusal comes before anything is named, recorded or listed, so nothing needs undoing.
    EXPECT_EQ(Pool().GetNameCounter(), 0);
    EXPECT_TRUE(Pool().GetTakenSet().empty());
    EXPECT_TRUE(RenderTexture::GetRenderTextures().empty());
}

TEST_F(RenderBufferManagerTest, ReleaseAllDestroysBorrowedAndFreeTexturesAndTheNamesGoOn)
{
    RenderTexture* borrowed = Get(16, 16);
    RenderTexture* free = Get(32, 32);
    // Gives the free texture real surfaces, so that the byte count of zero below shows they were
    // released.
    ASSERT_TRUE(RenderTexture::SetActive(free));
    RenderTexture::SetActive(nullptr);
    Pool().ReleaseTempBuffer(free);
    // These references resolve on each Get(), so they turn null once the texture is destroyed,
    // where the raw pointers would dangle.
    const PPtr<RenderTexture> borrowedRef(borrowed);
    const PPtr<RenderTexture> freeRef(free);
    Pool().ReleaseAll();
    EXPECT_EQ(borrowedRef.Get(), nullptr);
    EXPECT_EQ(freeRef.Get(), nullptr);
    EXPECT_TRUE(Pool().GetTakenSet().empty());
    EXPECT_TRUE(Pool().GetFreeList().empty());
    EXPECT_EQ(device->GetFrameStats().GetRenderSurfaceBytes(), 0);
    EXPECT_TRUE(RenderTexture::GetRenderTextures().empty());
    RenderTexture* next = Get(16, 16);
    // Two textures were named before, and ReleaseAll does not reset the counter, so the next one
    // is number 3.
    EXPECT_STREQ(next->GetName(), "TempBuffer 3");
}
