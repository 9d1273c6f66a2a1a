#pragma once
// The meshes library registered with the object model started, a recording
// device current, and two recording users of a mesh: an object that logs the
// mesh messages it receives and an intermediate renderer that logs its calls.

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Tests/GfxDevice/TestGfxDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

constexpr int32_t kMeshUserClassID = 166;

class MeshUser final : public NamedObject
{
    VELTO_DECLARE_CLASS_WITH_ID(MeshUser, NamedObject, kMeshUserClassID, false)
    VELTO_DECLARE_TRANSFER(MeshUser)
public:
    MeshUser(BaseAllocator* allocator, int32_t mode) : NamedObject(allocator, mode), node(this) {}
    static void PostInitializeClass();

    void DidModify() { messages.push_back("OnDidModifyMesh"); }
    void DidModifyBounds() { messages.push_back("OnDidModifyMeshBounds"); }
    void DidDelete() { messages.push_back("OnDidModifyMeshDelete"); }

    ListNode<Object> node;
    std::vector<std::string> messages;
};

class RecordingIntermediateRenderer final : public IntermediateMeshUser
{
public:
    explicit RecordingIntermediateRenderer(Mesh* drawn) : mesh(drawn) {}
    void OnMeshChanged() override { calls.push_back("OnMeshChanged"); }
    void OnMeshDeleted() override
    {
        calls.push_back("OnMeshDeleted");
        mesh = nullptr;
    }
    Mesh* mesh;
    std::vector<std::string> calls;
};

// A mesh's stored form with every field open, written in the class's field
// order: streams a Mesh refuses (or a plain mesh's exact bytes) are made
// from it.
struct MeshImage
{
    std::string name;
    int32_t use16BitIndices = 1;
    std::vector<SubMesh> subMeshes = std::vector<SubMesh>(1);
    uint8_t compression = 0;
    std::vector<uint8_t> indexBuffer;
    std::vector<Vector3f> vertices;
    std::vector<BoneInfluence> skin;
    std::vector<Matrix4x4f> bindPose;
    std::vector<Vector2f> uv;
    std::vector<Vector2f> uv1;
    std::vector<Vector4f> tangents;
    std::vector<Vector3f> normals;
    CompressedMesh compressed;
    AABB localAABB = AABB::zero;
    std::vector<ColorRGBA32> colors;
    std::vector<uint32_t> collisionTriangles;
    int32_t collisionVertexCount = 0;
    int32_t meshUsageFlags = 0;

    // A unit quad: four vertices, one submesh of the 16-bit triangles
    // (0, 1, 2), (2, 1, 3).
    static MeshImage Quad();
    std::vector<uint8_t> Write();
};

class MeshFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A live mesh, destroyed in TearDown unless the test destroyed it.
    Mesh* NewMesh();
    void DestroyMesh(Mesh* mesh);
    // Four vertices of a unit square in z = 0 with one list submesh of two
    // triangles (0, 1, 2), (2, 1, 3).
    Mesh* NewQuad();
    MeshUser* NewUser(Mesh& mesh);
    // A new mesh read from `bytes` (the read pass only).
    Mesh* ReadMesh(const std::vector<uint8_t>& bytes);

    // What a mesh holds, as its serialized stream.
    static std::vector<uint8_t> Snapshot(Mesh& mesh);
    static TestDeviceVBO* VBOOf(const Mesh& mesh) { return static_cast<TestDeviceVBO*>(mesh.GetVBO()); }

    TestGfxDevice device;
    std::vector<int32_t> m_Objects;
};
