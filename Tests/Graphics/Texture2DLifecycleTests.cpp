// Texture2D through its life on the recording device: loading (from the main
// thread and through the loading thread's pending uploads, with their lock
// throttle), re-creation after the device lost it, unloading, the data
// builder's textures read back, and stored data that does not describe its
// images, which the reader refuses.
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Common/ObjectStream.h"
#include "Tests/Graphics/Texture2DTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"
#include "Tools/DataBuilder/TextureData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

// Adds a temporary folder to the recording device and bookkeeping of Texture2DFixture, so that a
// test can put a built texture into a serialized file and load it back through a persistent
// manager. Textures loaded that way are not in the fixture's list, which holds what NewTexture2D
// made, so the tests destroy them themselves.
class Texture2DLifecycleTest : public Texture2DFixture
{
protected:
    // A file holding the texture at path identifier 1; the texture is destroyed.
    std::string WriteTextureFile(Texture2D* texture)
    {
        const std::string path = m_Folder / "sharedassets0.assets";
        SerializedFileWriter writer(path);
        EXPECT_TRUE(writer.AddObject(*texture, 1));
        EXPECT_TRUE(writer.WriteToFile(path));
        // Destroyed once the file is written, so what a test loads later comes from the file
        // alone. Callers copy the pixels they want to compare before they call this.
        Object::Destroy(texture);
        return path;
    }

    TempFolder m_Folder;
};

// Byte i is seed + 5 * i modulo 256: seed 3 gives 3, 8, 13, and at i = 51 it wraps to 2. As 5 is
// odd, the sequence repeats only after 256 bytes.
Bytes Pattern(size_t count, uint8_t seed)
{
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = uint8_t(seed + i * 5);
    return bytes;
}

// The stream of a texture with an empty name: the name's length (4 bytes),
// then the fields in their stored order.
constexpr size_t kWidthAt = 4;
constexpr size_t kHeightAt = 8;
constexpr size_t kCompleteImageSizeAt = 12;
constexpr size_t kFormatAt = 16;
// The three bools after the format start at 20, and padding brings the count to the next multiple
// of four, 24.
constexpr size_t kImageCountAt = 24;
// Between the count and this size lie the dimension at 28, the settings from 32 to 47 and the
// lightmap format at 48.
constexpr size_t kImageDataSizeAt = 52;
constexpr size_t kImageDataAt = 56;

// Copied out with memcpy because a byte vector promises no int32_t at that address; the value is
// in the host's byte order. The caller must keep at + 4 within the stream.
int32_t WordAt(const Bytes& stream, size_t at)
{
    int32_t value;
    std::memcpy(&value, stream.data() + at, 4);
    return value;
}
void SetWordAt(Bytes& stream, size_t at, int32_t value)
{
    std::memcpy(stream.data() + at, &value, 4);
}
} // namespace

