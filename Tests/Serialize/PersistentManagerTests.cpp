// The persistent manager on files written by the data builder: file indices
// and redirections, identifiers, references across files (also resolved
// lazily), writing references, forgetting, reloading, unloading, batches with
// preallocated identifiers, integration order, the repair of what was read,
// the after-load queue and the two reference visitors.
#include "Runtime/BaseClasses/CoreRegistration.h"
#include "Runtime/Serialize/AfterLoadQueue.h"
#include "Runtime/Serialize/IntegrationQueue.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/BaseAllocator.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Serialize/PersistentManagerTestSupport.h"
#include "Tests/Serialize/SerializedFileTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Gives each test a new manager and an empty wake log. Tests write files from source objects, load
// them through the manager, and leave both kinds of object to TearDown.
class PersistentManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        InitializePersistentManagerTestClasses(&RegisterCoreClasses);
        m_Manager.reset(new PathNamePersistentManager(0, 2));
        // The log outlives the tests, so records left by an earlier one are dropped here.
        WakeLog::Get().Take();
    }
    void TearDown() override
    {
        // The log is shared by the whole process. A hook left in place would run during the wakes
        // of the next test.
        WakeLog::Get().SetHook(nullptr);
        // Loaded objects go first, while the manager can still forget them.
        for (int32_t id : m_Loaded)
            if (Object* object = Object::FindByInstanceID(id))
                Object::Destroy(object);
        // Sources are held as plain pointers and destroyed without a lookup, so a test must not
        // destroy one itself. Loaded objects are kept as identifiers instead and may already be
        // gone.
        for (Object* object : m_Sources)
            Object::Destroy(object);
        m_Manager.reset();
    }

    // Makes a run-time object to write into a file. The fixture destroys it at tear-down, so it
    // stays alive beside the copy loaded from that file.
    template <class T>
    T* Source(int32_t value)
    {
        T* object = CreateRuntime<T>(value);
        m_Sources.push_back(object);
        return object;
    }
    Object* Load(int32_t instanceID)
    {
        // Noted before the load, so the object is cleaned up even if a later assertion ends the
        // test. Identifiers that never became objects are skipped at tear-down.
        m_Loaded.push_back(instanceID);
        return m_Manager->LoadObjectNow(instanceID);
    }
    // For objects that come to life some other way than through Load: by resolving a reference,
    // from a batch, or by a direct call to the manager.
    void Track(int32_t instanceID) { m_Loaded.push_back(instanceID); }

    // The main-thread records taken from the log, as "<name> repair" or
    // "<name> <after-load mode>"; objects not named are left out.
    static std::vector<std::string> Records(const std::map<int32_t, std::string>& names)
    {
        std::vector<std::string> records;
        // Take empties the log, so a second call reports just what happened since the first.
        for (const WakeRecord& record : WakeLog::Get().Take())
        {
            const auto name = names.find(record.instanceID);
            if (record.mode == -1 || name == names.end())
                continue;
            records.push_back(name->second + " " +
                              (record.mode == kRepairRecord ? std::string("repair") : std::to_string(record.mode)));
        }
        return records;
    }

    // "shared": asset 7 (value 70). "level": asset 1 (value 10) strongly
    // referencing shared 7 and weakly level 2; component 2 (value 20).
    void WriteTwoFiles()
    {
        m_SharedPath = m_Folder / "sharedassets1.assets";
        m_LevelPath = m_Folder / "level0";
        RecordingAsset* shared = Source<RecordingAsset>(70);
        RecordingAsset* asset = Source<RecordingAsset>(10);
        RecordingComponent* component = Source<RecordingComponent>(20);
        // The references hold run-time identifiers here. When the files are written, the table
        // turns them into a file and an object number in it.
        asset->m_Strong = PPtr<Object>(shared->GetInstanceID());
        asset->m_Weak = PPtr<Object>(component->GetInstanceID());
        // Both writers share one table. Without that the level's writer could not tell which file
        // holds the shared asset.
        BuildObjectTable table;
        SerializedFileWriter sharedWriter(m_SharedPath, &table);
        SerializedFileWriter levelWriter(m_LevelPath, &table);
        // All objects are added before either file is written. The level is written first,
        // although its asset refers to an object in the other file.
        ASSERT_TRUE(sharedWriter.AddObject(*shared, 7));
        ASSERT_TRUE(levelWriter.AddObject(*asset, 1));
        ASSERT_TRUE(levelWriter.AddObject(*component, 2));
        ASSERT_TRUE(levelWriter.WriteToFile(m_LevelPath));
        ASSERT_TRUE(sharedWriter.WriteToFile(m_SharedPath));
    }

    TempFolder m_Folder;
    std::unique_ptr<PersistentManager> m_Manager;
    std::vector<Object*> m_Sources;
    std::vector<int32_t> m_Loaded;
    std::string m_SharedPath;
    std::string m_LevelPath;
};

TEST_F(PersistentManagerTest, FileIndicesIgnoreCaseAndRedirectionsKeepTheFirst)
{
    EXPECT_EQ(PersistentManager::Get(), m_Manager.get());
    // Creating the manager makes it the current one, which code without a pointer to it reaches
    // through Get.
    const int32_t builtin = m_Manager->GetFileIndex("library/velto default resources", true);
    EXPECT_EQ(m_Manager->GetFileIndex("Library/Velto Default Resources", false), builtin);
    // With false as second argument an unknown path is not registered, and the answer is -1.
    EXPECT_EQ(m_Manager->GetFileIndex("other", false), -1);

    m_Manager->SetPathRemap("Library/Velto Default Resources", "/bundle/first");
    m_Manager->SetPathRemap("library/velto default resources", "/bundle/second");
    // The second redirection of the same path, differing only in case, is ignored. An empty target
    // then removes the redirection, and the path comes back unchanged.
    EXPECT_EQ(m_Manager->RemapPath("LIBRARY/velto default resources"), "/bundle/first");
    m_Manager->SetPathRemap("library/velto default resources", "");
    EXPECT_EQ(m_Manager->RemapPath("library/velto default resources"), "library/velto default resources");
}

