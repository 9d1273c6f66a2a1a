// The class registry over the engine's real class table.
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/BaseClasses/CoreRegistration.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Common/LogCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace
{
// The tests share one process-wide registry, reached through static functions of Object. A test
// that changes a class's callbacks therefore has to put the old ones back before it ends, as the
// one on Camera does.
class ClassRegistry : public testing::Test
{
protected:
    void SetUp() override { InitializeEngineClassesForTests(&RegisterCoreClasses); }
};

// Three functions with empty bodies, used for their addresses: the test that declares Camera twice
// checks which of them ends up in which slot.
void CallbackA()
{
}
void CallbackB()
{
}
void CallbackC()
{
}
} // namespace

TEST_F(ClassRegistry, DerivedFromAnswersFromTheMatrix)
{
    struct Case
    {
        int32_t derived, base;
        bool expected;
    };
    // The rows go from registered pairs to identifiers that name no class and then to values
    // outside the range. Being derived from itself holds for a registered class (Transform) but
    // not for a gap such as 7 or 199. 200 equals GetMaxClassID() and already counts as outside,
    // and INT_MIN and INT_MAX have to be turned down without being used as an index.
    const Case cases[] = {
        {CLASS_Transform, CLASS_Component, true},
        {CLASS_Transform, CLASS_EditorExtension, true},
        {CLASS_Transform, CLASS_Object, true},
        {CLASS_Transform, CLASS_Transform, true},
        {CLASS_Component, CLASS_Transform, false},
        {CLASS_Scene, CLASS_LevelGameManager, true},
        {CLASS_TimeManager, CLASS_GlobalGameManager, true},
        {CLASS_TimeManager, CLASS_EditorExtension, false},
        {CLASS_AudioListener, CLASS_Behaviour, true}, // base 180 has a higher identifier than 81
        {CLASS_Cubemap, CLASS_NamedObject, true},
        {7, 7, false}, // not a class, not even derived from itself
        {7, CLASS_Object, false},
        {-1, CLASS_Object, false},
        {CLASS_Transform, -1, false},
        {200, CLASS_Object, false},
        {CLASS_Transform, 200, false},
        {199, 199, false},
        {INT_MIN, INT_MIN, false},
        {INT_MAX, CLASS_Object, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Object::IsDerivedFromClassID(c.derived, c.base), c.expected) << c.derived << " from " << c.base;
}

TEST_F(ClassRegistry, CollectDerivedClassIDsOfTheColliderBase)
{
    std::vector<int32_t> concrete;
    // With true as the last argument abstract classes are left out, so Collider itself is missing
    // from the result. The comparison is on the whole vector, so the order of the identifiers
    // counts too.
    Object::CollectDerivedClassIDs(CLASS_Collider, concrete, true);
    EXPECT_EQ(concrete, (std::vector<int32_t>{CLASS_MeshCollider, CLASS_BoxCollider, CLASS_SphereCollider,
                                              CLASS_CapsuleCollider, CLASS_CharacterController}));

    // The -5 in front must survive, which shows that the call does not clear the vector it is
    // given. With false the base class itself is listed, ahead of the classes derived from it.
    std::vector<int32_t> all{-5}; // appends
    Object::CollectDerivedClassIDs(CLASS_Collider, all, false);
    EXPECT_EQ(all, (std::vector<int32_t>{-5, CLASS_Collider, CLASS_MeshCollider, CLASS_BoxCollider,
                                         CLASS_SphereCollider, CLASS_CapsuleCollider, CLASS_CharacterController}));

    std::vector<int32_t> none;
    Object::CollectDerivedClassIDs(7, none, false);
    Object::CollectDerivedClassIDs(500, none, false);
    EXPECT_TRUE(none.empty());
}

// Every class of the table is registered exactly as the table says, the
// undeclared bases through their subclasses (AudioFilter has none among the
// engine's classes, so it stays unregistered), and nothing else is.
TEST_F(ClassRegistry, RegistryHoldsExactlyTheClassTable)
{
    // The counts fit together: 82 declared classes plus 2 undeclared bases that come in through
    // their subclasses make 84 registered, and AudioFilter is the 85th of the table. A class added
    // to the table changes these numbers.
    EXPECT_EQ(Object::GetMaxClassID(), 200);
    EXPECT_EQ(GetDeclaredEngineClasses().size(), 82u);
    EXPECT_EQ(GetDeclaredEngineClasses().front().classID, CLASS_GameObject);
    EXPECT_EQ(GetDeclaredEngineClasses()[1].classID, CLASS_Component);
    EXPECT_EQ(Object::GetRegisteredClassCount(), 84);
    EXPECT_EQ(GetEngineClassCount(), 85);

    // Starting at -1 and ending at 200 takes in one identifier beyond each end of the range, where
    // both lookups must give null.
    for (int32_t classID = -1; classID <= 200; ++classID)
    {
        const EngineClassInfo* info = FindEngineClassInfo(classID);
        const ClassRecord* record = Object::FindClassRecord(classID);
        if (classID == CLASS_AudioFilter)
        {
            EXPECT_EQ(record, nullptr);
            continue;
        }
        // This has to be an ASSERT: once it holds, a non-null info guarantees a non-null record
        // for the lines below that read through both.
        ASSERT_EQ(info != nullptr, record != nullptr) << classID;
        if (!info)
            continue;
        EXPECT_EQ(record->className, info->name);
        EXPECT_EQ(record->isAbstract, info->isAbstract) << info->name;
        // The record points to its base's record while the table stores an identifier, so a null
        // base is turned into CLASS_Undefined to make the two comparable.
        EXPECT_EQ(record->base ? record->base->classID : CLASS_Undefined, info->baseClassID) << info->name;
        // Abstract classes other than Object have a factory as well, although CreateByClassID
        // returns null for them. Whether a class can be created must be read from isAbstract, not
        // from the factory.
        EXPECT_EQ(record->factory == nullptr, classID == CLASS_Object) << info->name;
        EXPECT_EQ(Object::ClassIDForName(info->name), classID);
    }
}

TEST_F(ClassRegistry, NamesAndBases)
{
    EXPECT_EQ(Object::ClassIDForName("Transform"), CLASS_Transform);
    EXPECT_EQ(Object::ClassIDForName("transform"), -1);
    EXPECT_EQ(Object::ClassIDForName(nullptr), -1);
    EXPECT_EQ(Object::ClassIDForNameString("Scene"), CLASS_Scene);
    EXPECT_EQ(Object::ClassNameForID(CLASS_Scene), "Scene");
    EXPECT_EQ(Object::ClassNameForID(7), "");
    EXPECT_EQ(Object::ClassNameForID(-3), "");
    EXPECT_EQ(Object::BaseClassIDOf(CLASS_Transform), CLASS_Component);
    EXPECT_EQ(Object::BaseClassIDOf(CLASS_EditorExtension), CLASS_Object);
    // The root answers with itself and not with -1, so a loop that climbs with BaseClassIDOf has
    // to stop at CLASS_Object or it will not end.
    EXPECT_EQ(Object::BaseClassIDOf(CLASS_Object), CLASS_Object);
}

TEST_F(ClassRegistry, CreateByClassIDRefusesAbstractUnknownAndOutOfRangeClasses)
{
    // The live count is compared as well as the null result, because a refused creation must not
    // leave an object behind.
    const int32_t liveBefore = Object::GetLiveObjectCount();
    for (int32_t classID : std::vector<int32_t>{CLASS_Object, CLASS_Behaviour, CLASS_Collider, 7, 200, -1, INT_MAX})
        EXPECT_EQ(Object::CreateByClassID(classID, 0, nullptr, kCreateObjectDefault), nullptr) << classID;
    EXPECT_EQ(Object::GetLiveObjectCount(), liveBefore);
}

// A placeholder is an object of its own class identifier whose C++ type is the
// nearest real ancestor (EditorExtension here; Object for the managers).
TEST_F(ClassRegistry, PlaceholderObjectsStandInForClassesNotBuiltYet)
{
    Object* light = Object::CreateByClassID(CLASS_Light, 0, nullptr, kCreateObjectDefault);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->GetClassID(), CLASS_Light);
    EXPECT_EQ(Object::ClassNameOf(light), "Light");
    // IsDerivedFrom answers by class identifier, dynamic_cast by C++ type. For a placeholder the
    // two can differ, so a true answer here is no ground for casting to the class's C++ type.
    EXPECT_TRUE(Object::IsDerivedFrom(light, CLASS_Behaviour));
    EXPECT_FALSE(Object::IsDerivedFrom(light, CLASS_Collider));
    EXPECT_NE(dynamic_cast<EditorExtension*>(light), nullptr);
    EXPECT_LT(light->GetInstanceID(), 0);
    EXPECT_EQ(Object::LookupInstanceID(light->GetInstanceID()), light);

    Object* timeManager = Object::CreateByClassID(CLASS_TimeManager, 0, nullptr, kCreateObjectDefault);
    ASSERT_NE(timeManager, nullptr);
    EXPECT_EQ(timeManager->GetClassID(), CLASS_TimeManager);
    EXPECT_EQ(dynamic_cast<EditorExtension*>(timeManager), nullptr);
    EXPECT_TRUE(Object::IsDerivedFrom(timeManager, CLASS_GameManager));

    // The identifier is read before Destroy because light may not be touched afterwards; the
    // lookup by number then shows that the object is gone.
    const int32_t lightID = light->GetInstanceID();
    Object::Destroy(light);
    Object::Destroy(timeManager);
    EXPECT_EQ(Object::LookupInstanceID(lightID), nullptr);
}

