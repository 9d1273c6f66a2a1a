#pragma once
// A download whose bytes and progress a test feeds, safe to read from the
// kit's streaming thread: it grows its bytes under the same recursive mutex
// that LockPartialData takes, as a real connection does. It counts partial
// reads made without the lock and reports its deletion.

#include "PlatformDependent/iPhonePlayer/iPhoneWWW.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace AudioTest
{

class TestDownload final : public WWW
{
public:
    explicit TestDownload(std::atomic<bool>* deleted = nullptr) : WWW(false, 0), m_Deleted(deleted) {}

    void Feed(const uint8_t* bytes, size_t count, float progress)
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        m_Bytes.insert(m_Bytes.end(), bytes, bytes + count);
        m_Progress = progress;
    }
    // Partial reads the streaming side made: the size asked under the lock.
    int PartialReads() const { return m_PartialReads.load(); }
    int UnlockedReads() const { return m_UnlockedReads.load(); }

    const uint8_t* GetData() override { return GetPartialData(); }
    const uint8_t* GetPartialData() override
    {
        CheckHeld();
        return m_Bytes.data();
    }
    uint32_t GetSize() override { return GetPartialSize(); }
    uint32_t GetPartialSize() override
    {
        CheckHeld();
        ++m_PartialReads;
        return static_cast<uint32_t>(m_Bytes.size());
    }
    double GetETA() override { return 0; }
    void LockPartialData() override
    {
        m_Mutex.lock();
        if (m_Depth++ == 0)
            m_Holder = std::this_thread::get_id();
    }
    void UnlockPartialData() override
    {
        if (--m_Depth == 0)
            m_Holder = std::thread::id();
        m_Mutex.unlock();
    }
    void Cancel() override {}
    bool IsDone() override { return GetProgress() == 1.0f; }
    float GetProgress() override
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        return m_Progress;
    }
    float GetUploadProgress() override { return 1.0f; }
    const char* GetError() override { return nullptr; }
    const char* GetUrl() override { return "http://127.0.0.1/clip"; }
    bool IsDownloadReady() override { return IsDone(); }
    void BlockUntilDone() override {}
    int32_t GetType() override { return kPlainDownload; }

private:
    ~TestDownload() override
    {
        if (m_Deleted)
            *m_Deleted = true;
    }
    void CheckHeld()
    {
        // The holder is written only by the thread holding the mutex; reading
        // it without the mutex is what is being caught, so take it briefly.
        if (!m_Mutex.try_lock())
        {
            ++m_UnlockedReads;
            return;
        }
        if (m_Depth == 0 || m_Holder != std::this_thread::get_id())
            ++m_UnlockedReads;
        m_Mutex.unlock();
    }

    std::atomic<bool>* m_Deleted;
    std::recursive_mutex m_Mutex;
    int m_Depth = 0;
    std::thread::id m_Holder;
    std::vector<uint8_t> m_Bytes;
    float m_Progress = 0.0f;
    std::atomic<int> m_PartialReads{0};
    std::atomic<int> m_UnlockedReads{0};
};

} // namespace AudioTest
