/*
 * Draws one sub-mesh by turning its stored range into the arguments of a vertex buffer draw;
 * DrawMesh first has the mesh prepare that buffer.
 */
#include "Runtime/GfxDevice/DrawUtil.h"

#include "Runtime/GfxDevice/MeshDrawing.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Shaders/ChannelAssigns.h"

#include <algorithm>

void DrawVBOSubMesh(VBO& vbo, const DrawableMesh& mesh, const ChannelAssigns& channels, int subMeshIndex,
                    uint32_t missingChannels)
{
    const int count = mesh.GetSubMeshCount();
    // Must precede the clamp, whose upper bound would otherwise be -1, below its lower bound.
    if (count <= 0)
        return;
    // With 3 sub-meshes, index 7 draws 2.
    const SubMeshRange& range = mesh.GetSubMesh(std::clamp(subMeshIndex, 0, count - 1));
    vbo.DrawVBO(channels, range.firstByte, range.indexCount, range.IsStrip(), range.triangleCount, range.firstVertex,
                range.vertexCount, missingChannels);
}

void DrawMesh(const ChannelAssigns& channels, DrawableMesh& mesh, int subMeshIndex)
{
    uint32_t missing = 0;
    if (VBO* vbo = mesh.PrepareVBO(channels.GetSourceMap(), missing))
        DrawVBOSubMesh(*vbo, mesh, channels, subMeshIndex, missing);
}
