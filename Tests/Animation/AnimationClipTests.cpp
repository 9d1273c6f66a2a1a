// Animation clips: defaults and time range, the clip-changed callback, the
// serialized form with plain and compressed rotation curves, references.
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationRegistration.h"
#include "Runtime/Filters/Mesh/CompressedMesh.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Common/ObjectStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// Marks values not yet computed: a stale clip range is (infinity, -infinity), and an unused
// evaluation cache has infinity as its time.
constexpr float kAnimationClipInf = std::numeric_limits<float>::infinity();

// Clips are released through Object::Destroy; the default delete of unique_ptr would bypass it.
struct ObjectDeleter
{
    void operator()(Object* object) const { Object::Destroy(object); }
};
typedef std::unique_ptr<AnimationClip, ObjectDeleter> ClipPtr;

// Every entry the log sink receives while in scope.
class LogLines
{
public:
    // Holds its strings by value, so a line can still be inspected after the logging call that
    // produced it has returned.
    struct Line
    {
        std::string message;
        std::string file;
        int line;
        uint32_t mode;
        LogType type;
        int32_t context;
    };
    // The list is static and shared by every LogLines, so it is emptied before the observer goes
    // in; otherwise lines from an earlier scope would be counted.
    LogLines()
    {
        Lines().clear();
        SetLogObserver(&Observe);
    }
    // Removes the observer outright and does not restore an earlier one, so two LogLines must not
    // be alive at once: the inner one would switch off the outer.
    ~LogLines() { SetLogObserver(nullptr); }
    // Moves the lines out instead of copying them, so call it once per scope and keep the result.
    std::vector<Line> Take() { return std::move(Lines()); }

private:
    // The observer is a plain function pointer without an object to write to, hence a
    // function-local static list and not a member.
    static std::vector<Line>& Lines()
    {
        static std::vector<Line> lines;
        return lines;
    }
    static void Observe(const LogEntryView& entry)
    {
        Lines().push_back({entry.message, entry.file, entry.line, entry.mode, entry.type, entry.contextInstanceID});
    }
};

class AnimationClipTest : public testing::Test
{
protected:
    // The clip-changed callback is global to AnimationClip. Clearing it both here and in TearDown
    // keeps a callback from one test out of the next, even when a test stops at a failed ASSERT.
    void SetUp() override
    {
        InitializeEngineClassesForTests(&RegisterAnimationClasses);
        AnimationClip::SetClipChangedCallback(nullptr);
    }
    void TearDown() override { AnimationClip::SetClipChangedCallback(nullptr); }

    // The default name has a length that matters: BothRotationLists computes its offsets from a
    // four-letter name.
    static ClipPtr MakeClip(const char* name = "walk")
    {
        ClipPtr clip(static_cast<AnimationClip*>(
            Object::CreateByClassID(CLASS_AnimationClip, 0, nullptr, kCreateObjectDefault)));
        clip->SetName(name);
        return clip;
    }

    // A rotation curve whose keys start at `start`, one key per 0.25 s.
    static QuaternionCurve Rotation(const char* path, float start, int keys = 3)
    {
        QuaternionCurve record;
        record.path = path;
        std::vector<Keyframe<Quaternionf>> list;
        for (int i = 0; i < keys; ++i)
        {
            // (0, sin a, 0, cos a) is a unit quaternion turning about y. Key 2 has a = 0.6, so y
            // is about 0.565 and w about 0.825.
            const float angle = 0.3f * float(i);
            Keyframe<Quaternionf> key(start + 0.25f * float(i), Quaternionf(0, std::sin(angle), 0, std::cos(angle)));
            // The w slope differs from key to key (key 2 gets -0.25), so keys that were swapped or
            // shifted show up in a comparison. For key 0 it is negative zero, which only a bitwise
            // comparison tells from zero.
            key.inSlope = Quaternionf(0, 0.5f, 0, -0.125f * float(i));
            key.outSlope = key.inSlope;
            list.push_back(key);
        }
        record.curve.Assign(list.data(), list.data() + list.size());
        // The two settings differ, so a reader or writer that exchanged them would be noticed.
        record.curve.SetPostInfinityInternal(1);
        record.curve.SetPreInfinityInternal(0);
        return record;
    }

