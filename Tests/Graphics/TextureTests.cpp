// The texture base: sampling settings as the device receives them, the
// process-wide anisotropy and texture-limit policies (also through the
// quality settings), the repair of loaded settings, the device reset's
// reload, and textures where no device exists.
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Common/ObjectStream.h"
#include "Tests/Graphics/TextureTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{
class TextureTest : public TextureFixture
{
protected:
    // The anisotropy of each texture's SetTextureParams in the calls since
    // the last take.
    std::map<TextureID, int> AppliedAniso()
    {
        // Taking the calls empties the recorder, so two readings in a row never report the same
        // call twice.
        std::map<TextureID, int> applied;
        for (const std::string& call : device.TakeCalls())
        {
            unsigned texture = 0, dim = 0, filter = 0, wrap = 0, mip = 0;
            int aniso = 0;
            // Only a call that yields all six numbers counts, which filters out other device
            // calls. If a texture was sent more than once, its last level wins.
            if (std::sscanf(call.c_str(), "SetTextureParams(%u,%u,%u,%u,%d,%u)", &texture, &dim, &filter, &wrap, &aniso,
                            &mip) == 6)
                applied[texture] = aniso;
        }
        return applied;
    }
};

struct LogLine
{
    std::string message;
    std::string file;
    int line;
};
// The observer is a plain function with no context argument, so the lines it sees are gathered in
// a static list. Tests clear it before they start observing.
std::vector<LogLine>& ObservedLines()
{
    static std::vector<LogLine> lines;
    return lines;
}
void ObserveLine(const LogEntryView& entry)
{
    ObservedLines().push_back({entry.message, entry.file, entry.line});
}
} // namespace

TEST_F(TextureTest, AnisotropicModesClampEachTexturesLevel)
{
    TestTexture* bilinear = MakeTexture();
    TestTexture* point = MakeTexture();
    point->GetSettings().m_FilterMode = kTexFilterNearest;
    TestTexture* high = MakeTexture();
    high->GetSettings().m_Aniso = 40;
    TestTexture* none = MakeTexture();
    none->GetSettings().m_Aniso = 0;
    // Not uploaded yet: the device does not know it, so nothing is applied.
    TestTexture* offDevice = MakeTexture(kTexDim2D, false);
    // The expected maps are compared whole, so this texture turning up in any of them would fail
    // the step.
    offDevice->GetSettings().m_Aniso = 40;

    // Mode 1 is where the process starts: nothing to re-apply.
    Texture::SetAnisotropicFiltering(1);
    // This also shows that making textures and writing their settings directly sends nothing to
    // the device.
    EXPECT_TRUE(device.TakeCalls().empty());

    struct Step
    {
        int mode;
        std::map<TextureID, int> expected; // empty: nothing applied at all
    };
    const TextureID b = bilinear->GetTextureID(), p = point->GetTextureID(), h = high->GetTextureID(),
                    n = none->GetTextureID();
    // Mode 2 lifts the bilinear texture's level 1 to 9 and cuts 40 to 16; a nearest filter or a
    // level of 0 gives 1. Repeating mode 2 changes nothing, so nothing is sent. Mode 0 sends 1 for
    // all four. Mode 1 leaves level 1 alone and still cuts 40 to 16. The order matters, since each
    // step starts from the mode before it.
    const Step steps[] = {
        {2, {{b, 9}, {p, 1}, {h, 16}, {n, 1}}},
        {2, {}},
        {0, {{b, 1}, {p, 1}, {h, 1}, {n, 1}}},
        {1, {{b, 1}, {p, 1}, {h, 16}, {n, 1}}},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE("mode " + std::to_string(step.mode));
        Texture::SetAnisotropicFiltering(step.mode);
        EXPECT_EQ(Texture::GetAnisotropicFiltering(), step.mode);
        EXPECT_EQ(AppliedAniso(), step.expected);
    }
}

