#pragma once
// The registration of the engine API's internal calls, generated at build time
// from Runtime/Export/InternalCalls.txt into
// Runtime/ExportGenerated/iPhonePlayer-armv7/ of the build tree (Mono builds
// only). It takes the address of every call's body, and bodies live in every
// library from scripting up, so it belongs to this, the top library:
// InstallEngineSeams hands RegisterEngineInternalCalls to the scripting layer
// (SetInternalCallRegistration), whose InitializeMonoRuntime runs it before any
// managed code.

// Every internal call once: the classes in case-insensitive alphabetical
// order, a class's calls in the reverse of their table order.
void RegisterStrippedInternalCalls();
// Calls RegisterStrippedInternalCalls.
void RegisterEngineInternalCalls();