    // Two keys at the given times. Vector3Curve serves positions and scales alike, so tests use
    // this for scale curves as well.
    static Vector3Curve Position(const char* path, float from, float to)
    {
        Vector3Curve record;
        record.path = path;
        const Keyframe<Vector3f> keys[2] = {Keyframe<Vector3f>(from, Vector3f(0, 1, 2)),
                                            Keyframe<Vector3f>(to, Vector3f(3, 4, 5))};
        record.curve.Assign(keys, keys + 2);
        return record;
    }

    // The path is fixed to "body"; tests vary the attribute, the key times and the script
    // reference.
    static FloatCurve Float(const char* attribute, float from, float to, int32_t script = 0)
    {
        FloatCurve record;
        record.path = "body";
        record.attribute = attribute;
        record.classID = 114;
        record.script.SetInstanceID(script);
        const Keyframe<float> keys[2] = {Keyframe<float>(from, 1.0f), Keyframe<float>(to, 2.0f)};
        record.curve.Assign(keys, keys + 2);
        return record;
    }

    // The fields not taken from the arguments get fixed values other than zero or empty, so a
    // field lost on the way through a stream cannot pass as a default.
    static AnimationEvent Event(float time, const char* function, int32_t reference = 0)
    {
        AnimationEvent event;
        event.time = time;
        event.functionName = function;
        event.data = "payload";
        event.objectReferenceParameter.SetInstanceID(reference);
        event.floatParameter = 1.5f;
        event.intParameter = 7;
        event.messageOptions = 1;
        return event;
    }

    // Compares the key blocks byte by byte, so even a changed sign of zero fails. The count check
    // comes first and returns from this helper on a mismatch, which keeps memcmp within the
    // shorter block.
    static void ExpectSameKeys(const AnimationCurve<Quaternionf>& a, const AnimationCurve<Quaternionf>& b)
    {
        ASSERT_EQ(a.GetKeyCount(), b.GetKeyCount());
        EXPECT_EQ(std::memcmp(a.GetKeys(), b.GetKeys(), sizeof(Keyframe<Quaternionf>) * size_t(a.GetKeyCount())), 0);
    }
};

// Lists the direct children only, in stored order, so one comparison covers names, order and
// count.
std::vector<std::string> ChildNames(const TypeTree& node)
{
    std::vector<std::string> names;
    for (const TypeTree& child : node.m_Children)
        names.push_back(child.m_Name);
    return names;
}
} // namespace

// ---------------------------------------------------------------------------
// Defaults, range and the state list

TEST_F(AnimationClipTest, DefaultsOfANewClip)
{
    ClipPtr clip = MakeClip();
    EXPECT_EQ(clip->GetClassID(), 74);
    EXPECT_EQ(clip->GetSampleRate(), 60.0f);
    EXPECT_EQ(clip->GetWrapMode(), 0);
    EXPECT_FALSE(clip->GetCompressed());
    EXPECT_EQ(clip->GetBounds().m_Center, Vector3f(0, 0, 0));
    EXPECT_EQ(clip->GetBounds().m_Extent, Vector3f(0, 0, 0));
    // A new clip reports 0 to 0 because its range has not been marked stale yet. After AfterLoad
    // the same empty clip reports 0 to 1.
    EXPECT_EQ(clip->GetRange(), (std::pair<float, float>(0, 0)));
    EXPECT_TRUE(Object::IsDerivedFrom(clip.get(), CLASS_NamedObject));
}

