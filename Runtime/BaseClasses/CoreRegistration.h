#pragma once
// The engine core's registration: hands the class table the core's classes
// (game objects, components, transforms, behaviours, the core managers, named
// objects and text assets). Every other class stays a placeholder unless a
// library above registers it. Runs once however often it is called; call it
// before RegisterAllEngineClasses.

void RegisterCoreClasses();
