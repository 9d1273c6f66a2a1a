/*
 * Makes a particle system as one game object with a transform, an emitter and, if asked for, an
 * animator and a renderer. Everything is made, linked and filled in first; only then are the
 * objects offered to the level's writer. Any failure returns false at once, and what was made up
 * to then stays in `made` for the caller to destroy.
 */
#include "Tools/DataBuilder/ParticleData.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/MeshRegistration.h"
#include "Runtime/Graphics/Transform.h"
#include "Tools/DataBuilder/DataBuilderEngine.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

namespace
{
// Makes a component and links it both ways with its game object. T must be the class that
// `classID` names, since the cast is unchecked. Null means nothing was recorded or linked;
// otherwise the component is already in `made`, so callers can simply return on a later failure.
template <class T>
T* MakeComponent(int32_t classID, Velto::GameObject& gameObject, std::vector<Object*>& made)
{
    auto* component = static_cast<T*>(Object::CreateByClassID(classID, 0, nullptr, 0));
    if (!component)
        return nullptr;
    made.push_back(component);
    component->GetGameObjectReference() = &gameObject;
    gameObject.GetComponentContainerInternal().push_back(
        Velto::GameObject::ComponentPair(classID, CachedPPtr<Velto::Component>(component)));
    return component;
}
} // namespace

bool AddParticleSystem(SerializedFileWriter& level, const ParticleSystemDescription& description,
                       std::vector<Object*>& made)
{
    InitializeDataBuilderEngine(&RegisterMeshClasses);
    auto* gameObject = static_cast<Velto::GameObject*>(Object::CreateByClassID(CLASS_GameObject, 0, nullptr, 0));
    if (!gameObject)
        return false;
    made.push_back(gameObject);
    gameObject->ResetToDefaults();
    gameObject->GetNameString() = description.name;
    gameObject->SetIsActiveInternal(true);

    // The order of these calls is the order of the game object's component list: transform,
    // emitter, animator, renderer.
    auto* transform = MakeComponent<Transform>(CLASS_Transform, *gameObject, made);
    if (!transform)
        return false;
    transform->ResetToDefaults();
    transform->GetLocalPositionInternal() = description.position;

    auto* emitter = MakeComponent<EllipsoidParticleEmitter>(CLASS_EllipsoidParticleEmitter, *gameObject, made);
    if (!emitter)
        return false;
    // The whole settings struct is replaced; the ellipsoid and minimum range are set separately
    // from the description's own fields.
    emitter->GetSettingsInternal() = description.emitter;
    emitter->SetEllipsoid(description.ellipsoid);
    emitter->SetMinEmitterRange(description.minEmitterRange);

    // Stays null when no animator is wanted, which is how the adding step at the end knows to skip
    // it.
    ParticleAnimator* animator = nullptr;
    if (description.withAnimator)
    {
        animator = MakeComponent<ParticleAnimator>(CLASS_ParticleAnimator, *gameObject, made);
        if (!animator)
            return false;
        animator->GetSettingsInternal() = description.animator;
        animator->SetAutodestruct(description.autodestruct);
    }

    ParticleRenderer* renderer = nullptr;
    if (description.withRenderer)
    {
        renderer = MakeComponent<ParticleRenderer>(CLASS_ParticleRenderer, *gameObject, made);
        if (!renderer)
            return false;
        renderer->ResetToDefaults();
        renderer->stretchParticles = description.stretchParticles;
        renderer->cameraVelocityScale = description.cameraVelocityScale;
        renderer->lengthScale = description.lengthScale;
        renderer->velocityScale = description.velocityScale;
        renderer->maxParticleSize = description.maxParticleSize;
        renderer->uvAnimation = description.uvAnimation;
        // Instance ID 0 is the null reference. The slot has to exist before a material can be put
        // in it, so the count is set to 1 first.
        if (description.material.GetInstanceID() != 0)
        {
            renderer->SetMaterialCount(1);
            renderer->SetMaterial(0, description.material);
        }
    }

    // Nothing reaches the writer before this point, so a component that cannot be made leaves the
    // level unchanged. A refusal from here on can leave earlier objects in it.
    if (level.AddObject(*gameObject) == 0 || level.AddObject(*transform) == 0 || level.AddObject(*emitter) == 0)
        return false;
    if (animator && level.AddObject(*animator) == 0)
        return false;
    // No renderer counts as success; with one, the result is whether the writer took it.
    return !renderer || level.AddObject(*renderer) != 0;
}
