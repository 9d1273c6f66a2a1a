#include "PlatformDependent/Linux/ShellSignals.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <unistd.h>

namespace
{
constexpr unsigned kRingSize = 64;
std::atomic<int> gRing[kRingSize];
std::atomic<unsigned> gWritten{0};
std::atomic<unsigned> gRead{0};
std::atomic<bool> gTerminate{false};
// A pipe a recorded signal writes a byte to, so that a waiter blocked in poll
// wakes (write is safe in a handler); -1 until the first wait or install.
std::atomic<int> gWakeRead{-1};
std::atomic<int> gWakeWrite{-1};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free,
              "signal handlers need lock-free atomics");

extern "C" void OnShellSignal(int signalNumber)
{
    RecordShellSignal(signalNumber);
}

constexpr int kSignals[] = {SIGUSR1, SIGUSR2, SIGINT, SIGTERM};

void OpenWakePipe()
{
    static std::once_flag once;
    std::call_once(once, [] {
        int ends[2];
        if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0)
            return;
        gWakeRead.store(ends[0]);
        gWakeWrite.store(ends[1]);
    });
}

void Wake()
{
    const int fd = gWakeWrite.load();
    if (fd < 0)
        return;
    const int saved = errno;
    const char byte = 1;
    // A full pipe already wakes the waiter.
    (void)!write(fd, &byte, 1);
    errno = saved;
}

void DrainWakePipe(int fd)
{
    char bytes[64];
    while (read(fd, bytes, sizeof(bytes)) > 0)
    {
    }
}

bool IsSignalWaiting()
{
    return gWritten.load() != gRead.load() || gTerminate.load();
}
} // namespace

void RecordShellSignal(int signalNumber)
{
    const ShellSignal signal = signalNumber == SIGUSR1   ? kShellSignalResign
                               : signalNumber == SIGUSR2 ? kShellSignalBecomeActive
                                                         : kShellSignalTerminate;
    if (signal == kShellSignalTerminate)
    {
        gTerminate.store(true);
        Wake();
        return;
    }
    // Slots are claimed before they are filled; the reader stops at an empty one.
    unsigned slot = gWritten.load();
    do
    {
        if (slot - gRead.load() >= kRingSize)
            return;
    } while (!gWritten.compare_exchange_weak(slot, slot + 1));
    gRing[slot % kRingSize].store(signal);
    Wake();
}

void InstallShellSignalHandlers()
{
    OpenWakePipe();
    struct sigaction action = {};
    action.sa_handler = &OnShellSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : kSignals)
        sigaction(signalNumber, &action, nullptr);
}

void UninstallShellSignalHandlers()
{
    for (int signalNumber : kSignals)
        std::signal(signalNumber, SIG_DFL);
}

std::vector<ShellSignal> TakeShellSignals()
{
    std::vector<ShellSignal> signals;
    const unsigned written = gWritten.load();
    unsigned read = gRead.load();
    while (read != written)
    {
        const int value = gRing[read % kRingSize].exchange(0);
        if (value == 0)
            break; // claimed, not yet filled: next time
        signals.push_back(ShellSignal(value));
        gRead.store(++read);
    }
    if (gTerminate.exchange(false))
        signals.push_back(kShellSignalTerminate);
    return signals;
}

bool WaitForShellSignal(double timeoutSeconds)
{
    OpenWakePipe();
    const int fd = gWakeRead.load();
    if (fd < 0)
        return IsSignalWaiting();
    // Bytes of signals already taken are dropped first; one recorded after
    // this leaves its byte, so the poll below cannot miss it.
    DrainWakePipe(fd);
    if (IsSignalWaiting())
        return true;
    const int timeout = timeoutSeconds < 0.0 ? -1 : int(std::ceil(timeoutSeconds * 1000.0));
    pollfd entry = {fd, POLLIN, 0};
    while (poll(&entry, 1, timeout) < 0 && errno == EINTR)
    {
        // A handler ran: its byte is in the pipe, or it was not one of ours.
        if (IsSignalWaiting())
            return true;
        if (timeout >= 0)
            break;
    }
    return IsSignalWaiting();
}
