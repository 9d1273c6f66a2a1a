#include "Runtime/BaseClasses/ClassTable.h"

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/NotificationManager.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PreloadData.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Scripting/TextAsset.h"

#include <array>
#include <utility>

// The script manager lives in the scripting library, which programs without
// the managed runtime do not link: there the reference is null and a
// placeholder stands in for the class.
extern "C" int32_t VeltoDeclareMonoManagerClass() __attribute__((weak));
// Script components and script assets likewise.
extern "C" int32_t VeltoDeclareMonoBehaviourClass() __attribute__((weak));
extern "C" int32_t VeltoDeclareMonoScriptClass() __attribute__((weak));

namespace
{
constexpr bool kAbstract = true;
constexpr bool kConcrete = false;

// The engine classes in start-up declaration order. A null last column means a
// placeholder stands in for the class; a real class puts its DeclareClass there.
constexpr EngineClassInfo kDeclaredEngineClasses[] = {
    {CLASS_GameObject, "GameObject", CLASS_EditorExtension, kConcrete, &Velto::GameObject::DeclareClass},
    {CLASS_Component, "Component", CLASS_EditorExtension, kConcrete, &Velto::Component::DeclareClass},
    {CLASS_LevelGameManager, "LevelGameManager", CLASS_GameManager, kAbstract, &LevelGameManager::DeclareClass},
    {CLASS_Transform, "Transform", CLASS_Component, kConcrete, &Transform::DeclareClass},
    {CLASS_Behaviour, "Behaviour", CLASS_Component, kAbstract, &Behaviour::DeclareClass},
    {CLASS_GameManager, "GameManager", CLASS_Object, kAbstract, &GameManager::DeclareClass},
    {CLASS_ParticleAnimator, "ParticleAnimator", CLASS_Component, kConcrete, nullptr},
    {CLASS_EllipsoidParticleEmitter, "EllipsoidParticleEmitter", CLASS_ParticleEmitter, kConcrete, nullptr},
    {CLASS_EditorExtension, "EditorExtension", CLASS_Object, kConcrete, &EditorExtension::DeclareClass},
    {CLASS_Camera, "Camera", CLASS_Behaviour, kConcrete, nullptr},
    {CLASS_Material, "Material", CLASS_NamedObject, kConcrete, nullptr},
    {CLASS_MeshRenderer, "MeshRenderer", CLASS_Renderer, kConcrete, nullptr},
    {CLASS_Renderer, "Renderer", CLASS_Component, kAbstract, nullptr},
    {CLASS_ParticleRenderer, "ParticleRenderer", CLASS_Renderer, kConcrete, nullptr},
    {CLASS_Texture, "Texture", CLASS_NamedObject, kAbstract, nullptr},
    {CLASS_Texture2D, "Texture2D", CLASS_Texture, kConcrete, nullptr},
    {CLASS_Scene, "Scene", CLASS_LevelGameManager, kConcrete, nullptr},
    {CLASS_MeshFilter, "MeshFilter", CLASS_Component, kConcrete, nullptr},
    {CLASS_Mesh, "Mesh", CLASS_NamedObject, kConcrete, nullptr},
    {CLASS_Shader, "Shader", CLASS_TextAsset, kConcrete, nullptr},
    {CLASS_TextAsset, "TextAsset", CLASS_NamedObject, kConcrete, &TextAsset::DeclareClass},
    {CLASS_Rigidbody, "Rigidbody", CLASS_Component, kConcrete, nullptr},
    {CLASS_Collider, "Collider", CLASS_Component, kAbstract, nullptr},
    {CLASS_Joint, "Joint", CLASS_Component, kAbstract, nullptr},
    {CLASS_HingeJoint, "HingeJoint", CLASS_Joint, kConcrete, nullptr},
    {CLASS_MeshCollider, "MeshCollider", CLASS_Collider, kConcrete, nullptr},
    {CLASS_BoxCollider, "BoxCollider", CLASS_Collider, kConcrete, nullptr},
    {CLASS_AnimationClip, "AnimationClip", CLASS_NamedObject, kConcrete, nullptr},
    {CLASS_AudioListener, "AudioListener", CLASS_AudioBehaviour, kConcrete, nullptr},
    {CLASS_AudioSource, "AudioSource", CLASS_AudioBehaviour, kConcrete, nullptr},
    {CLASS_AudioClip, "AudioClip", CLASS_NamedObject, kConcrete, nullptr},
    {CLASS_ParticleEmitter, "ParticleEmitter", CLASS_Component, kAbstract, nullptr},
    {CLASS_GUILayer, "GUILayer", CLASS_Behaviour, kConcrete, nullptr},
    {CLASS_TextMesh, "TextMesh", CLASS_Component, kConcrete, nullptr},
    {CLASS_RenderSettings, "RenderSettings", CLASS_LevelGameManager, kConcrete, nullptr},
    {CLASS_Light, "Light", CLASS_Behaviour, kConcrete, nullptr},
    {CLASS_Animation, "Animation", CLASS_Behaviour, kConcrete, nullptr},
    {CLASS_MonoBehaviour, "MonoBehaviour", CLASS_Behaviour, kConcrete, &VeltoDeclareMonoBehaviourClass},
    {CLASS_MonoScript, "MonoScript", CLASS_TextAsset, kConcrete, &VeltoDeclareMonoScriptClass},
    {CLASS_Projector, "Projector", CLASS_Behaviour, kConcrete, nullptr},
    {CLASS_FlareLayer, "FlareLayer", CLASS_Behaviour, kConcrete, nullptr},
    {CLASS_HaloManager, "HaloManager", CLASS_LevelGameManager, kConcrete, nullptr},
    {CLASS_Font, "Font", CLASS_NamedObject, kConcrete, nullptr},
    {CLASS_NamedObject, "NamedObject", CLASS_EditorExtension, kAbstract, &NamedObject::DeclareClass},
    {CLASS_PhysicMaterial, "PhysicMaterial", CLASS_NamedObject, kConcrete, nullptr},
    {CLASS_SphereCollider, "SphereCollider", CLASS_Collider, kConcrete, nullptr},
    {CLASS_CapsuleCollider, "CapsuleCollider", CLASS_Collider, kConcrete, nullptr},
    {CLASS_SkinnedMeshRenderer, "SkinnedMeshRenderer", CLASS_Renderer, kConcrete, nullptr},
    {CLASS_CharacterJoint, "CharacterJoint", CLASS_Joint, kConcrete, nullptr},
    {CLASS_ConfigurableJoint, "ConfigurableJoint", CLASS_Joint, kConcrete, nullptr},
    {CLASS_LightmapSettings, "LightmapSettings", CLASS_LevelGameManager, kConcrete, nullptr},
    {CLASS_AudioBehaviour, "AudioBehaviour", CLASS_Behaviour, kAbstract, nullptr},
    {CLASS_SubstanceArchive, "SubstanceArchive", CLASS_NamedObject, kConcrete, nullptr},
    {CLASS_ProceduralMaterial, "ProceduralMaterial", CLASS_Material, kConcrete, nullptr},
    {CLASS_ProceduralTexture, "ProceduralTexture", CLASS_Texture, kConcrete, nullptr},
    {CLASS_PreloadData, "PreloadData", CLASS_NamedObject, kConcrete, &PreloadData::DeclareClass},
    {CLASS_Cubemap, "Cubemap", CLASS_Texture2D, kConcrete, nullptr},
    {CLASS_PhysicsManager, "PhysicsManager", CLASS_GlobalGameManager, kConcrete, nullptr},
    {CLASS_RenderTexture, "RenderTexture", CLASS_Texture, kConcrete, nullptr},
    {CLASS_TimeManager, "TimeManager", CLASS_GlobalGameManager, kConcrete, &TimeManager::DeclareClass},
    {CLASS_AudioManager, "AudioManager", CLASS_GlobalGameManager, kConcrete, nullptr},
    {CLASS_InputManager, "InputManager", CLASS_GlobalGameManager, kConcrete, &InputManager::DeclareClass},
    {CLASS_RenderManager, "RenderManager", CLASS_GlobalGameManager, kConcrete, nullptr},
    {CLASS_QualitySettings, "QualitySettings", CLASS_GlobalGameManager, kConcrete, &QualitySettings::DeclareClass},
    {CLASS_NotificationManager, "NotificationManager", CLASS_GlobalGameManager, kConcrete,
     &NotificationManager::DeclareClass},
    {CLASS_AnimationManager, "AnimationManager", CLASS_GlobalGameManager, kConcrete, nullptr},
    {CLASS_TagManager, "TagManager", CLASS_GlobalGameManager, kConcrete, &TagManager::DeclareClass},
    {CLASS_ScriptMapper, "ScriptMapper", CLASS_GlobalGameManager, kConcrete, nullptr},
    {CLASS_DelayedCallManager, "DelayedCallManager", CLASS_GlobalGameManager, kConcrete,
     &DelayedCallManager::DeclareClass},
    {CLASS_MonoManager, "MonoManager", CLASS_GlobalGameManager, kConcrete, &VeltoDeclareMonoManagerClass},
    {CLASS_PlayerSettings, "PlayerSettings", CLASS_GlobalGameManager, kConcrete, &PlayerSettings::DeclareClass},
    {CLASS_BuildSettings, "BuildSettings", CLASS_GlobalGameManager, kConcrete, &BuildSettings::DeclareClass},
    {CLASS_ResourceManager, "ResourceManager", CLASS_GlobalGameManager, kConcrete, &ResourceManager::DeclareClass},
    {CLASS_MasterServerInterface, "MasterServerInterface", CLASS_GlobalGameManager, kConcrete, nullptr},
    {CLASS_AssetBundle, "AssetBundle", CLASS_NamedObject, kConcrete, &AssetBundle::DeclareClass},
    {CLASS_CharacterController, "CharacterController", CLASS_Collider, kConcrete, nullptr},
    {CLASS_ConstantForce, "ConstantForce", CLASS_Behaviour, kConcrete, nullptr},
    {CLASS_GUIElement, "GUIElement", CLASS_Behaviour, kAbstract, nullptr},
    {CLASS_GUIText, "GUIText", CLASS_GUIElement, kConcrete, nullptr},
    {CLASS_GUITexture, "GUITexture", CLASS_GUIElement, kConcrete, nullptr},
    {CLASS_NetworkView, "NetworkView", CLASS_Behaviour, kConcrete, nullptr},
    {CLASS_NetworkManager, "NetworkManager", CLASS_GlobalGameManager, kConcrete, nullptr},
};
static_assert(std::size(kDeclaredEngineClasses) == 82);

// Bases registered only on behalf of their subclasses.
constexpr EngineClassInfo kUndeclaredEngineClasses[] = {
    {CLASS_Object, "Object", CLASS_Undefined, kAbstract, nullptr},
    {CLASS_GlobalGameManager, "GlobalGameManager", CLASS_GameManager, kAbstract, nullptr,
     &GlobalGameManager::RegisterClassInfo},
};

// Row of each class identifier, for lookups by identifier.
struct EngineClassIndex
{
    constexpr EngineClassIndex()
    {
        for (const EngineClassInfo& info : kDeclaredEngineClasses)
            rows[static_cast<size_t>(info.classID)] = &info;
        for (const EngineClassInfo& info : kUndeclaredEngineClasses)
            rows[static_cast<size_t>(info.classID)] = &info;
    }
    std::array<const EngineClassInfo*, kMaxEngineClassID> rows{};
};
constexpr EngineClassIndex kEngineClassIndex;

std::array<PlaceholderProducer, kMaxEngineClassID> gPlaceholderProducers{};

Object* ProducePlaceholder(int32_t classID, BaseAllocator* allocator, int32_t mode)
{
    for (const EngineClassInfo* ancestor = FindEngineClassInfo(FindEngineClassInfo(classID)->baseClassID); ancestor;
         ancestor = FindEngineClassInfo(ancestor->baseClassID))
    {
        if (PlaceholderProducer producer = gPlaceholderProducers[static_cast<size_t>(ancestor->classID)])
            return producer(allocator, mode, classID);
    }
    return ProducePlaceholderOn<Object>(allocator, mode, classID);
}

// One factory and one register callback per class identifier, as the registry
// stores plain functions.
template <int32_t kClassID>
Object* PlaceholderFactory(BaseAllocator* allocator, int32_t mode)
{
    return ProducePlaceholder(kClassID, allocator, mode);
}

template <int32_t kClassID>
void PlaceholderRegisterClassInfo()
{
    EnsureClassRegistered(kClassID);
}

template <size_t... kClassIDs>
constexpr std::array<ObjectFactory, sizeof...(kClassIDs)> MakePlaceholderFactories(std::index_sequence<kClassIDs...>)
{
    return {&PlaceholderFactory<static_cast<int32_t>(kClassIDs)>...};
}

template <size_t... kClassIDs>
constexpr std::array<ClassCallback, sizeof...(kClassIDs)> MakePlaceholderRegisterCallbacks(
    std::index_sequence<kClassIDs...>)
{
    return {&PlaceholderRegisterClassInfo<static_cast<int32_t>(kClassIDs)>...};
}

constexpr auto kPlaceholderFactories = MakePlaceholderFactories(std::make_index_sequence<kMaxEngineClassID>());
constexpr auto kPlaceholderRegisterCallbacks =
    MakePlaceholderRegisterCallbacks(std::make_index_sequence<kMaxEngineClassID>());

Object* ProduceNothing(BaseAllocator*, int32_t)
{
    return nullptr;
}

void RegisterPlaceholderClass(const EngineClassInfo& info)
{
    if (info.baseClassID != CLASS_Undefined)
        EnsureClassRegistered(info.baseClassID);
    const ObjectFactory factory =
        info.isAbstract ? &ProduceNothing : kPlaceholderFactories[static_cast<size_t>(info.classID)];
    Object::AddClassToRegistry(info.classID, info.baseClassID, info.name,
                               static_cast<int32_t>(sizeof(PlaceholderObject<Object>)), factory, info.isAbstract);
}

int32_t DeclarePlaceholderClass(const EngineClassInfo& info)
{
    Object::AddClassCallbacks(info.classID, kPlaceholderRegisterCallbacks[static_cast<size_t>(info.classID)], nullptr,
                              nullptr);
    return info.classID;
}
} // namespace

