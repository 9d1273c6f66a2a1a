#pragma once
// The unused-asset collection as level switching sees it: a replacing load
// asks it to unload the shared assets nothing references any more. The
// collection itself comes with the asset-unloading code, which installs the
// real implementation; until then the default unloads nothing.

class SharedAssetCollection
{
public:
    virtual ~SharedAssetCollection() = default;

    // Main thread. followManagedReferences: objects that scripts still hold stay.
    virtual void GarbageCollectSharedAssets(bool /*followManagedReferences*/) {}
};

// Null restores the default. Main thread.
void SetSharedAssetCollection(SharedAssetCollection* collection);
SharedAssetCollection& GetSharedAssetCollection();
