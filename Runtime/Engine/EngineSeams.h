#pragma once
// The one implementation of each seam that several subsystems serve: level
// switching, the render and mesh frame hooks, the cameras' render seams and, with scripting, the script
// components' neighbours and the registration of the internal calls. Each method forwards to the subsystem that serves
// it; a method no built subsystem serves yet forwards to the seam's default,
// and the issue that builds its subsystem replaces that line here.

// Installs them (RegisterEngineModules does). Main thread.
void InstallEngineSeams();
