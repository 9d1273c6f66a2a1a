#pragma once
// The player layer's registration: the core's and the device's first, then
// the time, input and settings managers, build settings, resources, asset
// bundles and preload data; installs the web-stream file opener. Runs once however often it is called; call it
// before RegisterAllEngineClasses.

void RegisterPlayerClasses();