// Each round queues two textures with a third, without pixels, between them and lets the upload
// callback sample the lock at each upload. All samples must agree with the case, so the lock is
// held for the whole of a large batch and for no upload of a small one.
TEST_F(Texture2DLifecycleTest, PendingUploadsKeepTheListLockedThroughALargeBatchOnly)
{
    struct Case
    {
        const char* name;
        int width, height; // RGBA32: 300 KiB, 200 KiB and 256 KiB images
        bool locked;
    };
    // The totals are 600, 400 and 512 KiB: 320 * 240 * 4 is 307200 bytes, 256 * 256 * 4 is 262144.
    // The third case pins the edge, as exactly 512 KiB still counts as a small batch.
    const Case cases[] = {{"two of 300 KiB", 320, 240, true},
                          {"two of 200 KiB", 320, 160, false},
                          {"two of 256 KiB, 512 KiB in all", 256, 256, false}};
    std::vector<bool> lockedDuringUploads;
    device.onUpload = [&](const TestGfxDevice::TextureUpload&) {
        bool locked = false;
        // The question is put from a second thread, to which a lock held by the uploading thread
        // is held elsewhere. Joining before the push gives the answer for this very upload.
        std::thread other([&] { locked = Texture2D::IsPendingListLockedElsewhere(); });
        other.join();
        lockedDuringUploads.push_back(locked);
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Texture2D* first = MakeTexture2D(c.width, c.height, kTexFormatRGBA32);
        Texture2D* second = MakeTexture2D(c.width, c.height, kTexFormatRGBA32);
        // One that let its pixels go is passed over.
        Texture2D* released = MakeTexture2D(4, 4, kTexFormatRGBA32);
        released->SetIsReadable(false);
        released->UploadWithoutMipRebuild();
        // Letting the pixels go took an upload, which also ran the callback, so both records are
        // emptied before the batch is queued.
        TakeUploads();
        lockedDuringUploads.clear();

        // AfterLoadThreaded only queues. The texture without pixels stands between the others, so
        // passing it over must not end the walk, and it must leave no log line.
        first->AfterLoadThreaded();
        released->AfterLoadThreaded();
        second->AfterLoadThreaded();
        LogLines log;
        Texture2D::UploadPendingTextures();
        EXPECT_TRUE(log.Take().empty());
        EXPECT_FALSE(Texture2D::IsPendingListLockedElsewhere());

        const std::vector<TestGfxDevice::TextureUpload> uploads = TakeUploads();
        std::vector<TextureID> uploaded;
        // At 320 x 240 each texture also uploads a padded copy under an identifier of its own.
        // Those are left out, so the same two entries are expected as for 256 x 256, which has no
        // padded copies.
        for (const TestGfxDevice::TextureUpload& upload : uploads)
            if (upload.texture == first->GetTextureID() || upload.texture == second->GetTextureID() ||
                upload.texture == released->GetTextureID())
                uploaded.push_back(upload.texture);
        EXPECT_EQ(uploaded, (std::vector<TextureID>{first->GetTextureID(), second->GetTextureID()}));
        ASSERT_FALSE(lockedDuringUploads.empty());
        for (bool locked : lockedDuringUploads)
            EXPECT_EQ(locked, c.locked);

        // The list is empty now.
        Texture2D::UploadPendingTextures();
        EXPECT_TRUE(TakeUploads().empty());
    }

    // A texture destroyed while it waits leaves the list.
    Texture2D* doomed = MakeTexture2D(8, 8, kTexFormatRGBA32);
    doomed->AfterLoadThreaded();
    // Destruction has to take the entry off the list, otherwise the next call would work on a
    // destroyed object.
    Object::Destroy(doomed);
    Texture2D::UploadPendingTextures();
    EXPECT_TRUE(TakeUploads().empty());
}

TEST_F(Texture2DLifecycleTest, ATextureDestroyedWhileItsBatchUploadsIsNeverReached)
{
    // The upload before it destroys it, as the loading thread may at that
    // moment; with a small batch the list is unlocked by then, with a large
    // one it is still locked.
    struct Case
    {
        const char* name;
        int side; // RGBA32
    };
    // Three images of 8 x 8 make 768 bytes, three of 512 x 512 make 3 MiB, one batch on each side
    // of the 512 KiB the test above pins. Both sides are powers of two, so each texture gives one
    // upload.
    for (const Case& c : {Case{"small batch", 8}, Case{"large batch", 512}})
    {
        SCOPED_TRACE(c.name);
        Texture2D* first = MakeTexture2D(c.side, c.side, kTexFormatRGBA32);
        Texture2D* doomed = MakeTexture2D(c.side, c.side, kTexFormatRGBA32);
        Texture2D* last = MakeTexture2D(c.side, c.side, kTexFormatRGBA32);
        const TextureID firstID = first->GetTextureID();
        const TextureID lastID = last->GetTextureID();
        first->AfterLoadThreaded();
        doomed->AfterLoadThreaded();
        last->AfterLoadThreaded();
        device.onUpload = [&](const TestGfxDevice::TextureUpload& upload) {
            // Nulling doomed makes the destruction happen once. It falls between the first upload
            // and the turn of the second texture, so a batch working from pointers gathered at its
            // start would reach a destroyed object.
            if (upload.texture == firstID && doomed)
            {
                Object::Destroy(doomed);
                doomed = nullptr;
            }
        };
        Texture2D::UploadPendingTextures();
        device.onUpload = nullptr;
        std::vector<TextureID> uploaded;
        for (const TestGfxDevice::TextureUpload& upload : TakeUploads())
            uploaded.push_back(upload.texture);
        EXPECT_EQ(uploaded, (std::vector<TextureID>{firstID, lastID}));
    }
}

