#include "Tools/InternalCallGenerator/InternalCallTable.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <istream>
#include <set>
#include <sstream>

namespace
{
constexpr std::string_view kNamePrefix = "VeltoEngine.";
constexpr std::string_view kNoBodyWord = "(none)";
constexpr std::string_view kDoNothingWord = "(nothing)";
constexpr std::string_view kCountWord = "calls";
const char* const kRegistrationsHeader = "InternalCallRegistrations.h";

bool IsIdentifierStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool IsIdentifierChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool IsIdentifier(std::string_view text)
{
    return !text.empty() && IsIdentifierStart(text.front()) && std::all_of(text.begin(), text.end(), IsIdentifierChar);
}

// Managed method names: identifiers, and the constructors ".ctor" and ".cctor".
bool IsMethodName(std::string_view text)
{
    if (text == ".ctor" || text == ".cctor")
        return true;
    return IsIdentifier(text);
}

std::string Line(int line, const std::string& message)
{
    return "line " + std::to_string(line) + ": " + message;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Sanitized(std::string text)
{
    for (char& c : text)
    {
        if (!IsIdentifierChar(c))
            c = '_';
    }
    return text;
}

// The generated body's name, local to its file.
std::string GeneratedBodyName(const InternalCallRow& row)
{
    const char* suffix = row.bodyKind == InternalCallRow::kNoBody ? "_NotImplemented" : "_DoesNothing";
    return Sanitized(row.className + "_" + row.methodName) + suffix;
}

bool ParseRow(const std::vector<std::string>& fields, int line, InternalCallRow& row, std::vector<std::string>& errors)
{
    if (fields.size() != 3)
    {
        errors.push_back(Line(line, "a row has three columns (registered name, body, file), this one has " +
                                        std::to_string(fields.size())));
        return false;
    }
    const std::string& name = fields[0];
    const size_t separator = name.find("::");
    if (separator == std::string::npos || name.compare(0, kNamePrefix.size(), kNamePrefix) != 0 ||
        !IsIdentifier(std::string_view(name).substr(kNamePrefix.size(), separator - kNamePrefix.size())) ||
        !IsMethodName(std::string_view(name).substr(separator + 2)))
    {
        errors.push_back(Line(line, "\"" + name + "\" is not a name of the form VeltoEngine.Class::method"));
        return false;
    }
    row.name = name;
    row.className = name.substr(kNamePrefix.size(), separator - kNamePrefix.size());
    row.methodName = name.substr(separator + 2);
    row.line = line;

    const std::string& body = fields[1];
    if (body == kNoBodyWord)
        row.bodyKind = InternalCallRow::kNoBody;
    else if (body == kDoNothingWord)
        row.bodyKind = InternalCallRow::kDoNothing;
    else if (IsIdentifier(body))
    {
        row.bodyKind = InternalCallRow::kBodySymbol;
        row.bodySymbol = body;
    }
    else
    {
        errors.push_back(Line(line, "body \"" + body + "\" is neither a C symbol, (none) nor (nothing)"));
        return false;
    }

    // The file name becomes a path in the build tree.
    if (!IsIdentifier(fields[2]))
    {
        errors.push_back(Line(line, "file \"" + fields[2] + "\" is not a plain file name"));
        return false;
    }
    row.file = fields[2];
    return true;
}

bool ParseCount(const std::vector<std::string>& fields, int line, InternalCallTable& table,
                std::vector<std::string>& errors)
{
    int count = -1;
    if (fields.size() == 3 && IsIdentifier(fields[1]))
    {
        const std::string& number = fields[2];
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), count);
        if (error != std::errc() || end != number.data() + number.size())
            count = -1;
    }
    if (count < 0)
    {
        errors.push_back(Line(line, "expected \"calls <Class> <number of rows>\""));
        return false;
    }
    table.classCounts.emplace_back(fields[1], count);
    return true;
}

void AppendRegistrationFunction(std::ostringstream& out, const InternalCallRow& row)
{
    const std::string body = row.bodyKind == InternalCallRow::kBodySymbol ? row.bodySymbol : GeneratedBodyName(row);
    out << "\nvoid " << RegistrationFunctionName(row) << "()\n{\n"
        << "    mono_add_internal_call(\"" << row.name << "\", reinterpret_cast<const void*>(&" << body << "));\n}\n";
}

