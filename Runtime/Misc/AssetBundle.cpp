/*
 * Turns a finished in-memory web stream into an AssetBundle object and takes bundles down again.
 * Extraction returns the bundle the stream already names if it still exists; otherwise it opens
 * the stream's files, looks for a bundle object in the first one or creates a new one, and ties
 * bundle and stream together. Unloading works from the stream's file names, or from the cached
 * list, under the preload lock. Replaceable function pointers supply the script lookup, the
 * marking for level changes and the unloading.
 */
#include "Runtime/Misc/AssetBundle.h"

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/VeltoWebStream.h"
#include "Runtime/Misc/WebStreamFileOpener.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstring>
#include <set>

namespace
{
constexpr const char* kUtilitySource = "Runtime/Misc/AssetBundleUtility";
constexpr const char* kPlayerSource = "Runtime/Misc/Player";
constexpr uint32_t kErrorMode = 0x1;
constexpr uint32_t kScriptWarningMode = 0x200;

LoadedScriptHashLookup gScriptLookup = nullptr;
DontDestroyOnLoadMarker gDontDestroyOnLoad = &MarkDontDestroyOnLoad;
AssetBundleUnloader gUnloader = &UnloadAssetBundle;

void LogBundleError(const std::string& message, int32_t line)
{
    LogMessageString(message, 0, kUtilitySource, line, kErrorMode, 0, 0);
}

bool StartsWith(const std::string& text, const char* prefix)
{
    // compare clips the count to the text's length, so a text shorter than the prefix is simply
    // unequal: "Build" does not start with "BuildPlayer-".
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Stores and retains the stream, and lets the stream remember the bundle.
void AttachStream(AssetBundle& bundle, VeltoWebStream& stream)
{
    bundle.SetWebStream(&stream);
    // The stream gets an identifier, not a reference, so bundle and stream do not keep each other
    // alive in a cycle.
    stream.SetAssetBundleInstanceID(bundle.GetInstanceID());
}
} // namespace

template <class TransferFunction>
void AssetInfo::Transfer(TransferFunction& transfer)
{
    TRANSFER(preloadIndex);
    TRANSFER(preloadSize);
    TRANSFER(asset);
}

template <class TransferFunction>
void AssetBundleScriptInfo::Transfer(TransferFunction& transfer)
{
    TRANSFER(className);
    // Strings vary in length, so the position is realigned after each one before the next field.
    transfer.Align();
    TRANSFER(nameSpace);
    transfer.Align();
    TRANSFER(assemblyName);
    transfer.Align();
    TRANSFER(hash);
}

VELTO_IMPLEMENT_CLASS(AssetBundle)
VELTO_IMPLEMENT_TRANSFER(AssetBundle)

template <class TransferFunction>
void AssetBundle::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    TRANSFER(m_PreloadTable);
    TRANSFER(m_Container);
    TRANSFER(m_MainAsset);
    TRANSFER(m_ScriptCompatibility);
}

AssetBundle::AssetBundle(BaseAllocator* allocator, int32_t mode) : NamedObject(allocator, mode)
{
    Object::SetObjectFlags(kKeepObjectFlag);
}

AssetBundle::~AssetBundle()
{
    if (m_WebStream)
        m_WebStream->Release();
}

void AssetBundle::SetWebStream(VeltoWebStream* stream)
{
    // The same stream again changes nothing. For another one the new reference is taken before the
    // old one is dropped; null only releases.
    if (stream == m_WebStream)
        return;
    if (stream)
        stream->Retain();
    if (m_WebStream)
        m_WebStream->Release();
    m_WebStream = stream;
}

// ---- Hooks

void SetLoadedScriptHashLookup(LoadedScriptHashLookup lookup)
{
    // Null is stored as it is, unlike in the two setters below: the compatibility check then skips
    // each script and returns true.
    gScriptLookup = lookup;
}

void SetDontDestroyOnLoadMarker(DontDestroyOnLoadMarker marker)
{
    gDontDestroyOnLoad = marker != nullptr ? marker : &MarkDontDestroyOnLoad;
}

void SetAssetBundleUnloader(AssetBundleUnloader unloader)
{
    gUnloader = unloader != nullptr ? unloader : &UnloadAssetBundle;
}

// ---- Compatibility