// The range is the smallest and largest time over the curve keys and events together, with 0 to 1
// as the answer when there are neither. A case with events alone uses just their times and does
// not widen to the default.
TEST_F(AnimationClipTest, RangeFromCurvesAndEvents)
{
    const struct
    {
        const char* what;
        std::vector<float> eventTimes;
        bool curves;
        std::pair<float, float> expected;
    } cases[] = {
        {"nothing", {}, false, {0, 1}},
        {"curves only", {}, true, {0, 2}},
        {"event past the curves", {2.5f}, true, {0, 2.5f}},
        {"event before the curves", {-1.0f, 1.0f}, true, {-1, 2}},
        {"events alone", {0.5f, 0.75f}, false, {0.5f, 0.75f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ClipPtr clip = MakeClip();
        if (c.curves)
        {
            // Together these span 0 to 2: the rotation has keys at 0.5 and 0.75, the position runs
            // from 0 to 1 and the float curve from 1 to 2.
            clip->GetRotationCurves().push_back(Rotation("a", 0.5f, 2));
            clip->GetPositionCurves().push_back(Position("b", 0.0f, 1.0f));
            // A curve without keys must leave the range as it is.
            clip->GetScaleCurves().push_back(Vector3Curve());
            clip->GetFloatCurves().push_back(Float("m_Intensity", 1.0f, 2.0f));
        }
        for (float time : c.eventTimes)
            clip->GetEvents().push_back(Event(time, "Step"));
        // Needed before GetRange: without it the clip would go on answering with the range of a
        // new clip.
        clip->AfterLoad(0);
        EXPECT_EQ(clip->GetRange(), c.expected);
        // Served from the cache until the next AfterLoad.
        clip->GetEvents().clear();
        // Removing the float curve would shrink the "curves only" case to 0 to 1, so getting 0 to
        // 2 again proves that nothing was recomputed.
        clip->GetFloatCurves().clear();
        EXPECT_EQ(clip->GetRange(), c.expected);
    }
}

namespace
{
// The number of linked states is taken during the call, because on destruction the nodes are
// unlinked afterwards. The list pointer is kept only to compare addresses.
struct CallbackCall
{
    AnimationClip* clip;
    AnimationClip::StateList* states;
    int32_t mode;
    int linkedStates;
};
// The clip callback is a plain function, so it records into this static list. The list lives on
// between tests and has to be cleared before use.
std::vector<CallbackCall>& Calls()
{
    static std::vector<CallbackCall> calls;
    return calls;
}
void RecordCall(AnimationClip* clip, AnimationClip::StateList& states, int32_t mode)
{
    Calls().push_back({clip, &states, mode, states.Size()});
}
} // namespace

// Follows the callback through the life of a clip: not installed, then called by AfterLoad with
// the clip and the mode, then called by destruction with a null clip.
TEST_F(AnimationClipTest, AfterLoadAndDestructionTellTheStates)
{
    ClipPtr clip = MakeClip();
    clip->AfterLoad(4);
    EXPECT_EQ(clip->GetRange(), (std::pair<float, float>(0, 1))) << "no callback installed: nothing called";

    Calls().clear();
    AnimationClip::SetClipChangedCallback(&RecordCall);
    // The clip's list links nodes, so two bare nodes are enough and no AnimationState has to be
    // built.
    ListNode<AnimationState> first;
    ListNode<AnimationState> second;
    clip->GetAnimationStateList().PushBack(first);
    clip->GetAnimationStateList().PushBack(second);
    clip->AfterLoad(8);
    // One call for the clip, not one for each linked state; the callback is handed the list and
    // can walk it itself.
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].clip, clip.get());
    EXPECT_EQ(Calls()[0].states, &clip->GetAnimationStateList());
    EXPECT_EQ(Calls()[0].mode, 8);
    // GetCachedRange shows the stored value without recomputing it. A lower bound above the upper
    // one cannot come from real keys, so it can mark the range as stale.
    EXPECT_EQ(clip->GetCachedRange(), (std::pair<float, float>(kAnimationClipInf, -kAnimationClipInf)))
        << "marked stale";

    // The address is fetched while the clip exists. After the reset it is compared but not
    // followed.
    AnimationClip::StateList* states = &clip->GetAnimationStateList();
    clip.reset();
    ASSERT_EQ(Calls().size(), 2u);
    // On destruction the callback gets no clip, so a receiver can tell what went away only by the
    // list.
    EXPECT_EQ(Calls()[1].clip, nullptr);
    EXPECT_EQ(Calls()[1].states, states);
    // Both nodes are still linked during the call, which lets the callback reach the states; they
    // are out of the list once destruction is over.
    EXPECT_EQ(Calls()[1].linkedStates, 2);
    EXPECT_FALSE(first.IsInList());
    EXPECT_FALSE(second.IsInList());
}

