/*
 * Holds the engine class rows and turns them into registry entries, real or placeholder. Libraries
 * first store their functions in the global arrays; RegisterAllEngineClasses then walks the
 * declared rows, calling the stored declare function or installing a placeholder callback.
 * Registration itself goes through EnsureClassRegistered, which recurses so that a base is in the
 * registry before its subclass. When a placeholder object is created, ProducePlaceholder looks up
 * the base chain for a producer that can give it a useful C++ type. The per-class arrays are
 * indexed directly by class identifier, so an identifier must be range-checked before it is used
 * as an index.
 */
#include "Runtime/BaseClasses/ClassTable.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ObjectDefines.h"

#include <array>
#include <utility>

namespace
{
constexpr bool kAbstract = true;
constexpr bool kConcrete = false;

// The engine classes in start-up declaration order.
constexpr EngineClassInfo kDeclaredEngineClasses[] = {
    {CLASS_GameObject, "GameObject", CLASS_EditorExtension, kConcrete},
    {CLASS_Component, "Component", CLASS_EditorExtension, kConcrete},
    {CLASS_LevelGameManager, "LevelGameManager", CLASS_GameManager, kAbstract},
    {CLASS_Transform, "Transform", CLASS_Component, kConcrete},
    {CLASS_Behaviour, "Behaviour", CLASS_Component, kAbstract},
    {CLASS_GameManager, "GameManager", CLASS_Object, kAbstract},
    {CLASS_ParticleAnimator, "ParticleAnimator", CLASS_Component, kConcrete},
    {CLASS_EllipsoidParticleEmitter, "EllipsoidParticleEmitter", CLASS_ParticleEmitter, kConcrete},
    {CLASS_EditorExtension, "EditorExtension", CLASS_Object, kConcrete},
    {CLASS_Camera, "Camera", CLASS_Behaviour, kConcrete},
    {CLASS_Material, "Material", CLASS_NamedObject, kConcrete},
    {CLASS_MeshRenderer, "MeshRenderer", CLASS_Renderer, kConcrete},
    {CLASS_Renderer, "Renderer", CLASS_Component, kAbstract},
    {CLASS_ParticleRenderer, "ParticleRenderer", CLASS_Renderer, kConcrete},
    {CLASS_Texture, "Texture", CLASS_NamedObject, kAbstract},
    {CLASS_Texture2D, "Texture2D", CLASS_Texture, kConcrete},
    {CLASS_Scene, "Scene", CLASS_LevelGameManager, kConcrete},
    {CLASS_MeshFilter, "MeshFilter", CLASS_Component, kConcrete},
    {CLASS_Mesh, "Mesh", CLASS_NamedObject, kConcrete},
    {CLASS_Shader, "Shader", CLASS_TextAsset, kConcrete},
    {CLASS_TextAsset, "TextAsset", CLASS_NamedObject, kConcrete},
    {CLASS_Rigidbody, "Rigidbody", CLASS_Component, kConcrete},
    {CLASS_Collider, "Collider", CLASS_Component, kAbstract},
    {CLASS_Joint, "Joint", CLASS_Component, kAbstract},
    {CLASS_HingeJoint, "HingeJoint", CLASS_Joint, kConcrete},
    {CLASS_MeshCollider, "MeshCollider", CLASS_Collider, kConcrete},
    {CLASS_BoxCollider, "BoxCollider", CLASS_Collider, kConcrete},
    {CLASS_AnimationClip, "AnimationClip", CLASS_NamedObject, kConcrete},
    {CLASS_AudioListener, "AudioListener", CLASS_AudioBehaviour, kConcrete},
    {CLASS_AudioSource, "AudioSource", CLASS_AudioBehaviour, kConcrete},
    {CLASS_AudioClip, "AudioClip", CLASS_NamedObject, kConcrete},
    {CLASS_ParticleEmitter, "ParticleEmitter", CLASS_Component, kAbstract},
    {CLASS_GUILayer, "GUILayer", CLASS_Behaviour, kConcrete},
    {CLASS_TextMesh, "TextMesh", CLASS_Component, kConcrete},
    {CLASS_RenderSettings, "RenderSettings", CLASS_LevelGameManager, kConcrete},
    {CLASS_Light, "Light", CLASS_Behaviour, kConcrete},
    {CLASS_Animation, "Animation", CLASS_Behaviour, kConcrete},
    {CLASS_MonoBehaviour, "MonoBehaviour", CLASS_Behaviour, kConcrete},
    {CLASS_MonoScript, "MonoScript", CLASS_TextAsset, kConcrete},
    {CLASS_Projector, "Projector", CLASS_Behaviour, kConcrete},
    {CLASS_FlareLayer, "FlareLayer", CLASS_Behaviour, kConcrete},
    {CLASS_HaloManager, "HaloManager", CLASS_LevelGameManager, kConcrete},
    {CLASS_Font, "Font", CLASS_NamedObject, kConcrete},
    {CLASS_NamedObject, "NamedObject", CLASS_EditorExtension, kAbstract},
    {CLASS_PhysicMaterial, "PhysicMaterial", CLASS_NamedObject, kConcrete},
    {CLASS_SphereCollider, "SphereCollider", CLASS_Collider, kConcrete},
    {CLASS_CapsuleCollider, "CapsuleCollider", CLASS_Collider, kConcrete},
    {CLASS_SkinnedMeshRenderer, "SkinnedMeshRenderer", CLASS_Renderer, kConcrete},
    {CLASS_CharacterJoint, "CharacterJoint", CLASS_Joint, kConcrete},
    {CLASS_ConfigurableJoint, "ConfigurableJoint", CLASS_Joint, kConcrete},
    {CLASS_LightmapSettings, "LightmapSettings", CLASS_LevelGameManager, kConcrete},
    {CLASS_AudioBehaviour, "AudioBehaviour", CLASS_Behaviour, kAbstract},
    {CLASS_SubstanceArchive, "SubstanceArchive", CLASS_NamedObject, kConcrete},
    {CLASS_ProceduralMaterial, "ProceduralMaterial", CLASS_Material, kConcrete},
    {CLASS_ProceduralTexture, "ProceduralTexture", CLASS_Texture, kConcrete},
    {CLASS_PreloadData, "PreloadData", CLASS_NamedObject, kConcrete},
    {CLASS_Cubemap, "Cubemap", CLASS_Texture2D, kConcrete},
    {CLASS_PhysicsManager, "PhysicsManager", CLASS_GlobalGameManager, kConcrete},
    {CLASS_RenderTexture, "RenderTexture", CLASS_Texture, kConcrete},
    {CLASS_TimeManager, "TimeManager", CLASS_GlobalGameManager, kConcrete},
    {CLASS_AudioManager, "AudioManager", CLASS_GlobalGameManager, kConcrete},
    {CLASS_InputManager, "InputManager", CLASS_GlobalGameManager, kConcrete},
    {CLASS_RenderManager, "RenderManager", CLASS_GlobalGameManager, kConcrete},
    {CLASS_QualitySettings, "QualitySettings", CLASS_GlobalGameManager, kConcrete},
    {CLASS_NotificationManager, "NotificationManager", CLASS_GlobalGameManager, kConcrete},
    {CLASS_AnimationManager, "AnimationManager", CLASS_GlobalGameManager, kConcrete},
    {CLASS_TagManager, "TagManager", CLASS_GlobalGameManager, kConcrete},
    {CLASS_ScriptMapper, "ScriptMapper", CLASS_GlobalGameManager, kConcrete},
    {CLASS_DelayedCallManager, "DelayedCallManager", CLASS_GlobalGameManager, kConcrete},
    {CLASS_MonoManager, "MonoManager", CLASS_GlobalGameManager, kConcrete},
    {CLASS_PlayerSettings, "PlayerSettings", CLASS_GlobalGameManager, kConcrete},
    {CLASS_BuildSettings, "BuildSettings", CLASS_GlobalGameManager, kConcrete},
    {CLASS_ResourceManager, "ResourceManager", CLASS_GlobalGameManager, kConcrete},
    {CLASS_MasterServerInterface, "MasterServerInterface", CLASS_GlobalGameManager, kConcrete},
    {CLASS_AssetBundle, "AssetBundle", CLASS_NamedObject, kConcrete},
    {CLASS_CharacterController, "CharacterController", CLASS_Collider, kConcrete},
    {CLASS_ConstantForce, "ConstantForce", CLASS_Behaviour, kConcrete},
    {CLASS_GUIElement, "GUIElement", CLASS_Behaviour, kAbstract},
    {CLASS_GUIText, "GUIText", CLASS_GUIElement, kConcrete},
    {CLASS_GUITexture, "GUITexture", CLASS_GUIElement, kConcrete},
    {CLASS_NetworkView, "NetworkView", CLASS_Behaviour, kConcrete},
    {CLASS_NetworkManager, "NetworkManager", CLASS_GlobalGameManager, kConcrete},
};
// Adding or removing a row means changing this number too, so a row lost or doubled by accident
// stops the build.
static_assert(std::size(kDeclaredEngineClasses) == 82);

// Bases registered only on behalf of their subclasses.
constexpr EngineClassInfo kUndeclaredEngineClasses[] = {
    {CLASS_Object, "Object", CLASS_Undefined, kAbstract},
    {CLASS_GlobalGameManager, "GlobalGameManager", CLASS_GameManager, kAbstract},
    // No engine class derives from it: registered only with a filter of a test or a plug-in.
    {CLASS_AudioFilter, "AudioFilter", CLASS_Behaviour, kAbstract},
};

// Row of each class identifier, for lookups by identifier.
struct EngineClassIndex
{
    // Runs at compile time, so lookups work even from static initialisers of other files. An
    // identifier outside the array would fail to compile here rather than write past its end. Were
    // two rows to share an identifier, the later one would win.
    constexpr EngineClassIndex()
    {
        for (const EngineClassInfo& info : kDeclaredEngineClasses)
            rows[static_cast<size_t>(info.classID)] = &info;
        for (const EngineClassInfo& info : kUndeclaredEngineClasses)
            rows[static_cast<size_t>(info.classID)] = &info;
    }
    // Identifiers that no row uses stay null, which FindEngineClassInfo returns as "no such
    // class".
    std::array<const EngineClassInfo*, kMaxEngineClassID> rows{};
};
constexpr EngineClassIndex kEngineClassIndex;

// Indexed by the class whose C++ type the producer derives from, not by the placeholder class it
// is asked to make. Null means the class offers no producer.
std::array<PlaceholderProducer, kMaxEngineClassID> gPlaceholderProducers{};
// What the libraries handed in: a class's DeclareClass, or for a base that is
// only registered on behalf of its subclasses its RegisterClassInfo. An empty
// entry leaves the row to a placeholder.
std::array<DeclareClassFunction, kMaxEngineClassID> gDeclareFunctions{};
std::array<ClassCallback, kMaxEngineClassID> gRegisterFunctions{};

// True also implies that the identifier is in range, so callers may index the per-class arrays
// after it.
bool IsEngineClassRow(int32_t classID)
{
    return FindEngineClassInfo(classID) != nullptr;
}

// Starts at the base of classID and climbs until a class with a producer is found. If Component
// has one and Joint has none, a HingeJoint placeholder passes over Joint and is built by
// Component's producer, still carrying HingeJoint's identifier. classID must have a row, since its
// info is dereferenced without a test.
Object* ProducePlaceholder(int32_t classID, BaseAllocator* allocator, int32_t mode)
{
    for (const EngineClassInfo* ancestor = FindEngineClassInfo(FindEngineClassInfo(classID)->baseClassID); ancestor;
         ancestor = FindEngineClassInfo(ancestor->baseClassID))
    {
        if (PlaceholderProducer producer = gPlaceholderProducers[static_cast<size_t>(ancestor->classID)])
            return producer(allocator, mode, classID);
    }
    // Reached when no ancestor has a producer: the object is then a bare Object that reports
    // classID.
    return ProducePlaceholderOn<Object>(allocator, mode, classID);
}

// One factory and one register callback per class identifier, as the registry
// stores plain functions.
template <int32_t kClassID>
Object* PlaceholderFactory(BaseAllocator* allocator, int32_t mode)
{
    return ProducePlaceholder(kClassID, allocator, mode);
}

// Leads straight back to EnsureClassRegistered, which therefore has to recognise this callback and
// not call it; otherwise the two would call each other without end.
template <int32_t kClassID>
void PlaceholderRegisterClassInfo()
{
    EnsureClassRegistered(kClassID);
}

// The sequence runs from 0 to kMaxEngineClassID - 1, so element i is the function instantiated for
// identifier i and the arrays can be indexed by class identifier. Identifiers without a row get an
// entry too, though the registration code below picks entries by a row's identifier.
template <size_t... kClassIDs>
constexpr std::array<ObjectFactory, sizeof...(kClassIDs)> MakePlaceholderFactories(std::index_sequence<kClassIDs...>)
{
    return {&PlaceholderFactory<static_cast<int32_t>(kClassIDs)>...};
}

template <size_t... kClassIDs>
constexpr std::array<ClassCallback, sizeof...(kClassIDs)>
MakePlaceholderRegisterCallbacks(std::index_sequence<kClassIDs...>)
{
    return {&PlaceholderRegisterClassInfo<static_cast<int32_t>(kClassIDs)>...};
}

constexpr auto kPlaceholderFactories = MakePlaceholderFactories(std::make_index_sequence<kMaxEngineClassID>());
constexpr auto kPlaceholderRegisterCallbacks =
    MakePlaceholderRegisterCallbacks(std::make_index_sequence<kMaxEngineClassID>());

// The factory given to abstract placeholder classes, so that asking for an instance yields null.
Object* ProduceNothing(BaseAllocator*, int32_t)
{
    return nullptr;
}

void RegisterPlaceholderClass(const EngineClassInfo& info)
{
    // The recursion climbs to the root: registering a HingeJoint placeholder first ensures Joint,
    // then Component, EditorExtension and Object. A row whose base is CLASS_Undefined has nothing
    // above it and ends the climb.
    if (info.baseClassID != CLASS_Undefined)
        EnsureClassRegistered(info.baseClassID);
    const ObjectFactory factory =
        info.isAbstract ? &ProduceNothing : kPlaceholderFactories[static_cast<size_t>(info.classID)];
    // The size recorded is that of a placeholder on Object, whichever base the producer later
    // chooses, so it can be smaller than the object really created.
    Object::AddClassToRegistry(info.classID, info.baseClassID, info.name,
                               static_cast<int32_t>(sizeof(PlaceholderObject<Object>)), factory, info.isAbstract);
}

// Declaring hands over the register callback and adds no class record here; the record is made
// when EnsureClassRegistered gets to the class.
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
    // The test comes before the cast, as a negative identifier would turn into a huge index. This
    // makes the function usable with any integer, including the base identifier of a root row.
    if (classID < 0 || classID >= kMaxEngineClassID)
        return nullptr;
    return kEngineClassIndex.rows[static_cast<size_t>(classID)];
}

