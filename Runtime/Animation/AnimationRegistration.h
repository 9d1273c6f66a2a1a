#pragma once
// The animation library's registration: the physics library's first, then
// the classes of Runtime/Animation. Runs once however often it is called;
// call it before RegisterAllEngineClasses.

void RegisterAnimationClasses();
