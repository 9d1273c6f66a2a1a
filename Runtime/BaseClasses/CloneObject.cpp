/*
 * Copies an object, or the whole game-object hierarchy it belongs to, by writing each source to a
 * buffer and reading it back into a new object. The remap table of (source, clone) instance
 * identifiers ties the steps together: it is filled at creation, sorted, used to redirect
 * references between the copies, and finally walked to wake them. CloneObjectHierarchy leaves its
 * clones asleep, so a caller can rename and place them before passing the same table to
 * AwakeClonedObjects.
 */
#include "Runtime/BaseClasses/CloneObject.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/AfterLoadQueue.h"
#include "Runtime/Serialize/BinaryReader.h"
#include "Runtime/Serialize/BinaryWriter.h"
#include "Runtime/Serialize/BlockMemoryCacher.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/ObjectPoolAllocator.h"
#include "Runtime/Utilities/TempBlockList.h"

#include <algorithm>
#include <string>

using Velto::Component;
using Velto::GameObject;

namespace
{
// Room reserved for the objects of a game-object hierarchy.
constexpr size_t kReservedHierarchyObjects = 64;
// The remapping functor's flags for cloning: references with meta flag 0x4 are cleared.
constexpr int32_t kCloneRemapFlags = RemapFunctorVectorMap::kClearReferencesWithFlag4 | 2;
// BinaryWriter's second word as cloning passes it.
constexpr int32_t kCloneWriterSecondWord = -2;

// Everything a clone operation allocates comes from here and goes back with the frame.
BaseAllocator& FrameTempAllocator()
{
    static TemporaryAllocator allocator(GetFrameTempBlockList());
    return allocator;
}

// The table holds identifiers rather than pointers, so each step looks its objects up afresh and
// has to cope with null.
Object* Resolve(int32_t instanceID)
{
    return PPtr<Object>(instanceID).Get();
}

// Ignores the clone's identifier, which lets a search use a probe entry with 0 in that place.
bool LessBySource(const CloneRemapEntry& a, const CloneRemapEntry& b)
{
    return a.first < b.first;
}

void AppendGameObjectAndComponents(GameObject& gameObject, AllocatorVector<Object*>& objects)
{
    objects.push_back(&gameObject);
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        if (Component* component = gameObject.GetComponentAtIndex(i))
            objects.push_back(component);
    }
}

// Depth first, without recursion; a loaded hierarchy may hold a cycle, so the
// walk stops after visiting more transforms than exist.
void CollectHierarchy(Transform& root, AllocatorVector<Object*>& objects)
{
    const int32_t limit = Transform::GetLiveTransformCount();
    int32_t visited = 0;
    struct Frame
    {
        Transform* transform;
        // Index of the child to visit next, so the walk resumes where it left off once a subtree
        // is done.
        int32_t next;
    };
    AllocatorVector<Frame> stack{VeltoAllocatorAdapter<Frame>(&FrameTempAllocator())};
    stack.push_back({&root, 0});
    ++visited;
    if (GameObject* gameObject = root.GetGameObject())
        AppendGameObjectAndComponents(*gameObject, objects);
    else
        objects.push_back(&root);
    while (!stack.empty())
    {
        Frame& top = stack.back();
        if (top.next >= top.transform->GetChildrenCount())
        {
            stack.pop_back();
            continue;
        }
        // The index advances before the child is pushed: the push may move the stack's storage,
        // after which top must not be used.
        Transform* child = top.transform->GetChild(top.next++);
        if (!child)
            continue;
        // Two live transforms that are each other's child give a limit of 2: the first counts 1,
        // the second 2, and meeting the first again makes 3, which ends the walk before it is
        // added twice.
        if (++visited > limit)
            return;
        if (GameObject* gameObject = child->GetGameObject())
            AppendGameObjectAndComponents(*gameObject, objects);
        else
            objects.push_back(child);
        stack.push_back({child, 0});
    }
}

// The objects a clone of the source copies.
void CollectObjectsToCopy(Object& source, AllocatorVector<Object*>& objects)
{
    // A component stands for its game object, so cloning a component copies the game object, its
    // other components and all children. Anything else, or a component without a game object, is
    // copied alone.
    GameObject* gameObject = DynamicCastToGameObject(&source);
    if (!gameObject)
    {
        if (Component* component = DynamicCastToComponent(&source))
            gameObject = component->GetGameObject();
    }
    if (!gameObject)
    {
        objects.push_back(&source);
        return;
    }
    objects.reserve(kReservedHierarchyObjects);
    if (Transform* transform = gameObject->QueryComponent<Transform>())
        CollectHierarchy(*transform, objects);
    else
        AppendGameObjectAndComponents(*gameObject, objects);
}

// The suffix is added at each cloning: "Crate" becomes "Crate(Clone)", and a clone of that
// "Crate(Clone)(Clone)".
void AppendCloneSuffix(Object& clone)
{
    const std::string name = std::string(clone.GetName()) + "(Clone)";
    clone.SetName(name.c_str());
}
} // namespace

// The storage comes from the frame's temporary memory, so the table must not be kept beyond the
// frame.
CloneRemapTable MakeCloneRemapTable()
{
    return CloneRemapTable(VeltoAllocatorAdapter<CloneRemapEntry>(&FrameTempAllocator()));
}

void CollectHierarchyObjects(Transform& transform, AllocatorVector<Object*>& objects)
{
    CollectHierarchy(transform, objects);
}

GameObject* DynamicCastToGameObject(Object* object)
{
    return object && Object::IsDerivedFrom(object, CLASS_GameObject) ? static_cast<GameObject*>(object) : nullptr;
}

