/*
 * Gets one asset bundle from the disk cache or the network, in stages that IsDone moves through as
 * it is called. With caching on, a cache load comes first; a miss leads to a download, and a
 * stored download leads to a second cache load. Between calls at most one of the cache operation
 * and the download is held, with a reference on it, and which pointer is set tells the stage.
 * Failures are copied to m_Error and end the work through m_Done. BlockUntilDone and
 * GetAssetBundle go through the same stages in a loop.
 */
#include "Runtime/Misc/WWWCached.h"

#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/AsyncCachedVeltoWebStream.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/VeltoWebStream.h"
#include "Runtime/Utilities/Clock.h"
#include "Runtime/Utilities/LogAssert.h"

const char* const kWWWCachedDataAccessError = "WWWCached data can only be accessed using the assetBundle property!";

namespace
{
constexpr const char* kSourceFile = "Runtime/Misc/WWWCached";
constexpr double kWaitRoundSeconds = 0.05;

void LogWWWCachedError(const std::string& message, int32_t line)
{
    LogMessageString(message, 0, kSourceFile, line, kLogEngineError, 0, 0);
}
} // namespace

WWWCached::WWWCached(const char* url, int32_t version) : WWW(false, version), m_URL(url ? url : "")
{
    // Asked once, here: with caching off the download carries the result itself and no cache load
    // is tried.
    CachingManager& caching = GetCachingManager();
    if (caching.GetEnabled())
        m_CacheOperation = AsyncCachedVeltoWebStream::Create(m_URL, version);
    else
        StartDownload(false);
}

WWWCached::~WWWCached()
{
    ReleaseCacheOperation();
    ReleaseDownload();
}

void WWWCached::ReleaseCacheOperation()
{
    if (m_CacheOperation)
        m_CacheOperation->Release();
    m_CacheOperation = nullptr;
}

void WWWCached::ReleaseDownload()
{
    if (m_Download)
        m_Download->Release();
    m_Download = nullptr;
}

// Gives back any earlier download first, so a retry can call this directly. The priority is
// applied from m_ThreadPriority because SetThreadPriority may have been called while no download
// existed.
void WWWCached::StartDownload(bool storeInCache)
{
    ReleaseDownload();
    PrintConsole("starting www download: %s\n", m_URL.c_str());
    m_Download = WWW::Create(m_URL.c_str(), nullptr, 0, WWWHeaders(), false, storeInCache, m_CacheVersion);
    m_Download->Retain();
    m_Download->SetThreadPriority(m_ThreadPriority);
}

bool WWWCached::CacheOperationSucceeded() const
{
    return m_CacheOperation && m_CacheOperation->IsDone() && !m_CacheOperation->HasError() &&
           m_CacheOperation->GetResult() != 0;
}

bool WWWCached::DownloadIsResult() const
{
    // Only a container's files are stored: a response that is none (plain
    // data, an error) has nothing to load from the cache, and fetching it
    // again without storing would only repeat the request.
    return m_Download && (!m_Download->GetStoreInCache() || m_Download->GetWebStream() == nullptr);
}

// On success m_Done stays false and the answer is worked out again at each call. A failure sets
// m_Done but still answers false, so the caller sees true one call later. After a miss, for
// example, one call starts a storing download, a call after its end starts the second load, and a
// call after that load answers true.
bool WWWCached::IsDone()
{
    if (m_Done)
        return true;

    if (!m_Download)
    {
        if (!m_CacheOperation || !m_CacheOperation->IsDone())
            return false;
        if (CacheOperationSucceeded() && m_CacheOperation->GetAssetBundle())
        {
            AssetBundle* bundle = m_CacheOperation->GetAssetBundle();
            if (bundle->m_ScriptCompatibility.empty() ||
                CheckAssetBundleScriptCompatibility(bundle->m_ScriptCompatibility))
                return true;
            m_Error = FormatString("The asset bundle '%s' couldn't be loaded because it references scripts that are "
                                   "not compatible with the currently loaded ones. Rebuild the AssetBundle to fix "
                                   "this error.",
                                   m_URL.c_str());
            m_Done = true;
            return false;
        }
        if (m_CacheOperation->IsConflict())
        {
            // Copied, because the operation that holds the text is given back below.
            m_Error = m_CacheOperation->GetError();
            m_Done = true;
        }
        else
        {
            // A miss. Stored only the first time, and only once the index is
            // complete: an entry written meanwhile could be indexed twice.
            std::shared_ptr<BundleCache> cache = GetCachingManager().GetCurrentCache();
            // Once a stored download has led to a load, m_LoadedFromCache is set and a further
            // miss downloads without storing, so the work cannot circle between storing and
            // missing.
            const bool store = !m_LoadedFromCache && cache && cache->IsWorkerFinished();
            StartDownload(store);
        }
        ReleaseCacheOperation();
        return false;
    }

    if (!m_Download->IsDone())
        return false;

    if (DownloadIsResult())
    {
        if (m_Download->GetError() == nullptr)
            return true;
        m_Error = m_Download->GetError();
        m_Done = true;
        ReleaseDownload();
        return false;
    }

    // Storing failed (no space, a write error): fetch it again into memory.
    // Asked of the stream itself, whether or not the download passes its
    // error on.
    VeltoWebStream* stream = m_Download->GetWebStream();
    if (stream && stream->GetError() != nullptr)
    {
        // The new download does not store, so DownloadIsResult answers true for it and this retry
        // happens at most once. The stream came from the old download and must not be used after
        // this call.
        StartDownload(false);
        return false;
    }
    // Tested after the stream's own error, or a failed store would end the work instead of being
    // retried.
    if (m_Download->GetError() != nullptr)
    {
        m_Error = m_Download->GetError();
        m_Done = true;
        ReleaseDownload();
        return false;
    }

    m_LoadedFromCache = true;
    PrintConsole("loading from cache: %s\n", m_URL.c_str());
    ReleaseCacheOperation();
    m_CacheOperation = AsyncCachedVeltoWebStream::Create(m_URL, m_CacheVersion);
    ReleaseDownload();
    return false;
}

