#pragma once
// The verbs of `velto-data`. A verb gets the arguments after its name and
// returns the exit status. Adding one: write its function (a file of its own
// here), declare it below and give it a row in the table in main.cpp.

int RunDumpVerb(int argc, char** argv);
int RunUnpackVerb(int argc, char** argv);
int RunPlayerFolderVerb(int argc, char** argv);
int RunShaderVerb(int argc, char** argv);
int RunAnimationClipVerb(int argc, char** argv);
int RunAnimationVerb(int argc, char** argv);
int RunMeshVerb(int argc, char** argv);
// Builds with scripting only.
int RunScriptFolderVerb(int argc, char** argv);
int RunGameFolderVerb(int argc, char** argv);

#include <string>

// A path from the command line made absolute against the folder the program
// was started in: starting the managed runtime points the engine's file
// layer at the data folder, where a relative path would land otherwise.
std::string PathFromStartFolder(const std::string& path);

class Object;
// A unit cube or a unit quad facing +z (with normals and one UV set) named
// `name`, for the test scenes; null when it cannot be made. The caller
// destroys it once it is written.
Object* BuildShapeMesh(bool cube, const char* name);
// The unit quad with white vertex colours, for shaders that multiply by them.
Object* BuildWhiteQuadMesh(const char* name);
