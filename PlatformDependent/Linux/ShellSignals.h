#pragma once
// Life-cycle signals of the player process: SIGUSR1 resigns active, SIGUSR2
// becomes active again, SIGINT and SIGTERM end the player after the current
// frame. The handlers only record the signal in a lock-free ring and wake a
// waiter; the frame driver takes them, in arrival order, on the main thread.

#include <vector>

enum ShellSignal
{
    kShellSignalResign = 1,
    kShellSignalBecomeActive = 2,
    kShellSignalTerminate = 3,
};

void InstallShellSignalHandlers();
// Restores the default actions.
void UninstallShellSignalHandlers();
// The signals since the last call, oldest first. A burst of more than the
// ring holds keeps the first ones; a terminate is never lost.
std::vector<ShellSignal> TakeShellSignals();
// What a handler does for the signal number (also for tests; any thread).
void RecordShellSignal(int signalNumber);
// Blocks until a signal is recorded and not yet taken, or until `timeoutSeconds`
// have passed (below 0: no limit); true when one is waiting. Returns at once
// for one recorded before the call.
bool WaitForShellSignal(double timeoutSeconds);
