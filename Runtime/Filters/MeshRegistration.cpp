/*
 * Ties the class IDs of the mesh library to the functions that declare those classes, then
 * installs the built-in primitive resources. The rendering library's registration comes first and
 * the primitives come last. All of it sits in the initialiser of a function-local static, so later
 * calls find the work done and return.
 */
#include "Runtime/Filters/MeshRegistration.h"

#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/Camera/RenderLayers/GUIText.h"
#include "Runtime/Camera/RenderingRegistration.h"
#include "Runtime/Filters/Deformation/SkinnedMeshFilter.h"
#include "Runtime/Filters/Mesh/BuiltinPrimitiveResources.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/Filters/Particles/ParticleEmitter.h"
#include "Runtime/Filters/Particles/ParticleRenderer.h"
#include "Runtime/Filters/Renderer.h"

void RegisterMeshClasses()
{
    // The language runs this initialiser on the first call and makes concurrent first callers wait
    // for it. Nothing inside may call RegisterMeshClasses again, since re-entering a static's
    // initialiser is undefined.
    static const bool registered = [] {
        RegisterRenderingClasses();
        // Only the address of each DeclareClass is passed; none is called here.
        SetEngineClassDeclaration(CLASS_Mesh, &Mesh::DeclareClass);
        SetEngineClassDeclaration(CLASS_ParticleEmitter, &ParticleEmitter::DeclareClass);
        SetEngineClassDeclaration(CLASS_EllipsoidParticleEmitter, &EllipsoidParticleEmitter::DeclareClass);
        SetEngineClassDeclaration(CLASS_ParticleAnimator, &ParticleAnimator::DeclareClass);
        SetEngineClassDeclaration(CLASS_Renderer, &Renderer::DeclareClass);
        SetEngineClassDeclaration(CLASS_MeshFilter, &MeshFilter::DeclareClass);
        SetEngineClassDeclaration(CLASS_MeshRenderer, &MeshRenderer::DeclareClass);
        SetEngineClassDeclaration(CLASS_ParticleRenderer, &ParticleRenderer::DeclareClass);
        SetEngineClassDeclaration(CLASS_Font, &Font::DeclareClass);
        SetEngineClassDeclaration(CLASS_TextMesh, &TextMesh::DeclareClass);
        SetEngineClassDeclaration(CLASS_SkinnedMeshRenderer, &SkinnedMeshRenderer::DeclareClass);
        SetEngineClassDeclaration(CLASS_GUIText, &GUIText::DeclareClass);
        InstallBuiltinPrimitiveResources();
        return true;
    }();
    (void)registered;
}
