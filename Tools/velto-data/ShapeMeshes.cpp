// The test scenes' meshes, apart from the scenes themselves: the mesh class's
// header and the transform's cannot share one translation unit (both declare
// a bone-influence record).
#include "Tools/DataBuilder/MeshData.h"
#include "Tools/velto-data/Verbs.h"

Object* BuildShapeMesh(bool cube, const char* name)
{
    std::string error;
    return BuildMesh(cube ? MakeCubeMeshDescription(name, 1.0f) : MakeQuadMeshDescription(name, 1.0f), &error);
}

Object* BuildWhiteQuadMesh(const char* name)
{
    MeshDescription quad = MakeQuadMeshDescription(name, 1.0f);
    quad.colors.assign(quad.vertices.size(), ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f));
    std::string error;
    return BuildMesh(quad, &error);
}
