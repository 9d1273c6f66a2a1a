#pragma once
// Mesh: the triangle-mesh asset. Vertex channels, an index buffer split into
// submeshes, skinning data, bounds and the collision triangle list. It owns
// one static vertex buffer, filled on demand with the channels passes ask
// for (the set only grows) and refreshed only when an edit marked it dirty.
// Script-facing setters check their input, log a fixed message and leave the
// mesh unchanged on failure. A mesh read from a file is checked before it is
// used: one that does not hold together is logged and emptied. Main thread.

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Filters/Mesh/CompressedMesh.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/GfxDevice/MeshDrawing.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/SimdKernels.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/SerializeTraitsMath.h"
#include "Runtime/Utilities/LinkedList.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class KitConvexMesh;
class KitTriangleMesh;
class Mesh;
class MemoryStream;
class MessageIdentifier;
struct VertexBufferData;

// The physics library's side of a mesh's collision data: the kit's cooking,
// its meshes made from a cooked stream, and their release. Meshes sit below
// physics, so the physics registration installs it; until then a mesh cooks
// nothing and holds no kit mesh. Cooking may run on the loading thread.
class MeshPhysicsCooking
{
public:
    virtual MemoryStream* CreateStream() = 0;
    virtual void DestroyStream(MemoryStream* stream) = 0;
    // The kit's convex or triangle cooking of the arrays into the stream.
    virtual bool Cook(bool convex, const Vector3f* points, uint32_t vertexCount, const uint32_t* triangles,
                      uint32_t triangleCount, uint32_t flags, MemoryStream& stream) = 0;
    // Through the physics SDK; none without one or from a stream that holds
    // no mesh. A triangle mesh may take the stream's buffer (leaving the
    // stream empty): the callers destroy the stream right after.
    virtual KitTriangleMesh* CreateTriangleMesh(MemoryStream& stream) = 0;
    virtual KitConvexMesh* CreateConvexMesh(const MemoryStream& stream) = 0;
    virtual void ReleaseTriangleMesh(KitTriangleMesh* mesh) = 0;
    virtual void ReleaseConvexMesh(KitConvexMesh* mesh) = 0;

protected:
    ~MeshPhysicsCooking() = default;
};
// Null uninstalls.
void SetMeshPhysicsCooking(MeshPhysicsCooking* cooking);
MeshPhysicsCooking* GetMeshPhysicsCooking();

// One submesh: its index range (SubMeshRange, in bytes of m_IndexBuffer) and
// the bounds of the vertices it references. Serialized with its strip flag
// under the name isTriStrip; any non-zero value is a strip.
struct SubMesh : SubMeshRange
{
    AABB localAABB = AABB::zero;

    VELTO_DECLARE_SERIALIZE_NO_PPTR(SubMesh)
};

template <class TransferFunction>
void SubMesh::Transfer(TransferFunction& transfer)
{
    TRANSFER(firstByte);
    TRANSFER(indexCount);
    transfer.TransferWithTypeName(topology, "isTriStrip", "UInt32");
    TRANSFER(triangleCount);
    TRANSFER(firstVertex);
    TRANSFER(vertexCount);
    TRANSFER(localAABB);
}

// BoneInfluence and BoneInfluence2 are the kernels' records
// (Runtime/Math/SimdKernels.h); the four-bone one is stored in meshes as
// "BoneInfluence", 32 bytes, weights then indices.
template <>
struct SerializeTraits<BoneInfluence>
{
    static const char* GetTypeString() { return "BoneInfluence"; }
    template <class TransferFunction>
    static void Transfer(BoneInfluence& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.weight[0], "weight[0]");
        transfer.Transfer(data.weight[1], "weight[1]");
        transfer.Transfer(data.weight[2], "weight[2]");
        transfer.Transfer(data.weight[3], "weight[3]");
        transfer.Transfer(data.boneIndex[0], "boneIndex[0]");
        transfer.Transfer(data.boneIndex[1], "boneIndex[1]");
        transfer.Transfer(data.boneIndex[2], "boneIndex[2]");
        transfer.Transfer(data.boneIndex[3], "boneIndex[3]");
    }
    static constexpr int32_t kStoredSize = -1;
    static constexpr int32_t kMinStoredSize = 32;
    static constexpr bool kMinStoredSizeIsExact = true;
    static constexpr bool kIsBulkCopyable = false;
    static constexpr bool kMayContainReferences = false;
};