TEST_F(ClassRegistry, NewObjectFlagsAreClearAndObjectFlagsKeepFourBits)
{
    Object* object = Object::CreateByClassID(CLASS_EditorExtension, 0, nullptr, kCreateObjectDefault);
    ASSERT_NE(object, nullptr);
    EXPECT_FALSE(object->IsPersistent());
    EXPECT_EQ(object->GetObjectFlags(), 0);
    EXPECT_EQ(object->GetTemporaryMark(), 0u);
    EXPECT_EQ(object->GetScriptingHandle(), 0u);
    EXPECT_EQ(object->GetCachedScriptingObject(), nullptr);

    // Both setters keep the low bits of a value that is too wide: 0x1F is 31 and leaves 15 in four
    // bits, 0x1FF is 511 and leaves 0xFF in eight. The values are read back after the other
    // setters have run, so a setter that spilled into a neighbouring field would show. Setting 4
    // later replaces the 15 instead of adding bits to it.
    object->SetObjectFlags(0x1F);
    EXPECT_EQ(object->GetObjectFlags(), 15);
    object->SetTemporaryMark(0x1FF);
    object->SetPersistent(true);
    EXPECT_EQ(object->GetTemporaryMark(), 0xFFu);
    EXPECT_EQ(object->GetObjectFlags(), 15);
    object->SetObjectFlags(4);
    EXPECT_EQ(object->GetObjectFlags(), 4);
    EXPECT_EQ(object->GetTemporaryMark(), 0xFFu);
    EXPECT_TRUE(object->IsPersistent());
    object->SetPersistent(false); // Destroy would ask the persistent manager to forget it
    Object::Destroy(object);
}

