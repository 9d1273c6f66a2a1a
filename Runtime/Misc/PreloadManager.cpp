#include "Runtime/Misc/PreloadManager.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/LevelLoadCompletion.h"
#include "Runtime/Misc/ManagedRuntimeHooks.h"
#include "Runtime/Misc/PreloadData.h"
#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/Clock.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"

#include <thread>
#include <unordered_map>

namespace
{
// The level game managers of a level file come first; the shared assets keep
// their preload list at this path identifier.
constexpr int32_t kPreloadDataPathID = 1;
// The loading thread's processor hint.
constexpr int kLoadingThreadProcessor = 1;
// How long the main thread waits between steps while it waits for the loading thread.
constexpr double kWaitForAllSleep = 0.02;
constexpr double kLockPreloadingSleep = 0.004;
constexpr double kStopSleep = 0.01;
constexpr float kPerformedProgress = 0.9f;
// How long a step that waits for the loading thread sleeps between looks. It
// only hands the processor over: no result depends on its length, so it
// sleeps for real (the stepped clock's waits return at once).
constexpr double kSettlePollSeconds = 0.0002;

PreloadManager* gPreloadManager = nullptr;
std::atomic<bool> gStepsWaitForLoadingThread{false};

// The delayed calls a frame runs right after its preload step: among them the
// deferred "Awake" of the scripts a level load just integrated. A wait that
// steps several times in a row runs them between its steps, or a later step
// would complete the load (resuming the coroutine waiting on it) before the
// level woke.
void RunWakeCalls()
{
    if (DelayedCallManager* calls = DelayedCallManager::Get())
        calls->Update(DelayedCallManager::kRunStartupFrame);
}

// Waits through the engine clock; a test clock that does not sleep still lets
// the other thread run.
void Pause(double seconds)
{
    WaitForSeconds(seconds);
    std::this_thread::yield();
}

// Errors this thread has logged that mean a file being read is damaged. A
// resource image too short for an object is not among them: its error names
// the image and the object, which goes without that data, and the file the
// object came from still reads whole.
uint64_t FileDamageErrorCount()
{
    return GetThreadErrorCount() - GetThreadResourceImageDamageCount();
}

// The level's objects as read, before anything is integrated: every game
// object's component entries name components the level holds that belong to
// that game object, and every transform's children name it as their parent.
// A damaged file breaks these without breaking a single object's read, and
// the repair a loaded object gets cannot mend them (a component moved between
// game objects, a transform held by two parents): integrating such a level
// would tear the old scene down for one that cannot stand. What the repair
// does mend passes (an entry of the wrong class is dropped, a child its
// parent does not list yet is added). Logs the first fault, naming the file.
bool LevelObjectsAgree(const std::string& path, const std::vector<int32_t>& instanceIDs)
{
    PersistentManager& persistentManager = GetPersistentManager();
    std::unordered_map<int32_t, Object*> read;
    for (int32_t instanceID : instanceIDs)
        if (Object* object = instanceID != 0 ? persistentManager.FindInLoadingQueue(instanceID) : nullptr)
            read.emplace(instanceID, object);
    const auto find = [&read](int32_t instanceID, int32_t classID) -> Object* {
        const auto found = read.find(instanceID);
        return found != read.end() && Object::IsDerivedFrom(found->second, classID) ? found->second : nullptr;
    };
    // Named by its game object as read: asking a component for its name
    // would resolve that reference here, on the loading thread.
    const auto fault = [&path, &find](const char* whose, int32_t gameObjectID, const char* what) {
        const Object* named = find(gameObjectID, CLASS_GameObject);
        ErrorString(FormatString("The file '%s' is damaged: %s '%s' %s", path.c_str(), whose,
                                 named ? named->GetName() : "", what));
        return false;
    };
    for (const auto& [instanceID, object] : read)
    {
        if (Object::IsDerivedFrom(object, CLASS_GameObject))
        {
            const auto& gameObject = *static_cast<const Velto::GameObject*>(object);
            for (const Velto::GameObject::ComponentPair& entry : gameObject.GetComponentContainerInternal())
            {
                const auto* component =
                    static_cast<const Velto::Component*>(find(entry.second.GetInstanceID(), CLASS_Component));
                if (!component || component->GetGameObjectInstanceID() != instanceID)
                    return fault("game object", instanceID, "lists a component that is not its own");
            }
        }
        else if (Object::IsDerivedFrom(object, CLASS_Transform))
        {
            const auto& transform = *static_cast<const Transform*>(object);
            for (const Transform::TransformReference& child : transform.GetChildrenInternal())
            {
                const auto* held = static_cast<const Transform*>(find(child.GetInstanceID(), CLASS_Transform));
                if (!held || held->GetParentReference().GetInstanceID() != instanceID)
                    return fault("the transform of", transform.GetGameObjectInstanceID(),
                                 "holds a child that is not its own");
            }
        }
    }
    return true;
}
} // namespace

