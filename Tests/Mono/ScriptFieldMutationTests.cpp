// Damaged script data: a level written by the data builder, holding a script
// component whose fields cover every kind of count (strings, plain,
// nested-class and reference arrays, a list), is damaged in a fixed set of
// ways (every truncation of the component, then seeded byte flips and huge
// or negative words in place of its script fields) and loaded each time as a
// level is. No read may crash or make an array longer than the data could
// hold; a cut-off component keeps what the constructor gave every field it
// did not reach.

#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Mono/ScriptFieldTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/ScriptData.h"
#include "Tools/DataBuilder/SerializedFileLayout.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

using Velto::GameObject;

namespace
{
constexpr uint32_t kSeed = 0x5eed7;
constexpr int kFlipIterations = 200;
constexpr int kWordIterations = 200;
// A fieldless element stores nothing; its count is capped instead.
constexpr int32_t kMaxEmptyElementCount = 1048576;
// The native part of the component as the builder writes it: its game
// object, enabled flag, script and empty name.
constexpr size_t kBuiltNativePartSize = 24;

struct Outcome
{
    bool bound = false;
    std::string states;
    int32_t largestLength = 0;
    int32_t empties = 0;
    int errors = 0;
};

class ScriptFieldMutationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(StartScriptFieldEngine(), nullptr);
        ScriptAssetDescription description;
        description.name = description.className = "MutationTarget";
        description.assemblyName = "VeltoTestScripts.dll";
        MonoScript* script = CreateScriptAsset(description);
        SerializedFileWriter writer("level");
        ASSERT_TRUE(writer.AddObject(*script, 1));
        // The game object (2), its Transform (3) and the component (4).
        std::vector<Object*> made;
        ASSERT_TRUE(AddScriptedGameObject(writer, "Damaged", *script, made));
        auto* behaviour = static_cast<MonoBehaviour*>(made.back());
        ASSERT_NE(behaviour->GetInstance(), nullptr);
        CallInstanceMethod(behaviour->GetInstance(), "SetWrittenValues");
        m_Layout = writer.BuildLayout();
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            Object::Destroy(*it);
        Object::Destroy(script);
        for (size_t i = 0; i < m_Layout.objects.size(); ++i)
            if (m_Layout.objects[i].classID == CLASS_MonoBehaviour)
                m_Behaviour = i;
        ASSERT_GT(Original().size(), kBuiltNativePartSize);
        m_Manager = std::make_unique<PathNamePersistentManager>(0, 2);
    }
    void TearDown() override { m_Manager.reset(); }

    const std::vector<uint8_t>& Original() const { return m_Layout.objects[m_Behaviour].bytes; }

    // The level with the component's bytes replaced, loaded and integrated.
    Outcome Load(const std::vector<uint8_t>& bytes)
    {
        SerializedFileLayout layout = m_Layout;
        layout.objects[m_Behaviour].bytes = bytes;
        const std::string path = m_Folder / FormatString("level%d", m_Loads++);
        {
            const std::vector<uint8_t> file = ComposeSerializedFile(layout);
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        }
        LogCapture log;
        m_Manager->LoadObjectsThreaded(path, nullptr, nullptr, -1, false);
        m_Manager->IntegrateAllLoadedObjects();
        Outcome outcome;
        auto* behaviour =
            dynamic_cast<MonoBehaviour*>(Object::LookupInstanceID(m_Manager->GetInstanceIDForFileObject(path, 4)));
        if (MonoObject* instance = behaviour ? behaviour->GetInstance() : nullptr)
        {
            outcome.bound = true;
            outcome.states =
                ScriptingStringToStdString(reinterpret_cast<MonoString*>(CallInstanceMethod(instance, "FieldStates")));
            outcome.largestLength =
                *static_cast<int32_t*>(mono_object_unbox(CallInstanceMethod(instance, "LargestLength")));
            outcome.empties = GetScriptingArrayLengthOrZero(GetArrayField(instance, "empties"));
        }
        outcome.errors = log.Count("could not be read: the data is damaged");
        // The game object takes its components along.
        DestroyTestObjects(
            {m_Manager->GetInstanceIDForFileObject(path, 1), m_Manager->GetInstanceIDForFileObject(path, 2)});
        m_Manager->UnloadFile(path);
        return outcome;
    }

    // Neither crashed nor allocated beyond what the bytes can hold.
    void ExpectBounded(const Outcome& outcome, size_t size)
    {
        EXPECT_LE(outcome.largestLength, static_cast<int32_t>(size));
        EXPECT_LE(outcome.empties, kMaxEmptyElementCount);
        EXPECT_LE(outcome.errors, 1);
    }

    TempFolder m_Folder;
    SerializedFileLayout m_Layout;
    size_t m_Behaviour = 0;
    std::unique_ptr<PathNamePersistentManager> m_Manager;
    int m_Loads = 0;
};

