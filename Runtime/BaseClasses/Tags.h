#pragma once
// Tags and layers. Tags are small identifiers with names (0 "Untagged", the
// built-in ones below 20, the game's own from 20000 up, in the order of the
// stored tag list); layers are 32 numbered slots with names (0-7 built in,
// 8-31 the game's own). The registry is process-wide; the TagManager stores
// the game's tags and layer names with the settings and loads them into it.
// Main thread only.

#include "Runtime/BaseClasses/GameManager.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t kLayerCount = 32;
constexpr uint32_t kUntaggedTag = 0;
constexpr uint32_t kMainCameraTag = 5;
// Identifiers of the game's own tags.
constexpr uint32_t kFirstUserTag = 20000;
constexpr uint32_t kLastUserTag = 30000;
constexpr int32_t kFirstUserLayer = 8;

// The tag's name, or a shared empty string.
const std::string& TagIDToName(uint32_t tag);
// The identifier of the tag named exactly so (case-sensitive), -1 when none.
int32_t TagNameToID(const std::string& name);
// The layer's name for indexes below 32 (empty when unnamed); otherwise logs
// "Layer index out of bounds" and returns a shared empty string.
const std::string& LayerIndexToName(uint32_t index);

// Registers a tag. A name or identifier given twice is reported (log mode 4)
// and the first registration stays in effect.
void AddTag(uint32_t tag, const std::string& name);
// Names a layer. A name given twice is reported; a layer that already has a
// name keeps it and the new one is reported (log mode 4).
void SetLayerName(uint32_t index, const std::string& name);
// Empties the registry and sets the built-in tags and layers.
void ResetTagsAndLayers();

// What the TagManager's passes write and read.
typedef std::array<std::string, kLayerCount> LayerNames;

// The list the TagManager writes as "tags": the names of the tags 20000 to
// 30000 in identifier order, ending with one empty name.
std::vector<std::string> CollectStoredTags();
// The 32 layer names, for writing and for the type tree.
LayerNames CollectLayerNames();

class TagManager : public GlobalGameManager
{
    VELTO_DECLARE_CLASS(TagManager, GlobalGameManager)
    // "tags" and the 32 layer names. Writing and the type tree take them from
    // the registry; reading applies them to it (ApplyStoredTagsAndLayers).
    VELTO_DECLARE_TRANSFER(TagManager)
public:
    TagManager(BaseAllocator* allocator, int32_t mode);

    // After a read of "tags" and the 32 layer strings: reset the registry, give
    // the stored tags identifiers from 20000 in list order (the trailing empty
    // name included), and name layers 8-31; the stored names of layers 0-7 are
    // ignored, the built-in names stay. Messages name this manager as context.
    void ApplyStoredTagsAndLayers(const std::vector<std::string>& tags, const LayerNames& layers);
};
