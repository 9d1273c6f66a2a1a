/*
 * Builds the setting a mesh test runs in and the byte streams it feeds to a mesh. SetUp makes the
 * recording device current, then starts the object model with the mesh classes and MeshUser;
 * TearDown destroys whatever the test left alive. The fixture remembers objects by instance ID,
 * not by pointer, so one that is already gone is just not found. Snapshot serializes a live mesh,
 * while MeshImage writes a stream from plain fields, so ReadMesh can be given states chosen field
 * by field.
 */
#include "Tests/Filters/MeshTestSupport.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Filters/MeshRegistration.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Common/ObjectStream.h"

#include "Runtime/Serialize/BlockMemoryCacher.h"

#include <algorithm>
#include <cstring>

VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(MeshUser, nullptr, &MeshUser::PostInitializeClass, nullptr)
VELTO_IMPLEMENT_TRANSFER(MeshUser)

template <class TransferFunction>
void MeshUser::Transfer(TransferFunction&)
{
}

void MeshUser::PostInitializeClass()
{
    // Each handler appends one name to the receiving object's log, so a test can compare both
    // which messages came and in what order.
    RegisterMessageHandler<MeshUser, &MeshUser::DidModify>(kOnDidModifyMesh);
    RegisterMessageHandler<MeshUser, &MeshUser::DidModifyBounds>(kOnDidModifyMeshBounds);
    RegisterMessageHandler<MeshUser, &MeshUser::DidDelete>(kOnDidModifyMeshDelete);
}

namespace
{
void DeclareMeshTestClasses()
{
    MeshUser::DeclareClass();
}
} // namespace

void MeshFixture::SetUp()
{
    // The device has to be current before a mesh is created: a mesh made without one has no VBO.
    SetGfxDevice(&device);
    StartObjectModelForTests(&RegisterMeshClasses, &DeclareMeshTestClasses);
}

void MeshFixture::TearDown()
{
    // The lookup gives null for an object the test destroyed by other means than DestroyMesh, and
    // such an ID is skipped.
    for (int32_t instanceID : m_Objects)
        if (Object* object = Object::LookupInstanceID(instanceID))
            Object::Destroy(object);
    m_Objects.clear();
    // The device goes last, because destroying a mesh also deletes its VBO on the device.
    SetGfxDevice(nullptr);
}

Mesh* MeshFixture::NewMesh()
{
    Mesh* mesh = static_cast<Mesh*>(Object::CreateByClassID(CLASS_Mesh, 0, nullptr, kCreateObjectDefault));
    m_Objects.push_back(mesh->GetInstanceID());
    return mesh;
}

void MeshFixture::DestroyMesh(Mesh* mesh)
{
    // The ID is taken off the list while the mesh still exists, since it cannot be asked for its
    // ID afterwards.
    m_Objects.erase(std::remove(m_Objects.begin(), m_Objects.end(), mesh->GetInstanceID()), m_Objects.end());
    Object::Destroy(mesh);
}

Mesh* MeshFixture::NewQuad()
{
    Mesh* mesh = NewMesh();
    const Vector3f points[] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 1, 0)};
    // Both triangles wind the same way and face +z; they share the edge between vertices 1 and 2.
    const uint32_t indices[] = {0, 1, 2, 2, 1, 3};
    EXPECT_TRUE(mesh->SetVertices(points, 4));
    EXPECT_TRUE(mesh->SetTriangles(indices, 6, 0, false));
    return mesh;
}

MeshUser* MeshFixture::NewUser(Mesh& mesh)
{
    MeshUser* user =
        static_cast<MeshUser*>(Object::CreateByClassID(kMeshUserClassID, 0, nullptr, kCreateObjectDefault));
    m_Objects.push_back(user->GetInstanceID());
    // The mesh reaches its users through this list, so linking the node is what makes the user
    // hear messages.
    mesh.GetObjectUsers().PushBack(user->node);
    return user;
}

std::vector<uint8_t> MeshFixture::Snapshot(Mesh& mesh)
{
    return WriteObject(mesh);
}

Mesh* MeshFixture::ReadMesh(const std::vector<uint8_t>& bytes)
{
    Mesh* mesh = NewMesh();
    ReadObject(*mesh, bytes);
    return mesh;
}

MeshImage MeshImage::Quad()
{
    MeshImage image;
    image.vertices = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 1, 0)};
    const uint16_t indices[] = {0, 1, 2, 2, 1, 3};
    image.indexBuffer.resize(sizeof(indices));
    std::memcpy(image.indexBuffer.data(), indices, sizeof(indices));
    // A default image already holds one submesh, so index 0 exists.
    SubMesh& sub = image.subMeshes[0];
    sub.indexCount = 6;
    sub.triangleCount = 2;
    sub.vertexCount = 4;
    sub.localAABB.FromMinMax(Vector3f(0, 0, 0), Vector3f(1, 1, 0));
    image.localAABB = sub.localAABB;
    return image;
}

namespace
{
// The order of the calls is the layout of the stream and has to match the order in which the mesh
// reads. The first two Align calls follow the name, whose length varies, and the one-byte
// compression field.
template <class Writer>
void WriteImageFields(MeshImage& image, Writer& transfer)
{
    transfer.Transfer(image.name, "m_Name");
    transfer.Align();
    transfer.Transfer(image.use16BitIndices, "m_Use16BitIndices");
    transfer.Transfer(image.subMeshes, "m_SubMeshes");
    transfer.Transfer(image.compression, "m_MeshCompression");
    transfer.Align();
    transfer.Transfer(image.indexBuffer, "m_IndexBuffer");
    transfer.Transfer(image.vertices, "m_Vertices");
    transfer.Transfer(image.skin, "m_Skin");
    transfer.Transfer(image.bindPose, "m_BindPose");
    transfer.Transfer(image.uv, "m_UV");
    transfer.Transfer(image.uv1, "m_UV1");
    transfer.Transfer(image.tangents, "m_Tangents");
    transfer.Transfer(image.normals, "m_Normals");
    transfer.Align();
    transfer.Transfer(image.compressed, "m_CompressedMesh");
    transfer.Transfer(image.localAABB, "m_LocalAABB");
    transfer.Transfer(image.colors, "m_Colors");
    transfer.Transfer(image.collisionTriangles, "m_CollisionTriangles");
    transfer.Transfer(image.collisionVertexCount, "m_CollisionVertexCount");
    transfer.Transfer(image.meshUsageFlags, "m_MeshUsageFlags");
}
} // namespace

std::vector<uint8_t> MeshImage::Write()
{
    BlockMemoryCacher cache;
    BinaryWriter writer(0, -2);
    writer.GetCacheWriter().Init(cache);
    WriteImageFields(*this, writer);
    // Finish comes before the size is taken, so that the cache holds everything written when it is
    // copied out.
    writer.GetCacheWriter().Finish();
    std::vector<uint8_t> bytes(cache.GetSize());
    cache.ReadDirect(bytes.data(), 0, bytes.size());
    return bytes;
}