std::string GenerateFile(const std::string& file, const std::vector<const InternalCallRow*>& rows)
{
    std::ostringstream out;
    out << "// " << file
        << ": generated from the internal-call table (Runtime/Export/InternalCalls.txt). Do not edit.\n"
        << "#include \"" << kRegistrationsHeader << "\"\n\n"
        << "#include \"Runtime/Mono/MonoIncludes.h\"\n";

    bool anyGenerated = false;
    bool anySymbol = false;
    for (const InternalCallRow* row : rows)
    {
        anyGenerated |= row->bodyKind != InternalCallRow::kBodySymbol;
        anySymbol |= row->bodyKind == InternalCallRow::kBodySymbol;
    }
    const bool anyRaising = std::any_of(
        rows.begin(), rows.end(), [](const InternalCallRow* row) { return row->bodyKind == InternalCallRow::kNoBody; });
    if (anyRaising)
        out << "#include \"Runtime/Scripting/ScriptingExceptions.h\"\n";

    if (anySymbol)
    {
        // Bodies live in the library that serves their call, possibly above the
        // scripting layer; only their addresses are taken here, for the runtime,
        // which calls them with the managed arguments. So the declaration names
        // no parameters: a C symbol resolves by name alone.
        out << "\n// Bodies of the engine, by symbol; the runtime calls them with the managed arguments.\n";
        std::set<std::string> declared;
        for (const InternalCallRow* row : rows)
        {
            if (row->bodyKind == InternalCallRow::kBodySymbol && declared.insert(row->bodySymbol).second)
                out << "extern \"C\" void " << row->bodySymbol << "();\n";
        }
    }

    if (anyGenerated)
    {
        out << "\nnamespace\n{\n";
        if (anyRaising)
        {
            // The runtime calls a body with the managed arguments of its call,
            // which these bodies do not declare. That is sound for every
            // signature under the x86-64 C convention because they never return:
            // the caller owns its argument registers and stack slots, and the
            // raise unwinds past the caller's result location unread, whether
            // that is rax/rdx, xmm0/xmm1, or memory the caller passed through the
            // hidden pointer in rdi for a value type wider than 16 bytes.
            out << "// Calls without a body yet: the raise never returns, so no result location is read,\n"
                   "// including the hidden result pointer of a value type wider than 16 bytes.\n";
        }
        for (const InternalCallRow* row : rows)
        {
            if (row->bodyKind == InternalCallRow::kNoBody)
            {
                out << "[[noreturn]] void " << GeneratedBodyName(*row) << "()\n{\n"
                    << "    RaiseSystemException(\"NotImplementedException\", \"%s\", \"" << row->name
                    << " has no native implementation yet\");\n}\n";
            }
        }
        bool first = true;
        for (const InternalCallRow* row : rows)
        {
            if (row->bodyKind != InternalCallRow::kDoNothing)
                continue;
            if (first)
            {
                // Release calls return void (the table check holds the managed
                // declarations to that), so returning without touching rax or
                // the arguments is correct for them.
                out << "// Release calls of handle classes that no native record reaches yet: finalizers call them,\n"
                       "// so they must not raise. They return void, so returning at once is their whole contract.\n";
                first = false;
            }
            out << "void " << GeneratedBodyName(*row) << "()\n{\n}\n";
        }
        out << "} // namespace\n";
    }

    for (const InternalCallRow* row : rows)
        AppendRegistrationFunction(out, *row);
    return out.str();
}
} // namespace

InternalCallTable ReadInternalCallTable(std::istream& in, std::vector<std::string>& errors)
{
    InternalCallTable table;
    std::string text;
    int line = 0;
    while (std::getline(in, text))
    {
        ++line;
        std::istringstream words(text);
        std::vector<std::string> fields;
        std::string word;
        while (words >> word)
            fields.push_back(word);
        if (fields.empty() || fields[0].front() == '#')
            continue;
        if (fields[0] == kCountWord)
        {
            ParseCount(fields, line, table, errors);
            continue;
        }
        InternalCallRow row;
        if (ParseRow(fields, line, row, errors))
            table.rows.push_back(std::move(row));
    }
    return table;
}

