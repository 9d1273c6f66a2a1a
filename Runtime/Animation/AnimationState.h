#pragma once
// The playback record of one clip inside one Animation component: play time,
// the time wrapped into the clip, speed, blend weight and its running fade,
// and the cursor into the clip's events. Not an engine object: the component
// creates, owns and deletes its states. Main thread only.

#include "Runtime/Utilities/LinkedList.h"
#include "Runtime/Utilities/NonCopyable.h"

#include <cstdint>
#include <string>

class Animation;
class AnimationClip;

class AnimationState : private NonCopyable
{
public:
    enum Flags : uint32_t
    {
        kFading = 1u << 0,
        kEnabled = 1u << 1,
        kStopWhenFaded = 1u << 2,
        kAutoDelete = 1u << 3,
        kOwnsCurves = 1u << 4,
        kFadeOutStarted = 1u << 5,
        kDeletePending = 1u << 6,
        kHasEvents = 1u << 7,
        kIsClone = 1u << 8,
    };
    enum DirtyBits : int32_t
    {
        kRebindDirty = 1,
        kLayersDirty = 2,
    };
    enum EventCursorState : uint8_t
    {
        kCursorValid = 0,
        kCursorMustRefind = 1,
        kCursorNothingLeft = 2,
    };
    // One entry per binding of the component: the clip curve this state
    // contributes to it, or none.
    typedef const void* BoundCurve;

    // Where the unknown wrap mode line says it comes from.
    static constexpr const char* kSourceFile = "Runtime/Animation/AnimationState";
    static constexpr int32_t kUnknownWrapModeLine = 516;
    // The weight a stopped state shows for its final sample: just above the
    // threshold below which states are ignored.
    static constexpr float kFinalSampleWeight = 0.0001001f;

    AnimationState();
    // Leaves the clip's list, frees an owned curve array and lets the managed
    // wrapper go (it then refers to no state).
    ~AnimationState();

    void Init(const std::string& name, AnimationClip* clip, double startTime, int32_t wrapMode, bool isClone);
    float WrapTime(float time) const;
    void SetTime(double time);
    void SetWrapMode(int32_t wrapMode);
    void UpdateStopTime();
    // Enabling a disabled state restarts its clock at the time manager's now,
    // so a pause does not count as play time.
    void SetEnabled(bool enabled);
    void Stop();
    void SetupFade(float target, float length, bool stopWhenFaded);
    void SetWeightImmediate(float weight, bool stopWhenFaded);
    void SetAutoFadeOutLength(float length) { m_AutoFadeOutLength = length; }
    // Advances time, passes events to the receiver's scripts and runs the
    // fade; true when the state stopped in this update.
    bool UpdateTime(double now, Animation* receiver);
    bool UpdateFading(float deltaTime);
    void BeginFinalSample();
    void EndFinalSample();

    // The clip's notification (installed at class initialisation): a reload
    // (clip given) or the clip's destruction (none).
    static void OnClipChanged(AnimationClip* clip, List<AnimationState>& states, int32_t mode);
    static void InitializeClass();

    // Passes the events between the wrapped time and `to`; false when a
    // callback set the time, which drops the rest of the window.
    bool FireEvents(float to, bool forward, Animation* receiver);

