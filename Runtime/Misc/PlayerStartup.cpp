/*
 * Brings the engine up in fixed stages and takes it down again. TryStartEngine starts the script
 * runtime, reads the settings managers, creates the graphics device, reads the remaining managers
 * and loads the first scene, stopping at the first stage that fails. StartEngine answers a failure
 * with cleanup and exit. PlayerCleanup puts the quit to the scripts through NotifyPlayerQuit and
 * tears down only when it stands. Both ways down depend on gPersistentManager, which the object
 * code needs until CleanupEngine has finished.
 */
#include "Runtime/Misc/PlayerStartup.h"

#include "External/prismal/Library/properties.h"
#include "PlatformDependent/Linux/HeadlessScreen.h"
#include "PlatformDependent/iPhonePlayer/NativeMessageDelivery.h"
#include "PlatformDependent/iPhonePlayer/PlayerPrefs.h"
#include "PlatformDependent/iPhonePlayer/ScreenManager.h"
#include "PlatformDependent/iPhonePlayer/iPhoneInputImpl.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Engine/EngineModules.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Misc/ManagedRuntimeHooks.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Threads/JobScheduler.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstdlib>
#include <utility>

namespace
{
bool gGyroscopeWanted = false;
bool gEngineRunning = false;
bool gEngineGraphicsInitialized = false;
std::function<void()> gMotionManagerStarter;
// Owned here. PlayerInitEngineNoGraphics creates it just before InitializeEngine, so null also
// tells CleanupFailedStart that no engine was set up.
PathNamePersistentManager* gPersistentManager = nullptr;

// Relative to the base folder. The same file holds the global managers and serves as the first
// scene's level file.
const char* const kMainData = "mainData";

// Read ahead of the other managers, in this order.
constexpr int32_t kPreloadedSlots[] = {kPlayerSettings, kInputManager, kBuildSettings, kRenderManager,
                                       kQualitySettings};

// Chooses the wording after a failed preload: a file that opens is reported as damaged, one that
// does not as unreadable. Only the result of the null test leaves the lock, not the file pointer.
bool CanOpenMainData()
{
    PersistentManager& persistentManager = GetPersistentManager();
    persistentManager.Lock();
    const bool opened = persistentManager.OpenFile(kMainData) != nullptr;
    persistentManager.Unlock();
    return opened;
}

class EngineShutdownHooks final : public PlayerShutdownHooks
{
public:
    // The leading :: selects the free function; without it the call would find this member and
    // recurse. The answer can be dropped because a cancelled quit has already set the player
    // running again.
    void PlayerCleanup(bool cleanupEverything, bool forceQuit) override
    {
        ::PlayerCleanup(cleanupEverything, forceQuit);
    }
};
EngineShutdownHooks gShutdownHooks;
} // namespace

void SetGyroscopeWanted(bool wanted)
{
    gGyroscopeWanted = wanted;
}

bool IsGyroscopeWanted()
{
    return gGyroscopeWanted;
}

void SetMotionManagerStarter(std::function<void()> start)
{
    gMotionManagerStarter = std::move(start);
}

bool IsEngineRunning()
{
    return gEngineRunning;
}

bool IsEngineGraphicsInitialized()
{
    return gEngineGraphicsInitialized;
}

// The unqualified names are the screen's constants, not the PlayerSettings enumerators, which
// would need their class name. The two sets are therefore matched case by case, and a stored value
// outside 0..4 gives kOrientationUnknown.
int ScreenOrientationForPlayerSetting(int defaultScreenOrientation)
{
    switch (defaultScreenOrientation)
    {
    case 0: return kPortrait;
    case 1: return kPortraitUpsideDown;
    case 2: return kLandscapeRight;
    case 3: return kLandscapeLeft;
    case 4: return kAutoRotation;
    default: return kOrientationUnknown;
    }
}

