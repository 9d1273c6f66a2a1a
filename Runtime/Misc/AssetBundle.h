#pragma once
// Asset bundles: the object at the root of a downloaded bundle (its preload
// table, its named contents, its main asset and the scripts it was built
// against), and ExtractAssetBundle, which opens the files of a finished web
// stream and gives the bundle they hold.
//
// A bundle keeps its stream alive (one reference) until it is destroyed, and
// the stream remembers the bundle, so extracting it again gives the same
// bundle. Every bundle carries the keep flag (object flag 4): the unused-asset
// collection never unloads one. Unloading a bundle together with the files it
// opened belongs to level switching (UnloadAssetBundle). Main thread only.

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/SerializeUtility.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class VeltoWebStream;

struct AssetInfo
{
    // The asset's entries in the preload table: [preloadIndex, preloadIndex + preloadSize).
    int32_t preloadIndex = 0;
    int32_t preloadSize = 0;
    PPtr<Object> asset;
    VELTO_DECLARE_SERIALIZE(AssetInfo)
};

struct AssetBundleScriptInfo
{
    std::string className;
    std::string nameSpace;
    std::string assemblyName;
    // The script's properties hash when the bundle was built.
    uint32_t hash = 0;
    VELTO_DECLARE_SERIALIZE_NO_PPTR(AssetBundleScriptInfo)
};

class AssetBundle : public NamedObject
{
    VELTO_DECLARE_CLASS(AssetBundle, NamedObject)
    VELTO_DECLARE_TRANSFER(AssetBundle)
public:
    typedef std::multimap<std::string, AssetInfo> Container;

    // Empty lists, no stream, the keep flag set.
    AssetBundle(BaseAllocator* allocator, int32_t mode);
    // Releases the stream.
    ~AssetBundle() override;

    bool SkipInReferenceMarking() const override { return true; }

    // Stores and retains the stream (releasing one held before).
    void SetWebStream(VeltoWebStream* stream);
    VeltoWebStream* GetWebStream() const { return m_WebStream; }

    // Names of the serialized files of a bundle opened from the disk cache.
    void SetCachedFileList(std::unique_ptr<std::vector<std::string>> files) { m_CachedFileList = std::move(files); }
    const std::vector<std::string>* GetCachedFileList() const { return m_CachedFileList.get(); }

    std::vector<AssetBundleScriptInfo> m_ScriptCompatibility;
    std::vector<PPtr<Object>> m_PreloadTable;
    AssetInfo m_MainAsset;
    Container m_Container;

private:
    VeltoWebStream* m_WebStream = nullptr;
    std::unique_ptr<std::vector<std::string>> m_CachedFileList;
};

// The operation behind a script's AssetBundleCreateRequest: a bundle made in
// the background, named by reference once there is one, so a bundle unloaded
// meanwhile reads as none.
class AssetBundleCreateOperation : public AsyncOperation
{
public:
    PPtr<AssetBundle> GetAssetBundle() const { return m_AssetBundle; }

protected:
    PPtr<AssetBundle> m_AssetBundle;
};

// The bundle held by a finished stream, or null with one error (the display
// name only appears in messages). Files of the stream that could not all be
// opened are closed again.
AssetBundle* ExtractAssetBundle(VeltoWebStream* stream, const char* displayName);

// False, with one warning per mismatching script, when a loaded script's
// properties hash differs from the hash the bundle was built against; scripts
// that are not loaded are skipped.
bool CheckAssetBundleScriptCompatibility(const std::vector<AssetBundleScriptInfo>& scripts);

// ---- Neighbours the bundle code calls. Each is installed by the subsystem
// that owns it; until then the default does nothing (no scripts are loaded,
// nothing is kept across level loads, nothing is unloaded).

// The loaded script with the entry's assembly, namespace and class names: its
// properties hash, or false when no such script is loaded.
typedef bool (*LoadedScriptHashLookup)(const AssetBundleScriptInfo& script, uint32_t& propertiesHash);
void SetLoadedScriptHashLookup(LoadedScriptHashLookup lookup);

// Level switching's MarkDontDestroyOnLoad (the default; null restores it).
typedef void (*DontDestroyOnLoadMarker)(Object& object);
void SetDontDestroyOnLoadMarker(DontDestroyOnLoadMarker marker);

// How a bundle is unloaded (the bundle, unload every object loaded from it):
// UnloadAssetBundle unless another is installed; null restores it.
typedef void (*AssetBundleUnloader)(AssetBundle& bundle, bool unloadAllObjects);
void SetAssetBundleUnloader(AssetBundleUnloader unloader);

// ---- Unloading (main thread)

// Unloads the bundle object and closes the files it opened: the files of its
// memory stream, else its cached file list (whose locks are dropped too).
// With unloadAllObjects the objects loaded from those files are deleted;
// without, they stay and lose their link to the file. Holds the preload
// manager's loading lock meanwhile, so the loading thread cannot read the
// files. A bundle without files logs "Resource file has already been unloaded.".
void UnloadAssetBundle(AssetBundle& bundle, bool unloadAllObjects);
// Deletes every object in memory loaded from the file and forgets the file's
// identifiers; logs "UnloadAssetBundle failed" when objects remain.
void UnloadAssetBundleFile(const std::string& fileName);
