#pragma once
// `velto-data unpack CONTAINER [DIR]`: reads a container the way the player
// receives a download (through VeltoWebStream, in download-sized chunks),
// prints "file NAME size BYTES" for each directory entry in order and, with
// DIR, writes each file into DIR (never anywhere else).

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

// The size of the pieces the container is fed in, like a network transport's.
constexpr size_t kUnpackChunkSize = 16384;

// Returns the exit status: 0, or 1 with the engine's error text on `err` when
// the container is bad or a file cannot be written. outDir may be null.
int UnpackContainer(const std::string& containerPath, const std::string* outDir, std::ostream& out, std::ostream& err);

// The verb's arguments after "unpack": CONTAINER [DIR]. Wrong arguments print
// the usage and return 2.
int RunUnpackCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
