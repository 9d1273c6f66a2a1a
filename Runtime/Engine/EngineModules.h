#pragma once
// The engine's one registration entry, in the top library: runs the
// registration of every engine library this build links (each runs the one
// below it), then installs the seams several subsystems serve
// (EngineSeams.h). Start-up and the data builder program call it before
// RegisterAllEngineClasses. Runs once however often it is called. Main thread.

void RegisterEngineModules();
