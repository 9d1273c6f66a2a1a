#pragma once
// Drawing one sub-mesh of a mesh through its vertex buffer.

#include <cstdint>

class ChannelAssigns;
class DrawableMesh;
class VBO;

// An index past the last sub-mesh draws the last one; a mesh without
// sub-meshes draws nothing.
void DrawVBOSubMesh(VBO& vbo, const DrawableMesh& mesh, const ChannelAssigns& channels, int subMeshIndex,
                    uint32_t missingChannels);
// Asks the mesh for a buffer with the binding's channels; without one, nothing.
void DrawMesh(const ChannelAssigns& channels, DrawableMesh& mesh, int subMeshIndex);