// ---- PreloadLevelOperation

PreloadLevelOperation::PreloadLevelOperation(const std::string& levelPath, const std::string& sharedAssetsPath,
                                             int32_t levelIndex, int32_t mode, bool mustCompleteNextFrame)
    : m_LevelIndex(levelIndex), m_LevelPath(levelPath), m_SharedAssetsPath(sharedAssetsPath), m_Mode(mode),
      m_MustCompleteNextFrame(mustCompleteNextFrame)
{
}

int32_t PreloadLevelOperation::SelectLevelObjects(std::vector<int32_t>& pathIDs)
{
    PersistentManager& persistentManager = GetPersistentManager();
    int32_t managerCount = 0;
    persistentManager.Lock();
    if (SerializedFile* file = persistentManager.OpenFile(m_LevelPath))
    {
        std::vector<int32_t> allPathIDs;
        file->GetAllPathIDs(allPathIDs);
        size_t n = 0;
        for (; n < allPathIDs.size(); ++n)
        {
            const int32_t classID = file->GetClassIDOfObject(allPathIDs[n]);
            if (Object::IsDerivedFromClassID(classID, CLASS_LevelGameManager))
            {
                // An additive load keeps the scene's managers; only its lightmaps join.
                if (m_Mode != kLoadAdditiveLevel || classID == CLASS_LightmapSettings)
                {
                    pathIDs.push_back(allPathIDs[n]);
                    ++managerCount;
                }
            }
            else if (!Object::IsDerivedFromClassID(classID, CLASS_GlobalGameManager))
            {
                break;
            }
        }
        pathIDs.insert(pathIDs.end(), allPathIDs.begin() + static_cast<std::ptrdiff_t>(n), allPathIDs.end());
    }
    persistentManager.Unlock();
    return managerCount;
}

bool PreloadLevelOperation::CanOpen(const std::string& path)
{
    PersistentManager& persistentManager = GetPersistentManager();
    persistentManager.Lock();
    const bool opened = persistentManager.OpenFile(path) != nullptr;
    persistentManager.Unlock();
    return opened;
}

void PreloadLevelOperation::Fail(const std::string& path, const char* what)
{
    if (m_Failure.empty())
        m_Failure = "its file '" + path + "' " + what;
    SetProgress(kPerformedProgress);
}

bool PreloadLevelOperation::FailOnUnopenableReference(const std::string& path)
{
    if (path.empty())
        return false;
    const std::string referenced = GetPersistentManager().FindUnopenableReferencedFile(path);
    if (referenced.empty())
        return false;
    Fail(referenced, IsFileCreated(MakeAbsolutePath(referenced)) ? "cannot be read" : "is missing");
    return true;
}

void PreloadLevelOperation::WarnOfMissingSharedAssets()
{
    // A scene streamed from a bundle (its level file in memory) may come without one.
    if (m_SharedAssetsPath.empty() || IsFileCreated(MakeAbsolutePath(m_SharedAssetsPath)) ||
        GetPersistentManager().HasOpenStream(m_SharedAssetsPath) || !IsFileCreated(MakeAbsolutePath(m_LevelPath)))
        return;
    const BuildSettings* buildSettings = GetBuildSettingsOrNull();
    const std::string name = buildSettings ? buildSettings->GetLevelName(m_LevelIndex) : std::string();
    WarningString(FormatString("Level '%s' (%d) is loaded without its file '%s', which is missing; nothing in the "
                               "level refers to it.",
                               name.c_str(), m_LevelIndex, m_SharedAssetsPath.c_str()));
}

