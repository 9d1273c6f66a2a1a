// Start-up pieces that need no data folder: the orientation the player
// settings ask for, shutdown before anything was loaded, and the graphics
// half of the engine initialising once.
#include "External/prismal/Library/properties.h"
#include "PlatformDependent/iPhonePlayer/ScreenManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Engine/EngineModules.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/LevelSwitchingServices.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PlayerStartup.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Common/LogCapture.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace
{
// Answers "OnApplicationQuit" by cancelling the quit, as a script's
// Application.CancelQuit does.
class QuitCanceller : public Velto::Component
{
    VELTO_DECLARE_CLASS_WITH_ID(QuitCanceller, Velto::Component, 190, false)
public:
    QuitCanceller(BaseAllocator* allocator, int32_t mode) : Velto::Component(allocator, mode) {}
    // Runs as the class's post-initialise callback, handed over by the implementing macro below,
    // and ties the quit message to ApplicationQuit.
    static void PostInitializeClass()
    {
        RegisterMessageHandler<QuitCanceller, &QuitCanceller::ApplicationQuit>(kOnApplicationQuit);
    }
    void ApplicationQuit()
    {
        // Counted before the manager is looked up, so the counter shows that the message arrived
        // even when there is no input manager to act on.
        ++s_QuitMessages;
        if (InputManager* input = GetInputManager())
            input->SetShouldQuit(false);
    }
    // Static, so the count outlives the component and carries over between tests; a test that
    // reads it sets it to zero first.
    static int s_QuitMessages;
};
int QuitCanceller::s_QuitMessages = 0;
VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(QuitCanceller, nullptr, &QuitCanceller::PostInitializeClass, nullptr)

void StartEngineForStartupTests()
{
    // The test component is declared along with the engine's modules, so it can be created by
    // class ID like an engine class.
    StartObjectModelForTests(&RegisterEngineModules, [] { QuitCanceller::DeclareClass(); });
}
} // namespace

// The engine's registration installs the one implementation of each seam that
// several subsystems serve, in place of the do-nothing defaults.
TEST(PlayerStartup, TheEngineInstallsTheSharedSeams)
{
    StartEngineForStartupTests();
    // These are references to the base types, and typeid on a reference to a polymorphic object
    // gives the type of the object itself. It differs from the base exactly when a derived
    // implementation was installed.
    const LevelSwitchingServices& levels = GetLevelSwitchingServices();
    const RenderFrameHooks& render = GetFrameHooks<RenderFrameHooks>();
    const MeshFrameHooks& mesh = GetFrameHooks<MeshFrameHooks>();
    const MonoBehaviourNeighbours& neighbours = GetMonoBehaviourNeighbours();
    EXPECT_NE(typeid(levels), typeid(LevelSwitchingServices));
    EXPECT_NE(typeid(render), typeid(RenderFrameHooks));
    EXPECT_NE(typeid(mesh), typeid(MeshFrameHooks));
    EXPECT_NE(typeid(neighbours), typeid(MonoBehaviourNeighbours));
    EXPECT_TRUE(HasEngineClassDeclaration(CLASS_MonoBehaviour));
}

