// Clips written by the data builder: keys borrowed from the file's resource
// image, what `velto-data dump` lists, and a seeded mutation driver over
// builder-written clip streams (run under the sanitizers in CI).
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationRegistration.h"
#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Common/ObjectStream.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/AnimationClipData.h"
#include "Tools/DataBuilder/SerializedFileDump.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
// A clip goes back through Object::Destroy, so unique_ptr's default delete would be the wrong
// release; the pointer type below carries this deleter instead.
struct AnimationClipFileObjectDeleter
{
    void operator()(Object* object) const { Object::Destroy(object); }
};
typedef std::unique_ptr<AnimationClip, AnimationClipFileObjectDeleter> AnimationClipFilePtr;

class ClipFiles : public testing::Test
{
protected:
    // The classes have to be registered before a test makes its first clip, because clips are
    // created by class ID and not by constructor.
    void SetUp() override
    {
        InitializeEngineClassesForTests(&RegisterAnimationClasses);
        SetConsoleOpen(false);
    }

    // The clip at path identifier 1 of a file, read as the engine reads it
    // (its resource images loaded beside it).
    static AnimationClipFilePtr ReadClip(const std::string& path)
    {
        // The file is a local and closes on return, while the clip may hold keys that point into
        // the resource images. The tests keep reading those keys, so they rely on the image memory
        // outliving this object.
        SerializedFile file;
        // EXPECT and not ASSERT: the ASSERT macros return without a value, which a function
        // returning a clip cannot do.
        EXPECT_TRUE(file.OpenFromFile(path, LoadResourceImages(path), SerializedFile::kCacheBlockSize,
                                      SerializedFile::kCachedBlocksPerFile, 0));
        // The clip is created empty first, so that ReadObject can be given its instance ID and
        // fill it in place.
        Object* object = Object::CreateByClassID(CLASS_AnimationClip, 0, nullptr, kCreateObjectDefault);
        file.ReadObject(1, object->GetInstanceID(), kCreateObjectDefault, true, object);
        AnimationClipFilePtr clip(static_cast<AnimationClip*>(object));
        // Called by hand after reading: AfterLoad marks the cached time range stale, so a later
        // GetRange works from the keys just loaded.
        clip->AfterLoad(0);
        return clip;
    }

    // gtest builds a new fixture for each test, so file names need to be unique only within one
    // test.
    TempFolder m_Folder;
};
} // namespace

// Writes one clip twice, with and without a resource image, and follows who owns the keys:
// borrowed after loading, owned after a copy or an edit, and owned from the start when they were
// stored inline.
TEST_F(ClipFiles, KeysBorrowedFromTheResourceImage)
{
    const std::string path = m_Folder / "clips.assets";
    AnimationClipFilePtr written(BuildSampleAnimationClip("walk", false));
    ASSERT_TRUE(WriteAnimationClipFile(path, {written.get()}, true));

    AnimationClipFilePtr clip = ReadClip(path);
    // The size checks are fatal because the lines below index into these lists.
    ASSERT_EQ(clip->GetRotationCurves().size(), 2u);
    ASSERT_EQ(clip->GetFloatCurves().size(), 1u);
    AnimationCurve<float>& intensity = clip->GetFloatCurves()[0].curve;
    EXPECT_TRUE(intensity.KeysAreBorrowed());
    EXPECT_TRUE(clip->GetRotationCurves()[1].curve.KeysAreBorrowed());
    EXPECT_TRUE(clip->GetPositionCurves()[0].curve.KeysAreBorrowed());
    EXPECT_FLOAT_EQ(intensity.Evaluate(0.5f), 0.25f);
    AnimationCurve<Quaternionf>& knee = clip->GetRotationCurves()[1].curve;
    const Quaternionf q = knee.EvaluateClamp(1.0f);
    // The last key, index 4, is the one expected at time 1, so evaluating there has to return its
    // value as written.
    EXPECT_FLOAT_EQ(q.x, written->GetRotationCurves()[1].curve.GetKey(4).value.x);
    EXPECT_EQ(clip->GetRange(), (std::pair<float, float>(0, 1)));

    // A copy owns its keys; the first edit copies them.
    AnimationCurve<float> copy(intensity);
    EXPECT_FALSE(copy.KeysAreBorrowed());
    // Kept from before the edit, so the lines below can show both that the curve moved to another
    // block and that the old block still holds its values.
    const Keyframe<float>* borrowed = intensity.GetKeys();
    // AddKey returns the index of the new key. The curve has keys 0 to 2 and time 2 lies past the
    // last of them, so the answer is 3.
    EXPECT_EQ(intensity.AddKey(Keyframe<float>(2.0f, 3.0f)), 3);
    EXPECT_FALSE(intensity.KeysAreBorrowed());
    EXPECT_NE(intensity.GetKeys(), borrowed);
    EXPECT_EQ(borrowed[2].value, 1.0f) << "the image is left as it was";
    // Destroying the clip frees none of the borrowed key blocks (the
    // sanitizer build reports a free of image memory).
    clip.reset();

    // Without the image the same clip is inline and owns everything.
    const std::string inlinePath = m_Folder / "inline.assets";
    ASSERT_TRUE(WriteAnimationClipFile(inlinePath, {written.get()}, false));
    AnimationClipFilePtr inlineClip = ReadClip(inlinePath);
    EXPECT_FALSE(inlineClip->GetFloatCurves()[0].curve.KeysAreBorrowed());
    EXPECT_FLOAT_EQ(inlineClip->GetFloatCurves()[0].curve.Evaluate(0.5f), 0.25f);
}

