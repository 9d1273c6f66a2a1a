// Texture upload through the OpenGL ES 2.0 device on a headless context:
// what reaches the API for each format (as it is, converted, rotated or
// decoded), which mip levels go up, cube faces, sub-rectangles and refusals.
// The GL table keeps a copy of every upload's pixels as the call saw them.
#include "PlatformDependent/Linux/GlesContext.h"
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureDecompression.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/GfxDevice/HeadlessContextForTests.h"
#include "Tests/GfxDevice/RecordingGlesApi.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
// One captured upload. Whole-level uploads leave x and y at 0, and compressed ones leave type at
// 0.
struct Upload
{
    std::string call;
    GLenum target = 0;
    GLint level = 0;
    GLint x = 0, y = 0;
    GLsizei width = 0, height = 0;
    GLenum format = 0; // the internal format of compressed uploads
    GLenum type = 0;
    // The address the call was given. It serves for comparison with the caller's buffer and must
    // not be read through later, since a conversion buffer may be gone by then.
    const void* pointer = nullptr;
    // Stays empty when the call passed a null pointer, which in GL means storage without contents.
    std::vector<uint8_t> bytes;
};

// Sizes the copy that Keep takes of an uncompressed upload.
int BytesPerPixel(GLenum format, GLenum type)
{
    // The type is tested before the format, because a packed 16-bit type holds the whole pixel:
    // GL_RGB with 5_6_5 is 2 bytes, while GL_RGB with GL_UNSIGNED_BYTE is 3.
    if (type == GL_UNSIGNED_SHORT_4_4_4_4 || type == GL_UNSIGNED_SHORT_5_6_5 || type == GL_UNSIGNED_SHORT_5_5_5_1)
        return 2;
    switch (format)
    {
    case GL_ALPHA: return 1;
    case GL_RGB: return 3;
    // Meant for GL_RGBA. A format with smaller pixels needs a case of its own, or Keep would read
    // past the end of the caller's data.
    default: return 4;
    }
}

// Sits between the device and the context's own API table. Each upload override first copies the
// pixels and then forwards the call, so the real context still receives it and can raise its GL
// errors.
class UploadCapturingGlesApi final : public GlesApiForwarder
{
public:
    explicit UploadCapturingGlesApi(GlesApi& inner) : GlesApiForwarder(inner) {}

    std::vector<RecordingGlesApi::Call> calls;
    // Grows in call order until someone clears it. Tests that loop over cases clear it themselves,
    // so that index 0 is the first upload of the current case.
    std::vector<Upload> uploads;

    void glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border,
                      GLenum format, GLenum type, const void* pixels) override
    {
        // The size counts rows without padding at their ends. Casting the width first makes the
        // whole product a size_t calculation.
        Keep("glTexImage2D", target, level, 0, 0, width, height, format, type, pixels,
             size_t(width) * height * BytesPerPixel(format, type));
        GlesApiForwarder::glTexImage2D(target, level, internalformat, width, height, border, format, type, pixels);
    }
    void glTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                         GLenum type, const void* pixels) override
    {
        Keep("glTexSubImage2D", target, level, x, y, width, height, format, type, pixels,
             size_t(width) * height * BytesPerPixel(format, type));
        GlesApiForwarder::glTexSubImage2D(target, level, x, y, width, height, format, type, pixels);
    }
    void glCompressedTexImage2D(GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height,
                                GLint border, GLsizei imageSize, const void* data) override
    {
        // Compressed data has no size per pixel, so the byte count is the imageSize argument, and
        // the internal format takes the place of the format.
        Keep("glCompressedTexImage2D", target, level, 0, 0, width, height, internalformat, 0, data, size_t(imageSize));
        GlesApiForwarder::glCompressedTexImage2D(target, level, internalformat, width, height, border, imageSize, data);
    }

    int Count(const std::string& name) const
    {
        int count = 0;
        for (const RecordingGlesApi::Call& call : calls)
            count += call.name == name;
        return count;
    }
    // The arguments of the last call of that name (empty when none).
    std::vector<GlesCallArg> Last(const std::string& name) const
    {
        // Searches from the newest call backwards, so the first match is the latest one. The
        // arguments are returned as a copy and outlive a later clear of the list.
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->name == name)
                return it->args;
        return {};
    }

protected:
    void OnCall(const char* name, const std::vector<GlesCallArg>& args) override { calls.push_back({name, args}); }

