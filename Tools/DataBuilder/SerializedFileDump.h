#pragma once
// What `velto-data dump FILE` prints: a serialized file opened as the engine
// opens it, described one fact per line.
//
//     version N
//     engine TEXT                    (the file's own text; empty before version 7)
//     platform N                     (-1 before version 8)
//     objects N
//     externals N
//     object PATHID class CLASSID CLASSNAME size BYTES [destroyed]   per table entry, in table order
//     external INDEX PATH            per external reference; INDEX is the local file
//                                    identifier references use (1 for the first)
//
// CLASSNAME is the registered name, or "<unregistered>" for a class the engine
// does not know.
//
// After that, for each object whose class has a content describer (installed
// by the builder library of its layer), the object is read and described:
//
//     contents PATHID                 then the describer's lines, each indented by two spaces
//
// While the objects are described, references resolve as in the player: an
// object referenced is read when first used, from the file itself or, for an
// external reference, from the file of that name beside it.

#include <cstdint>
#include <cstdio>
#include <string>

class Object;
class SerializedFile;

// The lines (each ending in '\n') telling what a read object holds.
typedef std::string (*ObjectContentDescriber)(Object& object);
// One describer per class identifier; null removes it.
void SetObjectContentDescriber(int32_t classID, ObjectContentDescriber describer);

// The description of an opened file, each line ending in '\n'.
std::string DescribeSerializedFile(const SerializedFile& file);

// Opens the path as the persistent manager does (its resource images, 16384-byte
// blocks, two cached) and writes the description to `out`. The engine's own log
// lines go to the console as it prints them. 0 when the file opened, 1 when not.
int DumpSerializedFile(const std::string& path, FILE* out);
