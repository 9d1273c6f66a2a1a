// Meshes flagged for it cook their physics meshes on the loading thread: a
// builder-made level read through the preload manager holds kit meshes in
// both slots once the main thread has woken it, and the main thread cooks
// nothing, not even for a collider made afterwards.
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/PhysicsRegistration.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/MeshData.h"
#include "Tools/DataBuilder/PhysicsData.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Velto::GameObject;

namespace
{
// Guards gCookThreads, which the loading thread appends to while cooking and the main thread reads
// in the test.
std::mutex gCookMutex;
std::vector<std::thread::id> gCookThreads;
// Runs on whichever thread is cooking, so the id it stores tells who did the work. One entry is
// added per call, so the length of the list is the number of cooks.
void RecordCook(bool /*convex*/)
{
    std::lock_guard<std::mutex> lock(gCookMutex);
    gCookThreads.push_back(std::this_thread::get_id());
}
// Hands out a copy made under the lock, so a caller can walk the list without holding the mutex.
std::vector<std::thread::id> CookThreads()
{
    std::lock_guard<std::mutex> lock(gCookMutex);
    return gCookThreads;
}

// Reads the file's objects on the loading thread.
class ReadFileOperation final : public PreloadManagerOperation
{
public:
    // m_IDs gets its full size here because the load writes its results through m_IDs.data(). The
    // path IDs run from 1 to count, so the file's objects must have been added to the writer under
    // those same numbers.
    ReadFileOperation(std::string path, int32_t count) : m_IDs(size_t(count)), m_Path(std::move(path))
    {
        for (int32_t i = 1; i <= count; ++i)
            m_PathIDs.push_back(i);
    }
    void Perform() override
    {
        m_Thread = std::this_thread::get_id();
        GetPersistentManager().LoadObjectsThreaded(m_Path, m_PathIDs.data(), m_IDs.data(), int32_t(m_IDs.size()), true);
        SetProgress(1.0f);
        // Comes last: the waiting thread reads m_Thread and m_IDs once the operation is done, so
        // both must be filled in by then.
        SetDone();
    }
    // Read once done.
    std::thread::id m_Thread;
    std::vector<int32_t> m_IDs;

private:
    std::string m_Path;
    std::vector<int32_t> m_PathIDs;
};

class MeshCookingThreadedTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartObjectModelForTests(&RegisterPhysicsClasses);
        m_Manager = static_cast<PhysicsManager*>(
            Object::CreateByClassID(CLASS_PhysicsManager, 0, nullptr, kCreateObjectDefault));
        ManagerTable::Set(kPhysicsManager, m_Manager);
        ASSERT_NE(GetPhysicsSDK(), nullptr);
        // The list is a global that outlives a single test, so it is emptied before the observer
        // goes in and can start adding to it.
        gCookThreads.clear();
        SetKitCookObserverForTests(&RecordCook);
    }
    void TearDown() override
    {
        // Detached first, so nothing that happens during the clean-up is recorded.
        SetKitCookObserverForTests(nullptr);
        std::vector<Object*> live;
        Object::FindAllDerivedObjectPointers(CLASS_GameObject, &live, false);
        for (Object* object : live)
            DestroyGameObjectHierarchy(*static_cast<GameObject*>(object));
        // The objects are gathered afresh, because the components destroyed along with their game
        // objects would otherwise still be in the list as dangling pointers.
        live.clear();
        Object::FindAllDerivedObjectPointers(0, &live, false);
        // The physics manager is skipped here and destroyed last, after the colliders and meshes
        // that depend on it and after its slot in the manager table has been cleared.
        for (Object* object : live)
            if (object != m_Manager)
                Object::Destroy(object);
        ManagerTable::Slots().fill(nullptr);
        Object::Destroy(m_Manager);
    }

    PhysicsManager* m_Manager = nullptr;
};
} // namespace

TEST_F(MeshCookingThreadedTest, FlaggedMeshesCookOnTheLoadingThread)
{
    TempFolder folder;
    const std::string path = folder / "level1";
    {
        MeshDescription description = MakeCubeMeshDescription("Crate", 1);
        // One flag for each kind of physics mesh, hence the two cooks expected below.
        description.usageFlags = Mesh::kUsageCookConvex | Mesh::kUsageCookTriangles;
        std::string error;
        Mesh* mesh = BuildMesh(description, &error);
        ASSERT_NE(mesh, nullptr) << error;
        SerializedFileWriter writer(path);
        ASSERT_TRUE(writer.AddObject(*mesh, 1));
        ASSERT_TRUE(writer.WriteToFile(path));
        // The source mesh goes away before the load, so the kit meshes counted later can belong
        // only to the loaded copy.
        Object::Destroy(mesh);
    }
    ASSERT_TRUE(CookThreads().empty()) << "the builder has no physics: nothing cooks there";

    PathNamePersistentManager persistent(0, 2);
    int32_t meshID = 0;
    std::thread::id loadingThread;
    {
        PreloadManager preload;
        auto* operation = new ReadFileOperation(path, 1);
        preload.AddToQueue(operation);
        preload.WaitForAllToComplete();
        ASSERT_TRUE(operation->IsDone());
        // The results are copied out while the test still holds its reference; after Release the
        // operation must not be touched.
        loadingThread = operation->m_Thread;
        meshID = operation->m_IDs[0];
        operation->Release();
    }
    // If the load had run on this thread, comparing the recorded ids with loadingThread would
    // prove nothing.
    ASSERT_NE(loadingThread, std::this_thread::get_id());
    // Both cooked, each on the loading thread, before the main thread woke the mesh.
    const std::vector<std::thread::id> cooked = CookThreads();
    ASSERT_EQ(cooked.size(), 2u);
    for (const std::thread::id& thread : cooked)
        EXPECT_EQ(thread, loadingThread);
    // The cooking is finished, but no kit mesh exists until the main thread integrates the loaded
    // objects; the count then goes from 0 to 1.
    EXPECT_EQ(GetPhysicsSDK()->getNbTriangleMeshes(), 0u);

    persistent.IntegrateAllLoadedObjects();
    Mesh* mesh = dynamic_cast<Mesh*>(Object::LookupInstanceID(meshID));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(GetPhysicsSDK()->getNbTriangleMeshes(), 1u);
    EXPECT_EQ(GetPhysicsSDK()->getNbConvexMeshes(), 1u);
    KitTriangleMesh* triangles = mesh->GetTrianglePhysicsMesh();
    KitConvexMesh* hull = mesh->GetConvexPhysicsMesh();
    ASSERT_NE(triangles, nullptr);
    ASSERT_NE(hull, nullptr);
    // A cube has 6 faces of 2 triangles, so 12 triangles, and its hull has the 8 corners.
    EXPECT_EQ(triangles->getNbTriangles(), 12u);
    EXPECT_EQ(hull->getPoints().size(), 8u);

    // A collider made now takes the mesh's own kit meshes: nothing more cooks.
    const char* components[] = {"Transform", "MeshCollider", nullptr};
    GameObject* crate = CreateGameObjectWithComponents("crate", components);
    MeshCollider& collider = *crate->QueryComponent<MeshCollider>();
    collider.SetSharedMesh(PPtr<Mesh>(mesh));
    // Convex makes the collider use the hull, which is why its kit mesh is compared with hull and
    // not with triangles.
    collider.SetConvex(true);
    ASSERT_NE(collider.GetShape(), nullptr);
    EXPECT_EQ(collider.GetKitMesh(), hull);
    EXPECT_EQ(CookThreads().size(), 2u);
}
