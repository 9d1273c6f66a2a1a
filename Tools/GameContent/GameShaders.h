#pragma once
// The game's own shader texts (Tools/GameContent/Shaders), compiled in as
// (file name, text) pairs in file-name order.
#include <string>
#include <utility>
#include <vector>

const std::vector<std::pair<std::string, std::string>>& GetGameShaderSources();