Component* DynamicCastToComponent(Object* object)
{
    return object && Object::IsDerivedFrom(object, CLASS_Component) ? static_cast<Component*>(object) : nullptr;
}

// Creates all clones first, then copies fields, then remaps references. The remap table should
// arrive empty, as the later passes treat whatever it holds as part of this clone.
Object* CloneObjectHierarchy(Object* source, CloneRemapTable& remap)
{
    if (!source)
        return nullptr;
    BaseAllocator& temp = FrameTempAllocator();
    AllocatorVector<Object*> objects{VeltoAllocatorAdapter<Object*>(&temp)};
    CollectObjectsToCopy(*source, objects);

    {
        // One lock covers the whole batch, and the creation flag tells CreateByClassID that it is
        // already held.
        ObjectRegistryLocker locker;
        for (Object* original : objects)
        {
            Object* clone =
                Object::CreateByClassID(original->GetClassID(), 0, &GetObjectAllocator(), kCreateObjectRegistryLocked);
            // A class that yields no object leaves its source out of the table, and the remaining
            // objects are still cloned.
            if (clone)
                remap.emplace_back(original->GetInstanceID(), clone->GetInstanceID());
        }
    }
    // Sorted by source for the binary search below; the copying, remapping and waking passes
    // follow this order too, not the hierarchy's.
    std::sort(remap.begin(), remap.end(), LessBySource);

    // One buffer for every source: it only grows to the largest of them.
    {
        BlockMemoryCacher buffer(&temp);
        for (const CloneRemapEntry& entry : remap)
        {
            Object* original = Resolve(entry.first);
            Object* clone = Resolve(entry.second);
            if (!original || !clone)
                continue;

            BinaryWriter writer(0, kCloneWriterSecondWord);
            writer.GetCacheWriter().Init(buffer);
            original->VirtualWriteFields(writer);
            // Finishing comes before the reader asks for the buffer's size, so that the size
            // covers everything written.
            writer.GetCacheWriter().Finish();

            BinaryReader reader(0);
            reader.GetCacheReader().Init(buffer, 0, buffer.GetSize());
            clone->VirtualReadFields(reader);
            reader.GetCacheReader().End();

            // A copy of an inactive game object is active.
            if (GameObject* gameObject = DynamicCastToGameObject(clone))
                gameObject->SetIsActiveInternal(true);
        }
    }

    // After reading, a clone still refers to the source objects. With the pair (10, -4) in the
    // table, a reference to object 10 inside a clone becomes one to -4, so the copies point at
    // each other.
    const RemapFunctorVectorMap::Table table(remap.data(), remap.size());
    for (const CloneRemapEntry& entry : remap)
    {
        if (Object* clone = Resolve(entry.second))
            RemapReferencesWithMap(*clone, table, kCloneRemapFlags);
    }

    const auto found =
        std::lower_bound(remap.begin(), remap.end(), CloneRemapEntry(source->GetInstanceID(), 0), LessBySource);
    // Null when the source itself could not be created, even though the table may hold clones of
    // other objects.
    if (found == remap.end() || found->first != source->GetInstanceID())
        return nullptr;
    return Resolve(found->second);
}

Object* CloneObjectAt(Object* source, const Vector3f& position, const Quaternionf& rotation, CloneRemapTable& remap)
{
    Object* clone = CloneObjectHierarchy(source, remap);
    if (!clone)
        return nullptr;
    AppendCloneSuffix(*clone);

    GameObject* gameObject = DynamicCastToGameObject(clone);
    if (!gameObject)
    {
        if (Component* component = DynamicCastToComponent(clone))
            gameObject = component->GetGameObject();
    }
    if (gameObject)
    {
        if (Transform* transform = gameObject->QueryComponent<Transform>())
        {
            // The position is set while the clone is still asleep, so it wakes already in place.
            transform->SetPosition(position);
            transform->SetRotation(rotation);
        }
    }
    return clone;
}

Object* InstantiateObject(Object* source, const Vector3f& position, const Quaternionf& rotation)
{
    CloneRemapTable remap = MakeCloneRemapTable();
    Object* clone = CloneObjectAt(source, position, rotation, remap);
    // Runs even when the clone is null, because the table may still hold other objects that were
    // created.
    AwakeClonedObjects(remap);
    return clone;
}

Object* CloneObject(Object* source)
{
    CloneRemapTable remap = MakeCloneRemapTable();
    Object* clone = CloneObjectHierarchy(source, remap);
    if (clone)
        AppendCloneSuffix(*clone);
    AwakeClonedObjects(remap);
    return clone;
}

void AwakeClonedObjects(const CloneRemapTable& remap)
{
    AfterLoadQueue queue;
    queue.Reserve(remap.size());
    for (const CloneRemapEntry& entry : remap)
    {
        Object* clone = Resolve(entry.second);
        if (!clone)
            continue;
        // A game object passes the flags on to its components.
        clone->SetObjectFlags(0);
        queue.AddObject(*clone);
        // Until now a copied game object wanted no messages (placing it told
        // nobody). Its mask is settled before anything wakes, so a Transform
        // woken before its game object still reaches the listeners with its change.
        if (GameObject* gameObject = DynamicCastToGameObject(clone))
            gameObject->ComputeMessageMask();
    }
    // Waking starts after the loop has queued all clones, so none wakes while another still has
    // old flags or an unsettled mask.
    queue.AwakeAll(kAfterLoadCreatedAtRuntime);
}
