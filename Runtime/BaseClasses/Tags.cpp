/*
 * Holds the process-wide tables that translate tag numbers to names and back and give each layer
 * its name. The tables live in one registry outside TagManager, so lookups work without a manager;
 * the manager only carries them to and from serialized data. Writing collects the user tags and
 * all layer names from the registry. Reading fills local lists first, then resets the registry to
 * the built-in entries and adds the stored user entries on top.
 */
#include "Runtime/BaseClasses/Tags.h"

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstdio>
#include <map>

VELTO_IMPLEMENT_CLASS(TagManager)
VELTO_IMPLEMENT_TRANSFER(TagManager)

namespace
{
struct TagRegistry
{
    std::map<uint32_t, std::string> tagNames;
    std::map<std::string, int32_t> tagIDs;
    LayerNames layerNames;
    // Only used to report names given twice.
    std::map<std::string, int32_t> layerIndexes;
    // The manager applying stored names, named as the context of messages.
    int32_t applyingManagerID = 0;
};

TagRegistry& TheTagRegistry()
{
    // Allocated once and never deleted, so the registry outlives static destructors that may still
    // look up names.
    static TagRegistry* registry = new TagRegistry;
    return *registry;
}

const std::string& EmptyName()
{
    static const std::string* empty = new std::string;
    return *empty;
}

int32_t TagManagerContext()
{
    const TagRegistry& registry = TheTagRegistry();
    // While stored names are being applied, messages must point at the manager doing it, which
    // need not be the one GetTagManagerOrNull returns.
    if (registry.applyingManagerID != 0)
        return registry.applyingManagerID;
    const TagManager* manager = GetTagManagerOrNull();
    return manager ? manager->GetInstanceID() : 0;
}

void LogAlreadyRegistered(const std::string& text)
{
    LogMessageString(text, 0, __FILE__, __LINE__, kLogEngineInfo, TagManagerContext(), 0);
}
} // namespace

const std::string& TagIDToName(uint32_t tag)
{
    // The returned reference points into the registry and dangles once ResetTagsAndLayers clears
    // the map; copy the name to keep it longer.
    const TagRegistry& registry = TheTagRegistry();
    const auto found = registry.tagNames.find(tag);
    return found == registry.tagNames.end() ? EmptyName() : found->second;
}

int32_t TagNameToID(const std::string& name)
{
    const TagRegistry& registry = TheTagRegistry();
    const auto found = registry.tagIDs.find(name);
    return found == registry.tagIDs.end() ? -1 : found->second;
}

const std::string& LayerIndexToName(uint32_t index)
{
    ErrorReturnIf(index >= static_cast<uint32_t>(kLayerCount), "Layer index out of bounds", EmptyName());
    return TheTagRegistry().layerNames[index];
}

void AddTag(uint32_t tag, const std::string& name)
{
    TagRegistry& registry = TheTagRegistry();
    // emplace never overwrites, so the first owner of a name keeps it. If a stored user tag is
    // again called "MainCamera", this logs, TagNameToID still returns 5, and the user tag's number
    // maps to the name as well.
    if (!registry.tagIDs.emplace(name, static_cast<int32_t>(tag)).second && !name.empty())
        LogAlreadyRegistered("Default GameObject Tag: " + name + " already registered");
    if (!registry.tagNames.emplace(tag, name).second)
        LogAlreadyRegistered("Default GameObject Tag for name: " + name + " already registered");
}

void SetLayerName(uint32_t index, const std::string& name)
{
    ErrorReturnIf(index >= static_cast<uint32_t>(kLayerCount), "Layer index out of bounds");
    TagRegistry& registry = TheTagRegistry();
    // A duplicate name is only reported; the layer still receives it below. Empty names are exempt
    // because many layers may be unnamed.
    if (!registry.layerIndexes.emplace(name, static_cast<int32_t>(index)).second && !name.empty())
        LogAlreadyRegistered("Default GameObject BitMask: " + name + " already registered");
    std::string& layerName = registry.layerNames[index];
    if (!layerName.empty())
        LogAlreadyRegistered("Default GameObject BitMask for name: " + name + " already registered");
    else
        layerName = name;
}

