#pragma once
// The audio library's registration: the animation library's first, then the
// classes of Runtime/Audio. Runs once however often it is called; call it
// before RegisterAllEngineClasses.

void RegisterAudioClasses();