    // ---- Fields read and written by the component and the sampler
    const std::string& GetName() const { return m_Name; }
    void SetName(const std::string& name) { m_Name = name; }
    const std::string& GetParentName() const { return m_ParentName; }
    void SetParentName(const std::string& name) { m_ParentName = name; }
    AnimationClip* GetClip() const { return m_Clip; }
    float GetRangeStart() const { return m_RangeStart; }
    float GetRangeEnd() const { return m_RangeEnd; }
    float GetLength() const { return m_RangeEnd; }
    double GetTime() const { return m_Time; }
    float GetWrappedTime() const { return m_WrappedTime; }
    float GetSavedWrappedTime() const { return m_SavedWrappedTime; }
    double GetLastUpdateTime() const { return m_LastUpdateTime; }
    float GetSpeed() const { return m_Speed; }
    void SetSpeed(float speed)
    {
        m_Speed = speed;
        m_EffectiveSpeed = speed;
        UpdateStopTime();
    }
    float GetEffectiveSpeed() const { return m_EffectiveSpeed; }
    void SetEffectiveSpeed(float speed) { m_EffectiveSpeed = speed; }
    float GetWeight() const { return m_Weight; }
    void SetWeight(float weight) { m_Weight = weight; }
    float GetTargetWeight() const { return m_TargetWeight; }
    float GetFadeSpeed() const { return m_FadeSpeed; }
    float GetAutoFadeOutLength() const { return m_AutoFadeOutLength; }
    float GetStopTime() const { return m_StopTime; }
    int32_t GetLayer() const { return m_Layer; }
    void SetLayer(int32_t layer) { m_Layer = layer; }
    int32_t GetWrapMode() const { return m_WrapMode; }
    int32_t GetBlendMode() const { return m_BlendMode; }
    void SetBlendMode(int32_t mode) { m_BlendMode = mode; }
    int32_t GetEventCursor() const { return m_EventCursor; }
    EventCursorState GetEventCursorState() const { return m_CursorState; }
    int32_t GetDirtyMask() const { return m_DirtyMask; }
    void SetDirtyMask(int32_t mask) { m_DirtyMask = mask; }
    void ClearDirtyMask() { m_DirtyMask = 0; }

    uint32_t GetFlags() const { return m_Flags; }
    bool HasFlag(uint32_t flag) const { return (m_Flags & flag) != 0; }
    void SetFlag(uint32_t flag, bool on) { m_Flags = on ? (m_Flags | flag) : (m_Flags & ~flag); }
    bool GetEnabled() const { return HasFlag(kEnabled); }
    bool IsFading() const { return HasFlag(kFading); }
    bool IsClone() const { return HasFlag(kIsClone); }
    bool IsDeletePending() const { return HasFlag(kDeletePending); }

    // The curve array: allocated and owned, shared with another state's, or none.
    BoundCurve* GetCurves() const { return m_Curves; }
    bool OwnsCurves() const { return HasFlag(kOwnsCurves); }
    void AllocateCurves(size_t count);
    void ShareCurves(BoundCurve* curves);
    void ClearCurves();

    // The managed wrapper's handle (0 while no script holds the state).
    uint32_t& GetManagedHandleSlot() { return m_ManagedHandle; }

private:
    // Splits the passed window by wrap mode (loop ends, ping-pong bounces).
    void PassEvents(double previousTime, float candidate, float wrapped, bool forward, Animation* receiver);

    std::string m_Name;
    std::string m_ParentName;
    AnimationClip* m_Clip = nullptr;
    float m_RangeStart = 0.0f;
    float m_RangeEnd = 0.0f;
    double m_Time = 0.0;
    float m_WrappedTime = 0.0f;
    double m_LastUpdateTime = 0.0;
    float m_Speed = 1.0f;
    float m_EffectiveSpeed = 1.0f;
    float m_Weight = 0.0f;
    float m_TargetWeight = 0.0f;
    float m_FadeSpeed = 0.0f;
    float m_AutoFadeOutLength = 0.0f;
    float m_StopTime = 0.0f;
    int32_t m_Layer = 0;
    int32_t m_WrapMode = 0;
    int32_t m_BlendMode = 0;
    int32_t m_EventCursor = -1;
    EventCursorState m_CursorState = kCursorMustRefind;
    float m_SavedWrappedTime = 0.0f;
    float m_SavedWeight = 0.0f;
    BoundCurve* m_Curves = nullptr;
    int32_t m_DirtyMask = 0;
    uint32_t m_Flags = 0;
    uint32_t m_ManagedHandle = 0;
    ListNode<AnimationState> m_ClipNode;
};
