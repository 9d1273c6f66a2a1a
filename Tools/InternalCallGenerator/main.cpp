// velto-internal-calls TABLE OUTPUT-FOLDER REGISTRATION [--engine-entry]
//
// Generates the internal calls' registration from a table (the build runs it
// on Runtime/Export/InternalCalls.txt): the files of GenerateInternalCallSources,
// written into OUTPUT-FOLDER. A table that does not pass its checks writes
// nothing and fails with one line per problem, so the build stops.

#include "Tools/InternalCallGenerator/InternalCallTable.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 4 || argc > 5 || (argc == 5 && std::strcmp(argv[4], "--engine-entry") != 0))
    {
        std::fprintf(stderr, "usage: %s TABLE OUTPUT-FOLDER REGISTRATION [--engine-entry]\n", argv[0]);
        return 2;
    }
    const std::string tablePath = argv[1];
    const std::filesystem::path outputFolder = argv[2];
    const std::string registration = argv[3];
    const bool engineEntry = argc == 5;

    std::ifstream in(tablePath);
    if (!in)
    {
        std::fprintf(stderr, "%s: cannot be read\n", tablePath.c_str());
        return 1;
    }
    std::vector<std::string> errors;
    const InternalCallTable table = ReadInternalCallTable(in, errors);
    CheckInternalCallTable(table, errors);
    for (const InternalCallRow& row : table.rows)
    {
        if (row.file == registration)
            errors.push_back("line " + std::to_string(row.line) + ": file " + row.file +
                             " is the name of the registration's own file");
    }
    if (!errors.empty())
    {
        for (const std::string& error : errors)
            std::fprintf(stderr, "%s: %s\n", tablePath.c_str(), error.c_str());
        return 1;
    }

    std::error_code error;
    std::filesystem::create_directories(outputFolder, error);
    for (const auto& [name, text] : GenerateInternalCallSources(table, registration, engineEntry))
    {
        const std::filesystem::path path = outputFolder / name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out)
        {
            std::fprintf(stderr, "%s: cannot be written\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