private:
    // Must run before the call is forwarded and while the caller's pixels are still valid, because
    // it reads size bytes from them.
    void Keep(const char* call, GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height,
              GLenum format, GLenum type, const void* pixels, size_t size)
    {
        // Filled by position, so a change to the order of Upload's fields has to be made here too.
        Upload upload{call, target, level, x, y, width, height, format, type, pixels, {}};
        if (pixels)
            upload.bytes.assign(static_cast<const uint8_t*>(pixels), static_cast<const uint8_t*>(pixels) + size);
        uploads.push_back(std::move(upload));
    }
};

// The generator's sequence is fixed by the C++ standard, so a given seed yields the same bytes on
// every run and a failure can be repeated.
std::vector<uint8_t> RandomBytes(size_t count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes)
        b = uint8_t(rng());
    return bytes;
}

// The top-left width x height pixels of RGBA32 rows `stride` pixels wide.
std::vector<uint8_t> Crop(const std::vector<uint8_t>& rgba, int stride, int width, int height)
{
    // For a stride of 8 and a 6 x 6 crop, row 1 starts at byte 32 and ends before byte 56: 24
    // bytes are kept and the 8 bytes of the two extra pixels are dropped.
    std::vector<uint8_t> out;
    for (int y = 0; y < height; ++y)
        out.insert(out.end(), rgba.begin() + size_t(y) * stride * 4, rgba.begin() + (size_t(y) * stride + width) * 4);
    return out;
}

// Builds a chain in which the device uses the capturing table and the table forwards to the
// context. Each link needs the next one alive, which fixes the order of setup and teardown.
class Gles20TextureTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SetConsoleOpen(true);
        GlesContextSettings settings;
        settings.width = settings.height = 8;
        VELTO_CREATE_TEST_CONTEXT(context, settings);
        // Has to exist before MakeDevice, which passes the table to the new device and clears its
        // lists.
        gl = std::make_unique<UploadCapturingGlesApi>(context->GetApi());
        MakeDevice();
    }
    void TearDown() override
    {
        // googletest runs TearDown even after a SetUp that stopped early, when there may be no
        // context to ask.
        if (device)
        {
            // Asked through the context's own table, past the capture. An error that the test's GL
            // calls left unread fails the test here.
            EXPECT_EQ(context->GetApi().glGetError(), GLenum(GL_NO_ERROR));
        }
        // Users go before what they use: the device may still call GL while it is destroyed, and
        // the table forwards to the context.
        device.reset();
        gl.reset();
        context.reset();
        // The override and the capabilities are global state. Left in place, they would carry one
        // test's adjustments into the next.
        SetGraphicsCapsProbeOverride(nullptr);
        ResetGraphicsCaps();
    }

    // A new device whose capabilities the hook adjusts after the probe.
    void MakeDevice(std::function<void(GraphicsCaps&)> adjust = nullptr)
    {
        // Without this line the reset below would construct the new device first and destroy the
        // old one afterwards, so both would exist at once.
        device.reset();
        // Must come before Create, where the capabilities are probed. A null hook removes the one
        // from an earlier call.
        SetGraphicsCapsProbeOverride(adjust);
        // Keeps what the device prints while starting out of the test output. The captured text is
        // dropped.
        testing::internal::CaptureStdout();
        device.reset(GfxDeviceGLES20::Create(*gl, nullptr));
        testing::internal::GetCapturedStdout();
        // Drops the calls made during creation, so counts and indices in a test start from its own
        // uploads.
        gl->calls.clear();
        gl->uploads.clear();
    }
    static std::function<void(GraphicsCaps&)> Without(std::vector<TextureFormat> formats)
    {
        // The list is captured by value because the hook is called after this function has
        // returned and its parameter is gone.
        return [formats](GraphicsCaps& caps) {
            for (TextureFormat format : formats)
                caps.supportsTextureFormat[format] = false;
        };
    }

    // Runs an upload and answers what it printed on the console.
    std::string Printed(const std::function<void()>& upload)
    {
        // googletest allows one stdout capture at a time, so the upload passed in must not call
        // MakeDevice or Printed itself.
        testing::internal::CaptureStdout();
        upload();
        return testing::internal::GetCapturedStdout();
    }

    std::unique_ptr<HeadlessGlesContext> context;
    std::unique_ptr<UploadCapturingGlesApi> gl;
    std::unique_ptr<GfxDeviceGLES20> device;
    // Chosen by the fixture instead of asked from the device. Tests that need a second texture use
    // texture + 1.
    TextureID texture = 1;
};
} // namespace

