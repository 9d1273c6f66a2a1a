#pragma once
// The download scripts create: a WWW whose result is an asset bundle, taken
// from the asset-bundle disk cache when it is stored there and otherwise
// downloaded. It first tries the cache (a load on the preload manager's
// loading thread); on a miss it downloads with a web stream that stores the
// container's files into the cache, then loads the bundle from the cache. A
// response that is no container is stored nowhere: that download is the result.
// A download is not stored when caching is off, when the cache has not
// finished indexing, or after storing failed (it is then fetched again
// without storing). Main thread, apart from Retain and Release.

#include "PlatformDependent/iPhonePlayer/iPhoneWWW.h"
#include "Runtime/Threads/Mutex.h"

#include <cstdint>
#include <string>

class AssetBundle;
class AsyncCachedVeltoWebStream;

// "WWWCached data can only be accessed using the assetBundle property!"
extern const char* const kWWWCachedDataAccessError;

class WWWCached : public WWW
{
public:
    // Starts with count 0: the creator retains it.
    WWWCached(const char* url, int32_t version);

    // The data accessors only log kWWWCachedDataAccessError and answer 0.
    const uint8_t* GetData() override;
    const uint8_t* GetPartialData() override;
    uint32_t GetSize() override;
    uint32_t GetPartialSize() override;
    double GetETA() override;
    // A real (recursive) lock, as for every download: the sound kit takes it
    // on its streaming thread. The data accessors answer 0 bytes under it.
    void LockPartialData() override { m_PartialDataMutex.Lock(); }
    void UnlockPartialData() override { m_PartialDataMutex.Unlock(); }
    // Stops the download; a bundle the cache load made and nobody took is
    // unloaded with its objects.
    void Cancel() override;
    // Steps the state machine: cache load, download (storing or not), load
    // from the cache after storing.
    bool IsDone() override;
    float GetProgress() override;
    float GetUploadProgress() override { return 0.0f; }
    const char* GetError() override;
    const char* GetUrl() override { return m_URL.c_str(); }
    bool IsDownloadReady() override;
    void BlockUntilDone() override;
    int32_t GetType() override { return kCachedDownload; }
    void SetThreadPriority(int32_t priority) override;

    // Waits until done; the bundle from the cache, or the one a download that
    // was not stored carries; null when there is none.
    AssetBundle* GetAssetBundle();

    // A download was stored and the bundle is being or was loaded from the cache.
    bool IsLoadedFromCache() const { return m_LoadedFromCache; }
    // The current network download, or null.
    WWW* GetDownload() const { return m_Download; }

private:
    ~WWWCached() override;
    void StartDownload(bool storeInCache);
    // The cache load finished with a bundle.
    bool CacheOperationSucceeded() const;
    // The current download carries the result itself: it was not stored.
    bool DownloadIsResult() const;
    void ReleaseCacheOperation();
    void ReleaseDownload();

    std::string m_URL;
    bool m_LoadedFromCache = false;
    bool m_Done = false;
    WWW* m_Download = nullptr;
    std::string m_Error;
    AsyncCachedVeltoWebStream* m_CacheOperation = nullptr;
    bool m_BundleTaken = false;
    Mutex m_PartialDataMutex;
};
