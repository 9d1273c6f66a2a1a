/*
 * Walks one of two component lists per call and hands every component reached the same time, read
 * once before the pass. Clearing both lists on destruction unlinks components still listed, and
 * the lookup function gives null when the manager slot is empty.
 */
#include "Runtime/Animation/AnimationManager.h"

#include "Runtime/Animation/Animation.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/TransferFunctions.h"

VELTO_IMPLEMENT_CLASS(AnimationManager)
VELTO_IMPLEMENT_TRANSFER(AnimationManager)

template <class TransferFunction>
void AnimationManager::Transfer(TransferFunction& /*transfer*/)
{
}

AnimationManager::AnimationManager(BaseAllocator* allocator, int32_t mode) : GlobalGameManager(allocator, mode)
{
}

AnimationManager::~AnimationManager()
{
    m_FrameList.Clear();
    m_FixedList.Clear();
}

void AnimationManager::Update()
{
    const TimeManager* timeManager = GetTimeManager();
    // With no time manager the pass runs at time 0 on the frame list.
    const double now = timeManager ? timeManager->GetCurTime() : 0.0;
    List<Animation>& list = timeManager && timeManager->IsUsingFixedTimeStep() ? m_FixedList : m_FrameList;
    for (SafeListIterator<Animation> it(list); it.Next();)
        it->UpdateAnimation(now);
}

AnimationManager* GetAnimationManager()
{
    return static_cast<AnimationManager*>(GetManagerOrNull(kAnimationManager));
}