// Uploads two pixels in one row for each format and compares the GL format, type and bytes with
// the table.
TEST_F(Gles20TextureTest, EachFormatReachesTheApiAsItsTableSays)
{
    struct Case
    {
        const char* name;
        TextureFormat format;
        std::vector<uint8_t> source; // two pixels
        GLenum glFormat;
        GLenum glType;
        std::vector<uint8_t> uploaded;
        bool untouched; // the caller's own bytes go up
    };
    const Case cases[] = {
        // 0xF123 and 0x8421, little-endian: alpha moves from the top nibble to the bottom.
        {"ARGB4444 rotated",
         kTexFormatARGB4444,
         {0x23, 0xF1, 0x21, 0x84},
         GL_RGBA,
         GL_UNSIGNED_SHORT_4_4_4_4,
         {0x3F, 0x12, 0x18, 0x42},
         false},
        {"ARGB32 as RGBA32",
         kTexFormatARGB32,
         {0x40, 0x10, 0x20, 0x30, 0xFF, 1, 2, 3},
         GL_RGBA,
         GL_UNSIGNED_BYTE,
         {0x10, 0x20, 0x30, 0x40, 1, 2, 3, 0xFF},
         false},
        {"RGB24Alt as RGB24",
         kTexFormatRGB24Alt,
         {1, 2, 3, 4, 5, 6},
         GL_RGB,
         GL_UNSIGNED_BYTE,
         {1, 2, 3, 4, 5, 6},
         false},
        {"RGBA32 untouched",
         kTexFormatRGBA32,
         {1, 2, 3, 4, 5, 6, 7, 8},
         GL_RGBA,
         GL_UNSIGNED_BYTE,
         {1, 2, 3, 4, 5, 6, 7, 8},
         true},
        {"RGB565 untouched", kTexFormatRGB565, {1, 2, 3, 4}, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {1, 2, 3, 4}, true},
        {"Alpha8 untouched", kTexFormatAlpha8, {7, 9}, GL_ALPHA, GL_UNSIGNED_BYTE, {7, 9}, true},
        // Nothing converts these: transparent black, never stale memory.
        {"packed 16-bit as black Alpha8", kTexFormatPacked16, {1, 2, 3, 4}, GL_ALPHA, GL_UNSIGNED_BYTE, {0, 0}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        gl->uploads.clear();
        device->UploadTexture2D(texture, kTexDim2D, c.source.data(), 2, 1, c.format, 1, 0, 0);
        // Fatal on purpose: the next line indexes the list, and a wrong count would make that read
        // invalid.
        ASSERT_EQ(gl->uploads.size(), 1u);
        const Upload& upload = gl->uploads[0];
        EXPECT_EQ(upload.call, "glTexImage2D");
        EXPECT_EQ(upload.format, c.glFormat);
        EXPECT_EQ(upload.type, c.glType);
        EXPECT_EQ(upload.bytes, c.uploaded);
        // Equal bytes can't tell a copy from a pass-through. RGB24Alt uploads the same six values
        // as its source, yet from another buffer, and comparing addresses is what shows it.
        EXPECT_EQ(upload.pointer == c.source.data(), c.untouched);
    }
}

TEST_F(Gles20TextureTest, PVRTCIsDecodedWhereTheApiLacksIt)
{
    // The decoding path is taken when the format is unsupported. On a context that had PVRTC the
    // rest of the test would check the wrong path.
    ASSERT_FALSE(GetGraphicsCaps().supportsTextureFormat[kTexFormatPVRTC_RGBA4]) << "Mesa has no PVRTC";
    // 8 x 8 pixels at 4 bits each are 32 bytes.
    const std::vector<uint8_t> source = RandomBytes(32, 3);
    std::vector<uint8_t> decoded(8 * 8 * 4);
    // The expected pixels come from the library's own decoder, so this test checks that the device
    // uploads what the decoder gives, not that the decoding itself is right.
    ASSERT_TRUE(
        DecompressPVRTCAndETC1(kTexFormatPVRTC_RGBA4, 8, 8, source.data(), source.size(), 8, 8, decoded.data()));

    const std::string out = Printed(
        [&] { device->UploadTexture2D(texture, kTexDim2D, source.data(), 8, 8, kTexFormatPVRTC_RGBA4, 1, 0, 0); });
    EXPECT_NE(out.find("WARNING: PVRTC texture format is not supported, decompressing texture\n"), std::string::npos)
        << out;
    ASSERT_EQ(gl->uploads.size(), 1u);
    EXPECT_EQ(gl->uploads[0].call, "glTexImage2D");
    EXPECT_EQ(gl->uploads[0].format, GLenum(GL_RGBA));
    EXPECT_EQ(gl->uploads[0].type, GLenum(GL_UNSIGNED_BYTE));
    EXPECT_EQ(gl->uploads[0].bytes, decoded);
    EXPECT_EQ(gl->Count("glCompressedTexImage2D"), 0);
}

// The format is switched off in the capabilities to force decoding even where the context could
// take ETC1 directly.
TEST_F(Gles20TextureTest, ETC1LevelsAreDecodedInWholeBlocksAndPackedToTheirSize)
{
    // 2 x 2 fits in one block; 6 x 6 needs 2 x 2 blocks, an 8 x 8 area.
    MakeDevice(Without({kTexFormatETC1_RGB}));
    for (int side : {2, 6})
    {
        SCOPED_TRACE(side);
        // Rounds up to whole 4-pixel blocks: (2 + 3) / 4 = 1 and (6 + 3) / 4 = 2.
        const int blocks = (side + 3) / 4;
        // An ETC1 block is 8 bytes, so side 2 needs 8 bytes and side 6 needs 4 blocks, 32 bytes.
        const std::vector<uint8_t> source = RandomBytes(size_t(blocks) * blocks * 8, unsigned(side));
        // Room for the whole decoded area in RGBA32: 64 bytes for one block, 256 for the 8 x 8
        // area.
        std::vector<uint8_t> whole(size_t(blocks) * 4 * blocks * 4 * 4);
        ASSERT_TRUE(DecompressPVRTCAndETC1(kTexFormatETC1_RGB, blocks * 4, blocks * 4, source.data(), source.size(),
                                           blocks * 4, blocks * 4, whole.data()));
        gl->uploads.clear();
        std::string out = Printed([&] {
            device->UploadTexture2D(texture, kTexDim2D, source.data(), side, side, kTexFormatETC1_RGB, 1, 0, 0);
        });
        EXPECT_NE(out.find("WARNING: ETC texture format is not supported, decompressing texture\n"), std::string::npos);
        ASSERT_EQ(gl->uploads.size(), 1u);
        EXPECT_EQ(gl->uploads[0].width, side);
        // For side 6 the upload must hold 6 * 6 * 4 = 144 bytes with the rows closed up, not the
        // first 144 bytes of the 256-byte area.
        EXPECT_EQ(gl->uploads[0].bytes, Crop(whole, blocks * 4, side, side));
    }
}

TEST_F(Gles20TextureTest, SkippedAndOversizedLevelsLeaveTheFirstLevelThatFitsAsLevelZero)
{
    struct Case
    {
        const char* name;
        int width, height, mipCount, skip, maxTextureSize;
        int firstSourceLevel; // which source level goes up as level 0
        int uploadedLevels;
    };
    // The uploaded count is the chain length minus the first source level: 9 - 2 = 7, 9 - 8 = 1
    // and 12 - 1 = 11.
    const Case cases[] = {
        {"skip 2 of 9", 256, 256, 9, 2, 4096, 2, 7},
        {"skip beyond the chain keeps the last level", 256, 256, 9, 20, 4096, 8, 1},
        {"level 0 above the maximum size", 2048, 256, 12, 0, 1024, 1, 11},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The hook refers to the current case, and the next MakeDevice or TearDown replaces it. A
        // new device per case is needed because the limit is set when the capabilities are probed.
        MakeDevice([&](GraphicsCaps& caps) { caps.maxTextureSize = c.maxTextureSize; });
        // Every byte of a level tells the level.
        std::vector<uint8_t> data;
        // resize gives the level's value to the added bytes alone, so earlier levels keep theirs.
        // The max keeps a side at 1 once the shift reaches 0, as 256 >> 9 does in the 2048 x 256
        // chain.
        for (int level = 0; level < c.mipCount; ++level)
            data.resize(data.size() + CalculateImageSize(std::max(c.width >> level, 1), std::max(c.height >> level, 1),
                                                         kTexFormatRGBA32),
                        uint8_t(level));
        device->UploadTexture2D(texture, kTexDim2D, data.data(), c.width, c.height, kTexFormatRGBA32, c.mipCount, 0,
                                c.skip);

        ASSERT_EQ(gl->uploads.size(), size_t(c.uploadedLevels));
        for (int i = 0; i < c.uploadedLevels; ++i)
        {
            // In the oversized case i = 0 means source level 1, so a 1024 x 128 image filled with
            // 1 must arrive as level 0.
            const int source = c.firstSourceLevel + i;
            EXPECT_EQ(gl->uploads[i].level, i);
            EXPECT_EQ(gl->uploads[i].width, std::max(c.width >> source, 1));
            EXPECT_EQ(gl->uploads[i].height, std::max(c.height >> source, 1));
            EXPECT_EQ(gl->uploads[i].bytes.front(), uint8_t(source));
        }
        const std::vector<GlesCallArg> maxLevel = gl->Last("glTexParameteri");
        ASSERT_EQ(maxLevel.size(), 3u);
        EXPECT_EQ(maxLevel[1].i, GL_TEXTURE_MAX_LEVEL_APPLE);
        // Levels count from 0, so 7 uploaded levels set the maximum level to 6.
        EXPECT_EQ(maxLevel[2].i, c.uploadedLevels - 1);
    }
}

TEST_F(Gles20TextureTest, CubeFacesGoUpInApiOrderFromTheirOwnData)
{
    // Two levels of 2 x 2 RGBA32 per face (20 bytes), faces 24 bytes apart.
    const int faceDataSize = 24;
    // 0xEE marks the 4 spare bytes after each face. Stepping by the 20 bytes of the levels instead
    // of faceDataSize would start face 1 on them.
    std::vector<uint8_t> data(6 * faceDataSize, 0xEE);
    for (int face = 0; face < 6; ++face)
    {
        std::fill_n(data.begin() + face * faceDataSize, 16, uint8_t(face));
        // The high bit tells level 1 from level 0 of the same face: face 3 holds 0x03 and then
        // 0x83.
        std::fill_n(data.begin() + face * faceDataSize + 16, 4, uint8_t(0x80 | face));
    }
    device->UploadTextureCube(texture, data.data(), faceDataSize, 2, kTexFormatRGBA32, 2, 0);
    ASSERT_EQ(gl->uploads.size(), 12u);
    for (int face = 0; face < 6; ++face)
    {
        for (int level = 0; level < 2; ++level)
        {
            // A face's levels go up together before the next face starts, so face 2, level 1 is
            // upload 5.
            const Upload& upload = gl->uploads[size_t(face) * 2 + level];
            // The six face targets are consecutive values in GL, starting at positive X.
            EXPECT_EQ(upload.target, GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face));
            EXPECT_EQ(upload.level, level);
            EXPECT_EQ(upload.width, 2 >> level);
            EXPECT_EQ(upload.bytes, std::vector<uint8_t>(level ? 4 : 16, uint8_t(level ? (0x80 | face) : face)));
        }
    }
    // Faces are targets for uploads only. Binding takes the cube map target itself.
    EXPECT_EQ(gl->Last("glBindTexture")[0].i, GL_TEXTURE_CUBE_MAP);
}