TEST_F(TextureTest, ApplyingSettingsSendsFilterWrapAndMipMapsAndMovesTheMipBias)
{
    TestTexture* cube = MakeTexture(kTexDimCUBE);
    cube->mipMap = true;
    cube->GetSettings().m_WrapMode = kTexWrapClamp;
    cube->GetSettings().m_FilterMode = kTexFilterTrilinear;
    cube->GetSettings().m_MipBias = -0.5f;
    Prismal::TexEnv user;
    // Binding copies the texture's current bias into the environment, here -0.5.
    user.SetTexture(cube->GetTextureID(), kTexDimCUBE, cube, nullptr);
    EXPECT_FLOAT_EQ(user.GetMipBias(), -0.5f);

    cube->GetSettings().m_MipBias = 1.5f;
    cube->ApplySettings();
    // After the identifier come dimension 4 (cube), filter 2 (trilinear), wrap 1 (clamp),
    // anisotropy 1 and mip maps 1. The mip bias is not among them: it goes to the bound
    // environments instead.
    const std::string params = "SetTextureParams(" + std::to_string(cube->GetTextureID()) + ",4,2,1,1,1)";
    EXPECT_EQ(device.TakeCalls(), std::vector<std::string>{params});
    EXPECT_FLOAT_EQ(user.GetMipBias(), 1.5f);

    // Filter and wrap apply only when they change.
    cube->SetFilterMode(kTexFilterTrilinear);
    cube->SetWrapMode(kTexWrapClamp);
    EXPECT_TRUE(device.TakeCalls().empty());
    cube->SetFilterMode(kTexFilterNearest);
    cube->SetWrapMode(kTexWrapRepeat);
    // Each setter sends the full set of parameters at once, so the first call still carries the
    // old wrap mode 1 and only the second has 0.
    EXPECT_EQ(device.TakeCalls(),
              (std::vector<std::string>{"SetTextureParams(" + std::to_string(cube->GetTextureID()) + ",4,0,1,1,1)",
                                        "SetTextureParams(" + std::to_string(cube->GetTextureID()) + ",4,0,0,1,1)"}));
}

TEST_F(TextureTest, OutOfRangeAnisotropyLimitsAreLoggedAndKept)
{
    ObservedLines().clear();
    SetLogObserver(&ObserveLine);
    TextureSettings::SetAnisoLimits(0, 17);
    // The observer is removed before the assertion below, which could leave the test early and
    // keep it installed for later tests.
    SetLogObserver(nullptr);
    ASSERT_EQ(ObservedLines().size(), 2u);
    EXPECT_EQ(ObservedLines()[0].message, "gUserMinAniso < 1");
    EXPECT_EQ(ObservedLines()[0].file, "Runtime/Graphics/TextureSettings");
    // The source name and line numbers are part of what is expected, so they must stay the same if
    // the logging code moves.
    EXPECT_EQ(ObservedLines()[0].line, 14);
    EXPECT_EQ(ObservedLines()[1].message, "gUserMaxAniso > 16");
    EXPECT_EQ(ObservedLines()[1].line, 15);
    EXPECT_EQ(TextureSettings::GetMinAniso(), 0);
    EXPECT_EQ(TextureSettings::GetMaxAniso(), 17);
    TextureSettings settings;
    settings.m_Aniso = 40;
    // The limits are reported but still take effect: a level of 40 is cut to 17, not to 16.
    EXPECT_EQ(settings.GetEffectiveAniso(), 17);

    ObservedLines().clear();
    SetLogObserver(&ObserveLine);
    // Limits at the very ends of the allowed range, 1 and 16, log nothing.
    TextureSettings::SetAnisoLimits(1, 16);
    SetLogObserver(nullptr);
    EXPECT_TRUE(ObservedLines().empty());
}

