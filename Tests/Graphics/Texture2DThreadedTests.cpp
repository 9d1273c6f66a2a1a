// Texture2D between the loading thread and the main thread (also run under
// ThreadSanitizer): while a loading thread reads textures and queues them,
// the main thread uploads what is pending, frame after frame; every texture
// goes up exactly once, with the pixels it was written with.
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Graphics/Texture2DTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"
#include "Tools/DataBuilder/TextureData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Texture2DThreadedTest = Texture2DFixture;
} // namespace

TEST_F(Texture2DThreadedTest, TexturesQueuedWhileTheMainThreadUploadsGoUpOnceEach)
{
    // Twelve 256 x 256 RGBA32 textures (3 MiB): batches beyond 512 KiB keep
    // the list locked while they upload, so both paths of the throttle run.
    constexpr int kCount = 12;
    TempFolder folder;
    const std::string path = folder / "sharedassets0.assets";
    std::vector<std::vector<uint8_t>> pixels;
    {
        SerializedFileWriter writer(path);
        std::vector<Texture2D*> built;
        for (int i = 0; i < kCount; ++i)
        {
            Texture2DDescription description;
            description.width = description.height = 256;
            description.pixels.resize(256 * 256 * 4);
            FillBytes(description.pixels.data(), description.pixels.size(), uint8_t(i * 17));
            pixels.push_back(description.pixels);
            std::string error;
            built.push_back(BuildTexture2D(description, &error));
            ASSERT_NE(built.back(), nullptr) << error;
            ASSERT_TRUE(writer.AddObject(*built.back(), i + 1));
        }
        ASSERT_TRUE(writer.WriteToFile(path));
        for (Texture2D* texture : built)
            Object::Destroy(texture);
    }

    PathNamePersistentManager manager;
    std::vector<int32_t> instanceIDs;
    for (int i = 0; i < kCount; ++i)
        instanceIDs.push_back(manager.GetInstanceIDForFileObject(path, i + 1));
    std::atomic<bool> loaded{false};
    std::thread loader([&] {
        manager.LoadObjectsThreaded(path, nullptr, nullptr, -1, false);
        loaded.store(true);
    });
    while (!loaded.load())
    {
        Texture2D::UploadPendingTextures();
        std::this_thread::yield();
    }
    loader.join();
    Texture2D::UploadPendingTextures();
    manager.IntegrateAllLoadedObjects();

    std::map<TextureID, int> uploadsPerTexture;
    std::map<TextureID, std::vector<uint8_t>> uploadedPixels;
    for (const TestGfxDevice::TextureUpload& upload : TakeUploads())
    {
        ++uploadsPerTexture[upload.texture];
        uploadedPixels[upload.texture] = upload.data;
    }
    ASSERT_EQ(uploadsPerTexture.size(), size_t(kCount));
    for (int i = 0; i < kCount; ++i)
    {
        SCOPED_TRACE(i);
        auto* texture = dynamic_cast<Texture2D*>(Object::LookupInstanceID(instanceIDs[size_t(i)]));
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(uploadsPerTexture[texture->GetTextureID()], 1);
        EXPECT_EQ(uploadedPixels[texture->GetTextureID()], pixels[size_t(i)]);
        Object::Destroy(texture);
    }
}
