#pragma once
// A collision shape with the form of a Mesh: its triangle surface, or its
// convex hull with "m_Convex". Unscaled colliders share the Mesh's own kit
// mesh of each kind; a collider on a scaled Transform (or over a mesh changed
// since its kit mesh was made) cooks a private one with the scale baked in,
// owns it and releases it with its shape.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Utilities/LinkedList.h"

class Mesh;

class MeshCollider : public Collider
{
    VELTO_DECLARE_CLASS(MeshCollider, Collider)
    VELTO_DECLARE_TRANSFER(MeshCollider)
public:
    MeshCollider(BaseAllocator* allocator, int32_t mode);
    // Releases the shape and a private kit mesh.
    ~MeshCollider() override;
    static void PostInitializeClass();

    void AfterLoad(int32_t mode) override;
    void ResetToDefaults() override;
    void CreateShape(Rigidbody* ignoreBody) override;
    void ScaleChanged() override;
    void Cleanup() override;
    void Recreate() override;
    void TransformChanged(int32_t mask) override;

    // The shape over an existing kit mesh (a KitConvexMesh with "m_Convex",
    // else a KitTriangleMesh).
    void CreateShapeFromKitMesh(void* kitMesh, Rigidbody* ignoreBody);

    // Nothing happens when the mesh is the one in use.
    void SetSharedMesh(PPtr<Mesh> mesh);
    PPtr<Mesh> GetSharedMesh() const { return m_Mesh; }
    void SetConvex(bool convex);
    bool GetConvex() const { return m_Convex; }
    void SetSmoothSphereCollisions(bool smooth);
    bool GetSmoothSphereCollisions() const { return m_SmoothSphereCollisions; }

    bool UsesSharedKitMesh() const { return m_UsesSharedKitMesh; }
    // The instance identifier of the mesh the shape was built from (0 for none).
    int32_t GetMeshInUse() const { return m_MeshInUse; }
    // The kit mesh under the shape: a KitConvexMesh or a KitTriangleMesh; none without a shape.
    void* GetKitMesh() const;

private:
    // A private kit mesh no shape holds any more.
    void ReleasePrivateKitMesh(void* kitMesh, bool convex) const;

    bool m_SmoothSphereCollisions = false;
    bool m_Convex = false;
    PPtr<Mesh> m_Mesh;

    bool m_UsesSharedKitMesh = false;
    int32_t m_MeshInUse = 0;
    ListNode<Object> m_MeshNode;
};

// Gives meshes the kit's cooking and kit meshes (the physics registration installs it).
void InstallMeshPhysicsCooking();