void ApplyOrientationSettings()
{
    PlayerSettings* settings = GetPlayerSettingsIfLoaded();
    ScreenManager* screen = GetScreenManagerPtr();
    // Without slot 0 or the screen manager nothing is changed.
    if (!settings || !screen)
        return;
    const std::pair<bool, int32_t> bits[] = {
        {settings->allowedAutorotateToPortrait, kAllowPortrait},
        {settings->allowedAutorotateToPortraitUpsideDown, kAllowPortraitUpsideDown},
        {settings->allowedAutorotateToLandscapeRight, kAllowLandscapeRight},
        {settings->allowedAutorotateToLandscapeLeft, kAllowLandscapeLeft},
    };
    for (const auto& [allowed, bit] : bits)
        screen->SetAllowedOrientation(bit, allowed);
    // Requested after the four permissions, so that auto-rotation (stored as 4) starts from the
    // project's own choice of directions.
    screen->SetRequestedOrientation(ScreenOrientationForPlayerSetting(settings->defaultScreenOrientation));
}

bool TryStartEngine(const std::string& bundlePath)
{
    const std::string dataFolder = bundlePath + "/Data";
    const std::string assemblyFolder = dataFolder + "/Managed";

    // The engine's registration installs the internal calls the runtime
    // registers as it starts; InitializeEngine runs it again, to no effect.
    RegisterEngineModules();
    if (!InitializeMonoRuntime({assemblyFolder}, assemblyFolder))
    {
        PrintStartupFailure("   mono intialization failed\n");
        return false;
    }
    if (!PlayerInitEngineNoGraphics(dataFolder, bundlePath))
    {
        PrintStartupFailure("   engine intialization failed\n");
        return false;
    }
    // Needs slot 0 and the screen manager, both made by the stage above, and comes before the
    // graphics device is created.
    ApplyOrientationSettings();
    if (!InitializeGfxDevice())
    {
        PrintStartupFailure("   gfx device intialization failed\n");
        return false;
    }
    if (!PlayerInitEngineGraphics())
    {
        PrintStartupFailure("   gfx intialization failed\n");
        return false;
    }
    // Without the scripts it was built with the game cannot run a scene.
    const std::vector<std::string> missing = GetManagedRuntimeHooks().FindMissingScriptAssemblies();
    if (!missing.empty())
    {
        // Joined with commas: A.dll and B.dll print as "A.dll, B.dll".
        std::string paths;
        for (const std::string& path : missing)
            paths += (paths.empty() ? "" : ", ") + path;
        PrintStartupFailure("   script assemblies failed to load: %s\n", paths.c_str());
        return false;
    }
    if (gGyroscopeWanted && gMotionManagerStarter)
        gMotionManagerStarter();
    InitializeInput();
    if (!PlayerLoadFirstLevel())
    {
        PrintStartupFailure("   first scene failed to load\n");
        return false;
    }
    GetGfxDevice().GetFrameStats().SetTimerRunning(true);
    InstallPlayerShutdownHooks();
    // Messages posted from other threads reach scripts from the next frame on.
    InstallNativeMessageDelivery();
    // Records the finalizer thread gives up are freed at the start of each frame.
    InstallScriptingFrameHooks();
    // Code that runs during the first scene's load still sees false here.
    gEngineRunning = true;
    return true;
}

// Closes what the stages before a failed start opened (the sound device the
// audio manager opened as it was read, the loading thread, the graphics
// device, the runtime), as a quit does, without the quit's messages to
// scripts that never started.
namespace
{
void CleanupFailedStart()
{
    DestroyPreloadManager();
    DestroyCachingManager();
    // Null when the runtime failed to start or mainData was not found. Both happen before
    // InitializeEngine, so there are no engine objects to destroy.
    if (gPersistentManager)
        CleanupEngine();
    CleanupMonoRuntime();
    CleanupInput();
    delete gPersistentManager;
    gPersistentManager = nullptr;
}
} // namespace

void StartEngine(const std::string& bundlePath)
{
    if (TryStartEngine(bundlePath))
        return;
    CleanupFailedStart();
    std::exit(1);
}

