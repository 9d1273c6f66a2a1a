// Instance identifiers, the live-object map, references and destruction, with
// a stand-in for the persistent manager.
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/CoreRegistration.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/BaseClasses/PersistentObjectProvider.h"
#include "Runtime/BaseClasses/ScriptingObjectLink.h"
#include "Runtime/Utilities/BaseAllocator.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Common/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

namespace
{
// Files hold the objects listed in `files` (identifier -> class identifier).
class FakePersistentManager : public PersistentObjectProvider
{
public:
    // The call is counted before the lookup, so a request for an identifier that no file holds
    // still raises loadNowCalls. A hit builds a new object under the requested identifier, with
    // the class taken from the map.
    Object* LoadObjectNow(int32_t instanceID) override
    {
        ++loadNowCalls;
        auto file = files.find(instanceID);
        if (file == files.end())
            return nullptr;
        Object* object = Object::CreateByClassID(file->second, instanceID, nullptr, kCreateObjectDefault);
        // Destroy reports an object to ForgetObject when it is persistent, so without this flag
        // the destruction tests would record nothing for 50002.
        object->SetPersistent(true);
        return object;
    }
    bool IsObjectAvailable(int32_t instanceID) override { return files.count(instanceID) != 0; }
    // Records each call, then drops the map entry in destroyed mode alone. That makes
    // IsObjectAvailable turn false after Destroy(50002) yet stay true after Unload(50004).
    void ForgetObject(int32_t instanceID, int32_t mode) override
    {
        forgotten.emplace_back(instanceID, mode);
        if (mode == kForgetObjectDestroyed)
            files.erase(instanceID);
        // The identifier may have no live object, as with Unload(-20), so the result is tested
        // before its flag is cleared.
        if (Object* object = Object::FindByInstanceID(instanceID))
            object->SetPersistent(false);
    }

    std::map<int32_t, int32_t> files;
    int loadNowCalls = 0;
    std::vector<std::pair<int32_t, int32_t>> forgotten;
};

// Each test gets its own fake file store, installed as the process-wide provider. The live-object
// map is shared by the whole process, so tests must leave none of their objects behind.
class InstanceIDs : public testing::Test
{
protected:
    void SetUp() override
    {
        InitializeEngineClassesForTests(&RegisterCoreClasses);
        SetPersistentObjectProvider(&m_Files);
    }
    void TearDown() override
    {
        // Objects are found again by identifier, not by a stored pointer, so one that a test has
        // already destroyed looks up as null, which Destroy accepts. This must run while the
        // provider is still installed, because destroying a loaded object reports to it.
        for (int32_t instanceID : m_Created)
            Object::Destroy(Object::LookupInstanceID(instanceID));
        // The provider is a member of this fixture and dies with it, so the global pointer must
        // not outlive the test.
        SetPersistentObjectProvider(nullptr);
    }

    Object* Create(int32_t classID, int32_t instanceID = 0, int32_t mode = kCreateObjectDefault)
    {
        Object* object = Object::CreateByClassID(classID, instanceID, nullptr, mode);
        // The identifier is read back from the object because an argument of 0 makes creation
        // assign a run-time one.
        if (object)
            m_Created.push_back(object->GetInstanceID());
        return object;
    }

    FakePersistentManager m_Files;
    std::vector<int32_t> m_Created;
};

class CountingAllocator : public BaseAllocator
{
public:
    void* Allocate(size_t size) override
    {
        ++allocations;
        return std::malloc(size);
    }
    void Deallocate(void* p) override
    {
        ++deallocations;
        lastFreed = p;
        std::free(p);
    }
    bool ShouldFallBack() const override { return false; }
    bool Contains(const void*) const override { return true; }

    int allocations = 0;
    int deallocations = 0;
    void* lastFreed = nullptr;
};

class RecordingScriptingLink : public ScriptingObjectLink
{
public:
    // A null managed pointer means the twin is being detached, and the link itself then has to
    // clear the object's scripting fields. The call is recorded first, with the identifier the
    // object still has.
    void SetScriptingObject(Object& object, ScriptingObjectPtr managed) override
    {
        calls.emplace_back(object.GetInstanceID(), managed);
        if (!managed)
            object.SetScriptingFields(0, nullptr);
    }
    std::vector<std::pair<int32_t, ScriptingObjectPtr>> calls;
};
} // namespace