// A one-frame renderer that draws a mesh without a component. The mesh tells
// each one in its list when its bounds change and when it is destroyed (the
// node is unlinked first). Nothing creates them yet: the list stays empty
// until an immediate mesh-drawing call exists.
class IntermediateMeshUser
{
public:
    IntermediateMeshUser() : m_MeshNode(this) {}
    virtual ~IntermediateMeshUser() = default;
    IntermediateMeshUser(const IntermediateMeshUser&) = delete;
    IntermediateMeshUser& operator=(const IntermediateMeshUser&) = delete;

    virtual void OnMeshChanged() = 0;
    // The mesh is being destroyed: forget it.
    virtual void OnMeshDeleted() = 0;

    ListNode<IntermediateMeshUser>& GetMeshNode() { return m_MeshNode; }

private:
    ListNode<IntermediateMeshUser> m_MeshNode;
};

class Mesh : public NamedObject, public DrawableMesh
{
    VELTO_DECLARE_CLASS(Mesh, NamedObject)
    VELTO_DECLARE_TRANSFER(Mesh)
public:
    // Vertex counts SetVertices accepts.
    static constexpr int kMaxVertices = 65000;

    // SetSubMeshIndices flags.
    static constexpr int kIndices16Bit = 1;
    static constexpr int kIndicesStrip = 2;
    static constexpr int kRebuildCollisionTriangles = 4;

    // m_MeshUsageFlags bits: cook physics meshes while loading.
    static constexpr int kUsageCookConvex = 2;
    static constexpr int kUsageCookTriangles = 4;

    // GetBoneInfluences kinds.
    static constexpr int kOneBone = 1;
    static constexpr int kTwoBones = 2;
    static constexpr int kFourBones = 4;

    Mesh(BaseAllocator* allocator, int32_t mode);
    // Users hear "OnDidModifyMeshDelete", intermediate renderers forget the
    // mesh, and the vertex buffer goes back to the device.
    ~Mesh() override;

    void AfterLoad(int32_t mode) override;
    // With m_MeshUsageFlags bits 4 and 2: cooks the triangle and convex
    // physics meshes into streams that AfterLoad turns into kit meshes.
    void AfterLoadThreaded() override;
    // The mesh's references are not followed by the unused-asset collection.
    bool SkipInReferenceMarking() const override { return true; }

    // ---- Queries

    int GetVertexCount() const { return int(m_Vertices.size()); }
    int GetSubMeshCount() const override { return int(m_SubMeshes.size()); }
    const SubMeshRange& GetSubMesh(int index) const override { return m_SubMeshes[size_t(index)]; }
    const SubMesh& GetSubMeshFull(int index) const { return m_SubMeshes[size_t(index)]; }
    // Bytes per index: 2 or 4.
    int GetIndexSize() const override { return m_Use16BitIndices ? 2 : 4; }
    bool Uses16BitIndices() const { return m_Use16BitIndices != 0; }
    size_t GetTotalIndexCount() const { return m_IndexBuffer.size() / size_t(GetIndexSize()); }
    const uint8_t* GetSubMeshIndexData(int submesh) const
    {
        return m_IndexBuffer.data() + m_SubMeshes[size_t(submesh)].firstByte;
    }
    const void* GetIndexData() const override { return m_IndexBuffer.data(); }
    const std::vector<uint8_t>& GetIndexBuffer() const { return m_IndexBuffer; }
    // Bit per channel (VertexChannel order): position always, the others when
    // their arrays are not empty.
    uint32_t GetAvailableChannels() const;
    // The largest bone index in any of the four slots of any vertex, counting
    // up from 0; cached until the skin changes.
    int GetMaxBoneIndex();
    // The smallest bone index of any slot (0 without skin), cached with the
    // largest: scripts can set negative ones, which no bone matrix matches.
    int GetMinBoneIndex();

