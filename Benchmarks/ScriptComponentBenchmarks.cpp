// The update pass over script components: 10,000 behaviours whose script has
// Update, run by the behaviour manager (Start already done), against a native
// loop making the same number of indirect calls in the same run.

#include "Benchmarks/ScriptBenchmarkSupport.h"
#include "Runtime/BaseClasses/BehaviourManager.h"
#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Engine/EngineModules.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Utilities/File.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
constexpr int kBehaviourCount = 10000;

struct NativeTarget
{
    int count = 0;
};

// Kept out of line so that the baseline pays for a real call on each item; the clobber makes the
// compiler store the increment each time instead of merging it with later ones.
__attribute__((noinline)) void NativeUpdate(NativeTarget* target)
{
    ++target->count;
    benchmark::ClobberMemory();
}

// Builds the population that BM_ScriptUpdatePass later runs over, so it must succeed before any
// benchmark starts. The first failing step returns false, leaving behind whatever was already
// created.
bool Start()
{
    MonoManager* manager = StartScriptingForBenchmark("VeltoBehaviourBenchmarkScripts.dll");
    if (!manager)
        return false;
    MonoScript* script = CreateScriptForClass(manager->FindClass("", "BenchmarkUpdate"));
    if (!script)
        return false;
    for (int i = 0; i < kBehaviourCount; ++i)
    {
        Velto::GameObject* go = CreateGameObjectWithComponents("Bench", nullptr);
        std::string error;
        auto* behaviour =
            static_cast<MonoBehaviour*>(AddComponentWithRequirements(*go, CLASS_MonoBehaviour, script, &error));
        // A component may come back without a managed instance, so both are checked.
        if (!behaviour || !behaviour->GetInstance())
            return false;
        behaviour->CallStart();
    }
    // One pass outside the timing, so that first-run costs such as compiling the managed Update
    // stay out of the measured loop.
    BehaviourManager::Get().RunCalls();
    // The count must match exactly, since the benchmark reports kBehaviourCount items per pass
    // without counting them; 9,999 members would skew the per-item figure.
    return BehaviourManager::Get().GetMemberCount() == kBehaviourCount;
}

void BM_NativeIndirectCalls(benchmark::State& state)
{
    std::vector<NativeTarget> targets(kBehaviourCount);
    std::vector<void (*)(NativeTarget*)> calls(kBehaviourCount, &NativeUpdate);
    // Lets the table's address escape, so the compiler can't assume that each entry is still
    // NativeUpdate and turn the indirect calls into direct ones.
    benchmark::DoNotOptimize(calls.data());
    for (auto _ : state)
    {
        for (int i = 0; i < kBehaviourCount; ++i)
            calls[static_cast<size_t>(i)](&targets[static_cast<size_t>(i)]);
    }
    state.SetItemsProcessed(state.iterations() * kBehaviourCount);
}
BENCHMARK(BM_NativeIndirectCalls);

void BM_ScriptUpdatePass(benchmark::State& state)
{
    for (auto _ : state)
        BehaviourManager::Get().RunCalls();
    // Counts behaviours, not passes: 200 iterations give 2,000,000 items, comparable with the
    // native row's rate.
    state.SetItemsProcessed(state.iterations() * kBehaviourCount);
}
BENCHMARK(BM_ScriptUpdatePass);
} // namespace

int main(int argc, char** argv)
{
    if (!Start())
    {
        std::fprintf(stderr, "the managed runtime or the benchmark scripts did not load\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
