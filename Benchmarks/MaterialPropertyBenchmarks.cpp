// The cost of a material property read from a script: BM_ColorReadsAgainstEmptyCall
// reads Material.color 10^6 times from C# (an internal call that interns
// "_Color" on every call and looks the colour up in the material's sheet) and
// makes 10^6 calls of an empty internal call taking the same (object, string)
// arguments, back to back in each round; it reports the read's cost as a
// ratio to the empty call ("x_color_read"): the median over the rounds.
// BM_ColorReadBindingOnly calls the read's binding straight from native code,
// which gives the engine's share of a read without the runtime's part.

#include "Benchmarks/MedianOf.h"
#include "Benchmarks/ScriptBenchmarkSupport.h"
#include "External/prismal/Library/properties.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/FastPropertyName.h"
#include "Tests/GfxDevice/TestGfxDevice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

// The binding (Runtime/Export/RenderingBindings.cpp).
extern "C" void Material_CUSTOM_INTERNAL_CALL_GetColor(MonoObject* self, MonoString* propertyName, ColorRGBAf* value);

namespace
{
constexpr int32_t kReadCount = 1000000;
constexpr float kRed = 0.25f;

const char kShaderText[] =
    R"(Shader "Bench" { Properties { _Color ("Main Color", Color) = (1, 1, 1, 1) } SubShader { Pass { } } })";

TestGfxDevice* gDevice = nullptr;
MonoMethod* gReadColors = nullptr;
MonoMethod* gCallEmpty = nullptr;
MonoObject* gMaterial = nullptr;

void TakeObjectAndString(MonoObject*, MonoString*)
{
}

void RegisterBenchmarkInternalCalls()
{
    mono_add_internal_call("MaterialBenchmark::TakeObjectAndString",
                           reinterpret_cast<const void*>(&TakeObjectAndString));
}

bool Start()
{
    MonoManager* manager =
        StartScriptingForBenchmark("VeltoMaterialBenchmarkScripts.dll", &RegisterBenchmarkInternalCalls);
    if (!manager)
        return false;
    MonoClass* klass = manager->FindClass("", "MaterialBenchmark");
    if (!klass)
        return false;
    gReadColors = mono_class_get_method_from_name(klass, "ReadColors", 2);
    gCallEmpty = mono_class_get_method_from_name(klass, "CallEmpty", 2);
    if (!gReadColors || !gCallEmpty)
        return false;

    // Materials build their property sheets only where a device exists.
    gDevice = new TestGfxDevice();
    SetGfxDevice(gDevice);
    Prismal::InitializeGlobalProperties();
    auto* shader = static_cast<Shader*>(Object::CreateByClassID(CLASS_Shader, 0, nullptr, kCreateObjectDefault));
    shader->SetScriptText(kShaderText);
    shader->ParseShader(shader->GetScript());
    shader->PostParse();
    Velto::Material* material = Velto::Material::CreateMaterial(*shader, 0);
    material->SetColor(FastPropertyName("_Color"), ColorRGBAf(kRed, 0.5f, 0.75f, 1.0f));
    gMaterial = ObjectToScriptingObject(material);
    return gMaterial != nullptr;
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The sum of the reds read must come out right, or the measurement is void.
double TimeColorReads(int32_t count)
{
    typedef float (*ReadThunk)(MonoObject*, int32_t, MonoException**);
    static const auto thunk = reinterpret_cast<ReadThunk>(mono_method_get_unmanaged_thunk(gReadColors));
    MonoException* exception = nullptr;
    const auto start = std::chrono::steady_clock::now();
    const float sum = thunk(gMaterial, count, &exception);
    const double seconds = Seconds(start);
    if (exception || sum != kRed * float(count))
    {
        std::fprintf(stderr, "the colour reads went wrong\n");
        std::exit(1);
    }
    return seconds;
}

double TimeEmptyCalls(int32_t count)
{
    typedef void (*EmptyThunk)(MonoObject*, int32_t, MonoException**);
    static const auto thunk = reinterpret_cast<EmptyThunk>(mono_method_get_unmanaged_thunk(gCallEmpty));
    MonoException* exception = nullptr;
    const auto start = std::chrono::steady_clock::now();
    thunk(gMaterial, count, &exception);
    return Seconds(start);
}

// One round per iteration: 10^6 of each, back to back, so a neighbour taking
// the core spoils a round rather than one side of every ratio.
void BM_ColorReadsAgainstEmptyCall(benchmark::State& state)
{
    std::vector<double> ratios;
    std::vector<double> readNanoseconds;
    std::vector<double> emptyNanoseconds;
    for (auto _ : state)
    {
        const double empty = TimeEmptyCalls(kReadCount);
        const double reads = TimeColorReads(kReadCount);
        ratios.push_back(reads / empty);
        readNanoseconds.push_back(reads * 1e9 / kReadCount);
        emptyNanoseconds.push_back(empty * 1e9 / kReadCount);
    }
    state.counters["x_color_read"] = MedianOf(ratios);
    state.counters["ns_color_read"] = MedianOf(readNanoseconds);
    state.counters["ns_empty_call"] = MedianOf(emptyNanoseconds);
}
BENCHMARK(BM_ColorReadsAgainstEmptyCall)->Iterations(15)->Unit(benchmark::kMillisecond);

void BM_ColorReadBindingOnly(benchmark::State& state)
{
    // Pinned, as a script's literal is: one object for every call.
    MonoString* name = mono_string_new(mono_domain_get(), "_Color");
    const uint32_t handle = mono_gchandle_new(reinterpret_cast<MonoObject*>(name), true);
    float red = 0.0f;
    for (auto _ : state)
    {
        ColorRGBAf color;
        Material_CUSTOM_INTERNAL_CALL_GetColor(gMaterial, name, &color);
        benchmark::DoNotOptimize(color);
        red = color.r;
    }
    mono_gchandle_free(handle);
    if (red != kRed)
    {
        std::fprintf(stderr, "the binding read the wrong colour\n");
        std::exit(1);
    }
}
BENCHMARK(BM_ColorReadBindingOnly);
} // namespace

int main(int argc, char** argv)
{
    if (!Start())
    {
        std::fprintf(stderr, "the managed runtime, the benchmark assembly or the material did not load\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
