// Cached downloads against the suite's loopback server: the first request
// downloads, stores and loads from the cache; a second player with the same
// home loads without a request; a bad "__info" leads to a fresh download; a
// full cache leads to a download that is not stored; a response that is no
// bundle is one request.
#include "PlatformDependent/Linux/RunLoop.h"
#include "PlatformDependent/Linux/URLConnection.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Misc/PlayerRegistration.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/VeltoWebStream.h"
#include "Runtime/Misc/WWWCached.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Threads/Thread.h"
#include "Tests/Cache/CacheTestSupport.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Misc/WakingOperation.h"
#include "Tests/Serialize/PersistentManagerTestSupport.h"
#include "Tests/Web/TestHTTPServer.h"
#include "Tools/DataBuilder/AssetBundleBuilder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A hang guard only: each round returns as soon as there is news.
constexpr int kMaxPumpRounds = 5000;

// One frame's worth of what the player serves: connections, web streams,
// the preload manager.
bool Pump(const std::function<bool()>& done)
{
    for (int round = 0; round < kMaxPumpRounds; ++round)
    {
        if (done())
            return true;
        if (GetActiveURLConnectionCount() > 0)
            WaitForURLConnectionActivity(20);
        else
            Thread::Sleep(0.002);
        RunLoopSlice();
        UpdateWebStreams();
        GetPreloadManager().UpdatePreloading();
    }
    return done();
}

std::string BundleContainer(int32_t value)
{
    RecordingAsset* texture = CreateRuntime<RecordingAsset>(value + 1);
    RecordingAsset* material = CreateRuntime<RecordingAsset>(value);
    material->m_Strong = texture;
    AssetBundleBuild build;
    build.fileName = "CustomAssetBundle-props";
    build.objects = {material, texture};
    build.assets = {{"material", material}, {"texture", texture}};
    build.mainAsset = material;
    std::vector<uint8_t> container;
    std::string error;
    EXPECT_TRUE(PackAssetBundle(build, ContainerOptions(), container, &error)) << error;
    Object::Destroy(material);
    Object::Destroy(texture);
    return std::string(container.begin(), container.end());
}

int32_t MainAssetValue(AssetBundle* bundle)
{
    Object* main = bundle ? bundle->m_MainAsset.asset.Get() : nullptr;
    return main ? static_cast<RecordingAsset*>(main)->m_Value : -1;
}

// Runs the probe program (another player process); its output.
std::string RunSecondPlayer(const std::string& home, const std::string& url, int32_t version, int& status)
{
    const std::string command =
        std::string(VELTO_CACHED_BUNDLE_PROBE) + " '" + home + "' '" + url + "' " + std::to_string(version);
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
    {
        status = -1;
        return output;
    }
    char buffer[256];
    while (size_t n = std::fread(buffer, 1, sizeof(buffer), pipe))
        output.append(buffer, n);
    status = pclose(pipe);
    return output;
}

class CachedDownloads : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Server.IsRunning());
        InitializePersistentManagerTestClasses(&RegisterPlayerClasses);
        m_Persistent.reset(new PathNamePersistentManager(0, 2));
        m_Persistent->EnsureMinimumFileInstanceID();
        m_Home.reset(new CacheHome());
        m_Cache = GetCachingManager().GetCurrentCache();
        m_Cache->WaitForWorker();
        m_Server.Route("/bundles/props.velto3d", TestHTTPResponse::Body(BundleContainer(10)));
        m_URL = m_Server.URL("/bundles/props.velto3d");
    }
    void TearDown() override
    {
        EXPECT_TRUE(Pump([] { return GetActiveURLConnectionCount() == 0; }));
        DestroyPreloadManager();
        DestroyAllLiveObjects();
        m_Cache.reset();
        m_Home.reset();
        m_Persistent.reset();
    }

    std::string EntryFolder(int32_t version) const
    {
        return m_Cache->GetFolderPath(BundleCache::GetEntryKey(m_URL, version), false);
    }

    // A cached download run to its end; the caller releases it.
    WWWCached* Request(int32_t version)
    {
        WWWCached* www = new WWWCached(m_URL.c_str(), version);
        www->Retain();
        EXPECT_TRUE(Pump([www] { return www->IsDone(); }));
        return www;
    }

    TestHTTPServer m_Server;
    std::string m_URL;
    std::unique_ptr<PersistentManager> m_Persistent;
    std::unique_ptr<CacheHome> m_Home;
    std::shared_ptr<BundleCache> m_Cache;
};
} // namespace