// ---------------------------------------------------------------------------
// Compression

TEST_F(AnimationClipTest, NegativeFirstKeysLogOncePerWrite)
{
    // Both curves start at -1, yet one write logs a single line: the warning is per clip, not per
    // curve.
    ClipPtr clip = MakeClip("run");
    clip->SetCompressed(true);
    clip->GetRotationCurves().push_back(Rotation("hip", -1.0f));
    clip->GetRotationCurves().push_back(Rotation("knee", -1.0f));
    {
        // The inner scope ends this LogLines before the loop below creates its own.
        LogLines log;
        WriteObject(*clip);
        const std::vector<LogLines::Line> lines = log.Take();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].message, "Animation Clip run contains negative time keys. This may cause your animation to "
                                    "look wrong, as negative time keys are not supported in compressed animation "
                                    "clips!");
        // File, line and mode are compared as exact values, so the log call has to keep reporting
        // these even if the code around it moves.
        EXPECT_EQ(lines[0].file, "Runtime/Animation/AnimationClip");
        EXPECT_EQ(lines[0].line, 995);
        EXPECT_EQ(lines[0].mode, 4u);
        EXPECT_EQ(lines[0].type, kLogTypeLog);
        EXPECT_EQ(lines[0].context, clip->GetInstanceID());
    }
    // Within the tolerance, and a plain clip, log nothing.
    for (bool compressed : {true, false})
    {
        ClipPtr near = MakeClip();
        near->SetCompressed(compressed);
        // A compressed clip starting at -0.000005 is close enough to zero to pass. A plain clip
        // may start at -1, because the check applies only when rotations are packed.
        near->GetRotationCurves().push_back(Rotation("hip", compressed ? -0.000005f : -1.0f));
        LogLines log;
        WriteObject(*near);
        EXPECT_TRUE(log.Take().empty()) << compressed;
    }
}

// Fills the lists and settings of a plain clip with recognizable values, writes it, reads it into
// a fresh clip and compares. Floats are compared exactly, since the plain form does no rounding.
TEST_F(AnimationClipTest, PlainRotationCurvesRoundTripBitForBit)
{
    ClipPtr clip = MakeClip();
    // A negative start time is fine here; only the compressed form does not support it.
    clip->GetRotationCurves().push_back(Rotation("hip", -0.5f, 4));
    clip->GetRotationCurves().push_back(Rotation("hip/knee", 0.125f, 2));
    clip->GetPositionCurves().push_back(Position("hip", 0.0f, 1.0f));
    clip->GetScaleCurves().push_back(Position("hip/knee", 0.5f, 1.5f));
    clip->GetFloatCurves().push_back(Float("m_Intensity", 0.0f, 2.0f, 55));
    clip->GetEvents().push_back(Event(0.5f, "Step", 66));
    clip->SetSampleRate(30.0f);
    clip->SetWrapMode(2);
    AABB bounds;
    bounds.m_Center = Vector3f(1, 2, 3);
    bounds.m_Extent = Vector3f(4, 5, 6);
    clip->SetBounds(bounds);
    const std::vector<uint8_t> bytes = WriteObject(*clip);

    // The copy starts with another name, so finding "walk" later shows that the name came from the
    // stream.
    ClipPtr copy = MakeClip("");
    // Reading must use up the stream exactly; a smaller count would mean that reader and writer
    // disagree on the layout.
    EXPECT_EQ(ReadObject(*copy, bytes), bytes.size());
    EXPECT_STREQ(copy->GetName(), "walk");
    ASSERT_EQ(copy->GetRotationCurves().size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(copy->GetRotationCurves()[i].path, clip->GetRotationCurves()[i].path);
        ExpectSameKeys(copy->GetRotationCurves()[i].curve, clip->GetRotationCurves()[i].curve);
        EXPECT_EQ(copy->GetRotationCurves()[i].curve.GetPreInfinityInternal(), 0);
        EXPECT_EQ(copy->GetRotationCurves()[i].curve.GetPostInfinityInternal(), 1);
    }
    ASSERT_EQ(copy->GetFloatCurves().size(), 1u);
    const FloatCurve& floatCurve = copy->GetFloatCurves()[0];
    EXPECT_EQ(floatCurve.attribute, "m_Intensity");
    EXPECT_EQ(floatCurve.path, "body");
    EXPECT_EQ(floatCurve.classID, 114);
    EXPECT_EQ(floatCurve.script.GetInstanceID(), 55);
    // The hash is not among the serialized fields of a FloatCurve, so it is zero after reading.
    EXPECT_EQ(floatCurve.hash, 0);
    ASSERT_EQ(copy->GetEvents().size(), 1u);
    const AnimationEvent& event = copy->GetEvents()[0];
    EXPECT_EQ(event.functionName, "Step");
    EXPECT_EQ(event.data, "payload");
    EXPECT_EQ(event.objectReferenceParameter.GetInstanceID(), 66);
    EXPECT_EQ(event.floatParameter, 1.5f);
    EXPECT_EQ(event.intParameter, 7);
    EXPECT_EQ(event.messageOptions, 1);
    EXPECT_EQ(copy->GetScaleCurves()[0].path, "hip/knee");
    EXPECT_EQ(copy->GetPositionCurves()[0].curve.GetKey(1).value, Vector3f(3, 4, 5));
    EXPECT_EQ(copy->GetSampleRate(), 30.0f);
    EXPECT_EQ(copy->GetWrapMode(), 2);
    EXPECT_EQ(copy->GetBounds().m_Extent, Vector3f(4, 5, 6));
    // Writing the copy gives the same bytes.
    EXPECT_EQ(WriteObject(*copy), bytes);
}

