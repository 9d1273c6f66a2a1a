// Costs of crossing between native and managed code, each against its
// baseline in the same run: calling an empty managed method through the
// runtime's invoke and through a cached unmanaged thunk against a native
// indirect call, and an internal call made from managed code against an
// empty managed static call.
//
// BM_LayerReadsAgainstEmptyCall reads GameObject.layer 10^6 times from C# on a
// linked reference and 10^6 times on one whose cached pointer was cleared (it
// resolves by instance identifier), and makes 10^6 empty static internal
// calls; it reports each read's cost as a ratio to the empty call
// ("x_linked_layer", "x_unlinked_layer"): the median over the rounds.
//
// BM_PositionGetSetAgainstEmptyCall does the same for one read plus one write
// of Transform.position (two internal calls through out and ref Vector3, on a
// transform under a father) against one empty internal call
// ("x_position_get_set").
//
// Then script math: vector rotation and normalisation in C# against the same
// formulas in C++, and the Slerp internal call against a managed quaternion
// product.
//
// BM_CreateScriptingStringAgainstRuntime makes managed strings from UTF-8
// (argument: 0 a short ASCII name, 1 a 256-byte ASCII text, 2 a 256-byte
// text with accented letters) through CreateScriptingString, which checks
// the bytes first, and through the runtime's mono_string_new alone
// ("x_checked": the ratio, measured alternately in the same run).

#include "Benchmarks/ScriptBenchmarkSupport.h"
#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Engine/EngineModules.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Utilities/File.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
constexpr int kLoopCount = 1000;
constexpr int kReadCount = 1000000;

MonoMethod* gEmpty = nullptr;
MonoMethod* gCallInternal = nullptr;
MonoMethod* gCallManaged = nullptr;
MonoMethod* gReadLayer = nullptr;
MonoMethod* gStepPosition = nullptr;
// The twin of a transform under a father, whose position the benchmark steps.
MonoObject* gSteppedTransform = nullptr;
// Twins of two game objects: the first linked, the second with its cached pointer cleared.
MonoObject* gLinked = nullptr;
MonoObject* gUnlinked = nullptr;

void EmptyInternalCall()
{
}

__attribute__((noinline)) void EmptyNative()
{
    benchmark::ClobberMemory();
}

MonoObject* MakeGameObjectTwin(int32_t layer)
{
    const char* const components[] = {"Transform", nullptr};
    Velto::GameObject* gameObject = CreateGameObjectWithComponents("Bench", components);
    if (!gameObject)
        return nullptr;
    gameObject->SetLayer(layer);
    return ObjectToScriptingObject(gameObject);
}

MonoObject* MakeChildTransformTwin()
{
    const char* const components[] = {"Transform", nullptr};
    Velto::GameObject* father = CreateGameObjectWithComponents("BenchFather", components);
    Velto::GameObject* child = CreateGameObjectWithComponents("BenchChild", components);
    Transform* fatherTransform = father ? father->QueryComponent<Transform>() : nullptr;
    Transform* childTransform = child ? child->QueryComponent<Transform>() : nullptr;
    if (!fatherTransform || !childTransform)
        return nullptr;
    fatherTransform->SetLocalPosition(Vector3f(1.0f, 2.0f, 3.0f));
    fatherTransform->SetLocalRotation(EulerToQuaternion(Vector3f(0.1f, 0.2f, 0.3f)));
    if (!childTransform->SetParent(fatherTransform, kWorldPositionStays))
        return nullptr;
    return ObjectToScriptingObject(childTransform);
}

void RegisterBenchmarkInternalCalls()
{
    mono_add_internal_call("ScriptingBenchmark::EmptyInternalCall", reinterpret_cast<const void*>(&EmptyInternalCall));
}

