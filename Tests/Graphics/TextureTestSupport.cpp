/*
 * Makes and tears down the surroundings of the texture tests, and gives the test texture its
 * stored form and its upload list. Set-up registers the classes, makes the recording device
 * current and then makes the global properties; tear-down destroys the textures before those
 * properties and lets go of the device last. The fixture remembers textures by instance
 * identifier, so one that is already gone is skipped.
 */
#include "Tests/Graphics/TextureTestSupport.h"

#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include <algorithm>

VELTO_IMPLEMENT_CLASS(TestTexture)
VELTO_IMPLEMENT_TRANSFER(TestTexture)

template <class TransferFunction>
void TestTexture::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(GetSettings(), "m_TextureSettings", 0);
    // The format goes through a local, so one body serves both directions: writing stores the
    // value just read, and reading sets the new one.
    int32_t lightmapFormat = GetLightmapFormat();
    transfer.Transfer(lightmapFormat, "m_LightmapFormat", 0);
    SetLightmapFormat(lightmapFormat);
}

std::vector<int32_t>& TestTexture::Uploads()
{
    static std::vector<int32_t> uploads;
    return uploads;
}

void DeclareTextureTestClasses()
{
    TestTexture::DeclareClass();
}

void TextureFixture::SetUp()
{
    InitializeEngineClassesForTests(&RegisterShaderClasses, &DeclareTextureTestClasses);
    SetGfxDevice(&device);
    Prismal::InitializeGlobalProperties();
    // Drops the calls recorded during set-up, so a test sees only its own.
    device.TakeCalls();
    TestTexture::Uploads().clear();
}

void TextureFixture::TearDown()
{
    for (int32_t instanceID : m_Textures)
        if (Object* texture = Object::LookupInstanceID(instanceID))
            Object::Destroy(texture);
    m_Textures.clear();
    Prismal::CleanupGlobalProperties();
    // The quality policies are process-wide: put back the start-up values so
    // the next test does not inherit a limit or an anisotropy mode.
    Texture::SetMasterTextureLimit(0, false);
    Texture::SetAnisotropicFiltering(1);
    TextureSettings::SetAnisoLimits(1, 16);
    SetGfxDevice(nullptr);
}

TestTexture* TextureFixture::MakeTexture(int dimension, bool onDevice)
{
    TestTexture* texture =
        static_cast<TestTexture*>(Object::CreateByClassID(kTestTextureClassID, 0, nullptr, kCreateObjectDefault));
    texture->dimension = dimension;
    if (onDevice)
        device.textures.insert(texture->GetTextureID());
    m_Textures.push_back(texture->GetInstanceID());
    return texture;
}

void TextureFixture::DestroyTexture(TestTexture* texture)
{
    // The identifier is read from the texture, so this must come before the destruction.
    m_Textures.erase(std::remove(m_Textures.begin(), m_Textures.end(), texture->GetInstanceID()), m_Textures.end());
    Object::Destroy(texture);
}
