#pragma once
// The script manager of a build: which script assets exist and which
// assemblies the player loads, written into "mainData" where the player reads
// manager slot 5 (object 6: objects 1 to 17 fill slots 0 to 16).

#include <cstdint>
#include <string>
#include <vector>

class MonoManager;
class SerializedFileWriter;

constexpr int32_t kMonoManagerPathID = 6;

// A new script manager holding the scripts (instance identifiers of script
// assets) and the assembly names (entry 0 the engine assembly, entry 1 never
// loaded by the player, game assemblies from 2 on), added to the main data
// writer at path identifier 6. The caller destroys it after writing the file;
// null when the writer refuses it.
MonoManager* AddMonoManagerToMainData(SerializedFileWriter& mainData, const std::vector<int32_t>& scripts,
                                      const std::vector<std::string>& assemblyNames);