TEST_F(AnimationClipTest, CompressedRotationCurvesComeBackWithinAHundredth)
{
    ClipPtr clip = MakeClip();
    clip->SetCompressed(true);
    // Packed times are whole hundredths of a second, so a start of 0.013 cannot come back exactly;
    // 0.01 would be off by 0.003, inside the tolerance.
    clip->GetRotationCurves().push_back(Rotation("hip", 0.013f, 5));
    // Starts at a full second and has fewer keys, so the first stored step is much larger than the
    // quarter seconds that follow.
    clip->GetRotationCurves().push_back(Rotation("spine", 1.0f, 3));
    const std::vector<uint8_t> bytes = WriteObject(*clip);

    ClipPtr copy = MakeClip();
    EXPECT_EQ(ReadObject(*copy, bytes), bytes.size());
    EXPECT_TRUE(copy->GetCompressed());
    ASSERT_EQ(copy->GetRotationCurves().size(), 2u);
    for (size_t c = 0; c < 2; ++c)
    {
        const AnimationCurve<Quaternionf>& original = clip->GetRotationCurves()[c].curve;
        const AnimationCurve<Quaternionf>& restored = copy->GetRotationCurves()[c].curve;
        EXPECT_EQ(copy->GetRotationCurves()[c].path, clip->GetRotationCurves()[c].path);
        // The infinity settings are stored beside the packed data and come back exactly, unlike
        // the keys.
        EXPECT_EQ(restored.GetPostInfinityInternal(), 1);
        EXPECT_EQ(restored.GetPreInfinityInternal(), 0);
        ASSERT_EQ(restored.GetKeyCount(), original.GetKeyCount());
        for (int k = 0; k < original.GetKeyCount(); ++k)
        {
            EXPECT_NEAR(restored.GetKey(k).time, original.GetKey(k).time, 0.01f);
            // Only y and w are compared, because the helper's rotations have x and z at zero.
            EXPECT_NEAR(restored.GetKey(k).value.y, original.GetKey(k).value.y, 0.01f);
            EXPECT_NEAR(restored.GetKey(k).value.w, original.GetKey(k).value.w, 0.01f);
        }
        // An infinite cache time means that no segment is cached, so the first evaluation after
        // unpacking has to look up its keys.
        EXPECT_EQ(restored.GetEvaluateCache().time, kAnimationClipInf);
    }
}