bool PlayerInitEngineNoGraphics(const std::string& dataFolder, const std::string& bundlePath)
{
    // Checked before anything is created, so a missing file leaves gPersistentManager null.
    if (!IsFileCreated(dataFolder + "/" + kMainData))
    {
        PrintStartupFailure("No mainData file was found, quitting player!\n");
        return false;
    }
    gPersistentManager = new PathNamePersistentManager(0, 2);
    SetBaseFolder(dataFolder);
    // Set before the first read. With the bundle at /app, the built-in resources resolve to
    // /app/Data/velto default resources.
    GetPersistentManager().SetPathRemap("library/velto default resources",
                                        bundlePath + "/Data/velto default resources");
    // Must precede the preload, which needs the registered classes and the slots' class IDs.
    InitializeEngine();
    const std::string error = PreloadGlobalManagers(kMainData);
    if (!error.empty())
    {
        // The console is not open yet: without this line nothing names the file.
        PrintStartupFailure("The file 'Data/%s' %s.\n", kMainData, CanOpenMainData() ? "is damaged" : "cannot be read");
        PrintStartupFailure("PlayerInitEngineNoGraphics settings: %s\n", error.c_str());
        return false;
    }
    return true;
}

// The part of the set-up that needs no graphics device. Classes are registered before their
// initialisers run and before InitClassIDs ties the manager slots to class IDs.
void InitializeEngine()
{
    SetMainThreadID();
    RegisterEngineModules();
    RegisterAllEngineClasses();
    Object::RunClassInitializers();
    InitializeEngineMessages();
    ManagerTable::InitClassIDs();
    ResetTagsAndLayers();
    RenderBufferManager::Initialize();
    CreateScreenManager();
    GetFrameHooks<GUIFrameHooks>().InitializeGUI();
}

std::string PreloadGlobalManagers(const std::string& path)
{
    PersistentManager& persistentManager = GetPersistentManager();
    for (int32_t slot : kPreloadedSlots)
    {
        // Managers sit in the file in slot order with identifiers starting at 1, so slot 0 is
        // object 1 and slot 11 is object 12.
        const int32_t instanceID = persistentManager.GetInstanceIDForFileObject(path, slot + 1);
        Object* object = PPtr<Object>(instanceID).Get();
        // The class is checked before the cast below, since a damaged file can hold some other
        // object at this position. The first failure ends the loop, and slots already set stay
        // filled.
        const int32_t slotClassID = ManagerTable::ClassIDOfSlot(slot);
        if (!object || slotClassID < 0 || !Object::IsDerivedFrom(object, slotClassID))
            return FormatString("Could not preload global game manager #%i", slot);
        ManagerTable::Set(slot, static_cast<GameManager*>(object));
    }
    return std::string();
}

bool PlayerInitEngineGraphics()
{
    // The remaining managers are read only once shader properties, class post-initialisers and
    // built-in resources are ready.
    InitializeEngineGraphics();
    const std::string error = PlayerLoadGlobalManagers(kMainData);
    if (!error.empty())
    {
        PrintStartupFailure("PlayerInitEngineGraphics: %s\n", error.c_str());
        return false;
    }
    // Places statically batched renderers whose batch root is gone.
    CreateHiddenRendererTransform();
    return true;
}

void InitializeEngineGraphics()
{
    if (gEngineGraphicsInitialized)
        return;
    CreateJobScheduler();
    // Shader property names and the global sheet exist before any class
    // post-initialiser or loaded material asks for them.
    Prismal::InitializeGlobalProperties();
    Object::RunClassPostInitializers();
    BuildEngineMessageTables();
    GetBuiltinResourceManager().InitializeResources();
    // Without it the game still runs: what it draws with the built-in
    // shaders and materials draws wrongly, and the line says why.
    (void)GetBuiltinResourceManager().CheckResourceFile();
    // Called for its effect, after the built-in resources are initialised; CleanupEngine has the
    // matching CleanupDefaultShader.
    Shader::GetDefault();
    gEngineGraphicsInitialized = true;
}

