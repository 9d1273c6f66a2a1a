// With the validation switch on: the remapper's two maps stay exact inverses,
// the loading queue and its index agree, and the persistent manager's locks
// and the object lock report in their documented order. Each invariant is
// broken on purpose through the test-only access the switch compiles in, and
// the next operation that touches the broken part must abort naming it.
// Built only with VELTO_VALIDATE.
#include "Runtime/BaseClasses/CoreRegistration.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/Remapper.h"
#include "Tests/Serialize/PersistentManagerTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

struct RemapperTestAccess
{
    // The file -> identifier entry goes; the identifier -> file entry stays.
    static void DropFileSide(Remapper& remapper, int32_t instanceID)
    {
        remapper.m_SerializedObjectToInstanceID.erase(remapper.m_InstanceIDToSerializedObject.at(instanceID));
    }
    // The identifier names another file object; the file side stays.
    static void Repoint(Remapper& remapper, int32_t instanceID, int32_t fileIndex, int32_t pathID)
    {
        remapper.m_InstanceIDToSerializedObject.at(instanceID) = SerializedObjectIdentifier{fileIndex, pathID};
    }
};

struct PersistentManagerTestAccess
{
    static void Unindex(PersistentManager& manager, int32_t instanceID)
    {
        MutexLocker locker(manager.m_IntegrationMutex);
        manager.m_QueueIndex.erase(instanceID);
    }
    // Indexes instanceID to the queue entry of another identifier.
    static void IndexTo(PersistentManager& manager, int32_t instanceID, int32_t entryOf)
    {
        MutexLocker locker(manager.m_IntegrationMutex);
        manager.m_QueueIndex[instanceID] = manager.m_QueueIndex.find(entryOf)->second;
    }
    // Appends a second entry for a queued identifier, past the callers' test.
    static void AppendAgain(PersistentManager& manager, int32_t instanceID)
    {
        MutexLocker locker(manager.m_IntegrationMutex);
        PersistentManager::QueuedRead read;
        manager.AppendEntryLocked(instanceID, read);
    }
    // As WaitForIntegrationQueueEmpty does on the loading thread.
    static void AllowIntegration(PersistentManager& manager) { manager.m_IntegrationAllowed.store(true); }
};

namespace
{
struct ValidationCase
{
    const char* name;
    std::function<void()> breakAndTouch;
    const char* failure; // a regular expression
};

void ExpectEachAborts(const ValidationCase* cases, size_t count)
{
    testing::GTEST_FLAG(death_test_style) = "threadsafe";
    for (size_t i = 0; i < count; ++i)
    {
        SCOPED_TRACE(cases[i].name);
        EXPECT_DEATH(cases[i].breakAndTouch(), std::string("Validation failed: ") + cases[i].failure);
    }
}

TEST(RemapperValidationDeathTest, MapsThatStopBeingInversesAbortAtTheNextChange)
{
    const ValidationCase cases[] = {
        {"a counter moved back hands out an identifier in use",
         [] {
             Remapper remapper;
             remapper.GetOrCreateInstanceID(0, 1);
             remapper.SetHighestInstanceID(0);
             remapper.GetOrCreateInstanceID(0, 2);
         },
         "remapper maps are exact inverses: identifier 2 and file 0 path 2: the new identifier already names"},
        {"a file object that lost its entry, removed by identifier",
         [] {
             Remapper remapper;
             const int32_t id = remapper.GetOrCreateInstanceID(0, 1);
             RemapperTestAccess::DropFileSide(remapper, id);
             remapper.RemoveInstanceID(id);
         },
         "remapper maps are exact inverses: .*the file object does not map back"},
        {"an identifier naming another file object, removed with its file",
         [] {
             Remapper remapper;
             const int32_t id = remapper.GetOrCreateInstanceID(0, 1);
             RemapperTestAccess::Repoint(remapper, id, 0, 5);
             std::vector<int32_t> removed;
             remapper.RemoveFile(0, removed);
         },
         "remapper maps are exact inverses: .*the identifier does not map back"},
    };
    ExpectEachAborts(cases, std::size(cases));
}

// A file of two assets (path identifiers 1 and 2), and a manager that has
// read and queued both as a batch on the loading thread leaves them.
class LoadingQueueValidationDeathTest : public testing::Test
{
protected:
    void SetUp() override
    {
        InitializePersistentManagerTestClasses(&RegisterCoreClasses);
        m_Path = m_Folder / "level0";
        SerializedFileWriter writer(m_Path);
        RecordingAsset* first = CreateRuntime<RecordingAsset>(1);
        RecordingAsset* second = CreateRuntime<RecordingAsset>(2);
        EXPECT_TRUE(writer.AddObject(*first, 1));
        EXPECT_TRUE(writer.AddObject(*second, 2));
        EXPECT_TRUE(writer.WriteToFile(m_Path));
        Object::Destroy(first);
        Object::Destroy(second);
    }

