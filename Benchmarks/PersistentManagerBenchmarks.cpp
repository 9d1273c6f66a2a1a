// Loading a level-sized file through the persistent manager against reading
// the same file's bytes; compare the rows as a ratio:
//   BM_LoadAndIntegratePairs / BM_ReadFileBytes
// The file holds 100,000 game objects, each with its transform (200,000
// objects), written by the data builder. Loading is the loading thread's
// batch (with preallocated identifiers, as a level load does) followed by the
// main thread's integration of everything; both rows report objects per
// second. The file's bytes are read once beforehand so the page cache is warm.
// BM_LoadAndIntegratePairs also reports the ratio itself ("x_read_bytes"):
// its mean load + integrate time over the mean of 20 warm reads of the file
// made in the same run, just before.
#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/BaseClasses/CoreRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int32_t kPairs = 100000;
constexpr int32_t kObjects = 2 * kPairs;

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

template <class T>
T* Create()
{
    T* object = static_cast<T*>(Object::CreateByClassID(T::kClassID, 0, nullptr, kCreateObjectDefault));
    object->ResetToDefaults();
    return object;
}

// Written once per process; game object 2i - 1, its transform 2i.
const std::string& PairsFile()
{
    static const std::string path = [] {
        InitializeEngineClasses();
        std::string file = "/tmp/velto-bench-pairs-" + std::to_string(getpid()) + ".assets";
        SerializedFileWriter writer(file);
        std::vector<Object*> objects;
        objects.reserve(kObjects);
        for (int32_t i = 0; i < kPairs; ++i)
        {
            auto* go = Create<Velto::GameObject>();
            auto* transform = Create<Transform>();
            go->GetNameString() = "Pair " + std::to_string(i);
            Velto::GameObject::ComponentPair pair(CLASS_Transform, CachedPPtr<Velto::Component>());
            pair.second.SetUnresolvedInstanceID(transform->GetInstanceID());
            go->GetComponentContainerInternal().push_back(pair);
            transform->GetGameObjectReference().SetUnresolvedInstanceID(go->GetInstanceID());
            writer.AddObject(*go, 2 * i + 1);
            writer.AddObject(*transform, 2 * i + 2);
            objects.push_back(go);
            objects.push_back(transform);
        }
        if (!writer.WriteToFile(file))
            FatalErrorString("Cannot write the benchmark file");
        for (Object* object : objects)
            Object::DeleteLocked(object);
        return file;
    }();
    return path;
}

void RemoveFile()
{
    std::remove(PairsFile().c_str());
}

std::vector<char> ReadAll(const std::string& path)
{
    std::vector<char> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return bytes;
    std::fseek(file, 0, SEEK_END);
    bytes.resize(static_cast<size_t>(std::ftell(file)));
    std::fseek(file, 0, SEEK_SET);
    const size_t read = std::fread(bytes.data(), 1, bytes.size(), file);
    bytes.resize(read);
    std::fclose(file);
    return bytes;
}

void BM_ReadFileBytes(benchmark::State& state)
{
    const std::string& path = PairsFile();
    benchmark::DoNotOptimize(ReadAll(path)); // warms the page cache
    for (auto _ : state)
    {
        std::vector<char> bytes = ReadAll(path);
        benchmark::DoNotOptimize(bytes.data());
        state.counters["bytes"] = static_cast<double>(bytes.size());
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_LoadAndIntegratePairs(benchmark::State& state)
{
    const std::string& path = PairsFile();
    benchmark::DoNotOptimize(ReadAll(path));
    std::vector<int32_t> pathIDs(kObjects);
    for (int32_t i = 0; i < kObjects; ++i)
        pathIDs[i] = i + 1;
    std::vector<int32_t> ids(kObjects);

    typedef std::chrono::steady_clock Clock;
    constexpr int kReads = 20;
    const Clock::time_point readStart = Clock::now();
    for (int i = 0; i < kReads; ++i)
        benchmark::DoNotOptimize(ReadAll(path).data());
    const double readSeconds = std::chrono::duration<double>(Clock::now() - readStart).count() / kReads;

    double loadSeconds = 0.0;
    for (auto _ : state)
    {
        const Clock::time_point loadStart = Clock::now();
        PathNamePersistentManager manager(0, 2);
        manager.EnsureMinimumFileInstanceID();
        manager.LoadObjectsThreaded(path, pathIDs.data(), ids.data(), kObjects, true);
        manager.IntegrateAllLoadedObjects();
        loadSeconds += std::chrono::duration<double>(Clock::now() - loadStart).count();

        state.PauseTiming();
        int32_t live = 0;
        for (int32_t id : ids)
        {
            if (Object* object = Object::FindByInstanceID(id))
            {
                ++live;
                if (object->GetClassID() == CLASS_GameObject)
                    static_cast<Velto::GameObject*>(object)->GetComponentContainerInternal().clear();
                else
                    static_cast<Velto::Component*>(object)->GetGameObjectReference().SetUnresolvedInstanceID(0);
            }
        }
        if (live != kObjects)
            state.SkipWithError("not every object was loaded");
        for (int32_t id : ids)
            Object::DeleteLocked(Object::FindByInstanceID(id));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
    if (state.iterations() > 0 && readSeconds > 0.0)
        state.counters["x_read_bytes"] = loadSeconds / static_cast<double>(state.iterations()) / readSeconds;
}

BENCHMARK(BM_ReadFileBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndIntegratePairs)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RemoveFile();
    return 0;
}
