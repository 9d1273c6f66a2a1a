// Costs of crossing between native and managed code, each against its
// baseline in the same run: calling an empty managed method through the
// runtime's invoke and through a cached unmanaged thunk against a native
// indirect call, and an internal call made from managed code against an
// empty managed static call. Then script math: vector rotation and
// normalisation in C# against the same formulas in C++, and the Slerp
// internal call against a managed quaternion product.

#include "Runtime/Engine/EngineModules.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoRuntime.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
constexpr int kLoopCount = 1000;

MonoMethod* gEmpty = nullptr;
MonoMethod* gCallInternal = nullptr;
MonoMethod* gCallManaged = nullptr;

void EmptyInternalCall()
{
}

__attribute__((noinline)) void EmptyNative()
{
    benchmark::ClobberMemory();
}

bool Start()
{
    const std::string managed = VELTO_MANAGED_DIR;
    // Installs the engine's internal calls, which the runtime registers as it starts.
    RegisterEngineModules();
    if (!InitializeMonoRuntime({managed}, managed))
        return false;
    mono_add_internal_call("ScriptingBenchmark::EmptyInternalCall", reinterpret_cast<const void*>(&EmptyInternalCall));
    MonoAssembly* assembly =
        mono_domain_assembly_open(GetMonoRootDomain(), (managed + "/VeltoBenchmarkScripts.dll").c_str());
    if (!assembly)
        return false;
    MonoClass* klass = mono_class_from_name(mono_assembly_get_image(assembly), "", "ScriptingBenchmark");
    gEmpty = mono_class_get_method_from_name(klass, "Empty", 0);
    gCallInternal = mono_class_get_method_from_name(klass, "CallInternal", 1);
    gCallManaged = mono_class_get_method_from_name(klass, "CallManaged", 1);
    return gEmpty && gCallInternal && gCallManaged;
}

void BM_NativeIndirectCall(benchmark::State& state)
{
    void (*volatile call)() = &EmptyNative;
    for (auto _ : state)
        call();
}
BENCHMARK(BM_NativeIndirectCall);

void BM_RuntimeInvokeEmptyMethod(benchmark::State& state)
{
    for (auto _ : state)
    {
        MonoObject* exception = nullptr;
        benchmark::DoNotOptimize(mono_runtime_invoke(gEmpty, nullptr, nullptr, &exception));
    }
}
BENCHMARK(BM_RuntimeInvokeEmptyMethod);

void BM_UnmanagedThunkEmptyMethod(benchmark::State& state)
{
    typedef void (*EmptyThunk)(MonoException**);
    const auto thunk = reinterpret_cast<EmptyThunk>(mono_method_get_unmanaged_thunk(gEmpty));
    for (auto _ : state)
    {
        MonoException* exception = nullptr;
        thunk(&exception);
        benchmark::DoNotOptimize(exception);
    }
}
BENCHMARK(BM_UnmanagedThunkEmptyMethod);

// Per call: the managed loop makes kLoopCount calls per iteration.
void RunManagedLoop(benchmark::State& state, MonoMethod* method)
{
    typedef void (*LoopThunk)(int32_t, MonoException**);
    const auto thunk = reinterpret_cast<LoopThunk>(mono_method_get_unmanaged_thunk(method));
    for (auto _ : state)
    {
        MonoException* exception = nullptr;
        thunk(kLoopCount, &exception);
        benchmark::DoNotOptimize(exception);
    }
    state.SetItemsProcessed(state.iterations() * kLoopCount);
}

void BM_InternalCallFromManaged(benchmark::State& state)
{
    RunManagedLoop(state, gCallInternal);
}
BENCHMARK(BM_InternalCallFromManaged);

void BM_ManagedStaticCallFromManaged(benchmark::State& state)
{
    RunManagedLoop(state, gCallManaged);
}
BENCHMARK(BM_ManagedStaticCallFromManaged);
} // namespace