TEST_F(Texture2DLifecycleTest, AfterLoadUploadsUnlessThereIsNothingOrTheLoadingThreadsBatchDidIt)
{
    struct Case
    {
        const char* name;
        int32_t mode;
        bool withData;
        bool uploadedBefore;
        bool uploads;
    };
    // An upload follows when there are pixels, except in the loading thread's mode with an upload
    // already done. An earlier upload alone is no reason to skip: the last row uploads again.
    const Case cases[] = {
        {"made in memory, no data", kAfterLoadAttachedInactive, false, false, false},
        {"made at run time, no data", kAfterLoadCreatedAtRuntime, false, false, false},
        {"made at run time", kAfterLoadCreatedAtRuntime, true, false, true},
        {"from the loading thread, uploaded", kAfterLoadFromLoadingThread, true, true, false},
        {"from the loading thread, not uploaded", kAfterLoadFromLoadingThread, true, false, true},
        {"from a file, uploaded", kAfterLoadFromFile, true, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Texture2D* texture = c.withData ? MakeTexture2D(8, 8, kTexFormatRGBA32) : NewTexture2D();
        if (c.uploadedBefore)
            texture->UploadWithoutMipRebuild();
        TakeUploads();
        LogLines log;
        texture->AfterLoad(c.mode);
        EXPECT_EQ(TakeUploads().size(), c.uploads ? 1u : 0u);
        // UploadWithoutMipRebuild logs a line when there are no pixels, so AfterLoad must find
        // that out beforehand and stay quiet.
        EXPECT_TRUE(log.Take().empty());
    }
}

TEST_F(Texture2DLifecycleTest, ATextureFromTheLoadingThreadUploadsBeforeItIsIntegratedAndOnlyThen)
{
    Texture2DDescription description;
    description.width = 16;
    description.height = 8;
    description.mipMap = true;
    // Only the 16 x 8 level is given; the builder filters the other four, 8 x 4, 4 x 2, 2 x 1 and
    // 1 x 1, for 684 bytes in all.
    description.pixels = Pattern(16 * 8 * 4, 3);
    std::string error;
    Texture2D* built = BuildTexture2D(description, &error);
    ASSERT_NE(built, nullptr) << error;
    const Bytes chain(built->GetImageData(), built->GetImageData() + built->GetCompleteImageSize());
    const std::string path = WriteTextureFile(built);

    PathNamePersistentManager manager;
    const int32_t instanceID = manager.GetInstanceIDForFileObject(path, 1);
    // A real second thread loads, and the join makes the check after it certain: the texture is
    // queued, and nothing has reached the device yet.
    std::thread loader([&] { manager.LoadObjectsThreaded(path, nullptr, nullptr, -1, false); });
    loader.join();
    EXPECT_TRUE(TakeUploads().empty());

    Texture2D::UploadPendingTextures();
    const std::vector<TestGfxDevice::TextureUpload> uploads = TakeUploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].mipCount, 5);
    EXPECT_EQ(uploads[0].data, chain);

    manager.IntegrateAllLoadedObjects();
    auto* texture = dynamic_cast<Texture2D*>(Object::LookupInstanceID(instanceID));
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(texture->IsUploaded());
    EXPECT_TRUE(TakeUploads().empty());
    Object::Destroy(texture);
}

