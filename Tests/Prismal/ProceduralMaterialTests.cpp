// Procedural materials and textures: the data builder writes them (without a
// device, as velto-data runs) and the engine reads them back with a device,
// applying the read fix-ups and uploading the baked image; the baked upload's
// checks on in-memory textures; the package bytes through a resource image.
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/ProceduralTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/ProceduralMaterial.h"
#include "Runtime/Shaders/ShaderRegistration.h"
#include "Runtime/Utilities/File.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/ObjectStream.h"
#include "Tests/GfxDevice/TestGfxDevice.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"
#include "Tools/DataBuilder/ShaderData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Byte i holds (i * 7 + 3) mod 256, so the run starts 3, 10, 17 and wraps at index 37, where 262
// becomes 6. As 7 is odd, the sequence repeats only after 256 bytes, which makes shifted, cut or
// reordered data show up in a comparison. A shorter pattern is a prefix of a longer one, so vector
// equality has to compare the lengths too.
std::vector<uint8_t> Pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 7 + 3);
    return bytes;
}

// Fills the fields with values that differ from one another, so that a field read in the wrong
// order or skipped by the reader changes a later check. The caller picks only the name and the
// flags, the two things by which the tests tell inputs apart.
SubstanceInput MakeInput(const char* name, uint32_t flags)
{
    SubstanceInput input;
    input.name = name;
    input.type = 2;
    input.value.scalar[0] = 0.25f;
    input.value.scalar[3] = -1.5f;
    input.internalType = 7;
    input.internalIndex = 3;
    input.minimum = -1.0f;
    input.maximum = 4.0f;
    input.step = 0.5f;
    input.flags = flags;
    // Given out of order on purpose: the set holds 2, 5, 9, and that is the order in which the
    // stream search further down expects to find them.
    input.alteredTexturesUID = {9, 2, 5};
    input.enumValues = {{1, "Rough"}, {2, "Polished"}};
    return input;
}

class ProceduralMaterialTest : public testing::Test
{
protected:
    // The base folder moves to the temporary folder so that the tests can load by bare file name
    // what they wrote under the folder's full path. No device is made current here, because the
    // building half of the tests has to run without one; a test that needs it calls SetGfxDevice
    // itself.
    void SetUp() override
    {
        StartObjectModelForTests(&RegisterShaderClasses);
        m_PreviousBaseFolder = GetBaseFolder();
        SetBaseFolder(m_Folder.Path());
    }
    // Order matters here. Objects go first, while the device and the file manager still exist,
    // since destroying an uploaded texture calls DeleteTexture on the current device. The device
    // pointer is cleared last, before the fixture member it points to goes away.
    void TearDown() override
    {
        // Pointers are gathered for all four classes before anything is destroyed, so no search
        // runs while objects are disappearing. Objects that a test has already destroyed are no
        // longer live and are not met again.
        std::vector<Object*> live;
        for (int32_t classID : {CLASS_ProceduralTexture, CLASS_Material, CLASS_SubstanceArchive, CLASS_Shader})
            Object::FindAllDerivedObjectPointers(classID, &live, false);
        for (Object* object : live)
            Object::Destroy(object);
        m_Files.reset();
        SetBaseFolder(m_PreviousBaseFolder);
        SetGfxDevice(nullptr);
    }

    // The path ID is the number that was given to AddObject when the file was written. The manager
    // is created on first use and then kept for the whole test, so repeated loads share one set of
    // instance identifiers.
    Object* Load(const std::string& path, int32_t pathID)
    {
        if (!m_Files)
            m_Files = std::make_unique<PathNamePersistentManager>();
        return m_Files->LoadObjectNow(m_Files->GetInstanceIDForFileObject(path, pathID));
    }
    // Gives the identifier an object will have without loading it. It goes through the same
    // manager as Load, otherwise the number could not be compared with that of the loaded object.
    int32_t InstanceIDOf(const std::string& path, int32_t pathID)
    {
        if (!m_Files)
            m_Files = std::make_unique<PathNamePersistentManager>();
        return m_Files->GetInstanceIDForFileObject(path, pathID);
    }

