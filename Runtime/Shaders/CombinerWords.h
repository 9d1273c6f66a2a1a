#pragma once
// The packed texture-combiner word: one 32-bit word for the colour channels
// and one for alpha per texture stage of a fixed-function pass. The shader
// parser writes them; both graphics devices decode them (the OpenGL ES 1.1
// device into GL_COMBINE state, the OpenGL ES 2.0 device into generated
// fragment code).
//
//   bits  0-7   argument B: bits 0-1 source, bits 2-7 operand
//   bits  8-15  bit 15 clear: the operation (0..7)
//               bit 15 set:   argument C (bits 8-9 source, bits 10-12 operand,
//                             always read as alpha) and a three-argument
//                             function in bits 13-14
//   bits 16-23  argument A: bits 16-17 source, bits 18-23 operand
//   bits 24-31  scale: 1, 2 or 4
//
// An argument byte is source | operand << 2, which is how the shader language
// writes it: Previous, Texture, Constant, Primary are 0..3, their Alpha forms
// add 4 and a leading "One -" adds 8.

#include <cstdint>

enum CombinerSource : int32_t
{
    kCombinerSourcePrevious = 0, // the previous stage's result (the vertex colour on stage 0)
    kCombinerSourceTexture = 1, // this stage's texture
    kCombinerSourceConstant = 2, // the stage's constant colour
    kCombinerSourcePrimary = 3 // the vertex or lit colour
};

enum CombinerOperand : int32_t
{
    kCombinerOperandColor = 0,
    kCombinerOperandAlpha = 1,
    kCombinerOperandOneMinusColor = 2,
    kCombinerOperandOneMinusAlpha = 3
};

// Operations of the two-argument form (A = argument A, B = argument B).
enum CombinerOperation : int32_t
{
    kCombinerReplace = 0, // A
    kCombinerModulate = 1, // A * B
    kCombinerAdd = 2, // A + B
    kCombinerAddSigned = 3, // A + B - 0.5
    kCombinerSubtract = 4, // A - B
    kCombinerInterpolate = 5, // written in the three-argument form by the parser
    kCombinerDot3 = 6, // 4 dot(A - 0.5, B - 0.5) into the colour channels
    kCombinerDot3RGBA = 7 // the same into colour and alpha
};

// Functions of the three-argument form (C = argument C, read as alpha).
enum CombinerFunction : int32_t
{
    kCombinerFunctionLerp = 0, // A * C + B * (1 - C)
    kCombinerFunctionMultiplyAdd = 1, // A * C + B
    kCombinerFunctionMultiplyAddSigned = 2, // A * C +- B: no device supports it
    kCombinerFunctionMultiplySubtract = 3 // A * C - B
};

constexpr uint32_t kCombinerThreeArgumentBit = 0x8000u;
// OR-ed into the second word of a two-expression Combine clause: arguments A
// and B of the alpha word read alpha.
constexpr uint32_t kCombinerAlphaWordBits = 0x00040004u;

constexpr uint32_t CombinerArgument(CombinerSource source, CombinerOperand operand = kCombinerOperandColor)
{
    return uint32_t(source) | (uint32_t(operand) << 2);
}

// Two-argument form: `a` operation `b`, times `scale`.
constexpr uint32_t MakeCombinerWord(uint32_t a, CombinerOperation operation, uint32_t b, uint32_t scale = 1)
{
    return (scale << 24) | ((a & 0xFFu) << 16) | ((uint32_t(operation) & 0x7Fu) << 8) | (b & 0xFFu);
}

// Three-argument form: `function` of `a`, `b` and `c` (see CombinerFunction),
// times `scale`. Only the low four bits of `c` are kept.
constexpr uint32_t MakeCombinerWord3(uint32_t a, CombinerFunction function, uint32_t c, uint32_t b, uint32_t scale = 1)
{
    return (scale << 24) | ((a & 0xFFu) << 16) | kCombinerThreeArgumentBit | ((uint32_t(function) & 3u) << 13) |
           ((c & 0xFu) << 8) | (b & 0xFFu);
}
