/*
 * Keeps one clip's playback on an animated object: play time, wrapped time, weight, fading and
 * event position. UpdateTime drives it: it advances the play time, wraps it, fires the events
 * passed on the way and then moves the fade. An event callback may change the time during that
 * call, which is signalled through the cursor state, and the steps after the callback check for
 * it. The clip reports changes through a list its states join, and the curve array is either owned
 * or borrowed.
 */
#include "Runtime/Animation/AnimationState.h"

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Utilities/LogAssert.h"
#if VELTO_WITH_MONO
#include "Runtime/Scripting/ScriptingObjects.h"
#endif

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float kStateInfinity = std::numeric_limits<float>::infinity();

// Rounding down keeps negative times in range: -0.5 with length 2 gives 1.5. The length must not
// be 0.
double RepeatDouble(double t, double length)
{
    return t - std::floor(t / length) * length;
}

double StateCurrentTime()
{
    const TimeManager* timeManager = GetTimeManager();
    return timeManager ? timeManager->GetCurTime() : 0.0;
}

// The ping-pong cycle a play time lies in; odd cycles run backward. A range of
// length 0 never bounces: it stays in cycle 0.
float PingPongCycle(double time, float start, float end)
{
    if (!(end > start))
        return 0.0f;
    // With a range of 0 to 2, time 5 lies in cycle 2 and time -1 in cycle -1.
    return static_cast<float>(std::floor((time - start) / (static_cast<double>(end) - start)));
}

bool IsOddCycle(float cycle)
{
    // For negative odd cycles the remainder is -1, so comparing with 0 works on both sides of the
    // start.
    return std::fmod(cycle, 2.0f) != 0.0f;
}
} // namespace

AnimationState::AnimationState() : m_ClipNode(this)
{
}

AnimationState::~AnimationState()
{
    // OnClipChanged writes to the states on the clip's list, so a dying state must leave it.
    m_ClipNode.RemoveFromList();
    ClearCurves();
#if VELTO_WITH_MONO
    ReleaseTrackedReference(m_ManagedHandle);
#endif
}

void AnimationState::Init(const std::string& name, AnimationClip* clip, double startTime, int32_t wrapMode,
                          bool isClone)
{
    m_Clip = clip;
    bool hasEvents = false;
    if (clip)
    {
        const std::pair<float, float> range = clip->GetRange();
        m_RangeStart = range.first;
        m_RangeEnd = range.second;
        // Membership in this list is how the state later learns that the clip changed or went
        // away.
        clip->GetAnimationStateList().PushBack(m_ClipNode);
        m_Name = name;
        hasEvents = !clip->GetEvents().empty();
    }
    m_EventCursor = -1;
    m_CursorState = kCursorMustRefind;
    m_BlendMode = 0;
    m_Layer = 0;
    m_Time = 0.0;
    m_Weight = 0.0f;
    m_LastUpdateTime = startTime;
    m_AutoFadeOutLength = 0.0f;
    m_WrappedTime = 0.0f;
    // The speed must be set before SetWrapMode below, which derives the stop time from its sign
    // and from the range.
    m_Speed = 1.0f;
    m_EffectiveSpeed = 1.0f;
    // Every flag but has-events and owns-curve-array starts clear.
    const uint32_t ownsCurves = m_Curves && HasFlag(kOwnsCurves) ? kOwnsCurves : 0u;
    m_Flags = (isClone ? kIsClone : 0u) | ownsCurves | (hasEvents ? kHasEvents : 0u);
    SetWrapMode(wrapMode);
    SetTime(0.0);
    m_DirtyMask = kRebindDirty | kLayersDirty;
}