TEST_F(Gles20TextureTest, UndecodableDXTGoesUpBlackAndOnlyTheFlatUploadSwapsChannels)
{
    MakeDevice(Without({kTexFormatDXT1, kTexFormatDXT3, kTexFormatDXT5}));
    // One 4 x 4 block of DXT3 or DXT5 is 16 bytes, so this covers six cube faces. The flat upload
    // reads the first block.
    const std::vector<uint8_t> blocks = RandomBytes(6 * 16, 5);

    std::string out =
        Printed([&] { device->UploadTexture2D(texture, kTexDim2D, blocks.data(), 4, 4, kTexFormatDXT5, 1, 0, 0); });
    EXPECT_NE(out.find("WARNING: DXT texture format is not supported, decompressing texture\n"), std::string::npos);
    EXPECT_NE(out.find("swapping DXT channels\n"), std::string::npos);
    ASSERT_EQ(gl->uploads.size(), 1u);
    // The source is random, so all zeros show that neither source bytes nor leftover memory
    // reached the API.
    EXPECT_EQ(gl->uploads[0].bytes, std::vector<uint8_t>(4 * 4 * 4, 0));

    gl->uploads.clear();
    // Takes a second identifier because a GL texture name keeps the target it was first bound to
    // and can't turn from 2D into a cube map.
    out = Printed([&] { device->UploadTextureCube(texture + 1, blocks.data(), 16, 4, kTexFormatDXT3, 1, 0); });
    EXPECT_NE(out.find("WARNING: DXT texture format is not supported, decompressing texture\n"), std::string::npos);
    EXPECT_EQ(out.find("swapping DXT channels"), std::string::npos) << out;
    EXPECT_EQ(gl->uploads.size(), 6u);
}