void ResetTagsAndLayers()
{
    TagRegistry& registry = TheTagRegistry();
    registry.tagNames.clear();
    registry.tagIDs.clear();
    registry.layerIndexes.clear();
    for (std::string& layerName : registry.layerNames)
        layerName.clear();

    // Numbers 4 for tags and 3 for layers are left without a name.
    AddTag(0, "Untagged");
    AddTag(1, "Respawn");
    AddTag(2, "Finish");
    AddTag(3, "EditorOnly");
    AddTag(5, "MainCamera");
    AddTag(7, "GameController");
    AddTag(6, "Player");

    SetLayerName(0, "Default");
    SetLayerName(1, "TransparentFX");
    SetLayerName(2, "Ignore Raycast");
    SetLayerName(4, "Water");
}

std::vector<std::string> CollectStoredTags()
{
    const TagRegistry& registry = TheTagRegistry();
    std::vector<std::string> tags;
    for (auto it = registry.tagNames.lower_bound(kFirstUserTag);
         it != registry.tagNames.end() && it->first <= kLastUserTag; ++it)
        tags.push_back(it->second);
    // The stored list always ends with an empty name, never with two.
    if (tags.empty() || !tags.back().empty())
        tags.emplace_back();
    return tags;
}

LayerNames CollectLayerNames()
{
    return TheTagRegistry().layerNames;
}

TagManager::TagManager(BaseAllocator* allocator, int32_t mode) : GlobalGameManager(allocator, mode)
{
}

void TagManager::ApplyStoredTagsAndLayers(const std::vector<std::string>& tags, const LayerNames& layers)
{
    TagRegistry& registry = TheTagRegistry();
    const int32_t previousContext = registry.applyingManagerID;
    registry.applyingManagerID = GetInstanceID();

    ResetTagsAndLayers();
    // List position gives the tag number, counted from kFirstUserTag. A stored list of "Enemy" and
    // an empty name fills two numbers, and CollectStoredTags then returns the same two entries
    // without adding another.
    for (size_t i = 0; i < tags.size(); ++i)
        AddTag(kFirstUserTag + static_cast<uint32_t>(i), tags[i]);
    // Starts at the first user layer, so built-in names in the data are read but ignored in favour
    // of those just reset.
    for (int32_t index = kFirstUserLayer; index < kLayerCount; ++index)
        SetLayerName(static_cast<uint32_t>(index), layers[static_cast<size_t>(index)]);

    registry.applyingManagerID = previousContext;
}

namespace
{
constexpr TransferMetaFlags kStoredTagFlags = 0x800;
constexpr TransferMetaFlags kBuiltinLayerFlags = 0x810;
constexpr TransferMetaFlags kUserLayerFlags = 0x800;
} // namespace

template <class TransferFunction>
void TagManager::Transfer(TransferFunction& transfer)
{
    // The type tree describes an empty list; the reference pass finds nothing here.
    std::vector<std::string> tags;
    LayerNames layers;
    if constexpr (TransferFunction::kIsWriting)
        tags = CollectStoredTags();
    if constexpr (TransferFunction::kIsWriting || TransferFunction::kIsBuildingTypeTree)
        layers = CollectLayerNames();

    transfer.Transfer(tags, "tags", kStoredTagFlags);
    for (int32_t index = 0; index < kLayerCount; ++index)
    {
        char name[32];
        // Field names carry the layer index, as in "Builtin Layer 0". The longer prefix has 14
        // characters, so even an 11-character int and the terminator need 26 of the 32 bytes.
        std::snprintf(name, sizeof(name), index < kFirstUserLayer ? "Builtin Layer %d" : "User Layer %d", index);
        transfer.Transfer(layers[static_cast<size_t>(index)], name,
                          index < kFirstUserLayer ? kBuiltinLayerFlags : kUserLayerFlags);
        transfer.Align();
    }

    if constexpr (TransferFunction::kIsReading)
        ApplyStoredTagsAndLayers(tags, layers);
}