TEST_F(Texture2DLifecycleTest, AnUnreadableTextureIsReadFromItsFileAgainKeepingItsRunTimeSettings)
{
    Texture2DDescription description;
    description.width = 12;
    description.height = 8;
    description.readable = false;
    description.pixels = Pattern(12 * 8 * 4, 9);
    std::string error;
    Texture2D* built = BuildTexture2D(description, &error);
    ASSERT_NE(built, nullptr) << error;
    const std::string path = WriteTextureFile(built);

    PathNamePersistentManager manager;
    auto* texture = dynamic_cast<Texture2D*>(manager.LoadObjectNow(manager.GetInstanceIDForFileObject(path, 1)));
    ASSERT_NE(texture, nullptr);
    const std::vector<TestGfxDevice::TextureUpload> loaded = TakeUploads();
    // 12 is not a power of two, so the load gives the scaled image and the padded copy, and the
    // unreadable texture has let its pixels go by the time the load returns.
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(texture->GetImageData(), nullptr);

    // Settings changed at run time, then the device lost the textures.
    texture->SetFilterMode(kTexFilterNearest);
    texture->SetWrapMode(kTexWrapClamp);
    device.TakeCalls();
    // With no pixels in memory the images have to come from the file, which also holds the
    // settings the texture was built with. The reload must bring back the images without letting
    // those stored settings replace the two just set.
    texture->UploadToGfxDevice();

    const std::vector<TestGfxDevice::TextureUpload> again = TakeUploads();
    ASSERT_EQ(again.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(again[i].texture, loaded[i].texture);
        EXPECT_EQ(again[i].data, loaded[i].data);
    }
    EXPECT_EQ(texture->GetSettings().m_FilterMode, kTexFilterNearest);
    EXPECT_EQ(texture->GetSettings().m_WrapMode, kTexWrapClamp);
    EXPECT_EQ(texture->GetImageData(), nullptr);
    // The last word on each device texture is the run-time settings.
    const std::vector<std::string> calls = device.TakeCalls();
    for (TextureID id : {texture->GetTextureID(), texture->GetPaddedTextureID()})
    {
        // The comma belongs to the prefix so that identifier 1 does not match 12; rfind with
        // position 0 is a starts-with test.
        const std::string prefix = "SetTextureParams(" + std::to_string(id) + ",";
        std::string last;
        for (const std::string& call : calls)
            if (call.rfind(prefix, 0) == 0)
                last = call;
        // Only the last call per identifier counts, so one with the stored settings may come
        // earlier. An untouched texture sends 2,1,0,1,0; the changed filter and wrap modes make
        // 0,1 of the 1,0 in the middle.
        EXPECT_EQ(last, prefix + "2,0,1,1,0)");
    }
    Object::Destroy(texture);
}

TEST_F(Texture2DLifecycleTest, ATextureWithItsPixelsIsUploadedAfreshFromThemUnlessItMayNotReload)
{
    Texture2D* texture = MakeTexture2D(100, 50, kTexFormatRGBA32);
    texture->UploadWithoutMipRebuild();
    const TextureID id = texture->GetTextureID();
    const TextureID padded = texture->GetPaddedTextureID();
    device.TakeCalls();
    TakeUploads();

    // With pixels in memory the device textures are deleted first and then made anew from the
    // buffer. Upload flag 1 goes with that, where an upload over a texture the device still holds
    // carries 0.
    texture->UploadToGfxDevice();
    const std::vector<std::string> calls = device.TakeCalls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "DeleteTexture(" + std::to_string(id) + ")");
    EXPECT_EQ(calls[1], "DeleteTexture(" + std::to_string(padded) + ")");
    const std::vector<TestGfxDevice::TextureUpload> uploads = TakeUploads();
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].uploadFlags, 1u);
    EXPECT_EQ(uploads[1].uploadFlags, 1u);

    texture->SetNoReload(true);
    texture->UploadToGfxDevice();
    EXPECT_TRUE(device.TakeCalls().empty());
}

