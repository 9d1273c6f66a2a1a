// Costs of crossing between native and managed code, each against its
// baseline in the same run: calling an empty managed method through the
// runtime's invoke and through a cached unmanaged thunk against a native
// indirect call, and an internal call made from managed code against an
// empty managed static call.

#include "Runtime/Engine/EngineModules.h"
#include "Runtime/Mono/MonoRuntime.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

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
