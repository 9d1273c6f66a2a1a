#pragma once
// The shader language's scanner: turns one shader text into tokens for the
// parser (the rules are in lexer.l). Everything a scan changes (its copy of
// the text, the position, the start condition, the line counter) belongs to
// the Lexer object, so two scans never disturb each other. Its messages go to
// the caller's error list, which it only adds to.

#include "External/prismal/Library/tokens.h"
#include "Runtime/Utilities/NonCopyable.h"

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_set>

namespace Prismal
{
class ShaderErrors;

class Lexer : private NonCopyable
{
public:
    explicit Lexer(ShaderErrors& errors);
    ~Lexer();

    // Starts a scan of a private copy of length bytes of text (no NUL
    // terminator needed): line 1, the initial state. A scan still open is
    // ended first.
    void Begin(const char* text, size_t length);
    // The next token's kind, its value stored in value. 0 at the end of the
    // input, and from then on until the next Begin.
    int Next(TokenValue& value);
    // The current line: the token just returned is on it.
    int Line() const { return m_Line; }
    // Releases the copy and all the scanner holds. Begin may follow.
    void End();

    ShaderErrors& GetErrors() { return *m_Errors; }

private:
    // The scanner proper, generated from lexer.l; yyscanner is its state.
    int Scan(void* yyscanner);
    // Runs fn; a fatal scanner error thrown inside it becomes a parse error
    // and ends the input.
    template <class Fn>
    bool Guarded(Fn&& fn);
    void NewLine();
    void SetLine(int line) { m_Line = line; }
    // Ends the token stream: Next answers 0 until the next Begin.
    int Finish();
    // The three directives and the block comment, read a character at a
    // time; each returns 0 after ending the token stream, else -1.
    int LineDirective(void* yyscanner);
    int MessageDirective(void* yyscanner, bool warning);
    int BlockComment(void* yyscanner);

    friend void* TrackScannerAllocation(Lexer* lexer, void* block);
    friend void UntrackScannerAllocation(Lexer* lexer, void* block);

    ShaderErrors* m_Errors;
    void* m_Scanner = nullptr;
    TokenValue* m_Value = nullptr;
    int m_Line = 1;
    bool m_Finished = true;
    // Every block the scanner allocated and has not freed: a fatal error can
    // leave blocks the scanner no longer points to, and End frees them too.
    std::unordered_set<void*> m_Blocks;
};

// Adds "Parse error: <text>" as an error at the lexer's current line to its
// error list. The lexer and the parser report through it.
void ReportParseError(Lexer& lexer, const std::string& text);

// Test-only seam: called before each allocation the scanner makes; returning
// true makes that allocation fail as if memory ran out. An empty function
// removes it.
void SetScannerAllocationFaultForTesting(std::function<bool()> fault);

} // namespace Prismal