TEST_F(Texture2DLifecycleTest, UnloadingDeletesOnlyTheDeviceTexturesThatWereUploaded)
{
    auto deletions = [this] {
        std::vector<std::string> deleted;
        for (const std::string& call : device.TakeCalls())
            if (call.rfind("DeleteTexture(", 0) == 0)
                deleted.push_back(call);
        return deleted;
    };
    auto deletion = [](TextureID id) { return "DeleteTexture(" + std::to_string(id) + ")"; };

    // Never uploaded: nothing to delete.
    Object::Destroy(MakeTexture2D(100, 50, kTexFormatRGBA32));
    // The identifiers exist before any upload, so having one must not be taken for having a device
    // texture.
    EXPECT_TRUE(deletions().empty());

    // A power-of-two texture has one device texture.
    Texture2D* square = MakeTexture2D(16, 16, kTexFormatRGBA32);
    square->UploadWithoutMipRebuild();
    const TextureID squareID = square->GetTextureID();
    device.TakeCalls();
    Object::Destroy(square);
    EXPECT_EQ(deletions(), std::vector<std::string>{deletion(squareID)});

    // Initialising again unloads both; afterwards the padded identifier is the texture's.
    Texture2D* wide = MakeTexture2D(100, 50, kTexFormatRGBA32);
    wide->UploadWithoutMipRebuild();
    const TextureID id = wide->GetTextureID();
    const TextureID padded = wide->GetPaddedTextureID();
    device.TakeCalls();
    // Same size and format, yet the device textures go, because the keep flag is not given. The
    // texture's own identifier survives, and the padded one falls back to it until the next padded
    // upload.
    ASSERT_TRUE(wide->InitTexture(100, 50, kTexFormatRGBA32, 0, 1));
    EXPECT_EQ(deletions(), (std::vector<std::string>{deletion(id), deletion(padded)}));
    EXPECT_FALSE(wide->IsUploaded());
    EXPECT_EQ(wide->GetPaddedTextureID(), id);

    // Keeping the device textures replaces only the pixels.
    wide->UploadWithoutMipRebuild();
    device.TakeCalls();
    ASSERT_TRUE(wide->InitTexture(100, 50, kTexFormatRGBA32, Texture2D::kKeepDeviceTexturesFlag, 1));
    EXPECT_TRUE(deletions().empty());
    EXPECT_TRUE(wide->IsUploaded());
    EXPECT_EQ(wide->GetPaddedTextureID(), padded);
    EXPECT_NE(wide->GetImageData(), nullptr);

    // The destructor deletes both.
    Object::Destroy(wide);
    EXPECT_EQ(deletions(), (std::vector<std::string>{deletion(id), deletion(padded)}));
}