const uint8_t* WWWCached::GetData()
{
    LogWWWCachedError(kWWWCachedDataAccessError, __LINE__);
    return nullptr;
}

const uint8_t* WWWCached::GetPartialData()
{
    LogWWWCachedError(kWWWCachedDataAccessError, __LINE__);
    return nullptr;
}

uint32_t WWWCached::GetSize()
{
    LogWWWCachedError(kWWWCachedDataAccessError, __LINE__);
    return 0;
}

uint32_t WWWCached::GetPartialSize()
{
    LogWWWCachedError(kWWWCachedDataAccessError, __LINE__);
    return 0;
}

double WWWCached::GetETA()
{
    if (m_LoadedFromCache || CacheOperationSucceeded())
        return 0.0;
    return m_Download ? m_Download->GetETA() : 0.0;
}

float WWWCached::GetProgress()
{
    if (m_LoadedFromCache || CacheOperationSucceeded())
        return 1.0f;
    return m_Download ? m_Download->GetProgress() : 0.0f;
}

const char* WWWCached::GetError()
{
    // Comes first because it keeps the text of a failure after the download behind it was given
    // back.
    if (!m_Error.empty())
        return m_Error.c_str();
    return m_Download ? m_Download->GetError() : nullptr;
}

bool WWWCached::IsDownloadReady()
{
    if (const char* error = GetError())
    {
        LogWWWCachedError(FormatString("You are trying to load data from a www stream which had the following error "
                                       "when downloading.\n%s",
                                       error),
                          __LINE__);
        return false;
    }
    return m_Download ? m_Download->IsDownloadReady() : true;
}

void WWWCached::BlockUntilDone()
{
    // IsDone has to run between the waits, as it starts the next stage: a finished download may be
    // followed by a cache load.
    while (!IsDone())
    {
        if (m_Download)
            m_Download->BlockUntilDone();
        if (m_CacheOperation)
            GetPreloadManager().UpdatePreloadingAndWake();
        WaitForSeconds(kWaitRoundSeconds);
    }
}

void WWWCached::Cancel()
{
    if (m_Download)
        m_Download->Cancel();
    // A running load is waited for, because the bundle it may make has to be unloaded here.
    // m_BundleTaken keeps a bundle that GetAssetBundle handed out, or that an earlier Cancel
    // unloaded, from being unloaded again.
    if (m_CacheOperation && !m_BundleTaken)
    {
        while (!m_CacheOperation->IsDone())
        {
            GetPreloadManager().UpdatePreloadingAndWake();
            WaitForSeconds(kWaitRoundSeconds);
        }
        if (CacheOperationSucceeded())
        {
            m_BundleTaken = true;
            if (AssetBundle* bundle = m_CacheOperation->GetAssetBundle())
                UnloadAssetBundle(*bundle, true);
        }
    }
    m_Done = true;
}

void WWWCached::SetThreadPriority(int32_t priority)
{
    m_ThreadPriority = priority;
    if (m_Download)
        m_Download->SetThreadPriority(priority);
}

AssetBundle* WWWCached::GetAssetBundle()
{
    BlockUntilDone();
    if (DownloadIsResult())
        return ExtractAssetBundle(m_Download->GetWebStream(), m_URL.c_str());
    if (m_CacheOperation)
    {
        // From here on the bundle is the caller's, and Cancel leaves it alone.
        m_BundleTaken = true;
        return m_CacheOperation->GetAssetBundle();
    }
    return nullptr;
}
