#pragma once
// Loads an asset bundle from the asset-bundle disk cache as an operation of
// the preload manager: the loading thread reads the entry's "__info", marks the
// entry used now and opens its files (each holding a shared lock on its file
// until the bundle is unloaded); the main thread then integrates the loaded
// objects and gives the bundle.

#include "Runtime/Misc/PreloadManager.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AssetBundle;
class BundleCache;

// Error texts of a cache load.
extern const char* const kCachedLoadErrorNoFolder; // "Cannot find cache folder for " (then the URL)
extern const char* const kCachedLoadErrorNoInfo; // "Could not read __info file."
extern const char* const kCachedLoadErrorCannotLoad; // "Cannot load cached AssetBundle."
extern const char* const
    kCachedLoadErrorNameConflict; // "Cannot load cached AssetBundle. A file of the same name is already loaded from another AssetBundle."

class AsyncCachedVeltoWebStream : public PreloadManagerOperation
{
public:
    // A new operation on the current cache, already queued on the preload
    // manager (which holds a reference); the caller holds the other one.
    static AsyncCachedVeltoWebStream* Create(const std::string& url, int32_t version);
    // As Create, on the preload manager given (tests).
    static AsyncCachedVeltoWebStream* Create(const std::string& url, int32_t version, PreloadManager& manager);

    void Perform() override;
    void IntegrateMainThread() override;
    bool HasIntegrateMainThread() override { return true; }

    // Read these once the operation is done.
    const std::string& GetError() const { return m_Error; }
    bool HasError() const { return !m_Error.empty(); }
    bool IsConflict() const { return m_Conflict; }
    // The bundle's instance identifier, 0 when none.
    int32_t GetResult() const { return m_Result; }
    // The bundle, or null (main thread).
    AssetBundle* GetAssetBundle() const;
    const std::string& GetURL() const { return m_URL; }
    int32_t GetVersion() const { return m_Version; }

private:
    AsyncCachedVeltoWebStream(const std::string& url, int32_t version, std::shared_ptr<BundleCache> cache);
    // Closes the files this operation opened (and drops their locks).
    void CloseOpenedFiles();

    std::string m_URL;
    int32_t m_Version;
    std::string m_Error;
    bool m_Conflict = false;
    std::shared_ptr<BundleCache> m_Cache;
    // Written by Perform, read by IntegrateMainThread (the hand-over orders them).
    std::vector<std::string> m_Files;
    std::vector<std::string> m_OpenedFiles;
    int32_t m_FileBundleID = 0;
    int32_t m_Result = 0;
};
