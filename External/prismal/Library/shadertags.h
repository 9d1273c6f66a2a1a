#pragma once
// Shader tags ("Queue" = "Transparent", "LightMode" = "Vertex", ...): tag
// names and tag values share one table that turns each string into a small
// integer, so tag maps hold integers and compare without strings. Strings
// that differ only in ASCII case share an identifier; identifiers run 0, 1,
// 2, ... in order of first use and keep the spelling first seen. Main thread
// only.

#include <map>
#include <string>

namespace Prismal
{

// Tag name identifier -> tag value identifier.
typedef std::map<int, int> ShaderTagMap;

// The identifier of the string, interning it when it is new.
int GetShaderTagID(const std::string& name);
// The string of an identifier as first interned, or "<unknown tag>".
std::string GetShaderTagName(int id);
// Forgets every string (shader library clean-up): the next new string gets 0.
void CleanupShaderTags();

} // namespace Prismal
