// Reading script fields, each against a native baseline in the same run:
//   a behaviour whose script holds a 100,000-element Vector3[] (one managed
//   array made at its final size, filled from one native vector) against a
//   memcpy of its stream bytes;
//   a behaviour whose script has 32 int fields (a reflection walk over the
//   fields, each copied in place) against the engine's reader filling a
//   native struct of 32 ints.
// After the rows, the two ratios are printed.

#include "Benchmarks/ScriptBenchmarkSupport.h"
#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Engine/EngineModules.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Serialize/BlockMemoryCacher.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/File.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int kPointCount = 100000;
constexpr int kIntFieldCount = 32;

struct ThirtyTwoInts
{
    int32_t values[kIntFieldCount];
    VELTO_DECLARE_SERIALIZE_NO_PPTR(ThirtyTwoInts)
};

template <class TransferFunction>
void ThirtyTwoInts::Transfer(TransferFunction& transfer)
{
    static const char* const kNames[kIntFieldCount] = {
        "i00", "i01", "i02", "i03", "i04", "i05", "i06", "i07", "i08", "i09", "i10", "i11", "i12", "i13", "i14", "i15",
        "i16", "i17", "i18", "i19", "i20", "i21", "i22", "i23", "i24", "i25", "i26", "i27", "i28", "i29", "i30", "i31"};
    for (int i = 0; i < kIntFieldCount; ++i)
        transfer.Transfer(values[i], kNames[i]);
}

// A behaviour bound to its script and the stream its write pass produced,
// read back from one contiguous block as a file's cache block holds it.
struct WrittenBehaviour
{
    MonoBehaviour* behaviour = nullptr;
    std::vector<uint8_t> bytes;
    std::unique_ptr<ByteRangeCache> cache;
};

WrittenBehaviour gPoints;
WrittenBehaviour gInts;
WrittenBehaviour gNativeInts;

MonoBehaviour* BoundBehaviour(MonoManager& manager, const char* className)
{
    MonoScript* script = CreateScriptForClass(manager.FindClass("", className));
    if (!script)
        return nullptr;
    auto* behaviour = static_cast<MonoBehaviour*>(Object::CreateByClassID(CLASS_MonoBehaviour, 0, nullptr, 0));
    behaviour->SetScript(PPtr<MonoScript>(script));
    return behaviour->GetInstance() ? behaviour : nullptr;
}

template <class Transfer>
void Write(WrittenBehaviour& written, Transfer transfer)
{
    BlockMemoryCacher cache;
    BinaryWriter writer(0, -2);
    writer.GetCacheWriter().Init(cache);
    transfer(writer);
    writer.GetCacheWriter().Finish();
    written.bytes.resize(cache.GetSize());
    cache.ReadDirect(written.bytes.data(), 0, written.bytes.size());
    written.cache = std::make_unique<ByteRangeCache>(written.bytes.data(), written.bytes.size(), "bench");
}

bool Start()
{
    MonoManager* manager = StartScriptingForBenchmark("VeltoFieldBenchmarkScripts.dll");
    if (!manager)
        return false;

    gPoints.behaviour = BoundBehaviour(*manager, "BenchmarkPoints");
    gInts.behaviour = BoundBehaviour(*manager, "BenchmarkThirtyTwoInts");
    if (!gPoints.behaviour || !gInts.behaviour)
        return false;
    MonoObject* instance = gPoints.behaviour->GetInstance();
    MonoClassField* field = mono_class_get_field_from_name(mono_object_get_class(instance), "points");
    MonoClass* vector3 = manager->GetCommonClasses().vector3;
    MonoArray* points = mono_array_new(mono_domain_get(), vector3, kPointCount);
    for (int i = 0; i < kPointCount; ++i)
        mono_array_set(points, Vector3f, i, Vector3f(float(i), float(i) * 0.5f, -float(i)));
    mono_field_set_value(instance, field, points);
    Write(gPoints, [](BinaryWriter& writer) { gPoints.behaviour->VirtualWriteFields(writer); });
    Write(gInts, [](BinaryWriter& writer) { gInts.behaviour->VirtualWriteFields(writer); });
    ThirtyTwoInts ints{};
    Write(gNativeInts, [&ints](BinaryWriter& writer) { writer.Transfer(ints, "ints"); });
    return gPoints.bytes.size() > size_t(kPointCount) * sizeof(Vector3f);
}

// Reads the stream back into the same behaviour: its script stays bound, so
// each round is the script-field read alone.
void ReadBack(WrittenBehaviour& written)
{
    BinaryReader reader(0);
    reader.GetCacheReader().Init(*written.cache, 0, written.bytes.size());
    written.behaviour->VirtualReadFields(reader);
    reader.GetCacheReader().End();
}

void BM_Vector3ArrayMemcpy(benchmark::State& state)
{
    const std::vector<uint8_t>& source = gPoints.bytes;
    std::vector<uint8_t> destination(source.size());
    for (auto _ : state)
    {
        std::memcpy(destination.data(), source.data(), source.size());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(BM_Vector3ArrayMemcpy);

void BM_Vector3ArrayScriptRead(benchmark::State& state)
{
    for (auto _ : state)
        ReadBack(gPoints);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(gPoints.bytes.size()));
}
BENCHMARK(BM_Vector3ArrayScriptRead);

void BM_ThirtyTwoIntsNativeRead(benchmark::State& state)
{
    ThirtyTwoInts ints{};
    for (auto _ : state)
    {
        BinaryReader reader(0);
        reader.GetCacheReader().Init(*gNativeInts.cache, 0, gNativeInts.bytes.size());
        reader.Transfer(ints, "ints");
        reader.GetCacheReader().End();
        benchmark::DoNotOptimize(ints);
    }
}
BENCHMARK(BM_ThirtyTwoIntsNativeRead);

void BM_ThirtyTwoIntsScriptRead(benchmark::State& state)
{
    for (auto _ : state)
        ReadBack(gInts);
}
BENCHMARK(BM_ThirtyTwoIntsScriptRead);

// Prints the rows as usual and keeps each one's time per iteration.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            m_Times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatio(const char* what, const std::string& measured, const std::string& baseline) const
    {
        const auto a = m_Times.find(measured);
        const auto b = m_Times.find(baseline);
        if (a != m_Times.end() && b != m_Times.end() && b->second > 0)
            std::printf("ratio %s: %.1f\n", what, a->second / b->second);
    }

private:
    std::map<std::string, double> m_Times;
};
} // namespace

int main(int argc, char** argv)
{
    if (!Start())
    {
        std::fprintf(stderr, "the managed runtime or the benchmark scripts did not load\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("Vector3[100000] script read / memcpy of its bytes", "BM_Vector3ArrayScriptRead",
                        "BM_Vector3ArrayMemcpy");
    reporter.PrintRatio("32 int fields script read / native struct read", "BM_ThirtyTwoIntsScriptRead",
                        "BM_ThirtyTwoIntsNativeRead");
    benchmark::Shutdown();
    return 0;
}