TEST_F(PersistentManagerTest, BuiltinResourcesOpenWithTheirOptionUnderAnyCase)
{
    WriteTwoFiles();
    // The built-in path is redirected to an ordinary asset file. The option must therefore follow
    // from the name asked for, not from the file that is opened in the end.
    m_Manager->SetPathRemap("library/velto default resources", m_SharedPath);
    SerializedFile* file = m_Manager->OpenFile("Library/VELTO default resources");
    ASSERT_NE(file, nullptr);
    EXPECT_NE(file->GetOptions() & kSerializedFileBuiltinResources, 0u);
    SerializedFile* plain = m_Manager->OpenFile(m_LevelPath);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetOptions() & kSerializedFileBuiltinResources, 0u);
}

TEST_F(PersistentManagerTest, FileObjectIdentifiersStartAt10002AndStay)
{
    m_Manager->EnsureMinimumFileInstanceID();
    // Identifiers go up in steps of two: "a" gets 10002 and "b" 10004. "A" names the same file as
    // "a" and gets 10002 again, while 10006 has not been handed out and has no path.
    EXPECT_EQ(m_Manager->GetInstanceIDForFileObject("a", 5), 10002);
    EXPECT_EQ(m_Manager->GetInstanceIDForFileObject("b", 5), 10004);
    EXPECT_EQ(m_Manager->GetInstanceIDForFileObject("A", 5), 10002);
    EXPECT_EQ(m_Manager->InstanceIDToPath(10004), "b");
    EXPECT_EQ(m_Manager->InstanceIDToPath(10006), "");
    // Handing out an identifier does not open the file. Neither "a" nor "b" exists on disk.
    EXPECT_FALSE(m_Manager->HasOpenStream("a"));
}

TEST_F(PersistentManagerTest, ReferencesAcrossFilesResolveLazily)
{
    WriteTwoFiles();
    m_Manager->EnsureMinimumFileInstanceID();
    const int32_t assetID = m_Manager->GetInstanceIDForFileObject(m_LevelPath, 1);
    EXPECT_EQ(assetID, 10002);
    // The class comes from the file's object table, without loading the object. Object 9 is not in
    // the level, so the answer is -1.
    EXPECT_EQ(m_Manager->GetClassIDOfFileObject(m_LevelPath, 2), RecordingComponent::kClassID);
    EXPECT_EQ(m_Manager->GetClassIDOfFileObject(m_LevelPath, 9), -1);
    EXPECT_TRUE(m_Manager->IsObjectAvailable(assetID));

    auto* asset = dynamic_cast<RecordingAsset*>(Load(assetID));
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->m_Value, 10);
    EXPECT_TRUE(asset->IsPersistent());
    EXPECT_EQ(Object::LookupInstanceID(assetID), asset);

    // Named by the read, not loaded yet.
    const int32_t sharedID = m_Manager->GetInstanceIDForFileObject(m_SharedPath, 7);
    // Reading the asset already gave both targets their identifiers. These calls return the same
    // ones, so they can be compared with what the references hold.
    const int32_t componentID = m_Manager->GetInstanceIDForFileObject(m_LevelPath, 2);
    EXPECT_EQ(asset->m_Strong.GetInstanceID(), sharedID);
    EXPECT_EQ(asset->m_Weak.GetInstanceID(), componentID);
    // LookupInstanceID finds live objects without loading any, so it can show that reading a
    // reference did not load its target or open the target's file.
    EXPECT_EQ(Object::LookupInstanceID(sharedID), nullptr);
    EXPECT_FALSE(m_Manager->HasOpenStream(m_SharedPath));

    Track(sharedID);
    Track(componentID);
    // Get is the step that loads: the manager opens the shared file and reads object 7. The
    // component comes from the level file in the same way.
    auto* shared = dynamic_cast<RecordingAsset*>(asset->m_Strong.Get());
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->m_Value, 70);
    EXPECT_TRUE(m_Manager->HasOpenStream(m_SharedPath));
    auto* component = dynamic_cast<RecordingComponent*>(asset->m_Weak.Get());
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->m_Value, 20);

    // An object read on demand is repaired and then woken with mode 1. The pairs don't interleave
    // here, since each object is loaded by a separate call.
    EXPECT_EQ(Records({{assetID, "asset"}, {sharedID, "shared"}, {componentID, "component"}}),
              (std::vector<std::string>{"asset repair", "asset 1", "shared repair", "shared 1", "component repair",
                                        "component 1"}));

    std::set<int32_t> live;
    m_Manager->CollectLoadedInstanceIDs(m_LevelPath, live);
    // The shared asset is alive too but belongs to another file, so it is not in the set.
    EXPECT_EQ(live, (std::set<int32_t>{assetID, componentID}));
}