TEST_F(ScriptFieldMutationTest, UndamagedDataReadsBackWhatWasWritten)
{
    const Outcome outcome = Load(Original());
    ASSERT_TRUE(outcome.bound);
    EXPECT_EQ(outcome.states, std::string(outcome.states.size(), 'R'));
    EXPECT_EQ(outcome.states.size(), 12u);
    EXPECT_EQ(outcome.errors, 0);
}

// What was read before the cut, then nothing but initial values; only a
// nested-class array or a nested object (fields 5 and 8) may be caught half
// read, as its elements or fields are stored one by one.
bool IsReadUpToACut(const std::string& states)
{
    const size_t cut = states.find_first_not_of('R');
    if (cut == std::string::npos)
        return false;
    const bool halfRead = states[cut] == '?' && (cut == 4 || cut == 7);
    return (states[cut] == 'I' || halfRead) && states.find_first_not_of('I', cut + 1) == std::string::npos;
}

// Cut anywhere in the script fields; one error names the component.
TEST_F(ScriptFieldMutationTest, EveryTruncationKeepsInitialValuesAfterTheCut)
{
    const std::vector<uint8_t>& original = Original();
    for (size_t size = kBuiltNativePartSize; size < original.size(); ++size)
    {
        SCOPED_TRACE(FormatString("cut to %zu of %zu bytes", size, original.size()));
        const Outcome outcome = Load(std::vector<uint8_t>(original.begin(), original.begin() + size));
        ASSERT_TRUE(outcome.bound);
        EXPECT_TRUE(IsReadUpToACut(outcome.states)) << outcome.states;
        EXPECT_EQ(outcome.errors, 1);
        ExpectBounded(outcome, size);
    }
}

TEST_F(ScriptFieldMutationTest, FlippedBytesAndHugeOrNegativeCountsNeverCrashOrOverAllocate)
{
    std::mt19937 random(kSeed);
    const std::vector<uint8_t>& original = Original();
    const size_t fields = original.size() - kBuiltNativePartSize;
    for (int i = 0; i < kFlipIterations; ++i)
    {
        std::vector<uint8_t> bytes = original;
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int f = 0; f < flips; ++f)
            bytes[kBuiltNativePartSize + random() % fields] ^= static_cast<uint8_t>(1u << (random() % 8));
        SCOPED_TRACE(FormatString("flip round %d", i));
        ExpectBounded(Load(bytes), bytes.size());
    }
    const int32_t words[] = {
        std::numeric_limits<int32_t>::max(), 0x40000000, 0x01000000, kMaxEmptyElementCount + 1, 100000, -1, -100,
        std::numeric_limits<int32_t>::min()};
    for (int i = 0; i < kWordIterations; ++i)
    {
        std::vector<uint8_t> bytes = original;
        const size_t offset = kBuiltNativePartSize + 4 * (random() % (fields / 4));
        const int32_t word = words[random() % std::size(words)];
        std::memcpy(&bytes[offset], &word, 4);
        SCOPED_TRACE(FormatString("word %d at %zu", word, offset));
        ExpectBounded(Load(bytes), bytes.size());
    }
}
} // namespace