bool CheckAssetBundleScriptCompatibility(const std::vector<AssetBundleScriptInfo>& scripts)
{
    // The loop goes on after a mismatch, so that one pass reports each incompatible script. An
    // empty list gives true.
    bool compatible = true;
    for (const AssetBundleScriptInfo& script : scripts)
    {
        uint32_t loadedHash = 0;
        if (!gScriptLookup || !gScriptLookup(script, loadedHash))
            continue;
        if (loadedHash == script.hash)
            continue;
        // Namespace "Game" and class "Door" read as "Game.Door"; without a namespace it is "Door",
        // with no leading dot.
        const std::string fullName =
            script.nameSpace.empty() ? script.className : script.nameSpace + "." + script.className;
        // The loaded script's hash is printed first, as supported, and the bundle's second. Both
        // are padded to eight hex digits, so 0x1a2b reads 00001a2b.
        LogMessageString(FormatString("Properties hash for script %s does not match. Supported: %08x, loading: %08x\n",
                                      fullName.c_str(), loadedHash, script.hash),
                         0, kUtilitySource, __LINE__, kScriptWarningMode, 0, 0);
        compatible = false;
    }
    return compatible;
}

// ---- Extraction

AssetBundle* ExtractAssetBundle(VeltoWebStream* stream, const char* displayName)
{
    const std::string name = displayName ? displayName : "";
    // A null stream takes the same error path as one without a file stream.
    CompressedFileStream* files = stream ? stream->GetFileStream() : nullptr;
    // Files cached to disk are opened by the disk cache's own path.
    if (!files || files->IsCachedToDisk())
    {
        LogBundleError("Failed to load asset bundle", __LINE__);
        return nullptr;
    }
    const std::vector<CompressedFileStream::Entry>& directory = files->GetDirectory();
    if (directory.empty())
    {
        LogBundleError("The velto3d file is not a valid asset bundle.", __LINE__);
        return nullptr;
    }

    // Checked before any file is opened, so a repeated extraction does not go through the opening
    // again. An identifier that now belongs to an object of another class is ignored.
    if (Object* existing = Object::LookupInstanceID(stream->GetAssetBundleInstanceID()))
    {
        if (Object::IsDerivedFrom(existing, CLASS_AssetBundle))
            return static_cast<AssetBundle*>(existing);
    }

    // Only the first entry's name is tested: "BuildPlayer-Intro" passes, "mainData" is refused,
    // and at this point no file has been opened yet.
    const std::string& firstFile = directory.front().name;
    if (!StartsWith(firstFile, "BuildPlayer-") && !StartsWith(firstFile, "CustomAssetBundle"))
    {
        LogBundleError("The velto3d file is not a valid asset bundle.", __LINE__);
        return nullptr;
    }

    // Only kWebStreamFilesOpened goes on. The other results return null before a bundle is looked
    // up or created, so there is nothing to undo here.
    switch (OpenWebStreamFilesFromMemory(*stream, GetWebStreamFileOpener(), nullptr))
    {
    case kWebStreamFilesOpened: break;
    case kWebStreamFilesAlreadyOpen:
        LogBundleError(FormatString("The asset bundle '%s' can't be loaded because another asset bundle with the "
                                    "same files are already loaded",
                                    name.c_str()),
                       __LINE__);
        return nullptr;
    case kWebStreamFilesNone:
    case kWebStreamFilesOpenFailed:
    default:
        LogBundleError(FormatString("The asset bundle '%s' can't be loaded because it was not built with the "
                                    "right version or build target.",
                                    name.c_str()),
                       __LINE__);
        return nullptr;
    }

    PersistentManager& persistent = GetPersistentManager();
    int32_t bundlePathID = 0;
    // Path identifier 1 is tried first, then 2. If neither is a bundle, bundlePathID stays 0 and a
    // bundle is created further down.
    if (persistent.GetClassIDOfFileObject(firstFile, 1) == CLASS_AssetBundle)
        bundlePathID = 1;
    else if (persistent.GetClassIDOfFileObject(firstFile, 2) == CLASS_AssetBundle)
        bundlePathID = 2;

    AssetBundle* bundle = nullptr;
    if (bundlePathID != 0)
        bundle = PPtr<AssetBundle>(persistent.GetInstanceIDForFileObject(firstFile, bundlePathID)).Get();

    if (bundle)
    {
        // Attached before the scripts are checked, because UnloadAssetBundle finds the files to
        // close through the bundle's stream.
        AttachStream(*bundle, *stream);
        if (!bundle->m_ScriptCompatibility.empty() &&
            !CheckAssetBundleScriptCompatibility(bundle->m_ScriptCompatibility))
        {
            LogBundleError(FormatString("The asset bundle '%s' couldn't be loaded because it references scripts that "
                                        "are not compatible with the currently loaded ones. Rebuild the AssetBundle "
                                        "to fix this error.",
                                        name.c_str()),
                           __LINE__);
            // The stream must not hand this bundle out again.
            stream->SetAssetBundleInstanceID(0);
            // Passing true also deletes the objects loaded from the files. The bundle may be
            // destroyed by this call, so it must not be used afterwards.
            if (gUnloader)
                gUnloader(*bundle, true);
            return nullptr;
        }
    }
    else
    {
        // Streamed scenes, and files whose bundle object does not load.
        Object* created = Object::CreateByClassID(CLASS_AssetBundle, 0, nullptr, kCreateObjectDefault);
        bundle = static_cast<AssetBundle*>(created);
        AttachStream(*bundle, *stream);
        bundle->AfterLoad(kAfterLoadCreatedAtRuntime);
    }

    // Both a loaded and a newly created bundle reach this point; one returned early as already
    // existing is not marked again.
    if (IsWorldRunning() && gDontDestroyOnLoad)
        gDontDestroyOnLoad(*bundle);
    return bundle;
}

