#pragma once
// The GUI library's registration: the audio library's first, then the GUI's
// classes and the services it installs. Runs once however often it is
// called; call it before RegisterAllEngineClasses.

void RegisterGUIClasses();