void PreloadLevelOperation::Perform()
{
    PersistentManager& persistentManager = GetPersistentManager();

    // A file the level's files refer to that is missing or cannot be read is
    // named before anything is read: the references into it would read as
    // null, and the file holding them would look damaged.
    if (!m_LevelPath.empty())
    {
        if (FailOnUnopenableReference(m_SharedAssetsPath) || FailOnUnopenableReference(m_LevelPath))
            return;
        WarnOfMissingSharedAssets();
    }

    if (!m_SharedAssetsPath.empty())
    {
        const int32_t preloadID = persistentManager.GetInstanceIDForFileObject(m_SharedAssetsPath, kPreloadDataPathID);
        Object* object = Object::FindByInstanceID(preloadID);
        if (!object)
            object = persistentManager.LoadObject(preloadID);
        if (object && Object::IsDerivedFrom(object, CLASS_PreloadData))
        {
            for (const PPtr<Object>& asset : static_cast<PreloadData*>(object)->m_Assets)
                m_PreloadList.push_back(asset.GetInstanceID());
        }
    }
    persistentManager.LoadObjectsByID(m_PreloadList.data(), static_cast<int32_t>(m_PreloadList.size()));

    if (m_LevelPath.empty())
    {
        persistentManager.WaitForIntegrationQueueEmpty();
        SetProgress(1.0f);
        SetDone();
        return;
    }

    // Every error this thread reports while it reads the level's files means
    // one of them is damaged (a short resource image aside: see
    // FileDamageErrorCount). A missing shared-assets file holds nothing to
    // read; one that is there must open.
    uint64_t errors = FileDamageErrorCount();
    if (!m_SharedAssetsPath.empty() && IsFileCreated(MakeAbsolutePath(m_SharedAssetsPath)) &&
        !CanOpen(m_SharedAssetsPath))
        return Fail(m_SharedAssetsPath, "cannot be read");
    persistentManager.LoadObjectsThreaded(m_SharedAssetsPath, nullptr, nullptr, -1, false);
    persistentManager.WaitForIntegrationQueueEmpty();
    if (FileDamageErrorCount() != errors)
        return Fail(m_SharedAssetsPath, "is damaged");

    if (!CanOpen(m_LevelPath))
        return Fail(m_LevelPath, IsFileCreated(MakeAbsolutePath(m_LevelPath)) ? "cannot be read" : "is missing");
    errors = FileDamageErrorCount();
    std::vector<int32_t> pathIDs;
    const int32_t managerCount = SelectLevelObjects(pathIDs);
    m_LevelObjectList.assign(pathIDs.size(), 0);
    if (!pathIDs.empty())
        persistentManager.LoadObjectsThreaded(m_LevelPath, pathIDs.data(), m_LevelObjectList.data(),
                                              static_cast<int32_t>(pathIDs.size()), true);
    if (FileDamageErrorCount() != errors || !LevelObjectsAgree(m_LevelPath, m_LevelObjectList))
        return Fail(m_LevelPath, "is damaged");
    m_ManagerList.assign(m_LevelObjectList.begin(), m_LevelObjectList.begin() + managerCount);
    SetProgress(kPerformedProgress);
}

void PreloadLevelOperation::IntegrateMainThread()
{
    UploadPendingTextures();
    PersistentManager& persistentManager = GetPersistentManager();
    LevelLoadCompletion& completion = GetLevelLoadCompletion();
    if (!m_Failure.empty())
    {
        // What the loading thread read of the level is dropped unseen: no
        // object of a damaged level wakes, and the scene stays as it was.
        persistentManager.DiscardLoadedObjects();
        m_LevelObjectList.assign(m_LevelObjectList.size(), 0);
        m_ManagerList.clear();
        completion.LevelLoadFailed(m_LevelIndex, m_Mode, m_Failure);
    }
    else if (m_LevelPath.empty())
    {
        persistentManager.IntegrateAllLoadedObjects();
    }
    else
    {
        switch (m_Mode)
        {
        case kLoadLevel: completion.PlayerLoadLevelFromThread(m_LevelIndex, m_LevelPath, m_ManagerList); break;
        case kLoadAdditiveLevel:
            persistentManager.IntegrateAllLoadedObjects();
            completion.IntegrateAdditiveLevel(m_LevelPath, m_LevelObjectList);
            break;
        case kLoadFirstScene: completion.IntegrateFirstScene(m_ManagerList); break;
        default: break;
        }
    }
    SetProgress(1.0f);
    SetDone();
}

// ---- PreloadManager

PreloadManager::PreloadManager() = default;

PreloadManager::~PreloadManager()
{
    Stop();
}

PreloadLevelOperation* PreloadManager::LoadLevel(const std::string& levelPath, const std::string& sharedAssetsPath,
                                                 int32_t levelIndex, int32_t mode, bool mustCompleteNextFrame)
{
    PreloadLevelOperation* operation =
        new PreloadLevelOperation(levelPath, sharedAssetsPath, levelIndex, mode, mustCompleteNextFrame);
    AddToQueue(operation);
    return operation;
}

void PreloadManager::AddToQueue(PreloadManagerOperation* operation)
{
    operation->Retain();
    {
        MutexLocker locker(m_QueueMutex);
        m_Queue.push_back(operation);
    }
    m_WorkSemaphore.Signal();
}