    const std::vector<Vector3f>& GetVertices() const { return m_Vertices; }
    const std::vector<Vector3f>& GetNormals() const { return m_Normals; }
    const std::vector<Vector4f>& GetTangents() const { return m_Tangents; }
    const std::vector<Vector2f>& GetUV() const { return m_UV; }
    const std::vector<Vector2f>& GetUV1() const { return m_UV1; }
    const std::vector<ColorRGBA32>& GetColors() const { return m_Colors; }
    const std::vector<BoneInfluence>& GetSkin() const { return m_Skin; }
    const std::vector<Matrix4x4f>& GetBindPoses() const { return m_BindPose; }
    const AABB& GetBounds() const { return m_LocalAABB; }
    const std::vector<uint32_t>& GetCollisionTriangles() const { return m_CollisionTriangles; }
    int GetCollisionVertexCount() const { return m_CollisionVertexCount; }
    int GetMeshCompression() const { return m_MeshCompression; }
    void SetMeshCompression(int level) { m_MeshCompression = uint8_t(level); }
    int GetMeshUsageFlags() const { return m_MeshUsageFlags; }
    void SetMeshUsageFlags(int flags) { m_MeshUsageFlags = flags; }
    bool IsPhysicsDataStale() const { return m_PhysicsDataStale; }

    // ---- Physics meshes
    //
    // Flags are transform scale kinds: 2 or 4 transform the points by the
    // matrix's 3x3 part, 8 flips the normals; callers without a transform pass 1.

    // Cooks the collision data into the stream; false (nothing useful
    // written) with fewer than 3 collision indices, no collision vertices,
    // or collision data the kit refuses.
    bool CookPhysicsMesh(bool convex, const Matrix4x4f& matrix, int flags, MemoryStream& stream) const;
    // A new kit mesh (a KitConvexMesh when convex, else a KitTriangleMesh)
    // or none; the caller owns it and releases it through the physics SDK.
    void* CreatePhysicsMesh(bool convex, const Matrix4x4f& matrix, int flags) const;
    // The mesh's own unscaled kit meshes, made on first request and kept
    // until the mesh goes; none while cooking fails.
    KitConvexMesh* GetConvexPhysicsMesh();
    KitTriangleMesh* GetTrianglePhysicsMesh();
    // The physics SDK went first and freed this kit mesh: the mesh lets go of
    // it (without releasing it) and makes a new one on the next request.
    void ForgetPhysicsMesh(const void* kitMesh);

    // ---- Triangles (read at the mesh's own index width)

    // Clears `out` and appends the submesh's triangle list (a strip is
    // converted). False, logged, for a submesh index out of range.
    bool GetTriangles(std::vector<uint32_t>& out, int submesh) const;
    // Clears `out` and appends every submesh's triangles; the submesh count.
    int GetAllTriangles(std::vector<uint32_t>& out) const;
    // A strip submesh's raw indices; empty for a list.
    bool GetTriangleStrip(std::vector<uint32_t>& out, int submesh) const;
    // Triangle n of GetAllTriangles; false (out unchanged) past the end.
    bool GetTriangleIndices(int n, uint32_t out[3]) const;

    // ---- Edits

    bool SetVertices(const Vector3f* points, int count);
    bool SetNormals(const Vector3f* normals, int count);
    bool SetTangents(const Vector4f* tangents, int count);
    bool SetUV(const Vector2f* uv, int count);
    bool SetUV1(const Vector2f* uv, int count);
    bool SetColors(const ColorRGBAf* colors, int count);
    bool SetBoneWeights(const BoneInfluence* weights, int count);
    void SetBindPoses(const Matrix4x4f* poses, int count);

    // Flags kIndices16Bit, kIndicesStrip, kRebuildCollisionTriangles.
    bool SetSubMeshIndices(const void* source, int count, int submesh, int flags);
    void SetSubMeshCount(int count);
    // 32-bit indices; rebuilds the collision triangles.
    bool SetTriangles(const uint32_t* indices, int count, int submesh, bool strip);
    // 16-bit indices (text meshes); rebuilds the collision triangles.
    bool SetTriangles16(const uint16_t* indices, int count, int submesh, bool strip);

    void RecalculateBounds();
    void SetBounds(const AABB& bounds);
    void RecalculateNormals();
    // Bounds, then every non-empty list submesh becomes one strip where the
    // stripifier manages a single one.
    void Optimize();
    // One empty submesh, 16-bit indices, every channel and the collision data
    // empty; bind poses and bounds stay.
    void Clear();
    // The collision list from GetAllTriangles and its vertex count.
    void RecalculateCollisionTriangles();

    // ORs into the sticky dirty flags and tells the users "OnDidModifyMesh".
    void SetChannelsDirty(bool vertices, bool indices);

