#pragma once
// The physics library's registration: the meshes library's first, then the
// classes of Runtime/Dynamics. Runs once however often it is called; call it
// before RegisterAllEngineClasses.

void RegisterPhysicsClasses();
