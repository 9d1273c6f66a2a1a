// The cost of a remote call's dispatch: BM_CallFrameAgainstDirectInvoke runs,
// in each round, 2,000 calls of a script method Bench(int, float, Vector3)
// on a network view's game object, each from a call frame handed to the
// kit's handler as a player's packet would be (the frame's parsing, the
// view's OnReceiveRPC, the script lookup with its RPC attribute check, the
// argument reading into scratch blocks and the runtime's invoke), and 2,000
// calls of the same method with the same arguments through the runtime's
// invoke on the instance, back to back on an engine started as velto-player
// starts it, running as a server with one player. It reports the dispatch's
// cost as a ratio to the direct call ("x_dispatch", aim: 5 at most) and the
// time per call of each side, the median over the rounds, in the main
// thread's processor time.
#include "Benchmarks/EngineBenchmarkMain.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/Packets.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <time.h>

namespace
{
constexpr int kCallsPerRound = 2000;
const SystemAddress kPlayer = SystemAddress::FromOctets(127, 0, 0, 9, 4000);

struct Dispatch
{
    NetworkManager* manager = nullptr;
    MonoObject* instance = nullptr;
    MonoMethod* bench = nullptr;
    MonoMethod* calls = nullptr;
    std::vector<uint8_t> frame;
    int32_t number = 1;
    float value = 0.5f;
    float point[3] = {1.0f, 2.0f, 3.0f};
};
Dispatch gDispatch;

bool Start()
{
    Dispatch& d = gDispatch;
    d.manager = GetNetworkManagerOrNull();
    if (!d.manager || d.manager->InitializeServer(4, 0, "127.0.0.1") != 0)
        return false;
    // A player, as its client initialisation makes one.
    NetworkPacket init;
    BitStream initStream;
    WriteClientInit(initStream);
    init.data.assign(initStream.GetData(), initStream.GetData() + initStream.GetNumberOfBytesUsed());
    init.systemAddress = kPlayer;
    d.manager->ProcessPacket(init);
    if (d.manager->GetPlayerNumber(kPlayer) != 1)
        return false;

    const char* components[] = {"Transform", "NetworkView", nullptr};
    Velto::GameObject* target = CreateGameObjectWithComponents("RPC Bench", components);
    std::string error;
    auto* behaviour = static_cast<MonoBehaviour*>(AddComponentByName(*target, "RPCBenchTarget", &error));
    if (!behaviour || !behaviour->GetInstance())
        return false;
    target->QueryComponent<NetworkView>()->SetViewID(NetworkViewID::Scene(40));
    d.manager->RegisterScriptRPCs();
    d.instance = behaviour->GetInstance();
    d.bench = behaviour->FindMethod("Bench");
    MonoClass* klass = mono_object_get_class(d.instance);
    d.calls = mono_class_get_method_from_name(klass, "Calls", 0);
    if (!d.bench || !d.calls)
        return false;

    BitStream parameters;
    ScriptRPCHeader header;
    header.viewID = NetworkViewID::Scene(40);
    header.mode = kRPCModeServer;
    WriteScriptRPCHeader(parameters, header);
    parameters.WriteInt32(d.number);
    parameters.WriteFloat(d.value);
    parameters.WriteFloats(d.point, 3);
    BitStream frame;
    const uint64_t timestamp = 1000;
    if (!WriteRPCFrame(frame, "Bench", &parameters, &timestamp))
        return false;
    d.frame.assign(frame.GetData(), frame.GetData() + frame.GetNumberOfBytesUsed());
    return true;
}

double TimeDispatches(int calls);
double TimeDirectCalls(int calls);

// Both sides once before the rounds: the method is compiled and the scratch
// blocks exist.
bool WarmUp()
{
    if (!Start())
        return false;
    TimeDispatches(kCallsPerRound);
    TimeDirectCalls(kCallsPerRound);
    return true;
}

int32_t Calls()
{
    MonoObject* exception = nullptr;
    MonoObject* count = mono_runtime_invoke(gDispatch.calls, nullptr, nullptr, &exception);
    return exception || !count ? -1 : *static_cast<int32_t*>(mono_object_unbox(count));
}

double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double TimeDispatches(int calls)
{
    NetworkPeer& peer = gDispatch.manager->GetPeer();
    std::string error;
    const double start = ThreadSeconds();
    for (int i = 0; i < calls; ++i)
        peer.HandleRPCPacket(gDispatch.frame.data(), gDispatch.frame.size(), kPlayer, error);
    return ThreadSeconds() - start;
}

double TimeDirectCalls(int calls)
{
    Dispatch& d = gDispatch;
    const double start = ThreadSeconds();
    for (int i = 0; i < calls; ++i)
    {
        void* arguments[3] = {&d.number, &d.value, d.point};
        MonoObject* exception = nullptr;
        mono_runtime_invoke(d.bench, d.instance, arguments, &exception);
    }
    return ThreadSeconds() - start;
}

// One round per iteration, both sides back to back; each side must have
// made its calls, or the comparison is void.
void BM_CallFrameAgainstDirectInvoke(benchmark::State& state)
{
    std::vector<double> ratios;
    std::vector<double> dispatchNanoseconds;
    std::vector<double> directNanoseconds;
    bool dispatchFirst = false;
    for (auto _ : state)
    {
        double dispatch = 0.0, direct = 0.0;
        int32_t dispatchCalls = 0, directCalls = 0;
        for (int side = 0; side < 2; ++side)
        {
            const bool dispatchNow = (side == 0) == dispatchFirst;
            const int32_t before = Calls();
            if (dispatchNow)
                dispatch = TimeDispatches(kCallsPerRound);
            else
                direct = TimeDirectCalls(kCallsPerRound);
            (dispatchNow ? dispatchCalls : directCalls) = Calls() - before;
        }
        dispatchFirst = !dispatchFirst;
        if (dispatchCalls != kCallsPerRound || directCalls != kCallsPerRound)
        {
            std::fprintf(stderr, "the sides made %d and %d calls of %d\n", dispatchCalls, directCalls, kCallsPerRound);
            std::exit(1);
        }
        ratios.push_back(dispatch / direct);
        dispatchNanoseconds.push_back(dispatch * 1e9 / kCallsPerRound);
        directNanoseconds.push_back(direct * 1e9 / kCallsPerRound);
    }
    state.counters["x_dispatch"] = MedianOf(ratios);
    state.counters["ns_dispatch"] = MedianOf(dispatchNanoseconds);
    state.counters["ns_direct"] = MedianOf(directNanoseconds);
}
BENCHMARK(BM_CallFrameAgainstDirectInvoke)->Iterations(100)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksOnEngine(argc, argv, VELTO_RPC_DISPATCH_BENCHMARK_DATA, &WarmUp,
                                 "the network manager could not start a server, or the benchmark script, its "
                                 "view or its method did not load");
}
