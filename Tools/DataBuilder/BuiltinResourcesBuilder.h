#pragma once
// Writes the engine's built-in resources file ("Data/velto default resources")
// from the built-in resource list (GetBuiltinResourceEntries): one object per
// entry, at the entry's path identifier, named after the entry.
//
// Entries whose class is still a placeholder are left out unless asked for:
// their objects would hold nothing, and they come with their own classes.
// Tests include them to get one object of every entry. The engine classes
// must be registered (InitializeDataBuilderEngine).

#include <cstdint>
#include <string>
#include <vector>

// The file's bytes; false with a message in `error` when an entry's object
// cannot be made.
bool BuildBuiltinResourcesFile(bool includePlaceholderClasses, std::vector<uint8_t>& bytes, std::string& error);
// The same, written to `path` (temporary file and rename).
bool WriteBuiltinResourcesFile(const std::string& path, bool includePlaceholderClasses, std::string& error);