int32_t GetEngineClassCount()
{
    // Counts both tables: 82 declared rows plus 3 undeclared ones give 85.
    return static_cast<int32_t>(std::size(kDeclaredEngineClasses) + std::size(kUndeclaredEngineClasses));
}

void RegisterAllEngineClasses()
{
    // The limit is set before the first declaration, so the declarations below run with the full
    // identifier range known.
    Object::SetMaxClassID(kMaxEngineClassID);
    for (const EngineClassInfo& info : kDeclaredEngineClasses)
    {
        // The arrays are read at this moment, so a function handed in after this loop does not
        // change how its class was declared.
        if (const DeclareClassFunction declare = gDeclareFunctions[static_cast<size_t>(info.classID)])
            declare();
        else
            DeclarePlaceholderClass(info);
    }
}

// Tries the sources in a fixed order: an existing record, Object's own registration, a real
// register callback, a function handed in for the class, and last the table's placeholder. An
// identifier found in none of them is left unregistered without an error.
void EnsureClassRegistered(int32_t classID)
{
    // Returning early for a known class lets many subclasses ask for the same base while it is
    // registered once.
    if (classID < 0 || Object::FindClassRecord(classID))
        return;
    // Object is the root and has its own registration routine, so it is handled before callbacks
    // or the table are looked at.
    if (classID == CLASS_Object)
    {
        Object::RegisterObjectClass();
        return;
    }
    const ClassCallback registerClass = Object::GetClassCallbacks(classID).registerClass;
    // Identifiers at or above kMaxEngineClassID have no element in the callback array, so the
    // range test must come first. For such classes a callback counts as real.
    const bool isPlaceholderCallback =
        classID < kMaxEngineClassID && registerClass == kPlaceholderRegisterCallbacks[static_cast<size_t>(classID)];
    // A placeholder callback is skipped because calling it would re-enter this function with the
    // same identifier and still no record.
    if (registerClass && !isPlaceholderCallback)
    {
        registerClass();
        return;
    }
    const EngineClassInfo* info = FindEngineClassInfo(classID);
    if (!info)
        return;
    // Serves bases that have no declare step, such as GlobalGameManager: a library's function
    // registers the real class, and without one the row becomes a placeholder.
    if (const ClassCallback registerInfo = gRegisterFunctions[static_cast<size_t>(classID)])
        registerInfo();
    else
        RegisterPlaceholderClass(*info);
}