float AnimationState::WrapTime(float time) const
{
    // The start belongs to the range and the end does not, so a looping time exactly at the end
    // wraps back to the start.
    if (m_RangeStart <= time && time < m_RangeEnd)
        return time;
    // Keys all at one time: repeating a range of length 0 would divide by it.
    if ((m_WrapMode == kWrapModeLoop || m_WrapMode == kWrapModePingPong) && !(m_RangeEnd > m_RangeStart))
        return m_RangeStart;
    switch (m_WrapMode)
    {
    case kWrapModeLoop: return m_RangeStart + Repeat(time - m_RangeStart, m_RangeEnd - m_RangeStart);
    case kWrapModeOnce:
    // A time before the range, which is possible when playing backward, is held at the start.
    case kWrapModeClampForever: return time >= m_RangeEnd ? m_RangeEnd : m_RangeStart;
    case kWrapModePingPong: return m_RangeStart + PingPong(time - m_RangeStart, m_RangeEnd - m_RangeStart);
    default: return time;
    }
}

// The cursor is marked for a new search because events between the old and the new time are jumped
// over, not fired. The same mark tells a running FireEvents that a callback moved the time.
void AnimationState::SetTime(double time)
{
    m_Time = time;
    m_WrappedTime = WrapTime(static_cast<float>(time));
    m_CursorState = kCursorMustRefind;
}

// The play time is kept and only mapped again under the new mode; the stop time depends on the
// mode as well.
void AnimationState::SetWrapMode(int32_t wrapMode)
{
    m_WrapMode = wrapMode;
    m_WrappedTime = WrapTime(static_cast<float>(m_Time));
    UpdateStopTime();
}

void AnimationState::UpdateStopTime()
{
    // Speed 0 counts as forward. Modes that repeat or hold get an infinite stop time, so they
    // never reach it.
    const bool forward = m_Speed >= 0.0f;
    if (m_WrapMode == kWrapModeDefault || m_WrapMode == kWrapModeOnce)
        m_StopTime = forward ? m_RangeEnd : m_RangeStart;
    else
        m_StopTime = forward ? kStateInfinity : -kStateInfinity;
}

void AnimationState::SetEnabled(bool enabled)
{
    // Restarting the clock on the switch from off to on keeps the disabled period out of the next
    // time step. A state that is already running keeps its clock.
    if (enabled && !GetEnabled())
        m_LastUpdateTime = StateCurrentTime();
    SetFlag(kEnabled, enabled);
}

void AnimationState::Stop()
{
    // Tested before the enabled flag is cleared: a state that was not running is not marked for
    // deletion.
    if (HasFlag(kAutoDelete) && HasFlag(kEnabled))
        SetFlag(kDeletePending, true);
    SetFlag(kEnabled, false);
    SetTime(0.0);
    SetFlag(kFading | kStopWhenFaded, false);
}

void AnimationState::SetupFade(float target, float length, bool stopWhenFaded)
{
    float speed = 0.0f;
    // The speed is weight per second: from 1 to 0 in 0.5 seconds gives -2. Lengths of a
    // millisecond or less use a fixed factor, which also avoids dividing by 0.
    if (static_cast<double>(length) > 0.001)
        speed = (target - m_Weight) / length;
    else
        speed = (target - m_Weight) * 1000.0f;
    // A second fade towards the same target never slows the running one down.
    const bool sameTarget = IsFading() && std::abs(m_TargetWeight - target) < 0.0001f;
    // If the weight is already falling at 4 per second towards 0, a new request for 2 per second
    // keeps the 4.
    if (!(sameTarget && std::abs(m_FadeSpeed) > std::abs(speed)))
        m_FadeSpeed = speed;
    m_TargetWeight = target;
    SetFlag(kFading, true);
    SetFlag(kStopWhenFaded, stopWhenFaded);
    SetFlag(kFadeOutStarted, false);
    // A fade with nowhere to go ends at the next update.
    if (std::abs(m_FadeSpeed) < 0.0001f)
        m_FadeSpeed = 1000.0f;
}

void AnimationState::SetWeightImmediate(float weight, bool stopWhenFaded)
{
    m_Weight = weight;
    SetFlag(kFading | kFadeOutStarted, false);
    SetFlag(kStopWhenFaded, stopWhenFaded);
}

