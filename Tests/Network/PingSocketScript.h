/*
 * Plays the network's side of a ping from a script, so that a test needs no real ICMP socket.
 * ScopedPingScript installs a factory, and each socket it makes holds a reference to the same
 * PingScript, which must outlive them. Every socket call takes the script's mutex, answers from
 * the fields set beforehand and writes down what it was given. Set the script up before the ping
 * thread starts, and read the records under the mutex or after the thread has ended.
 */
#pragma once
// A scripted ICMP socket for the ping thread's tests: what each call answers
// is set beforehand, and what the thread asked for is recorded.

#include "Runtime/Network/NetworkUtility.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct PingScript
{
    struct Receive
    {
        long result; // bytes, 0, or -1 with `error`
        std::vector<uint8_t> bytes;
        int error = EAGAIN;
    };
    PingSocket::Kind kind = PingSocket::kDatagram;
    int openError = 0;
    // Taken from the front, one per call. Once none is left, Receive answers -1 with EAGAIN, as a
    // socket whose wait timed out does.
    std::deque<Receive> receives;
    // Each NowMs call moves the clock on by this much.
    uint64_t msPerCall = 3;
    // While set, Receive waits until it is cleared.
    bool holdReceive = false;

    // Recorded.
    int timeoutSeconds = -1;
    std::string connected;
    std::vector<uint8_t> sent;
    int opens = 0;
    int closes = 0;
    int active = 0;
    int mostActive = 0;
    int receiveCalls = 0;
    uint64_t now = 1000;

    std::mutex mutex;
    std::condition_variable changed;

    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        holdReceive = false;
        changed.notify_all();
    }
};

class ScriptedPingSocket final : public PingSocket
{
public:
    explicit ScriptedPingSocket(PingScript& script) : m_Script(script) {}
    bool Open(Kind& kind, int& error) override
    {
        std::lock_guard<std::mutex> lock(m_Script.mutex);
        kind = m_Script.kind;
        error = m_Script.openError;
        if (error != 0)
            return false;
        ++m_Script.opens;
        // Two opens without a close between them leave mostActive at 2 even after both have
        // closed, so a test can see that sockets overlapped.
        m_Script.mostActive = std::max(m_Script.mostActive, ++m_Script.active);
        return true;
    }
    bool SetReceiveTimeout(int seconds, int&) override
    {
        std::lock_guard<std::mutex> lock(m_Script.mutex);
        m_Script.timeoutSeconds = seconds;
        return true;
    }
    bool Connect(const std::string& address, int&) override
    {
        std::lock_guard<std::mutex> lock(m_Script.mutex);
        m_Script.connected = address;
        return true;
    }
    long Send(const uint8_t* data, size_t length, int&) override
    {
        std::lock_guard<std::mutex> lock(m_Script.mutex);
        m_Script.sent.assign(data, data + length);
        return static_cast<long>(length);
    }
    long Receive(uint8_t* buffer, size_t capacity, int& error) override
    {
        std::unique_lock<std::mutex> lock(m_Script.mutex);
        // The wait gives up the mutex, so Release and the other calls can go on meanwhile.
        m_Script.changed.wait(lock, [this] { return !m_Script.holdReceive; });
        ++m_Script.receiveCalls;
        if (m_Script.receives.empty())
        {
            error = EAGAIN;
            return -1;
        }
        PingScript::Receive next = m_Script.receives.front();
        m_Script.receives.pop_front();
        error = next.error;
        if (next.result <= 0)
            return next.result;
        // The copy stays within both buffers: a result of 64 with 28 scripted bytes and room for
        // 1500 copies and returns 28.
        const size_t length = std::min({capacity, static_cast<size_t>(next.result), next.bytes.size()});
        std::memcpy(buffer, next.bytes.data(), length);
        return static_cast<long>(length);
    }
    bool Close(int&) override
    {
        std::lock_guard<std::mutex> lock(m_Script.mutex);
        ++m_Script.closes;
        --m_Script.active;
        return true;
    }
    uint64_t NowMs() override
    {
        std::lock_guard<std::mutex> lock(m_Script.mutex);
        // The clock moves before it is read: with the defaults the first call answers 1003 and the
        // second 1006.
        m_Script.now += m_Script.msPerCall;
        return m_Script.now;
    }

private:
    PingScript& m_Script;
};

// Installs sockets that follow `script` while in scope.
class ScopedPingScript
{
public:
    explicit ScopedPingScript(PingScript& script)
    {
        SetPingSocketFactory([&script] { return std::make_unique<ScriptedPingSocket>(script); });
    }
    ~ScopedPingScript() { SetPingSocketFactory(nullptr); }
};