TEST_F(PersistentManagerTest, ReferenceConversionAgainstTheActiveFile)
{
    WriteTwoFiles();
    SerializedFile* level = m_Manager->OpenFile(m_LevelPath);
    ASSERT_NE(level, nullptr);
    // The shared file is the one external record of the level. File number 1 means this record,
    // and 0 means the level itself.
    ASSERT_EQ(level->GetExternalRefs().size(), 1u);
    const int32_t levelIndex = m_Manager->GetFileIndex(m_LevelPath, false);

    // File numbers have a meaning only relative to the file on top of this stack. The push has to
    // be matched by the pop at the end, or later conversions would use the wrong file.
    m_Manager->PushActiveFile(levelIndex);
    // Object number 0 is the null reference, whatever file number comes with it.
    EXPECT_EQ(m_Manager->FileReferenceToInstanceID(1, 0), 0);
    EXPECT_EQ(m_Manager->FileReferenceToInstanceID(1, 7), m_Manager->GetInstanceIDForFileObject(m_SharedPath, 7));
    // The level has no object 3, yet the reference gets an identifier. Conversion maps numbers
    // without checking that the object exists.
    EXPECT_EQ(m_Manager->FileReferenceToInstanceID(0, 3), m_Manager->GetInstanceIDForFileObject(m_LevelPath, 3));
    EXPECT_EQ(m_Manager->FileReferenceToInstanceID(2, 7), 0); // only one external record

    // Writing: a file the level lists, the level itself, and a new one appended.
    const FileReference toShared =
        m_Manager->InstanceIDToFileReference(m_Manager->GetInstanceIDForFileObject(m_SharedPath, 7));
    EXPECT_EQ(toShared.fileID, 1);
    EXPECT_EQ(toShared.pathID, 7);
    // No such file exists on disk. Being named is enough for it to be written as a reference, and
    // the level's list grows from one record to two.
    const int32_t otherID = m_Manager->GetInstanceIDForFileObject(m_Folder / "other.assets", 9);
    const FileReference toOther = m_Manager->InstanceIDToFileReference(otherID);
    EXPECT_EQ(toOther.fileID, 2);
    EXPECT_EQ(toOther.pathID, 9);
    ASSERT_EQ(level->GetExternalRefs().size(), 2u);
    EXPECT_EQ(level->GetExternalRefs()[1].pathName, m_Folder / "other.assets");
    // The appended record works in the other direction too: file 2, object 9 leads back to the
    // identifier it was made from.
    EXPECT_EQ(m_Manager->FileReferenceToInstanceID(2, 9), otherID);
    // -20 belongs to no file known to the manager, so it is written as the null reference (0, 0).
    const FileReference unknown = m_Manager->InstanceIDToFileReference(-20);
    EXPECT_EQ(unknown.fileID, 0);
    EXPECT_EQ(unknown.pathID, 0);
    m_Manager->PopActiveFile();
}

TEST_F(PersistentManagerTest, ForgettingAndReloading)
{
    WriteTwoFiles();
    const int32_t assetID = m_Manager->GetInstanceIDForFileObject(m_LevelPath, 1);
    auto* asset = dynamic_cast<RecordingAsset*>(Load(assetID));
    ASSERT_NE(asset, nullptr);

    // Changed in memory only. The reload reads the stored 10 back into the same object, so the
    // pointer stays valid.
    asset->m_Value = 99;
    EXPECT_TRUE(m_Manager->ReloadObject(*asset));
    EXPECT_EQ(asset->m_Value, 10);

    // Mode 0: the file entry stays, the identifier is new next time.
    m_Manager->ForgetObject(assetID, kForgetObjectReloadable);
    // Forgetting cuts the link between object and file but leaves the object alive, so asset can
    // still be used below.
    EXPECT_FALSE(asset->IsPersistent());
    EXPECT_NE(m_Manager->GetInstanceIDForFileObject(m_LevelPath, 1), assetID);
    {
        LogCapture log;
        // Without its link to a file the object cannot be reloaded: the call fails and reports it.
        EXPECT_FALSE(m_Manager->ReloadObject(*asset));
        EXPECT_EQ(log.Count("Trying to reload asset from disk that is not stored on disk"), 1);
    }

    // Mode 1: destroyed in the file.
    const int32_t componentID = m_Manager->GetInstanceIDForFileObject(m_LevelPath, 2);
    m_Manager->ForgetObject(componentID, kForgetObjectDestroyed);
    // In this mode the entry leaves the file's object table as well, and the identifier no longer
    // leads to a path.
    EXPECT_FALSE(m_Manager->OpenFile(m_LevelPath)->HasObject(2));
    EXPECT_EQ(m_Manager->InstanceIDToPath(componentID), "");

    // A mapped object whose file is gone.
    const int32_t ghostID = m_Manager->GetInstanceIDForFileObject(m_Folder / "missing", 1);
    // An identifier may exist for a file that can't be opened. Loading then gives null, and the
    // object counts as unavailable.
    EXPECT_EQ(m_Manager->LoadObjectNow(ghostID), nullptr);
    EXPECT_FALSE(m_Manager->IsObjectAvailable(ghostID));
    {
        LogCapture log;
        Object* target = Load(m_Manager->GetInstanceIDForFileObject(m_LevelPath, 1));
        ASSERT_NE(target, nullptr);
        // Both steps are needed. While the stream is open the object could still be read from it,
        // and without the redirection the manager would open the level again on demand.
        m_Manager->UnloadFile(m_LevelPath);
        m_Manager->SetPathRemap(m_LevelPath, m_Folder / "nowhere");
        EXPECT_FALSE(m_Manager->ReloadObject(*target));
        EXPECT_EQ(log.Count("Trying to reload asset but can't find object on disk"), 1);
    }

    // The result tells whether the file was known: the shared file got its index when the level's
    // references were read, the other name was never used.
    EXPECT_TRUE(m_Manager->ForgetFileInstanceIDs(m_SharedPath));
    EXPECT_FALSE(m_Manager->ForgetFileInstanceIDs(m_Folder / "never named"));
}

