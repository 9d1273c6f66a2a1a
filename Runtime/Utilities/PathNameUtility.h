#pragma once
// Pure path-name functions. Paths are byte strings with '/' as separator.

#include <string>

std::string JoinPathWithSeparator(const std::string& a, const std::string& b, char separator);
// a and b with exactly one '/' between them; an empty part gives the other unchanged.
std::string JoinPath(const std::string& a, const std::string& b);

// path + "." + extension; the path unchanged for an empty extension.
std::string AppendPathExtension(const std::string& path, const std::string& extension);
// Drops the last extension of the last component ("dir/a.tar.gz" -> "dir/a.tar");
// a component whose only dot leads loses everything from the dot on.
std::string StripPathExtension(const std::string& path);
// The text after the last '/', or the whole path.
std::string GetPathFileName(const std::string& path);
// The text before the last '/', or empty.
std::string GetPathDirectory(const std::string& path);

void ConvertBackslashes(std::string& path);
std::string NormalizePathForPlatform(const std::string& path);

// Non-empty and starting with '/'.
bool IsAbsolutePath(const std::string& path);

// For names that come from outside (files, bundles, downloads, peers, scripts)
// before they become one component of a path: not empty, not "." or "..", and
// no '/', '\\' or NUL, so the name cannot leave the folder it is joined to.
bool IsSafeFileName(const std::string& name);