std::span<const EngineClassInfo> GetDeclaredEngineClasses()
{
    return kDeclaredEngineClasses;
}

const EngineClassInfo* FindEngineClassInfo(int32_t classID)
{
    if (classID < 0 || classID >= kMaxEngineClassID)
        return nullptr;
    return kEngineClassIndex.rows[static_cast<size_t>(classID)];
}

int32_t GetEngineClassCount()
{
    return static_cast<int32_t>(std::size(kDeclaredEngineClasses) + std::size(kUndeclaredEngineClasses));
}

void RegisterAllEngineClasses()
{
    Object::SetMaxClassID(kMaxEngineClassID);
    for (const EngineClassInfo& info : kDeclaredEngineClasses)
    {
        if (info.declareClass)
            info.declareClass();
        else
            DeclarePlaceholderClass(info);
    }
}

void EnsureClassRegistered(int32_t classID)
{
    if (classID < 0 || Object::FindClassRecord(classID))
        return;
    if (classID == CLASS_Object)
    {
        Object::RegisterObjectClass();
        return;
    }
    const ClassCallback registerClass = Object::GetClassCallbacks(classID).registerClass;
    const bool isPlaceholderCallback =
        classID < kMaxEngineClassID && registerClass == kPlaceholderRegisterCallbacks[static_cast<size_t>(classID)];
    if (registerClass && !isPlaceholderCallback)
    {
        registerClass();
        return;
    }
    const EngineClassInfo* info = FindEngineClassInfo(classID);
    if (!info)
        return;
    if (info->registerClassInfo)
        info->registerClassInfo();
    else
        RegisterPlaceholderClass(*info);
}

void SetPlaceholderProducer(int32_t classID, PlaceholderProducer producer)
{
    if (classID >= 0 && classID < kMaxEngineClassID)
        gPlaceholderProducers[static_cast<size_t>(classID)] = producer;
}