TEST_F(PersistentManagerTest, UnloadingKeepsExplicitFilesAndIdentifiers)
{
    WriteTwoFiles();
    const int32_t sharedID = m_Manager->GetInstanceIDForFileObject(m_SharedPath, 7);
    // Two files are opened by path, as loading does, and two are then opened explicitly under
    // names of their own. The difference decides which ones UnloadUnusedFiles closes.
    ASSERT_NE(m_Manager->OpenFile(m_SharedPath), nullptr);
    ASSERT_NE(m_Manager->OpenFile(m_LevelPath), nullptr);
    std::ifstream stream(m_SharedPath, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    MemoryBlocks blocks(bytes);
    ASSERT_TRUE(m_Manager->OpenFileFromMemory("bundle.assets", blocks.Blocks(), 0, bytes.size()));
    ASSERT_TRUE(m_Manager->OpenFileFromPath("cached.assets", m_SharedPath));
    EXPECT_TRUE(m_Manager->IsFileLoaded("bundle.assets"));
    {
        LogCapture log;
        // Opening a name that is already loaded counts as success but is reported. The misspelling
        // belongs to the message being matched.
        EXPECT_TRUE(m_Manager->OpenFileFromPath("cached.assets", m_SharedPath));
        EXPECT_EQ(log.Count("Tryng to load a stream which is already loaded."), 1);
    }

    // The summary goes to standard output, not to the log, so it is captured there. Of four open
    // files, the two opened by path are unloaded and the two explicit ones remain.
    testing::internal::CaptureStdout();
    m_Manager->UnloadUnusedFiles();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Unloading 2 Unused Serialized files (Serialized files now loaded: 2 / Dirty serialized "
                           "files: 0)\n"),
              std::string::npos);
    EXPECT_FALSE(m_Manager->HasOpenStream(m_LevelPath));
    EXPECT_TRUE(m_Manager->HasOpenStream("bundle.assets"));
    // Closing a file keeps its identifiers, so references held by live objects can still be
    // resolved later.
    EXPECT_EQ(m_Manager->GetInstanceIDForFileObject(m_SharedPath, 7), sharedID);

    // Unloading by name also closes an explicitly opened file, which the sweep above left alone.
    m_Manager->UnloadFile("bundle.assets");
    EXPECT_FALSE(m_Manager->HasOpenStream("bundle.assets"));
    EXPECT_FALSE(m_Manager->IsFileLoaded("bundle.assets"));
    // Reopened on demand after unloading.
    Track(sharedID);
    EXPECT_NE(m_Manager->LoadObjectNow(sharedID), nullptr);
}

TEST_F(PersistentManagerTest, DownloadedFilesMayOnlyNameFilesBesideThem)
{
    RecordingAsset* asset = Source<RecordingAsset>(1);
    asset->m_Strong = PPtr<Object>(Source<RecordingAsset>(2)->GetInstanceID());
    asset->m_Weak = PPtr<Object>(Source<RecordingAsset>(3)->GetInstanceID());
    BuildObjectTable table;
    // The table entries are made by hand, so the bundle's external records name these two paths
    // although neither target was added to a file.
    table.Add(asset->m_Strong.GetInstanceID(), "../../etc/passwd", 1);
    table.Add(asset->m_Weak.GetInstanceID(), "Library/Velto Default Resources", 4);
    SerializedFileWriter writer("bundle", &table);
    ASSERT_TRUE(writer.AddObject(*asset, 1));
    const std::vector<uint8_t> bytes = writer.WriteToMemory();
    MemoryBlocks blocks(bytes);

    // The capture must be in place before the file is opened, because external names are checked
    // then, not when a reference is read.
    LogCapture log;
    ASSERT_TRUE(m_Manager->OpenFileFromMemory("bundle", blocks.Blocks(), 0, bytes.size()));
    EXPECT_EQ(log.Count("Refusing external file reference '../../etc/passwd'"), 1);
    // The refused path does not even get a file index, and the reference through it reads as null.
    EXPECT_EQ(m_Manager->GetFileIndex("../../etc/passwd", false), -1);
    auto* loaded = dynamic_cast<RecordingAsset*>(Load(m_Manager->GetInstanceIDForFileObject("bundle", 1)));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->m_Strong.GetInstanceID(), 0);
    // The built-in resources are accepted although they don't lie beside the bundle.
    EXPECT_EQ(m_Manager->InstanceIDToPath(loaded->m_Weak.GetInstanceID()), "Library/Velto Default Resources");
}

// ---------------------------------------------------------------------------
// Batches on the calling thread (the threaded tests run them on a loading thread)

TEST_F(PersistentManagerTest, PreallocatedBatchIdentifiersFollowTheHighest)
{
    WriteTwoFiles();
    m_Manager->GetRemapper().SetHighestInstanceID(10020);
    // Objects 1 and 2 are in the level, 5 is not, and -3 is no valid object number.
    const int32_t pathIDs[] = {1, 2, 5, -3};
    int32_t ids[4] = {};
    m_Manager->LoadObjectsThreaded(m_LevelPath, pathIDs, ids, 4, true);
    // The identifier is the highest one plus 2 plus twice the object number: 10020 + 2 + 2 * 1 =
    // 10024 for object 1, 10026 for object 2 and 10032 for object 5. Object 5 gets one although
    // the file lacks it, while -3 yields 0.
    EXPECT_EQ(ids[0], 10024);
    EXPECT_EQ(ids[1], 10026);
    EXPECT_EQ(ids[2], 10032);
    EXPECT_EQ(ids[3], 0);
    // The range ends at 10032; the reference into the shared file got the next identifier.
    EXPECT_EQ(m_Manager->GetInstanceIDForFileObject(m_SharedPath, 7), 10034);
    EXPECT_EQ(m_Manager->GetRemapper().GetHighestInstanceID(), 10034);
    // The preallocated range applies during the batch's read alone. A range left active would give
    // later references into this file identifiers from it.
    EXPECT_EQ(m_Manager->GetRemapper().GetPreallocatedFileIndex(), -1);
    Track(10024);
    Track(10026);
    ASSERT_TRUE(m_Manager->HasObjectsToIntegrate());
    // Objects that were read but not integrated can't be found by identifier yet. The manager's
    // queue is the one place that knows them.
    EXPECT_EQ(Object::FindByInstanceID(10024), nullptr);
    // Queued objects of the batch are found by their preallocated identifiers,
    // and one can be taken out ahead of the others.
    EXPECT_TRUE(m_Manager->IsBeingLoaded(10024));
    EXPECT_FALSE(m_Manager->IsBeingLoaded(10028)); // no object 3 in the file
    Object* component = m_Manager->FindInLoadingQueue(10026);
    ASSERT_NE(component, nullptr);
    // The queued object itself is returned, not a second one read from the file, and from then on
    // it can be looked up like any live object.
    EXPECT_EQ(m_Manager->LoadObjectNow(10026), component);
    EXPECT_EQ(Object::LookupInstanceID(10026), component);
    EXPECT_FALSE(m_Manager->IsBeingLoaded(10026));

    m_Manager->IntegrateAllLoadedObjects();
    Object* asset = Object::FindByInstanceID(10024);
    ASSERT_NE(asset, nullptr);
    // With preallocated identifiers the objects are not tied to their file: they are not
    // persistent, and their identifiers lead to no path.
    EXPECT_FALSE(asset->IsPersistent());
    EXPECT_EQ(m_Manager->InstanceIDToPath(10024), "");
    // The weak reference inside the file resolved to the preallocated identifier.
    EXPECT_EQ(static_cast<RecordingAsset*>(asset)->m_Weak.GetInstanceID(), 10026);

    // A range that would pass the largest identifier is refused.
    m_Manager->GetRemapper().SetHighestInstanceID(std::numeric_limits<int32_t>::max() - 11);
    LogCapture log;
    m_Manager->LoadObjectsThreaded(m_LevelPath, pathIDs, ids, 3, true);
    EXPECT_EQ(log.Count("would need instance identifiers beyond"), 1);
    EXPECT_FALSE(m_Manager->HasObjectsToIntegrate());
    // The earlier call left 10024 here, so the zero shows that a refused batch clears the
    // identifiers it was asked to fill.
    EXPECT_EQ(ids[0], 0);
}

