// Loading bundles from the disk cache on the preload manager's loading thread
// and unloading them: what a load opens and locks, the misses (no entry, a
// bad "__info", a missing file), the same-name conflict, and what unloading
// deletes, keeps, closes and unlocks.
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/AsyncCachedVeltoWebStream.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Misc/PlayerRegistration.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/VeltoWebStream.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Cache/CacheTestSupport.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Serialize/PersistentManagerTestSupport.h"
#include "Tools/DataBuilder/AssetBundleBuilder.h"
#include "Tools/DataBuilder/SerializedFileLayout.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr const char* kURL = "http://host/bundles/props.velto3d";
constexpr const char* kBundleFile = "CustomAssetBundle-props";

// A second serialized file for the bundle (one asset).
std::vector<uint8_t> SideFile(const std::string& pathName)
{
    RecordingAsset* asset = CreateRuntime<RecordingAsset>(20);
    SerializedFileWriter writer(pathName);
    writer.AddObject(*asset, 1);
    std::vector<uint8_t> bytes = ComposeSerializedFile(writer.BuildLayout());
    Object::Destroy(asset);
    return bytes;
}

class CachedBundleLoad : public testing::Test
{
protected:
    void SetUp() override
    {
        InitializePersistentManagerTestClasses(&RegisterPlayerClasses);
        m_Persistent.reset(new PathNamePersistentManager(0, 2));
        m_Persistent->EnsureMinimumFileInstanceID();
        m_Home.reset(new CacheHome());
        m_Cache = GetCachingManager().GetCurrentCache();
        m_Cache->WaitForWorker();
    }
    void TearDown() override
    {
        DestroyPreloadManager();
        DestroyAllLiveObjects();
        m_Cache.reset();
        m_Home.reset();
        m_Persistent.reset();
    }

    // A bundle of two assets (one referencing the other), stored in the cache
    // through a storing web stream. Answers the entry folder.
    std::string StoreBundle(const std::string& url, int32_t version, const std::string& fileName = kBundleFile)
    {
        RecordingAsset* texture = CreateRuntime<RecordingAsset>(11);
        RecordingAsset* material = CreateRuntime<RecordingAsset>(10);
        material->m_Strong = texture;
        AssetBundleBuild build;
        build.fileName = fileName;
        build.objects = {material, texture};
        build.assets = {{"material", material}, {"texture", texture}};
        build.mainAsset = material;
        build.extraFiles = {{fileName + ".side", SideFile(fileName + ".side")}};
        std::vector<uint8_t> container;
        std::string error;
        EXPECT_TRUE(PackAssetBundle(build, ContainerOptions(), container, &error)) << error;
        Object::Destroy(material);
        Object::Destroy(texture);

        VeltoWebStream* stream = new VeltoWebStream(url.c_str(), version);
        stream->Retain();
        stream->FeedDownloadData(container.data(), container.size(), true);
        stream->WaitForDecompressionAndUpdate();
        EXPECT_EQ(stream->GetError(), nullptr) << stream->GetError();
        stream->Release();
        return m_Cache->GetFolderPath(BundleCache::GetEntryKey(url, version), false);
    }

    // Runs a cache load to its end; the caller releases it.
    AsyncCachedVeltoWebStream* Load(const std::string& url, int32_t version)
    {
        AsyncCachedVeltoWebStream* operation = AsyncCachedVeltoWebStream::Create(url, version);
        GetPreloadManager().WaitForAllToComplete();
        EXPECT_TRUE(operation->IsDone());
        EXPECT_EQ(operation->GetProgress(), 1.0f);
        return operation;
    }

    std::unique_ptr<PersistentManager> m_Persistent;
    std::unique_ptr<CacheHome> m_Home;
    std::shared_ptr<BundleCache> m_Cache;
};
} // namespace

TEST_F(CachedBundleLoad, AStoredBundleLoadsWithItsFilesLockedUntilUnloaded)
{
    const std::string entry = StoreBundle(kURL, 2);
    const int64_t before = GetCacheTimeNow();

    AsyncCachedVeltoWebStream* operation = Load("http://mirror/other/props.velto3d?token=9", 2);
    ASSERT_EQ(operation->GetError(), "");
    EXPECT_FALSE(operation->IsConflict());
    AssetBundle* bundle = operation->GetAssetBundle();
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->GetInstanceID(), operation->GetResult());
    EXPECT_TRUE(bundle->IsPersistent()) << "the file's own bundle object";
    ASSERT_NE(bundle->GetCachedFileList(), nullptr);
    EXPECT_EQ(*bundle->GetCachedFileList(),
              (std::vector<std::string>{kBundleFile, std::string(kBundleFile) + ".side"}));
    EXPECT_EQ(bundle->m_Container.count("material"), 1u);
    operation->Release();

    // The load marked the entry used now.
    int64_t lastUsed = 0;
    EXPECT_TRUE(ReadEntryInfo(entry, lastUsed, nullptr));
    EXPECT_GE(lastUsed, before);
    EXPECT_EQ(m_Cache->GetEntries().back().lastUsed, lastUsed);

    Object* material = bundle->m_MainAsset.asset.Get();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(static_cast<RecordingAsset*>(material)->m_Value, 10);
    const int32_t materialID = material->GetInstanceID();

    // Open: in use, so eviction skips it.
    EXPECT_TRUE(HasCachedFileLock(kBundleFile));
    EXPECT_TRUE(IsFileOrDirectoryInUse(entry));
    m_Cache->SetMaximumBytesForTesting(m_Cache->GetBytesUsed());
    EXPECT_FALSE(m_Cache->ReserveSpace(1));
    EXPECT_TRUE(IsDirectoryCreated(entry));

    UnloadAssetBundle(*bundle, true);
    EXPECT_EQ(Object::LookupInstanceID(materialID), nullptr);
    EXPECT_FALSE(m_Persistent->HasOpenStream(kBundleFile));
    EXPECT_FALSE(HasCachedFileLock(kBundleFile));
    EXPECT_FALSE(IsFileOrDirectoryInUse(entry));
    EXPECT_TRUE(m_Cache->ReserveSpace(1));
    EXPECT_FALSE(IsDirectoryCreated(entry));
}

