#pragma once
// PVSData: a level's precomputed visibility, decoded from the scene's stored
// stream once after load. Space is split into viewer cells by a tree; a bit
// matrix says which targets each cell sees; static renderers are targets by
// their object index, and a second tree maps any box to the targets whose
// regions it overlaps. The whole record is one allocation sized from the
// stream's header, and queries neither allocate nor recurse unboundedly.
//
// The stream comes from level files and bundles: every count is checked
// against the bits the stream holds, the decoded size is capped, and trees
// whose links leave the node range, form cycles or nest too deeply are
// refused, as is any version but 5.

#include "Runtime/Math/Vector3.h"

#include <cstddef>
#include <cstdint>
#include <memory>

struct PVSTreeNode
{
    // Low 30 bits: the first child; top 2 bits: the axis, both set for a leaf.
    uint32_t first;
    // The second child, or the leaf's index.
    uint32_t second;
    float split;

    static constexpr uint32_t kLeafBits = 0xC0000000u;
    bool IsLeaf() const { return (first & kLeafBits) == kLeafBits; }
    uint32_t Axis() const { return first >> 30; }
    uint32_t FirstChild() const { return first & ~kLeafBits; }
};

struct PVSData
{
    static constexpr uint32_t kVersion = 5;
    static constexpr size_t kMaxDecodedSize = 64u * 1024u * 1024u;
    static constexpr uint32_t kMaxSymbolTreeNodes = 512;
    static constexpr int kMaxTargetTreeDepth = 1024;

    uint32_t matrixWidth;
    uint32_t matrixHeight;
    uint32_t objectCount;
    uint32_t cellCount;
    uint32_t idCount;
    uint32_t cellTreeNodeCount;
    uint32_t targetTreeNodeCount;
    Vector3f boundsMin;
    Vector3f boundsMax;
    int32_t* cellTable;
    int32_t* objectTable;
    PVSTreeNode* cellTree;
    PVSTreeNode* targetTree;
    uint32_t* ids;
    uint8_t* matrix;

    // Bytes the decoded record needs; the header part alone when the header
    // is refused.
    static size_t GetSize(const uint8_t* stream, size_t length);
    // Fills `record`, a block of `blockSize` bytes; false when refused.
    static bool Decode(PVSData& record, size_t blockSize, const uint8_t* stream, size_t length);

    // -1 outside the bounds or without a cell tree.
    int32_t FindCell(const Vector3f& position) const;
    bool IsVisible(int32_t objectIndex, int32_t cell) const;
    // Out-of-range cells see every object.
    size_t CountVisibleObjects(int32_t cell) const;
    // Writes the selected IDs in object order; returns how many.
    size_t GetVisibleObjects(int32_t cell, uint32_t* out) const;
    bool IsBoxVisible(int32_t cell, const Vector3f& minimum, const Vector3f& maximum) const;

private:
    bool IsTargetVisible(uint32_t node, int32_t cell, const Vector3f& centre, const Vector3f& extent, int depth) const;
};

struct PVSDataDeleter
{
    void operator()(PVSData* data) const;
};
typedef std::unique_ptr<PVSData, PVSDataDeleter> PVSDataPtr;

// The decoded stream, or null when it is refused.
PVSDataPtr DecodePVSData(const uint8_t* stream, size_t length);