namespace
{
// The clip stream with both rotation lists filled: the header and flag of
// `flag`, the plain records of `plain`, the packed records of `packed`.
std::vector<uint8_t> BothRotationLists(const std::vector<uint8_t>& plain, const std::vector<uint8_t>& packed,
                                       const std::vector<uint8_t>& empty, uint8_t flag)
{
    // "walk": 4 + 4 bytes of name, then the flag word.
    const size_t header = 12;
    // An empty list is just its 4-byte count, so the extra length over the empty clip is the
    // records alone and the count is added back. With 100 bytes of records, the list takes 104.
    // This holds only if the clips differ in nothing but the flag and rotation lists.
    const size_t plainList = plain.size() - empty.size() + 4;
    const size_t packedList = packed.size() - empty.size() + 4;
    std::vector<uint8_t> bytes(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(header));
    // Byte 8 follows the name's length and four letters. Overwriting it lets the same two lists be
    // read under either flag.
    bytes[8] = flag;
    // The plain list comes directly after the header, its count included.
    bytes.insert(bytes.end(), plain.begin() + header, plain.begin() + static_cast<std::ptrdiff_t>(header + plainList));
    // The packed clip's stream has an empty plain list first, whose 4-byte count is skipped; its
    // packed list therefore starts at offset 16.
    bytes.insert(bytes.end(), packed.begin() + header + 4,
                 packed.begin() + static_cast<std::ptrdiff_t>(header + 4 + packedList));
    // From offset 20 the empty clip has passed both list counts, so the remaining fields come from
    // there.
    bytes.insert(bytes.end(), empty.begin() + header + 8, empty.end());
    return bytes;
}
} // namespace

// A stream may hold both rotation lists, and the flag decides which one the clip keeps. The other
// is still read through, or the fields after it would be taken from the wrong place.
TEST_F(AnimationClipTest, ReadingDiscardsTheListTheFlagDoesNotName)
{
    ClipPtr empty = MakeClip();
    ClipPtr plain = MakeClip();
    plain->GetRotationCurves().push_back(Rotation("plain", 0.0f, 2));
    ClipPtr packed = MakeClip();
    packed->SetCompressed(true);
    // Two packed curves against one plain curve, so the count alone tells which list was kept.
    packed->GetRotationCurves().push_back(Rotation("packed", 0.0f, 3));
    packed->GetRotationCurves().push_back(Rotation("packed2", 0.0f, 3));
    const std::vector<uint8_t> emptyBytes = WriteObject(*empty);
    const std::vector<uint8_t> plainBytes = WriteObject(*plain);
    const std::vector<uint8_t> packedBytes = WriteObject(*packed);

    for (uint8_t flag : {0, 1})
    {
        SCOPED_TRACE(int(flag));
        const std::vector<uint8_t> bytes = BothRotationLists(plainBytes, packedBytes, emptyBytes, flag);
        ClipPtr clip = MakeClip();
        // Consuming the full length under both flags shows that the unused list was stepped over
        // and not left in the stream.
        EXPECT_EQ(ReadObject(*clip, bytes), bytes.size());
        if (flag)
        {
            ASSERT_EQ(clip->GetRotationCurves().size(), 2u);
            EXPECT_EQ(clip->GetRotationCurves()[0].path, "packed");
            EXPECT_EQ(clip->GetRotationCurves()[0].curve.GetKeyCount(), 3);
        }
        else
        {
            ASSERT_EQ(clip->GetRotationCurves().size(), 1u);
            EXPECT_EQ(clip->GetRotationCurves()[0].path, "plain");
        }
    }
}