bool Start()
{
    MonoManager* manager = StartScriptingForBenchmark("VeltoBenchmarkScripts.dll", &RegisterBenchmarkInternalCalls);
    if (!manager)
        return false;
    MonoClass* klass = manager->FindClass("", "ScriptingBenchmark");
    if (!klass)
        return false;
    gEmpty = mono_class_get_method_from_name(klass, "Empty", 0);
    gCallInternal = mono_class_get_method_from_name(klass, "CallInternal", 1);
    gCallManaged = mono_class_get_method_from_name(klass, "CallManaged", 1);
    gReadLayer = mono_class_get_method_from_name(klass, "ReadLayer", 2);
    gStepPosition = mono_class_get_method_from_name(klass, "StepPosition", 2);
    gSteppedTransform = MakeChildTransformTwin();
    if (!gStepPosition || !gSteppedTransform)
        return false;
    gLinked = MakeGameObjectTwin(3);
    gUnlinked = MakeGameObjectTwin(5);
    if (!gLinked || !gUnlinked)
        return false;
    AsManagedEngineObject(gUnlinked)->cachedNativeObject = nullptr;
    return gEmpty && gCallInternal && gCallManaged && gReadLayer;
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
// Seconds for count reads of the game object's layer from C#; the sum of the
// layers read must come out right, or the measurement is void.
double TimeLayerReads(MonoObject* gameObject, int32_t layer, int32_t count)
{
    typedef int32_t (*ReadThunk)(MonoObject*, int32_t, MonoException**);
    static const auto thunk = reinterpret_cast<ReadThunk>(mono_method_get_unmanaged_thunk(gReadLayer));
    MonoException* exception = nullptr;
    const auto start = std::chrono::steady_clock::now();
    const int32_t sum = thunk(gameObject, count, &exception);
    const auto end = std::chrono::steady_clock::now();
    if (exception || sum != layer * count)
    {
        std::fprintf(stderr, "the layer reads went wrong\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(end - start).count();
}

double TimeEmptyCalls(int32_t count)
{
    typedef void (*LoopThunk)(int32_t, MonoException**);
    static const auto thunk = reinterpret_cast<LoopThunk>(mono_method_get_unmanaged_thunk(gCallInternal));
    MonoException* exception = nullptr;
    const auto start = std::chrono::steady_clock::now();
    thunk(count, &exception);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// One round per iteration: 10^6 of each, back to back, so a neighbour taking
// the core spoils a round rather than one side of every ratio.
void BM_LayerReadsAgainstEmptyCall(benchmark::State& state)
{
    std::vector<double> linkedRatios;
    std::vector<double> unlinkedRatios;
    std::vector<double> emptyNanoseconds;
    for (auto _ : state)
    {
        const double empty = TimeEmptyCalls(kReadCount);
        const double linked = TimeLayerReads(gLinked, 3, kReadCount);
        const double unlinked = TimeLayerReads(gUnlinked, 5, kReadCount);
        linkedRatios.push_back(linked / empty);
        unlinkedRatios.push_back(unlinked / empty);
        emptyNanoseconds.push_back(empty * 1e9 / kReadCount);
    }
    state.counters["x_linked_layer"] = Median(linkedRatios);
    state.counters["x_unlinked_layer"] = Median(unlinkedRatios);
    state.counters["ns_empty_call"] = Median(emptyNanoseconds);
}
BENCHMARK(BM_LayerReadsAgainstEmptyCall)->Iterations(15)->Unit(benchmark::kMillisecond);

// Seconds for count position steps from C#. The steps go back and forth from
// x = 0, so after an even count x must be back near 0.
double TimePositionSteps(int32_t count)
{
    typedef float (*StepThunk)(MonoObject*, int32_t, MonoException**);
    static const auto thunk = reinterpret_cast<StepThunk>(mono_method_get_unmanaged_thunk(gStepPosition));
    Transform* transform = ManagedObjectToNative<Transform>(gSteppedTransform);
    transform->SetPosition(Vector3f(0.0f, 5.0f, -2.0f));
    MonoException* exception = nullptr;
    const auto start = std::chrono::steady_clock::now();
    const float x = thunk(gSteppedTransform, count, &exception);
    const auto end = std::chrono::steady_clock::now();
    if (exception || !(std::fabs(x) < 1e-2f))
    {
        std::fprintf(stderr, "the position steps went wrong\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(end - start).count();
}

// One round per iteration: 10^6 get-and-set pairs of the position and 10^6
// empty internal calls, back to back.
void BM_PositionGetSetAgainstEmptyCall(benchmark::State& state)
{
    std::vector<double> ratios;
    std::vector<double> pairNanoseconds;
    for (auto _ : state)
    {
        const double empty = TimeEmptyCalls(kReadCount);
        const double pairs = TimePositionSteps(kReadCount);
        ratios.push_back(pairs / empty);
        pairNanoseconds.push_back(pairs * 1e9 / kReadCount);
    }
    state.counters["x_position_get_set"] = Median(ratios);
    state.counters["ns_position_get_set"] = Median(pairNanoseconds);
}
BENCHMARK(BM_PositionGetSetAgainstEmptyCall)->Iterations(15)->Unit(benchmark::kMillisecond);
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

void BM_CreateScriptingStringAgainstRuntime(benchmark::State& state)
{
    constexpr int kStringCount = 10000;
    std::string text = "Main Camera";
    if (state.range(0) > 0)
    {
        const std::string piece = state.range(0) == 1 ? "plain words " : "caf\xC3\xA9 na\xC3\xAFve ";
        text.clear();
        while (text.size() + piece.size() <= 256)
            text += piece;
    }
    MonoDomain* domain = mono_domain_get();
    double checkedSeconds = 0.0;
    double runtimeSeconds = 0.0;
    for (auto _ : state)
    {
        checkedSeconds += Seconds([&] {
            for (int i = 0; i < kStringCount; ++i)
                benchmark::DoNotOptimize(CreateScriptingString(text.c_str()));
        });
        runtimeSeconds += Seconds([&] {
            for (int i = 0; i < kStringCount; ++i)
                benchmark::DoNotOptimize(mono_string_new(domain, text.c_str()));
        });
    }
    const double strings = static_cast<double>(state.iterations()) * kStringCount;
    state.counters["checked_ns"] = checkedSeconds * 1e9 / strings;
    state.counters["runtime_ns"] = runtimeSeconds * 1e9 / strings;
    state.counters["x_checked"] = checkedSeconds / runtimeSeconds;
}
BENCHMARK(BM_CreateScriptingStringAgainstRuntime)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
} // namespace
