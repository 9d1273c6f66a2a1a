#pragma once
// A string whose buffer comes from a BaseAllocator: object names live in the
// allocator of the object that owns them.

#include "Runtime/Utilities/AllocatorVector.h"

#include <string>

typedef std::basic_string<char, std::char_traits<char>, VeltoAllocatorAdapter<char>> AllocatorString;
