// Class tests and reference resolution against their raw baselines, measured
// in the same run; compare the rows as ratios:
//   BM_IsDerivedFromClassID / BM_RawBitTest             (class test over the registry's matrix)
//   BM_ObjectIsDerivedFrom  / BM_RawBitTestOfObjectClass (class test of an object; the baseline reads
//                             the class identifier from an array instead of the object)
//   BM_ObjectIsDerivedFrom  / BM_RawBitTestOfVirtualClassID (the same, baseline asking GetClassID)
//   BM_PPtrGet              / BM_DenseHashMapFind        (resolution over 100,000 live identifiers)
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/BaseClasses/CoreRegistration.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Utilities/LogAssert.h"

#include <benchmark/benchmark.h>
#include <sparsehash/dense_hash_map>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
constexpr int kQueries = 4096;
constexpr int kLiveObjects = 100000;

// `derived`, `base` and `objects` run in parallel: index i of the three makes up one query, and
// each holds kQueries entries.
struct ClassTestData
{
    std::vector<uint32_t> rawBits; // a copy of the derived-from matrix, side 200
    std::vector<int32_t> derived, base;
    std::vector<Object*> objects; // objects of the classes in `derived`
};

// Both data builders call this, as a benchmark filter can make either of them the first to run;
// the static keeps the registration to a single pass.
void InitializeEngineClasses()
{
    static const bool initialized = [] {
        SetMainThreadID();
        RegisterCoreClasses();
        RegisterAllEngineClasses();
        Object::RunClassInitializers();
        return true;
    }();
    (void)initialized;
}

const ClassTestData& GetClassTestData()
{
    static const ClassTestData data = [] {
        InitializeEngineClasses();
        ClassTestData d;
        constexpr uint32_t side = kMaxEngineClassID;
        // Rounded up to whole words: a side of 200 gives 40,000 bits in 1,250 words.
        d.rawBits.assign((side * side + 31) / 32, 0u);
        // Fills the copy by asking the engine about each pair, with the derived class as the row
        // and the base as the column. RawBitTest relies on this layout.
        for (uint32_t k = 0; k < side; ++k)
            for (uint32_t l = 0; l < side; ++l)
                if (Object::IsDerivedFromClassID(static_cast<int32_t>(k), static_cast<int32_t>(l)))
                    d.rawBits[(k * side + l) >> 5] |= 1u << ((k * side + l) & 31);

        std::vector<int32_t> all, concrete;
        // `all` supplies the base classes, while `concrete` supplies the derived ones, because an
        // object is created from each class drawn from it.
        Object::CollectDerivedClassIDs(CLASS_Object, all, false);
        Object::CollectDerivedClassIDs(CLASS_Object, concrete, true);
        // The fixed seed draws the same sequence on each run, so rows from separate runs answer
        // the same queries as long as the class lists are the same.
        std::mt19937 random(7);
        for (int i = 0; i < kQueries; ++i)
        {
            d.derived.push_back(concrete[random() % concrete.size()]);
            d.base.push_back(all[random() % all.size()]);
            // The objects are not deleted here: the static data keeps their pointers for the later
            // benchmarks.
            d.objects.push_back(Object::CreateByClassID(d.derived.back(), 0, nullptr, kCreateObjectDefault));
        }
        return d;
    }();
    return data;
}

// Both identifiers must lie in 0 to kMaxEngineClassID - 1, as nothing is checked: a larger base
// would read a bit of the next row. With a side of 200, derived 4 and base 8 give bit 808, which
// is word 25, bit 8.
inline bool RawBitTest(const uint32_t* bits, int32_t derived, int32_t base)
{
    const uint32_t bit = static_cast<uint32_t>(derived) * kMaxEngineClassID + static_cast<uint32_t>(base);
    return ((bits[bit >> 5] >> (bit & 31u)) & 1u) != 0;
}

void BM_RawBitTest(benchmark::State& state)
{
    const ClassTestData& d = GetClassTestData();
    const uint32_t* bits = d.rawBits.data();
    for (auto _ : state)
    {
        // Summing the answers makes each test count towards a result, which DoNotOptimize then
        // keeps alive.
        int hits = 0;
        for (int i = 0; i < kQueries; ++i)
            hits += RawBitTest(bits, d.derived[i], d.base[i]);
        benchmark::DoNotOptimize(hits);
    }
    // Counts single tests, not passes over the queries, so the rows compare per test.
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_RawBitTest);

