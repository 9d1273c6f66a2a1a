// The animation manager's update lists and visibility culling: which
// components are updated when, and what brings a culled one back.
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationManager.h"
#include "Runtime/Animation/AnimationRegistration.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/Graphics/Transform.h"
#include "Tests/Animation/AnimatedProbe.h"
#include "Tests/Animation/AnimationTestSupport.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"

#include <gtest/gtest.h>

namespace
{
// Moves Animation components in and out of the manager's update list and reads their play time to
// learn which were updated. Playing() gives a component one state called "idle"; a test then sets
// the clock, calls Update() or reports a change of visibility, and StateTime() shows how much time
// reached the state. Visibility comes from a direct AnimationVisibilityCallback() in one test and
// from a real scene in another. The last two tests check the boxes used for culling by bounds.
class AnimationManagerTest : public testing::Test, protected AnimationObjects
{
protected:
    void SetUp() override
    {
        StartObjectModelForTests(&RegisterAnimationClasses, &animation_tests::DeclareAnimationTestClasses);
        StartTime();
        m_Manager = static_cast<AnimationManager*>(
            Object::CreateByClassID(CLASS_AnimationManager, 0, nullptr, kCreateObjectDefault));
        ManagerTable::Set(kAnimationManager, m_Manager);
    }
    void TearDown() override
    {
        // Components are destroyed while the manager is still in the table; only then is the
        // manager unregistered and destroyed.
        DestroyAll();
        ManagerTable::Set(kAnimationManager, nullptr);
        Object::Destroy(m_Manager);
    }

    // A playing component of a 10-s looping clip.
    Animation* Playing(int32_t cullingType, bool physics = false, Velto::GameObject* go = nullptr)
    {
        Animation* animation = Component({Clip("idle", 0.0f, 10.0f, kWrapModeLoop)}, go);
        animation->SetCullingType(cullingType);
        animation->SetAnimatePhysics(physics);
        animation->PlayByName("idle", 0);
        return animation;
    }
    // Reads the running time, not the wrapped one. It relies on the state name that Playing()
    // uses.
    static double StateTime(Animation& animation) { return animation.GetState("idle")->GetTime(); }

