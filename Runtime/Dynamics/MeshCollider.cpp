/*
 * Turns a Mesh into a collision shape, either over the kit mesh the Mesh holds or over a private
 * one cooked for this collider. CreateShape picks the kit mesh and CreateShapeFromKitMesh wraps it
 * in a shape; the setters, AfterLoad and scale changes lead back to CreateShape. Cleanup undoes
 * both steps, while Recreate swaps the shape and keeps the kit mesh. m_UsesSharedKitMesh tells who
 * releases the kit mesh, so the old shape must go before that flag changes.
 */
#include "Runtime/Dynamics/MeshCollider.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Dynamics/MemoryStream.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions.h"

VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(MeshCollider, nullptr, &MeshCollider::PostInitializeClass, nullptr)
VELTO_IMPLEMENT_TRANSFER(MeshCollider)

namespace
{
// The kit's side of mesh cooking, as the meshes see it.
class KitMeshCooking final : public MeshPhysicsCooking
{
public:
    MemoryStream* CreateStream() override { return new MemoryStream(); }
    void DestroyStream(MemoryStream* stream) override { delete stream; }
    bool Cook(bool convex, const Vector3f* points, uint32_t vertexCount, const uint32_t* triangles,
              uint32_t triangleCount, uint32_t flags, MemoryStream& stream) override
    {
        KitCookDesc desc;
        desc.points = points;
        desc.numVertices = vertexCount;
        desc.triangles = triangles;
        desc.numTriangles = triangleCount;
        desc.flags = flags;
        return convex ? KitCookConvexMesh(desc, stream) : KitCookTriangleMesh(desc, stream);
    }
    KitTriangleMesh* CreateTriangleMesh(MemoryStream& stream) override
    {
        KitSDK* sdk = GetPhysicsSDK();
        return sdk ? sdk->adoptTriangleMesh(stream) : nullptr;
    }
    KitConvexMesh* CreateConvexMesh(const MemoryStream& stream) override
    {
        KitSDK* sdk = GetPhysicsSDK();
        return sdk ? sdk->createConvexMesh(stream) : nullptr;
    }
    void ReleaseTriangleMesh(KitTriangleMesh* mesh) override
    {
        if (KitSDK* sdk = GetPhysicsSDK(); sdk && mesh)
            sdk->releaseTriangleMesh(*mesh);
    }
    void ReleaseConvexMesh(KitConvexMesh* mesh) override
    {
        if (KitSDK* sdk = GetPhysicsSDK(); sdk && mesh)
            sdk->releaseConvexMesh(*mesh);
    }
};
} // namespace

void InstallMeshPhysicsCooking()
{
    // A static, because SetMeshPhysicsCooking is handed its address and the object must outlive
    // this call. It has no state, so installing it twice changes nothing.
    static KitMeshCooking cooking;
    SetMeshPhysicsCooking(&cooking);
}

template <class TransferFunction>
void MeshCollider::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    TRANSFER(m_SmoothSphereCollisions);
    TRANSFER(m_Convex);
    // Pads after the two flags so that the mesh reference starts aligned; the order of these calls
    // is the stored layout.
    transfer.Align();
    TRANSFER(m_Mesh);
}

void MeshCollider::PostInitializeClass()
{
    // On this message the collider unlinks its node and drops its shape, but m_Mesh keeps its
    // reference.
    RegisterMessageHandler<MeshCollider, &MeshCollider::Cleanup>(kOnDidModifyMeshDelete);
}

MeshCollider::MeshCollider(BaseAllocator* allocator, int32_t mode) : Collider(allocator, mode), m_MeshNode(this)
{
}

MeshCollider::~MeshCollider()
{
    // Must run here: the base destructor could no longer reach this class's override or its
    // members, and a private kit mesh would be lost.
    MeshCollider::Cleanup();
}

