#include "PlatformDependent/Linux/ShellSignals.h"

#include <atomic>
#include <csignal>

namespace
{
constexpr unsigned kRingSize = 64;
std::atomic<int> gRing[kRingSize];
std::atomic<unsigned> gWritten{0};
std::atomic<unsigned> gRead{0};
std::atomic<bool> gTerminate{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free,
              "signal handlers need lock-free atomics");

extern "C" void OnShellSignal(int signalNumber)
{
    RecordShellSignal(signalNumber);
}

constexpr int kSignals[] = {SIGUSR1, SIGUSR2, SIGINT, SIGTERM};
} // namespace

void RecordShellSignal(int signalNumber)
{
    const ShellSignal signal = signalNumber == SIGUSR1   ? kShellSignalResign
                               : signalNumber == SIGUSR2 ? kShellSignalBecomeActive
                                                         : kShellSignalTerminate;
    if (signal == kShellSignalTerminate)
    {
        gTerminate.store(true);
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
}

void InstallShellSignalHandlers()
{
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