TEST_F(Gles20TextureTest, SubRectanglesAreRotatedOrConvertedBeforeTheyGoUp)
{
    // GL refuses a sub-rectangle for a level that has no storage yet, so the full level goes up
    // first.
    const std::vector<uint8_t> whole(4 * 4 * 4, 0);
    device->UploadTexture2D(texture, kTexDim2D, whole.data(), 4, 4, kTexFormatRGBA32, 1, 0, 0);

    // 3 x 2 ARGB32 pixels A R G B -> R G B A, into a buffer of exactly 24 bytes.
    std::vector<uint8_t> argb;
    std::vector<uint8_t> rgba;
    for (uint8_t i = 0; i < 6; ++i)
    {
        argb.insert(argb.end(), {uint8_t(0xA0 + i), uint8_t(0x10 + i), uint8_t(0x20 + i), uint8_t(0x30 + i)});
        rgba.insert(rgba.end(), {uint8_t(0x10 + i), uint8_t(0x20 + i), uint8_t(0x30 + i), uint8_t(0xA0 + i)});
    }
    gl->uploads.clear();
    // At offset (1, 2) a 3 x 2 rectangle ends exactly at the right and last edges of the 4 x 4
    // level. The texture was made as RGBA32, which is also what ARGB32 becomes on its way up.
    device->UploadTextureSubData2D(texture, argb.data(), 0, 1, 2, 3, 2, kTexFormatARGB32);
    ASSERT_EQ(gl->uploads.size(), 1u);
    const Upload& converted = gl->uploads[0];
    EXPECT_EQ(converted.call, "glTexSubImage2D");
    EXPECT_EQ(converted.x, 1);
    EXPECT_EQ(converted.y, 2);
    EXPECT_EQ(converted.format, GLenum(GL_RGBA));
    EXPECT_EQ(converted.type, GLenum(GL_UNSIGNED_BYTE));
    EXPECT_EQ(converted.bytes, rgba);

    const std::vector<uint8_t> full4444(4 * 4 * 2, 0);
    device->UploadTexture2D(texture + 1, kTexDim2D, full4444.data(), 4, 4, kTexFormatARGB4444, 1, 0, 0);
    gl->uploads.clear();
    const uint8_t texels[] = {0x23, 0xF1, 0x21, 0x84}; // 0xF123, 0x8421
    device->UploadTextureSubData2D(texture + 1, texels, 0, 0, 0, 2, 1, kTexFormatARGB4444);
    ASSERT_EQ(gl->uploads.size(), 1u);
    EXPECT_EQ(gl->uploads[0].type, GLenum(GL_UNSIGNED_SHORT_4_4_4_4));
    // Each 16-bit value turns left by 4 bits: 0xF123 becomes 0x123F, stored as 3F 12, and 0x8421
    // becomes 0x4218, stored as 18 42.
    EXPECT_EQ(gl->uploads[0].bytes, (std::vector<uint8_t>{0x3F, 0x12, 0x18, 0x42}));
}

