#include "Runtime/Filters/MeshRegistration.h"

#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/Camera/RenderingRegistration.h"
#include "Runtime/Filters/Mesh/LodMesh.h"

void RegisterMeshClasses()
{
    static const bool registered = [] {
        RegisterRenderingClasses();
        SetEngineClassDeclaration(CLASS_Mesh, &Mesh::DeclareClass);
        return true;
    }();
    (void)registered;
}