TEST_F(CachedDownloads, FirstRequestStoresAndLoadsFromTheCacheAndASecondPlayerMakesNoRequest)
{
    testing::internal::CaptureStdout();
    WWWCached* www = Request(1);
    const std::string console = testing::internal::GetCapturedStdout();

    const size_t started = console.find("starting www download: " + m_URL + "\n");
    const size_t cached = console.find(m_URL + " cached to " + EntryFolder(1) + "\n");
    const size_t loading = console.find("loading from cache: " + m_URL + "\n");
    ASSERT_NE(started, std::string::npos) << console;
    ASSERT_NE(cached, std::string::npos) << console;
    ASSERT_NE(loading, std::string::npos) << console;
    EXPECT_LT(started, cached);
    EXPECT_LT(cached, loading);

    EXPECT_EQ(www->GetError(), nullptr);
    EXPECT_TRUE(www->IsLoadedFromCache());
    EXPECT_EQ(www->GetProgress(), 1.0f);
    EXPECT_EQ(www->GetETA(), 0.0);
    EXPECT_EQ(www->GetType(), WWW::kCachedDownload);
    AssetBundle* bundle = www->GetAssetBundle();
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(MainAssetValue(bundle), 10);
    EXPECT_EQ(*bundle->GetCachedFileList(), std::vector<std::string>{"CustomAssetBundle-props"});
    EXPECT_EQ(m_Server.Requests().size(), 1u);

    {
        LogCapture log;
        EXPECT_EQ(www->GetData(), nullptr);
        EXPECT_EQ(www->GetPartialData(), nullptr);
        EXPECT_EQ(www->GetSize(), 0u);
        EXPECT_EQ(www->GetPartialSize(), 0u);
        EXPECT_EQ(log.Count("WWWCached data can only be accessed using the assetBundle property!"), 4);
    }

    // Another player with the same home, while this one still has the bundle open.
    int status = 0;
    EXPECT_EQ(RunSecondPlayer(m_Home->Home(), m_URL, 1, status), "bundle 10 loaded-from-cache 0\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(m_Server.Requests().size(), 1u);

    // Found at once in this process too, once the first bundle is unloaded.
    UnloadAssetBundle(*bundle, true);
    www->Release();
    testing::internal::CaptureStdout();
    www = Request(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("starting www download"), std::string::npos);
    EXPECT_FALSE(www->IsLoadedFromCache());
    EXPECT_EQ(www->GetProgress(), 1.0f);
    EXPECT_EQ(MainAssetValue(www->GetAssetBundle()), 10);
    EXPECT_EQ(m_Server.Requests().size(), 1u);
    UnloadAssetBundle(*www->GetAssetBundle(), true);
    www->Release();
}

TEST_F(CachedDownloads, ABadInfoIsDownloadedAgainAndAFullCacheDownloadsWithoutStoring)
{
    WWWCached* www = Request(1);
    UnloadAssetBundle(*www->GetAssetBundle(), true);
    www->Release();
    ASSERT_EQ(m_Server.Requests().size(), 1u);

    WriteRawFile(EntryFolder(1) + "/__info", "garbage");
    www = Request(1);
    EXPECT_EQ(www->GetError(), nullptr);
    EXPECT_TRUE(www->IsLoadedFromCache());
    EXPECT_EQ(MainAssetValue(www->GetAssetBundle()), 10);
    EXPECT_EQ(m_Server.Requests().size(), 2u);
    UnloadAssetBundle(*www->GetAssetBundle(), true);
    www->Release();
    int64_t lastUsed = 0;
    EXPECT_TRUE(ReadEntryInfo(EntryFolder(1), lastUsed, nullptr));

    // No room at all: the storing download fails and is fetched again into memory.
    m_Cache->SetMaximumBytesForTesting(100);
    testing::internal::CaptureStdout();
    www = Request(2);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(www->GetError(), nullptr);
    EXPECT_FALSE(www->IsLoadedFromCache());
    AssetBundle* bundle = www->GetAssetBundle();
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(MainAssetValue(bundle), 10);
    EXPECT_EQ(bundle->GetCachedFileList(), nullptr) << "from memory";
    EXPECT_EQ(m_Server.Requests().size(), 4u);
    EXPECT_EQ(console.find("loading from cache"), std::string::npos) << console;
    EXPECT_FALSE(IsDirectoryCreated(EntryFolder(2)));
    std::set<std::string> temp;
    (void)ListDirectory(m_Home->Temp(), temp); // no temp folder counts as empty too
    EXPECT_TRUE(temp.empty());
    UnloadAssetBundle(*bundle, true);
    www->Release();
}

TEST_F(CachedDownloads, ADownloadBeforeIndexingEndsIsNotStored)
{
    BundleCache::HoldIndexingForTesting(true);
    GetCachingManager().Init();
    m_Cache = GetCachingManager().GetCurrentCache();
    ASSERT_FALSE(m_Cache->IsWorkerFinished());

    WWWCached* www = Request(1);
    EXPECT_EQ(www->GetError(), nullptr);
    EXPECT_FALSE(www->IsLoadedFromCache());
    AssetBundle* bundle = www->GetAssetBundle();
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(MainAssetValue(bundle), 10);
    EXPECT_EQ(bundle->GetCachedFileList(), nullptr) << "from memory";
    EXPECT_FALSE(IsDirectoryCreated(EntryFolder(1)));
    UnloadAssetBundle(*bundle, true);
    www->Release();

    // Once the index is complete the next request stores.
    BundleCache::HoldIndexingForTesting(false);
    m_Cache->WaitForWorker();
    www = Request(1);
    EXPECT_TRUE(www->IsLoadedFromCache());
    EXPECT_TRUE(IsDirectoryCreated(EntryFolder(1)));
    EXPECT_EQ(m_Server.Requests().size(), 2u);
    UnloadAssetBundle(*www->GetAssetBundle(), true);
    www->Release();
}

// A response that is no container is stored nowhere: the download that looked
// for one is the result, one request, whether it brought a body or an error.
TEST_F(CachedDownloads, ADownloadThatIsNoBundleIsOneRequestAndItsOwnResult)
{
    m_Server.Route("/plain", TestHTTPResponse::Body("plain text, no container"));
    const struct
    {
        const char* path;
        const char* body;
        const char* error;
    } cases[] = {{"/plain", "plain text, no container", nullptr}, {"/missing", "", "404 Not Found"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        const size_t before = m_Server.Requests().size();
        const std::string url = m_Server.URL(c.path);
        auto* www = new WWWCached(url.c_str(), 1);
        www->Retain();
        ASSERT_TRUE(Pump([www] { return www->IsDone(); }));
        EXPECT_EQ(m_Server.Requests().size(), before + 1);
        EXPECT_FALSE(www->IsLoadedFromCache());
        if (c.error)
        {
            ASSERT_NE(www->GetError(), nullptr);
            EXPECT_STREQ(www->GetError(), c.error);
        }
        else
        {
            EXPECT_EQ(www->GetError(), nullptr);
            EXPECT_EQ(www->GetProgress(), 1.0f);
            WWW* download = www->GetDownload();
            ASSERT_NE(download, nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(download->GetData()), download->GetSize()), c.body);
            LogCapture log;
            EXPECT_EQ(www->GetAssetBundle(), nullptr);
            EXPECT_EQ(log.Count("Failed to load asset bundle"), 1);
        }
        EXPECT_FALSE(IsDirectoryCreated(m_Cache->GetFolderPath(BundleCache::GetEntryKey(url, 1), false)));
        www->Release();
    }
}

TEST_F(CachedDownloads, CancellingUnloadsABundleNobodyTook)
{
    WWWCached* www = Request(1);
    UnloadAssetBundle(*www->GetAssetBundle(), true);
    www->Release();

    // Found in the cache; cancelled before anyone asked for the bundle.
    www = new WWWCached(m_URL.c_str(), 1);
    www->Retain();
    www->Cancel();
    EXPECT_TRUE(www->IsDone());
    EXPECT_FALSE(m_Persistent->HasOpenStream("CustomAssetBundle-props"));
    EXPECT_FALSE(HasCachedFileLock("CustomAssetBundle-props"));
    EXPECT_FALSE(IsFileOrDirectoryInUse(EntryFolder(1)));
    www->Release();
    EXPECT_EQ(m_Server.Requests().size(), 1u);
}

// Taking the bundle of a download found in the cache waits for its load, and
// a level load queued before it is integrated meanwhile: that level wakes
// before the coroutine waiting on it resumes.
TEST_F(CachedDownloads, ALevelLoadIntegratedWhileTheBundleIsAwaitedWakesFirst)
{
    WWWCached* www = Request(1);
    UnloadAssetBundle(*www->GetAssetBundle(), true);
    www->Release();

    auto* calls = static_cast<DelayedCallManager*>(Object::CreateByClassID(CLASS_DelayedCallManager, 0, nullptr, 0));
    ManagerTable::Set(kDelayedCallManager, calls);
    RecordingAsset* behaviour = CreateRuntime<RecordingAsset>(0);
    std::vector<std::string> events;
    WakingOperation* level = new WakingOperation("level", *behaviour, events);
    // Queued ahead of the cache's load, which the bundle waits for.
    GetPreloadManager().AddToQueue(level);

    www = new WWWCached(m_URL.c_str(), 1);
    www->Retain();
    AssetBundle* bundle = www->GetAssetBundle();
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(MainAssetValue(bundle), 10);
    GetPreloadManager().UpdatePreloadingSingleStep();
    EXPECT_EQ(level->OwnEvents(), level->ExpectedEvents());

    UnloadAssetBundle(*bundle, true);
    www->Release();
    level->Release();
    Object::Destroy(calls);
}
