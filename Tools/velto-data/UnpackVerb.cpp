#include "Tools/DataBuilder/ContainerUnpack.h"
#include "Tools/velto-data/Verbs.h"

#include <iostream>
#include <string>
#include <vector>

// velto-data unpack CONTAINER [DIR]: feeds the container through the engine's
// own web stream and lists (and optionally writes) the files it holds.
int RunUnpackVerb(int argc, char** argv)
{
    std::vector<std::string> args(argv, argv + argc);
    return RunUnpackCommand(args, std::cout, std::cerr);
}
