#pragma once
// The internal-call table (Runtime/Export/InternalCalls.txt, described at its
// top): reading it, checking it, the order calls are registered in, and the
// sources generated from it. The generator program (main.cpp) runs at build
// time; the table check test reads the table through the same functions.

#include <iosfwd>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct InternalCallRow
{
    enum BodyKind
    {
        kBodySymbol, // a native function of the engine, by symbol
        kNoBody, // "(none)": the generated body raises System.NotImplementedException
        kDoNothing, // "(nothing)": the generated body returns at once
    };

    std::string name; // "VeltoEngine.Class::method"
    std::string className; // "Class"
    std::string methodName; // "method"
    BodyKind bodyKind = kNoBody;
    std::string bodySymbol; // kBodySymbol only
    std::string file; // the generated file, without extension
    int line = 0; // in the table, from 1
};

struct InternalCallTable
{
    std::vector<InternalCallRow> rows; // in table order
    std::vector<std::pair<std::string, int>> classCounts; // the "calls" lines, in table order
};

// Reads a table. Each problem is appended to errors as "line N: ..."; the rows
// that could be read are kept.
InternalCallTable ReadInternalCallTable(std::istream& in, std::vector<std::string>& errors);

// What must hold across rows: each name once, each class's rows in one file
// and as many as its "calls" line says, every class with a "calls" line, and
// distinct generated function names. Appends one error per problem.
void CheckInternalCallTable(const InternalCallTable& table, std::vector<std::string>& errors);

// "RegisterInternalCall_" + class + "_" + method, a '.' of the method (".ctor") as '_'.
std::string RegistrationFunctionName(const InternalCallRow& row);

// Classes in case-insensitive alphabetical order of their names; within a
// class the reverse of table order.
std::vector<const InternalCallRow*> RegistrationOrder(const InternalCallTable& table);

// The generated sources, by file name: one "<file>.cpp" per generated file
// with its calls' registration functions and generated bodies,
// "InternalCallRegistrations.h" declaring every registration function, and
// "<registration>.cpp" defining `registration`, which calls them all in
// RegistrationOrder. With engineEntry that file also defines
// RegisterEngineInternalCalls (declared in Runtime/Engine/EngineInternalCalls.h).
// The table must have passed CheckInternalCallTable.
std::map<std::string, std::string> GenerateInternalCallSources(const InternalCallTable& table,
                                                               const std::string& registration, bool engineEntry);
