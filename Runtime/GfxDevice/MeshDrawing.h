#pragma once
// What drawing and batching need of meshes and renderers. The mesh and
// renderer classes live in higher libraries and implement these small
// interfaces; the mesh renderer's registration installs its multi-draw.
// Sub-mesh ranges come from mesh data that loading has checked: they are
// trusted here.

#include "Runtime/Math/Matrix4x4.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

class ChannelAssigns;
class VBO;

// One sub-mesh's part of the mesh's index and vertex data.
struct SubMeshRange
{
    uint32_t firstByte = 0;
    uint32_t indexCount = 0;
    // 0 a triangle list, anything else one triangle strip.
    int32_t topology = 0;
    uint32_t triangleCount = 0;
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;

    bool IsStrip() const { return topology != 0; }
};

class DrawableMesh
{
public:
    virtual ~DrawableMesh() = default;
    // The vertex buffer holding the channels of `channelMask` (bit c for
    // channel c), made or refreshed as needed; `missingChannels` gets the
    // requested channels the mesh lacks. Null when the mesh has none.
    virtual VBO* PrepareVBO(uint32_t channelMask, uint32_t& missingChannels) = 0;
    virtual int GetSubMeshCount() const = 0;
    virtual const SubMeshRange& GetSubMesh(int index) const = 0;
    // All sub-meshes' indices, GetIndexSize bytes each; a sub-mesh's start
    // at its firstByte.
    virtual const void* GetIndexData() const = 0;
    // 2 or 4 (a mesh read from a file may have 32-bit indices).
    virtual int GetIndexSize() const = 0;
};

// Index i of index data `indexSize` bytes wide (2 or 4).
inline uint32_t ReadMeshIndex(const void* indices, int indexSize, size_t i)
{
    const auto* bytes = static_cast<const uint8_t*>(indices) + i * size_t(indexSize);
    if (indexSize == 4)
    {
        uint32_t value;
        std::memcpy(&value, bytes, sizeof(value));
        return value;
    }
    uint16_t value;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

// The renderer-type flag of mesh renderers, the only ones batched.
constexpr int kRendererTypeMesh = 1;

class BatchableRenderer
{
public:
    virtual ~BatchableRenderer() = default;
    virtual int GetRendererType() const = 0;
    // Draws one sub-mesh with the object matrix already set.
    virtual void DrawSubMesh(int subMeshIndex, const ChannelAssigns& channels) = 0;
};

// One queued draw of the batch renderer.
struct BatchInstance
{
    Matrix4x4f matrix;
    BatchableRenderer* renderer = nullptr;
    int subMeshIndex = 0;
    // The transform's scale kind: 2 uniform, 4 non-uniform, 8 mirrored.
    int transformType = 0;
};

// The mesh renderer's multi-draw: draws the instances (all mesh renderers)
// with as few draw calls as it can.
using RenderMultipleFunction = void (*)(const BatchInstance* instances, size_t count, const ChannelAssigns& channels);
// Null removes it: several queued draws are then drawn one by one.
void SetRenderMultipleFunction(RenderMultipleFunction function);
RenderMultipleFunction GetRenderMultipleFunction();
