// The read pass against a plain copy of the same bytes, measured in the same
// run; compare the rows as ratios:
//   BM_ReadSmallRecords      / BM_MemcpySmallRecordBytes  (100,000 records of 48 bytes through the
//                              read pass over a file-sized block cache, and over the 256-byte blocks
//                              that cloning uses, against one memcpy of all their bytes)
//   BM_ReadSmallObjects      / BM_MemcpySmallRecordBytes  (the same through 100,000 engine objects'
//                              VirtualReadFields, one reader per object as files and clones do)
//   BM_ReadLargeByteArray    / BM_MemcpyLargeByteArray    (one 4 MB byte array, as a vector and as a
//                              raw block into a GrowableArray)
#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/BaseClasses/CoreRegistration.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/Serialize/BlockMemoryCacher.h"
#include "Runtime/Serialize/FileCache.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
// Times deserialization against memcpy over two fixed inputs, a stream of small records and one
// large byte array. Each input is built once, on first use, by a BinaryWriter into a block cache,
// and a flat copy of the bytes is kept for the baselines. The read benchmarks set a BinaryReader
// over a cache and run the same Transfer code that wrote the data, so layout and reading stay in
// step. Inputs are fetched before the timed loops, and every row shares them, so nothing may
// modify them.
constexpr int kRecordCount = 100000;
constexpr size_t kLargeArrayBytes = 4 * 1024 * 1024;

// 12 + 16 + 4 + 4 + 8 + 1 (+3 padding) = 48 bytes in the stream.
struct SmallRecord
{
    Vector3f position;
    Quaternionf rotation;
    float mass = 0;
    int32_t layer = 0;
    PPtr<Object> target;
    uint8_t enabled = 0;
    VELTO_DECLARE_SERIALIZE(SmallRecord)
};

// One template serves both writing and reading, so the order of these calls is the stream layout.
// Reordering or adding a field changes the record size and every figure derived from it.
template <class TransferFunction>
void SmallRecord::Transfer(TransferFunction& transfer)
{
    TRANSFER(position);
    TRANSFER(rotation);
    TRANSFER(mass);
    TRANSFER(layer);
    TRANSFER(target);
    TRANSFER(enabled);
    // The fields end at byte 45 and this pads to 48. Equal record sizes are what let
    // GetRecordStream divide the total by the count.
    transfer.Align();
}

// Wraps the record in an engine object, so the same bytes can also be read through the virtual
// call.
class BenchmarkRecordObject : public EditorExtension
{
    VELTO_DECLARE_CLASS_WITH_ID(BenchmarkRecordObject, EditorExtension, 199, false)
    VELTO_DECLARE_TRANSFER(BenchmarkRecordObject)
public:
    BenchmarkRecordObject(BaseAllocator* allocator, int32_t mode) : EditorExtension(allocator, mode) {}
    SmallRecord m_Record;
};

VELTO_IMPLEMENT_CLASS(BenchmarkRecordObject)
VELTO_IMPLEMENT_TRANSFER(BenchmarkRecordObject)

template <class TransferFunction>
void BenchmarkRecordObject::Transfer(TransferFunction& transfer)
{
    // Only the record is transferred, with no base class fields. The stream holds bare records, so
    // anything extra read here would shift every object after the first.
    m_Record.Transfer(transfer);
}

void InitializeEngineClasses()
{
    // The static runs the setup once, although the benchmark library may call a benchmark function
    // several times. The local class is declared after the engine's classes and before the
    // initializers run.
    static const bool initialized = [] {
        SetMainThreadID();
        RegisterCoreClasses();
        RegisterAllEngineClasses();
        BenchmarkRecordObject::DeclareClass();
        Object::RunClassInitializers();
        return true;
    }();
    (void)initialized;
}

