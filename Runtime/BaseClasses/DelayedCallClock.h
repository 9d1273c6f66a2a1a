#pragma once
// The clock the delayed-call queue runs on: game time (the active time record,
// so the fixed-step clock during the fixed steps) and the frame count. The
// time manager installs it; until then both read 0, so calls wait on their
// delay alone from time 0.

#include <cstdint>

class DelayedCallClock
{
public:
    virtual ~DelayedCallClock() = default;

    virtual double GetCurTime() { return 0.0; }
    virtual int32_t GetFrameCount() { return 0; }
};

// Null restores the default.
void SetDelayedCallClock(DelayedCallClock* clock);
DelayedCallClock& GetDelayedCallClock();
