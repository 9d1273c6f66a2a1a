/*
 * Builds a bundle's serialized file in memory and packs it with further files into a container.
 * The bundle object is stored first and the listed objects after it, which yields a map from
 * instance to path identifier. With that map a collector walks the references of each named asset,
 * and what it finds becomes the asset's range in the shared preload table. The file's bytes are
 * written last, once the tables are filled.
 */
#include "Tools/DataBuilder/AssetBundleBuilder.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/ReferenceRemapper.h"
#include "Runtime/Utilities/ErrorText.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

namespace
{
// Every object of the bundle an object reaches through its references.
class BundleReferenceCollector final : public GenerateIDFunctor
{
public:
    explicit BundleReferenceCollector(const std::map<int32_t, int32_t>& pathIDs) : m_PathIDs(pathIDs) {}

    // Called for each reference the remapper meets. Handing the identifier back unchanged leaves
    // the object's references as they were, so the remap pass serves purely as a walk.
    int32_t GenerateInstanceID(int32_t instanceID, TransferMetaFlags) override
    {
        Visit(instanceID);
        return instanceID;
    }

    void Visit(int32_t instanceID)
    {
        // The identifier is recorded before its references are followed, so two objects that refer
        // to each other end the recursion. Objects outside the bundle are neither recorded nor
        // walked.
        if (!m_PathIDs.count(instanceID) || !m_Found.insert(instanceID).second)
            return;
        Object* object = Object::LookupInstanceID(instanceID);
        if (!object)
            return;
        ReferenceRemapper remapper(0, false);
        remapper.SetGenerateIDFunctor(this);
        object->VirtualRemapReferences(remapper);
    }

    const std::set<int32_t>& Found() const { return m_Found; }

private:
    // Held by reference, so the map must outlive the collector.
    const std::map<int32_t, int32_t>& m_PathIDs;
    std::set<int32_t> m_Found;
};

struct DestroyObject
{
    void operator()(Object* object) const { Object::Destroy(object); }
};
} // namespace

bool BuildAssetBundleFile(const AssetBundleBuild& build, std::vector<uint8_t>& bytes, std::string* error)
{
    SerializedFileWriter writer(build.fileName);
    // Destroys the bundle object on every way out, errors included. The objects in build.objects
    // stay with the caller.
    std::unique_ptr<Object, DestroyObject> bundleObject;
    AssetBundle* bundle = nullptr;
    if (build.withBundleObject)
    {
        bundleObject.reset(Object::CreateByClassID(CLASS_AssetBundle, 0, nullptr, kCreateObjectDefault));
        bundle = static_cast<AssetBundle*>(bundleObject.get());
        // Identifier 1 is claimed before any other object is added, so the listed ones follow it.
        if (!writer.AddObject(*bundle, 1))
            return FailWithError(error, "The asset bundle object cannot be stored");
    }

    std::map<int32_t, int32_t> pathIDs;
    for (Object* object : build.objects)
    {
        const int32_t pathID = object ? writer.AddObject(*object) : 0;
        if (pathID == 0)
            return FailWithError(error, "An object of the bundle cannot be stored (null, or listed twice)");
        pathIDs[object->GetInstanceID()] = pathID;
    }

    if (bundle)
    {
        bundle->m_ScriptCompatibility = build.scriptCompatibility;
        auto addPreloadRange = [&](Object* asset, AssetInfo& info) -> bool {
            if (!asset || !pathIDs.count(asset->GetInstanceID()))
                return FailWithError(error, "A named asset of the bundle is not one of its objects");
            BundleReferenceCollector collector(pathIDs);
            collector.Visit(asset->GetInstanceID());
            std::vector<std::pair<int32_t, int32_t>> ordered;
            for (int32_t instanceID : collector.Found())
                ordered.emplace_back(pathIDs[instanceID], instanceID);
            // The set is ordered by instance identifier, so the pairs are sorted again by path
            // identifier, which comes first in each pair.
            std::sort(ordered.begin(), ordered.end());
            // Taken before the entries are appended. If the first asset reaches two objects its
            // range is index 0, size 2, and the next one starts at index 2; an object both assets
            // reach is listed twice.
            info.preloadIndex = static_cast<int32_t>(bundle->m_PreloadTable.size());
            info.preloadSize = static_cast<int32_t>(ordered.size());
            for (const auto& entry : ordered)
                bundle->m_PreloadTable.emplace_back(entry.second);
            info.asset = PPtr<Object>(asset);
            return true;
        };
        for (const AssetBundleBuild::Asset& asset : build.assets)
        {
            AssetInfo info;
            if (!addPreloadRange(asset.asset, info))
                return false;
            bundle->m_Container.emplace(asset.name, info);
        }
        // The main asset gets a range of its own, even when it is also a named asset.
        if (build.mainAsset && !addPreloadRange(build.mainAsset, bundle->m_MainAsset))
            return false;
    }

    bytes = writer.WriteToMemory();
    return true;
}

bool PackAssetBundle(const AssetBundleBuild& build, const ContainerOptions& options, std::vector<uint8_t>& container,
                     std::string* error)
{
    std::vector<ContainerFile> files(1);
    files[0].name = build.fileName;
    if (!BuildAssetBundleFile(build, files[0].bytes, error))
        return false;
    files.insert(files.end(), build.extraFiles.begin(), build.extraFiles.end());
    return PackContainer(files, {}, options, container, error);
}
