// Its own unit: the mesh's header and the Transform's cannot meet in one
// (both declare the skinning influence records).
#include "Runtime/Filters/Mesh/LodMesh.h"

namespace dynamics_tests
{
Object* MakeMeshWithBounds(const AABB& bounds)
{
    Mesh* mesh = static_cast<Mesh*>(Object::CreateByClassID(CLASS_Mesh, 0, nullptr, 0));
    mesh->ResetToDefaults();
    mesh->SetBounds(bounds);
    return mesh;
}
} // namespace dynamics_tests