// The stream of kRecordCount records, in both caches and as one flat buffer.
struct RecordStream
{
    std::vector<uint8_t> flat;
    BlockMemoryCacher blockCache;
    // Owns the blocks; fileBlockPointers lists the same blocks in the form the cache constructor
    // takes. fileCache is declared after both, so it is destroyed before them.
    std::vector<std::unique_ptr<uint8_t[]>> fileBlocks;
    std::vector<uint8_t*> fileBlockPointers;
    std::unique_ptr<MemoryCacherReadBlocks> fileCache;
    size_t recordBytes = 0;
};

const RecordStream& GetRecordStream()
{
    static const std::unique_ptr<RecordStream> stream = [] {
        auto s = std::make_unique<RecordStream>();
        BinaryWriter writer(0, -2);
        writer.GetCacheWriter().Init(s->blockCache);
        for (int i = 0; i < kRecordCount; ++i)
        {
            SmallRecord record;
            record.position = Vector3f(static_cast<float>(i), 1, 2);
            record.rotation = Quaternionf(0, 0, 0, 1);
            record.mass = 1.5f;
            record.layer = i & 31;
            // Gives each record a different reference: 0 for the first, -6 for record 3, down to
            // -199998 for the last.
            record.target = PPtr<Object>(-2 * i);
            record.enabled = 1;
            writer.Transfer(record, "record");
        }
        // The writer is finished before the size is taken and the bytes are read back, so the flat
        // copy covers the whole stream.
        writer.GetCacheWriter().Finish();
        s->flat.resize(s->blockCache.GetSize());
        s->blockCache.ReadDirect(s->flat.data(), 0, s->flat.size());
        // 4,800,000 bytes over 100,000 records gives 48.
        s->recordBytes = s->flat.size() / kRecordCount;

        const size_t blockSize = MemoryCacherReadBlocks::kBlockSize;
        // Cuts the flat stream into full-sized blocks. The last may be filled only in part, its
        // tail left uninitialized, which is why the cache is given the stream's true length.
        for (size_t at = 0; at < s->flat.size(); at += blockSize)
        {
            s->fileBlocks.emplace_back(new uint8_t[blockSize]);
            std::memcpy(s->fileBlocks.back().get(), s->flat.data() + at, std::min(blockSize, s->flat.size() - at));
            s->fileBlockPointers.push_back(s->fileBlocks.back().get());
        }
        s->fileCache = std::make_unique<MemoryCacherReadBlocks>(s->fileBlockPointers.data(), s->flat.size());
        return s;
    }();
    return *stream;
}

void BM_MemcpySmallRecordBytes(benchmark::State& state)
{
    const RecordStream& stream = GetRecordStream();
    std::vector<uint8_t> destination(stream.flat.size());
    for (auto _ : state)
    {
        std::memcpy(destination.data(), stream.flat.data(), stream.flat.size());
        // Together with the clobber below, this makes the copied bytes count as used; otherwise
        // the compiler could drop the memcpy.
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRecordCount);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.flat.size()));
}
BENCHMARK(BM_MemcpySmallRecordBytes);

// Arg 0: the file-sized blocks of a memory-held file; 1: the 256-byte blocks of cloning.
void BM_ReadSmallRecords(benchmark::State& state)
{
    const RecordStream& stream = GetRecordStream();
    // The cast to the base gives both branches a common type. The const_cast is needed because the
    // shared stream is const while Init takes a mutable cache.
    CacheBase& cache = state.range(0) == 0 ? static_cast<CacheBase&>(*stream.fileCache)
                                           : const_cast<BlockMemoryCacher&>(stream.blockCache);
    // Allocated once and overwritten on each pass, so the timing covers reading and not
    // allocation.
    std::vector<SmallRecord> records(kRecordCount);
    for (auto _ : state)
    {
        BinaryReader reader(0);
        reader.GetCacheReader().Init(cache, 0, stream.flat.size());
        for (SmallRecord& record : records)
            reader.Transfer(record, "record");
        benchmark::DoNotOptimize(reader.GetCacheReader().End());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRecordCount);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.flat.size()));
}
BENCHMARK(BM_ReadSmallRecords)->Arg(0)->Arg(1);