void MeshCollider::ResetToDefaults()
{
    Collider::ResetToDefaults();
    Velto::GameObject* gameObject = GetGameObject();
    const MeshFilter* filter = gameObject ? gameObject->QueryComponent<MeshFilter>() : nullptr;
    // The filter's mesh is only a default: a mesh already assigned is kept.
    if (filter && m_Mesh.GetInstanceID() == 0)
    {
        const PPtr<Mesh> mesh = filter->GetSharedMesh();
        if (mesh != m_Mesh)
        {
            m_Mesh = mesh;
            if (IsActive())
                CreateShape(nullptr);
        }
    }
    m_SmoothSphereCollisions = false;
    m_Convex = false;
}

void* MeshCollider::GetKitMesh() const
{
    if (!m_Shape)
        return nullptr;
    const KitShapeDesc& desc = m_Shape->desc();
    // The type comes from the shape, not from m_Convex, which SetConvex and loading change while
    // the old shape still exists.
    return desc.type == kKitConvexMeshShape ? static_cast<void*>(desc.convexMesh)
                                            : static_cast<void*>(desc.triangleMesh);
}

void MeshCollider::ReleasePrivateKitMesh(void* kitMesh, bool convex) const
{
    if (m_UsesSharedKitMesh || !kitMesh)
        return;
    KitSDK* sdk = GetPhysicsSDK();
    if (!sdk)
        return;
    if (convex)
        sdk->releaseConvexMesh(*static_cast<KitConvexMesh*>(kitMesh));
    else
        sdk->releaseTriangleMesh(*static_cast<KitTriangleMesh*>(kitMesh));
}

void MeshCollider::CreateShape(Rigidbody* ignoreBody)
{
    // Must come before m_UsesSharedKitMesh is set below. When a scale goes from 2 back to 1, the
    // flag is still false here, so the private mesh is released; set to true first, it would leak.
    if (m_Shape)
        Cleanup();
    Mesh* mesh = m_Mesh.Get();
    if (!mesh)
    {
        m_MeshInUse = 0;
        return;
    }
    // Recorded before the checks below, so a mesh too small for a shape (under three indices)
    // still counts as in use and SetSharedMesh does not try it again.
    m_MeshInUse = mesh->GetInstanceID();
    // Without a physics manager there is nowhere to put a shape, so nothing is cooked.
    if (mesh->GetCollisionTriangles().size() <= 2 || mesh->GetVertexCount() == 0 || !PhysicsAvailable())
        return;

    Matrix4x4f scale = Matrix4x4f::identity;
    const Transform* transform = GetTransform();
    const int32_t scaleKind = transform ? transform->GetScaleMatrix(scale) : int32_t(kNoScaleTransform);
    void* kitMesh = nullptr;
    // The shared kit mesh has no scale in it and, when stale, has the old geometry; either case
    // needs a private cook.
    if ((scaleKind & (kUniformScaleTransform | kNonUniformScaleTransform)) || mesh->IsPhysicsDataStale())
    {
        m_UsesSharedKitMesh = false;
        kitMesh = mesh->CreatePhysicsMesh(m_Convex, scale, scaleKind);
    }
    else
    {
        m_UsesSharedKitMesh = true;
        kitMesh = m_Convex ? static_cast<void*>(mesh->GetConvexPhysicsMesh())
                           : static_cast<void*>(mesh->GetTrianglePhysicsMesh());
    }
    if (!kitMesh)
        return;
    // If the last attempt made no shape, Cleanup was skipped above and the node may still be in
    // the former mesh's list.
    m_MeshNode.RemoveFromList();
    mesh->GetObjectUsers().PushBack(m_MeshNode);
    CreateShapeFromKitMesh(kitMesh, ignoreBody);
}

void MeshCollider::CreateShapeFromKitMesh(void* kitMesh, Rigidbody* ignoreBody)
{
    // The cast is unchecked: m_Convex must match the kind kitMesh was made as.
    KitShapeDesc desc = m_Convex ? KitShapeDesc::ConvexMesh(static_cast<KitConvexMesh*>(kitMesh))
                                 : KitShapeDesc::TriangleMesh(static_cast<KitTriangleMesh*>(kitMesh));
    desc.meshPagingMode = 0;
    desc.meshFlags = m_SmoothSphereCollisions ? kKitMeshSmoothSphereCollisions : 0;
    CreateWithDesc(desc, true, ignoreBody);
    // A private mesh that no shape took would be lost.
    if (!m_Shape)
        ReleasePrivateKitMesh(kitMesh, m_Convex);
}

