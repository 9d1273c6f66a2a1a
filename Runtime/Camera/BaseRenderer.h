#pragma once
// BaseRenderer: what every drawable implements (the renderer components and
// intermediate renderers), with the scene node through which the culling
// scene lists it. A renderer that some camera sees owns a VisibleNode, a
// pooled record with its world matrix and bounds that the render loops read;
// it is refreshed only when flags 4 (transform) or 8 (bounds) mark it, so a
// second camera in the same frame only stamps it. Main thread only.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/LinkedList.h"

#include <cstdint>

class BaseRenderer;
class ChannelAssigns;
class Quaternionf;
namespace Velto
{
class Component;
class Material;
} // namespace Velto

enum VisibleNodeFlags : uint16_t
{
    // The renderer left the scene: no OnBecameInvisible, and render loops
    // skip the record until it goes back to the pool.
    kVisibleNodeRemoved = 2,
    kVisibleNodeTransformDirty = 4,
    kVisibleNodeBoundsDirty = 8,
};

struct SceneNode;

struct VisibleNode
{
    Matrix4x4f worldMatrix;
    float inverseScale = 1.0f;
    AABB localAABB;
    SceneNode* node = nullptr;
    uint16_t flags = 0;
    // The culling frame of the last camera that saw it; compared for
    // inequality only, so the 16-bit wrap does no harm.
    int16_t frame = 0;
    int16_t wantsWillRenderObject = 0;
    int16_t transformType = 0;

    bool IsRemoved() const { return (flags & kVisibleNodeRemoved) != 0; }
};

struct SceneNode
{
    AABB worldAABB;
    VisibleNode* visibleNode = nullptr;
    BaseRenderer* renderer = nullptr;
    int32_t layer = 0;
    ListNode<SceneNode> link;
    // Position in the scene's visibility object array while static, else -1.
    int32_t pvsIndex = -1;

    SceneNode() : link(this) {}
};

class BaseRenderer
{
public:
    explicit BaseRenderer(uint8_t rendererType) : m_RendererType(rendererType) { m_SceneNode.renderer = this; }
    BaseRenderer(const BaseRenderer&) = delete;
    BaseRenderer& operator=(const BaseRenderer&) = delete;

    // Leaves the scene quietly (no notification: the object is going).
    virtual ~BaseRenderer();
    virtual void Render(int32_t subsetIndex, const ChannelAssigns& channels) = 0;
    virtual bool ApplyCustomProperties(int32_t /*materialIndex*/) { return false; }
    virtual void GetWorldPositionAndRotation(Vector3f& position, Quaternionf& rotation) const = 0;
    virtual void GetWorldMatrixAndInverse(Matrix4x4f& matrix, Matrix4x4f& inverse) const = 0;
    virtual void GetWorldMatrix(Matrix4x4f& matrix) const = 0;
    virtual void GetWorldAABB(AABB& box) const = 0;
    virtual void GetLocalAABB(AABB& box) const = 0;
    virtual void UpdateVisibleNode(VisibleNode& node, uint32_t flags) = 0;
    virtual void OnBecameVisible() {}
    virtual void OnBecameInvisible() {}
    virtual int32_t GetLayer() const = 0;
    virtual int32_t GetMaterialCount() const = 0;
    virtual PPtr<Velto::Material> GetMaterial(int32_t index) const = 0;
    virtual int32_t GetSubsetIndex(int32_t index) const { return index; }
    virtual int32_t GetStaticBatchIndex() const { return 0; }
    // The component that receives "OnWillRenderObject" for this renderer;
    // none for intermediate renderers.
    virtual Velto::Component* GetMessageReceiver() { return nullptr; }

    // -1 or below 256; anything else logs and stores "none".
    void SetLightmapIndex(int32_t index);
    // The stored byte, 255 read as -1.
    int32_t GetLightmapIndex() const { return m_LightmapIndex == 255 ? -1 : m_LightmapIndex; }
    bool IsLightmapped() const { return m_LightmapIndex < 254; }
    bool IsVisible() const { return m_SceneNode.visibleNode != nullptr; }
    bool IsInScene() const { return m_SceneNode.link.IsInList(); }
    // Leaves the culling scene; a renderer some camera saw is told it is
    // invisible once.
    void RemoveFromScene();

    SceneNode& GetSceneNode() { return m_SceneNode; }
    const SceneNode& GetSceneNode() const { return m_SceneNode; }
    uint8_t GetRendererType() const { return m_RendererType; }
    const Vector4f& GetLightmapTilingOffset() const { return m_LightmapTilingOffset; }
    void SetLightmapTilingOffset(const Vector4f& value) { m_LightmapTilingOffset = value; }
    bool GetCastShadows() const { return m_CastShadows; }
    void SetCastShadows(bool value) { m_CastShadows = value; }
    bool GetReceiveShadows() const { return m_ReceiveShadows; }
    void SetReceiveShadows(bool value) { m_ReceiveShadows = value; }

protected:
    SceneNode m_SceneNode;
    Vector4f m_LightmapTilingOffset{1.0f, 1.0f, 0.0f, 0.0f};
    uint8_t m_RendererType;
    uint8_t m_LightmapIndex = 255;
    bool m_CastShadows = true;
    bool m_ReceiveShadows = true;
};
