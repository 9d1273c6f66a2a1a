// Reading damaged data: seeded mutations of valid streams are read back into
// fresh objects. Nothing may crash, read outside its buffers (the sanitizer
// tree checks), or grow a container beyond what the bytes could hold.
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Serialize/BlockMemoryCacher.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/Serialize/SerializeFuzzTest.h"
#include "Tests/Serialize/TransferTestClasses.h"
#include "Tests/Utilities/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>

namespace
{
// Lets a unique_ptr end an object through Object::Destroy instead of delete, also when a failing
// ASSERT leaves the test early.
struct TransferFuzzObjectDeleter
{
    void operator()(Object* object) const { Object::Destroy(object); }
};
typedef std::unique_ptr<Object, TransferFuzzObjectDeleter> TransferFuzzObjectPtr;

// Flips bits, plants counts that are just too large, negative or huge,
// truncates, duplicates and inserts.
std::vector<uint8_t> Mutate(std::vector<uint8_t> bytes, std::mt19937& random)
{
    // Planted as whole four-byte words, whether they land on a count, a size or a plain value.
    // 0x40000000 times four is 2^32, which wraps to 0 in 32 bits, and 255 and 256 sit on either
    // side of what one byte holds.
    const int32_t interesting[] = {-1, INT32_MIN, INT32_MAX, 0x40000000, 0x10000, 255, 256, 1, 0};
    const int edits = 1 + static_cast<int>(random() % 4);
    // A truncation can leave no bytes, and the modulo on the next line would then divide by zero,
    // so the loop ends early.
    for (int e = 0; e < edits && !bytes.empty(); ++e)
    {
        const size_t at = random() % bytes.size();
        switch (random() % 6)
        {
        case 0: bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
        case 1:
        {
            // Rounds down to a multiple of four, where aligned counts lie: 10 gives 8. In a stream
            // of 10 bytes that word would end at 12, so the check below skips the edit.
            const size_t word = at & ~size_t(3);
            if (word + 4 <= bytes.size())
            {
                int32_t value = interesting[random() % std::size(interesting)];
                std::memcpy(bytes.data() + word, &value, 4);
            }
            break;
        }
        case 2:
        {
            // A count a little larger than what follows.
            const size_t word = at & ~size_t(3);
            if (word + 4 <= bytes.size())
            {
                // With 40 bytes and the word at 8 the quotient is 8, and the random part makes it
                // 8 to 15. The quotient includes the count's own word, so for four-byte elements
                // even 8 is one more than the seven that follow.
                int32_t value = static_cast<int32_t>((bytes.size() - word) / 4 + random() % 8);
                std::memcpy(bytes.data() + word, &value, 4);
            }
            break;
        }
        case 3: bytes.resize(at); break;
        // Shifts what follows by one byte, so later fields are read out of step with how they were
        // written.
        case 4: bytes.insert(bytes.begin() + static_cast<ptrdiff_t>(at), static_cast<uint8_t>(random())); break;
        default: bytes[at] = static_cast<uint8_t>(random()); break;
        }
    }
    return bytes;
}

// Copies the bytes into a cache, runs the object's read pass over it and returns the position
// where the reader stopped, which callers compare with the stream's size. An array may borrow its
// bytes from an image, so the images must outlive the object.
size_t ReadInto(Object& object, const std::vector<uint8_t>& bytes, const ResourceImageGroup* images)
{
    BlockMemoryCacher cache;
    BlockCacheWriter writer;
    writer.Init(cache);
    if (!bytes.empty())
        writer.Write(bytes.data(), bytes.size());
    writer.Finish();
    BinaryReader reader(0);
    reader.GetCacheReader().Init(cache, 0, bytes.size());
    if (images)
        reader.SetResourceImages(*images);
    object.VirtualReadFields(reader);
    return reader.GetCacheReader().End();
}

// Containers can only hold what the stream had room for.
void ExpectBounded(const TransferEverything& object, size_t streamSize)
{
    EXPECT_LE(object.m_Name.size(), streamSize);
    // The factors here are the fewest stream bytes one element can take; a point is three floats.
    EXPECT_LE(object.m_Points.size() * 12, streamSize);
    EXPECT_LE(object.m_SmallBytes.size(), streamSize);
    EXPECT_LE(object.m_Bits.size(), streamSize);
    EXPECT_LE(object.m_Strings.size() * 4, streamSize);
    // A key's length word and a four-byte value; the key's text may be empty.
    EXPECT_LE(object.m_Map.size() * 8, streamSize);
    // Four bytes of time, four of label length and eight of reference.
    EXPECT_LE(object.m_Keys.size() * 16, streamSize);
    EXPECT_LE(object.m_RefList.size() * 8, streamSize);
    EXPECT_LE(object.m_Pairs.size() * 12, streamSize);
    EXPECT_LE(object.m_Blob.Size(), streamSize);
    EXPECT_LE(object.m_Typeless.size(), streamSize);
    EXPECT_LE(object.m_Samples.Size() * 4, streamSize);
}

using TransferFuzz = SerializeFuzzTest;

TEST_F(TransferFuzz, MutatedStreamsReadSafely)
{
    std::vector<std::vector<uint8_t>> seeds;
    for (int seed = 0; seed < 4; ++seed)
    {
        TransferFuzzObjectPtr source(
            Object::CreateByClassID(TransferEverything::kClassID, 0, nullptr, kCreateObjectDefault));
        static_cast<TransferEverything*>(source.get())->Fill(seed);
        seeds.push_back(WriteObject(*source));
    }

    // The fixed seed repeats the same mutations on each run, so the iteration number in a failure
    // is enough to find the case again.
    std::mt19937 random(20240611);
    for (int iteration = 0; iteration < 3000; ++iteration)
    {
        const std::vector<uint8_t> bytes = Mutate(seeds[iteration % seeds.size()], random);
        TransferFuzzObjectPtr object(
            Object::CreateByClassID(TransferEverything::kClassID, 0, nullptr, kCreateObjectDefault));
        const size_t end = ReadInto(*object, bytes, nullptr);
        ASSERT_LE(end, bytes.size()) << "iteration " << iteration;
        ExpectBounded(*static_cast<TransferEverything*>(object.get()), bytes.size());
        // The EXPECT checks above do not leave the loop by themselves; this stops at the first bad
        // iteration and names it.
        if (HasFailure())
            FAIL() << "iteration " << iteration;
    }
}

TEST_F(TransferFuzz, MutatedObjectModelClassesReadSafely)
{
    TransferFuzzObjectPtr go(Object::CreateByClassID(CLASS_GameObject, 0, nullptr, kCreateObjectDefault));
    auto* gameObject = static_cast<Velto::GameObject*>(go.get());
    for (int32_t i = 0; i < 3; ++i)
    {
        Velto::GameObject::ComponentPair entry(CLASS_Transform + i, CachedPPtr<Velto::Component>());
        // Gives -40, -42 and -44. They are stored as unresolved identifiers, so no component has
        // to exist.
        entry.second.SetUnresolvedInstanceID(-40 - 2 * i);
        gameObject->GetComponentContainerInternal().push_back(entry);
    }
    gameObject->GetNameString() = "Rider";
    gameObject->SetTagInternal(5);
    TransferFuzzObjectPtr component(Object::CreateByClassID(CLASS_Component, 0, nullptr, kCreateObjectDefault));
    static_cast<Velto::Component*>(component.get())->GetGameObjectReference().SetUnresolvedInstanceID(-40);
    TransferFuzzObjectPtr asset(Object::CreateByClassID(TransferTestAsset::kClassID, 0, nullptr, kCreateObjectDefault));
    asset->SetName("Crate");
    // Tags and layer names are set through free functions, not on the TagManager object, and
    // before the seeds are written below.
    ResetTagsAndLayers();
    AddTag(20000, "Enemy");
    AddTag(20001, "Pickup");
    SetLayerName(8, "Ground");
    TransferFuzzObjectPtr tags(Object::CreateByClassID(CLASS_TagManager, 0, nullptr, kCreateObjectDefault));

    const Object* sources[] = {go.get(), component.get(), asset.get(), tags.get()};
    std::vector<std::vector<uint8_t>> seeds;
    for (const Object* source : sources)
        seeds.push_back(WriteObject(const_cast<Object&>(*source)));

    std::mt19937 random(1103);
    for (int iteration = 0; iteration < 2000; ++iteration)
    {
        // One index picks both the seed and the class, so damaged bytes are read into the class
        // that wrote them; seeds and sources must keep the same order.
        const size_t which = static_cast<size_t>(iteration) % seeds.size();
        const std::vector<uint8_t> bytes = Mutate(seeds[which], random);
        TransferFuzzObjectPtr object(
            Object::CreateByClassID(sources[which]->GetClassID(), 0, nullptr, kCreateObjectDefault));
        ASSERT_LE(ReadInto(*object, bytes, nullptr), bytes.size()) << "iteration " << iteration;
        if (auto* read = dynamic_cast<Velto::GameObject*>(object.get()))
        {
            // A component entry takes a four-byte class ID and an eight-byte reference.
            ASSERT_LE(read->GetComponentContainerInternal().size() * 12, bytes.size());
            ASSERT_LE(read->GetNameString().size(), bytes.size());
        }
        if (dynamic_cast<NamedObject*>(object.get()))
        {
            ASSERT_LE(std::strlen(object->GetName()), bytes.size());
        }
    }
}

TEST_F(TransferFuzz, MutatedImageReferencesReadSafely)
{
    TempFolder folder;
    std::vector<uint8_t> imageBytes(64);
    for (size_t i = 0; i < imageBytes.size(); ++i)
        imageBytes[i] = static_cast<uint8_t>(i);
    WriteRawFile(folder / "data.resourceImage", imageBytes);
    ResourceImage image;
    image.Load(folder / "data.resourceImage", false);
    ResourceImage streaming;
    streaming.Load(folder / "data.streamingResourceImage", true);
    ResourceImageGroup images;
    images.images[ResourceImage::kResourceImage] = &image;
    images.images[ResourceImage::kStreamingResourceImage] = &streaming;

    // ri_size, ri_offset; an inline float array; ri_size, ri_offset of the stream.
    std::vector<uint8_t> seed;
    // Reads as 16 bytes at offset 8 of the plain image, a count of 2 with the floats 1.0 and 2.0,
    // then 100 bytes at offset 12 of the streaming image.
    for (uint32_t word : {16u, 8u, 2u, 0x3F800000u, 0x40000000u, 100u, 12u})
    {
        const size_t at = seed.size();
        seed.resize(at + 4);
        std::memcpy(seed.data() + at, &word, 4);
    }

    std::mt19937 random(7);
    for (int iteration = 0; iteration < 2000; ++iteration)
    {
        const std::vector<uint8_t> bytes = Mutate(seed, random);
        TransferFuzzObjectPtr object(
            Object::CreateByClassID(TransferImageUser::kClassID, 0, nullptr, kCreateObjectDefault));
        auto* user = static_cast<TransferImageUser*>(object.get());
        // Transfer looks at both kinds while it reads, so they have to be set before ReadInto.
        user->m_ImageForData = ResourceImage::kResourceImage;
        user->m_ImageForStream = ResourceImage::kStreamingResourceImage;
        ASSERT_LE(ReadInto(*object, bytes, &images), bytes.size());
        // A borrowed slice lies inside the image.
        if (user->m_Data.Size() > 0)
        {
            ASSERT_GE(user->m_Data.Data(), image.GetData());
            ASSERT_LE(user->m_Data.Data() + user->m_Data.Size(), image.GetData() + image.GetSize());
        }
        ASSERT_LE(user->m_Inline.size() * 4, bytes.size());
    }
}
} // namespace
