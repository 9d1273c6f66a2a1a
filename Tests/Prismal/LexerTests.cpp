// The shader language's scanner: one table of texts with the tokens, values,
// lines and messages each must give, then what a table cannot show (numbers
// bit for bit, two scans at once, starting over, fatal scanner errors).
#include "External/prismal/Library/lexer.h"
#include "External/prismal/Library/shadererrors.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

using namespace std::literals;
using Prismal::Lexer;
using Prismal::ShaderErrors;
using Prismal::TokenValue;

namespace
{
// Says which member of a TokenValue means something for a given token kind. Comparing, printing
// and freeing all branch on it, so these places can't disagree about a kind.
enum class ValueKind
{
    None,
    Integer,
    Number,
    Text,
};

// Kinds not listed fall to None: keywords, single characters and the end. A kind that carries a
// value must be listed here, or its value is neither compared nor printed. For a kind with a
// string it matters more, because Take frees only what is classed as Text and the string would
// leak.
ValueKind ValueKindOf(int kind)
{
    switch (kind)
    {
    case Prismal::TOK_ID:
    case Prismal::TOK_STRING:
    case Prismal::TOK_BRACKETNAME: return ValueKind::Text;
    case Prismal::TOK_NUMBER: return ValueKind::Number;
    case Prismal::TOK_CULLMODE:
    case Prismal::TOK_BLENDFACTOR:
    case Prismal::TOK_CMPFUNC:
    case Prismal::TOK_TEXGENMODE:
    case Prismal::TOK_COLORMASKBITS:
    case Prismal::TOK_CHANNEL:
    case Prismal::TOK_FOGMODE:
    case Prismal::TOK_COMBINESRC:
    case Prismal::TOK_TEXDIM:
    case Prismal::TOK_COLORMATERIALMODE: return ValueKind::Integer;
    default: return ValueKind::None;
    }
}

// A self-contained copy of one scanned token. It holds its text in a std::string, so whole scans
// can be collected and compared after the lexer has moved on. At most one of integer, number and
// text counts, chosen by ValueKindOf(kind); the others keep their defaults.
struct Token
{
    int kind = 0;
    int line = 1;
    int integer = 0;
    float number = 0.0f;
    std::string text;