int main(int argc, char** argv)
{
    if (!Start())
    {
        std::fprintf(stderr, "the managed runtime or the benchmark assembly did not load\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// ---- Script math

namespace
{
constexpr int32_t kRotationCount = 1000000;
constexpr int32_t kQuaternionCallCount = 100000;

typedef float (*CountThunk)(int32_t, MonoException**);

// A static method (int count) -> float of MathBenchmark in
// VeltoMathBenchmarkScripts.dll, which references the engine assembly.
CountThunk MathBenchmarkThunk(const char* name)
{
    static MonoImage* const image = [] {
        const std::string path = std::string(VELTO_MANAGED_DIR) + "/VeltoMathBenchmarkScripts.dll";
        MonoAssembly* assembly = mono_domain_assembly_open(GetMonoRootDomain(), path.c_str());
        return assembly ? mono_assembly_get_image(assembly) : nullptr;
    }();
    MonoClass* klass = image ? mono_class_from_name(image, "", "MathBenchmark") : nullptr;
    MonoMethod* method = klass ? mono_class_get_method_from_name(klass, name, 1) : nullptr;
    return method ? reinterpret_cast<CountThunk>(mono_method_get_unmanaged_thunk(method)) : nullptr;
}

// MathBenchmark.RotateAndNormalize in C++: the same quaternion rotation,
// term by term, and the same normalisation.
__attribute__((noinline)) float NativeRotateAndNormalize(int32_t count)
{
    const Quaternionf q(0.1825742f, 0.3651484f, 0.5477226f, 0.7302967f);
    Vector3f v(1.0f, 2.0f, 3.0f);
    float sum = 0.0f;
    for (int32_t i = 0; i < count; ++i)
    {
        v = RotateVectorByQuat(q, v);
        const float length = Magnitude(v);
        v = length > 1e-5f ? v / length : Vector3f::zero;
        sum += v.x;
    }
    return sum;
}

float RunManaged(CountThunk thunk, int32_t count)
{
    MonoException* exception = nullptr;
    const float result = thunk(count, &exception);
    if (exception)
        std::fprintf(stderr, "a managed math benchmark raised an exception\n");
    return result;
}

// Seconds of one call, by the steady clock.
template <class Work>
double Seconds(Work&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Per iteration: 10^6 rotations with normalisation in C#, then the same in
// C++. Counters: milliseconds of each, and managed / native.
void BM_RotateAndNormalizeManagedAgainstNative(benchmark::State& state)
{
    const CountThunk managed = MathBenchmarkThunk("RotateAndNormalize");
    if (!managed)
    {
        state.SkipWithError("VeltoMathBenchmarkScripts.dll did not load");
        return;
    }
    double managedSeconds = 0.0;
    double nativeSeconds = 0.0;
    for (auto _ : state)
    {
        managedSeconds += Seconds([&] { benchmark::DoNotOptimize(RunManaged(managed, kRotationCount)); });
        nativeSeconds += Seconds([&] { benchmark::DoNotOptimize(NativeRotateAndNormalize(kRotationCount)); });
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["managed_ms"] = managedSeconds * 1e3 / iterations;
    state.counters["native_ms"] = nativeSeconds * 1e3 / iterations;
    state.counters["ratio"] = managedSeconds / nativeSeconds;
}
BENCHMARK(BM_RotateAndNormalizeManagedAgainstNative)->Unit(benchmark::kMillisecond);

// Per call, from C#: Quaternion.Slerp (an internal call) against the
// managed Hamilton product. Counters: nanoseconds of each, and slerp / product.
void BM_SlerpInternalCallAgainstManagedProduct(benchmark::State& state)
{
    const CountThunk slerp = MathBenchmarkThunk("Slerp");
    const CountThunk multiply = MathBenchmarkThunk("Multiply");
    if (!slerp || !multiply)
    {
        state.SkipWithError("VeltoMathBenchmarkScripts.dll did not load");
        return;
    }
    double slerpSeconds = 0.0;
    double multiplySeconds = 0.0;
    for (auto _ : state)
    {
        slerpSeconds += Seconds([&] { benchmark::DoNotOptimize(RunManaged(slerp, kQuaternionCallCount)); });
        multiplySeconds += Seconds([&] { benchmark::DoNotOptimize(RunManaged(multiply, kQuaternionCallCount)); });
    }
    const double calls = static_cast<double>(state.iterations()) * kQuaternionCallCount;
    state.counters["slerp_ns"] = slerpSeconds * 1e9 / calls;
    state.counters["product_ns"] = multiplySeconds * 1e9 / calls;
    state.counters["ratio"] = slerpSeconds / multiplySeconds;
}
BENCHMARK(BM_SlerpInternalCallAgainstManagedProduct)->Unit(benchmark::kMillisecond);
} // namespace
