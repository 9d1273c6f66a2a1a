// The lock a download offers around its partial data, which the sound kit's
// streaming thread takes while it copies downloaded bytes: a real, recursive
// mutex in both kinds of download, and for a plain download the one its
// connection holds while it grows the buffer. Also the size a real download
// tells the kit, which decides when a stream over it has its whole file.
#include "PlatformDependent/Linux/RunLoop.h"
#include "PlatformDependent/Linux/URLConnection.h"
#include "PlatformDependent/iPhonePlayer/iPhoneWWW.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioRegistration.h"
#include "Runtime/Misc/WWWCached.h"
#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Cache/CacheTestSupport.h"
#include "Tests/Web/TestHTTPServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

namespace
{

// A hang guard only: each round returns as soon as a connection has news.
bool Pump(const std::function<bool()>& done, TestHTTPServer* server = nullptr)
{
    for (int round = 0; round < 2000; ++round)
    {
        if (done())
            return true;
        if (server)
            server->OpenGate();
        WaitForURLConnectionActivity(50);
        RunLoopSlice();
    }
    return done();
}

// While one thread holds the lock, another that takes it must not get in; the
// holder may take it again (the open callback's reads nest inside it).
void ExpectLockExcludesOtherThreads(WWW& www)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool leave = false;
    std::atomic<bool> inside{false};
    std::atomic<bool> overlapped{false};
    std::thread holder([&] {
        www.LockPartialData();
        inside = true;
        {
            std::unique_lock<std::mutex> lock(mutex);
            entered = true;
            changed.notify_all();
            changed.wait(lock, [&] { return leave; });
        }
        inside = false;
        www.UnlockPartialData();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return entered; });
    }
    std::thread other([&] {
        www.LockPartialData();
        if (inside)
            overlapped = true;
        www.UnlockPartialData();
    });
    // Time for a lock that does not exclude to let the other thread in; a
    // real one keeps it waiting however long this takes.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
        std::lock_guard<std::mutex> lock(mutex);
        leave = true;
    }
    changed.notify_all();
    holder.join();
    other.join();
    EXPECT_FALSE(overlapped) << "two threads held the partial-data lock at once";

    www.LockPartialData();
    www.LockPartialData();
    www.UnlockPartialData();
    www.UnlockPartialData();
}

std::string Body(size_t size)
{
    std::string body(size, '\0');
    uint32_t state = 7;
    for (char& c : body)
    {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return body;
}

// The sound kit's open of a download's data, as its streaming thread makes
// it at every fill; the cursor it hands back, for the caller to check.
int OpenDownload(WWW* www, void*& cursor)
{
    unsigned int size = 0;
    void* handle = nullptr;
    cursor = nullptr;
    return AudioClip::DownloadOpenCallback(reinterpret_cast<const char*>(www), 0, &size, &handle, &cursor);
}

class DownloadLockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Server.IsRunning());
        StartObjectModelForTests(&RegisterAudioClasses);
    }
    void TearDown() override
    {
        EXPECT_TRUE(Pump([] { return GetActiveURLConnectionCount() == 0; }));
        AudioTest::DestroyEverything();
    }

    TestHTTPServer m_Server;
};

TEST_F(DownloadLockTest, AReaderHoldingTheLockSeesWholeBytesWhileTheConnectionGrowsTheBuffer)
{
    // A megabyte in parts and without an announced length: the buffer is
    // reallocated several times while the reader copies from it.
    const std::string body = Body(1 << 20);
    TestHTTPResponse response;
    response.sendLength = false;
    for (size_t at = 0; at < body.size(); at += 32768)
        response.parts.push_back(body.substr(at, 32768));
    m_Server.Route("/clip", response);
    WWW* www = WWW::Create(m_Server.URL("/clip").c_str(), nullptr, 0, WWW::WWWHeaders(), false, false, 0);
    www->Retain();

    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::atomic<int> wrong{0};
    std::thread reader([&] {
        std::string copy;
        while (!stop)
        {
            www->LockPartialData();
            const uint32_t size = www->GetPartialSize();
            const uint8_t* bytes = www->GetPartialData();
            copy.assign(reinterpret_cast<const char*>(bytes), bytes ? size : 0);
            www->UnlockPartialData();
            if (copy.size() > body.size() || body.compare(0, copy.size(), copy) != 0)
                ++wrong;
            ++reads;
            std::this_thread::yield();
        }
    });
    // The reader's first copy before the download moves: on a loaded
    // machine the thread could otherwise start only after the last byte.
    while (reads.load() == 0)
        std::this_thread::yield();
    EXPECT_TRUE(Pump([www] { return www->IsDownloadReady(); }, &m_Server));
    stop = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(wrong.load(), 0) << "a copy under the lock was not a prefix of the body";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(www->GetData()), www->GetSize()), body);

    ExpectLockExcludesOtherThreads(*www);
    www->Release();
}