// Returns true when a finished fade stopped the state in this update. The wrapped time it had
// reached is then in m_SavedWrappedTime, ready for BeginFinalSample.
bool AnimationState::UpdateTime(double now, Animation* receiver)
{
    const float deltaTime = static_cast<float>(now - m_LastUpdateTime);
    m_LastUpdateTime = now;
    const float step = deltaTime * m_EffectiveSpeed;
    // Without movement there is nothing to wrap and no event to pass, but fading below still goes
    // on.
    if (step != 0.0f)
    {
        const double previousTime = m_Time;
        m_Time += step;
        const float candidate = m_WrappedTime + step;
        float wrapped = candidate;
        const bool forward = m_EffectiveSpeed >= 0.0f;
        const float previousWrapped = m_WrappedTime;
        bool known = true;
        switch (m_WrapMode)
        {
        case kWrapModeLoop:
            // The candidate is used as it is until it leaves the range. With a range of 0 to 2, a
            // step of 0.5 from 1.75 reaches 2.25 and wraps to 0.25.
            if (!(m_RangeEnd > m_RangeStart))
                wrapped = m_RangeStart;
            else if (candidate >= m_RangeEnd || candidate < m_RangeStart)
                wrapped = static_cast<float>(
                    m_RangeStart + RepeatDouble(m_Time - m_RangeStart, static_cast<double>(m_RangeEnd) - m_RangeStart));
            break;
        case kWrapModeOnce:
        case kWrapModeClampForever:
            // The upper bound is at least the start because std::clamp requires ordered bounds.
            wrapped = static_cast<float>(std::clamp(m_Time, static_cast<double>(m_RangeStart),
                                                    static_cast<double>(std::max(m_RangeStart, m_RangeEnd))));
            break;
        case kWrapModeDefault: break;
        case kWrapModePingPong:
            // Taken from the play time, since the wrapped time alone does not tell which way the
            // cycle is running.
            wrapped = m_RangeEnd > m_RangeStart ? m_RangeStart + PingPong(static_cast<float>(m_Time) - m_RangeStart,
                                                                          m_RangeEnd - m_RangeStart)
                                                : m_RangeStart;
            break;
        default:
            known = false;
            LogMessage("Unknown wrapMode", 0, kSourceFile, kUnknownWrapModeLine, kLogEngineError, 0, 0);
            break;
        }
        if (known)
        {
            // Fired while m_WrappedTime still holds the old position, which is where FireEvents
            // begins its search.
            if (HasFlag(kHasEvents))
                PassEvents(previousTime, candidate, wrapped, forward, receiver);
            // A callback that moved the time keeps its time.
            if (m_WrappedTime == previousWrapped)
                m_WrappedTime = wrapped;
        }
    }
    // Fading runs on elapsed time, unaffected by playback speed.
    return UpdateFading(deltaTime);
}

