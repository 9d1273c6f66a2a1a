#include "Runtime/Dynamics/PhysicsRegistration.h"

#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Filters/MeshRegistration.h"

void RegisterPhysicsClasses()
{
    static const bool registered = [] {
        RegisterMeshClasses();
        SetEngineClassDeclaration(CLASS_PhysicsManager, &PhysicsManager::DeclareClass);
        SetEngineClassDeclaration(CLASS_PhysicMaterial, &PhysicMaterial::DeclareClass);
        return true;
    }();
    (void)registered;
}
