/*
 * Builds a skinned mesh object for a level file: a chain of bone transforms, then a game object
 * with its own transform and the renderer that refers to the bones. Each object is created through
 * MakeSkinObject, which also records it in `made`, and is then given to the level writer. The
 * writer keeps only pointers until the file is written, so links can still be set after an object
 * has been added. On failure the objects made so far stay in `made`, and those already added stay
 * in the level.
 */
#include "Tools/DataBuilder/SkinnedMeshData.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Deformation/SkinnedMeshFilter.h"
#include "Runtime/Graphics/Transform.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

namespace
{
Object* MakeSkinObject(int32_t classID, std::vector<Object*>& made)
{
    Object* object = Object::CreateByClassID(classID, 0, nullptr, kCreateObjectDefault);
    // A class that cannot be created gives null and adds nothing to `made`.
    if (object)
    {
        object->ResetToDefaults();
        made.push_back(object);
    }
    return object;
}

void AttachSkinComponent(Velto::GameObject& gameObject, Velto::Component& component)
{
    // The link is stored on both sides: the component refers to its game object, and the game
    // object's container holds the component with its class identifier. Components are listed in
    // the order they are attached.
    component.GetGameObjectReference() = &gameObject;
    gameObject.GetComponentContainerInternal().push_back(
        Velto::GameObject::ComponentPair(component.GetClassID(), CachedPPtr<Velto::Component>(&component)));
}

// The result is null in every case, so a caller can report the reason and return in one statement;
// `error` may be null.
SkinnedMeshRenderer* FailSkin(std::string* error, const std::string& reason)
{
    if (error)
        *error = reason;
    return nullptr;
}

// An active game object with a transform placed locally by (position,
// rotation, scale); both written to `level`. Null when either cannot be.
Transform* AddPlacedObject(SerializedFileWriter& level, std::vector<Object*>& made, const std::string& name,
                           const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale,
                           Velto::GameObject** outObject)
{
    auto* gameObject = static_cast<Velto::GameObject*>(MakeSkinObject(CLASS_GameObject, made));
    auto* transform = static_cast<Transform*>(MakeSkinObject(CLASS_Transform, made));
    if (!gameObject || !transform)
        return nullptr;
    gameObject->GetNameString() = name.c_str();
    gameObject->SetIsActiveInternal(true);
    // Not attached yet: the transform tells no one.
    transform->SetLocalTRS(position, rotation, scale);
    AttachSkinComponent(*gameObject, *transform);
    // The game object is added first and so gets the lower path identifier: in an empty level the
    // first bone takes 1 and 2, the second 3 and 4.
    if (level.AddObject(*gameObject) == 0 || level.AddObject(*transform) == 0)
        return nullptr;
    // Set only on success; after a failure the caller's pointer keeps its old value.
    if (outObject)
        *outObject = gameObject;
    return transform;
}
} // namespace

SkinnedMeshRenderer* AddSkinnedMeshObject(SerializedFileWriter& level, std::vector<Object*>& made,
                                          const SkinnedMeshObjectDescription& description, std::string* error)
{
    std::vector<PPtr<Transform>> bones;
    Transform* father = nullptr;
    for (const BoneDescription& bone : description.bones)
    {
        // Bones get unit scale, and their position and rotation are local, so from the second bone
        // on they are relative to the bone before.
        Transform* transform =
            AddPlacedObject(level, made, bone.name, bone.position, bone.rotation, Vector3f(1.0f, 1.0f, 1.0f), nullptr);
        if (!transform)
            return FailSkin(error, "a bone could not be made or written");
        // The chain as stored: each bone the only child of the one before.
        if (father)
        {
            // Both directions are set by hand, since parent and child list are separate stored
            // fields. For bones A, B and C, A has no parent, B lies under A and C under B.
            transform->GetParentReference() = father;
            father->GetChildrenInternal().push_back(Transform::TransformReference(transform));
        }
        // The list keeps the description's order, so a bone has the same index in both.
        bones.emplace_back(transform);
        father = transform;
    }

    Velto::GameObject* gameObject = nullptr;
    // This object is not linked to the bone chain: its transform has no parent and the first bone
    // is not its child. With no bones the loop above does nothing and the renderer gets an empty
    // list.
    if (!AddPlacedObject(level, made, description.name, description.position, description.rotation, description.scale,
                         &gameObject))
        return FailSkin(error, "the renderer's game object could not be made or written");
    auto* renderer = static_cast<SkinnedMeshRenderer*>(MakeSkinObject(CLASS_SkinnedMeshRenderer, made));
    if (!renderer)
        return FailSkin(error, "the skinned mesh renderer class is not registered");
    renderer->GetMaterialsInternal() = description.materials;
    renderer->SetQuality(description.quality);
    renderer->SetUpdateWhenOffscreen(description.updateWhenOffscreen);
    renderer->SetBones(bones);
    renderer->SetSharedMeshReference(description.mesh);
    renderer->SetStoredAABB(description.bounds);
    renderer->SetAABBDirty(description.dirtyBounds);
    // Attached after the transform, so the renderer is the second component in the container.
    AttachSkinComponent(*gameObject, *renderer);
    // The renderer comes last: with two bones in an empty level, the bones take 1 to 4, the game
    // object 5, its transform 6 and the renderer 7.
    if (level.AddObject(*renderer) == 0)
        return FailSkin(error, "the level file refused the renderer");
    return renderer;
}
