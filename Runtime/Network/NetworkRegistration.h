#pragma once
// The networking library's registration: the GUI library's first, then the
// networking classes. Runs once however often it is called; call it before
// RegisterAllEngineClasses.

void RegisterNetworkClasses();
