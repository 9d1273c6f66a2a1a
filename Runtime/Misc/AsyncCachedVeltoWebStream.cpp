/*
 * Loads a cached asset bundle in two stages. Perform finds the cache entry, locks and opens its
 * files and loads the bundle object if there is one; IntegrateMainThread then produces the bundle
 * or closes the files again. m_Error links the two: Perform leaves what it had opened in
 * m_OpenedFiles, and the second stage cleans that up. The result is kept as an instance
 * identifier, so a bundle destroyed later reads as null.
 */
#include "Runtime/Misc/AsyncCachedVeltoWebStream.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/PathNameUtility.h"

const char* const kCachedLoadErrorNoFolder = "Cannot find cache folder for ";
const char* const kCachedLoadErrorNoInfo = "Could not read __info file.";
const char* const kCachedLoadErrorCannotLoad = "Cannot load cached AssetBundle.";
const char* const kCachedLoadErrorNameConflict =
    "Cannot load cached AssetBundle. A file of the same name is already loaded from another AssetBundle.";

namespace
{
// The bundle object of a bundle file sits at this path identifier.
constexpr int32_t kBundlePathID = 1;
} // namespace

AsyncCachedVeltoWebStream::AsyncCachedVeltoWebStream(const std::string& url, int32_t version,
                                                     std::shared_ptr<BundleCache> cache)
    : m_URL(url), m_Version(version), m_Cache(std::move(cache))
{
}

AsyncCachedVeltoWebStream* AsyncCachedVeltoWebStream::Create(const std::string& url, int32_t version)
{
    return Create(url, version, GetPreloadManager());
}

AsyncCachedVeltoWebStream* AsyncCachedVeltoWebStream::Create(const std::string& url, int32_t version,
                                                             PreloadManager& manager)
{
    // The current cache is taken now and held by shared pointer, so Perform uses it even if
    // another becomes current meanwhile.
    AsyncCachedVeltoWebStream* operation =
        new AsyncCachedVeltoWebStream(url, version, GetCachingManager().GetCurrentCache());
    manager.AddToQueue(operation);
    return operation;
}

void AsyncCachedVeltoWebStream::Perform()
{
    // No cache gives an empty folder and so the same error as a missing entry. Past that check
    // m_Cache is known to be set.
    const std::string folder =
        m_Cache ? m_Cache->GetFolderPath(BundleCache::GetEntryKey(m_URL, m_Version), false) : std::string();
    if (folder.empty())
    {
        m_Error = kCachedLoadErrorNoFolder + m_URL;
        SetProgress(1.0f);
        return;
    }

    int64_t lastUsed = 0;
    if (!ReadEntryInfo(folder, lastUsed, &m_Files))
    {
        m_Error = kCachedLoadErrorNoInfo;
        SetProgress(1.0f);
        return;
    }

    // One time value goes to both the entry's info and the cache, so the two agree.
    const int64_t now = GetCacheTimeNow();
    WriteEntryInfo(folder, m_Files, now);
    m_Cache->TouchEntry(folder, now);

    PersistentManager& persistentManager = GetPersistentManager();
    // Held around the checks and the openings, so no other file of the same
    // name is opened in between.
    persistentManager.Lock();
    // Stops at the first failure. If A opens and B fails, only A is in m_OpenedFiles and B is left
    // without a lock from here, so the clean-up closes A alone.
    for (const std::string& name : m_Files)
    {
        if (persistentManager.HasOpenStream(name))
        {
            // This file was opened by someone else. It stays out of m_OpenedFiles, or the clean-up
            // would close it under its owner.
            m_Error = kCachedLoadErrorNameConflict;
            m_Conflict = true;
            break;
        }
        const std::string path = JoinPath(folder, name);
        // Locked before it is opened: from then on no eviction deletes it.
        if (!AcquireCachedFileLock(name, path))
        {
            m_Error = kCachedLoadErrorCannotLoad;
            break;
        }
        if (!persistentManager.OpenFileFromPath(name, path))
        {
            // The name has not reached m_OpenedFiles, so the clean-up would not drop this lock.
            ReleaseCachedFileLock(name);
            m_Error = kCachedLoadErrorCannotLoad;
            break;
        }
        m_OpenedFiles.push_back(name);
    }
    persistentManager.Unlock();

    // Only the first file is examined. Without a bundle object there, m_FileBundleID stays 0 with
    // no error, which tells the main thread to create one.
    if (m_Error.empty() && !m_Files.empty() &&
        persistentManager.GetClassIDOfFileObject(m_Files.front(), kBundlePathID) == CLASS_AssetBundle)
    {
        const int32_t instanceID = persistentManager.GetInstanceIDForFileObject(m_Files.front(), kBundlePathID);
        Object* object = Object::FindByInstanceID(instanceID);
        if (!object)
            object = persistentManager.LoadObject(instanceID);
        if (object && Object::IsDerivedFrom(object, CLASS_AssetBundle))
            m_FileBundleID = instanceID;
        else
            m_Error = kCachedLoadErrorCannotLoad;
    }
    SetProgress(1.0f);
}

void AsyncCachedVeltoWebStream::IntegrateMainThread()
{
    // Done before the bundle is looked up, and after an error too, so the clean-up also starts
    // from integrated objects.
    GetPersistentManager().IntegrateAllLoadedObjects();

    if (m_Error.empty())
    {
        AssetBundle* bundle = nullptr;
        if (m_FileBundleID != 0)
        {
            // The object may be gone by now; bundle then stays null and the load fails instead of
            // creating a substitute.
            Object* object = Object::LookupInstanceID(m_FileBundleID);
            if (object && Object::IsDerivedFrom(object, CLASS_AssetBundle))
                bundle = static_cast<AssetBundle*>(object);
        }
        else
        {
            // Streamed scenes carry no bundle object.
            Object* created = Object::CreateByClassID(CLASS_AssetBundle, 0, nullptr, kCreateObjectDefault);
            bundle = static_cast<AssetBundle*>(created);
            if (bundle)
                bundle->AfterLoad(kAfterLoadCreatedAtRuntime);
        }
        if (bundle)
        {
            // Unloading the bundle closes these files and drops their locks.
            bundle->SetCachedFileList(
                std::unique_ptr<std::vector<std::string>>(new std::vector<std::string>(m_OpenedFiles)));
            m_Result = bundle->GetInstanceID();
        }
        else
        {
            m_Error = kCachedLoadErrorCannotLoad;
        }
    }
    // Tested anew rather than in an else, because the block above can set the error itself.
    if (!m_Error.empty())
        CloseOpenedFiles();

    SetProgress(1.0f);
    SetDone();
}

void AsyncCachedVeltoWebStream::CloseOpenedFiles()
{
    for (const std::string& name : m_OpenedFiles)
    {
        // Objects go first, then the file, then its lock, the reverse of how Perform acquired
        // them.
        UnloadAssetBundleFile(name);
        GetPersistentManager().UnloadFile(name);
        ReleaseCachedFileLock(name);
    }
    m_OpenedFiles.clear();
}

AssetBundle* AsyncCachedVeltoWebStream::GetAssetBundle() const
{
    if (m_Result == 0)
        return nullptr;
    Object* object = Object::LookupInstanceID(m_Result);
    if (object && Object::IsDerivedFrom(object, CLASS_AssetBundle))
        return static_cast<AssetBundle*>(object);
    return nullptr;
}
