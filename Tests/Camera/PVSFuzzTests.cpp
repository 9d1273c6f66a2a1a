// Seeded random-mutation drivers with a fixed iteration count: visibility
// streams and stored scenes with bytes flipped, changed, cut or grown, read
// and queried. They assert that nothing reads outside its memory (run under
// the address sanitizer) and that whatever decodes answers in range.

#include "Tests/Camera/CullingTestSupport.h"
#include "Tests/Camera/PVSEncoder.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/ObjectStream.h"

#include <random>

namespace camera_tests
{
namespace
{
// Works on its own copy, so the caller's seed bytes stay as they were. One to four edits are made,
// fewer if a cut empties the buffer: the loop then stops, because the next position is taken
// modulo the size.
std::vector<uint8_t> Mutate(std::vector<uint8_t> bytes, std::mt19937& random)
{
    const int edits = 1 + int(random() % 4);
    for (int i = 0; i < edits && !bytes.empty(); ++i)
    {
        const size_t at = random() % bytes.size();
        switch (random() % 4)
        {
        case 0: bytes[at] ^= uint8_t(1u << (random() % 8)); break;
        case 1: bytes[at] = uint8_t(random()); break;
        // Keeps only the bytes before the chosen position. That position is always below the size,
        // so a cut drops at least one byte, and a cut at 0 drops them all.
        case 2: bytes.resize(at); break;
        default: bytes.insert(bytes.begin() + std::ptrdiff_t(at), uint8_t(random())); break;
        }
    }
    return bytes;
}

// A valid stream for both fuzz tests to damage: five object columns by three cell rows, plus one
// object and one cell marked -1. Its trees split on all three axes between them. For example, (5,
// 5, 0) goes right at x = 0, then up at y = 0, and lands in cell 2.
PVSStreamLayout Seed()
{
    PVSStreamLayout layout;
    layout.width = 5;
    layout.height = 3;
    layout.cells = {0, 1, 2, -1};
    layout.objects = {0, 1, 2, 3, 4, -1};
    layout.ids = {0, 1, 2, 3, 4, 5};
    layout.visible = {{0, 0}, {1, 0}, {2, 1}, {4, 2}, {3, 1}};
    layout.cellTree = {PVSTreeEntry::Split(1, 2, 0, 0.0f), PVSTreeEntry::Leaf(0), PVSTreeEntry::Split(3, 4, 1, 0.0f),
                       PVSTreeEntry::Leaf(1), PVSTreeEntry::Leaf(2)};
    layout.targetTree = {PVSTreeEntry::Split(1, 2, 0, 0.0f), PVSTreeEntry::Leaf(0), PVSTreeEntry::Split(3, 4, 2, 1.0f),
                         PVSTreeEntry::Leaf(2), PVSTreeEntry::Leaf(4)};
    return layout;
}

TEST(PVSFuzz, MutatedStreamsDecodeOrAreRefusedAndAnswerQueriesInRange)
{
    std::mt19937 random(20261214u);
    const std::vector<uint8_t> seed = Seed().Encode();
    std::uniform_real_distribution<float> coordinate(-12.0f, 12.0f);
    int decoded = 0;
    for (int iteration = 0; iteration < 3000; ++iteration)
    {
        // Each round starts again from the intact seed, so damage never piles up beyond four
        // edits.
        const std::vector<uint8_t> bytes = Mutate(seed, random);
        PVSDataPtr pvs = DecodePVSData(bytes.data(), bytes.size());
        if (!pvs)
            continue;
        ++decoded;
        std::vector<uint32_t> ids(pvs->idCount);
        for (int query = 0; query < 8; ++query)
        {
            const Vector3f p(coordinate(random), coordinate(random), coordinate(random));
            // The first query asks for cell -1, which stands for outside; the others use whatever
            // cell the damaged tree gives.
            const int32_t cell = query == 0 ? -1 : pvs->FindCell(p);
            const size_t count = pvs->CountVisibleObjects(cell);
            // This has to stop the test, not just report: the next call writes through a bare
            // pointer with no length.
            ASSERT_LE(count, ids.size());
            ASSERT_EQ(pvs->GetVisibleObjects(cell, ids.data()), count);
            const Vector3f extent(1.0f, 1.0f, 1.0f);
            pvs->IsBoxVisible(cell, p - extent, p + extent);
            // Object numbers run from -1 to 6, one past each end of the seed's six objects.
            pvs->IsVisible(int32_t(random() % 8) - 1, cell);
        }
    }
    // The mutations must leave some streams readable, or the queries go untested.
    EXPECT_GT(decoded, 50);
}

TEST_F(CullingTest, MutatedStoredScenesLoadAndCullSafely)
{
    for (int i = 0; i < 3; ++i)
    {
        TestRenderer& r = MakeRenderer("s");
        scene->GetPVSObjectsArray().push_back(PPtr<PVSRendererReference>(r.GetInstanceID()));
    }
    scene->SetPVSData(Seed().Encode());
    const std::vector<uint8_t> stored = WriteObject(*scene);
    std::mt19937 random(7u);
    LogCapture quiet;
    Culler culler;
    VisibleNodeList out;
    for (int iteration = 0; iteration < 1000; ++iteration)
    {
        auto* read = static_cast<Velto::Scene*>(Object::CreateByClassID(CLASS_Scene, 0, nullptr, kCreateObjectDefault));
        // Round 0 reads the bytes unchanged, which proves that the stored form is readable before
        // damaged copies are tried.
        ReadObject(*read, iteration == 0 ? stored : Mutate(stored, random));
        ManagerTable::Set(kScene, read);
        read->AfterLoad(kAfterLoadFromFile);
        if (iteration == 0)
        {
            EXPECT_EQ(read->GetPVSData(), scene->GetPVSData());
            EXPECT_TRUE(read->GetPVSDecoder());
        }
        CullWith(culler, out, ~0u, nullptr, 0, true, Vector3f(-5, 0, 0));
        CullWith(culler, out, ~0u, nullptr, 0, true, Vector3f(5, 5, 0));
        // The slot is emptied before the scene is destroyed, so nothing can reach a dead scene
        // through it.
        ManagerTable::Set(kScene, nullptr);
        Object::Destroy(read);
    }
    // The loop leaves the slot null; the fixture's own scene goes back before teardown.
    ManagerTable::Set(kScene, scene);
}
} // namespace
} // namespace camera_tests
