#pragma once
// The shader language's Combine clauses as combiner words
// (Runtime/Shaders/CombinerWords.h holds the layout and the encoders the
// devices' decoder shares). The parser builds each expression with
// MakeCombinerExpression and the clause's two words with CombineClause.

#include "Runtime/Shaders/CombinerWords.h"

#include <cstdint>

// The forms of one expression (a, b, c are argument bytes).
enum CombinerForm : int32_t
{
    kCombineA = 0, // a
    kCombineMultiply, // a * b
    kCombineAdd, // a + b
    kCombineAddSigned, // a +- b
    kCombineSubtract, // a - b
    kCombineDot3, // a Dot3 b
    kCombineDot3RGBA, // a Dot3rgba b
    kCombineLerp, // a Lerp(c) b
    kCombineMultiplyAdd, // a * c + b
    kCombineMultiplyAddSigned, // a * c +- b
    kCombineMultiplySubtract, // a * c - b
    kCombineFormCount
};

// The trailing scale word: none, Double, Quad.
enum CombinerScale : uint32_t
{
    kCombinerScaleOne = 1,
    kCombinerScaleDouble = 2,
    kCombinerScaleQuad = 4
};

// A source token as the language reads it (0 Previous, 1 Texture, 2 Constant,
// 3 Primary; 4..7 the same sources' Alpha forms) as an argument byte; a
// leading "One -" adds 8.
constexpr uint32_t CombinerSourceArgument(int sourceToken, bool oneMinus = false)
{
    return (uint32_t(sourceToken) & 7u) + (oneMinus ? 8u : 0u);
}

// One expression's word. `b` is unused by the form `a`; `c` (the
// interpolator of Lerp, the multiplier of the other three-argument forms) is
// used by those forms only.
constexpr uint32_t MakeCombinerExpression(CombinerForm form, uint32_t a, uint32_t b = 0, uint32_t c = 0,
                                          CombinerScale scale = kCombinerScaleOne)
{
    switch (form)
    {
    case kCombineA: return MakeCombinerWord(a, kCombinerReplace, 0, scale);
    case kCombineMultiply: return MakeCombinerWord(a, kCombinerModulate, b, scale);
    case kCombineAdd: return MakeCombinerWord(a, kCombinerAdd, b, scale);
    case kCombineAddSigned: return MakeCombinerWord(a, kCombinerAddSigned, b, scale);
    case kCombineSubtract: return MakeCombinerWord(a, kCombinerSubtract, b, scale);
    case kCombineDot3: return MakeCombinerWord(a, kCombinerDot3, b, scale);
    case kCombineDot3RGBA: return MakeCombinerWord(a, kCombinerDot3RGBA, b, scale);
    case kCombineLerp: return MakeCombinerWord3(a, kCombinerFunctionLerp, c, b, scale);
    case kCombineMultiplyAdd: return MakeCombinerWord3(a, kCombinerFunctionMultiplyAdd, c, b, scale);
    case kCombineMultiplyAddSigned: return MakeCombinerWord3(a, kCombinerFunctionMultiplyAddSigned, c, b, scale);
    case kCombineMultiplySubtract: return MakeCombinerWord3(a, kCombinerFunctionMultiplySubtract, c, b, scale);
    case kCombineFormCount: break;
    }
    return MakeCombinerWord(a, kCombinerReplace, 0, scale);
}

struct CombinerWordPair
{
    uint32_t color;
    uint32_t alpha;
};

// Combine with one expression: its word for colour and alpha.
constexpr CombinerWordPair CombineClause(uint32_t word)
{
    return {word, word};
}

// Combine with two: the first for colour, the second for alpha with its A and
// B arguments read as alpha.
constexpr CombinerWordPair CombineClause(uint32_t colorWord, uint32_t alphaWord)
{
    return {colorWord, alphaWord | kCombinerAlphaWordBits};
}
