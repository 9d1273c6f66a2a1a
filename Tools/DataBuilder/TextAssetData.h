#pragma once
// Text assets made in code from bytes in memory (translations, cell tables,
// font descriptors): the bytes are stored unchanged.
#include <string>

class TextAsset;

// A new text asset `name` holding `bytes`; null when none can be made. The
// caller writes it and destroys it after writing.
TextAsset* MakeTextAsset(const std::string& name, const std::string& bytes);