// Hands DecompressRotationCurves records whose parts disagree in number. Such a record must give
// no curve and one log line naming the clip, while the two valid slope layouts must unpack
// silently.
TEST_F(AnimationClipTest, PackedRecordsThatDoNotFitTheirBitsLeaveNoRotationCurves)
{
    auto record = [](uint32_t times, uint32_t values, uint32_t slopes) {
        CompressedAnimationCurve packed;
        // Times are stored as steps from the previous key in hundredths of a second, so 25 is a
        // quarter of a second.
        std::vector<uint32_t> deltas(times, 25);
        packed.m_Times.PackInts(deltas.data(), deltas.size());
        std::vector<Quaternionf> rotations(values, Quaternionf(0, 0, 0, 1));
        packed.m_Values.PackQuaternions(rotations.data(), rotations.size());
        std::vector<float> slopeFloats(slopes, 0.5f);
        packed.m_Slopes.PackFloats(slopeFloats.data(), slopeFloats.size(), 6, false);
        packed.m_Path = "bone";
        return packed;
    };
    // A quaternion slope is four floats, so 3 keys need 12 values for in-slopes alone or 24 for
    // both; 13 fits neither. The case with 2 keys has its proper 8 slopes, which leaves the 3
    // rotations as the only mismatch.
    const struct
    {
        const char* what;
        uint32_t times;
        uint32_t values;
        uint32_t slopes;
        size_t curves;
    } cases[] = {
        {"in-slopes only", 3, 3, 12, 1},
        {"in- and out-slopes", 3, 3, 24, 1},
        {"fewer rotations than keys", 3, 2, 12, 0},
        {"more rotations than keys", 2, 3, 8, 0},
        {"slopes for neither form", 3, 3, 13, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ClipPtr clip = MakeClip();
        // A curve is there beforehand, so a count of 0 shows that the old list was dropped as
        // well, and a count of 1 that it was replaced and not added to.
        clip->GetRotationCurves().push_back(Rotation("old", 0.0f));
        LogLines log;
        clip->DecompressRotationCurves({record(c.times, c.values, c.slopes)});
        EXPECT_EQ(clip->GetRotationCurves().size(), c.curves);
        const std::vector<LogLines::Line> lines = log.Take();
        if (c.curves == 0)
        {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].message.find("'walk'"), std::string::npos);
            EXPECT_EQ(lines[0].context, clip->GetInstanceID());
        }
        else
        {
            EXPECT_TRUE(lines.empty());
            // The steps add up from zero: 25 + 25 + 25 hundredths put the third key at 0.75. The
            // first key is thus at 0.25, not at 0.
            EXPECT_FLOAT_EQ(clip->GetRotationCurves()[0].curve.GetKey(2).time, 0.75f);
        }
    }
}

// ---------------------------------------------------------------------------
// References and the type tree

namespace
{
// Notes the IDs in the order they are asked for and answers with the ID plus 1000, so a replaced
// reference is easy to tell from an untouched one.
class RecordingFunctor : public GenerateIDFunctor
{
public:
    int32_t GenerateInstanceID(int32_t instanceID, TransferMetaFlags) override
    {
        seen.push_back(instanceID);
        return instanceID + 1000;
    }
    std::vector<int32_t> seen;
};
} // namespace

TEST_F(AnimationClipTest, TheRemapperSeesScriptsAndEventObjects)
{
    ClipPtr clip = MakeClip();
    // Rotation curves hold no object references, so this one must add nothing to the list of IDs
    // seen.
    clip->GetRotationCurves().push_back(Rotation("hip", 0.0f));
    clip->GetFloatCurves().push_back(Float("a", 0, 1, 11));
    clip->GetFloatCurves().push_back(Float("b", 0, 1, 12));
    clip->GetEvents().push_back(Event(0.25f, "One", 21));
    clip->GetEvents().push_back(Event(0.5f, "Two", 22));
    RecordingFunctor functor;
    ReferenceRemapper remapper(0, true);
    remapper.SetGenerateIDFunctor(&functor);
    clip->VirtualRemapReferences(remapper);
    // Float curve scripts come before event objects, the same order in which the type tree lists
    // the two fields.
    EXPECT_EQ(functor.seen, (std::vector<int32_t>{11, 12, 21, 22}));
    // The new IDs must also be stored back in the clip: 12 becomes 1012 here, and the first
    // event's 21 becomes 1021.
    EXPECT_EQ(clip->GetFloatCurves()[1].script.GetInstanceID(), 1012);
    EXPECT_EQ(clip->GetEvents()[0].objectReferenceParameter.GetInstanceID(), 1021);
}