void BM_IsDerivedFromClassID(benchmark::State& state)
{
    const ClassTestData& d = GetClassTestData();
    for (auto _ : state)
    {
        int hits = 0;
        for (int i = 0; i < kQueries; ++i)
            hits += Object::IsDerivedFromClassID(d.derived[i], d.base[i]);
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_IsDerivedFromClassID);

void BM_RawBitTestOfObjectClass(benchmark::State& state)
{
    const ClassTestData& d = GetClassTestData();
    const uint32_t* bits = d.rawBits.data();
    // The class identifier read from beside each object, as a class test needs it.
    std::vector<std::pair<const Object*, int32_t>> objects;
    // The identifier is copied next to the pointer, so the timed loop never follows the pointer
    // into the object.
    for (int i = 0; i < kQueries; ++i)
        objects.emplace_back(d.objects[i], d.derived[i]);
    for (auto _ : state)
    {
        int hits = 0;
        for (int i = 0; i < kQueries; ++i)
            hits += RawBitTest(bits, objects[i].second, d.base[i]);
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_RawBitTestOfObjectClass);

// The usual way to get an object's class: its virtual GetClassID.
void BM_RawBitTestOfVirtualClassID(benchmark::State& state)
{
    const ClassTestData& d = GetClassTestData();
    const uint32_t* bits = d.rawBits.data();
    for (auto _ : state)
    {
        int hits = 0;
        // Unlike the row above, this one has to load each object and make a virtual call before it
        // can test the bit.
        for (int i = 0; i < kQueries; ++i)
            hits += RawBitTest(bits, d.objects[i]->GetClassID(), d.base[i]);
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_RawBitTestOfVirtualClassID);

void BM_ObjectIsDerivedFrom(benchmark::State& state)
{
    const ClassTestData& d = GetClassTestData();
    for (auto _ : state)
    {
        int hits = 0;
        for (int i = 0; i < kQueries; ++i)
            hits += Object::IsDerivedFrom(d.objects[i], d.base[i]);
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_ObjectIsDerivedFrom);

struct ResolutionData
{
    std::vector<int32_t> queries; // every live identifier once, shuffled
    // Sized for 131,072 entries, above the 100,000 that are inserted, so the table need not grow
    // while it is filled.
    google::dense_hash_map<int32_t, Object*> baseline{0x20000};
};

const ResolutionData& GetResolutionData()
{
    static const ResolutionData data = [] {
        InitializeEngineClasses();
        ResolutionData d;
        // dense_hash_map needs its empty key before the first insert, and neither reserved key may
        // be inserted, so no instance identifier may be -1 or -2.
        d.baseline.set_empty_key(-1);
        d.baseline.set_deleted_key(-2);
        // A minimum load of zero keeps the table from shrinking.
        d.baseline.min_load_factor(0.0f);
        for (int i = 0; i < kLiveObjects; ++i)
        {
            // Odd i makes a light and even i a mesh, 50,000 of each, so the resolved objects are
            // of two classes.
            Object* object =
                Object::CreateByClassID(i % 2 ? CLASS_Light : CLASS_Mesh, 0, nullptr, kCreateObjectDefault);
            d.queries.push_back(object->GetInstanceID());
            d.baseline.insert({object->GetInstanceID(), object});
        }
        // Without the shuffle the lookups would follow creation order, which could favour caches
        // and neighbouring table slots.
        std::shuffle(d.queries.begin(), d.queries.end(), std::mt19937(11));
        return d;
    }();
    return data;
}

void BM_DenseHashMapFind(benchmark::State& state)
{
    const ResolutionData& d = GetResolutionData();
    for (auto _ : state)
    {
        for (int32_t instanceID : d.queries)
        {
            auto found = d.baseline.find(instanceID);
            // The identifiers queried are the ones inserted, so each lookup hits; the end test
            // stays because a real resolution has to handle a miss.
            Object* object = found == d.baseline.end() ? nullptr : found->second;
            benchmark::DoNotOptimize(object);
        }
    }
    state.SetItemsProcessed(state.iterations() * kLiveObjects);
}
BENCHMARK(BM_DenseHashMapFind);

void BM_PPtrGet(benchmark::State& state)
{
    const ResolutionData& d = GetResolutionData();
    for (auto _ : state)
    {
        for (int32_t instanceID : d.queries)
        {
            // The reference is built from the bare identifier each time, so its construction is
            // part of the measured cost.
            Object* object = PPtr<Object>(instanceID).Get();
            benchmark::DoNotOptimize(object);
        }
    }
    state.SetItemsProcessed(state.iterations() * kLiveObjects);
}
BENCHMARK(BM_PPtrGet);

// With the class check of a typed reference.
void BM_TypedPPtrGet(benchmark::State& state)
{
    // Uses the same identifiers in the same order as BM_PPtrGet, so the two rows differ only by
    // the type of the reference.
    const ResolutionData& d = GetResolutionData();
    for (auto _ : state)
    {
        for (int32_t instanceID : d.queries)
        {
            EditorExtension* object = PPtr<EditorExtension>(instanceID).Get();
            benchmark::DoNotOptimize(object);
        }
    }
    state.SetItemsProcessed(state.iterations() * kLiveObjects);
}
BENCHMARK(BM_TypedPPtrGet);
} // namespace

BENCHMARK_MAIN();