TEST_F(DownloadLockTest, ACachedDownloadLocksForRealAndAClipOverItIsNeverReady)
{
    CacheHome home;
    GetCachingManager().SetEnabled(false); // straight to the network
    m_Server.Route("/bundle", TestHTTPResponse::Body("not a bundle"));
    auto* www = new WWWCached(m_Server.URL("/bundle").c_str(), 1);
    www->Retain();
    ExpectLockExcludesOtherThreads(*www);

    // Its data can only be had as a bundle: the sound kit's open finds no
    // bytes, however far the download has come, and waits.
    AudioTest::LogLines log;
    EXPECT_TRUE(Pump([www] { return www->IsDone(); }));
    void* cursor = nullptr;
    EXPECT_EQ(OpenDownload(www, cursor), SoundKit::kErrNotReady);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_GT(log.Count(kWWWCachedDataAccessError), 0);
    www->Release();
}

TEST_F(DownloadLockTest, AClipOverACachedDownloadLogsTheAccessErrorOnceAcrossTheStreamsRetries)
{
    CacheHome home;
    GetCachingManager().SetEnabled(false);
    m_Server.Route("/bundle", TestHTTPResponse::Body("not a bundle"));
    auto* www = new WWWCached(m_Server.URL("/bundle").c_str(), 1);
    www->Retain();
    EXPECT_TRUE(Pump([www] { return www->IsDone(); }));
    auto* clip = static_cast<AudioClip*>(Object::CreateByClassID(CLASS_AudioClip, 0, nullptr, kCreateObjectDefault));
    clip->SetDownload(www, true);

    // The kit's streaming thread opens again at every fill while not ready.
    AudioTest::LogLines log;
    for (int fill = 0; fill < 5; ++fill)
    {
        void* cursor = nullptr;
        EXPECT_EQ(OpenDownload(www, cursor), SoundKit::kErrNotReady);
        EXPECT_EQ(cursor, nullptr);
    }
    EXPECT_EQ(log.Count(kWWWCachedDataAccessError), 1);

    // Linked anew, the clip reports it once more.
    clip->SetDownload(www, true);
    void* cursor = nullptr;
    EXPECT_EQ(OpenDownload(www, cursor), SoundKit::kErrNotReady);
    EXPECT_EQ(log.Count(kWWWCachedDataAccessError), 2);
    Object::Destroy(clip);
    www->Release();
}

// Past 2^24 bytes a float no longer holds every byte count: one byte short
// of the announced length must still read as incomplete, and the kit must
// be told a size beyond the bytes so far (a looping stream starts again once
// it has read the size it was told).
TEST_F(DownloadLockTest, ADownloadOneByteShortOfSixteenMegabytesIsNotCompleteForTheKit)
{
    const size_t total = (size_t(1) << 24) + 4;
    const std::string body = Body(total);
    TestHTTPResponse response;
    response.parts = {body.substr(0, total - 1), body.substr(total - 1)};
    m_Server.Route("/long", response);
    WWW* www = WWW::Create(m_Server.URL("/long").c_str(), nullptr, 0, WWW::WWWHeaders(), false, false, 0);
    www->Retain();
    auto openedSize = [www] {
        unsigned int size = 0;
        void* handle = nullptr;
        void* cursor = nullptr;
        EXPECT_EQ(AudioClip::DownloadOpenCallback(reinterpret_cast<const char*>(www), 0, &size, &handle, &cursor),
                  SoundKit::kOK);
        AudioClip::DownloadCloseCallback(handle, cursor);
        return size;
    };

    ASSERT_TRUE(Pump([www] { return www->GetSize() == total - 1; }));
    EXPECT_LT(www->GetProgress(), 1.0f);
    EXPECT_GT(openedSize(), total - 1);

    ASSERT_TRUE(Pump([www] { return www->IsDownloadReady(); }, &m_Server));
    ASSERT_EQ(www->GetSize(), total);
    EXPECT_EQ(www->GetProgress(), 1.0f);
    EXPECT_EQ(openedSize(), total);
    www->Release();
}

} // namespace