    // A texture made in memory with the device current, baked as given.
    ProceduralTexture* MakeBaked(const TextureParameters& baked, size_t bakedBytes)
    {
        ProceduralTextureDescription description;
        description.name = "Baked";
        description.baked = baked;
        // The byte count is passed apart from the parameters so that a test can make the two
        // disagree.
        description.bakedData = Pattern(bakedBytes);
        return BuildProceduralTexture(description);
    }

    TempFolder m_Folder;
    std::string m_PreviousBaseFolder;
    std::unique_ptr<PathNamePersistentManager> m_Files;
    TestGfxDevice device;
};
} // namespace

TEST_F(ProceduralMaterialTest, BuilderWrittenAssetsReadBackRepairedAndUploadTheBakedImage)
{
    // Three levels of a 4 byte format: 8x4 takes 128 bytes, 4x2 takes 32 and 2x1 takes 8, together
    // 168. The chain could go one level further to 1x1, so the count of 3 has to come from the
    // stored value and not from the size.
    const TextureParameters baked{8, 4, 3, kTexFormatRGBA32};
    const size_t bakedBytes = CalculateMipMapsSize(8, 4, kTexFormatRGBA32, 3);
    {
        // Everything in this block happens with no device current, and nothing built in it
        // survives it. What is checked afterwards can therefore only have come from the file.
        SerializedFileWriter file("procedural.assets", nullptr);
        SubstanceArchive* archive = BuildSubstanceArchive("Rust", Pattern(300));
        ProceduralMaterialDescription implied;
        implied.material.name = "Rusty";
        implied.package = archive;
        implied.maximumSize = 7;
        // The two flag values exercise the fix-up on reading: 4 comes back as 8, and 3 comes back
        // as 11, which is 3 with 8 added. So 4 is dropped and 8 is set in both.
        implied.inputs = {MakeInput("stale", 4), MakeInput("mixed", 3)};
        // Flag 4 without flag 1 is the combination that reading repairs to 5. The second material
        // has flag 1 alone and must come back unchanged.
        implied.flags = 4;
        implied.cacheSize = 12;
        ProceduralMaterial* material = BuildProceduralMaterial(implied);
        ProceduralMaterialDescription plain;
        plain.material.name = "Plain";
        plain.flags = 1;
        ProceduralMaterial* plainMaterial = BuildProceduralMaterial(plain);

        ProceduralTextureDescription description;
        description.name = "Rusty_Diffuse";
        description.material = material;
        description.substanceTextureUID = 0x0123456789ABCDEFull;
        description.type = 1;
        description.alphaSource = 2;
        description.format = 5;
        // Sizes unlike the baked 8x4, so that a mix-up of the two parameter sets would show in the
        // uploaded width and height.
        description.generated = TextureParameters{64, 32, 7, kTexFormatRGBA32};
        description.baked = baked;
        description.bakedData = Pattern(bakedBytes);
        ProceduralTexture* texture = BuildProceduralTexture(description);
        texture->GetSettings().m_FilterMode = 2;
        texture->SetLightmapFormat(3);
        // Closes a cycle: the texture was built with a reference to the material, and the material
        // now lists the texture. It can only be done once both exist, and it must precede
        // AddObject for the list to be in the file.
        material->GetTextures().emplace_back(texture);

        // The second arguments are the path IDs that the loads below ask for: 1 archive, 2
        // material, 3 texture, 4 plain material.
        ASSERT_TRUE(file.AddObject(*archive, 1));
        ASSERT_TRUE(file.AddObject(*material, 2));
        ASSERT_TRUE(file.AddObject(*texture, 3));
        ASSERT_TRUE(file.AddObject(*plainMaterial, 4));
        ASSERT_TRUE(file.WriteToFile(m_Folder.Path() + "/procedural.assets"));
        // The originals are destroyed so that the references in the file have to be resolved by
        // loading and cannot lead back to these objects.
        for (Object* object : std::vector<Object*>{texture, material, plainMaterial, archive})
            Object::Destroy(object);
    }

    // Made current only now, after building and before loading, because the load itself is
    // expected to upload the baked image.
    SetGfxDevice(&device);
    const int32_t materialID = InstanceIDOf("procedural.assets", 2);
    // The material is live before the baked image goes up.
    bool materialLiveAtUpload = false;
    // Runs inside the Load call below, at the moment of the upload. Looking the identifier up does
    // not need the material's pointer, which the test does not have yet.
    device.onUpload = [&](const TestGfxDevice::TextureUpload&) {
        materialLiveAtUpload = Object::LookupInstanceID(materialID) != nullptr;
    };
    auto* texture = dynamic_cast<ProceduralTexture*>(Load("procedural.assets", 3));
    // The callback captures locals by reference and would run again at the second upload further
    // down, so it is taken off as soon as the load is over.
    device.onUpload = nullptr;
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(materialLiveAtUpload);
    // An ASSERT, since the next line indexes the first upload. Exactly one shows that loading
    // alone uploads, and does it once.
    ASSERT_EQ(device.uploads.size(), 1u);
    const TestGfxDevice::TextureUpload& upload = device.uploads[0];
    EXPECT_EQ(upload.texture, texture->GetTextureID());
    EXPECT_EQ(upload.dim, kTexDim2D);
    EXPECT_EQ(upload.width, 8);
    EXPECT_EQ(upload.height, 4);
    EXPECT_EQ(upload.format, kTexFormatRGBA32);
    EXPECT_EQ(upload.mipCount, 3);
    EXPECT_EQ(upload.uploadFlags, 1u);
    EXPECT_EQ(upload.data, Pattern(bakedBytes));
    EXPECT_TRUE(texture->IsUploaded());

    EXPECT_EQ(texture->GetSubstanceTextureUID(), 0x0123456789ABCDEFull);
    EXPECT_EQ(texture->GetType(), 1);
    EXPECT_EQ(texture->GetAlphaSource(), 2);
    EXPECT_EQ(texture->GetFormat(), 0) << "format 5 is not an output format";
    // The generated size is dropped: nothing generates here.
    EXPECT_EQ(texture->GetDataWidth(), 0);
    EXPECT_EQ(texture->GetDataHeight(), 32);
    EXPECT_TRUE(texture->HasMipMap());
    EXPECT_EQ(texture->GetSettings().m_FilterMode, 2);
    EXPECT_EQ(texture->GetLightmapFormat(), 3);
    EXPECT_EQ(texture->GetBakedParameters().mipLevels, 3);
    EXPECT_FALSE(texture->ExtractImage(nullptr, 0));

    // The material was never loaded by name: it arrives through the texture's reference, which
    // must lead to the same identifier that was asked for before the load.
    auto* material = dynamic_cast<ProceduralMaterial*>(texture->GetSubstanceMaterial().Get());
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetInstanceID(), materialID);
    EXPECT_STREQ(material->GetName(), "Rusty");
    EXPECT_EQ(material->GetFlags(), 5u) << "flag 4 brings flag 1";
    EXPECT_EQ(material->GetMaximumSize(), 7);
    EXPECT_EQ(material->GetCacheSize(), 12);
    ASSERT_EQ(material->GetTextures().size(), 1u);
    // The cycle closes on the very texture that was loaded first, not on a second copy of it.
    EXPECT_EQ(material->GetTextures()[0].Get(), texture);
    SubstanceArchive* archive = material->GetSubstancePackage().Get();
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->GetPackageData(), Pattern(300));
    ASSERT_EQ(material->GetInputs().size(), 2u);
    EXPECT_EQ(material->GetInputs()[0].flags, 8u);
    EXPECT_EQ(material->GetInputs()[1].flags, 11u);
    const SubstanceInput& input = material->GetInputs()[1];
    EXPECT_EQ(input.name, "mixed");
    EXPECT_EQ(input.value.scalar[3], -1.5f);
    EXPECT_EQ(input.internalIndex, 3u);
    EXPECT_EQ(input.step, 0.5f);
    EXPECT_EQ(input.alteredTexturesUID, (std::set<uint32_t>{2, 5, 9}));
    ASSERT_EQ(input.enumValues.size(), 2u);
    EXPECT_EQ(input.enumValues[1].text, "Polished");
    auto* plain = dynamic_cast<ProceduralMaterial*>(Load("procedural.assets", 4));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetFlags(), 1u);

    // Uploading again replaces the device texture; destruction deletes it.
    device.calls.clear();
    texture->UploadToGfxDevice();
    const std::string id = std::to_string(texture->GetTextureID());
    ASSERT_EQ(device.calls.size(), 3u);
    EXPECT_EQ(device.calls[0], "DeleteTexture(" + id + ")");
    // The numbers after the identifier repeat what the first upload was checked for: 2D, 8 by 4,
    // the format, 3 levels and upload flags 1. The texture identifier stays the same across the
    // replacement.
    EXPECT_EQ(device.calls[1], "UploadTexture2D(" + id + ",2,8,4,4,3,1,0)");
    // The stored settings, with mip maps (three baked levels).
    EXPECT_EQ(device.calls[2].rfind("SetTextureParams(" + id + ",2,2,", 0), 0u) << device.calls[2];
    EXPECT_TRUE(device.calls[2].ends_with(",1)")) << device.calls[2];
    device.calls.clear();
    Object::Destroy(texture);
    EXPECT_EQ(device.calls, std::vector<std::string>{"DeleteTexture(" + id + ")"});
}

