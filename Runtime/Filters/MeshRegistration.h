#pragma once
// The meshes library's registration (meshes, mesh filters and renderers,
// particles, text meshes): the rendering library's first, then the classes of
// Runtime/Filters. Runs once however often it is called; call it before
// RegisterAllEngineClasses.

void RegisterMeshClasses();
