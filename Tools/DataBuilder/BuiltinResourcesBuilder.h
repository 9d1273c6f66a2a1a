#pragma once
// Writes the engine's built-in resources file ("Data/velto default resources")
// from the built-in resource list (GetBuiltinResourceEntries). Only entries
// whose content somebody provides are written: an entry without content would
// be an empty object the engine then takes for the real resource. With no
// provider registered the file holds no objects, and asking the engine for any
// built-in resource fails as it does when the file lacks the object.
//
// A provider belongs to one entry, named by its file name and class name (a
// name alone is not enough: "Arial.ttf" is a font, a material and a texture).
// It makes that entry's object with its content; the builder names the object
// after the entry, writes it at the entry's path identifier and destroys it
// once the file is written. The engine classes must be registered
// (InitializeDataBuilderEngine) before building.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class Object;

// A new object of the entry's class, filled, or null when it cannot be made.
typedef std::function<Object*()> BuiltinResourceProvider;

// False with a message in `error` when no entry has this name and class, or
// the entry already has a provider.
bool RegisterBuiltinResourceProvider(const std::string& name, const std::string& className,
                                     BuiltinResourceProvider provider, std::string* error);
// An object the file holds beyond the lookup table (a library shader that
// other files reach through their shader name maps, never by resource name),
// written at `pathID`, a path identifier of our own. False with a message in
// `error` when the identifier is not positive, is an entry's or is taken.
bool RegisterBuiltinLibraryObject(int32_t pathID, BuiltinResourceProvider provider, std::string* error);
// Forgets every provider and library object (tests register their own and
// clear them afterwards).
void ClearBuiltinResourceProviders();

// The file's bytes; false with a message in `error` when a provider's object
// is missing or of another class, or the entry's class is not registered.
[[nodiscard]] bool BuildBuiltinResourcesFile(std::vector<uint8_t>& bytes, std::string* error);
// The same, written to `path` (temporary file and rename).
[[nodiscard]] bool WriteBuiltinResourcesFile(const std::string& path, std::string* error);
