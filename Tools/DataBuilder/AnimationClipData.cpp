/*
 * Builds animation clips in memory, writes them to a serialized file and renders a clip as text
 * for dumps. Both builders follow the same path: create the object by class ID, set its
 * properties, fill records that are copied into the clip's curve lists, then call AfterLoad once
 * everything is in place. The text side runs separately, through a describer registered for the
 * clip class. Nothing here deletes a clip, so the pointers stay with the caller.
 */
#include "Tools/DataBuilder/AnimationClipData.h"

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tools/DataBuilder/SerializedFileDump.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <cmath>

namespace
{
// Formats one curve as a single line, for example "rotation hip/knee keys 5 from 0 to 1" followed
// by the two infinity modes. The key count is tested first, so an empty curve prints dashes and
// its range is not asked for.
template <class T>
std::string CurveLine(const char* kind, const std::string& target, const AnimationCurve<T>& curve)
{
    std::string line = FormatString("%s %s keys %d", kind, target.c_str(), curve.GetKeyCount());
    if (curve.GetKeyCount() > 0)
        line += FormatString(" from %g to %g", double(curve.GetRange().first), double(curve.GetRange().second));
    else
        line += " from - to -";
    line += FormatString(" pre %d post %d\n", curve.GetPreInfinityInternal(), curve.GetPostInfinityInternal());
    return line;
}

// T is deduced from the curve alone when the keys come as a braced list, which lets callers pass
// one directly. Assign replaces the whole key set, and the cache is dropped afterwards so that no
// lookup relies on the earlier keys.
template <class T>
void SetKeys(AnimationCurve<T>& curve, const std::vector<Keyframe<T>>& keys)
{
    curve.Assign(keys.data(), keys.data() + keys.size());
    curve.InvalidateCache();
}
} // namespace

// Every pointer in clips must be non-null, since each is dereferenced. The result is whatever the
// writer reports, so callers have to check it.
bool WriteAnimationClipFile(const std::string& path, const std::vector<AnimationClip*>& clips, bool keysInResourceImage)
{
    SerializedFileWriter writer(path);
    // The resource image is chosen before the first object is added.
    if (keysInResourceImage)
        writer.UseResourceImage(ResourceImage::kResourceImage);
    for (AnimationClip* clip : clips)
        writer.AddObject(*clip);
    return writer.WriteToFile(path);
}

AnimationClip* BuildSampleAnimationClip(const std::string& name, bool compressed)
{
    // The unchecked cast holds because the class ID requested is that of AnimationClip.
    auto* clip =
        static_cast<AnimationClip*>(Object::CreateByClassID(CLASS_AnimationClip, 0, nullptr, kCreateObjectDefault));
    clip->SetName(name.c_str());
    clip->SetCompressed(compressed);
    for (const char* path : {"hip", "hip/knee"})
    {
        QuaternionCurve record;
        record.path = path;
        std::vector<Keyframe<Quaternionf>> keys;
        for (int i = 0; i <= 4; ++i)
        {
            // Index 3 is the terminator of "hip" but the slash of "hip/knee", so the knee gets
            // half the angle. A new path needs at least three characters for this read to stay in
            // bounds. At i = 4 the hip has half = 1, a turn of 2 radians about x, and the knee has
            // half = 0.5, a turn of 1 radian.
            const float half = 0.25f * float(i) * (path[3] ? 0.5f : 1.0f);
            keys.emplace_back(0.25f * float(i), Quaternionf(std::sin(half), 0.0f, 0.0f, std::cos(half)));
        }
        SetKeys(record.curve, keys);
        clip->GetRotationCurves().push_back(record);
    }
    Vector3Curve position;
    position.path = "hip";
    SetKeys(position.curve,
            {Keyframe<Vector3f>(0.0f, Vector3f(0, 1, 0)), Keyframe<Vector3f>(1.0f, Vector3f(0, 1.2f, 0.5f))});
    clip->GetPositionCurves().push_back(position);
    Vector3Curve scale;
    scale.path = "hip/knee";
    SetKeys(scale.curve, {Keyframe<Vector3f>(0.0f, Vector3f(1, 1, 1)), Keyframe<Vector3f>(1.0f, Vector3f(1, 1, 1))});
    clip->GetScaleCurves().push_back(scale);
    FloatCurve intensity;
    intensity.path = "lamp";
    intensity.attribute = "m_Intensity";
    intensity.classID = CLASS_Light;
    SetKeys(intensity.curve, {Keyframe<float>(0.0f, 1.0f), Keyframe<float>(0.5f, 0.25f), Keyframe<float>(1.0f, 1.0f)});
    clip->GetFloatCurves().push_back(intensity);
    // Yields a "left" event with 0 at 0.25 and a "right" event with 1 at 0.75, added in ascending
    // time.
    for (float time : {0.25f, 0.75f})
    {
        AnimationEvent event;
        event.time = time;
        event.functionName = "Footstep";
        event.data = time < 0.5f ? "left" : "right";
        event.intParameter = time < 0.5f ? 0 : 1;
        clip->GetEvents().push_back(event);
    }
    // Must follow the last curve and event, so that the clip is set up from its full contents.
    clip->AfterLoad(0);
    return clip;
}