TEST_F(TextureTest, SettingsAreStoredAsGLTextureSettingsAndRepairedAfterReading)
{
    TestTexture* stored = MakeTexture();
    TypeTree tree;
    GenerateTypeTreeForObject(*stored, &tree);
    const TypeTree* settings = TypeTree::FindByPath(tree, "m_TextureSettings");
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->m_Type, "GLTextureSettings");
    EXPECT_EQ(settings->m_MetaFlag, 0);
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"SInt32", "m_FilterMode"}, {"SInt32", "m_Aniso"}, {"float", "m_MipBias"}, {"SInt32", "m_WrapMode"}};
    // The loop below steps through the children alongside the expected fields, so a shorter list
    // has to stop the test here. The order of the fields is checked too.
    ASSERT_EQ(settings->m_Children.size(), fields.size());
    auto child = settings->m_Children.begin();
    for (const auto& [type, name] : fields)
    {
        EXPECT_EQ(child->m_Type, type) << name;
        EXPECT_EQ(child->m_Name, name);
        EXPECT_EQ(child->m_MetaFlag, 0) << name;
        ++child;
    }

    struct Case
    {
        int filter, wrap;
        int repairedFilter, repairedWrap;
    };
    // Repair moves each value to the nearest end of its range, 0 to 2 for the filter and 0 to 1
    // for the wrap mode: 7 becomes 2, -1 becomes 0, -3 becomes 0 and 5 becomes 1. The last case is
    // in range and stays as it is.
    for (const Case& c : {Case{7, -1, 2, 0}, Case{-3, 5, 0, 1}, Case{1, 1, 1, 1}})
    {
        SCOPED_TRACE(std::to_string(c.filter) + ", " + std::to_string(c.wrap));
        stored->GetSettings().m_FilterMode = c.filter;
        stored->GetSettings().m_WrapMode = c.wrap;
        stored->GetSettings().m_MipBias = 0.25f;
        TestTexture* loaded = MakeTexture();
        ReadObject(*loaded, WriteObject(*stored));
        // Reading keeps the stored number, even one out of range; only RepairAfterLoad changes it.
        EXPECT_EQ(loaded->GetSettings().m_FilterMode, c.filter);
        loaded->RepairAfterLoad();
        EXPECT_EQ(loaded->GetSettings().m_FilterMode, c.repairedFilter);
        EXPECT_EQ(loaded->GetSettings().m_WrapMode, c.repairedWrap);
        EXPECT_FLOAT_EQ(loaded->GetSettings().m_MipBias, 0.25f);
    }
}

TEST_F(TextureTest, DefaultsAndResetKeepTheIdentifier)
{
    TestTexture* texture = MakeTexture();
    // This is a reference to the texture's own settings, not a copy.
    const TextureSettings& settings = texture->GetSettings();
    EXPECT_EQ(settings.m_FilterMode, 1);
    EXPECT_EQ(settings.m_Aniso, 1);
    EXPECT_EQ(settings.m_MipBias, 0.0f);
    EXPECT_EQ(settings.m_WrapMode, 0);
    EXPECT_EQ(texture->GetUVScale().x, 1.0f);
    EXPECT_EQ(texture->GetTexelSize().y, 1.0f);
    EXPECT_NE(texture->GetTextureID(), 0u);
    EXPECT_EQ(texture->GetPaddedTextureID(), texture->GetTextureID());
    EXPECT_NE(MakeTexture()->GetTextureID(), texture->GetTextureID());

    const TextureID id = texture->GetTextureID();
    // A value other than the default, so that the reset has something to undo.
    texture->SetLightmapFormat(3);
    texture->ResetToDefaults();
    EXPECT_EQ(texture->GetLightmapFormat(), 0);
    EXPECT_EQ(texture->GetTextureID(), id);
}

TEST_F(TextureTest, TheMasterTextureLimitReuploadsOnlyWhenAskedAndChanged)
{
    MakeTexture();
    MakeTexture();
    Texture::SetMasterTextureLimit(1, false);
    EXPECT_EQ(Texture::GetMasterTextureLimit(), 1);
    // The limit is stored at once, but without the reload flag no texture is uploaded.
    EXPECT_TRUE(TestTexture::Uploads().empty());

    Texture::SetMasterTextureLimit(2, true);
    EXPECT_EQ(TestTexture::Uploads().size(), 2u);
    Texture::SetMasterTextureLimit(2, true);
    // The count stays at two, one upload per texture, because asking again for the same limit is
    // no change.
    EXPECT_EQ(TestTexture::Uploads().size(), 2u);
}