// ---- Unloading

void UnloadAssetBundle(AssetBundle& bundle, bool unloadAllObjects)
{
    PreloadManager& preloadManager = GetPreloadManager();
    // Each way out must unlock again, including the early return for a bundle without files.
    preloadManager.LockPreloading();

    // The names are copied because the stream's directory and the cached list can vanish with the
    // bundle, while the last loop still needs them.
    std::vector<std::string> files;
    // Kept apart from the names themselves: an empty directory or list still counts as having
    // files, so the bundle object is unloaded rather than reported as already gone.
    bool hasFiles = false;
    bool cachedToDisk = false;
    CompressedFileStream* stream = bundle.GetWebStream() ? bundle.GetWebStream()->GetFileStream() : nullptr;
    // A memory stream wins over the cached list. A stream cached to disk is passed over, and the
    // bundle's list is used instead.
    if (stream && !stream->IsCachedToDisk())
    {
        for (const CompressedFileStream::Entry& entry : stream->GetDirectory())
            files.push_back(entry.name);
        hasFiles = true;
    }
    else if (const std::vector<std::string>* cached = bundle.GetCachedFileList())
    {
        files = *cached;
        hasFiles = true;
        cachedToDisk = true;
    }
    if (!hasFiles)
    {
        LogMessageString("Resource file has already been unloaded.", 0, kPlayerSource, __LINE__, kErrorMode, 0, 0);
        preloadManager.UnlockPreloading();
        return;
    }

    // The bundle object may come from one of the files and go with it.
    const int32_t bundleID = bundle.GetInstanceID();
    PersistentManager& persistent = GetPersistentManager();
    // Objects and identifiers of all the files are dealt with before the second loop closes the
    // first file.
    for (const std::string& file : files)
    {
        if (unloadAllObjects)
            UnloadAssetBundleFile(file);
        else
            persistent.ForgetFileInstanceIDs(file);
    }
    // The bundle goes with its stream reference.
    Object::Unload(bundleID);
    // From here on only the local copies are used, since the bundle may no longer exist.
    for (const std::string& file : files)
    {
        // The file is closed before its lock is dropped, so the lock covers it for as long as it
        // is open.
        persistent.UnloadFile(file);
        if (cachedToDisk)
            ReleaseCachedFileLock(file);
    }
    preloadManager.UnlockPreloading();
}

void UnloadAssetBundleFile(const std::string& fileName)
{
    PersistentManager& persistent = GetPersistentManager();
    std::set<int32_t> loaded;
    // The identifiers are gathered before the registry is locked; the deletion then works from
    // this snapshot.
    persistent.CollectLoadedInstanceIDs(fileName, loaded);
    {
        // The unlocked lookup and DeleteLocked rely on this lock being held. The scope ends before
        // the second collection, so that one runs without it.
        ObjectRegistryLocker lock;
        for (int32_t instanceID : loaded)
            Object::DeleteLocked(Object::FindByInstanceIDUnlocked(instanceID));
    }
    // The same query again shows whether the deletions took everything. Leftovers are only logged;
    // the file's identifiers are forgotten in either case.
    loaded.clear();
    persistent.CollectLoadedInstanceIDs(fileName, loaded);
    if (!loaded.empty())
        LogMessageString("UnloadAssetBundle failed", 0, kPlayerSource, __LINE__, kErrorMode, 0, 0);
    persistent.ForgetFileInstanceIDs(fileName);
}
