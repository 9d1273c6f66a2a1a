// Opening damaged files: seeded mutations of files the data builder wrote are
// opened from memory and every entry is read. Nothing may crash or read
// outside the file (the sanitizer tree checks), and what an accepted file
// describes must lie inside it. A fixed number of iterations, so the run is
// the same every time and short enough for the sanitizer tree.
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Tests/Serialize/SerializeFuzzTest.h"
#include "Tests/Serialize/SerializedFileTestSupport.h"
#include "Tests/Serialize/TransferTestClasses.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace
{
template <class T>
OwnedObject SerializedFileFuzzMake()
{
    return OwnedObject(Object::CreateByClassID(T::kClassID, 0, nullptr, kCreateObjectDefault));
}

std::vector<std::vector<uint8_t>> BuildSeeds()
{
    OwnedObject gameObject = SerializedFileFuzzMake<Velto::GameObject>();
    OwnedObject component = SerializedFileFuzzMake<Velto::Component>();
    OwnedObject everything = SerializedFileFuzzMake<TransferEverything>();
    OwnedObject asset = SerializedFileFuzzMake<TransferTestAsset>();
    OwnedObject enabled = SerializedFileFuzzMake<TransferEnabledOnly>();

    auto* go = static_cast<Velto::GameObject*>(gameObject.get());
    go->GetNameString() = "Rider";
    Velto::GameObject::ComponentPair pair(CLASS_Component, CachedPPtr<Velto::Component>());
    pair.second.SetUnresolvedInstanceID(component->GetInstanceID());
    go->GetComponentContainerInternal().push_back(pair);
    auto* owned = static_cast<Velto::Component*>(component.get());
    owned->GetGameObjectReference().SetUnresolvedInstanceID(go->GetInstanceID());
    static_cast<TransferEverything*>(everything.get())->Fill(5);
    static_cast<TransferEverything*>(everything.get())->m_Ref = PPtr<Object>(asset->GetInstanceID());
    asset->SetName("Crate");

    BuildObjectTable table;
    SerializedFileWriter shared("sharedassets0.assets", &table);
    SerializedFileWriter level("level0", &table);
    shared.AddObject(*asset, 3);
    level.AddObject(*gameObject);
    level.AddObject(*component);
    level.AddObject(*everything);
    level.AddObject(*enabled, 40);

    std::vector<std::vector<uint8_t>> seeds;
    SerializedFileLayout layout = level.BuildLayout();
    seeds.push_back(ComposeSerializedFile(layout));
    seeds.push_back(shared.WriteToMemory());
    // The same objects with the metadata at the end, long path identifiers, and in the other byte order.
    layout.version = 7;
    layout.longPathIDs = 1;
    seeds.push_back(ComposeSerializedFile(layout));
    layout.version = 9;
    layout.endianness = 1;
    layout.trailingText = "trailing";
    seeds.push_back(ComposeSerializedFile(layout));
    return seeds;
}

std::vector<uint8_t> SerializedFileFuzzMutate(std::vector<uint8_t> bytes, std::mt19937& random)
{
    const uint32_t interesting[] = {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0x40000000u, 0x10000u, 255, 20, 9, 1, 0};
    const int edits = 1 + static_cast<int>(random() % 3);
    for (int e = 0; e < edits && !bytes.empty(); ++e)
    {
        const size_t at = random() % bytes.size();
        switch (random() % 7)
        {
        case 0: bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
        case 1:
        {
            // A word anywhere, or one of the header and the metadata, in either byte order.
            const size_t word = random() % 2 ? at & ~size_t(3) : (at % 96) & ~size_t(3);
            if (word + 4 <= bytes.size())
            {
                uint32_t value = interesting[random() % std::size(interesting)];
                if (random() % 2)
                    value = __builtin_bswap32(value);
                std::memcpy(bytes.data() + word, &value, 4);
            }
            break;
        }
        case 2:
        {
            // A header size or offset a little off what the file holds.
            const size_t word = (at % 16) & ~size_t(3);
            if (word + 4 <= bytes.size())
            {
                const uint32_t value = __builtin_bswap32(static_cast<uint32_t>(bytes.size() + random() % 9 - 4));
                std::memcpy(bytes.data() + word, &value, 4);
            }
            break;
        }
        case 3: bytes.resize(at); break;
        case 4: bytes.insert(bytes.begin() + static_cast<ptrdiff_t>(at), static_cast<uint8_t>(random())); break;
        case 5:
            // A text's NUL removed, or one added.
            bytes[at] = bytes[at] == 0 ? static_cast<uint8_t>('x') : 0;
            break;
        default: bytes[at] = static_cast<uint8_t>(random()); break;
        }
    }
    return bytes;
}

using SerializedFileFuzz = SerializeFuzzTest;

TEST_F(SerializedFileFuzz, MutatedFilesOpenAndReadSafely)
{
    const std::vector<std::vector<uint8_t>> seeds = BuildSeeds();
    // Every seed opens untouched, so the mutations start from files that parse.
    for (const std::vector<uint8_t>& seed : seeds)
    {
        MemoryBlocks blocks(seed);
        SerializedFile file;
        ASSERT_TRUE(file.OpenFromMemory(blocks.Blocks(), seed.size(), 0, 0));
        ASSERT_FALSE(file.GetObjects().empty());
    }

    std::mt19937 random(7019);
    int opened = 0;
    for (int iteration = 0; iteration < 20000; ++iteration)
    {
        const std::vector<uint8_t>& seed = seeds[static_cast<size_t>(iteration) % seeds.size()];
        // Sometimes the file sits behind a base offset, as in a web stream.
        const size_t baseOffset = iteration % 5 == 0 ? 4 * (1 + random() % 4) : 0;
        const std::vector<uint8_t> mutated = SerializedFileFuzzMutate(seed, random);
        std::vector<uint8_t> memory(baseOffset + mutated.size(), 0xA5);
        std::copy(mutated.begin(), mutated.end(), memory.begin() + static_cast<ptrdiff_t>(baseOffset));
        MemoryBlocks blocks(memory);

        SerializedFile file;
        const uint32_t options = iteration % 7 == 0 ? uint32_t(kSerializedFileBuiltinResources) : 0u;
        if (!file.OpenFromMemory(blocks.Blocks(), memory.size(), baseOffset, options))
            continue;
        ++opened;

        // What an accepted file describes lies inside it, in bisection order.
        const size_t fileSize = memory.size() - baseOffset;
        const SerializedFile::ObjectTable entries = file.GetObjects();
        for (size_t i = 0; i < entries.size(); ++i)
        {
            const SerializedFile::ObjectInfo& info = entries[i];
            ASSERT_GE(info.byteStart, 0) << "iteration " << iteration;
            ASSERT_GE(info.byteSize, 0) << "iteration " << iteration;
            ASSERT_LE(size_t(info.byteStart) + size_t(info.byteSize), fileSize) << "iteration " << iteration;
            ASSERT_TRUE(i == 0 || info.pathID > entries[i - 1].pathID) << "iteration " << iteration;
        }
        ASSERT_LE(file.GetExternalRefs().size(), fileSize) << "iteration " << iteration;

        // Every entry, destroyed ones and classes that cannot be produced included.
        for (const SerializedFile::ObjectInfo& info : entries)
        {
            const ClassRecord* record = Object::FindClassRecord(info.classID);
            const bool producible = !info.isDestroyed && record && !record->isAbstract;
            Object* object = nullptr;
            file.ReadObject(info.pathID, 0, kCreateObjectDefault, true, object);
            OwnedObject owned(object);
            ASSERT_EQ(object != nullptr, producible) << "iteration " << iteration << " class " << info.classID;
            if (auto* named = dynamic_cast<NamedObject*>(object))
            {
                ASSERT_LE(std::strlen(named->GetName()), fileSize) << "iteration " << iteration;
            }
        }
        ResetTagsAndLayers();
    }
    // The mutations must not all be refused at the header, or the reading side went untested.
    EXPECT_GT(opened, 2000);
}
} // namespace