// Needs just an identifier in range, not a row. Passing null withdraws the producer, and
// placeholders created afterwards use the next ancestor that has one.
void SetPlaceholderProducer(int32_t classID, PlaceholderProducer producer)
{
    if (classID >= 0 && classID < kMaxEngineClassID)
        gPlaceholderProducers[static_cast<size_t>(classID)] = producer;
}

// A second call for the same class replaces the first function, and null gives the row back to the
// placeholder.
void SetEngineClassDeclaration(int32_t classID, DeclareClassFunction declare)
{
    if (IsEngineClassRow(classID))
        gDeclareFunctions[static_cast<size_t>(classID)] = declare;
}

void SetEngineClassRegistration(int32_t classID, ClassCallback registerClassInfo)
{
    if (IsEngineClassRow(classID))
        gRegisterFunctions[static_cast<size_t>(classID)] = registerClassInfo;
}

bool HasEngineClassDeclaration(int32_t classID)
{
    // Either array counts, since a class may come in through its declaration or, for a base like
    // GlobalGameManager, through its registration alone. The row test runs first and keeps both
    // lookups in range.
    return IsEngineClassRow(classID) &&
           (gDeclareFunctions[static_cast<size_t>(classID)] || gRegisterFunctions[static_cast<size_t>(classID)]);
}
