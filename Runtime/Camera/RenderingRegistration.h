#pragma once
// The rendering library's registration (cameras and the render pipeline): the
// shaders library's first, then the classes of Runtime/Camera. Runs once
// however often it is called; call it before RegisterAllEngineClasses.

void RegisterRenderingClasses();