TEST_F(Texture2DLifecycleTest, TheBuilderWritesWhatTheReaderGivesBack)
{
    struct Case
    {
        const char* name;
        int width, height;
        TextureFormat format;
        bool mipMap;
        size_t pixelBytes;
    };
    // pixelBytes is what the caller supplies. RGBA32 gives the 72 bytes of the first level and
    // leaves the rest to the builder; the compressed formats give everything, for DXT5 the levels
    // 8 x 8, 4 x 4, 2 x 2 and 1 x 1, the last three one 16-byte block each.
    const Case cases[] = {
        {"RGBA32 with generated levels", 6, 3, kTexFormatRGBA32, true, 6 * 3 * 4},
        // Whole blocks: 2 x 2 of 8 bytes.
        {"ETC1 of 6 x 6", 6, 6, kTexFormatETC1_RGB, false, 32},
        {"DXT5 with every level", 8, 8, kTexFormatDXT5, true, 64 + 16 + 16 + 16},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Texture2DDescription description;
        description.name = "Sign";
        description.width = c.width;
        description.height = c.height;
        description.format = c.format;
        description.mipMap = c.mipMap;
        description.settings.m_WrapMode = kTexWrapClamp;
        std::string error;
        Texture2D* built = nullptr;
        if (c.format == kTexFormatRGBA32)
        {
            // One colour: the levels filtered from it (3 x 1, 1 x 1) are that colour too.
            for (size_t i = 0; i < c.pixelBytes; i += 4)
                description.pixels.insert(description.pixels.end(), {10, 20, 30, 40});
            built = BuildTexture2D(description, &error);
            ASSERT_NE(built, nullptr) << error;
            Bytes chain;
            for (int i = 0; i < 18 + 3 + 1; ++i)
                chain.insert(chain.end(), {10, 20, 30, 40});
            EXPECT_EQ(Bytes(built->GetImageData(), built->GetImageData() + built->GetCompleteImageSize()), chain);
        }
        else
        {
            description.pixels = Pattern(c.pixelBytes, 1);
            built = BuildTexture2D(description, &error);
            ASSERT_NE(built, nullptr) << error;
            EXPECT_EQ(Bytes(built->GetImageData(), built->GetImageData() + built->GetCompleteImageSize()),
                      description.pixels);
        }
        const Bytes images(built->GetImageData(), built->GetImageData() + built->GetCompleteImageSize());
        const Bytes stream = WriteObject(*built);
        Object::Destroy(built);

        Texture2D* loaded = NewTexture2D();
        EXPECT_EQ(ReadObject(*loaded, stream), stream.size());
        EXPECT_EQ(std::string(loaded->GetName()), "Sign");
        EXPECT_EQ(loaded->GetDataWidth(), c.width);
        EXPECT_EQ(loaded->GetTextureFormat(), c.format);
        EXPECT_EQ(loaded->HasMipMap(), c.mipMap);
        EXPECT_EQ(loaded->GetSettings().m_WrapMode, kTexWrapClamp);
        // The device width is not among the stored fields; the reader derives it. 6 rounds up to 8
        // and 8 stays, so one value fits all three cases.
        EXPECT_EQ(loaded->GetDeviceWidth(), 8);
        ASSERT_NE(loaded->GetImageData(), nullptr);
        EXPECT_EQ(Bytes(loaded->GetImageData(), loaded->GetImageData() + loaded->GetCompleteImageSize()), images);
    }

    // Pixels that are not what the images take make no texture.
    Texture2DDescription shortETC1;
    shortETC1.width = shortETC1.height = 6;
    shortETC1.format = kTexFormatETC1_RGB;
    // 18 bytes is 36 pixels at 4 bits. The images take whole 4 x 4 blocks, 2 x 2 of them at 8
    // bytes, so 32.
    shortETC1.pixels = Bytes(18);
    std::string error;
    EXPECT_EQ(BuildTexture2D(shortETC1, &error), nullptr);
    EXPECT_EQ(error, "Texture '': 18 bytes of pixels given, its images take 32");
}

TEST_F(Texture2DLifecycleTest, StoredFieldsAndTheirMetaFlagsFollowTheFileFormat)
{
    Texture2D* texture = MakeTexture2D(4, 4, kTexFormatRGBA32);
    TypeTree tree;
    GenerateTypeTreeForObject(*texture, &tree);
    std::vector<std::string> fields;
    for (const TypeTree& child : tree.m_Children)
        fields.push_back(child.m_Type + " " + child.m_Name + " " + std::to_string(child.m_MetaFlag & 0x1F));
    // Types, names and order all count here. The offsets at the top of this file rest on the same
    // order, so a field added or moved needs both changed.
    EXPECT_EQ(fields,
              (std::vector<std::string>{"string m_Name 1", "SInt32 m_Width 16", "SInt32 m_Height 16",
                                        "SInt32 m_CompleteImageSize 16", "SInt32 m_TextureFormat 1", "bool m_MipMap 16",
                                        "bool m_IsReadable 0", "bool m_ReadAllowed 16", "SInt32 m_ImageCount 16",
                                        "SInt32 m_TextureDimension 1", "GLTextureSettings m_TextureSettings 0",
                                        "SInt32 m_LightmapFormat 0", "TypelessData image data 1"}));

    // The writer stores the images, not the buffer's slack.
    const Bytes stream = WriteObject(*texture);
    EXPECT_EQ(WordAt(stream, kImageDataSizeAt), 64);
    EXPECT_EQ(stream.size(), kImageDataAt + 64);
}