TEST_F(Gles20TextureTest, WrongDimensionsAndUnknownFormatsUploadNothing)
{
    const std::vector<uint8_t> data(64, 1);
    LogCapture log;
    device->UploadTexture2D(texture, kTexDim3D, data.data(), 2, 2, kTexFormatRGBA32, 1, 0, 0);
    EXPECT_EQ(log.Count("Incorrect texture dimension! (dimension = 3)"), 1);
    // One value above and one below the accepted formats. Each goes through all three upload
    // methods, hence the count of 3 per message.
    for (TextureFormat format : {40, -1})
    {
        device->UploadTexture2D(texture, kTexDim2D, data.data(), 2, 2, format, 1, 0, 0);
        device->UploadTextureCube(texture, data.data(), 16, 2, format, 1, 0);
        device->UploadTextureSubData2D(texture, data.data(), 0, 0, 0, 2, 2, format);
    }
    EXPECT_EQ(log.Count("Format not supported: 40!"), 3);
    // The message prints the format as an unsigned 32-bit number, so -1 appears as 4294967295.
    EXPECT_EQ(log.Count("Format not supported: 4294967295!"), 3);
    EXPECT_TRUE(gl->uploads.empty());
    // The refusal has to come before the bind, so a bad call leaves the current texture binding as
    // it was.
    EXPECT_EQ(gl->Count("glBindTexture"), 0);
}