// The graphics half makes the built-in resources table and the default
// shader; clean-up leaves no shader object behind.
TEST(PlayerStartup, GraphicsStartUpMakesTheDefaultShaderAndCleanupRemovesIt)
{
    // The classes and messages as InitializeEngine leaves them; the graphics
    // half runs the post-initialisers itself.
    InitializeEngineClassesForTests(&RegisterEngineModules, [] { QuitCanceller::DeclareClass(); });
    InitializeEngineMessages();
    ManagerTable::InitClassIDs();
    // Lives to the end of the test, so it is still there while CleanupEngine runs.
    PathNamePersistentManager files;
    // Capturing starts before the graphics half does, so the count below covers messages from
    // start-up as well.
    LogCapture log;

    InitializeEngineGraphics();
    EXPECT_NE(Prismal::GetGlobalPropertySheet(), nullptr);
    std::vector<Object*> shaders;
    Object::FindAllDerivedObjectPointers(CLASS_Shader, &shaders, false);
    // The default shader must be the only one, which lets the check after clean-up look for an
    // empty list.
    ASSERT_EQ(shaders.size(), 1u);
    EXPECT_EQ(shaders[0], Shader::GetDefault());
    EXPECT_EQ(shaders[0]->GetObjectFlags(), 13);
    // The table is filled: an entry the (missing) file lacks is reported.
    EXPECT_EQ(GetBuiltinResourceManager().GetResource<Velto::Material>("Default-Diffuse.mat"), nullptr);
    EXPECT_EQ(log.Count("The resource Default-Diffuse.mat could not be loaded from the resource file!"), 1);

    CleanupEngine();
    // The pointers from the first search are out of date after clean-up. The list is emptied so
    // that the check sees just what the second search finds.
    shaders.clear();
    Object::FindAllDerivedObjectPointers(CLASS_Shader, &shaders, false);
    EXPECT_TRUE(shaders.empty());
    // The shader clean-up took the global property state with it.
    EXPECT_EQ(Prismal::GetGlobalPropertySheet(), nullptr);
}

TEST(PlayerStartup, DefaultScreenOrientationMapsToTheRequestedOrientation)
{
    // Settings 0 to 4 each have their own orientation. Values on either side of that range, such
    // as -1 and 5, give the unknown orientation.
    const struct
    {
        int setting;
        int orientation;
    } cases[] = {{0, kPortrait},     {1, kPortraitUpsideDown}, {2, kLandscapeRight},     {3, kLandscapeLeft},
                 {4, kAutoRotation}, {5, kOrientationUnknown}, {7, kOrientationUnknown}, {-1, kOrientationUnknown}};
    for (const auto& c : cases)
        EXPECT_EQ(c.orientation, ScreenOrientationForPlayerSetting(c.setting)) << "setting " << c.setting;
}

// Provides what ApplyOrientationSettings works between: player settings in the manager table to
// read from and a screen manager to write to.
class PlayerOrientationSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartEngineForStartupTests();
        m_Settings = static_cast<PlayerSettings*>(
            Object::CreateByClassID(PlayerSettings::kClassID, 0, nullptr, kCreateObjectDefault));
        m_Settings->ResetToDefaults();
        ManagerTable::Set(kPlayerSettings, m_Settings);
        CreateScreenManager();
    }
    void TearDown() override
    {
        ReleaseScreenManager();
        // The entry goes before the object does. It also leaves the table without player settings,
        // which the test of clean-up before loading asserts at its start.
        ManagerTable::Set(kPlayerSettings, nullptr);
        Object::Destroy(m_Settings);
    }
    PlayerSettings* m_Settings = nullptr;
};

TEST_F(PlayerOrientationSettings, EachAllowedSettingGivesExactlyItsBit)
{
    const struct
    {
        // A pointer to member lets one loop switch on a different field in each row.
        bool PlayerSettings::*field;
        int bit;
    } cases[] = {{&PlayerSettings::allowedAutorotateToPortrait, kAllowPortrait},
                 {&PlayerSettings::allowedAutorotateToPortraitUpsideDown, kAllowPortraitUpsideDown},
                 {&PlayerSettings::allowedAutorotateToLandscapeRight, kAllowLandscapeRight},
                 {&PlayerSettings::allowedAutorotateToLandscapeLeft, kAllowLandscapeLeft}};
    for (const auto& c : cases)
    {
        // All four are switched off first, so the result can come from the one field set
        // afterwards and not from a default or the previous row.
        m_Settings->allowedAutorotateToPortrait = false;
        m_Settings->allowedAutorotateToPortraitUpsideDown = false;
        m_Settings->allowedAutorotateToLandscapeRight = false;
        m_Settings->allowedAutorotateToLandscapeLeft = false;
        m_Settings->*c.field = true;
        // Starting from 0xF shows that applying the settings replaces the old mask. If it merely
        // added bits, the result would stay 0xF and not be the single bit.
        GetScreenManager().SetAllowedOrientation(0xF, true);
        ApplyOrientationSettings();
        EXPECT_EQ(c.bit, GetScreenManager().GetAllowedOrientation());
    }
    // 7 is outside the known settings, so the request becomes unknown. The valid 2 that follows
    // shows that a later call replaces it.
    m_Settings->defaultScreenOrientation = 7;
    ApplyOrientationSettings();
    EXPECT_EQ(kOrientationUnknown, GetScreenManager().GetRequestedOrientation());
    m_Settings->defaultScreenOrientation = 2;
    ApplyOrientationSettings();
    EXPECT_EQ(kLandscapeRight, GetScreenManager().GetRequestedOrientation());
}

