#pragma once
// MeshFilter: names the mesh a game object shows. It hands the reference to
// the game object's MeshRenderer when it loads, when it is set, and when a
// renderer is added later ("OnDidAddComponent"), so the renderer never has to
// look for its filter. Main thread only.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Serialize/SerializeUtility.h"

class Mesh;

class MeshFilter : public Velto::Component
{
    VELTO_DECLARE_CLASS(MeshFilter, Velto::Component)
    VELTO_DECLARE_TRANSFER(MeshFilter)
public:
    MeshFilter(BaseAllocator* allocator, int32_t mode);
    ~MeshFilter() override;

    // "OnDidAddComponent".
    static void InitializeClass();

    // The component part, then the mesh to the renderer.
    void AfterLoad(int32_t mode) override;

    PPtr<Mesh> GetSharedMesh() const { return m_Mesh; }
    // Also what the built-in primitives install.
    void SetSharedMesh(PPtr<Mesh> mesh);
    // Gives the game object's MeshRenderer the mesh when it holds another.
    void AssignMeshToRenderer();
    // The mesh's local box; false (out untouched) when the mesh is gone.
    bool GetMeshBounds(AABB& out) const;

private:
    // Handler of "OnDidAddComponent" (the added component is not needed).
    void DidAddComponent(Velto::Component* component);

    PPtr<Mesh> m_Mesh;
};
