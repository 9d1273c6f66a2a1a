#include "Tests/Filters/MeshTestSupport.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Filters/MeshRegistration.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Common/ObjectStream.h"

#include <algorithm>

VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(MeshUser, nullptr, &MeshUser::PostInitializeClass, nullptr)
VELTO_IMPLEMENT_TRANSFER(MeshUser)

template <class TransferFunction>
void MeshUser::Transfer(TransferFunction&)
{
}

void MeshUser::PostInitializeClass()
{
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
    SetGfxDevice(&device);
    StartObjectModelForTests(&RegisterMeshClasses, &DeclareMeshTestClasses);
}

void MeshFixture::TearDown()
{
    for (int32_t instanceID : m_Objects)
        if (Object* object = Object::LookupInstanceID(instanceID))
            Object::Destroy(object);
    m_Objects.clear();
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
    m_Objects.erase(std::remove(m_Objects.begin(), m_Objects.end(), mesh->GetInstanceID()), m_Objects.end());
    Object::Destroy(mesh);
}

Mesh* MeshFixture::NewQuad()
{
    Mesh* mesh = NewMesh();
    const Vector3f points[] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 1, 0)};
    const uint32_t indices[] = {0, 1, 2, 2, 1, 3};
    EXPECT_TRUE(mesh->SetVertices(points, 4));
    EXPECT_TRUE(mesh->SetTriangles(indices, 6, 0, false));
    return mesh;
}

MeshUser* MeshFixture::NewUser(Mesh& mesh)
{
    MeshUser* user = static_cast<MeshUser*>(Object::CreateByClassID(kMeshUserClassID, 0, nullptr, kCreateObjectDefault));
    m_Objects.push_back(user->GetInstanceID());
    mesh.GetObjectUsers().PushBack(user->node);
    return user;
}

std::vector<uint8_t> MeshFixture::Snapshot(Mesh& mesh)
{
    return WriteObject(mesh);
}