// Compression covers the rotation curves only, so one clip can hold both kinds: rotations unpacked
// into memory of their own, and scale keys still borrowed from the image.
TEST_F(ClipFiles, CompressedClipsKeepPackedRotationsInline)
{
    const std::string path = m_Folder / "packed.assets";
    AnimationClipFilePtr written(BuildSampleAnimationClip("run", true));
    ASSERT_TRUE(WriteAnimationClipFile(path, {written.get()}, true));
    AnimationClipFilePtr clip = ReadClip(path);
    ASSERT_EQ(clip->GetRotationCurves().size(), 2u);
    EXPECT_FALSE(clip->GetRotationCurves()[0].curve.KeysAreBorrowed());
    EXPECT_EQ(clip->GetRotationCurves()[0].curve.GetKeyCount(), 5);
    // Packing loses precision, so the value is compared within a hundredth and not exactly.
    EXPECT_NEAR(clip->GetRotationCurves()[0].curve.GetKey(4).value.w,
                written->GetRotationCurves()[0].curve.GetKey(4).value.w, 0.01f);
    EXPECT_TRUE(clip->GetScaleCurves()[0].curve.KeysAreBorrowed());
}

TEST_F(ClipFiles, DumpListsCurvesAndEvents)
{
    const std::string path = m_Folder / "dump.assets";
    AnimationClipFilePtr written(BuildSampleAnimationClip("walk", true));
    ASSERT_TRUE(WriteAnimationClipFile(path, {written.get()}, true));
    // The describer is registered globally per class. It supplies the content lines of the dump
    // and is taken out again below, so other tests see no describer.
    InstallAnimationClipDescriber();
    char* buffer = nullptr;
    size_t size = 0;
    // open_memstream sets buffer and size only on a flush or close. The stream must therefore be
    // closed before they are read, and the buffer is then released with free.
    FILE* out = open_memstream(&buffer, &size);
    ASSERT_EQ(DumpSerializedFile(path, out), 0);
    std::fclose(out);
    const std::string text(buffer, size);
    std::free(buffer);
    SetObjectContentDescriber(CLASS_AnimationClip, nullptr);
    const std::string expected = "contents 1\n"
                                 "  clip walk compressed 1 sampleRate 60 wrapMode 0 range 0 1\n"
                                 "  rotation hip keys 5 from 0 to 1 pre 2 post 2\n"
                                 "  rotation hip/knee keys 5 from 0 to 1 pre 2 post 2\n"
                                 "  position hip keys 2 from 0 to 1 pre 2 post 2\n"
                                 "  scale hip/knee keys 2 from 0 to 1 pre 2 post 2\n"
                                 "  float lamp m_Intensity class 108 keys 3 from 0 to 1 pre 2 post 2\n"
                                 "  event 0.25 Footstep data \"left\" float 0 int 0 options 0\n"
                                 "  event 0.75 Footstep data \"right\" float 0 int 1 options 0\n";
    // Fatal, because with a shorter text the subtraction below would wrap around and substr would
    // throw.
    ASSERT_GE(text.size(), expected.size()) << text;
    // Only the end of the dump is compared in full; of the part before it, just the object line is
    // checked.
    EXPECT_EQ(text.substr(text.size() - expected.size()), expected) << text;
    EXPECT_NE(text.find("object 1 class 74 AnimationClip"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Mutation driver

namespace
{
struct Source
{
    // Shown by SCOPED_TRACE, so a failure names the stream it came from.
    const char* what;
    std::vector<uint8_t> stream;
};

// Evaluates every curve the way its users do, at ordinary and hostile times.
void EvaluateEverything(AnimationClip& clip)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float times[] = {-inf, -1.0e6f, -1.0f,  0.0f, 0.3f,
                           1.0f, 2.5f,    1.0e6f, inf,  std::numeric_limits<float>::quiet_NaN()};
    // Volatile, so the compiler cannot drop evaluations whose results are otherwise unused.
    volatile float sink = 0.0f;
    for (float t : times)
    {
        // EvaluateClamp is called only on curves that have keys, which a damaged stream may leave
        // empty. Evaluate, further down, is called on empty float curves too.
        for (QuaternionCurve& record : clip.GetRotationCurves())
            if (record.curve.GetKeyCount() > 0)
                sink = sink + record.curve.EvaluateClamp(t).w;
        for (Vector3Curve& record : clip.GetPositionCurves())
            if (record.curve.GetKeyCount() > 0)
                sink = sink + record.curve.EvaluateClamp(t).x;
        for (Vector3Curve& record : clip.GetScaleCurves())
            if (record.curve.GetKeyCount() > 0)
                sink = sink + record.curve.EvaluateClamp(t).z;
        for (FloatCurve& record : clip.GetFloatCurves())
        {
            sink = sink + record.curve.Evaluate(t);
            if (record.curve.GetKeyCount() > 0)
                sink = sink + record.curve.EvaluateClamp(t);
        }
    }
    (void)clip.GetRange();
}
} // namespace

// There is no expected result for a damaged stream: the test passes if reading, AfterLoad and
// evaluation finish without a crash or a sanitizer report.
TEST_F(ClipFiles, MutatedClipStreamsStayInsideTheirData)
{
    // Builder-written streams: plain, compressed, and with every key block in
    // the resource image (the image itself loaded as the reader loads it).
    AnimationClipFilePtr plain(BuildSampleAnimationClip("plain", false));
    AnimationClipFilePtr packed(BuildSampleAnimationClip("packed", true));
    // Set before any stream is written, so that the plain and borrowed streams both carry these
    // infinity settings.
    plain->GetRotationCurves()[0].curve.SetPostInfinityInternal(1);
    plain->GetFloatCurves()[0].curve.SetPreInfinityInternal(0);
    SerializedFileWriter imageWriter("image.assets");
    imageWriter.UseResourceImage(ResourceImage::kResourceImage);
    imageWriter.AddObject(*plain);
    const SerializedFileLayout imageLayout = imageWriter.BuildLayout();
    const std::vector<uint8_t>& imageBytes = imageWriter.GetResourceImage(ResourceImage::kResourceImage);
    const std::string imagePath = m_Folder / "image.assets.resourceImage";
    ASSERT_TRUE(WriteBytesToFile(imageBytes.data(), imageBytes.size(), imagePath));
    // The group holds a plain pointer to this image and clips read below may borrow keys from it,
    // so both stand outside the loops and outlive those clips.
    ResourceImage image;
    image.Load(imagePath, false);
    ResourceImageGroup images;
    images.images[ResourceImage::kResourceImage] = &image;

    const Source sources[] = {
        {"plain", WriteObject(*plain)},
        {"compressed", WriteObject(*packed)},
        {"borrowed keys", imageLayout.objects.at(0).bytes},
    };
    // Read as signed 32-bit numbers these are the largest value, -1, the smallest value,
    // 268435456, 65536 and 3. A count of 0x10000000 times a 16-byte record is 2^32, which wraps to
    // 0 in 32 bits.
    const uint32_t hostileWords[] = {0x7FFFFFFFu, 0xFFFFFFFFu, 0x80000000u, 0x10000000u, 0x00010000u, 3u};
    // A fixed seed makes a failing iteration repeat on the next run. One generator serves the
    // sources in turn, so changing the iteration count also changes the mutations of the later
    // sources.
    std::mt19937 random(20261214u);
    constexpr int kIterations = 2000;
    for (const Source& source : sources)
    {
        SCOPED_TRACE(source.what);
        // The stream is recognized by its length, so the first two streams must differ in length
        // from the third.
        const bool withImage = source.stream.size() == sources[2].stream.size();
        // The unmutated stream reads back whole.
        {
            AnimationClipFilePtr clip(static_cast<AnimationClip*>(
                Object::CreateByClassID(CLASS_AnimationClip, 0, nullptr, kCreateObjectDefault)));
            // ReadObject returns the bytes it consumed; using up the whole stream shows that the
            // starting point of the mutations is well formed.
            EXPECT_EQ(ReadObject(*clip, source.stream, 0, withImage ? &images : nullptr), source.stream.size());
            EXPECT_EQ(clip->GetRotationCurves().size(), 2u);
        }
        for (int i = 0; i < kIterations; ++i)
        {
            // Starts from the original each time, so damage does not add up over the iterations.
            std::vector<uint8_t> bytes = source.stream;
            switch (random() % 3)
            {
            case 0:
                // Flips one to four bits; two flips can hit the same bit and cancel out.
                for (uint32_t flips = 1 + random() % 4; flips > 0; --flips)
                    bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
                break;
            case 1:
            {
                // Picks a whole 4-byte word inside the stream. With 103 bytes there are 25 words,
                // so the offset is at most 96 and the write ends at byte 99.
                const size_t at = (random() % (bytes.size() / 4)) * 4;
                const uint32_t word = hostileWords[random() % std::size(hostileWords)];
                std::memcpy(bytes.data() + at, &word, 4);
                break;
            }
            // Cuts the stream to between 0 and size - 1 bytes, so it is always shorter and may be
            // empty.
            default: bytes.resize(random() % bytes.size()); break;
            }
            AnimationClipFilePtr clip(static_cast<AnimationClip*>(
                Object::CreateByClassID(CLASS_AnimationClip, 0, nullptr, kCreateObjectDefault)));
            // The count is ignored here, since a damaged stream need not be consumed to its end.
            ReadObject(*clip, bytes, 0, withImage ? &images : nullptr);
            clip->AfterLoad(0);
            EvaluateEverything(*clip);
        }
    }
}
