#pragma once
// AnimationManager (class 71, manager slot 8): the two update lists of
// Animation components, one walked once per frame and one inside each fixed
// step (components that animate physics). A component is listed only while
// it is enabled, active, has states and is visible or not culled.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Utilities/LinkedList.h"

class Animation;

class AnimationManager : public GlobalGameManager
{
    VELTO_DECLARE_CLASS(AnimationManager, GlobalGameManager)
    // No fields beyond the manager base.
    VELTO_DECLARE_TRANSFER(AnimationManager)
public:
    AnimationManager(BaseAllocator* allocator, int32_t mode);
    ~AnimationManager() override;

    // Updates the fixed list inside a fixed step, else the frame list, at the
    // time manager's now. Components leaving during the pass are skipped;
    // joining ones wait for the next pass.
    void Update();

    List<Animation>& GetFrameList() { return m_FrameList; }
    List<Animation>& GetFixedList() { return m_FixedList; }

private:
    List<Animation> m_FrameList;
    List<Animation> m_FixedList;
};

AnimationManager* GetAnimationManager();