namespace
{
// Carries over only time and value, in the order given, without sorting or merging duplicates. Any
// other keyframe field keeps what the two-argument constructor gives it.
template <class T>
std::vector<Keyframe<T>> DescribedKeys(const std::vector<AnimationClipDescription::Key<T>>& keys)
{
    std::vector<Keyframe<T>> frames;
    frames.reserve(keys.size());
    for (const auto& key : keys)
        frames.emplace_back(key.time, key.value);
    return frames;
}
} // namespace

// Turns a description into a clip, keeping the order of curves within each list. Empty lists
// simply add nothing, and a curve without keys still gets a record.
AnimationClip* BuildAnimationClip(const AnimationClipDescription& description)
{
    auto* clip =
        static_cast<AnimationClip*>(Object::CreateByClassID(CLASS_AnimationClip, 0, nullptr, kCreateObjectDefault));
    clip->SetName(description.name.c_str());
    clip->SetWrapMode(description.wrapMode);
    for (const auto& curve : description.positions)
    {
        Vector3Curve record;
        record.path = curve.path;
        SetKeys(record.curve, DescribedKeys(curve.keys));
        clip->GetPositionCurves().push_back(record);
    }
    for (const auto& curve : description.rotations)
    {
        QuaternionCurve record;
        record.path = curve.path;
        SetKeys(record.curve, DescribedKeys(curve.keys));
        clip->GetRotationCurves().push_back(record);
    }
    for (const auto& curve : description.scales)
    {
        Vector3Curve record;
        record.path = curve.path;
        SetKeys(record.curve, DescribedKeys(curve.keys));
        clip->GetScaleCurves().push_back(record);
    }
    for (const auto& curve : description.floats)
    {
        // Path, attribute and class ID together name the animated property, so all three are
        // copied.
        FloatCurve record;
        record.path = curve.path;
        record.attribute = curve.attribute;
        record.classID = curve.classID;
        SetKeys(record.curve, DescribedKeys(curve.keys));
        clip->GetFloatCurves().push_back(record);
    }
    clip->AfterLoad(0);
    return clip;
}

// The object must really be an AnimationClip, because the cast is unchecked; registration under
// that class ID ensures this for calls made through the describer. The parameter is non-const
// since describing refreshes state in the clip.
std::string DescribeAnimationClip(Object& object)
{
    auto& clip = static_cast<AnimationClip&>(object);
    // A clip just read has not been woken: its range is computed afresh.
    clip.NotifyClipChanged(0);
    const std::pair<float, float> range = clip.GetRange();
    std::string text = FormatString("clip %s compressed %d sampleRate %g wrapMode %d range %g %g\n", clip.GetName(),
                                    clip.GetCompressed() ? 1 : 0, double(clip.GetSampleRate()), clip.GetWrapMode(),
                                    double(range.first), double(range.second));
    for (const QuaternionCurve& record : clip.GetRotationCurves())
        text += CurveLine("rotation", record.path, record.curve);
    for (const Vector3Curve& record : clip.GetPositionCurves())
        text += CurveLine("position", record.path, record.curve);
    for (const Vector3Curve& record : clip.GetScaleCurves())
        text += CurveLine("scale", record.path, record.curve);
    // A float curve's label joins path, attribute and class, as in "lamp m_Intensity class" and
    // the number, because one path may have several animated properties.
    for (const FloatCurve& record : clip.GetFloatCurves())
        text += CurveLine("float", record.path + " " + record.attribute + FormatString(" class %d", record.classID),
                          record.curve);
    for (const AnimationEvent& event : clip.GetEvents())
        text += FormatString("event %g %s data \"%s\" float %g int %d options %d\n", double(event.time),
                             event.functionName.c_str(), event.data.c_str(), double(event.floatParameter),
                             event.intParameter, event.messageOptions);
    return text;
}

// Call this before dumping a file whose clips should appear as this text.
void InstallAnimationClipDescriber()
{
    SetObjectContentDescriber(CLASS_AnimationClip, &DescribeAnimationClip);
}
