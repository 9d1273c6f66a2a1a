/*
 * Fills components with built-in assets by name: one shared object, registered through
 * SetPrimitiveResources, looks up a mesh or material and hands the component a reference made from
 * its instance ID.
 */
#include "Runtime/Filters/Mesh/BuiltinPrimitiveResources.h"

#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Shaders/Material.h"

namespace
{
class BuiltinPrimitiveResources : public PrimitiveResources
{
public:
    // A missing resource leaves the component as it is: GetResource has
    // already said which resource could not be loaded.
    void SetBuiltinMesh(Velto::Component& meshFilter, const char* meshName) override
    {
        // The cast gives null for a component of another type, which is then left untouched.
        auto* filter = dynamic_cast<MeshFilter*>(&meshFilter);
        Mesh* mesh = GetBuiltinResourceManager().GetResource<Mesh>(meshName);
        if (filter && mesh)
            filter->SetSharedMesh(PPtr<Mesh>(mesh->GetInstanceID()));
    }

    void SetBuiltinMaterial(Velto::Component& rendererComponent, const char* materialName) override
    {
        auto* renderer = dynamic_cast<Renderer*>(&rendererComponent);
        auto* material = GetBuiltinResourceManager().GetResource<Velto::Material>(materialName);
        if (!renderer || !material)
            return;
        // Slot 0 must exist before it is written; a renderer with three materials keeps its count
        // and only the first changes.
        if (renderer->GetMaterialCount() < 1)
            renderer->SetMaterialCount(1);
        renderer->SetMaterial(0, PPtr<Velto::Material>(material->GetInstanceID()));
    }
};
} // namespace

void InstallBuiltinPrimitiveResources()
{
    // Static because the registered pointer outlives this call; calling again registers the same
    // object.
    static BuiltinPrimitiveResources resources;
    SetPrimitiveResources(&resources);
}