TEST_F(Texture2DLifecycleTest, TheReaderRefusesDataThatDoesNotHoldWhatItsFieldsDescribe)
{
    // 16 x 16 RGBA32, 1024 bytes.
    Texture2D* source = MakeTexture2D(16, 16, kTexFormatRGBA32);
    const Bytes valid = WriteObject(*source);
    // These prove that the offsets hit the fields they are named for. Otherwise a case below could
    // damage another field and still be refused.
    ASSERT_EQ(WordAt(valid, kWidthAt), 16);
    ASSERT_EQ(WordAt(valid, kFormatAt), kTexFormatRGBA32);
    ASSERT_EQ(WordAt(valid, kImageCountAt), 1);
    ASSERT_EQ(WordAt(valid, kImageDataSizeAt), 1024);

    struct Case
    {
        const char* name;
        size_t at;
        int32_t value;
        size_t dropped; // bytes cut from the end
        const char* reason; // empty: the reader itself reports the damage
    };
    // Each row changes one field of the valid stream, close to the limit where there is one: 10001
    // where InitTexture still takes 10000, 1020 against 1024. The short image also loses 4 bytes
    // at the end, so that its size field agrees with the stream and only the comparison with the
    // images can refuse it.
    const Case cases[] = {
        {"width above the range", kWidthAt, 10001, 0, "its size 10001 x 16 is out of range"},
        {"negative height", kHeightAt, -1, 0, "its size 16 x -1 is out of range"},
        {"invalid format", kFormatAt, 25, 0, "its format 25 is invalid"},
        {"negative image count", kImageCountAt, -1, 0, "its image count -1 is negative"},
        {"image size below its level", kCompleteImageSizeAt, 1020, 0,
         "its image size 1020 is below the 1024 bytes its levels take"},
        {"a short image", kImageDataSizeAt, 1020, 4, "its image data holds 1020 bytes of the 1024 its images take"},
        {"more images than data", kImageCountAt, 2, 0, "its image data holds 1024 bytes of the 2048 its images take"},
        {"a size beyond the stream", kImageDataSizeAt, 0x7FFFFFFF, 0, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes stream = valid;
        SetWordAt(stream, c.at, c.value);
        stream.resize(stream.size() - c.dropped);
        Texture2D* loaded = NewTexture2D();
        LogLines log;
        ReadObject(*loaded, stream);
        EXPECT_EQ(loaded->GetImageData(), nullptr);
        EXPECT_EQ(loaded->GetDataWidth(), 0);
        EXPECT_EQ(loaded->GetCompleteImageSize(), 0);
        const std::vector<LogLines::Line> lines = log.Take();
        ASSERT_EQ(lines.size(), 1u);
        if (*c.reason)
        {
            EXPECT_EQ(lines[0].message, std::string("Texture '' is refused: ") + c.reason);
            EXPECT_EQ(lines[0].file, "Runtime/Graphics/Texture2D");
            EXPECT_EQ(lines[0].context, loaded->GetInstanceID());
        }
        // Never uploaded.
        loaded->AfterLoad(kAfterLoadFromFile);
        EXPECT_TRUE(TakeUploads().empty());
    }

    // The stored size was all the format said for ETC1 before it counted whole
    // blocks: 18 bytes for 6 x 6, of the 32 the decoder reads.
    Texture2D* etc = MakeTexture2D(6, 6, kTexFormatETC1_RGB);
    Bytes stream = WriteObject(*etc);
    SetWordAt(stream, kCompleteImageSizeAt, 18);
    SetWordAt(stream, kImageDataSizeAt, 18);
    // The data starts at 56, so the stream is cut to 76 bytes; 18 is padded to the next multiple
    // of four, 20.
    stream.resize(kImageDataAt + 20); // 18 bytes, aligned
    Texture2D* loaded = NewTexture2D();
    LogLines log;
    // Although the texture is refused, the stream is consumed in full, so the reader's position is
    // right afterwards.
    EXPECT_EQ(ReadObject(*loaded, stream), stream.size());
    EXPECT_EQ(loaded->GetImageData(), nullptr);
    const std::vector<LogLines::Line> lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    // Both stored sizes are too small here, yet one line appears, and it names the image size
    // rather than the data.
    EXPECT_EQ(lines[0].message, "Texture '' is refused: its image size 18 is below the 32 bytes its levels take");
}