    bool operator==(const Token& other) const
    {
        // The line is part of what must match, so a scan with the right words but a miscounted
        // line break fails too.
        if (kind != other.kind || line != other.line)
            return false;
        switch (ValueKindOf(kind))
        {
        case ValueKind::Integer: return integer == other.integer;
        // Compares the bytes and not the values: 0.0f == -0.0f is true, but their bits differ, and
        // a result that is off by the last bit must fail as well.
        case ValueKind::Number: return std::memcmp(&number, &other.number, sizeof(float)) == 0;
        case ValueKind::Text: return text == other.text;
        case ValueKind::None: return true;
        }
        // Every enumerator returns inside the switch; this covers the path after it, which the
        // function still needs to end in a return.
        return true;
    }
};

std::ostream& operator<<(std::ostream& out, const Token& token)
{
    // TokenKindName gives null for a kind without a name, which is how single-character tokens
    // come to be printed by their number.
    if (const char* name = Prismal::TokenKindName(token.kind))
        out << name;
    else
        out << "char " << token.kind;
    switch (ValueKindOf(token.kind))
    {
    case ValueKind::Integer: out << " " << token.integer; break;
    case ValueKind::Number: out << " " << token.number; break;
    case ValueKind::Text: out << " \"" << token.text << "\""; break;
    case ValueKind::None: break;
    }
    return out << " @" << token.line;
}

// Expected tokens: a keyword, a keyword with its integer, a number, a string
// kind with its text, a single character.
Token K(int kind, int line = 1)
{
    // The value stays at its default and is ignored for plain keywords. With a kind that carries a
    // value it would not be ignored: K(TOK_CMPFUNC) expects the integer 0, so such kinds need V, N
    // or S.
    return Token{kind, line, 0, 0.0f, {}};
}
Token V(int kind, int value, int line = 1)
{
    return Token{kind, line, value, 0.0f, {}};
}
Token N(float value, int line = 1)
{
    // The float is later compared bit for bit, so the literal given must round to exactly the
    // float the scanner produces.
    return Token{Prismal::TOK_NUMBER, line, 0, value, {}};
}
Token S(int kind, const char* text, int line = 1)
{
    return Token{kind, line, 0, 0.0f, text};
}
Token C(unsigned char c, int line = 1)
{
    // Takes an unsigned char so that high bytes become positive kinds: 0x80 is 128 and 0xff is
    // 255. Through a signed char they would turn negative and never match.
    return Token{c, line, 0, 0.0f, {}};
}

// A comparable copy of a ShaderErrors entry. Text, line and severity must all be equal, so an
// error reported as a warning fails the case.
struct Message
{
    std::string message;
    int line;
    bool warning;
    bool operator==(const Message&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Message& m)
{
    return out << (m.warning ? "warning" : "error") << " \"" << m.message << "\" @" << m.line;
}

// The token just returned, taking over (and freeing) its string.
Token Take(const Lexer& lexer, int kind, const TokenValue& value)
{
    Token token{kind, lexer.Line(), 0, 0.0f, {}};
    switch (ValueKindOf(kind))
    {
    case ValueKind::Integer: token.integer = value.integer; break;
    case ValueKind::Number: token.number = value.number; break;
    case ValueKind::Text:
        // Copied up to the first NUL, since only a char pointer comes back. That is why the case
        // NulInAStringIsText expects just "a" for a string with a NUL after the a. The copy must
        // be made before the free below, and Take may run only once for each returned value.
        token.text = value.string;
        std::free(value.string);
        break;
    case ValueKind::None: break;
    }
    return token;
}

// Reads tokens until kind 0.
std::vector<Token> ScanAll(Lexer& lexer)
{
    std::vector<Token> tokens;
    for (;;)
    {
        // A fresh value for each token, so nothing from the token before can be mistaken for this
        // one's.
        TokenValue value;
        const int kind = lexer.Next(value);
        // The end token itself is not stored, so a text that yields nothing gives an empty vector.
        if (kind == 0)
            return tokens;
        tokens.push_back(Take(lexer, kind, value));
    }
}

std::vector<Message> Messages(const ShaderErrors& errors)
{
    std::vector<Message> messages;
    for (const ShaderErrors::Entry& entry : errors.GetEntries())
        messages.push_back(Message{entry.message, entry.line, entry.warning});
    return messages;
}

// One row of the table. The text is a string_view so that it can hold a NUL, but only a literal
// with the sv suffix keeps its full length; a plain literal is cut at its first NUL when
// converted.
struct LexerCase
{
    const char* name;
    std::string_view text;
    std::vector<Token> tokens;
    std::vector<Message> messages;
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe the parameter.
// Without it the struct would be printed as bytes.
void PrintTo(const LexerCase& c, std::ostream* out)
{
    *out << c.name;
}

// Holds no state on purpose: each case makes its own error list and lexer, so no row depends on
// another.
class LexerTable : public testing::TestWithParam<LexerCase>
{
};

TEST_P(LexerTable, GivesTheTokensLinesAndMessages)
{
    const LexerCase& c = GetParam();
    ShaderErrors errors;
    Lexer lexer(errors);
    lexer.Begin(c.text.data(), c.text.size());
    // The scan has to run before the messages are looked at, because they are added while tokens
    // are being read.
    EXPECT_EQ(ScanAll(lexer), c.tokens);
    EXPECT_EQ(Messages(errors), c.messages);
    // The end stays the end.
    TokenValue value;
    EXPECT_EQ(lexer.Next(value), 0);
}

using namespace Prismal;

const char kCommentNotClosed[] = "Parse error: Block comment not closed (EOF in comment)";

const LexerCase kCases[] = {
    // Comparison words after ZTest, and the way back to INITIAL.
    {"ZTestTrueIsLEqual", "ZTest True", {K(TOK_ZTEST), V(TOK_CMPFUNC, 4)}, {}},
    {"ZTestOffAndFalse",
     "ZTest Off ZTest false On",
     {K(TOK_ZTEST), K(TOK_OFF), K(TOK_ZTEST), K(TOK_OFF), K(TOK_ON)},
     {}},
    {"ZTestThenMainWords", "ZTest GEqual Pass On", {K(TOK_ZTEST), V(TOK_CMPFUNC, 7), K(TOK_PASS), K(TOK_ON)}, {}},
    {"CompareStateHasOnlyItsWords",
     "AlphaTest Pass Less Less",
     {K(TOK_ALPHATEST), S(TOK_ID, "Pass"), V(TOK_CMPFUNC, 2), S(TOK_ID, "Less")},
     {}},
    // Colour masks: the mask rule ahead of the number rule.
    {"ColorMaskZero",
     "ColorMask 0 ColorMask 0.5",
     {K(TOK_COLORMASK), V(TOK_COLORMASKBITS, 0), K(TOK_COLORMASK), N(0.5f)},
     {}},
    {"ColorMaskLetters",
     "ColorMask rgb ColorMask RGBA ColorMask A0 ColorMask gGr",
     {K(TOK_COLORMASK), V(TOK_COLORMASKBITS, 14), K(TOK_COLORMASK), V(TOK_COLORMASKBITS, 15), K(TOK_COLORMASK),
      V(TOK_COLORMASKBITS, 1), K(TOK_COLORMASK), V(TOK_COLORMASKBITS, 12)},
     {}},
    {"ColorMaskOffIsAnIdentifier", "ColorMask Off", {K(TOK_COLORMASK), S(TOK_ID, "Off")}, {}},
    // Blend factors.
    {"ConstantFactorsReadAsZeroAndOne",
     "Blend OneMinusConstantColor ConstantColor",
     {K(TOK_BLEND), V(TOK_BLENDFACTOR, 0), V(TOK_BLENDFACTOR, 1)},
     {}},
    {"BlendFactorsAreCaseInsensitive",
     "blend SRCALPHA oneminussrcalpha",
     {K(TOK_BLEND), V(TOK_BLENDFACTOR, 5), V(TOK_BLENDFACTOR, 10)},
     {}},
    // Combiner sources inside a SetTexture block.
    {"PreviousAlphaOneSpace",
     "SetTexture [_T] { combine previous alpha }",
     {K(TOK_SETTEXTURE), S(TOK_BRACKETNAME, "_T"), C('{'), K(TOK_COMBINE), V(TOK_COMBINESRC, 4), C('}')},
     {}},
    {"PreviousAlphaTwoSpaces",
     "SetTexture [_T] { previous  alpha }",
     {K(TOK_SETTEXTURE), S(TOK_BRACKETNAME, "_T"), C('{'), V(TOK_COMBINESRC, 0), S(TOK_ID, "alpha"), C('}')},
     {}},
    {"PreviousDotAlpha",
     "SetTexture [_T] { previous.alpha }",
     {K(TOK_SETTEXTURE), S(TOK_BRACKETNAME, "_T"), C('{'), V(TOK_COMBINESRC, 0), C('.'), S(TOK_ID, "alpha"), C('}')},
     {}},
    {"CombinerSources",
     "SetTexture [_T] { texture Constant alpha PRIMARY Dot3RGBA Lerp(texture) Double Quad }",
     {K(TOK_SETTEXTURE), S(TOK_BRACKETNAME, "_T"), C('{'), V(TOK_COMBINESRC, 1), V(TOK_COMBINESRC, 6),
      V(TOK_COMBINESRC, 3), K(TOK_DOT3RGBA), K(TOK_LERP), C('('), V(TOK_COMBINESRC, 1), C(')'), K(TOK_DOUBLE),
      K(TOK_QUAD), C('}')},
     {}},
    // A dimension word without its brace block leaves S_TEXTURE on until "}".
    {"DimensionWordWithoutBraces",
     "_T (\"T\", 2D) = \"white\" Color Range Float Vector Cube } Color Range",
     {S(TOK_ID, "_T"), C('('), S(TOK_STRING, "T"), C(','), V(TOK_TEXDIM, 2), C(')'), C('='), S(TOK_STRING, "white"),
      S(TOK_ID, "Color"), S(TOK_ID, "Range"), K(TOK_FLOAT), K(TOK_VECTOR), V(TOK_TEXDIM, 4), C('}'), K(TOK_COLOR),
      K(TOK_RANGE)},
     {}},
    {"DimensionCodes", "Rect 3D Any 2D", {V(TOK_TEXDIM, 2), V(TOK_TEXDIM, 3), V(TOK_TEXDIM, 5), V(TOK_TEXDIM, 2)}, {}},
    {"TwoSetTextures",
     "SetTexture [_A] SetTexture [_B] { combine texture } Color",
     {K(TOK_SETTEXTURE), S(TOK_BRACKETNAME, "_A"), K(TOK_SETTEXTURE), S(TOK_BRACKETNAME, "_B"), C('{'), K(TOK_COMBINE),
      V(TOK_COMBINESRC, 1), C('}'), K(TOK_COLOR)},
     {}},
    {"BindAfterSetTextureInASubProgram",
     "SubProgram { SetTexture [_A] Keywords Bind \"x\", Vertex }",
     {K(TOK_SUBPROGRAM), C('{'), K(TOK_SETTEXTURE), S(TOK_BRACKETNAME, "_A"), K(TOK_KEYWORDS), K(TOK_BIND),
      S(TOK_STRING, "x"), C(','), S(TOK_ID, "Vertex"), C('}')},
     {}},
    {"SetTextureVocabulary",
     "SetTexture [_A] { One ConstantColor } One ConstantColor",
     {K(TOK_SETTEXTURE), S(TOK_BRACKETNAME, "_A"), C('{'), K(TOK_ONE), K(TOK_CONSTANTCOLOR), C('}'),
      V(TOK_BLENDFACTOR, 1), V(TOK_BLENDFACTOR, 1)},
     {}},
    // Texture property options: TexGen modes return to S_TEXTURE.
    {"TexGenInTextureOptions",
     "_C (\"C\", Cube) = \"\" { TexGen CubeNormal Range } Range",
     {S(TOK_ID, "_C"), C('('), S(TOK_STRING, "C"), C(','), V(TOK_TEXDIM, 4), C(')'), C('='), S(TOK_STRING, ""), C('{'),
      K(TOK_TEXGEN), V(TOK_TEXGENMODE, 5), S(TOK_ID, "Range"), C('}'), K(TOK_RANGE)},
     {}},
    {"TexGenKeepsTheMainVocabulary",
     "SetTexture [_A] { TexGen Range ObjectLinear }",
     {K(TOK_SETTEXTURE), S(TOK_BRACKETNAME, "_A"), C('{'), K(TOK_TEXGEN), K(TOK_RANGE), V(TOK_TEXGENMODE, 2), C('}')},
     {}},
    // Channels after Bind.
    {"BindChannels",
     "Bind \"x\", Attr15 Bind \"c\", Color Bind \"t\", TexCoord Bind \"u\", texcoord3 Color",
     {K(TOK_BIND), S(TOK_STRING, "x"), C(','), V(TOK_CHANNEL, 28), K(TOK_BIND), S(TOK_STRING, "c"), C(','),
      V(TOK_CHANNEL, 2), K(TOK_BIND), S(TOK_STRING, "t"), C(','), V(TOK_CHANNEL, 4), K(TOK_BIND), S(TOK_STRING, "u"),
      C(','), V(TOK_CHANNEL, 8), K(TOK_COLOR)},
     {}},
    {"BindChannelEdges",
     "Bind Attr0 Bind Attr16 Vertex",
     {K(TOK_BIND), V(TOK_CHANNEL, 13), K(TOK_BIND), S(TOK_ID, "Attr16"), V(TOK_CHANNEL, 1)},
     {}},
    {"BindDimensionWordIsNotAKeyword", "Bind 2D", {K(TOK_BIND), N(2.0f), S(TOK_ID, "D")}, {}},
    // Fog block.
    {"FogModes",
     "Fog { Mode Exp2 Color Density Global } Pass",
     {K(TOK_FOG), C('{'), K(TOK_MODE), V(TOK_FOGMODE, 3), K(TOK_COLOR), K(TOK_DENSITY), V(TOK_FOGMODE, -1), C('}'),
      K(TOK_PASS)},
     {}},
    {"FogHasOnlyItsWords", "Fog { Pass Off }", {K(TOK_FOG), C('{'), S(TOK_ID, "Pass"), V(TOK_FOGMODE, 0), C('}')}, {}},
    // ColorMaterial skips everything but its two words, lines uncounted.
    {"ColorMaterialSkipsUncounted",
     "ColorMaterial\n\nEmission\nPass",
     {K(TOK_COLORMATERIAL), V(TOK_COLORMATERIALMODE, 1), K(TOK_PASS, 2)},
     {}},
    {"ColorMaterialSkipsComments",
     "ColorMaterial /* x */ { AmbientAndDiffuse } Emission",
     {K(TOK_COLORMATERIAL), V(TOK_COLORMATERIALMODE, 2), C('}'), K(TOK_EMISSION)},
     {}},
    // Whole words and longest match.
    {"KeywordsAreWholeWords",
     "Pass Passes pass2 #line12 #lineX _Color#2",
     {K(TOK_PASS), S(TOK_ID, "Passes"), S(TOK_ID, "pass2"), S(TOK_ID, "#line12"), S(TOK_ID, "#lineX"),
      S(TOK_ID, "_Color#2")},
     {}},
    {"BracketedNames",
     "[_MainTex] [ _MainTex ] [2x]",
     {S(TOK_BRACKETNAME, "_MainTex"), C('['), S(TOK_ID, "_MainTex"), C(']'), C('['), N(2.0f), S(TOK_ID, "x"), C(']')},
     {}},
    // Numbers.
    {"Numbers",
     "-.5 1e5 1.2.3 +1 - 5.",
     {N(-0.5f), N(1.0f), S(TOK_ID, "e5"), N(1.2f), N(0.3f), C('+'), N(1.0f), C('-'), N(5.0f)},
     {}},
    // Strings: no escapes, LFs counted, an unclosed quote is a character.
    {"Strings",
     "\"a\nb\" \"c\rd\" Pass \"open",
     {S(TOK_STRING, "a\nb", 2), S(TOK_STRING, "c\rd", 2), K(TOK_PASS, 2), C('"', 2), S(TOK_ID, "open", 2)},
     {}},
    // Line breaks: CR LF, LF CR, lone CR, lone LF are one line each.
    {"LineBreaks",
     "Pass // c\r\nPass\n\rPass\r\rPass\n\nPass",
     {K(TOK_PASS, 1), K(TOK_PASS, 2), K(TOK_PASS, 3), K(TOK_PASS, 5), K(TOK_PASS, 7)},
     {}},
    // Block comments.
    {"NestedComment", "/* a /* b */ c */ Pass", {K(TOK_PASS)}, {}},
    {"CommentStarRunCloses", "/* a **/ Pass", {K(TOK_PASS)}, {}},
    {"CommentCloseReopens", "/* a /* b */*/ Pass", {}, {{kCommentNotClosed, 1, false}}},
    {"CommentReopenNeedsDepth", "/* a */*/ Pass", {C('*'), C('/'), K(TOK_PASS)}, {}},
    {"CommentCountsLines", "/* a\nb\r\nc\n\r*/ Pass", {K(TOK_PASS, 5)}, {}},
    {"CommentCloseAfterLoneCR", "/* a \r*/ Pass", {K(TOK_PASS, 2)}, {}},
    {"CommentTwoCRs", "/*\r\r*/ Pass", {K(TOK_PASS, 3)}, {}},
    {"CommentEndsAtCR", "Pass /* a \r", {K(TOK_PASS)}, {{kCommentNotClosed, 2, false}}},
    {"NulInComment", "/* \0 */ Pass"sv, {}, {{kCommentNotClosed, 1, false}}},
    // #line.
    {"LineDirective", "#line 40\nFoo", {S(TOK_ID, "Foo", 40)}, {}},
    {"LineDirectiveAnyCase", "Pass\n#LINE 5\nFoo", {K(TOK_PASS, 1), S(TOK_ID, "Foo", 5)}, {}},
    {"LineDirectiveSkipsBlanksBetweenDigits", "#line 1 2\nFoo", {S(TOK_ID, "Foo", 12)}, {}},
    {"LineDirectiveWithoutDigits", "#line\nFoo", {S(TOK_ID, "Foo", 0)}, {}},
    {"LineDirectiveEndedByCRLF", "#line 40\r\nFoo\nBar", {S(TOK_ID, "Foo", 40), S(TOK_ID, "Bar", 41)}, {}},
    {"LineDirectiveEndedByLoneCR", "#line 40\rFoo", {S(TOK_ID, "Foo", 40)}, {}},
    {"LineDirectiveSaturates",
     "#line 99999999999\nFoo\nBar",
     {S(TOK_ID, "Foo", INT_MAX), S(TOK_ID, "Bar", INT_MAX)},
     {}},
    // #warning and #error.
    {"WarningDirective", "#warning check me\nPass", {K(TOK_PASS, 2)}, {{"check me", 1, true}}},
    {"WarningKeepsCRLFAsOneBreak", "#warning  a b \r\nPass", {K(TOK_PASS, 2)}, {{"a b ", 1, true}}},
    {"WarningAtTheEnd", "#warning check me", {}, {{"check me", 1, true}}},
    {"ErrorDirective", "Pass\n#ERROR bad thing\nPass", {K(TOK_PASS, 1), K(TOK_PASS, 3)}, {{"bad thing", 2, false}}},
    {"WarningNotTerminated", "#warning\nPass", {}, {{"Parse error: #warning not terminated", 1, false}}},
    {"WarningOnlyBlanksAtTheEnd", "#warning \t ", {}, {{"Parse error: #warning not terminated", 1, false}}},
    {"ErrorNotTerminated", "#error", {}, {{"Parse error: #error not terminated", 1, false}}},
    // Other bytes are single-character tokens; a NUL ends the input.
    {"OtherBytes", "\x0c\x80\xff;", {C(0x0c), C(0x80), C(0xff), C(';')}, {}},
    {"NulEndsTheInput", "Pass\0Pass"sv, {K(TOK_PASS)}, {}},
    {"NulInAStringIsText", "\"a\0b\" Pass"sv, {S(TOK_STRING, "a"), K(TOK_PASS)}, {}},
};

// The row's name becomes part of the test's name, so names must be unique and made only of
// letters, digits and underscores; GoogleTest rejects others.
INSTANTIATE_TEST_SUITE_P(Cases, LexerTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<LexerCase>& info) { return std::string(info.param.name); });

// The language's own sum: digits in double, fraction weights each a tenth of
// the previous one, then rounded to float once.
float ReferenceNumber(const char* text)
{
    // Accepts an optional minus, digits, and an optional point with digits, and stops at the first
    // other character. There is no plus sign and no exponent, in line with the Numbers row, where
    // "1e5" is the number 1 followed by an identifier. The text must end in a NUL.
    const bool negative = *text == '-';
    const char* p = negative ? text + 1 : text;
    double value = 0.0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = value * 10.0 + (*p - '0');
    if (*p == '.')
    {
        // The weight is multiplied down and not looked up, so its rounding error grows with each
        // digit: 0.1 * 0.1 is already slightly more than 0.01 in double. For "5.25" the sum is 5 +
        // 2 * 0.1 + 5 * (0.1 * 0.1). Dividing by a power of ten instead could change the last bit
        // of the result.
        double weight = 0.1;
        for (++p; *p >= '0' && *p <= '9'; ++p)
        {
            value += (*p - '0') * weight;
            weight *= 0.1;
        }
    }
    // The sign is applied to the finished sum, so "-0" negates 0.0 and gives negative zero.
    // Starting from a negative first digit would lose that sign.
    return static_cast<float>(negative ? -value : value);
}

// Comparing the bits tells 0 from -0 and shows a difference in the last place. The memcpy avoids
// reading a float through a pointer of another type.
uint32_t Bits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

TEST(Lexer, NumbersAreTheLanguagesSumBitForBit)
{
    // The last one lies where that sum and a correctly rounding conversion
    // part: it tells the two apart.
    const char* const texts[] = {"0.1", "123.456", "-0", "5.", "1.003926217556"};
    // Checks the test's own premise. If both conversions gave the same float for this text, the
    // loop below could not tell which one the scanner uses.
    ASSERT_NE(Bits(ReferenceNumber("1.003926217556")), Bits(std::strtof("1.003926217556", nullptr)));
    for (const char* text : texts)
    {
        ShaderErrors errors;
        Lexer lexer(errors);
        lexer.Begin(text, std::strlen(text));
        TokenValue value;
        ASSERT_EQ(lexer.Next(value), TOK_NUMBER) << text;
        EXPECT_EQ(Bits(value.number), Bits(ReferenceNumber(text))) << text;
        // The number must take the whole text: for "5." the point belongs to the number and is not
        // left over as a character token.
        EXPECT_EQ(lexer.Next(value), 0) << text;
    }
    // Checks the reference itself: only the sign bit is set. Otherwise the "-0" comparison above
    // could pass with both sides at plain zero.
    EXPECT_EQ(Bits(ReferenceNumber("-0")), 0x80000000u);
}

// Scans each text alone, then both in alternation, and expects the same tokens. State kept outside
// the Lexer objects would show up as a difference.
TEST(Lexer, TwoScansAtOnceKeepTheirOwnStateAndLines)
{
    // Both texts contain Less and previous, but in different surroundings: here they follow ZTest
    // and stand inside a SetTexture block. If one scan's state reached the other, these words
    // would change kind, and the differing line breaks would expose a shared line count.
    const std::string_view first = "ZTest\n\nLess SetTexture\n[_A] { previous alpha }";
    const std::string_view second = "Bind\n\"v\", Color /* x\n */ Less previous";
    std::vector<Token> alone[2];
    for (int i = 0; i < 2; ++i)
    {
        ShaderErrors errors;
        Lexer lexer(errors);
        const std::string_view text = i == 0 ? first : second;
        lexer.Begin(text.data(), text.size());
        alone[i] = ScanAll(lexer);
    }

    // The same texts, one token from each in turn.
    ShaderErrors errors;
    // Both lexers report to the same list on purpose; it must still be empty at the end.
    Lexer a(errors);
    Lexer b(errors);
    a.Begin(first.data(), first.size());
    b.Begin(second.data(), second.size());
    std::vector<Token> interleaved[2];
    bool running[2] = {true, true};
    while (running[0] || running[1])
    {
        for (int i = 0; i < 2; ++i)
        {
            // The scans end in different rounds, since the first text has seven tokens and the
            // second six. The one that has ended is skipped while the other runs on.
            if (!running[i])
                continue;
            Lexer& lexer = i == 0 ? a : b;
            TokenValue value;
            const int kind = lexer.Next(value);
            if (kind == 0)
            {
                running[i] = false;
                continue;
            }
            interleaved[i].push_back(Take(lexer, kind, value));
        }
    }
    EXPECT_EQ(interleaved[0], alone[0]);
    EXPECT_EQ(interleaved[1], alone[1]);
    // Each scan saw its own words: ZTest's comparison, Bind's channel.
    EXPECT_EQ(alone[0][1], V(TOK_CMPFUNC, 2, 3));
    // Fixed values are needed as well, because the comparisons above would also pass if both runs
    // were wrong in the same way. Index 3 follows Bind, the string and the comma; Color is a
    // channel here, whereas outside Bind it is the keyword TOK_COLOR.
    EXPECT_EQ(alone[1][3], V(TOK_CHANNEL, 2, 2));
    EXPECT_TRUE(errors.GetEntries().empty());
}

// Abandons a scan in the middle of a special state, then begins another text on the same object.
// Neither the state nor the line may carry over.
TEST(Lexer, BeginStartsOverInInitialAtLineOne)
{
    ShaderErrors errors;
    Lexer lexer(errors);
    // Left inside a texture block on line 3, and then inside ColorMaterial.
    const std::string_view abandoned[] = {"Pass\n\nSetTexture [_A] { combine", "\n\nColorMaterial x"};
    for (std::string_view text : abandoned)
    {
        lexer.Begin(text.data(), text.size());
        TokenValue value;
        int kind = 0;
        // Reads up to the word that leaves the scanner in the wanted state. Strings passed on the
        // way, such as _A, are freed by hand because Take is not used here.
        do
        {
            kind = lexer.Next(value);
            if (ValueKindOf(kind) == ValueKind::Text)
                std::free(value.string);
        } while (kind != TOK_COMBINE && kind != TOK_COLORMATERIAL && kind != 0);
        // Kind 0 would mean that the text ran out before the awaited word, and the rest of the
        // test would then prove nothing.
        ASSERT_NE(kind, 0);
        ASSERT_EQ(lexer.Line(), 3);

        const std::string_view next = "Texture\nEmission";
        lexer.Begin(next.data(), next.size());
        EXPECT_EQ(ScanAll(lexer), (std::vector<Token>{S(TOK_ID, "Texture", 1), K(TOK_EMISSION, 2)}));
    }
    EXPECT_TRUE(errors.GetEntries().empty());
}

TEST(Lexer, MessagesAddToTheCallersListWithoutEmptyingIt)
{
    ShaderErrors errors;
    // Added first but with the highest line, so the check below shows both that Begin and the scan
    // keep it and that the list is ordered by line.
    errors.AddError("from before", 7, true);
    Lexer lexer(errors);
    const std::string_view text = "Pass\n#error stop\n/*";
    lexer.Begin(text.data(), text.size());
    // The #error directive and the unclosed comment only leave messages, so Pass is the single
    // token.
    EXPECT_EQ(ScanAll(lexer), std::vector<Token>{K(TOK_PASS)});
    EXPECT_EQ(Messages(errors),
              (std::vector<Message>{{"stop", 2, false}, {kCommentNotClosed, 3, false}, {"from before", 7, true}}));

    ReportParseError(lexer, "syntax error");
    // ReportParseError puts "Parse error: " in front of the text and takes the line from the
    // lexer, which stands at 3 where the input ended.
    EXPECT_TRUE(errors.GetEntries().count(ShaderErrors::Entry{"Parse error: syntax error", 3, false}));
}

// Flex's fatal errors would leave the process; here they throw, become a parse
// error, end the input, and leave nothing behind for End (the sanitizer tree
// checks for leaks). Every allocation the scanner makes is failed in turn.
TEST(Lexer, FatalScannerErrorsEndTheInputAndLeakNothing)
{
    // Has a keyword, a comment and a string, so the run without a failure passes through several
    // kinds of scanner rules.
    const std::string_view text = "Pass /* c */ \"s\" Pass";
    const std::vector<Token> whole = {K(TOK_PASS), S(TOK_STRING, "s"), K(TOK_PASS)};
    int failedRuns = 0;
    // Round n fails the nth allocation only. The number of allocations need not be known: the loop
    // ends in the first round that makes fewer than n, so new allocations in the scanner are
    // covered without a change here.
    for (int failing = 1;; ++failing)
    {
        int allocations = 0;
        // Set before the Lexer is built, so allocations made by its constructor would be counted
        // too. The lambda refers to this round's local counter and must be removed before the
        // round ends.
        Prismal::SetScannerAllocationFaultForTesting([&] { return ++allocations == failing; });
        ShaderErrors errors;
        Lexer lexer(errors);
        lexer.Begin(text.data(), text.size());
        const std::vector<Token> tokens = ScanAll(lexer);
        // Removed right after the scan, so that the second Begin below neither counts nor fails,
        // and no later test inherits the hook.
        Prismal::SetScannerAllocationFaultForTesting({});
        if (allocations < failing)
        {
            // Past the last allocation: nothing failed.
            EXPECT_EQ(tokens, whole);
            EXPECT_TRUE(errors.GetEntries().empty());
            break;
        }
        ++failedRuns;
        // Each allocation that goes through the hook is expected before the first token is handed
        // out. One made later, after Pass had been returned, would leave a token here and fail
        // this line.
        EXPECT_TRUE(tokens.empty()) << "allocation " << failing;
        // One failure gives one message, even though ScanAll still calls Next after Begin has run.
        ASSERT_EQ(errors.GetEntries().size(), 1u) << "allocation " << failing;
        const ShaderErrors::Entry& entry = *errors.GetEntries().begin();
        // rfind with position 0 tests for a prefix. The rest of the message differs with the place
        // that ran out of memory, so it isn't compared.
        EXPECT_EQ(entry.message.rfind("Parse error: out of dynamic memory in ", 0), 0u) << entry.message;
        EXPECT_FALSE(entry.warning);
        TokenValue value;
        EXPECT_EQ(lexer.Next(value), 0);

        // The same object scans again once memory is back.
        lexer.Begin(text.data(), text.size());
        // Begin is called again with no End in between, so it has to recover by itself from the
        // scan that failed.
        EXPECT_EQ(ScanAll(lexer), whole);
    }
    // The scanner's state, the copy, the buffer record and the buffer stack.
    EXPECT_GE(failedRuns, 4);
}

// The scanner counts in int: a longer text is refused before any of it is read.
TEST(Lexer, ATextTooLongForTheScannerIsRefused)
{
    ShaderErrors errors;
    Lexer lexer(errors);
    const char text[] = "Pass";
    // The array holds only five bytes, so the size given is deliberately untrue. The refusal must
    // come from the number alone, as copying or scanning that much would run far past the array.
    // INT_MAX itself, which still fits in an int, is already too long.
    lexer.Begin(text, static_cast<size_t>(INT_MAX));
    TokenValue value;
    EXPECT_EQ(lexer.Next(value), 0);
    EXPECT_EQ(Messages(errors), (std::vector<Message>{{"Parse error: shader text too long", 1, false}}));
}

} // namespace
