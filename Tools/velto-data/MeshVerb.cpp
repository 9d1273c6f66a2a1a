#include "Tools/DataBuilder/MeshData.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"
#include "Tools/velto-data/Verbs.h"

#include <cstdio>
#include <cstring>
#include <string>

// velto-data mesh FILE SHAPE [LEVEL]: one mesh of a simple shape (cube or
// quad, side 1) written alone into a serialized file, compressed at LEVEL
// (1 to 3) when given.
int RunMeshVerb(int argc, char** argv)
{
    const bool cube = argc >= 2 && std::strcmp(argv[1], "cube") == 0;
    const bool quad = argc >= 2 && std::strcmp(argv[1], "quad") == 0;
    int level = 0;
    if (argc == 3 && std::strlen(argv[2]) == 1 && argv[2][0] >= '1' && argv[2][0] <= '3')
        level = argv[2][0] - '0';
    if (argc < 2 || argc > 3 || (!cube && !quad) || (argc == 3 && level == 0))
    {
        std::fprintf(stderr, "usage: velto-data mesh FILE cube|quad [1|2|3]\n");
        return 2;
    }
    MeshDescription description = cube ? MakeCubeMeshDescription("Cube", 1.0f) : MakeQuadMeshDescription("Quad", 1.0f);
    description.compression = level;
    std::string error;
    Mesh* mesh = BuildMesh(description, &error);
    if (!mesh)
    {
        std::fprintf(stderr, "velto-data: %s\n", error.c_str());
        return 1;
    }
    SerializedFileWriter writer(argv[0]);
    const bool written = writer.AddObject(*mesh, 1) && writer.WriteToFile(argv[0]);
    Object::Destroy(mesh);
    if (!written)
    {
        std::fprintf(stderr, "velto-data: %s could not be written\n", argv[0]);
        return 1;
    }
    return 0;
}
