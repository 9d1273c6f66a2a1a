#pragma once
// The main thread's run loop: the work that arrives between frames (window
// and touch events, network transfers, ...) is served through sources that
// the frame driver runs before each frame. Main thread only.

class RunLoopSource
{
public:
    virtual ~RunLoopSource() = default;
    // Serves what is pending without blocking; true when something was handled.
    virtual bool RunPending() = 0;
};

// A source stays registered until removed; adding one twice has no effect.
void AddRunLoopSource(RunLoopSource* source);
void RemoveRunLoopSource(RunLoopSource* source);

// One slice: every source serves its pending work once. True when any handled something.
bool RunLoopSlice();

// Slices until one handles nothing, bounded so that a source that always has
// work (a flood of events) cannot starve the frame. Returns the slices run.
int RunLoopUntilIdle(int maxSlices = 1000);
