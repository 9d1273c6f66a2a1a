// Lifetimes between textures and the environments bound to them (run under
// AddressSanitizer in the sanitizer tree): either side may go first, and
// placeholders of unbuilt texture classes are textures.
#include "External/prismal/Library/properties.h"
#include "Runtime/Graphics/Cubemap.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Graphics/TextureTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <memory>

using Prismal::PropertySheet;
using Prismal::TexEnv;

namespace
{
class TextureLifetimeTest : public TextureFixture
{
};
} // namespace

TEST_F(TextureLifetimeTest, ADestroyedTextureLeavesItsEnvironmentsUnlinked)
{
    // The sheet dies at the end of the test body, before TearDown destroys the remaining texture,
    // so this test runs both orders: doomed goes before its environments, other goes after them.
    PropertySheet sheet;
    TestTexture* doomed = MakeTexture();
    TestTexture* other = MakeTexture();
    sheet.SetTexture(Name("_MainTex"), doomed);
    // Two environments share one texture, so destroying it has to unlink every user on its list
    // and not just the first.
    sheet.SetTexture(Name("_Detail"), doomed);
    sheet.SetTexture(Name("_Bump"), other);
    TexEnv* mainTex = sheet.FindTexEnv(Name("_MainTex"));
    ASSERT_TRUE(mainTex->IsTextureUser());

    DestroyTexture(doomed);
    EXPECT_FALSE(mainTex->IsTextureUser());
    EXPECT_FALSE(sheet.FindTexEnv(Name("_Detail"))->IsTextureUser());
    // The one user is _Bump's environment, which the destruction of another texture must leave
    // linked.
    EXPECT_EQ(other->GetTexEnvUsers().Size(), 1);

    // Rebinding and another texture's notifications walk live nodes only.
    sheet.SetTexture(Name("_MainTex"), other);
    // The bias is written straight into the settings after binding, so the environment can learn
    // of 0.5 only through the notification.
    other->GetSettings().m_MipBias = 0.5f;
    other->NotifyMipBiasChanged();
    other->NotifyUVScaleChanged();
    EXPECT_EQ(mainTex->GetMipBias(), 0.5f);
    EXPECT_EQ(other->GetTexEnvUsers().Size(), 2);
    // _Detail's texture is already gone, so clearing the slot must not reach back to it.
    sheet.SetTexture(Name("_Detail"), nullptr);
}

TEST_F(TextureLifetimeTest, ADestroyedSheetLeavesItsTexturesUsers)
{
    TestTexture* texture = MakeTexture();
    auto sheet = std::make_unique<PropertySheet>();
    sheet->SetTexture(Name("_MainTex"), texture);
    // Copying a sheet links the copy's environment to the texture as a user of its own, which
    // makes two.
    PropertySheet copy(*sheet);
    EXPECT_EQ(texture->GetTexEnvUsers().Size(), 2);

    sheet.reset();
    EXPECT_EQ(texture->GetTexEnvUsers().Size(), 1);
    texture->SetUVScale(0.5f, 0.5f);
    texture->NotifyUVScaleChanged();
    // The notification has to reach the surviving copy: its _MainTex_ST vector takes the new
    // scale, so x reads 0.5.
    EXPECT_EQ(copy.GetVectors().at(Name("_MainTex_ST")).x, 0.5f);

    // A copied environment stays on the list when its original goes.
    auto original = std::make_unique<TexEnv>();
    original->SetTexture(texture->GetTextureID(), kTexDim2D, texture, nullptr);
    TexEnv copied(*original);
    original.reset();
    texture->GetSettings().m_MipBias = 3.0f;
    texture->NotifyMipBiasChanged();
    EXPECT_EQ(copied.GetMipBias(), 3.0f);
    // The two users left are the environment in the sheet copy and the copied one; both originals
    // have taken themselves off the list.
    EXPECT_EQ(texture->GetTexEnvUsers().Size(), 2);
}

TEST_F(TextureLifetimeTest, ACubemapReadFromAFileIsACubemap)
{
    TempFolder folder;
    const std::string path = folder / "sharedassets0.assets";
    Object* written = Object::CreateByClassID(CLASS_Cubemap, 0, nullptr, kCreateObjectDefault);
    ASSERT_NE(written, nullptr);
    {
        // The block ends the writer's life before the manager opens the same path.
        SerializedFileWriter writer(path);
        ASSERT_TRUE(writer.AddObject(*written, 1));
        ASSERT_TRUE(writer.WriteToFile(path));
    }
    Object::Destroy(written);

    PathNamePersistentManager manager;
    Object* loaded = manager.LoadObjectNow(manager.GetInstanceIDForFileObject(path, 1));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetClassID(), CLASS_Cubemap);
    EXPECT_TRUE(loaded->SkipInReferenceMarking());
    // A class identifier alone does not prove the C++ type, so the cast checks that a real Cubemap
    // was made.
    Cubemap* cube = dynamic_cast<Cubemap*>(loaded);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->GetDimension(), kTexDimCUBE);
    EXPECT_NE(cube->GetTextureID(), 0u);
    // TearDown destroys only what MakeTexture recorded, so objects made any other way are
    // destroyed by hand.
    Object::Destroy(loaded);

    // The other unbuilt texture classes stand on the texture base.
    for (int32_t classID : {CLASS_RenderTexture, CLASS_ProceduralTexture})
    {
        Object* placeholder = Object::CreateByClassID(classID, 0, nullptr, kCreateObjectDefault);
        EXPECT_NE(dynamic_cast<Texture*>(placeholder), nullptr) << classID;
        EXPECT_EQ(dynamic_cast<Texture2D*>(placeholder), nullptr) << classID;
        EXPECT_TRUE(placeholder->SkipInReferenceMarking()) << classID;
        Object::Destroy(placeholder);
    }
}
