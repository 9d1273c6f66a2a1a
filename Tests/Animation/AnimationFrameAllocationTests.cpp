// Frames of many animated components allocate nothing once their bindings
// and active lists exist: binding happens on change only and blending keeps
// its scratch space on the stack.
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationManager.h"
#include "Runtime/Animation/AnimationRegistration.h"
#include "Runtime/BaseClasses/NotificationManager.h"
#include "Runtime/Graphics/Transform.h"
#include "Tests/Animation/AnimationTestSupport.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Common/WrappedAllocationCounting.h"

#include <gtest/gtest.h>

namespace
{
// Runs a hundred animated objects through 39 frames and compares an allocation counter before and
// after all but the first two. SetUp() starts the object model and the time, notification and
// animation managers; MovingClip() makes clips that animate a position, a rotation and a float
// field, and the test sets the time by hand before each AnimationManager::Update(). The closing
// checks on curves, position and weights belong to the proof, since frames that animated nothing
// would also allocate nothing.
class AnimationFrameAllocationTest : public testing::Test, protected AnimationObjects
{
protected:
    void SetUp() override
    {
        StartObjectModelForTests(&RegisterAnimationClasses);
        StartTime();
        m_Notifications = static_cast<NotificationManager*>(
            Object::CreateByClassID(CLASS_NotificationManager, 0, nullptr, kCreateObjectDefault));
        ManagerTable::Set(kNotificationManager, m_Notifications);
        m_Manager = static_cast<AnimationManager*>(
            Object::CreateByClassID(CLASS_AnimationManager, 0, nullptr, kCreateObjectDefault));
        ManagerTable::Set(kAnimationManager, m_Manager);
    }
    void TearDown() override
    {
        // The test objects go first, while both managers are still registered. Each manager then
        // leaves the table before it is destroyed, so the table never points to a dead one.
        DestroyAll();
        ManagerTable::Set(kAnimationManager, nullptr);
        Object::Destroy(m_Manager);
        ManagerTable::Set(kNotificationManager, nullptr);
        Object::Destroy(m_Notifications);
    }

    // A looping clip moving the root, turning "Arm" and driving a float field.
    AnimationClip* MovingClip(const char* name, float reach)
    {
        AnimationClip* clip = Clip(name, 0.0f, 1.0f, kWrapModeLoop);
        // Starts from an empty float curve list, so the field curve below is the only one and the
        // count of three bound curves holds.
        clip->GetFloatCurves().clear();
        Vector3Curve position;
        const Keyframe<Vector3f> positions[2] = {Keyframe<Vector3f>(0.0f, Vector3f(0, 0, 0)),
                                                 Keyframe<Vector3f>(1.0f, Vector3f(reach, 0, 0))};
        position.curve.Assign(positions, positions + 2);
        clip->GetPositionCurves().push_back(position);
        QuaternionCurve rotation;
        // The path has to match the name the test gives to the child object, or the curve finds
        // nothing to turn.
        rotation.path = "Arm";
        const Keyframe<Quaternionf> rotations[2] = {
            Keyframe<Quaternionf>(0.0f, Quaternionf(0, 0, 0, 1)),
            Keyframe<Quaternionf>(1.0f, NormalizeQuaternion(Quaternionf(0, reach, 0, 1)))};
        rotation.curve.Assign(rotations, rotations + 2);
        clip->GetRotationCurves().push_back(rotation);
        FloatCurve field;
        field.classID = CLASS_Animation;
        // The animated field lies on the Animation component itself, so the object needs no
        // further component for this curve to bind.
        field.attribute = "m_UserAABB.m_Center.x";
        const Keyframe<float> values[2] = {Keyframe<float>(0.0f, 0.0f), Keyframe<float>(1.0f, reach)};
        field.curve.Assign(values, values + 2);
        clip->GetFloatCurves().push_back(field);
        clip->AfterLoad(kAfterLoadCreatedAtRuntime);
        return clip;
    }

    NotificationManager* m_Notifications = nullptr;
    AnimationManager* m_Manager = nullptr;
};

TEST_F(AnimationFrameAllocationTest, AHundredComponentsAllocateNothingAfterTheSecondFrame)
{
    AnimationClip* walk = MovingClip("walk", 1.0f);
    AnimationClip* run = MovingClip("run", 3.0f);
    std::vector<Animation*> animations;
    for (int i = 0; i < 100; ++i)
    {
        Animation* animation = Component({walk, run});
        Velto::GameObject* arm = NewGameObject();
        arm->SetName("Arm");
        arm->QueryComponent<Transform>()->SetParent(animation->GetGameObject()->QueryComponent<Transform>(),
                                                    kLocalValuesStay);
        animation->PlayByName("walk", 0);
        // Half of them cross-fade for the whole run.
        if (i % 2 == 1)
            animation->CrossFade("run", 100.0f, 0);
        animations.push_back(animation);
    }
    ASSERT_EQ(m_Manager->GetFrameList().Size(), 100);

    auto frame = [this](int index) {
        // Frames 1 to 39 cover the times 0.02 to 0.78, short of the one-second loop, so the walk
        // clip has not wrapped back to x = 0 when the position is read.
        SetNow(0.02 * index);
        m_Manager->Update();
    };
    frame(1);
    frame(2);
    // Taken after two frames, which leaves binding and list building outside the measured span.
    const long before = CountedAllocations();
    for (int index = 3; index < 40; ++index)
        frame(index);
    EXPECT_EQ(CountedAllocations() - before, 0);

    // The frames did animate: bound, moving, and still blending.
    EXPECT_EQ(animations[0]->GetBoundCurves().size(), 3u);
    EXPECT_GT(animations[0]->GetGameObject()->QueryComponent<Transform>()->GetLocalPositionInternal().x, 0.0f);
    // Index 1 is the first cross-fading component. A fade of 100 s is less than 1% done after 0.78
    // s, so walk is still close to 1 and run only slightly above 0.
    EXPECT_GT(animations[1]->GetState("walk")->GetWeight(), 0.0f);
    EXPECT_GT(animations[1]->GetState("run")->GetWeight(), 0.0f);
}
} // namespace