void AnimationState::PassEvents(double previousTime, float candidate, float wrapped, bool forward, Animation* receiver)
{
    const float start = m_RangeStart;
    const float end = m_RangeEnd;
    switch (m_WrapMode)
    {
    case kWrapModeDefault: FireEvents(candidate, forward, receiver); break;
    case kWrapModeOnce:
    case kWrapModeClampForever:
        // Up to the play time itself, so every event up to the clip's end fires once.
        FireEvents(static_cast<float>(m_Time), forward, receiver);
        break;
    case kWrapModeLoop:
        if (candidate >= end)
        {
            // The tail of the range comes first, then the cursor restarts at the first event and
            // runs up to the wrapped time. A false result means a callback moved the time, and the
            // second half is dropped.
            if (FireEvents(end, forward, receiver))
            {
                m_EventCursor = 0;
                m_CursorState = kCursorValid;
                FireEvents(wrapped, forward, receiver);
            }
        }
        else if (candidate < start)
        {
            // The mirror case for backward play: down to the start, then on from the last event.
            if (FireEvents(start, forward, receiver))
            {
                m_EventCursor = m_Clip ? static_cast<int32_t>(m_Clip->GetEvents().size()) - 1 : -1;
                m_CursorState = kCursorValid;
                FireEvents(wrapped, forward, receiver);
            }
        }
        else
            FireEvents(candidate, forward, receiver);
        break;
    case kWrapModePingPong:
    {
        const float previousCycle = PingPongCycle(previousTime, start, end);
        const float cycle = PingPongCycle(m_Time, start, end);
        // Odd cycles reverse the direction: forward play in cycle 1 moves the wrapped time
        // backward, and backward play in cycle 1 moves it forward.
        const bool newForward = forward != IsOddCycle(cycle);
        if (previousCycle == cycle)
        {
            FireEvents(wrapped, newForward, receiver);
            break;
        }
        if (!m_Clip)
            break;
        const AnimationClip::Events& events = m_Clip->GetEvents();
        if (newForward)
        {
            // Bounced at the start: the event exactly at the start fires once.
            if (FireEvents(start, false, receiver))
            {
                m_EventCursor = !events.empty() && events.front().time == start ? 1 : 0;
                m_CursorState = kCursorValid;
                FireEvents(wrapped, true, receiver);
            }
        }
        else if (FireEvents(end, true, receiver))
        {
            const int32_t last = static_cast<int32_t>(events.size()) - 1;
            // The event exactly at the end has fired on the way up, so the way down starts one
            // before it. An empty list gives -1, which fires nothing.
            m_EventCursor = last - (!events.empty() && events.back().time == end ? 1 : 0);
            m_CursorState = kCursorValid;
            FireEvents(wrapped, false, receiver);
        }
        break;
    }
    default: break;
    }
}

// Fires events from the cursor up to and including the given time. False means a callback set the
// time, so the caller must not continue with its old positions. The events must be ordered by
// time, as both the search and the stop test rely on it.
bool AnimationState::FireEvents(float to, bool forward, Animation* receiver)
{
    if (!m_Clip)
        return true;
    AnimationClip::Events& events = m_Clip->GetEvents();
    const auto count = static_cast<int32_t>(events.size());
    if (m_CursorState == kCursorMustRefind)
    {
        // The search includes the present position, so an event exactly there still fires after a
        // time change.
        const float from = m_WrappedTime;
        int32_t found = -1;
        if (forward)
        {
            for (int32_t i = 0; i < count && found < 0; ++i)
                if (events[static_cast<size_t>(i)].time >= from)
                    found = i;
        }
        else
        {
            for (int32_t i = count - 1; i >= 0 && found < 0; --i)
                if (events[static_cast<size_t>(i)].time <= from)
                    found = i;
        }
        if (found >= 0)
        {
            m_EventCursor = found;
            m_CursorState = kCursorValid;
        }
        else
            m_CursorState = kCursorNothingLeft;
    }
    // Nothing lies ahead in this direction: the stale index must not fire
    // events behind the wrapped time.
    if (m_CursorState == kCursorNothingLeft)
        return true;
    while (m_EventCursor >= 0 && m_EventCursor < count)
    {
        AnimationEvent& event = events[static_cast<size_t>(m_EventCursor)];
        if (forward ? event.time > to : event.time < to)
            return true;
        FireAnimationEvent(event, *this, receiver);
        // Checked straight after the call, because stepping the cursor would build on a position
        // the callback has made stale.
        if (m_CursorState == kCursorMustRefind)
            return false;
        m_EventCursor += forward ? 1 : -1;
    }
    return true;
}

