#include "Runtime/Filters/MeshRegistration.h"

#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/Camera/RenderingRegistration.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/Filters/Particles/ParticleEmitter.h"

void RegisterMeshClasses()
{
    static const bool registered = [] {
        RegisterRenderingClasses();
        SetEngineClassDeclaration(CLASS_Mesh, &Mesh::DeclareClass);
        SetEngineClassDeclaration(CLASS_ParticleEmitter, &ParticleEmitter::DeclareClass);
        SetEngineClassDeclaration(CLASS_EllipsoidParticleEmitter, &EllipsoidParticleEmitter::DeclareClass);
        SetEngineClassDeclaration(CLASS_ParticleAnimator, &ParticleAnimator::DeclareClass);
        return true;
    }();
    (void)registered;
}