// Baked parameters that do not describe what the baked bytes hold are
// refused with a message and never reach the device; width 0 is no image.
TEST_F(ProceduralMaterialTest, BakedUploadRefusesParametersTheDataCannotBack)
{
    SetGfxDevice(&device);
    // Four levels of 8x8 at 4 bytes a pixel: 256 + 64 + 16 + 4 = 340 bytes.
    const size_t full = CalculateMipMapsSize(8, 8, kTexFormatRGBA32, 4);
    struct Case
    {
        const char* what;
        TextureParameters baked;
        size_t bytes;
        bool uploads;
        // Kept apart from uploads because not uploading has two forms: refused data logs a
        // message, while width 0 stays silent.
        bool logged;
    };
    // Most refused rows get enough bytes, so that the bad parameter alone must cause the refusal.
    // The 10001 wide Alpha8 row needs 10001 bytes and has 20000; the five level row has 680, yet
    // 8x8 ends after 8, 4, 2, 1.
    const Case cases[] = {
        {"valid full chain", {8, 8, 4, kTexFormatRGBA32}, full, true, false},
        {"valid single level", {8, 8, 1, kTexFormatRGBA32}, 256, true, false},
        {"width 0: no baked image", {0, 8, 1, kTexFormatRGBA32}, full, false, false},
        {"data one byte short", {8, 8, 4, kTexFormatRGBA32}, full - 1, false, true},
        {"no data", {8, 8, 1, kTexFormatRGBA32}, 0, false, true},
        {"invalid format", {8, 8, 1, 21}, full, false, true},
        {"negative format", {8, 8, 1, -4}, full, false, true},
        {"width beyond 10000", {10001, 1, 1, kTexFormatAlpha8}, 20000, false, true},
        {"negative height", {8, -8, 1, kTexFormatRGBA32}, full, false, true},
        {"no mip level", {8, 8, 0, kTexFormatRGBA32}, full, false, true},
        {"more levels than the chain", {8, 8, 5, kTexFormatRGBA32}, full * 2, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        LogCapture log;
        device.uploads.clear();
        ProceduralTexture* texture = MakeBaked(c.baked, c.bytes);
        // Two attempts per case: one from the load step and one asked for directly. That is why
        // the expected counts are 2 uploads or 2 messages, and it shows that a refusal is repeated
        // and not remembered as done.
        texture->AfterLoad(kAfterLoadFromFile);
        texture->UploadToGfxDevice();
        EXPECT_EQ(device.uploads.size(), c.uploads ? 2u : 0u);
        EXPECT_EQ(texture->IsUploaded(), c.uploads);
        EXPECT_EQ(log.Count("Procedural texture 'Baked' is refused"), c.logged ? 2 : 0);
        if (c.uploads)
        {
            EXPECT_EQ(device.uploads.back().mipCount, c.baked.mipLevels);
            // Sampled with mip maps only when more than one level was baked.
            EXPECT_TRUE(device.calls.back().ends_with(c.baked.mipLevels > 1 ? ",1)" : ",0)")) << device.calls.back();
        }
        Object::Destroy(texture);
    }
}

// The package bytes of an archive written into the file's resource image
// come back from it.
TEST_F(ProceduralMaterialTest, ArchiveWithPackageInAResourceImageReadsBack)
{
    const std::vector<uint8_t> package = Pattern(5000);
    {
        SerializedFileWriter file("packages.assets", nullptr);
        // Switched on before the archive is added, so that its package goes to the resource image
        // when the object is written.
        file.UseResourceImage(ResourceImage::kResourceImage);
        SubstanceArchive* archive = BuildSubstanceArchive("Big", package);
        ASSERT_TRUE(file.AddObject(*archive, 1));
        ASSERT_TRUE(file.WriteToFile(m_Folder.Path() + "/packages.assets"));
        Object::Destroy(archive);
    }
    // The file holds only the slice's place, not the package.
    EXPECT_LT(GetFileLength(m_Folder.Path() + "/packages.assets"), int64_t(package.size()));
    auto* archive = dynamic_cast<SubstanceArchive*>(Load("packages.assets", 1));
    ASSERT_NE(archive, nullptr);
    EXPECT_STREQ(archive->GetName(), "Big");
    EXPECT_EQ(archive->GetPackageData(), package);
}

// "set" fields: stored like vectors, read back ordered and unique; a count
// the bytes left cannot hold is refused without reading it.
TEST_F(ProceduralMaterialTest, AlteredTextureSetsReadOrderedUniqueAndCountChecked)
{
    ProceduralMaterialDescription description;
    description.inputs = {MakeInput("one", 0)};
    ProceduralMaterial* material = BuildProceduralMaterial(description);
    const std::vector<uint8_t> stream = WriteObject(*material);
    // The set as written: count 3, then 2, 5, 9.
    const uint32_t written[] = {3, 2, 5, 9};
    // Finding the set by its bytes spares the test from knowing the offsets of the fields before
    // it. The pattern is compared in the machine's own byte order, as the stream holds it.
    auto at = std::search(stream.begin(), stream.end(), reinterpret_cast<const uint8_t*>(written),
                          reinterpret_cast<const uint8_t*>(written) + sizeof(written));
    ASSERT_NE(at, stream.end());
    const size_t offset = size_t(at - stream.begin());

    std::vector<uint8_t> repeated = stream;
    const uint32_t unordered[] = {3, 9, 2, 9};
    // The count stays 3 and the size stays the same, so nothing after the set moves. The elements
    // 9, 2, 9 must collapse to the set 2, 9.
    std::memcpy(repeated.data() + offset, unordered, sizeof(unordered));
    ProceduralMaterial* readBack = BuildProceduralMaterial(ProceduralMaterialDescription());
    ReadObject(*readBack, repeated);
    ASSERT_EQ(readBack->GetInputs().size(), 1u);
    EXPECT_EQ(readBack->GetInputs()[0].alteredTexturesUID, (std::set<uint32_t>{2, 9}));
    EXPECT_EQ(readBack->GetInputs()[0].enumValues.size(), 2u) << "what follows the set still reads";

    // A count whose elements (4 bytes each) would run past the stream, though
    // as many bytes would not.
    std::vector<uint8_t> huge = stream;
    // The division includes the count's own 4 bytes, which makes the claim just too large. With
    // 100 bytes from the offset on, it gives 25 elements needing 100 bytes, while only 96 follow
    // the count. A check of 25 against 96 without the element size would let it through.
    const uint32_t tooMany = uint32_t(stream.size() - offset) / 4;
    std::memcpy(huge.data() + offset, &tooMany, 4);
    ProceduralMaterial* refused = BuildProceduralMaterial(ProceduralMaterialDescription());
    // Created after the objects are built, so that only messages from the read are counted.
    LogCapture log;
    // The returned position must not lie past the end of the stream, even though the count asked
    // for more.
    EXPECT_LE(ReadObject(*refused, huge), huge.size());
    ASSERT_EQ(refused->GetInputs().size(), 1u);
    EXPECT_TRUE(refused->GetInputs()[0].alteredTexturesUID.empty());
    EXPECT_EQ(log.Count("is corrupted"), 1);
}