TEST_F(TextureTest, AQualityLevelReachesThePolicies)
{
    TestTexture* texture = MakeTexture();
    texture->GetSettings().m_Aniso = 1;
    QualitySettings* quality =
        static_cast<QualitySettings*>(Object::CreateByClassID(CLASS_QualitySettings, 0, nullptr, kCreateObjectDefault));
    // ApplyCurrentLevel takes the level named here, so the values below must be set on that same
    // level.
    quality->m_EditorQuality = QualitySettings::kGood;
    quality->GetLevel(QualitySettings::kGood).anisotropicTextures = 2;
    quality->GetLevel(QualitySettings::kGood).textureQuality = 1;
    quality->ApplyCurrentLevel();
    EXPECT_EQ(Texture::GetAnisotropicFiltering(), 2);
    EXPECT_EQ(Texture::GetMasterTextureLimit(), 1);
    // Anisotropic mode 2 lifts the texture's level of 1 to 9, so the mode was applied to live
    // textures and not just stored.
    EXPECT_EQ(AppliedAniso()[texture->GetTextureID()], 9);
    // Texture quality 1 becomes a limit of 1, and the change from 0 uploads the texture exactly
    // once.
    EXPECT_EQ(TestTexture::Uploads(), std::vector<int32_t>{texture->GetInstanceID()});
    Object::Destroy(quality);
}

TEST_F(TextureTest, TheDeviceResetReloadsEveryTextureInIdentifierOrder)
{
    // One texture read from a file (a positive identifier) among textures
    // made at run time (negative ones).
    TempFolder folder;
    const std::string path = folder / "sharedassets0.assets";
    {
        TestTexture* source = MakeTexture();
        SerializedFileWriter writer(path);
        ASSERT_TRUE(writer.AddObject(*source, 1));
        ASSERT_TRUE(writer.WriteToFile(path));
        // The source goes before the load, so the only texture that can stand for it in the upload
        // list is the one read from the file.
        DestroyTexture(source);
    }
    PathNamePersistentManager manager;
    Object* loaded = manager.LoadObjectNow(manager.GetInstanceIDForFileObject(path, 1));
    ASSERT_NE(dynamic_cast<TestTexture*>(loaded), nullptr);
    std::vector<int32_t> expected = {loaded->GetInstanceID()};
    for (int i = 0; i < 3; ++i)
        expected.push_back(MakeTexture()->GetInstanceID());
    // Placeholders of unbuilt texture classes are textures too.
    Object* placeholder = Object::CreateByClassID(CLASS_Cubemap, 0, nullptr, kCreateObjectDefault);
    // It is left out of the expected list because only TestTexture records its uploads.
    ASSERT_NE(dynamic_cast<Texture*>(placeholder), nullptr);

    // Starts the list afresh, so that it holds only what the reload itself uploads.
    TestTexture::Uploads().clear();
    ReloadGfxResources(kGfxReloadTextures);
    // Ascending order puts the run-time textures with their negative identifiers first and the
    // loaded one last, the reverse of how the list was built.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(TestTexture::Uploads(), expected);

    TestTexture::Uploads().clear();
    ReloadGfxResources(kGfxReloadShaders);
    // A reload that asks for shaders alone leaves the textures untouched.
    EXPECT_TRUE(TestTexture::Uploads().empty());
    // Neither object came from MakeTexture, so TearDown would not destroy them.
    Object::Destroy(placeholder);
    Object::Destroy(loaded);
}

TEST_F(TextureTest, WithoutADeviceATextureHasIdentifierZeroAndAppliesNothing)
{
    SetGfxDevice(nullptr);
    // The texture is made off the device, as its identifier of 0 must not be entered among those
    // the device knows.
    TestTexture* texture = MakeTexture(kTexDim2D, false);
    EXPECT_EQ(texture->GetTextureID(), 0u);
    texture->SetFilterMode(kTexFilterNearest);
    Texture::SetAnisotropicFiltering(2);
    // The setting is kept even though there was no device to send it to.
    EXPECT_EQ(texture->GetSettings().m_FilterMode, kTexFilterNearest);
    // The device comes back before the check and for TearDown, which cleans up with it current as
    // in the other tests.
    SetGfxDevice(&device);
    EXPECT_TRUE(device.TakeCalls().empty());
}