TEST_F(InstanceIDs, PPtrResolvesLiveObjectsThenLoadsFileObjects)
{
    EXPECT_EQ(PPtr<Object>().Get(), nullptr);
    EXPECT_EQ(PPtr<Object>(-14).Get(), nullptr);
    EXPECT_EQ(m_Files.loadNowCalls, 0); // neither 0 nor a run-time identifier ever loads

    Object* live = Create(CLASS_Light);
    EXPECT_EQ(PPtr<Object>(live->GetInstanceID()).Get(), live);
    EXPECT_EQ(PPtr<EditorExtension>(live->GetInstanceID()).Get(), live);

    m_Files.files[10002] = CLASS_BoxCollider;
    PPtr<Object> fileReference(10002);
    Object* loaded = fileReference.Get();
    ASSERT_NE(loaded, nullptr);
    // This object came from the provider and not from Create, so it is listed by hand for TearDown
    // to destroy.
    m_Created.push_back(10002);
    EXPECT_EQ(loaded->GetInstanceID(), 10002);
    EXPECT_EQ(loaded->GetClassID(), CLASS_BoxCollider);
    EXPECT_EQ(fileReference.Get(), loaded); // live now: no second load
    EXPECT_EQ(m_Files.loadNowCalls, 1);

    EXPECT_EQ(PPtr<Object>(10004).Get(), nullptr); // no file holds it
    // The failed load raises the count from 1 to 2, which shows that the provider was asked and
    // had no entry.
    EXPECT_EQ(m_Files.loadNowCalls, 2);
}

// A reference naming an object of an unrelated class resolves to null instead
// of handing out a pointer of the wrong type.
TEST_F(InstanceIDs, TypedReferencesRefuseObjectsOfOtherClasses)
{
    Object* manager = Create(CLASS_TimeManager); // C++ type Object, not an EditorExtension
    EXPECT_EQ(PPtr<EditorExtension>(manager->GetInstanceID()).Get(), nullptr);
    EXPECT_EQ(PPtr<Object>(manager->GetInstanceID()).Get(), manager);

    CachedPPtr<EditorExtension> cached;
    cached.SetUnresolvedInstanceID(manager->GetInstanceID());
    EXPECT_EQ(cached.Get(), nullptr);
    // A target of the wrong class is dropped like a missing one: the word becomes 0, so the
    // reference no longer holds the manager's identifier.
    EXPECT_EQ(cached.GetWord(), 0u);
}

TEST_F(InstanceIDs, CachedPPtrResolvesOnceAndForgetsMissingTargets)
{
    Object* destroyed = Object::CreateByClassID(CLASS_Light, 0, nullptr, kCreateObjectDefault);
    const int32_t destroyedID = destroyed->GetInstanceID();
    Object::Destroy(destroyed);

    CachedPPtr<Object> missing;
    missing.SetUnresolvedInstanceID(destroyedID);
    EXPECT_FALSE(missing.IsResolved());
    // An unresolved word is the identifier sign-extended to pointer width with the low bit set as
    // a tag. For -14 on a 64-bit platform, 0xFFFFFFFFFFFFFFF2 becomes 0xFFFFFFFFFFFFFFF3. The tag
    // loses nothing as long as identifiers are even, as the run-time ones are.
    EXPECT_EQ(missing.GetWord(), static_cast<uintptr_t>(static_cast<intptr_t>(destroyedID)) | 1u);
    EXPECT_EQ(missing.GetInstanceID(), destroyedID);
    EXPECT_EQ(missing.Get(), nullptr);
    EXPECT_EQ(missing.GetWord(), 0u);
    EXPECT_EQ(missing.GetInstanceID(), 0);

    Object* live = Create(CLASS_Light);
    CachedPPtr<Object> present;
    present.SetUnresolvedInstanceID(live->GetInstanceID());
    EXPECT_EQ(present.GetInstanceID(), live->GetInstanceID());
    EXPECT_EQ(present.Get(), live);
    // Once resolved, the word is the plain object address. Alignment keeps its low bit clear, so
    // it cannot be mistaken for a tagged identifier.
    EXPECT_EQ(present.GetWord(), reinterpret_cast<uintptr_t>(live));
    EXPECT_EQ(present.GetInstanceID(), live->GetInstanceID());

    CachedPPtr<Object> none;
    none.SetUnresolvedInstanceID(0);
    // Zero is stored untagged. Tagging it would give 1, an unresolved reference, instead of the
    // null word.
    EXPECT_EQ(none.GetWord(), 0u);
    EXPECT_EQ(none.Get(), nullptr);
}

