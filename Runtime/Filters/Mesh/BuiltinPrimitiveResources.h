#pragma once
// Gives primitives (CreatePrimitive) their mesh and material from the
// built-in resources file. Installed by the meshes library's registration.

// Installs the hook; safe to call more than once.
void InstallBuiltinPrimitiveResources();