bool AnimationState::UpdateFading(float deltaTime)
{
    // Only modes with a finite stop time fade out by themselves, and the started flag keeps the
    // fade from being set up again at each update.
    if (!HasFlag(kFadeOutStarted) && (m_WrapMode == kWrapModeDefault || m_WrapMode == kWrapModeOnce))
    {
        // Playing forward to a stop time of 2 with a fade length of 0.5, the fade begins once the
        // play time is past 1.5.
        const bool due =
            m_Speed >= 0.0f ? m_Time > m_StopTime - m_AutoFadeOutLength : m_Time < m_StopTime + m_AutoFadeOutLength;
        if (due)
        {
            // SetupFade clears the started flag, so the flag has to be set after it.
            SetupFade(0.0f, m_AutoFadeOutLength, true);
            SetFlag(kFadeOutStarted, true);
        }
    }
    if (IsFading())
    {
        m_Weight += deltaTime * m_FadeSpeed;
        // The fade ends on passing its target, not on meeting it exactly; the overshoot is then
        // cut back to the target.
        const bool ended = m_FadeSpeed > 0.0f ? m_Weight > m_TargetWeight : m_Weight < m_TargetWeight;
        if (ended)
        {
            m_Weight = m_TargetWeight;
            SetFlag(kFading | kFadeOutStarted, false);
            if (HasFlag(kStopWhenFaded))
            {
                // Saved before Stop, which rewinds the wrapped time.
                m_SavedWrappedTime = m_WrappedTime;
                Stop();
                return true;
            }
        }
    }
    return false;
}

// Lends a stopped state its last wrapped time, a weight and the enabled flag so it can be sampled
// once more. EndFinalSample must follow to take them back. The flag is set directly because
// SetEnabled would restart the update clock.
void AnimationState::BeginFinalSample()
{
    std::swap(m_WrappedTime, m_SavedWrappedTime);
    m_SavedWeight = m_Weight;
    m_Weight = kFinalSampleWeight;
    SetFlag(kEnabled, true);
}

void AnimationState::EndFinalSample()
{
    // The second swap brings back the rewound time that Stop left.
    std::swap(m_WrappedTime, m_SavedWrappedTime);
    m_Weight = m_SavedWeight;
    SetFlag(kEnabled, false);
}

// A null clip means the clip is going away: its states drop their pointer and event flag.
// Otherwise they take over the new range. Both cases ask for a rebind, since the bound curves
// point into the clip.
void AnimationState::OnClipChanged(AnimationClip* clip, List<AnimationState>& states, int32_t /*mode*/)
{
    for (ListNode<AnimationState>* node = states.begin(); node != states.end(); node = node->GetNext())
    {
        AnimationState& state = *node->GetData();
        if (clip)
        {
            const std::pair<float, float> range = clip->GetRange();
            state.m_RangeStart = range.first;
            state.m_RangeEnd = range.second;
            state.SetFlag(kHasEvents, !clip->GetEvents().empty());
        }
        else
        {
            state.m_Clip = nullptr;
            state.SetFlag(kHasEvents, false);
        }
        state.m_DirtyMask |= kRebindDirty;
    }
    // Emptied after the walk, which needs the nodes still linked.
    if (!clip)
        states.Clear();
}

void AnimationState::InitializeClass()
{
    // Until this has run, clips have no route through which to report changes to their states.
    AnimationClip::SetClipChangedCallback(&AnimationState::OnClipChanged);
}

void AnimationState::AllocateCurves(size_t count)
{
    ClearCurves();
    // The empty parentheses set the slots to null, which HasCurve reads as no curve.
    m_Curves = new BoundCurve[count](); // NOLINT(cppcoreguidelines-owning-memory): freed by ClearCurves
    SetFlag(kOwnsCurves, true);
}

// The array is borrowed: the owned flag stays clear, so this state never deletes it, and its owner
// must keep it alive while it is in use here.
void AnimationState::ShareCurves(BoundCurve* curves)
{
    ClearCurves();
    m_Curves = curves;
}

void AnimationState::ClearCurves()
{
    // A borrowed array is only let go. Clearing pointer and flag together makes a second call
    // harmless.
    if (HasFlag(kOwnsCurves))
        delete[] m_Curves; // NOLINT(cppcoreguidelines-owning-memory): allocated by AllocateCurves
    m_Curves = nullptr;
    SetFlag(kOwnsCurves, false);
}
