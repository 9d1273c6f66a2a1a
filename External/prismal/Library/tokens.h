/*
 * Generates the token enumeration, a numbering check and a kind-to-name lookup from one macro
 * table, so the three cannot drift apart. PRISMAL_TOKEN_KINDS takes the name of another macro and
 * applies it to each (name, value) pair; every use below defines a small helper, expands the table
 * and removes the helper again. TokenValue stands beside the table: it carries no kind of its own,
 * so whoever passes a value on must keep its kind with it.
 */
#pragma once
// The token kinds of the shader language and the value a token carries: the
// one list both the scanner (lexer.l) and the grammar use. The grammar
// declares the same names with the same numbers and checks them against this
// list when it compiles, so a kind is added or renumbered here first.
//
// Kind 0 ends the input; a kind below 256 is one character returned as
// itself; the named kinds start at 258, as a generated parser numbers them.

namespace Prismal
{

// The named kinds in the order the language's tables list them: first the
// kinds that carry a value, then every keyword kind where it first appears.
#define PRISMAL_TOKEN_KINDS(X)                                                                                         \
    X(TOK_ID, 258)                                                                                                     \
    X(TOK_STRING, 259)                                                                                                 \
    X(TOK_BRACKETNAME, 260)                                                                                            \
    X(TOK_NUMBER, 261)                                                                                                 \
    X(TOK_CULLMODE, 262)                                                                                               \
    X(TOK_BLENDFACTOR, 263)                                                                                            \
    X(TOK_CMPFUNC, 264)                                                                                                \
    X(TOK_TEXGENMODE, 265)                                                                                             \
    X(TOK_COLORMASKBITS, 266)                                                                                          \
    X(TOK_CHANNEL, 267)                                                                                                \
    X(TOK_FOGMODE, 268)                                                                                                \
    X(TOK_COMBINESRC, 269)                                                                                             \
    X(TOK_TEXDIM, 270)                                                                                                 \
    X(TOK_COLORMATERIALMODE, 271)                                                                                      \
    X(TOK_SHADER, 272)                                                                                                 \
    X(TOK_PROPERTIES, 273)                                                                                             \
    X(TOK_RANGE, 274)                                                                                                  \
    X(TOK_CATEGORY, 275)                                                                                               \
    X(TOK_SUBSHADER, 276)                                                                                              \
    X(TOK_PASS, 277)                                                                                                   \
    X(TOK_GRABPASS, 278)                                                                                               \
    X(TOK_USEPASS, 279)                                                                                                \
    X(TOK_FALLBACK, 280)                                                                                               \
    X(TOK_DEPENDENCY, 281)                                                                                             \
    X(TOK_TAGS, 282)                                                                                                   \
    X(TOK_LOD, 283)                                                                                                    \
    X(TOK_NAME, 284)                                                                                                   \
    X(TOK_ON, 285)                                                                                                     \
    X(TOK_OFF, 286)                                                                                                    \
    X(TOK_LIGHTING, 287)                                                                                               \
    X(TOK_SEPARATESPECULAR, 288)                                                                                       \
    X(TOK_ZWRITE, 289)                                                                                                 \
    X(TOK_ALPHATOMASK, 290)                                                                                            \
    X(TOK_ZTEST, 291)                                                                                                  \
    X(TOK_ALPHATEST, 292)                                                                                              \
    X(TOK_CULL, 293)                                                                                                   \
    X(TOK_OFFSET, 294)                                                                                                 \
    X(TOK_COLORMASK, 295)                                                                                              \
    X(TOK_COLOR, 296)                                                                                                  \
    X(TOK_MATERIAL, 297)                                                                                               \
    X(TOK_AMBIENT, 298)                                                                                                \
    X(TOK_DIFFUSE, 299)                                                                                                \
    X(TOK_SPECULAR, 300)                                                                                               \
    X(TOK_EMISSION, 301)                                                                                               \
    X(TOK_SHININESS, 302)                                                                                              \
    X(TOK_COLORMATERIAL, 303)                                                                                          \
    X(TOK_FOG, 304)                                                                                                    \
    X(TOK_BLEND, 305)                                                                                                  \
    X(TOK_BINDCHANNELS, 306)                                                                                           \
    X(TOK_BIND, 307)                                                                                                   \
    X(TOK_PROGRAM, 308)                                                                                                \
    X(TOK_SUBPROGRAM, 309)                                                                                             \
    X(TOK_SETTEXTURE, 310)                                                                                             \
    X(TOK_FLOAT, 311)                                                                                                  \
    X(TOK_VECTOR, 312)                                                                                                 \
    X(TOK_MATRIX, 313)                                                                                                 \
    X(TOK_KEYWORDS, 314)                                                                                               \
    X(TOK_CONSTBUFFER, 315)                                                                                            \
    X(TOK_BINDCB, 316)                                                                                                 \
    X(TOK_MODE, 317)                                                                                                   \
    X(TOK_DENSITY, 318)                                                                                                \
    X(TOK_CONSTANTCOLOR, 319)                                                                                          \
    X(TOK_COMBINE, 320)                                                                                                \
    X(TOK_ONE, 321)                                                                                                    \
    X(TOK_DOUBLE, 322)                                                                                                 \
    X(TOK_QUAD, 323)                                                                                                   \
    X(TOK_LERP, 324)                                                                                                   \
    X(TOK_DOT3, 325)                                                                                                   \
    X(TOK_DOT3RGBA, 326)                                                                                               \
    X(TOK_LIGHTMAPMODE, 327)                                                                                           \
    X(TOK_TEXGEN, 328)

// The fixed int type lets any int kind, including 0 and character codes such as 123 for an opening
// brace, be converted to TokenKind with a defined value although no enumerator exists for it. The
// enumeration is unscoped, so the names sit directly in Prismal and convert to int without a cast.
enum TokenKind : int
{
// Gives each entry the form TOK_PASS = 277, with its number written out. Inserting an entry
// therefore does not shift the ones after it; they have to be renumbered by hand, which the check
// below enforces.
#define PRISMAL_TOKEN_ENUMERATOR(name, value) name = value,
    PRISMAL_TOKEN_KINDS(PRISMAL_TOKEN_ENUMERATOR)
#undef PRISMAL_TOKEN_ENUMERATOR
};

// The numbers run on without a gap, so a kind added in the middle shows here.
namespace TokenKindCheck
{
// Leaves room for the characters, 0 to 255, and for 256 and 257, which generated parsers keep for
// themselves. It must equal the number of the table's first entry, or Consecutive fails at once.
constexpr int kFirst = 258;
// Each entry expands to +1, so the initializer reads 0 +1 +1 and so on, and counts the table
// without a number kept by hand. For 258 to 328 that is 71, and the last kind is kFirst + kCount -
// 1 = 328.
constexpr int kCount = 0
#define PRISMAL_TOKEN_COUNT(name, value) +1
    PRISMAL_TOKEN_KINDS(PRISMAL_TOKEN_COUNT)
#undef PRISMAL_TOKEN_COUNT
    ;
// Walks the table in list order at compile time and compares each number with a running counter. A
// gap, a duplicate or two swapped entries give false: with 274 removed, the counter stands at 274
// when 275 comes up, and with 274 listed twice, it stands at 275 at the second one.
constexpr bool Consecutive()
{
    int expected = kFirst;
    bool ok = true;
// Expands to one statement per entry. The counter moves on only while ok holds, because && skips
// its right side after a mismatch; the result is false by then and stays false, so the stopped
// counter does not matter. The parentheses keep a value written as an expression intact.
#define PRISMAL_TOKEN_STEP(name, value) ok = ok && (value) == expected++;
    PRISMAL_TOKEN_KINDS(PRISMAL_TOKEN_STEP)
#undef PRISMAL_TOKEN_STEP
    return ok;
}
// Stops the build of each file that includes this header when the numbering is off. It guards the
// numbers and their order only; two names exchanged between numbers still pass.
static_assert(Consecutive(), "token kinds must be numbered 258, 259, ... in list order");
} // namespace TokenKindCheck

// The value of the last token. Which member holds it depends on the kind:
// string for TOK_ID, TOK_STRING and TOK_BRACKETNAME (a malloc'd copy that the
// receiver frees with free()), number for TOK_NUMBER, integer for the other
// kinds with a value. Other kinds leave it zeroed.
union TokenValue
{
    // The members share storage, so only the one chosen by the token kind may be read; the union
    // cannot tell which was written last.
    int integer;
    float number;
    // Copying the union copies the address, not the text, so exactly one holder may free it.
    // Writing integer or number over it before that loses the allocation.
    char* string;
};

// The kind's name ("TOK_PASS"), or null for a kind that is not named.
constexpr const char* TokenKindName(int kind)
{
    // A switch needs no bounds check, unlike an array indexed by kind - 258: 0, character codes
    // and numbers past the table all reach the default. 277 gives "TOK_PASS"; 123 gives null, so a
    // caller printing kinds has to handle characters itself.
    switch (kind)
    {
// The # operator turns the entry's name into a string literal, which has static storage, so the
// result stays valid and must not be freed. Two entries with the same number would also fail here,
// as duplicate case labels.
#define PRISMAL_TOKEN_NAME(name, value)                                                                                \
    case value: return #name;
        PRISMAL_TOKEN_KINDS(PRISMAL_TOKEN_NAME)
#undef PRISMAL_TOKEN_NAME
    default: return nullptr;
    }
}

} // namespace Prismal