void BM_ReadSmallObjects(benchmark::State& state)
{
    InitializeEngineClasses();
    const RecordStream& stream = GetRecordStream();
    std::vector<Object*> objects(kRecordCount);
    // Creation stays outside the timed loop, as does the destruction below, which keeps repeated
    // calls from piling up 100,000 objects each.
    for (Object*& object : objects)
        object = Object::CreateByClassID(BenchmarkRecordObject::kClassID, 0, nullptr, kCreateObjectDefault);
    for (auto _ : state)
    {
        size_t start = 0;
        for (Object* object : objects)
        {
            BinaryReader reader(0);
            // Each reader gets a window of one record, and its end position becomes the next
            // start: 0, 48, 96 and so on. This holds only while an object consumes exactly
            // recordBytes.
            reader.GetCacheReader().Init(*stream.fileCache, start, stream.recordBytes);
            object->VirtualReadFields(reader);
            start = reader.GetCacheReader().End();
        }
        benchmark::DoNotOptimize(start);
        benchmark::ClobberMemory();
    }
    for (Object* object : objects)
        Object::Destroy(object);
    state.SetItemsProcessed(state.iterations() * kRecordCount);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.flat.size()));
}
BENCHMARK(BM_ReadSmallObjects);

struct LargeArray
{
    std::vector<uint8_t> flat;
    BlockMemoryCacher cache;
};

const LargeArray& GetLargeArray()
{
    static const std::unique_ptr<LargeArray> array = [] {
        auto a = std::make_unique<LargeArray>();
        std::vector<uint8_t> bytes(kLargeArrayBytes);
        // The values wrap modulo 256, so index 37 gives 259, stored as 3.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i * 7);
        BinaryWriter writer(0, -2);
        writer.GetCacheWriter().Init(a->cache);
        writer.Transfer(bytes, "bytes");
        writer.GetCacheWriter().Finish();
        // Moved only after the writer has finished with the bytes, which saves a second 4 MB copy.
        a->flat = std::move(bytes);
        return a;
    }();
    return *array;
}

void BM_MemcpyLargeByteArray(benchmark::State& state)
{
    const LargeArray& array = GetLargeArray();
    std::vector<uint8_t> destination(kLargeArrayBytes);
    for (auto _ : state)
    {
        std::memcpy(destination.data(), array.flat.data(), kLargeArrayBytes);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kLargeArrayBytes));
}
BENCHMARK(BM_MemcpyLargeByteArray);

void BM_ReadLargeByteArray(benchmark::State& state)
{
    const LargeArray& array = GetLargeArray();
    std::vector<uint8_t> destination(kLargeArrayBytes);
    for (auto _ : state)
    {
        BinaryReader reader(0);
        // The window is the length the writer produced, not kLargeArrayBytes, since the cache
        // holds the serialized form of the vector.
        reader.GetCacheReader().Init(const_cast<BlockMemoryCacher&>(array.cache), 0, array.cache.GetSize());
        // Same size as before: the vector keeps its memory and only the bytes are read.
        reader.Transfer(destination, "bytes");
        benchmark::DoNotOptimize(reader.GetCacheReader().End());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kLargeArrayBytes));
}
BENCHMARK(BM_ReadLargeByteArray);

void BM_ReadLargeTypelessBlock(benchmark::State& state)
{
    const LargeArray& array = GetLargeArray();
    // Starts empty, unlike the vector case, so the first pass also pays for sizing it; later
    // passes reuse the same array.
    GrowableArray<uint8_t> destination;
    for (auto _ : state)
    {
        BinaryReader reader(0);
        reader.GetCacheReader().Init(const_cast<BlockMemoryCacher&>(array.cache), 0, array.cache.GetSize());
        // Reads as a raw block what was written as a vector, so this row depends on both forms
        // sharing one stream layout.
        reader.TransferTypelessData("bytes", destination);
        benchmark::DoNotOptimize(reader.GetCacheReader().End());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kLargeArrayBytes));
}
BENCHMARK(BM_ReadLargeTypelessBlock);
} // namespace

BENCHMARK_MAIN();