TEST_F(InstanceIDs, CreationModesDecideWhenTheIdentifierIsRegistered)
{
    // Loading thread with a given identifier: not findable until integrated.
    Object* loaded = Object::CreateByClassID(CLASS_Transform, 20002, nullptr, kCreateObjectFromLoadingThread);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetInstanceID(), 20002);
    EXPECT_EQ(Object::LookupInstanceID(20002), nullptr);
    EXPECT_EQ(Object::FindByInstanceID(20002), nullptr);
    Object::RegisterInstanceIDLocked(loaded);
    m_Created.push_back(20002);
    EXPECT_EQ(Object::LookupInstanceID(20002), loaded);

    // Loading thread without an identifier: a run-time one, registered at once.
    Object* runTime = Create(CLASS_Transform, 0, kCreateObjectFromLoadingThread);
    EXPECT_LT(runTime->GetInstanceID(), 0);
    EXPECT_EQ(Object::LookupInstanceID(runTime->GetInstanceID()), runTime);

    // The caller holds the lock.
    Object::LockRegistry();
    Object* underLock = Create(CLASS_Transform, 0, kCreateObjectRegistryLocked);
    Object* givenUnderLock = Create(CLASS_Transform, 20004, kCreateObjectRegistryLocked);
    Object::UnlockRegistry();
    EXPECT_EQ(Object::LookupInstanceID(underLock->GetInstanceID()), underLock);
    EXPECT_EQ(Object::LookupInstanceID(20004), givenUnderLock);
}

// The second object registered under an identifier is not findable by it, and
// destroying it must leave the first object's entry alone.
TEST_F(InstanceIDs, ARegisteredIdentifierKeepsItsFirstObject)
{
    Object* first = Create(CLASS_Light, 30002);
    // Made without Create: TearDown works by identifier, and 30002 leads to the first object, so
    // this one has to be deleted through its pointer.
    Object* second = Object::CreateByClassID(CLASS_Light, 30002, nullptr, kCreateObjectDefault);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Object::LookupInstanceID(30002), first);
    Object::DeleteLocked(second);
    EXPECT_EQ(Object::LookupInstanceID(30002), first);

    LogCapture log;
    // A refused registration still returns an object. No lookup can reach it, so the pointer kept
    // here is the one way to delete it.
    Object* reserved = Object::CreateByClassID(CLASS_Light, -2, nullptr, kCreateObjectDefault);
    EXPECT_EQ(log.Count("Instance ID -2 cannot be registered"), 1); // one of the map's reserved keys
    EXPECT_EQ(Object::LookupInstanceID(-2), nullptr);
    Object::DeleteLocked(reserved);
}

TEST_F(InstanceIDs, FindAllDerivedObjectsCountsAndSorts)
{
    // Other objects may already be alive in the process, so the counts below are compared with
    // these starting values.
    const int32_t componentsBefore = Object::FindAllDerivedObjects(CLASS_Component, nullptr, false);
    const int32_t allBefore = Object::FindAllDerivedObjects(CLASS_Object, nullptr, false);
    Object* light = Create(CLASS_Light);
    Object* box = Create(CLASS_BoxCollider, 40002);
    Create(CLASS_TimeManager);
    Object* camera = Create(CLASS_Camera);

    // The light, the box and the camera are components; the time manager counts only towards
    // CLASS_Object, hence 3 here and 4 below.
    EXPECT_EQ(Object::FindAllDerivedObjects(CLASS_Component, nullptr, false), componentsBefore + 3);
    EXPECT_EQ(Object::FindAllDerivedObjects(CLASS_Object, nullptr, false), allBefore + 4);
    EXPECT_EQ(Object::GetLiveObjectCount(), allBefore + 4);

    std::vector<int32_t> behaviours;
    EXPECT_EQ(Object::FindAllDerivedObjects(CLASS_Behaviour, &behaviours, true), 2);
    // Ascending order puts the camera first, since run-time identifiers count down and it was
    // created after the light. If the light got -14, the time manager would take -16 and the
    // camera -18.
    EXPECT_EQ(behaviours, (std::vector<int32_t>{camera->GetInstanceID(), light->GetInstanceID()}));

    std::vector<Object*> components;
    Object::FindAllDerivedObjectPointers(CLASS_Component, &components, true);
    ASSERT_GE(components.size(), 3u);
    EXPECT_EQ(components.back(), box); // the positive identifier sorts last
    for (size_t i = 1; i < components.size(); ++i)
        EXPECT_LT(components[i - 1]->GetInstanceID(), components[i]->GetInstanceID());

    EXPECT_EQ(Object::FindAllDerivedObjects(7, nullptr, false), 0);
    EXPECT_EQ(Object::FindAllDerivedObjects(-9, nullptr, false), 0);
}