    AnimationManager* m_Manager = nullptr;
};

TEST_F(AnimationManagerTest, PhysicsDrivenComponentsUpdateOnlyInsideFixedSteps)
{
    Animation* frame = Playing(kCullingAlwaysAnimate);
    Animation* physics = Playing(kCullingAlwaysAnimate, true);
    EXPECT_TRUE(frame->IsInManagerList());
    // Being listed says nothing about when a component is updated: both are in the manager, and
    // Update() has to pick by the kind of step.
    EXPECT_TRUE(physics->IsInManagerList());

    SetNow(0.5);
    m_Manager->Update();
    EXPECT_DOUBLE_EQ(StateTime(*frame), 0.5);
    EXPECT_DOUBLE_EQ(StateTime(*physics), 0.0) << "a frame without a fixed step leaves it";

    // With the clock at 0.5 a fixed step is due, so the call succeeds and GetCurTime() then gives
    // the time of that step instead of the frame's.
    ASSERT_TRUE(m_Time->StepFixedTime());
    const double fixedNow = m_Time->GetCurTime();
    // The same call as in the frame above. Only the time manager being inside a fixed step makes
    // it choose the physics component this time.
    m_Manager->Update();
    EXPECT_DOUBLE_EQ(StateTime(*physics), fixedNow);
    EXPECT_DOUBLE_EQ(StateTime(*frame), 0.5);
}

TEST_F(AnimationManagerTest, ACulledComponentComesBackWithTheWholeElapsedTime)
{
    // A component culled by its bounds starts outside the list, because nothing has reported it as
    // visible yet.
    Animation* animation = Playing(kCullingBasedOnClipBounds);
    EXPECT_FALSE(animation->IsInManagerList());
    SetNow(2.0);
    m_Manager->Update();
    EXPECT_DOUBLE_EQ(StateTime(*animation), 0.0) << "nobody looks: nothing moves";

    // Stands in for the scene's report. The state was last updated at 0 and the clock is at 2, so
    // the whole 2 s arrive inside this call, without another Update().
    AnimationVisibilityCallback(*animation, true);
    EXPECT_TRUE(animation->IsInManagerList());
    EXPECT_DOUBLE_EQ(StateTime(*animation), 2.0) << "updated at once, in the same frame";

    AnimationVisibilityCallback(*animation, false);
    EXPECT_FALSE(animation->IsInManagerList());
}

TEST_F(AnimationManagerTest, RendererCullingWithoutARendererNeverUpdates)
{
    // With no renderer in the hierarchy there is nothing that could become visible, so the
    // component stays out of the list even though its clip was started.
    Animation* animation = Playing(kCullingBasedOnRenderers);
    EXPECT_FALSE(animation->IsInManagerList());
    EXPECT_TRUE(animation->GetCullingRenderers().empty());
}

TEST_F(AnimationManagerTest, TheSecondCullingComponentOfAHierarchyAlwaysAnimates)
{
    Velto::GameObject* parent = NewGameObject();
    Velto::GameObject* child = NewGameObject();
    parent->SetName("Rider");
    // The only renderer sits on the child, below both objects, so a component on either of them
    // would find it.
    child->QueryComponent<Transform>()->SetParent(parent->QueryComponent<Transform>(), kLocalValuesStay);
    auto* renderer = static_cast<Renderer*>(Object::CreateByClassID(CLASS_MeshRenderer, 0, nullptr, 0));
    child->AddComponentInternal(renderer);

    // Order matters: this component is created first and claims the renderer, which makes the one
    // on the parent the second.
    Animation* first = Playing(kCullingBasedOnRenderers, false, child);
    EXPECT_EQ(first->GetCullingRenderers().size(), 1u);
    EXPECT_FALSE(first->IsInManagerList()) << "its renderer is not visible";

    // Capturing starts after the first component is set up, so the single line expected below
    // belongs to the second.
    AnimationLogLines log;
    Animation* second = Playing(kCullingBasedOnRenderers, false, parent);
    // The conflict changes the component's own culling type; the requested one is not kept. It
    // therefore holds no renderers and is listed at once.
    EXPECT_EQ(second->GetCullingType(), kCullingAlwaysAnimate);
    EXPECT_TRUE(second->GetCullingRenderers().empty());
    EXPECT_TRUE(second->IsInManagerList());
    const auto lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].line, 1758);
    EXPECT_EQ(lines[0].context, second->GetInstanceID());
    EXPECT_EQ(lines[0].message, "Multiple visibility culling animations in the same hierarchy, animation culling for "
                                "animation component in Rider will be turned off.");

    // The renderer leaving tells its component, which forgets it.
    ASSERT_TRUE(DestroyObjectChecked(renderer, true));
    // The component still exists at this point, so its list must not keep a pointer to the
    // destroyed renderer.
    EXPECT_TRUE(first->GetCullingRenderers().empty());
}

