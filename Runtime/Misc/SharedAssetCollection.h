#pragma once
// The unused-asset collection as level switching sees it: a replacing load
// asks it to unload the shared assets nothing references any more. The
// default is the unused-asset collection; tests install doubles.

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
