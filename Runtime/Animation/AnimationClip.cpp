/*
 * Loads, saves and packs an animation clip, works out its time range, and tells the states that
 * play it when it is reloaded or destroyed. Serialization runs from the clip's Transfer down into
 * each curve record, which marks the resource image just before its keys. Rotation curves take a
 * path of their own: with the compressed flag set they are packed on writing, and on reading they
 * are checked, unpacked and rebuilt as ordinary curves. AfterLoad then marks the cached range
 * stale before it calls the callback shared by all clips, and GetRange recomputes the range on
 * demand.
 */
#include "Runtime/Animation/AnimationClip.h"

#include "Runtime/Filters/Mesh/CompressedMesh.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

#include <limits>
#include <utility>

VELTO_IMPLEMENT_CLASS(AnimationClip)
VELTO_IMPLEMENT_TRANSFER(AnimationClip)

namespace
{
// Null until one is installed, so both the destructor and NotifyClipChanged test it before
// calling.
AnimationClip::ClipChangedCallback gClipChangedCallback = nullptr;

constexpr float kInfinity = std::numeric_limits<float>::infinity();
// A first key this far below zero is lost to compression, which counts from 0.
constexpr float kNegativeTimeTolerance = -0.00001f;
// The rotation curves' keys (and the others') go to the file's resource
// image whenever it has one: the reader marks them exactly then.
template <class TransferFunction>
void MarkCurveKeysForImage(TransferFunction& transfer)
{
    if constexpr (TransferFunction::kIsReading)
    {
        // The curve's reader switches the image off again once it has fetched its key slice, so a
        // mark lasts for one curve. Each record therefore sets it anew, directly before its curve,
        // and the strings that follow are read with no image active.
        if (transfer.HasResourceImage(ResourceImage::kResourceImage))
            transfer.SetActiveResourceImage(ResourceImage::kResourceImage);
    }
    else if constexpr (TransferFunction::kIsWriting)
    {
        transfer.SetActiveResourceImage(ResourceImage::kResourceImage);
    }
}

QuaternionCurveKeys ToKeyList(const QuaternionCurve& record)
{
    QuaternionCurveKeys list;
    list.path = record.path;
    const AnimationCurve<Quaternionf>& curve = record.curve;
    list.keys.resize(static_cast<size_t>(curve.GetKeyCount()));
    for (int i = 0; i < curve.GetKeyCount(); ++i)
    {
        const Keyframe<Quaternionf>& key = curve.GetKey(i);
        list.keys[static_cast<size_t>(i)] = {key.time, key.value, key.inSlope, key.outSlope};
    }
    // The wrap modes travel as internal numbers (clamp is 2), not as the WrapMode numbers scripts
    // see; FromKeyList stores them back unconverted.
    list.preInfinity = curve.GetPreInfinityInternal();
    list.postInfinity = curve.GetPostInfinityInternal();
    return list;
}

void FromKeyList(const QuaternionCurveKeys& list, QuaternionCurve& record)
{
    std::vector<Keyframe<Quaternionf>> keys(list.keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
    {
        const QuaternionCurveKey& key = list.keys[i];
        keys[i].time = key.time;
        keys[i].value = key.value;
        keys[i].inSlope = key.inSlope;
        keys[i].outSlope = key.outSlope;
    }
    // Assign copies the keys but leaves both evaluation caches alone. Without the resets below, a
    // later evaluation could hit a segment of the old keys.
    record.curve.Assign(keys.data(), keys.data() + keys.size());
    // Through the curve's setters, so its caches reset.
    record.curve.SetPreInfinityInternal(list.preInfinity);
    record.curve.SetPostInfinityInternal(list.postInfinity);
    record.curve.InvalidateCache();
    record.path = list.path;
}

// Whether a packed record read from a file describes its k keys within its
// bytes: k times within m_Times' bits, one 32-bit rotation per key within
// m_Values' bytes, 4k or 8k slopes within m_Slopes' bits, bit sizes up to 32.
bool RecordFitsItsBits(const CompressedAnimationCurve& record)
{
    // Kept in 64 bits so that the products 4k and 8k cannot wrap for a large 32-bit count from a
    // file. For k = 10 the record needs at least 40 bytes of values and exactly 40 or 80 slopes;
    // an empty record, with no values or slopes, passes too.
    const uint64_t k = record.m_Times.GetNumItems();
    const PackedBitVector* vectors[] = {&record.m_Times, &record.m_Values, &record.m_Slopes};
    for (const PackedBitVector* vector : vectors)
        if (vector->GetItemBits() > 32 || !vector->IsConsistent())
            return false;
    if (record.m_Values.GetNumItems() != k || k * 4u > record.m_Values.GetData().size())
        return false;
    const uint64_t slopes = record.m_Slopes.GetNumItems();
    return slopes == 4u * k || slopes == 8u * k;
}
// The packed record as an array element: the passes value-initialise
// elements with `{}`, which the record (an aggregate of vectors with an
// explicit constructor) does not allow.
struct PackedRotationCurve
{
    PackedRotationCurve() {} // NOLINT(modernize-use-equals-default): user-provided, so not an aggregate
    CompressedAnimationCurve record;

    // The wrapper reports the packed record's type name and its Transfer adds no level of its own,
    // so the stored data looks like a plain array of records.
    static const char* GetTypeString() { return "CompressedAnimationCurve"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        record.Transfer(transfer);
    }
    static constexpr bool kMayContainReferences = false;
};
} // namespace

template <class TransferFunction>
void QuaternionCurve::Transfer(TransferFunction& transfer)
{
    // The mark has to come before the curve, which looks at the active image to decide where its
    // keys are.
    MarkCurveKeysForImage(transfer);
    TRANSFER(curve);
    TRANSFER(path);
    transfer.Align();
}

template <class TransferFunction>
void Vector3Curve::Transfer(TransferFunction& transfer)
{
    MarkCurveKeysForImage(transfer);
    TRANSFER(curve);
    TRANSFER(path);
    transfer.Align();
}

template <class TransferFunction>
void FloatCurve::Transfer(TransferFunction& transfer)
{
    MarkCurveKeysForImage(transfer);
    // The transfer order is the file layout and differs from the order of the struct's fields: the
    // curve comes first and the attribute precedes the path. The hash is left out because the
    // binder fills it at run time.
    TRANSFER(curve);
    TRANSFER(attribute);
    transfer.Align();
    TRANSFER(path);
    transfer.Align();
    TRANSFER(classID);
    transfer.TransferWithTypeName(script, "script", "PPtr<MonoScript>");
}

template <class TransferFunction>
void AnimationEvent::Transfer(TransferFunction& transfer)
{
    TRANSFER(time);
    TRANSFER(functionName);
    transfer.Align();
    TRANSFER(data);
    transfer.Align();
    TRANSFER(objectReferenceParameter);
    TRANSFER(floatParameter);
    TRANSFER(intParameter);
    TRANSFER(messageOptions);
}

AnimationClip::AnimationClip(BaseAllocator* allocator, int32_t mode) : NamedObject(allocator, mode)
{
    m_Bounds.m_Center = Vector3f(0.0f, 0.0f, 0.0f);
    m_Bounds.m_Extent = Vector3f(0.0f, 0.0f, 0.0f);
}

AnimationClip::~AnimationClip()
{
    // Every state that plays this clip forgets it.
    if (gClipChangedCallback)
        gClipChangedCallback(nullptr, m_AnimationStates, 0);
    // The lists are emptied only after the callback has returned, so the states are still linked
    // in the state list it is handed.
    m_Events.clear();
    m_FloatCurves.clear();
    m_ScaleCurves.clear();
    m_PositionCurves.clear();
    m_RotationCurves.clear();
    m_AnimationStates.Clear();
}

void AnimationClip::SetClipChangedCallback(ClipChangedCallback callback)
{
    // Replaces the previous callback; passing null turns notification off.
    gClipChangedCallback = callback;
}

AnimationClip::ClipChangedCallback AnimationClip::GetClipChangedCallback()
{
    return gClipChangedCallback;
}

void AnimationClip::AfterLoad(int32_t mode)
{
    Super::AfterLoad(mode);
    NotifyClipChanged(mode);
}

void AnimationClip::NotifyClipChanged(int32_t mode)
{
    // The inverted pair is the stale mark GetRange looks for. It is set before the callback, so a
    // state that asks for the range from inside it gets the reloaded curves' range.
    m_CachedRange = {kInfinity, -kInfinity};
    if (gClipChangedCallback)
        gClipChangedCallback(this, m_AnimationStates, mode);
}

std::pair<float, float> AnimationClip::GetRange()
{
    // Only the exact stale pair leads to a new computation. Code that edits curves or events must
    // go through NotifyClipChanged, or the old range keeps being returned.
    if (m_CachedRange.first != kInfinity || m_CachedRange.second != -kInfinity)
        return m_CachedRange;
    std::pair<float, float> range{kInfinity, -kInfinity};
    // A curve without keys reports (+infinity, -infinity), which leaves the minimum and maximum
    // unchanged, so empty curves need no test.
    auto widen = [&range](const std::pair<float, float>& curveRange) {
        range.first = std::min(range.first, curveRange.first);
        range.second = std::max(range.second, curveRange.second);
    };
    for (const QuaternionCurve& record : m_RotationCurves)
        widen(record.curve.GetRange());
    for (const Vector3Curve& record : m_PositionCurves)
        widen(record.curve.GetRange());
    for (const Vector3Curve& record : m_ScaleCurves)
        widen(record.curve.GetRange());
    for (const FloatCurve& record : m_FloatCurves)
        widen(record.curve.GetRange());
    // Only the first and last event are looked at, so this relies on the events being in time
    // order. Curves spanning 0 to 1 with events at 0.5 and 2 give (0, 2).
    if (!m_Events.empty())
    {
        range.first = std::min(range.first, m_Events.front().time);
        range.second = std::max(range.second, m_Events.back().time);
    }
    // Besides giving an empty clip a usable length, this keeps the stale pair out of the cache, so
    // such a clip is not recomputed on each call.
    if (range.first == kInfinity && range.second == -kInfinity)
        range = {0.0f, 1.0f};
    m_CachedRange = range;
    return range;
}

void AnimationClip::CompressRotationCurves(std::vector<CompressedAnimationCurve>& output)
{
    output.resize(m_RotationCurves.size());
    bool logged = false;
    for (size_t j = 0; j < m_RotationCurves.size(); ++j)
    {
        const QuaternionCurve& record = m_RotationCurves[j];
        output[j].CompressQuaternionCurve(ToKeyList(record));
        // Testing key 0 is enough only while keys are sorted by time. The curve is packed whether
        // or not it is reported, and the flag limits the message to one per call, however many
        // curves start below zero.
        if (!logged && record.curve.GetKeyCount() > 0 && record.curve.GetKey(0).time < kNegativeTimeTolerance)
        {
            LogMessageString(
                FormatString("Animation Clip %s contains negative time keys. This may cause your animation "
                             "to look wrong, as negative time keys are not supported in compressed "
                             "animation clips!",
                             GetName()),
                0, kSourceFile, kNegativeTimeLine, kLogEngineInfo, GetInstanceID(), 0);
            logged = true;
        }
    }
}

void AnimationClip::DecompressRotationCurves(const std::vector<CompressedAnimationCurve>& records)
{
    // Counts come from the file: nothing is unpacked unless every record
    // holds what it claims.
    auto refuse = [this] {
        // One bad record drops all the rotation curves, including any already rebuilt, so the clip
        // never keeps a partial set.
        m_RotationCurves.clear();
        ErrorStringObject(
            FormatString("Animation clip '%s' has damaged compressed rotation curves; they are left out", GetName()),
            GetInstanceID());
    };
    // All records are checked before the curve list is resized or any record is unpacked.
    for (const CompressedAnimationCurve& record : records)
    {
        if (!RecordFitsItsBits(record))
        {
            refuse();
            return;
        }
    }
    m_RotationCurves.resize(records.size());
    for (size_t j = 0; j < records.size(); ++j)
    {
        QuaternionCurveKeys list;
        // Unpacking can still fail after the size check, when earlier curves are already in place;
        // refuse clears those as well.
        if (!records[j].DecompressQuaternionCurve(list))
        {
            refuse();
            return;
        }
        FromKeyList(list, m_RotationCurves[j]);
    }
}

template <class TransferFunction>
void AnimationClip::TransferRotationCurves(TransferFunction& transfer)
{
    std::vector<PackedRotationCurve> packed;
    if constexpr (TransferFunction::kIsBuildingTypeTree)
    {
        // Both arrays are described whatever the flag says, matching the other passes, which
        // transfer the two in this same order.
        TRANSFER_WITH_FLAGS(m_RotationCurves, kHideInEditorFlag);
        transfer.Transfer(packed, "m_CompressedRotationCurves", kHideInEditorFlag);
    }
    else if constexpr (TransferFunction::kIsWriting)
    {
        // Stands in for the list that is not used: a compressed clip writes an empty plain array
        // and a filled packed one, an uncompressed clip the reverse. The clip's own curves stay as
        // they are in memory.
        QuaternionCurves none;
        if (m_Compressed)
        {
            std::vector<CompressedAnimationCurve> compressed;
            CompressRotationCurves(compressed);
            packed.resize(compressed.size());
            for (size_t i = 0; i < compressed.size(); ++i)
                packed[i].record = std::move(compressed[i]);
        }
        transfer.Transfer(m_Compressed ? none : m_RotationCurves, "m_RotationCurves", kHideInEditorFlag);
        transfer.Transfer(packed, "m_CompressedRotationCurves", kHideInEditorFlag);
    }
    else if constexpr (TransferFunction::kIsReading)
    {
        // The plain array is in the stream even for a compressed clip and must be read to reach
        // the packed one; its contents are then dropped in favour of the unpacked curves.
        QuaternionCurves discarded;
        transfer.Transfer(m_Compressed ? discarded : m_RotationCurves, "m_RotationCurves", kHideInEditorFlag);
        transfer.Transfer(packed, "m_CompressedRotationCurves", kHideInEditorFlag);
        if (m_Compressed)
        {
            std::vector<CompressedAnimationCurve> compressed(packed.size());
            for (size_t i = 0; i < packed.size(); ++i)
                compressed[i] = std::move(packed[i].record);
            DecompressRotationCurves(compressed);
        }
    }
    else
    {
        // Rotation curves hold no references; the lists are walked all the same.
        QuaternionCurves none;
        transfer.Transfer(m_Compressed ? none : m_RotationCurves, "m_RotationCurves", kHideInEditorFlag);
        transfer.Transfer(packed, "m_CompressedRotationCurves", kHideInEditorFlag);
    }
}

template <class TransferFunction>
void AnimationClip::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(3);
    // Comes before the rotation curves because reading them depends on this flag to choose which
    // of the two arrays to keep.
    transfer.Transfer(m_Compressed, "m_Compressed", 16);
    // The flag is a single bool, so the stream is brought back to its alignment before the arrays.
    transfer.Align();
    TransferRotationCurves(transfer);
    TRANSFER_WITH_FLAGS(m_PositionCurves, kHideInEditorFlag);
    TRANSFER_WITH_FLAGS(m_ScaleCurves, kHideInEditorFlag);
    TRANSFER_WITH_FLAGS(m_FloatCurves, kHideInEditorFlag);
    TRANSFER(m_SampleRate);
    TRANSFER(m_WrapMode);
    TRANSFER(m_Bounds);
    TRANSFER_WITH_FLAGS(m_Events, kHideInEditorFlag);
}