TEST_F(AnimationManagerTest, RenderersTheSceneSeesBringTheirComponentIntoTheList)
{
    auto* scene = static_cast<Velto::Scene*>(Object::CreateByClassID(CLASS_Scene, 0, nullptr, kCreateObjectDefault));
    // The scene is put in the table before any renderer is created, since the test goes on to pass
    // it their scene nodes.
    ManagerTable::Set(kScene, scene);
    Velto::GameObject* parent = NewGameObject();
    Velto::GameObject* child = NewGameObject();
    child->QueryComponent<Transform>()->SetParent(parent->QueryComponent<Transform>(), kLocalValuesStay);
    Renderer* renderers[2];
    for (Velto::GameObject* go : {parent, child})
    {
        // Slot 0 holds the parent's renderer and slot 1 the child's; the visibility steps below
        // depend on this order.
        renderers[go == parent ? 0 : 1] =
            static_cast<Renderer*>(Object::CreateByClassID(CLASS_MeshRenderer, 0, nullptr, 0));
        go->AddComponentInternal(renderers[go == parent ? 0 : 1]);
    }
    Animation* animation = Playing(kCullingBasedOnRenderers, false, parent);
    ASSERT_EQ(animation->GetCullingRenderers().size(), 2u);
    EXPECT_FALSE(animation->IsInManagerList());
    SetNow(1.5);
    m_Manager->Update();
    EXPECT_DOUBLE_EQ(StateTime(*animation), 0.0);

    // One visible renderer out of two is enough, and here it is the child's, not the one on the
    // component's own object. The 1.5 s missed so far are made up in this call.
    scene->CreateOrRefreshVisibleNode(renderers[1]->GetSceneNode(), 1);
    EXPECT_TRUE(animation->IsInManagerList());
    EXPECT_DOUBLE_EQ(StateTime(*animation), 1.5) << "updated at once";
    scene->CreateOrRefreshVisibleNode(renderers[0]->GetSceneNode(), 1);

    // Two renderers are visible now. Hiding one leaves one, which keeps the component listed;
    // hiding the other leaves none and removes it.
    scene->DestroyVisibleNode(renderers[1]->GetSceneNode());
    EXPECT_TRUE(animation->IsInManagerList()) << "the other renderer is still seen";
    scene->DestroyVisibleNode(renderers[0]->GetSceneNode());
    EXPECT_FALSE(animation->IsInManagerList()) << "the last one turned invisible";

    // Done here and not left to TearDown(), because the scene is destroyed at the end of this test
    // and the renderers should be gone before it. TearDown() calls DestroyAll() again afterwards.
    DestroyAll();
    ManagerTable::Set(kScene, nullptr);
    Object::Destroy(scene);
}

TEST_F(AnimationManagerTest, TheUserBoxIsTestedInWorldSpace)
{
    Animation* animation = Playing(kCullingBasedOnUserBounds);
    animation->SetUserAABB(AABB(Vector3f(0, 1, 0), Vector3f(1, 1, 1)));
    // The box is given relative to the object: its centre (0, 1, 0) moved by (10, 0, 0) gives (10,
    // 1, 0). A plain translation leaves the extent at 1.
    animation->GetGameObject()->QueryComponent<Transform>()->SetPosition(Vector3f(10, 0, 0));
    const AABB world = animation->GetCullingWorldAABB();
    EXPECT_FLOAT_EQ(world.GetCenter().x, 10.0f);
    EXPECT_FLOAT_EQ(world.GetCenter().y, 1.0f);
    EXPECT_FLOAT_EQ(world.GetCenter().z, 0.0f);
    EXPECT_FLOAT_EQ(world.GetExtent().x, 1.0f);
}

TEST_F(AnimationManagerTest, TheClipBoundsAreTheUnionOfTheClips)
{
    AnimationClip* a = Clip("a", 0, 1);
    a->SetBounds(AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)));
    AnimationClip* b = Clip("b", 0, 1);
    b->SetBounds(AABB(Vector3f(4, 0, 0), Vector3f(1, 2, 1)));
    Animation* animation = Component({a, b});
    // Along x the boxes cover -1 to 1 and 3 to 5, together -1 to 5, so the centre is 2 and the
    // extent 3. Along y the larger extent of 2 wins, as both are centred at 0.
    animation->RecomputeClipBounds();
    EXPECT_FLOAT_EQ(animation->GetClipBounds().GetCenter().x, 2.0f);
    EXPECT_FLOAT_EQ(animation->GetClipBounds().GetExtent().x, 3.0f);
    EXPECT_FLOAT_EQ(animation->GetClipBounds().GetExtent().y, 2.0f);
}

} // namespace