TEST_F(ClassRegistry, DeclaringAClassTwiceLogsAndKeepsTheSecondTriple)
{
    const ClassCallbacks original = Object::GetClassCallbacks(CLASS_Camera);
    ASSERT_NE(original.registerClass, nullptr);
    {
        LogCapture log;
        Object::AddClassCallbacks(CLASS_Camera, &CallbackA, &CallbackB, &CallbackC);
        EXPECT_EQ(log.Count("ClassID: 20 is already registered. ClassID's have to be unique"), 1);
        EXPECT_EQ(log.Size(), 1u);
        EXPECT_EQ(log.Entries()[0].type, kLogTypeError);
    }
    // The later declaration wins here, unlike AddClassToRegistry, where the first record for an
    // identifier stays.
    const ClassCallbacks replaced = Object::GetClassCallbacks(CLASS_Camera);
    EXPECT_EQ(replaced.registerClass, &CallbackA);
    EXPECT_EQ(replaced.postInitialize, &CallbackB);
    EXPECT_EQ(replaced.cleanup, &CallbackC);

    // Putting the original triple back is one more declaration of a class that is already
    // declared, so the error is expected again and gets its own capture.
    LogCapture restoreLog;
    Object::AddClassCallbacks(CLASS_Camera, original.registerClass, original.postInitialize, original.cleanup);
    Object::AddClassCallbacks(-4, &CallbackA, nullptr, nullptr); // refused, not an index
    EXPECT_EQ(Object::GetClassCallbacks(-4).registerClass, nullptr);
}

TEST_F(ClassRegistry, RegisteringAnIdentifierTwiceKeepsTheFirstRecordSilently)
{
    LogCapture log;
    // Base, name, factory and the abstract flag all differ from Camera's real record, so even a
    // partial overwrite would be noticed below. The rejected name must not become searchable
    // either.
    Object::AddClassToRegistry(CLASS_Camera, CLASS_Component, "NotACamera", 4, nullptr, true);
    EXPECT_EQ(log.Size(), 0u);
    const ClassRecord* record = Object::FindClassRecord(CLASS_Camera);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->className, "Camera");
    EXPECT_EQ(record->base->classID, CLASS_Behaviour);
    EXPECT_FALSE(record->isAbstract);
    EXPECT_NE(record->factory, nullptr);
    EXPECT_EQ(Object::ClassIDForName("NotACamera"), -1);
}

// A program that links only the core registers the core's classes; every class
// of a library above it is a placeholder.
TEST_F(ClassRegistry, ACoreProgramGetsPlaceholdersForTheLibrariesAboveIt)
{
    for (int32_t classID : {CLASS_GameObject, CLASS_Transform, CLASS_Behaviour, CLASS_TextAsset, CLASS_TagManager,
                            CLASS_DelayedCallManager, CLASS_GlobalGameManager})
        EXPECT_TRUE(HasEngineClassDeclaration(classID)) << classID;
    // Camera and Object answer false here although the registry has a record for both: the
    // question is whether a declaration was made, not whether the class is registered.
    for (int32_t classID : {CLASS_TimeManager, CLASS_PlayerSettings, CLASS_AssetBundle, CLASS_MonoBehaviour,
                            CLASS_MonoManager, CLASS_Camera, CLASS_Object})
        EXPECT_FALSE(HasEngineClassDeclaration(classID)) << classID;
}
