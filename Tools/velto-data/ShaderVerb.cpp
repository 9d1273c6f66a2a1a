#include "External/prismal/Library/parser.h"
#include "External/prismal/Library/shadererrors.h"
#include "Tools/velto-data/Verbs.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace
{
// The renderer kind of the OpenGL ES 2.0 device.
constexpr int kDefaultRendererKind = 8;

// A folder opens as a stream on Linux and reads as nothing: only files count.
bool ReadWholeFile(const char* path, std::string& text)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // A read error deep in the stream buffer throws rather than setting a flag.
    try
    {
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    catch (const std::exception&)
    {
        return false;
    }
    return !in.bad();
}

bool ParseKind(const char* text, int& kind)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || value < INT_MIN || value > INT_MAX)
        return false;
    kind = static_cast<int>(value);
    return true;
}
} // namespace

// velto-data shader FILE [KIND]
int RunShaderVerb(int argc, char** argv)
{
    int kind = kDefaultRendererKind;
    if (argc < 1 || argc > 2 || (argc == 2 && !ParseKind(argv[1], kind)))
    {
        std::fprintf(stderr, "usage: velto-data shader FILE [KIND]\n");
        return 2;
    }
    std::string text;
    if (!ReadWholeFile(argv[0], text))
    {
        std::fprintf(stderr, "velto-data: %s could not be read\n", argv[0]);
        return 1;
    }
    Prismal::ShaderErrors errors;
    const std::unique_ptr<Prismal::ParserShader> tree =
        Prismal::ParseShaderText(text.data(), text.size(), kind, errors);
    for (const Prismal::ShaderErrors::Entry& entry : errors.GetEntries())
        std::printf("%d: %s%s\n", entry.line, entry.warning ? "warning: " : "", entry.message.c_str());
    if (tree)
        std::printf("shader %s\nsubshaders %zu\n", tree->name.c_str(), tree->subshaders.size());
    return errors.HasErrors() ? 1 : 0;
}