    // Runs in the child process, which dies with everything it made.
    PersistentManager& QueueBoth()
    {
        PersistentManager* manager = new PathNamePersistentManager(0, 2);
        manager->LoadObjectsThreaded(m_Path, nullptr, nullptr, -1, false);
        m_First = manager->GetInstanceIDForFileObject(m_Path, 1);
        m_Second = manager->GetInstanceIDForFileObject(m_Path, 2);
        return *manager;
    }

    TempFolder m_Folder;
    std::string m_Path;
    int32_t m_First = 0;
    int32_t m_Second = 0;
};

TEST_F(LoadingQueueValidationDeathTest, AQueueAndIndexThatDisagreeAbortAtTheNextTouch)
{
    const ValidationCase cases[] = {
        {"an entry the index lost, drained with the rest",
         [this] {
             PersistentManager& manager = QueueBoth();
             PersistentManagerTestAccess::Unindex(manager, m_First);
             manager.IntegrateAllLoadedObjects();
         },
         "loading queue and its index agree: identifier [0-9]+ is queued without being indexed"},
        {"an entry the index lost, integrated within the budget",
         [this] {
             PersistentManager& manager = QueueBoth();
             PersistentManagerTestAccess::Unindex(manager, m_First);
             PersistentManagerTestAccess::AllowIntegration(manager);
             manager.IntegrateWithinTime(0.0f);
         },
         "loading queue and its index agree: identifier [0-9]+ is queued without being indexed"},
        {"an identifier indexed to another identifier's entry",
         [this] {
             PersistentManager& manager = QueueBoth();
             PersistentManagerTestAccess::IndexTo(manager, m_First, m_Second);
             manager.FindInLoadingQueue(m_First);
         },
         "loading queue and its index agree: identifier [0-9]+ is indexed to the entry of [0-9]+"},
        {"an index entry left for an identifier not queued",
         [this] {
             PersistentManager& manager = QueueBoth();
             PersistentManagerTestAccess::IndexTo(manager, m_Second + 1000, m_Second);
             manager.IntegrateAllLoadedObjects();
         },
         "loading queue and its index agree: 3 identifiers indexed, 2 queued"},
        {"an identifier appended while it is queued",
         [this] {
             PersistentManager& manager = QueueBoth();
             PersistentManagerTestAccess::AppendAgain(manager, m_First);
         },
         "loading queue and its index agree: identifier [0-9]+ is queued twice"},
    };
    ExpectEachAborts(cases, std::size(cases));
}

// The ranks of the real locks: the manager's two locks come before the object lock.
TEST(PersistentManagerLockOrderDeathTest, TheManagersLocksInsideTheObjectLockAbort)
{
    const ValidationCase cases[] = {
        {"the main lock",
         [] {
             PathNamePersistentManager manager(0, 2);
             ObjectRegistryLocker registry;
             manager.Lock();
         },
         "lock order: taking the persistent manager's main lock while holding the object lock"},
        {"the integration lock",
         [] {
             PathNamePersistentManager manager(0, 2);
             ObjectRegistryLocker registry;
             manager.HasObjectsToIntegrate();
         },
         "lock order: taking the persistent manager's integration lock while holding the object lock"},
    };
    ExpectEachAborts(cases, std::size(cases));
}
} // namespace