TEST_F(PersistentManagerTest, IntegrationWakesByClassGroupThenIdentifierAndSkipsLiveObjects)
{
    WriteTwoFiles();
    m_Manager->EnsureMinimumFileInstanceID();
    // The component gets the smaller identifier; assets still wake first.
    const int32_t componentID = m_Manager->GetInstanceIDForFileObject(m_LevelPath, 2);
    const int32_t assetID = m_Manager->GetInstanceIDForFileObject(m_LevelPath, 1);
    Track(componentID);
    Track(assetID);
    // Makes the component live before the batch, which must then pass over it.
    ASSERT_NE(Load(componentID), nullptr);
    WakeLog::Get().Take();

    // Null arrays with a count of -1 ask for all objects of the file, under their ordinary
    // identifiers.
    m_Manager->LoadObjectsThreaded(m_LevelPath, nullptr, nullptr, -1, false);
    EXPECT_TRUE(m_Manager->IsBeingLoaded(assetID));
    EXPECT_FALSE(m_Manager->IsBeingLoaded(componentID)); // live already: not read again
    // Not in the hand-over: budgeted integration does nothing.
    m_Manager->IntegrateWithinTime(1.0f);
    EXPECT_TRUE(m_Manager->HasObjectsToIntegrate());

    const int32_t sharedID = m_Manager->GetInstanceIDForFileObject(m_SharedPath, 7);
    Track(sharedID);
    // A second batch from another file. Integrating everything at once must merge it with the
    // level's batch.
    m_Manager->LoadObjectsByID(&sharedID, 1);
    m_Manager->IntegrateAllLoadedObjects();
    EXPECT_FALSE(m_Manager->HasObjectsToIntegrate());
    const std::vector<WakeRecord> wakes = WakeLog::Get().Take();
    std::vector<int32_t> woken;
    for (const WakeRecord& wake : wakes)
        if (wake.mode == kAfterLoadFromLoadingThread)
            woken.push_back(wake.instanceID);
    // Both are assets, so the identifier decides the order, across the two batches. The component
    // is absent because it was live before the load.
    EXPECT_EQ(woken, (std::vector<int32_t>{std::min(assetID, sharedID), std::max(assetID, sharedID)}));
    EXPECT_NE(Object::FindByInstanceID(assetID), nullptr);
}

// A preload list may name an object more than once: it is read and woken once.
TEST_F(PersistentManagerTest, AnIdentifierListedTwiceIsReadOnce)
{
    WriteTwoFiles();
    const int32_t sharedID = m_Manager->GetInstanceIDForFileObject(m_SharedPath, 7);
    const int32_t componentID = m_Manager->GetInstanceIDForFileObject(m_LevelPath, 2);
    Track(sharedID);
    Track(componentID);
    // Five entries name two objects, with the repeats mixed rather than side by side.
    const int32_t listed[] = {sharedID, componentID, sharedID, componentID, sharedID};
    m_Manager->LoadObjectsByID(listed, 5);
    // Reading alone causes no main-thread record: repair and wake wait for integration. The call
    // also empties the log for the check below.
    EXPECT_EQ(Records({{sharedID, "shared"}, {componentID, "component"}}), std::vector<std::string>{});

    m_Manager->IntegrateAllLoadedObjects();
    EXPECT_FALSE(m_Manager->HasObjectsToIntegrate());
    // Both objects are repaired before either is woken, and each appears once. Mode 3 marks
    // objects read by a batch, where a direct load gives 1.
    EXPECT_EQ(Records({{sharedID, "shared"}, {componentID, "component"}}),
              (std::vector<std::string>{"shared repair", "component repair", "shared 3", "component 3"}));
    EXPECT_NE(Object::FindByInstanceID(sharedID), nullptr);
    EXPECT_NE(Object::FindByInstanceID(componentID), nullptr);
}

TEST_F(PersistentManagerTest, LoadObjectNowTakesAQueuedObjectAheadOfTheOthers)
{
    WriteTwoFiles();
    const int32_t assetID = m_Manager->GetInstanceIDForFileObject(m_LevelPath, 1);
    const int32_t componentID = m_Manager->GetInstanceIDForFileObject(m_LevelPath, 2);
    Track(assetID);
    Track(componentID);
    m_Manager->LoadObjectsThreaded(m_LevelPath, nullptr, nullptr, -1, false);
    // FindInLoadingQueue only looks. The object stays queued until LoadObjectNow takes it.
    EXPECT_NE(m_Manager->FindInLoadingQueue(componentID), nullptr);
    WakeLog::Get().Take();

    Object* component = m_Manager->LoadObjectNow(componentID);
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(Object::LookupInstanceID(componentID), component);
    EXPECT_EQ(m_Manager->FindInLoadingQueue(componentID), nullptr);
    EXPECT_NE(m_Manager->FindInLoadingQueue(assetID), nullptr);
    // The component was read by the batch, so it wakes with mode 3 even though a direct call asked
    // for it. The asset is neither repaired nor woken along the way.
    EXPECT_EQ(Records({{assetID, "asset"}, {componentID, "component"}}),
              (std::vector<std::string>{"component repair", "component 3"}));
    // Once taken out, the object can't be taken a second time.
    EXPECT_EQ(m_Manager->TakeFromLoadingQueue(componentID), nullptr);
    // The rest of the batch without it: the component is not woken again.
    m_Manager->IntegrateAllLoadedObjects();
    EXPECT_EQ(Records({{assetID, "asset"}, {componentID, "component"}}),
              (std::vector<std::string>{"asset repair", "asset 3"}));
    EXPECT_FALSE(m_Manager->HasObjectsToIntegrate());
}

