// Cubemaps: the size rules of their initialisation, and which uploads reach
// the device (cube support, six square faces).
#include "Runtime/Graphics/Cubemap.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Graphics/TextureTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Creates cubemaps on a recording device and judges them by return values, log entries and the
// texture-parameter calls the device recorded. The fixture turns cube support on, keeps the cubes
// it makes, and destroys them in TearDown before the base fixture goes. The tests go from the size
// rules of InitTexture to the checks UploadTexture makes itself, which matter when the size rules
// were bypassed.
class CubemapTest : public TextureFixture
{
protected:
    void SetUp() override
    {
        TextureFixture::SetUp();
        m_SavedCaps = GetGraphicsCaps();
        GetGraphicsCaps().hasCubemaps = true;
    }
    void TearDown() override
    {
        for (Cubemap* cube : m_Cubes)
            Object::Destroy(cube);
        GetGraphicsCaps() = m_SavedCaps;
        TextureFixture::TearDown();
    }
    // The fixture keeps the pointer and destroys the cube in TearDown, so tests must not destroy
    // it themselves.
    Cubemap* MakeCube()
    {
        Object* object = Object::CreateByClassID(CLASS_Cubemap, 0, nullptr, kCreateObjectDefault);
        Cubemap* cube = dynamic_cast<Cubemap*>(object);
        m_Cubes.push_back(cube);
        // The recording device keeps no cube uploads: it is told the
        // identifier exists, so applied settings show.
        if (cube)
            device.textures.insert(cube->GetTextureID());
        return cube;
    }
    // The texture parameters the upload applied to this texture.
    std::vector<std::string> ParamsCallsFor(const Cubemap& cube)
    {
        // The comma in the prefix keeps identifier 1 from matching 12. Calls are taken from the
        // device's record, so tests call TakeCalls beforehand to discard those made during set-up.
        std::vector<std::string> found;
        const std::string prefix = "SetTextureParams(" + std::to_string(cube.GetTextureID()) + ",";
        for (const std::string& call : device.TakeCalls())
            if (call.rfind(prefix, 0) == 0)
                found.push_back(call);
        return found;
    }

    GraphicsCaps m_SavedCaps;
    std::vector<Cubemap*> m_Cubes;
};
} // namespace

TEST_F(CubemapTest, InitialisationAcceptsOnlySquarePowerOfTwoFaces)
{
    struct Case
    {
        int width;
        int height;
        // Start of the expected error, or null where the size is accepted.
        const char* error;
    };
    // 64 is a power of two and 48 is not. 64x32 passes that rule and so reaches the check for
    // square faces.
    const Case cases[] = {
        {64, 64, nullptr},
        {64, 32, "Cubemap faces must be square"},
        {48, 48, "Texture has non-power of two size"},
        // The size rule is checked first.
        {48, 64, "Texture has non-power of two size"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Cubemap* cube = MakeCube();
        ASSERT_NE(cube, nullptr);
        LogCapture log;
        const bool ok = cube->InitTexture(c.width, c.height, kTexFormatRGBA32, 0, 1);
        EXPECT_EQ(ok, c.error == nullptr);
        if (c.error)
        {
            ASSERT_EQ(log.Size(), 1u);
            // Position 0 means the message begins with this text; anything may follow it.
            EXPECT_EQ(log.Entries()[0].message.find(c.error), 0u) << log.Entries()[0].message;
            EXPECT_EQ(log.Entries()[0].type, kLogTypeError);
            EXPECT_EQ(cube->GetImageData(), nullptr);
        }
        else
        {
            EXPECT_EQ(log.Size(), 0u);
            // InitTexture was given an image count of 1, yet the cube has six: the count is set by
            // the cube, not the caller.
            EXPECT_EQ(cube->GetImageCount(), 6);
            EXPECT_EQ(cube->GetDataWidth(), 64);
            EXPECT_EQ(cube->GetDataHeight(), 64);
            EXPECT_EQ(cube->GetDimension(), kTexDimCUBE);
            // 64 x 64 x 4 = 16384 bytes is one face, not the six together.
            EXPECT_EQ(cube->GetCompleteImageSize(), 64 * 64 * 4);
            EXPECT_NE(cube->GetImageLevelData(5, 0), nullptr);
        }
    }
}

TEST_F(CubemapTest, UploadNeedsCubeSupportAndClampsTheCube)
{
    Cubemap* cube = MakeCube();
    ASSERT_TRUE(cube->InitTexture(8, 8, kTexFormatRGBA32, 0, 6));
    device.TakeCalls();

    // The same cube is uploaded twice, first without support and then with it, so a refused upload
    // must leave it able to succeed later.
    GetGraphicsCaps().hasCubemaps = false;
    LogCapture log;
    cube->UploadTexture(false);
    EXPECT_FALSE(cube->IsUploaded());
    EXPECT_TRUE(ParamsCallsFor(*cube).empty());

    GetGraphicsCaps().hasCubemaps = true;
    cube->UploadTexture(false);
    EXPECT_TRUE(cube->IsUploaded());
    EXPECT_EQ(cube->GetSettings().m_WrapMode, kTexWrapClamp);
    const std::vector<std::string> params = ParamsCallsFor(*cube);
    // Exactly one call: the settings are applied once for the cube as a whole, not per face.
    ASSERT_EQ(params.size(), 1u);
    // Cube dimension, clamp wrap.
    EXPECT_EQ(params[0].find("SetTextureParams(" + std::to_string(cube->GetTextureID()) + ",4,"), 0u) << params[0];
    EXPECT_NE(params[0].find(",1,"), std::string::npos) << params[0];
    EXPECT_EQ(log.Size(), 0u);
}

// Sizes and counts read from a file reach the upload unchecked by
// InitTexture: the cube upload would read six width-sized faces.
TEST_F(CubemapTest, FacesThatAreNotSixSquaresAreLoggedAndNotUploaded)
{
    struct Case
    {
        int width;
        int height;
        int images;
    };
    // One case breaks the square rule and two break the count. Six 8x8 faces need 6 x 256 = 1536
    // bytes, while five images hold only 1280.
    for (const Case& c : {Case{8, 4, 6}, Case{8, 8, 5}, Case{8, 8, 1}})
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " x" + std::to_string(c.images));
        Cubemap* cube = MakeCube();
        // The qualified call runs the base version and skips the cubemap's own size rules, which
        // would refuse 8x4 and force six images.
        ASSERT_TRUE(cube->Texture2D::InitTexture(c.width, c.height, kTexFormatRGBA32, 0, c.images));
        device.TakeCalls();
        LogCapture log;
        cube->UploadTexture(false);
        // The logged text is the failed condition itself, so rewording that condition in the
        // upload code means changing this string as well.
        EXPECT_EQ(log.Count("GetGLWidth() != GetGLHeight() || m_ImageCount != 6"), 1);
        EXPECT_FALSE(cube->IsUploaded());
        EXPECT_TRUE(ParamsCallsFor(*cube).empty());
    }
}