TEST(PlayerStartup, CleanupBeforeTheManagersWereLoadedSkipsTheQuitMessage)
{
    // The table is shared by all tests in the process, so this makes sure that no earlier one left
    // its settings behind.
    ASSERT_EQ(nullptr, ManagerTable::GetOrNull(kPlayerSettings));
    EXPECT_TRUE(NotifyPlayerQuit(false));
    EXPECT_TRUE(PlayerCleanup(false, false));
    EXPECT_EQ(kPlayerPaused, GetPlayerState());
    // Clean-up leaves the player state paused, and that state outlives the test. It is put back
    // because the test of a cancelled quit expects a running player.
    SetPlayerState(kPlayerRunning);
}

TEST_F(PlayerOrientationSettings, AQuitCancelledByAReceiverKeepsThePlayerRunningAndUnloadsNothing)
{
    auto* input =
        static_cast<InputManager*>(Object::CreateByClassID(InputManager::kClassID, 0, nullptr, kCreateObjectDefault));
    input->ResetToDefaults();
    // The canceller finds the input manager through the table. Without this entry it would count
    // the message but cancel nothing.
    ManagerTable::Set(kInputManager, input);
    QuitCanceller* canceller =
        static_cast<QuitCanceller*>(Object::CreateByClassID(QuitCanceller::kClassID, 0, nullptr, kCreateObjectDefault));
    auto* gameObject =
        static_cast<Velto::GameObject*>(Object::CreateByClassID(CLASS_GameObject, 0, nullptr, kCreateObjectDefault));
    gameObject->AddComponentInternal(canceller);
    InitGameObject(*gameObject, "Canceller");
    // The ID is taken before clean-up, so the later lookup can tell whether the object still
    // exists without touching the pointer.
    const int32_t gameObjectID = gameObject->GetInstanceID();
    QuitCanceller::s_QuitMessages = 0;

    // The message reaches the canceller, which takes back the quit request, and clean-up then
    // returns false. The checks below show that it stopped before destroying the game object or
    // emptying the manager table.
    EXPECT_FALSE(PlayerCleanup(true, false));
    EXPECT_EQ(1, QuitCanceller::s_QuitMessages);
    EXPECT_EQ(kPlayerRunning, GetPlayerState());
    EXPECT_EQ(gameObject, Object::LookupInstanceID(gameObjectID));
    EXPECT_EQ(input, ManagerTable::GetOrNull(kInputManager));
    EXPECT_EQ(m_Settings, ManagerTable::GetOrNull(kPlayerSettings));

    // A forced quit ignores the cancel.
    EXPECT_TRUE(NotifyPlayerQuit(true));
    // The count goes from 1 to 2: a forced quit still sends the message and just disregards the
    // answer.
    EXPECT_EQ(2, QuitCanceller::s_QuitMessages);

    Object::Destroy(gameObject);
    ManagerTable::Set(kInputManager, nullptr);
    Object::Destroy(input);
}