void CheckInternalCallTable(const InternalCallTable& table, std::vector<std::string>& errors)
{
    std::map<std::string, int> firstLineOfName;
    std::map<std::string, const InternalCallRow*> functionNames;
    std::map<std::string, std::string> fileOfClass;
    std::map<std::string, int> rowsOfClass;
    for (const InternalCallRow& row : table.rows)
    {
        const auto [name, newName] = firstLineOfName.emplace(row.name, row.line);
        if (!newName)
        {
            errors.push_back(
                Line(row.line, row.name + " is already registered on line " + std::to_string(name->second)));
            continue;
        }
        const auto [function, newFunction] = functionNames.emplace(RegistrationFunctionName(row), &row);
        if (!newFunction)
        {
            errors.push_back(Line(row.line, row.name + " and " + function->second->name + " (line " +
                                                std::to_string(function->second->line) + ") would share the function " +
                                                function->first));
        }
        const auto [file, newClass] = fileOfClass.emplace(row.className, row.file);
        if (!newClass && file->second != row.file)
        {
            errors.push_back(Line(row.line, row.name + " is in " + row.file + " while the other calls of " +
                                                row.className + " are in " + file->second));
        }
        ++rowsOfClass[row.className];
    }

    std::set<std::string> counted;
    for (const auto& [className, count] : table.classCounts)
    {
        if (!counted.insert(className).second)
        {
            errors.push_back("calls " + className + " is given twice");
            continue;
        }
        const auto rows = rowsOfClass.find(className);
        const int actual = rows == rowsOfClass.end() ? 0 : rows->second;
        if (actual != count)
        {
            errors.push_back("class " + className + " has " + std::to_string(actual) + " calls in the table, " +
                             std::to_string(count) + " expected");
        }
    }
    for (const auto& [className, count] : rowsOfClass)
    {
        if (!counted.count(className))
            errors.push_back("class " + className + " has " + std::to_string(count) + " calls but no \"calls\" line");
    }
}

std::string RegistrationFunctionName(const InternalCallRow& row)
{
    return "RegisterInternalCall_" + Sanitized(row.className + "_" + row.methodName);
}

std::vector<const InternalCallRow*> RegistrationOrder(const InternalCallTable& table)
{
    std::vector<const InternalCallRow*> order;
    order.reserve(table.rows.size());
    for (auto it = table.rows.rbegin(); it != table.rows.rend(); ++it)
        order.push_back(&*it);
    // Stable, over the reversed table: a class's rows keep their reverse order.
    // Names equal but for case fall back to their exact text.
    std::stable_sort(order.begin(), order.end(), [](const InternalCallRow* a, const InternalCallRow* b) {
        const std::string la = Lower(a->className);
        const std::string lb = Lower(b->className);
        if (la != lb)
            return la < lb;
        return a->className < b->className;
    });
    return order;
}

std::map<std::string, std::string> GenerateInternalCallSources(const InternalCallTable& table,
                                                               const std::string& registration, bool engineEntry)
{
    std::map<std::string, std::string> sources;

    std::map<std::string, std::vector<const InternalCallRow*>> rowsOfFile;
    for (const InternalCallRow& row : table.rows)
        rowsOfFile[row.file].push_back(&row);
    for (const auto& [file, rows] : rowsOfFile)
        sources[file + ".cpp"] = GenerateFile(file, rows);

    std::ostringstream header;
    header << "#pragma once\n// Generated from the internal-call table (Runtime/Export/InternalCalls.txt). Do not "
              "edit.\n\n";
    for (const InternalCallRow& row : table.rows)
        header << "void " << RegistrationFunctionName(row) << "();\n";
    header << "\n// Every call above, once each: classes in case-insensitive alphabetical order, a class's calls\n"
              "// in the reverse of their table order.\n"
           << "void " << registration << "();\n";
    sources[kRegistrationsHeader] = header.str();

    std::ostringstream all;
    all << "// Generated from the internal-call table (Runtime/Export/InternalCalls.txt). Do not edit.\n"
        << "#include \"" << kRegistrationsHeader << "\"\n";
    if (engineEntry)
        all << "\n#include \"Runtime/Engine/EngineInternalCalls.h\"\n";
    all << "\nvoid " << registration << "()\n{\n";
    for (const InternalCallRow* row : RegistrationOrder(table))
        all << "    " << RegistrationFunctionName(*row) << "();\n";
    all << "}\n";
    if (engineEntry)
        all << "\nvoid RegisterEngineInternalCalls()\n{\n    " << registration << "();\n}\n";
    sources[registration + ".cpp"] = all.str();
    return sources;
}
