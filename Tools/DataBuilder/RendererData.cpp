/*
 * Builds a drawable game object from a description in three stages: create the four objects, fill
 * in their fields, then link the components and add everything to the level writer. Meshes and
 * materials are only referenced, so the caller has to get them into the build.
 */
#include "Tools/DataBuilder/RendererData.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Transform.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

namespace
{
// Records the object in `made` at once, so the caller can destroy it even if a later step fails.
Object* Make(int32_t classID, std::vector<Object*>& made)
{
    Object* object = Object::CreateByClassID(classID, 0, nullptr, kCreateObjectDefault);
    if (object)
    {
        object->ResetToDefaults();
        made.push_back(object);
    }
    return object;
}

// Links both ways: the component names its game object, and the game object lists the component
// under its class.
void Attach(Velto::GameObject& gameObject, Velto::Component& component)
{
    component.GetGameObjectReference() = &gameObject;
    gameObject.GetComponentContainerInternal().push_back(
        Velto::GameObject::ComponentPair(component.GetClassID(), CachedPPtr<Velto::Component>(&component)));
}

// Returns null so that a caller can report and leave in one statement; `error` may be null.
Velto::GameObject* Fail(std::string* error, const std::string& reason)
{
    if (error)
        *error = reason;
    return nullptr;
}
} // namespace

Velto::GameObject* AddMeshObject(SerializedFileWriter& level, std::vector<Object*>& made,
                                 const MeshObjectDescription& description, std::string* error)
{
    auto* gameObject = static_cast<Velto::GameObject*>(Make(CLASS_GameObject, made));
    auto* transform = static_cast<Transform*>(Make(CLASS_Transform, made));
    auto* filter = static_cast<MeshFilter*>(Make(CLASS_MeshFilter, made));
    auto* renderer = static_cast<MeshRenderer*>(Make(CLASS_MeshRenderer, made));
    // Checked after all four attempts; whichever objects were created are already in `made`.
    if (!gameObject || !transform || !filter || !renderer)
        return Fail(error, "the mesh classes are not registered");

    gameObject->GetNameString() = description.name.c_str();
    gameObject->SetLayerInternal(description.layer);
    gameObject->SetIsActiveInternal(description.active);
    // Not attached yet: the transform tells no one.
    transform->SetLocalTRS(description.position, description.rotation, description.scale);
    filter->SetSharedMesh(description.mesh);

    renderer->SetEnabledInternal(description.enabled);
    renderer->SetCastShadows(description.castShadows);
    renderer->SetReceiveShadows(description.receiveShadows);
    renderer->SetLightmapIndex(description.lightmapIndex);
    renderer->SetLightmapTilingOffset(description.lightmapTilingOffset);
    // The material list and the subset indices are copied as given, without comparing their
    // lengths, so the caller keeps them in step: three materials go with three indices on a
    // batched renderer.
    renderer->GetMaterialsInternal() = description.materials;
    renderer->SetSubsetIndices(description.subsetIndices);
    renderer->SetStaticBatchRoot(description.staticBatchRoot);

    Attach(*gameObject, *transform);
    Attach(*gameObject, *filter);
    Attach(*gameObject, *renderer);
    // Stops at the first refusal; objects added before it stay in the level writer.
    for (Object* object : {static_cast<Object*>(gameObject), static_cast<Object*>(transform),
                           static_cast<Object*>(filter), static_cast<Object*>(renderer)})
        if (level.AddObject(*object) == 0)
            return Fail(error, "the level file refused the object");
    return gameObject;
}