// Every object read is repaired once, right before it wakes, however it was
// read. The asset's repair resolves both its references (as a game object's
// loads its components): the shared asset is then read on demand, and the
// component is found live (its batch is registered before any repair) or
// still queued (and integrated ahead of the others). Neither is read or
// repaired a second time.
TEST_F(PersistentManagerTest, EveryObjectReadIsRepairedOnceRightBeforeItWakes)
{
    WriteTwoFiles();
    // The repaired object must already be registered, or the lookup would find nothing. The shared
    // asset passes through here as well, but its own references are null, so the chain ends with
    // it.
    WakeLog::Get().SetHook([](int32_t instanceID, int32_t mode) {
        if (mode != kRepairRecord)
            return;
        if (auto* asset = dynamic_cast<RecordingAsset*>(Object::LookupInstanceID(instanceID)))
        {
            asset->m_Strong.Get();
            asset->m_Weak.Get();
        }
    });

    struct Case
    {
        const char* name;
        // Returns nothing, which lets a case use the fatal assertions inside its function.
        std::function<void(PersistentManager& manager, int32_t assetID)> load;
        std::vector<std::string> records;
    };
    const Case cases[] = {
        {"read on the main thread",
         [](PersistentManager& manager, int32_t assetID) { manager.LoadObjectNow(assetID); },
         {"asset repair", "shared repair", "shared 1", "component repair", "component 1", "asset 1"}},
        {"reloaded",
         [](PersistentManager& manager, int32_t assetID) {
             Object* asset = manager.LoadObjectNow(assetID);
             ASSERT_NE(asset, nullptr);
             // Drops the records of the first load, leaving those of the reload. That load also
             // brought both targets to life, so the reload's repair finds them and loads nothing.
             WakeLog::Get().Take();
             EXPECT_TRUE(manager.ReloadObject(*asset));
         },
         {"asset repair", "asset 1"}},
        {"integrated with its batch",
         [&](PersistentManager& manager, int32_t) {
             // All objects of the batch are registered before the first repair. The asset's weak
             // reference finds the component live, so the component is repaired in its own turn
             // and wakes after the asset.
             manager.LoadObjectsThreaded(m_LevelPath, nullptr, nullptr, -1, false);
             manager.IntegrateAllLoadedObjects();
         },
         {"asset repair", "shared repair", "shared 1", "component repair", "asset 3", "component 3"}},
        {"taken out of its batch on demand",
         [&](PersistentManager& manager, int32_t assetID) {
             manager.LoadObjectsThreaded(m_LevelPath, nullptr, nullptr, -1, false);
             // Here the component is still queued when the asset's repair asks for it. It is
             // repaired and woken with mode 3 inside that repair, ahead of the asset's own wake,
             // and nothing is left for the integration that follows.
             manager.LoadObjectNow(assetID);
             manager.IntegrateAllLoadedObjects();
         },
         {"asset repair", "shared repair", "shared 1", "component repair", "component 3", "asset 3"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh manager for each case, so every object is read again.
        for (int32_t id : m_Loaded)
            if (Object* object = Object::FindByInstanceID(id))
                Object::Destroy(object);
        // The next manager hands out identifiers anew, so the old ones must not be kept for
        // tear-down.
        m_Loaded.clear();
        // The old manager is destroyed before the new one is created. A single reset with the new
        // object would let the two exist side by side for a moment.
        m_Manager.reset();
        m_Manager.reset(new PathNamePersistentManager(0, 2));
        const int32_t assetID = m_Manager->GetInstanceIDForFileObject(m_LevelPath, 1);
        const int32_t componentID = m_Manager->GetInstanceIDForFileObject(m_LevelPath, 2);
        const int32_t sharedID = m_Manager->GetInstanceIDForFileObject(m_SharedPath, 7);
        for (int32_t id : {assetID, componentID, sharedID})
            Track(id);
        // The objects destroyed above and the setup must not add to what this case compares, so
        // the log starts empty.
        WakeLog::Get().Take();

        c.load(*m_Manager, assetID);
        EXPECT_FALSE(m_Manager->HasObjectsToIntegrate());
        EXPECT_EQ(Records({{assetID, "asset"}, {sharedID, "shared"}, {componentID, "component"}}), c.records);
    }
}

// A repair may destroy an object of the batch, another one or its own: what
// is gone is neither repaired nor woken, and the rest of the batch goes on.
TEST_F(PersistentManagerTest, ObjectsARepairDestroysAreNotRepairedOrWokenLater)
{
    WriteTwoFiles();
    const struct
    {
        const char* name;
        bool componentGoesAtAssetRepair; // else: the component destroys itself at its repair
        std::vector<std::string> records;
    } cases[] = {
        {"another object of the batch", true, {"asset repair", "asset 3"}},
        {"the repaired object itself", false, {"asset repair", "component repair", "asset 3"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (int32_t id : m_Loaded)
            if (Object* object = Object::FindByInstanceID(id))
                Object::Destroy(object);
        m_Loaded.clear();
        m_Manager.reset();
        m_Manager.reset(new PathNamePersistentManager(0, 2));
        const int32_t assetID = m_Manager->GetInstanceIDForFileObject(m_LevelPath, 1);
        const int32_t componentID = m_Manager->GetInstanceIDForFileObject(m_LevelPath, 2);
        Track(assetID);
        Track(componentID);
        // Chooses whose repair triggers the destruction. The object destroyed is the component in
        // both cases.
        const int32_t destroyAt = c.componentGoesAtAssetRepair ? assetID : componentID;
        // The captures are copies, because the log keeps the function beyond this statement. At
        // the asset's repair the component is already registered, so the lookup finds it.
        WakeLog::Get().SetHook([destroyAt, componentID](int32_t instanceID, int32_t mode) {
            if (mode == kRepairRecord && instanceID == destroyAt)
                Object::Destroy(Object::LookupInstanceID(componentID));
        });
        WakeLog::Get().Take();

        m_Manager->LoadObjectsThreaded(m_LevelPath, nullptr, nullptr, -1, false);
        m_Manager->IntegrateAllLoadedObjects();
        WakeLog::Get().SetHook(nullptr);
        // A repair is recorded before the hook runs. That is why the second case still shows
        // "component repair", but no wake, while the first shows nothing of the component.
        EXPECT_EQ(Records({{assetID, "asset"}, {componentID, "component"}}), c.records);
        EXPECT_EQ(Object::FindByInstanceID(componentID), nullptr);
        EXPECT_NE(Object::FindByInstanceID(assetID), nullptr);
    }
}

// ---------------------------------------------------------------------------
// The after-load queue

// A recording component that reports another class identifier, standing in
// for classes this test program cannot create (rigid bodies, scripts).
class ReportedAs : public RecordingComponent
{
public:
    ReportedAs(BaseAllocator* allocator, int32_t mode) : RecordingComponent(allocator, mode) {}
    // The queue picks an object's group by this value, so changing m_Reported moves the object to
    // another group while it still records its wakes.
    int32_t GetClassID() const override { return m_Reported; }
    int32_t m_Reported = 0;
};

Object* MakeReportedAs(int32_t classID)
{
    // Produced directly, since ReportedAs declares no class identifier of its own to create it by.
    // The caller must destroy the result.
    ReportedAs* object =
        static_cast<ReportedAs*>(ProduceObject<ReportedAs>(&GetDefaultAllocator(), kCreateObjectDefault));
    object->m_Reported = classID;
    return Object::AssignNewInstanceID(object);
}

// Entries across several chunks: those taken out of the middle are skipped
// by walks and by the front, chunks left behind go back to the pool, and an
// emptied queue starts again from nothing.
TEST(IntegrationQueueTest, EntriesTakenOutOfTheMiddleAreSkippedByWalksAndTheFront)
{
    // Chunks come from this pool, so its block size has to match the queue's chunk size. The pool
    // is declared first and thus outlives the queue.
    MemoryPool pool(true, "test", IntegrationQueue::ChunkSize(), 4 * IntegrationQueue::ChunkSize());
    IntegrationQueue queue(pool);
    const int32_t count = 3 * int32_t(IntegrationQueue::kEntriesPerChunk);
    // These pointers are used after other entries have been erased, so the queue must not move the
    // entries it keeps.
    std::vector<IntegrationQueue::Entry*> entries;
    for (int32_t id = 1; id <= count; ++id)
        entries.push_back(&queue.push_back(id));
    // Taken out of the middle: every entry from the second to past the first chunk.
    for (int32_t id = 2; id <= int32_t(IntegrationQueue::kEntriesPerChunk) + 5; ++id)
        queue.erase(*entries[size_t(id - 1)]);
    // Identifiers 2 to kEntriesPerChunk + 5 are gone, which is kEntriesPerChunk + 4 entries. With
    // 100 per chunk, 300 - 104 would leave 196.
    const size_t left = size_t(count) - IntegrationQueue::kEntriesPerChunk - 4;
    EXPECT_EQ(queue.size(), left);
    std::vector<int32_t> walked;
    queue.ForEach([&](IntegrationQueue::Entry& entry) { walked.push_back(entry.instanceID); });
    ASSERT_EQ(walked.size(), left);
    EXPECT_EQ(walked.front(), 1);
    // The walk goes from 1 straight to the first entry that was not erased, jumping over the rest
    // of the first chunk and the start of the second.
    EXPECT_EQ(walked[1], int32_t(IntegrationQueue::kEntriesPerChunk) + 6);
    // The front goes: the next live entry, in the second chunk, is the front.
    queue.erase(queue.front());
    EXPECT_EQ(queue.front().instanceID, int32_t(IntegrationQueue::kEntriesPerChunk) + 6);
    while (!queue.empty())
    {
        const int32_t front = queue.front().instanceID;
        queue.erase(queue.front());
        if (!queue.empty())
        {
            // Entries were added with rising identifiers, so a front that fails to rise would mean
            // an erased or repeated entry came up.
            EXPECT_GT(queue.front().instanceID, front);
        }
    }
    // Draining gave up the last chunk, so this push must start a new one, and the queue has to
    // work as it did at first.
    EXPECT_EQ(queue.push_back(7).instanceID, 7);
    EXPECT_EQ(queue.front().instanceID, 7);
    EXPECT_EQ(queue.size(), 1u);
}

TEST(AfterLoadQueueTest, WakesByGroupInInsertionOrderOrSorted)
{
    InitializePersistentManagerTestClasses(&RegisterCoreClasses);
    for (bool sorted : {false, true})
    {
        WakeLog::Get().Take();
        // Objects are made and queued in an order unlike the expected one: the script comes first
        // here but has to wake last.
        Object* script = MakeReportedAs(CLASS_MonoBehaviour);
        Object* rigidbody = MakeReportedAs(CLASS_Rigidbody);
        Object* component = CreateRuntime<RecordingComponent>();
        Object* gameObjectLike = MakeReportedAs(CLASS_GameObject);
        Object* special = MakeReportedAs(156);
        Object* asset = CreateRuntime<RecordingAsset>();
        Object* destroyed = CreateRuntime<RecordingAsset>();

        AfterLoadQueue queue;
        queue.Reserve(8);
        for (Object* object : {script, rigidbody, component, gameObjectLike, special, asset, destroyed})
            queue.AddObject(*object);
        // The plain component and the object reporting a game object's class share a group, which
        // makes this the group where sorting can be seen.
        EXPECT_EQ(queue.GetQueues()[AfterLoadQueue::kGameObjectsAndComponents].size(), 2u);
        // Destroyed after it was queued. The queue must notice this when waking, as the object is
        // missing from the expected order.
        Object::Destroy(destroyed);
        if (sorted)
            queue.AwakeAllSorted(kAfterLoadFromLoadingThread);
        else
            queue.AwakeAll(kAfterLoadFromFile);

        std::vector<int32_t> order;
        // No mode is filtered out, so a repair or a threaded wake caused by the queue would show
        // up as an extra entry.
        for (const WakeRecord& wake : WakeLog::Get().Take())
            order.push_back(wake.instanceID);
        // Run-time identifiers fall: the later object sorts first.
        const std::vector<int32_t> middle =
            sorted ? std::vector<int32_t>{gameObjectLike->GetInstanceID(), component->GetInstanceID()}
                   : std::vector<int32_t>{component->GetInstanceID(), gameObjectLike->GetInstanceID()};
        // The order of the groups is the same in both passes: asset, rigid body, game objects with
        // components, class 156, script. Only the pair in the middle changes with sorting.
        EXPECT_EQ(order, (std::vector<int32_t>{asset->GetInstanceID(), rigidbody->GetInstanceID(), middle[0], middle[1],
                                               special->GetInstanceID(), script->GetInstanceID()}));
        for (Object* object : {script, rigidbody, component, gameObjectLike, special, asset})
            Object::Destroy(object);
    }
    AfterLoadQueue empty;
    empty.AwakeAllSorted(kAfterLoadFromLoadingThread);
    EXPECT_TRUE(WakeLog::Get().Take().empty());
}

// ---------------------------------------------------------------------------
// Reference visitors

TEST(ReferenceVisitorTest, CollectorFollowsOnlyStrongReferencesOnce)
{
    InitializePersistentManagerTestClasses(&RegisterCoreClasses);
    RecordingAsset* a = CreateRuntime<RecordingAsset>();
    RecordingAsset* b = CreateRuntime<RecordingAsset>();
    RecordingAsset* c = CreateRuntime<RecordingAsset>();
    RecordingAsset* weakOnly = CreateRuntime<RecordingAsset>();
    // The strong references form a ring from a to b to c and back to a. weakOnly hangs on a weak
    // reference alone, so the collector must leave it out.
    a->m_Strong = PPtr<Object>(b->GetInstanceID());
    a->m_Weak = PPtr<Object>(weakOnly->GetInstanceID());
    b->m_Strong = PPtr<Object>(c->GetInstanceID());
    c->m_Strong = PPtr<Object>(a->GetInstanceID()); // a cycle
    std::set<int32_t> ids;
    CollectReferencedObjects(*a, ids);
    // The starting object is part of the result, and the cycle ends because an object already
    // collected is not followed again.
    EXPECT_EQ(ids, (std::set<int32_t>{a->GetInstanceID(), b->GetInstanceID(), c->GetInstanceID()}));

    // Rewiring: in the map wins over 0x80; not in the map stays or clears by the flags.
    const RemapFunctorVectorMap::Map map = {{std::min(b->GetInstanceID(), c->GetInstanceID()), 40},
                                            {std::max(b->GetInstanceID(), c->GetInstanceID()), 42}};
    // keep has no clearing options, while clear has both. Comparing them shows which results come
    // from the reference's flags and which from the functor's options.
    RemapFunctorVectorMap keep(map, 0);
    RemapFunctorVectorMap clear(map, RemapFunctorVectorMap::kClearNonFileReferencesNotInMap |
                                         RemapFunctorVectorMap::kClearReferencesWithFlag4);
    // The smaller of the two identifiers was mapped to 40, so the expected value depends on how b
    // and c were numbered.
    const int32_t mappedB = b->GetInstanceID() < c->GetInstanceID() ? 40 : 42;
    EXPECT_EQ(keep.GenerateInstanceID(b->GetInstanceID(), kCloneClearsOutsideReferenceFlag), mappedB);
    // The keep flag beats the map: b has an entry and still stays as it is.
    EXPECT_EQ(keep.GenerateInstanceID(b->GetInstanceID(), kCloneKeepsReferenceFlag), b->GetInstanceID());
    // a has no entry in the map, so the reference's flag decides: cleared with it, unchanged
    // without any flag.
    EXPECT_EQ(keep.GenerateInstanceID(a->GetInstanceID(), kCloneClearsOutsideReferenceFlag), 0);
    EXPECT_EQ(keep.GenerateInstanceID(a->GetInstanceID(), 0), a->GetInstanceID());
    EXPECT_EQ(keep.GenerateInstanceID(b->GetInstanceID(), kCloneClearsReferenceFlag), mappedB);
    // The same reference was mapped by keep just above. The option for this flag makes the functor
    // clear it before the map counts.
    EXPECT_EQ(clear.GenerateInstanceID(b->GetInstanceID(), kCloneClearsReferenceFlag), 0);
    // Without a flag on the reference, the option for identifiers missing from the map is what
    // clears a here.
    EXPECT_EQ(clear.GenerateInstanceID(a->GetInstanceID(), 0), 0);

    RemapReferencesWithMap(*a, map, 0);
    EXPECT_EQ(a->m_Strong.GetInstanceID(), mappedB);
    // weakOnly is not in the map and no clearing option is set, so the weak reference must come
    // through unchanged.
    EXPECT_EQ(a->m_Weak.GetInstanceID(), weakOnly->GetInstanceID());
    for (Object* object : std::initializer_list<Object*>{a, b, c, weakOnly})
        Object::Destroy(object);
}
} // namespace