bool PlayerLoadFirstLevel()
{
    SetLoadedLevelIndex(0);
    ClearDontDestroyOnLoad();
    FillManagerSlots({});
    // Loaded levels are integrated by level switching.
    InstallLevelLoadCompletion();
    // Only queues the load. The loading thread reads the files, and this thread integrates them
    // inside the wait below, through the completion installed above.
    PreloadLevelOperation* operation = GetPreloadManager().LoadLevel(kMainData, "sharedassets0.assets", 0,
                                                                     PreloadLevelOperation::kLoadFirstScene, true);
    GetPreloadManager().WaitForAllToComplete();
    // The failure itself was logged, naming the file.
    const bool loaded = operation && operation->GetFailure().empty();
    // The queue holds a reference of its own and drops it on completion. This one, from LoadLevel,
    // kept the operation alive for the failure check.
    if (operation)
        operation->Release();
    // Reset after the wait, because time passes while the scene loads.
    if (TimeManager* time = GetTimeManager())
        time->ResetTime();
    return loaded;
}

// Consent is assumed: the flag is set first, and a script may clear it while handling the quit
// message. If it is cleared, an ordinary quit returns false before anything is shut down, while a
// forced quit goes on regardless.
bool NotifyPlayerQuit(bool forceQuit)
{
    // With no managers loaded there is nobody to ask.
    if (!ManagerTable::GetOrNull(kPlayerSettings))
        return true;
    InputManager* input = GetInputManager();
    if (input)
        input->SetShouldQuit(true);
    MessageData none;
    SendMessageToAllGameObjects(kOnApplicationQuit, none);
    // Fetched again because scripts have run since. Without an input manager the quit cannot be
    // cancelled.
    input = GetInputManager();
    if (!forceQuit && input && !input->GetShouldQuit())
        return false;
    for (int32_t slot : {kNetworkManager, kMasterServerInterface})
        if (GameManager* manager = GetManagerOrNull(slot))
            manager->ResetNetworkSettings();
    if (ScreenManager* screen = GetScreenManagerPtr())
    {
        screen->SetShowCursor(true);
        screen->SetCursorInsideWindow(false);
        screen->SetLockCursor(false);
        screen->SetAllowCursorLock(false);
    }
    // Comes after the cancel check, so a cancelled quit leaves running loads alone.
    GetPreloadManager().Stop();
    return true;
}

bool PlayerCleanup(bool cleanupEverything, bool forceQuit)
{
    SetPlayerState(kPlayerPaused);
    if (!NotifyPlayerQuit(forceQuit))
    {
        SetPlayerState(kPlayerRunning);
        return false;
    }
    // Its destructor stops the loading thread, stepping integration and delayed calls until the
    // thread ends, so the persistent manager and the objects must still exist.
    DestroyPreloadManager();
    // Joins the cache's indexing worker before the engine goes.
    DestroyCachingManager();
    // Saved after the quit message, so values that scripts set while handling it are kept. This
    // happens whatever cleanupEverything says.
    PlayerPrefs::Save();
    if (cleanupEverything)
    {
        // Removed first, so no posted message is delivered to objects being destroyed. The objects
        // go before the runtime.
        UninstallNativeMessageDelivery();
        CleanupEngine();
        CleanupMonoRuntime();
        UninstallScriptingFrameHooks();
    }
    CleanupInput();
    delete gPersistentManager;
    gPersistentManager = nullptr;
    gEngineRunning = false;
    return true;
}

// CleanupFailedStart also comes here when start-up stopped before InitializeEngineGraphics, so the
// steps must cope with a counterpart that never ran.
void CleanupEngine()
{
    DestroyAllObjects();
    MessageIdentifier::FreeRegistry();
    Object::RunClassCleanups();
    // The shared error shader outlived every shader object; it goes last.
    Shader::CleanupDefaultShader();
    GetFrameHooks<GUIFrameHooks>().CleanupGUI();
    // DestroyAllObjects released the pooled textures; the pool goes now.
    RenderBufferManager::Cleanup();
    DestroyJobScheduler();
    ReleaseScreenManager();
    // Last, so that whatever the earlier steps release still finds the device.
    DestroyPlatformGfxDevice();
}

void InstallPlayerShutdownHooks()
{
    // The hooks object is static, so the stored pointer stays valid while frames run.
    SetFrameHooks<PlayerShutdownHooks>(&gShutdownHooks);
}
