/*
 * Works on the text of a path alone and never touches the file system. The splitting functions
 * search for '/' only, so a path with backslashes must go through ConvertBackslashes first.
 */
#include "Runtime/Utilities/PathNameUtility.h"

std::string JoinPathWithSeparator(const std::string& a, const std::string& b, char separator)
{
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    bool aEnds = a.back() == separator;
    bool bStarts = b.front() == separator;
    // Drops one of the two separators, so "a/" and "/b" give "a/b"; further repeats stay.
    if (aEnds && bStarts)
        return a + b.substr(1);
    if (aEnds || bStarts)
        return a + b;
    std::string result;
    result.reserve(a.size() + 1 + b.size());
    result += a;
    result += separator;
    result += b;
    return result;
}

std::string JoinPath(const std::string& a, const std::string& b)
{
    return JoinPathWithSeparator(a, b, '/');
}

std::string AppendPathExtension(const std::string& path, const std::string& extension)
{
    if (extension.empty())
        return path;
    return path + "." + extension;
}

std::string StripPathExtension(const std::string& path)
{
    size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return path;
    size_t slash = path.rfind('/');
    // A dot before the last slash belongs to a folder: "dir.d/file" has its dot at 3 and its slash
    // at 5, and comes back unchanged.
    if (slash != std::string::npos && slash > dot)
        return path;
    return path.substr(0, dot);
}

std::string GetPathFileName(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string GetPathDirectory(const std::string& path)
{
    size_t slash = path.rfind('/');
    // A file directly under the root, such as "/a", gives an empty string, just like a name with
    // no slash.
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

void ConvertBackslashes(std::string& path)
{
    for (char& c : path)
        if (c == '\\')
            c = '/';
}

std::string NormalizePathForPlatform(const std::string& path)
{
    return path;
}

bool IsAbsolutePath(const std::string& path)
{
    return !path.empty() && path[0] == '/';
}

bool IsSafeFileName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == '\0')
            return false;
    return true;
}
