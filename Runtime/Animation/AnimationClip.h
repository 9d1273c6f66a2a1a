#pragma once
// The animation asset (class 74): curves that move transforms and drive
// float properties, each naming its target by a path, and timed script
// events. At run time a clip is read-only data; the states that play it
// (linked in its state list) are told when it is reloaded or destroyed.
// Rotation curves may be stored compressed (packed bit vectors).

#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LinkedList.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class AnimationState;
class CompressedAnimationCurve;
class MonoScript;

struct QuaternionCurve
{
    std::string path;
    AnimationCurve<Quaternionf> curve;
    // Filled by the curve binder; copied with the record, never serialized.
    int32_t hash = 0;

    VELTO_DECLARE_SERIALIZE_NO_PPTR(QuaternionCurve)
};

struct Vector3Curve
{
    std::string path;
    AnimationCurve<Vector3f> curve;
    int32_t hash = 0;

    VELTO_DECLARE_SERIALIZE_NO_PPTR(Vector3Curve)
};

struct FloatCurve
{
    std::string path;
    // The animated property.
    std::string attribute;
    // Class of the component holding the property.
    int32_t classID = 0;
    // The script class when the property belongs to a script.
    PPtr<MonoScript> script;
    AnimationCurve<float> curve;
    int32_t hash = 0;

    VELTO_DECLARE_SERIALIZE(FloatCurve)
};

struct AnimationEvent
{
    float time = 0.0f;
    std::string functionName;
    std::string data;
    PPtr<Object> objectReferenceParameter;
    float floatParameter = 0.0f;
    int32_t intParameter = 0;
    int32_t messageOptions = 0;
    // Run time only: the state handing this event to a script, none otherwise.
    AnimationState* stateSender = nullptr;

    VELTO_DECLARE_SERIALIZE(AnimationEvent)
};

class AnimationClip : public NamedObject
{
    VELTO_DECLARE_CLASS(AnimationClip, NamedObject)
    VELTO_DECLARE_TRANSFER(AnimationClip)
public:
    typedef std::vector<QuaternionCurve> QuaternionCurves;
    typedef std::vector<Vector3Curve> Vector3Curves;
    typedef std::vector<FloatCurve> FloatCurves;
    typedef std::vector<AnimationEvent> Events;
    typedef List<AnimationState> StateList;
    // (clip or none, the clip's state list, AfterLoad's mode).
    typedef void (*ClipChangedCallback)(AnimationClip* clip, StateList& states, int32_t mode);

    // Where the negative-time line of compression says it comes from.
    static constexpr const char* kSourceFile = "Runtime/Animation/AnimationClip";
    static constexpr int32_t kNegativeTimeLine = 995;

    AnimationClip(BaseAllocator* allocator, int32_t mode);
    ~AnimationClip() override;

    void AfterLoad(int32_t mode) override;

    // The one global callback (the animation states install theirs); none
    // until then, and notifying then calls nothing.
    static void SetClipChangedCallback(ClipChangedCallback callback);
    static ClipChangedCallback GetClipChangedCallback();
    // Marks the range stale and tells the states.
    void NotifyClipChanged(int32_t mode);

    // The time range: curves' key ranges and the first and last event,
    // (0, 1) when nothing gives one; cached until the next AfterLoad.
    std::pair<float, float> GetRange();

    // Packs every rotation curve into `output` (resized to their number);
    // logs once when a curve starts below zero, which packing cannot keep.
    void CompressRotationCurves(std::vector<CompressedAnimationCurve>& output);
    // Rebuilds the rotation curves from packed records. Records whose counts
    // do not fit their bits leave the clip without rotation curves (one error).
    void DecompressRotationCurves(const std::vector<CompressedAnimationCurve>& records);

    float GetSampleRate() const { return m_SampleRate; }
    void SetSampleRate(float rate) { m_SampleRate = rate; }
    bool GetCompressed() const { return m_Compressed; }
    void SetCompressed(bool compressed) { m_Compressed = compressed; }
    int32_t GetWrapMode() const { return m_WrapMode; }
    void SetWrapMode(int32_t wrapMode) { m_WrapMode = wrapMode; }
    const AABB& GetBounds() const { return m_Bounds; }
    void SetBounds(const AABB& bounds) { m_Bounds = bounds; }

    QuaternionCurves& GetRotationCurves() { return m_RotationCurves; }
    Vector3Curves& GetPositionCurves() { return m_PositionCurves; }
    Vector3Curves& GetScaleCurves() { return m_ScaleCurves; }
    FloatCurves& GetFloatCurves() { return m_FloatCurves; }
    Events& GetEvents() { return m_Events; }
    StateList& GetAnimationStateList() { return m_AnimationStates; }
    std::pair<float, float> GetCachedRange() const { return m_CachedRange; }

private:
    template <class TransferFunction>
    void TransferRotationCurves(TransferFunction& transfer);

    StateList m_AnimationStates;
    float m_SampleRate = 60.0f;
    bool m_Compressed = false;
    int32_t m_WrapMode = 0;
    QuaternionCurves m_RotationCurves;
    Vector3Curves m_PositionCurves;
    Vector3Curves m_ScaleCurves;
    FloatCurves m_FloatCurves;
    Events m_Events;
    std::pair<float, float> m_CachedRange{0.0f, 0.0f};
    AABB m_Bounds;
};
