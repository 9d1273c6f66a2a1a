#pragma once
// The build's start-up registration, run from main before the engine starts:
// the start-up flags and the managed modules. The runtime's full ahead-of-time
// mode and its module lookup stay off: under the JIT they would stop every
// compilation.
void RegisterManagedModules();
