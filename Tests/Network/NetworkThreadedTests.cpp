// The ping thread beside the main thread: the shared record is freed once,
// by whichever holder lets go last, and the manager runs one ping at a time.
// Script call names reported from the loading thread while the manager
// registers them. Built under the thread sanitizer as well.
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkRegistration.h"
#include "Runtime/Network/NetworkUtility.h"
#include "Runtime/Threads/Thread.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Network/FakeNetworkPeer.h"
#include "Tests/Network/PingSocketScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{
std::vector<uint8_t> DatagramReply()
{
    uint8_t reply[kEchoRequestSize];
    BuildEchoRequest(reply, 0, 0);
    reply[0] = 0;
    return std::vector<uint8_t>(reply, reply + sizeof(reply));
}

void QuietErrorOutput(const char*)
{
}

TEST(PingThread, TheLastReleaseOnEitherThreadFreesTheRecordOnce)
{
    SetNetworkErrorOutput(&QuietErrorOutput);
    for (bool threadLast : {false, true})
    {
        PingScript script;
        script.receives = {{64, DatagramReply()}};
        // Held in its receive until the main thread has let go.
        script.holdReceive = threadLast;
        ScopedPingScript scoped(script);
        PingTime* record = new PingTime("10.1.2.3");
        record->Retain();
        Thread thread;
        thread.Run(&PingThreadMain, record, 0, 2);
        if (threadLast)
        {
            record->Release();
            EXPECT_EQ(PingTime::GetLiveCount(), 1) << "the thread still holds it";
            script.Release();
            thread.WaitForExit(false);
        }
        else
        {
            thread.WaitForExit(false);
            EXPECT_TRUE(record->GetIsDone());
            EXPECT_EQ(record->GetTime(), 3);
            EXPECT_EQ(PingTime::GetLiveCount(), 1);
            record->Release();
        }
        EXPECT_EQ(PingTime::GetLiveCount(), 0) << (threadLast ? "thread" : "main thread") << " released last";
    }
    SetNetworkErrorOutput(nullptr);
}

TEST(PingThread, TheManagerRunsQueuedPingsOneAfterTheOther)
{
    SetNetworkErrorOutput(&QuietErrorOutput);
    StartObjectModelForTests(&RegisterNetworkClasses);
    SetNetworkPeerFactory(&CreateFakePeer, &DestroyFakePeer);
    NetworkManager* manager =
        static_cast<NetworkManager*>(Object::CreateByClassID(CLASS_NetworkManager, 0, nullptr, kCreateObjectDefault));
    ManagerTable::Set(kNetworkManager, manager);

    PingScript script;
    script.receives = {{64, DatagramReply()}, {-1, {}, EAGAIN}};
    // The first ping waits in its receive while the main thread updates.
    script.holdReceive = true;
    ScopedPingScript scoped(script);
    PingTime* first = manager->QueuePing("10.0.0.7");
    PingTime* second = manager->QueuePing("10.0.0.8");
    PingTime* third = manager->QueuePing("10.0.0.9");
    manager->NetworkUpdate();
    manager->NetworkUpdate();
    EXPECT_EQ(manager->GetQueuedPingCount(), 2u) << "no second thread while the first runs";
    script.Release();
    manager->WaitForPingThread();
    EXPECT_TRUE(first->GetIsDone());
    EXPECT_EQ(first->GetTime(), 3);
    EXPECT_FALSE(second->GetIsDone());
    manager->NetworkUpdate();
    manager->WaitForPingThread();
    EXPECT_TRUE(second->GetIsDone());
    EXPECT_EQ(second->GetTime(), -1) << "its receive timed out";
    EXPECT_EQ(script.mostActive, 1);
    EXPECT_EQ(script.opens, 2);

    // Destroying the manager releases the ping still queued.
    ManagerTable::Set(kNetworkManager, nullptr);
    Object::Destroy(manager);
    SetNetworkPeerFactory(nullptr, nullptr);
    for (PingTime* ping : {first, second, third})
        ping->Release();
    EXPECT_EQ(PingTime::GetLiveCount(), 0);
    SetNetworkErrorOutput(nullptr);
}
// The loading thread builds script method tables, naming their calls, while
// the main thread's updates register what has been named so far: every name
// is registered once.
void* NameScriptCalls(void*)
{
    for (int i = 0; i < 200; ++i)
        AddScriptRPCName(("ThreadedCall" + std::to_string(i % 100)).c_str());
    return nullptr;
}

TEST(ScriptCallNames, NamedOnAnotherThreadRegisterOnceEach)
{
    StartObjectModelForTests(&RegisterNetworkClasses);
    SetNetworkPeerFactory(&CreateFakePeer, &DestroyFakePeer);
    NetworkManager* manager =
        static_cast<NetworkManager*>(Object::CreateByClassID(CLASS_NetworkManager, 0, nullptr, kCreateObjectDefault));
    FakePeer* peer = LastFakePeer();
    Thread thread;
    thread.Run(&NameScriptCalls, nullptr, 0, 2);
    while (thread.IsRunning())
        manager->RegisterScriptRPCs();
    thread.WaitForExit(false);
    manager->RegisterScriptRPCs();
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(std::count(peer->rpcs.begin(), peer->rpcs.end(), "ThreadedCall" + std::to_string(i)), 1) << i;
    Object::Destroy(manager);
    SetNetworkPeerFactory(nullptr, nullptr);
}
} // namespace
