#pragma once
// The build's start-up registration, run from main before the engine starts:
// the start-up flags, the managed modules and the check that the
// game-center bridge's 22 entry points are exported. The runtime's full
// ahead-of-time mode and its module lookup stay off: under the JIT they would
// stop every compilation.
void RegisterManagedModules();

// Prints one line for each of the 22 game-center entry points the program
// does not export; returns how many.
int CheckGameCenterEntries();