    // ---- Skinning

    // Kind 1: one bone index per vertex (int32); kind 2: BoneInfluence2 per
    // vertex; kind 4: the skin itself. Null without skin or for other kinds.
    const void* GetBoneInfluences(int kind);
    void ClearSkinCache();

    // ---- Drawing

    // The vertex buffer holding `requested` (VertexChannel bits) and what it
    // held before, uploaded when something changed; `missing` gets the
    // requested channels the mesh lacks. Null without indices or without a
    // graphics device.
    VBO* PrepareVBO(uint32_t requested, uint32_t& missing) override;
    VBO* GetVBO() const { return m_VBO; }
    // The record a vertex buffer is filled from: the channels of `wanted` the
    // mesh can give (white colours, uv1 from uv0, as PrepareVBO fills its own
    // buffer) and the index data. Returns the wanted channels it lacks.
    uint32_t FillVertexBufferData(uint32_t wanted, VertexBufferData& data);

    // Fills this mesh from `source` placed by `matrix` (normals and tangents
    // by the inverse transpose); bind poses are not copied.
    void CopyTransformed(const Mesh& source, const Matrix4x4f& matrix);

    // ---- Users

    // Renderers and colliders drawing or cooking this mesh join here (a node
    // whose data is the user object) to hear its messages.
    List<Object>& GetObjectUsers() { return m_ObjectUsers; }
    List<IntermediateMeshUser>& GetIntermediateUsers() { return m_IntermediateUsers; }

    // Why a loaded mesh cannot be used (empty when it can): a channel that is
    // not one entry per vertex, an index buffer of partial indices, a submesh
    // outside it, an index or collision index past the vertices, a negative
    // bone index.
    std::string CheckLoadedData() const;

private:
    friend class CompressedMesh;
    friend class MeshCombiner;

    uint32_t GetIndex(size_t index) const;
    void RecalculateSubMeshVertexRange(int submesh);
    void RecalculateSubMeshBounds(int submesh);
    void NotifyUsers(const MessageIdentifier& message);
    void NotifyBoundsChanged();
    // Only while a physics mesh exists (its cooking belongs to mesh colliders).
    void MarkPhysicsDataStale();
    template <class TransferFunction>
    void TransferChannels(TransferFunction& transfer);
    // After reading: decompress when stored compressed, then check; a mesh
    // that fails is logged and emptied.
    void FinishRead(CompressedMesh& compressed);

    uint8_t m_MeshCompression = 0;
    int32_t m_Use16BitIndices = 1;
    int32_t m_MeshUsageFlags = 0;
    std::vector<uint8_t> m_IndexBuffer;
    std::vector<SubMesh> m_SubMeshes;
    std::vector<Matrix4x4f> m_BindPose;
    std::vector<Vector3f> m_Vertices;
    std::vector<BoneInfluence> m_Skin;
    std::vector<Vector2f> m_UV;
    std::vector<Vector2f> m_UV1;
    std::vector<ColorRGBA32> m_Colors;
    std::vector<Vector3f> m_Normals;
    std::vector<Vector4f> m_Tangents;
    AABB m_LocalAABB = AABB::zero;
    std::vector<uint32_t> m_CollisionTriangles;
    int32_t m_CollisionVertexCount = 0;

    VBO* m_VBO = nullptr;
    uint32_t m_ChannelsInVBO = 0;
    uint32_t m_MissingChannels = 0;
    bool m_VerticesDirty = true;
    bool m_IndicesDirty = true;

    std::vector<int32_t> m_CachedBones1;
    std::vector<BoneInfluence2> m_CachedBones2;
    int m_MaxBoneIndex = -1;
    int m_MinBoneIndex = 0;

    List<Object> m_ObjectUsers;
    List<IntermediateMeshUser> m_IntermediateUsers;

    // The physics meshes mesh colliders cook from the collision data; empty
    // until they do, and the stale flag is only set while one exists. The
    // streams live only between the loading thread and AfterLoad.
    KitConvexMesh* m_ConvexPhysicsMesh = nullptr;
    KitTriangleMesh* m_TrianglePhysicsMesh = nullptr;
    MemoryStream* m_ConvexPhysicsStream = nullptr;
    MemoryStream* m_TrianglePhysicsStream = nullptr;
    bool m_PhysicsDataStale = false;
};