void MeshCollider::Cleanup()
{
    // Before the shape test, since a failed creation can leave the node linked without a shape.
    m_MeshNode.RemoveFromList();
    if (!m_Shape)
        return;
    // Pointer and kind are read while the shape exists; the mesh is released after the shape that
    // uses it.
    void* kitMesh = GetKitMesh();
    const bool convex = m_Shape->getType() == kKitConvexMeshShape;
    Collider::Cleanup();
    // A shared kit mesh stays with its Mesh.
    ReleasePrivateKitMesh(kitMesh, convex);
}

void MeshCollider::Recreate()
{
    if (!m_Shape)
        return;
    void* kitMesh = GetKitMesh();
    const bool convex = m_Shape->getType() == kKitConvexMeshShape;
    // The base version, not this class's Cleanup: the node stays linked and a private kit mesh
    // survives for the new shape.
    Collider::Cleanup();
    // The same kit mesh on the new body: nothing is cooked. It keeps the kind it was made as.
    const bool storedConvex = m_Convex;
    m_Convex = convex;
    CreateShapeFromKitMesh(kitMesh, nullptr);
    m_Convex = storedConvex;
}

void MeshCollider::ScaleChanged()
{
    // The scale is baked into the kit mesh, so a new scale needs a new shape.
    CreateShape(nullptr);
}

void MeshCollider::TransformChanged(int32_t mask)
{
    Collider::TransformChanged(mask);
    if (m_Shape)
    {
        Rigidbody* body = GetRigidbody();
        if (!body)
        {
            FetchPoseFromTransform();
        }
        else
        {
            Transform* transform = GetTransform();
            Transform* bodyTransform = body->GetTransform();
            ColliderPose pose;
            if (transform && bodyTransform && GetLocalPose(*transform, *bodyTransform, pose))
                m_Shape->setLocalPose(pose.position, pose.rotation);
            // A move of the body's own object leaves this shape's local pose as it was; a child's
            // move or a new scale shifts the mass.
            if (body->GetGameObject() != GetGameObject() || (mask & kScaleChanged))
                body->UpdateMassDistribution();
        }
    }
    if (mask & kScaleChanged)
        ScaleChanged();
}

void MeshCollider::AfterLoad(int32_t mode)
{
    if (m_Shape)
    {
        // Loading writes the fields directly, so they are compared with what the shape was built
        // with. A rebuild may end without a shape, hence the second test below.
        if (m_Convex != (m_Shape->getType() == kKitConvexMeshShape))
            SetConvex(m_Convex);
        if (m_Shape)
        {
            const bool smooth = (m_Shape->desc().meshFlags & kKitMeshSmoothSphereCollisions) != 0;
            if (m_SmoothSphereCollisions != smooth)
                SetSmoothSphereCollisions(m_SmoothSphereCollisions);
        }
        SetSharedMesh(m_Mesh);
    }
    Collider::AfterLoad(mode);
}

void MeshCollider::SetSharedMesh(PPtr<Mesh> mesh)
{
    // Compared with the mesh in use, not m_Mesh: AfterLoad passes m_Mesh itself, which would
    // always match.
    if (mesh.GetInstanceID() == m_MeshInUse)
        return;
    m_Mesh = mesh;
    if (IsActive())
        CreateShape(nullptr);
}

void MeshCollider::SetConvex(bool convex)
{
    m_Convex = convex;
    if (m_Shape)
        CreateShape(nullptr);
}

void MeshCollider::SetSmoothSphereCollisions(bool smooth)
{
    m_SmoothSphereCollisions = smooth;
    if (m_Shape)
        CreateShape(nullptr);
}