// Pins the names, types, versions and order that describe the serialized clip. Adding, renaming or
// moving a serialized field fails here and has to be matched by a change to these lists.
TEST_F(AnimationClipTest, TypeTreeNamesTheFieldsInOrder)
{
    ClipPtr clip = MakeClip();
    TypeTree tree;
    GenerateTypeTreeForObject(*clip, &tree);
    EXPECT_EQ(tree.m_Name, "Base");
    EXPECT_EQ(tree.m_Type, "AnimationClip");
    EXPECT_EQ(tree.m_Version, 3);
    EXPECT_EQ(ChildNames(tree),
              (std::vector<std::string>{"m_Name", "m_Compressed", "m_RotationCurves", "m_CompressedRotationCurves",
                                        "m_PositionCurves", "m_ScaleCurves", "m_FloatCurves", "m_SampleRate",
                                        "m_WrapMode", "m_Bounds", "m_Events"}));
    const TypeTree* compressed = TypeTree::FindByPath(tree, "m_Compressed");
    ASSERT_NE(compressed, nullptr);
    // Masked before comparing, so other flags may be set on the field without failing the test.
    EXPECT_EQ(compressed->m_MetaFlag & 0x10u, 0x10u);
    // Alignment is what pads the one-byte flag to a full word; BothRotationLists counts on that
    // word in its 12-byte header.
    EXPECT_EQ(compressed->m_MetaFlag & kAlignBytesFlag, kAlignBytesFlag);

    // An array appears in the tree as an Array node whose data child describes one element, hence
    // the two extra steps in the path.
    const TypeTree* floatCurve = TypeTree::FindByPath(tree, "m_FloatCurves.Array.data");
    ASSERT_NE(floatCurve, nullptr);
    EXPECT_EQ(floatCurve->m_Type, "FloatCurve");
    // The curve comes ahead of the attribute and path, and the hash member is absent because it is
    // not serialized.
    EXPECT_EQ(ChildNames(*floatCurve), (std::vector<std::string>{"curve", "attribute", "path", "classID", "script"}));
    EXPECT_EQ(floatCurve->m_Children.back().m_Type, "PPtr<MonoScript>");
    const TypeTree* curve = TypeTree::FindByPath(tree, "m_RotationCurves.Array.data.curve");
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->m_Type, "AnimationCurve");
    EXPECT_EQ(curve->m_Version, 2);
    EXPECT_EQ(ChildNames(*curve), (std::vector<std::string>{"m_Curve", "m_PreInfinity", "m_PostInfinity"}));
    const TypeTree* key = TypeTree::FindByPath(tree, "m_RotationCurves.Array.data.curve.m_Curve.Array.data");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->m_Type, "Keyframe");
    EXPECT_EQ(ChildNames(*key), (std::vector<std::string>{"time", "value", "inSlope", "outSlope"}));
    // The second child is the key's value, so its type shows which kind of curve this key belongs
    // to.
    EXPECT_EQ(std::next(key->m_Children.begin())->m_Type, "Quaternionf");
    const TypeTree* packed = TypeTree::FindByPath(tree, "m_CompressedRotationCurves.Array.data");
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(packed->m_Type, "CompressedAnimationCurve");
    EXPECT_EQ(ChildNames(*packed), (std::vector<std::string>{"m_Path", "m_Times", "m_Values", "m_Slopes",
                                                             "m_PreInfinity", "m_PostInfinity"}));
    const TypeTree* event = TypeTree::FindByPath(tree, "m_Events.Array.data");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(ChildNames(*event), (std::vector<std::string>{"time", "functionName", "data", "objectReferenceParameter",
                                                            "floatParameter", "intParameter", "messageOptions"}));
    // Three steps from the first child is objectReferenceParameter, the event field that the
    // remapper rewrites.
    EXPECT_EQ(std::next(event->m_Children.begin(), 3)->m_Type, "PPtr<Object>");
}