size_t PreloadManager::GetHighestPriorityIndex() const
{
    size_t best = 0;
    for (size_t i = 1; i < m_Queue.size(); ++i)
    {
        if (m_Queue[i]->GetPriority() > m_Queue[best]->GetPriority())
            best = i;
    }
    return best;
}

void* PreloadManager::LoadingThreadEntry(void* userData)
{
    static_cast<PreloadManager*>(userData)->RunLoadingThread();
    return nullptr;
}

void PreloadManager::RunLoadingThread()
{
    ManagedRuntimeHooks& runtime = GetManagedRuntimeHooks();
    void* const attachment = runtime.AttachCurrentThread(m_ManagedDomain);
    m_ManagedDomain = nullptr;

    while (!m_Thread.IsQuitSignaled())
    {
        PreloadManagerOperation* operation = nullptr;
        {
            MutexLocker locker(m_QueueMutex);
            if (!m_Queue.empty())
            {
                const size_t index = GetHighestPriorityIndex();
                operation = m_Queue[index];
                m_Queue.erase(m_Queue.begin() + static_cast<std::ptrdiff_t>(index));
                m_CurrentOperation = operation;
            }
        }
        if (!operation)
        {
            if (gStepsWaitForLoadingThread.load(std::memory_order_relaxed))
                m_WorkSemaphore.WaitForSignal();
            else
                Pause(kIdlePollSeconds);
            continue;
        }

        m_LoadingLock.Lock();
        operation->Perform();
        if (operation->HasIntegrateMainThread())
        {
            // Released by the store; the main thread signals once it has integrated.
            m_IntegrationRequest.store(operation, std::memory_order_seq_cst);
            m_IntegrationSemaphore.WaitForSignal();
        }
        // Unlocked first: a thread with no current operation holds nothing.
        m_LoadingLock.Unlock();
        {
            MutexLocker locker(m_QueueMutex);
            m_Finished.push_back(operation);
            m_CurrentOperation = nullptr;
        }
    }

    runtime.DetachCurrentThread(attachment);
}

void PreloadManager::StartThreadIfNeeded()
{
    if (m_Stopping || m_Thread.IsRunning())
        return;
    {
        MutexLocker locker(m_QueueMutex);
        if (m_Queue.empty())
            return;
    }
    // A thread that ended (it only ends when stopped) is joined before a new one starts.
    m_Thread.WaitForExit(false);
    m_ManagedDomain = GetManagedRuntimeHooks().GetCurrentDomain();
    // Not running, so this only stores the value, replacing any set before.
    m_Thread.SetPriority(kBelowNormalPriority);
    m_Thread.Run(&PreloadManager::LoadingThreadEntry, this, kLoadingThreadStackSize, kLoadingThreadProcessor);
}

float PreloadManager::GetIntegrationBudget(int32_t priority)
{
    int32_t milliseconds;
    switch (priority)
    {
    case kLowPriority: milliseconds = 2; break;
    case kBelowNormalPriority: milliseconds = 4; break;
    case kNormalPriority: milliseconds = 10; break;
    case kHighPriority: milliseconds = 50; break;
    default: milliseconds = 4; break;
    }
    return static_cast<float>(milliseconds) / 1000.0f;
}

void PreloadManager::IntegrateLoadedObjects(float budgetSeconds)
{
    if (PersistentManager* persistentManager = PersistentManager::Get())
        persistentManager->IntegrateWithinTime(budgetSeconds);
}

void PreloadManager::SetStepsWaitForLoadingThread(bool wait)
{
    gStepsWaitForLoadingThread.store(wait, std::memory_order_relaxed);
}

bool PreloadManager::GetStepsWaitForLoadingThread()
{
    return gStepsWaitForLoadingThread.load(std::memory_order_relaxed);
}

bool PreloadManager::IsLoadingThreadSettled()
{
    // Nothing changes by waiting: no thread, a stop under way (it steps until
    // the thread has gone), or the main thread itself holding the next
    // operation back.
    if (m_Stopping || m_MainThreadLocks > 0 || !m_Thread.IsRunning())
        return true;
    MutexLocker locker(m_QueueMutex);
    if (m_CurrentOperation)
        return m_IntegrationRequest.load(std::memory_order_seq_cst) == m_CurrentOperation;
    return m_Queue.empty();
}

void PreloadManager::WaitForLoadingThreadToSettle()
{
    while (!IsLoadingThreadSettled())
    {
        // The thread may be waiting for what it read to be integrated.
        UploadPendingTextures();
        IntegrateLoadedObjects(GetIntegrationBudget(GetBackgroundLoadingPriority()));
        Thread::Sleep(kSettlePollSeconds);
    }
}

