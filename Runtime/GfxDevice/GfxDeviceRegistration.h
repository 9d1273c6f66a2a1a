#pragma once
// The graphics device library's registration. The device declares no engine
// class; the function keeps the chain of registrations whole, so a program
// that links the device library runs exactly the registrations it links, and
// installs the library's seams (the vertex-buffer reload hook).

void RegisterGfxDeviceClasses();