TEST_F(CachedBundleLoad, UnloadingWithoutObjectsKeepsLoadedOnesAndAllowsLoadingAgain)
{
    StoreBundle(kURL, 0);
    AsyncCachedVeltoWebStream* operation = Load(kURL, 0);
    AssetBundle* bundle = operation->GetAssetBundle();
    ASSERT_NE(bundle, nullptr);
    const int32_t bundleID = bundle->GetInstanceID();
    operation->Release();
    Object* material = bundle->m_MainAsset.asset.Get();
    ASSERT_NE(material, nullptr);
    const int32_t materialID = material->GetInstanceID();

    UnloadAssetBundle(*bundle, false);
    EXPECT_EQ(Object::LookupInstanceID(bundleID), nullptr);
    EXPECT_EQ(Object::LookupInstanceID(materialID), material);
    EXPECT_FALSE(m_Persistent->HasOpenStream(kBundleFile));
    EXPECT_FALSE(HasCachedFileLock(kBundleFile));

    // The files are free again: the same bundle loads a second time.
    operation = Load(kURL, 0);
    EXPECT_EQ(operation->GetError(), "");
    ASSERT_NE(operation->GetAssetBundle(), nullptr);
    UnloadAssetBundle(*operation->GetAssetBundle(), true);
    operation->Release();
}

TEST_F(CachedBundleLoad, MissesAndConflicts)
{
    const std::string entry = StoreBundle(kURL, 0);
    const std::string conflicting = StoreBundle("http://host/copy.velto3d", 0);
    const std::string broken = StoreBundle("http://host/broken.velto3d", 0, "CustomAssetBundle-broken");
    ASSERT_TRUE(DeleteFileOrDirectory(broken + "/CustomAssetBundle-broken.side"));
    const std::string escaping = StoreBundle("http://host/escaping.velto3d", 0, "CustomAssetBundle-escaping");
    WriteRawFile(escaping + "/__info", "-1\n100\n1\n../" + GetPathFileName(entry) + "/" + kBundleFile + "\n");
    const std::string corrupt = StoreBundle("http://host/corrupt.velto3d", 0, "CustomAssetBundle-corrupt");
    WriteRawFile(corrupt + "/__info", "garbage");

    AsyncCachedVeltoWebStream* first = Load(kURL, 0);
    ASSERT_NE(first->GetAssetBundle(), nullptr);

    struct Case
    {
        std::string url;
        int32_t version;
        std::string error;
        bool conflict;
    } cases[] = {
        {kURL, 5, "Could not read __info file.", false}, // another version was never stored
        {"http://host/corrupt.velto3d", 0, "Could not read __info file.", false},
        {"http://host/escaping.velto3d", 0, "Could not read __info file.", false},
        {"http://host/broken.velto3d", 0, "Cannot load cached AssetBundle.", false},
        {"http://host/copy.velto3d", 0,
         "Cannot load cached AssetBundle. A file of the same name is already loaded from another AssetBundle.", true},
    };
    for (const Case& c : cases)
    {
        AsyncCachedVeltoWebStream* operation = Load(c.url, c.version);
        EXPECT_EQ(operation->GetError(), c.error) << c.url;
        EXPECT_EQ(operation->IsConflict(), c.conflict) << c.url;
        EXPECT_EQ(operation->GetResult(), 0) << c.url;
        EXPECT_EQ(operation->GetAssetBundle(), nullptr) << c.url;
        operation->Release();
    }
    // A failed load leaves nothing open or locked behind.
    EXPECT_FALSE(m_Persistent->HasOpenStream("CustomAssetBundle-broken"));
    EXPECT_FALSE(HasCachedFileLock("CustomAssetBundle-broken"));
    EXPECT_FALSE(IsFileOrDirectoryInUse(broken));
    // The first bundle is still open.
    EXPECT_TRUE(m_Persistent->HasOpenStream(kBundleFile));
    EXPECT_TRUE(HasCachedFileLock(kBundleFile));

    UnloadAssetBundle(*first->GetAssetBundle(), true);
    first->Release();
}

TEST_F(CachedBundleLoad, ABundleWithoutFilesIsReportedAsUnloaded)
{
    AssetBundle* bundle =
        static_cast<AssetBundle*>(Object::CreateByClassID(CLASS_AssetBundle, 0, nullptr, kCreateObjectDefault));
    const int32_t bundleID = bundle->GetInstanceID();
    LogCapture log;
    UnloadAssetBundle(*bundle, true);
    EXPECT_EQ(log.Count("Resource file has already been unloaded."), 1);
    EXPECT_EQ(Object::LookupInstanceID(bundleID), bundle);
}