void PreloadManager::UpdatePreloadingSingleStep()
{
    StartThreadIfNeeded();
    const bool waitForThread = gStepsWaitForLoadingThread.load(std::memory_order_relaxed);
    if (waitForThread)
        WaitForLoadingThreadToSettle();
    UploadPendingTextures();
    IntegrateLoadedObjects(GetIntegrationBudget(GetBackgroundLoadingPriority()));

    // Completed before the hand-over, so never in the step that integrates:
    // the loaded level's scripts wake in the delayed calls after this step,
    // and the integrated operation reaches the finished list whenever the
    // loading thread next runs. Completing afterwards would resume its
    // coroutine before those wakes or after them, by thread timing.
    CompleteFinishedOperations();

    if (PreloadManagerOperation* operation = m_IntegrationRequest.exchange(nullptr, std::memory_order_seq_cst))
    {
        operation->IntegrateMainThread();
        m_IntegrationSemaphore.Signal();
        // The operation then finishes (and the next queued one runs up to
        // its own hand-over) before the frame goes on.
        if (waitForThread)
            WaitForLoadingThreadToSettle();
    }
}

void PreloadManager::CompleteFinishedOperations()
{
    std::vector<PreloadManagerOperation*> finished;
    {
        MutexLocker locker(m_QueueMutex);
        finished.swap(m_Finished);
    }
    for (PreloadManagerOperation* operation : finished)
    {
        operation->InvokeCoroutine();
        operation->Release();
    }
}

void PreloadManager::UpdatePreloading()
{
    bool mustComplete = false;
    {
        MutexLocker locker(m_QueueMutex);
        for (PreloadManagerOperation* operation : m_Queue)
            mustComplete = mustComplete || operation->MustCompleteNextFrame();
        if (m_CurrentOperation)
            mustComplete = mustComplete || m_CurrentOperation->MustCompleteNextFrame();
    }
    if (mustComplete)
        WaitForAllToComplete();
    else
        UpdatePreloadingSingleStep();
}

void PreloadManager::UpdatePreloadingAndWake()
{
    UpdatePreloading();
    RunWakeCalls();
}

void PreloadManager::WaitForAllToComplete()
{
    while (IsLoadingOrQueued())
    {
        UpdatePreloadingSingleStep();
        RunWakeCalls();
        PersistentManager* persistentManager = PersistentManager::Get();
        if (!persistentManager || !persistentManager->HasObjectsToIntegrate())
            Pause(kWaitForAllSleep);
    }
}

bool PreloadManager::IsLoading()
{
    return m_LoadingLock.IsLocked();
}

bool PreloadManager::IsLoadingOrQueued()
{
    if (IsLoading())
        return true;
    MutexLocker locker(m_QueueMutex);
    return m_CurrentOperation != nullptr || !m_Queue.empty();
}

void PreloadManager::LockPreloading()
{
    while (!m_LoadingLock.TryLock())
    {
        UpdatePreloadingSingleStep();
        RunWakeCalls();
        Pause(kLockPreloadingSleep);
    }
    ++m_MainThreadLocks;
}

void PreloadManager::UnlockPreloading()
{
    --m_MainThreadLocks;
    m_LoadingLock.Unlock();
}

void PreloadManager::Stop()
{
    m_Stopping = true;
    m_Thread.SignalQuit();
    // An idle thread that sleeps until work comes wakes to quit.
    m_WorkSemaphore.Signal();
    // The running operation may be waiting for the main thread's half.
    while (m_Thread.IsRunning())
    {
        UpdatePreloadingSingleStep();
        RunWakeCalls();
        Pause(kStopSleep);
    }
    m_Thread.WaitForExit();
    CompleteFinishedOperations();

    std::vector<PreloadManagerOperation*> dropped;
    {
        MutexLocker locker(m_QueueMutex);
        dropped.swap(m_Queue);
        dropped.insert(dropped.end(), m_Finished.begin(), m_Finished.end());
        m_Finished.clear();
    }
    for (PreloadManagerOperation* operation : dropped)
    {
        operation->CleanupCoroutine();
        operation->Release();
    }
    m_ManagedDomain = nullptr;
    m_Stopping = false;
}

PreloadManager& GetPreloadManager()
{
    if (!gPreloadManager)
        gPreloadManager = new PreloadManager();
    return *gPreloadManager;
}

void DestroyPreloadManager()
{
    delete gPreloadManager;
    gPreloadManager = nullptr;
}