TEST_F(InstanceIDs, ClearAlreadyLoadedIDsZeroesLiveOnes)
{
    Create(CLASS_Mesh, 10004);
    // The three entries cover an identifier with no live object, which is kept, a live one, which
    // is zeroed, and a zero, which stays as it is.
    int32_t ids[] = {10002, 10004, 0};
    Object::ClearAlreadyLoadedIDs(ids, 3);
    EXPECT_EQ(ids[0], 10002);
    EXPECT_EQ(ids[1], 0);
    EXPECT_EQ(ids[2], 0);
}

TEST_F(InstanceIDs, DestroyAndUnloadForgetFileObjects)
{
    m_Files.files[50002] = CLASS_Mesh;
    m_Files.files[50004] = CLASS_Mesh;
    Object* destroyed = PPtr<Object>(50002).Get();
    Object* unloaded = PPtr<Object>(50004).Get();
    ASSERT_TRUE(destroyed && unloaded);
    EXPECT_TRUE(Object::IsAvailable(50002));

    Object::Destroy(destroyed);
    EXPECT_EQ(Object::LookupInstanceID(50002), nullptr);
    EXPECT_FALSE(Object::IsAvailable(50002));

    Object::Unload(50004);
    EXPECT_EQ(Object::LookupInstanceID(50004), nullptr);
    EXPECT_TRUE(Object::IsAvailable(50004)); // its file still holds it

    Object* runTime = Object::CreateByClassID(CLASS_Light, 0, nullptr, kCreateObjectDefault);
    Object::Destroy(runTime); // not persistent: nothing to forget
    Object::Destroy(nullptr);
    Object::Unload(-20); // no live object: only forgotten
    // The calls are listed in order. The run-time light and the null pointer leave no entry.
    EXPECT_EQ(m_Files.forgotten, (std::vector<std::pair<int32_t, int32_t>>{
                                     {50002, kForgetObjectDestroyed}, {50004, kForgetObjectReloadable}, {-20, 0}}));
}

TEST_F(InstanceIDs, ObjectsAreFreedThroughTheirOwnAllocator)
{
    CountingAllocator allocator;
    Object* object = Object::CreateByClassID(CLASS_Light, 0, &allocator, kCreateObjectDefault);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetAllocator(), &allocator);
    EXPECT_EQ(allocator.allocations, 1);
    // The cast gives the start of the complete object, the address the allocator handed out, even
    // if the Object part lies at an offset. It needs a live object, so it comes before Destroy.
    void* memory = dynamic_cast<void*>(object);
    // Destroyed here and not in TearDown, because the allocator is local to this test and must
    // outlive the object it frees.
    Object::Destroy(object);
    EXPECT_EQ(allocator.deallocations, 1);
    EXPECT_EQ(allocator.lastFreed, memory);
}

TEST_F(InstanceIDs, DestructionDetachesTheManagedTwin)
{
    RecordingScriptingLink link;
    SetScriptingObjectLink(&link);
    Object* withTwin = Object::CreateByClassID(CLASS_Light, 0, nullptr, kCreateObjectDefault);
    Object* withoutTwin = Object::CreateByClassID(CLASS_Light, 0, nullptr, kCreateObjectDefault);
    const int32_t twinID = withTwin->GetInstanceID();
    // The recorder only compares and stores this pointer and does not dereference it, so a made-up
    // non-null value is enough to count as a twin.
    withTwin->SetScriptingFields(7, reinterpret_cast<ScriptingObjectPtr>(0x1000));
    Object::Destroy(withTwin);
    Object::Destroy(withoutTwin);
    // The link is a local variable, so it is uninstalled before the assertions: a failing ASSERT
    // returns at once and would leave the global pointer dangling.
    SetScriptingObjectLink(nullptr);
    // Two objects were destroyed but one call is expected, as the light without a twin has nothing
    // to detach.
    ASSERT_EQ(link.calls.size(), 1u);
    EXPECT_EQ(link.calls[0].first, twinID);
    EXPECT_EQ(link.calls[0].second, nullptr);
}
