// Whole player-loop frames over the engine's own seams, with a camera that
// sees one renderer every frame. The loop expires visibility with the frame
// stamp the cameras used in the previous frame; if the two ever disagree
// (the wrong counter, the wrong moment, a 16-bit wrap) the renderer flickers
// invisible and visible again, which scripts see as OnBecameInvisible.
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Engine/EngineModules.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Utilities/Clock.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Camera/CullingTestSupport.h"
#include "Tests/GfxDevice/TestGfxDevice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using camera_tests::Log;
using camera_tests::TestRenderer;

struct FrameRun
{
    const char* name;
    int32_t startCount; // the culling frame counter before the first frame
    int32_t frames; // frames run
    int32_t resetAfter; // ResetTime after this many frames; -1: never
    int32_t passedBefore; // the counter must end above this (the run crossed it)
};

// Names the row in test output (instead of its bytes).
void PrintTo(const FrameRun& run, std::ostream* os)
{
    *os << run.name;
}

class PlayerLoopCullingTest : public testing::TestWithParam<FrameRun>
{
protected:
    void SetUp() override
    {
        StartObjectModelForTests(&RegisterEngineModules, &camera_tests::DeclareCullingTestClasses);
        Log().clear();
        m_Time = NewManager<TimeManager>(CLASS_TimeManager, kTimeManager);
        auto* renderManager = NewManager<RenderManager>(CLASS_RenderManager, kRenderManager);
        renderManager->SetWindowRect(Rectf(0.0f, 0.0f, 320.0f, 480.0f), nullptr);
        m_Scene = NewManager<Velto::Scene>(CLASS_Scene, kScene);

        // A camera at the origin (cameras look down +z) and a box in front of it.
        static const char* const kCamera[] = {"Transform", "Camera", nullptr};
        m_GameObjects.push_back(CreateGameObjectWithComponents("camera", kCamera)->GetInstanceID());
        static const char* const kRenderer[] = {"TestRenderer", nullptr};
        Velto::GameObject* seen = CreateGameObjectWithComponents("seen", kRenderer);
        m_GameObjects.push_back(seen->GetInstanceID());
        m_Renderer = seen->QueryComponent<TestRenderer>();
        m_Renderer->box = AABB(Vector3f(0.0f, 0.0f, 10.0f), Vector3f(1.0f, 1.0f, 1.0f));
        m_Scene->AddRenderer(*m_Renderer);
    }

    void TearDown() override
    {
        for (int32_t id : m_GameObjects)
        {
            if (Velto::GameObject* gameObject = PPtr<Velto::GameObject>(id).Get())
                DestroyGameObjectHierarchy(*gameObject);
        }
        for (auto it = m_Managers.rbegin(); it != m_Managers.rend(); ++it)
        {
            ManagerTable::Set(it->first, nullptr);
            Object::Destroy(it->second);
        }
        EXPECT_EQ(GetLiveVisibleNodeCount(), 0u);
        Log().clear();
    }

    template <class T>
    T* NewManager(int32_t classID, int32_t slot)
    {
        auto* manager = static_cast<GameManager*>(Object::CreateByClassID(classID, 0, nullptr, kCreateObjectDefault));
        ManagerTable::Set(slot, manager);
        m_Managers.emplace_back(slot, manager);
        return static_cast<T*>(manager);
    }

    // One frame after the stepped clock moved on, as the player loop tests drive it.
    void Frame()
    {
        m_Clock.Step();
        PlayerLoop();
    }

    SteppedClockSource m_Clock{0.02};
    ScopedClockSource m_ScopedClock{m_Clock};
    ScopedTestGfxDevice m_Device;
    TimeManager* m_Time = nullptr;
    Velto::Scene* m_Scene = nullptr;
    TestRenderer* m_Renderer = nullptr;
    std::vector<int32_t> m_GameObjects;
    std::vector<std::pair<int32_t, Object*>> m_Managers;
};

TEST_P(PlayerLoopCullingTest, ARendererSeenEveryFrameNeverBecomesInvisible)
{
    const FrameRun& run = GetParam();
    while (m_Time->GetCullingFrameCount() < run.startCount)
        m_Time->IncreaseCullingFrameCount();

    for (int32_t frame = 0; frame < run.frames; ++frame)
    {
        if (frame == run.resetAfter)
            m_Time->ResetTime();
        Frame();
        // The camera culled in this very frame: its stamp is the counter's current value.
        ASSERT_TRUE(m_Renderer->IsVisible()) << "frame " << frame;
        EXPECT_EQ(m_Renderer->GetSceneNode().visibleNode->frame, int16_t(m_Time->GetCullingFrameCount()))
            << "frame " << frame;
    }
    EXPECT_GT(m_Time->GetCullingFrameCount(), run.passedBefore);
    EXPECT_EQ(Log(), std::vector<std::string>{"seen visible"});
}

INSTANTIATE_TEST_SUITE_P(Frames, PlayerLoopCullingTest,
                         testing::Values(FrameRun{"Plain", 0, 10, -1, 9}, FrameRun{"AcrossResetTime", 0, 10, 5, 9},
                                         // 32767 is the last stamp before the 16-bit value turns negative.
                                         FrameRun{"AcrossTheWrap", 32760, 16, -1, 32768}),
                         [](const testing::TestParamInfo<FrameRun>& info) { return std::string(info.param.name); });
} // namespace
