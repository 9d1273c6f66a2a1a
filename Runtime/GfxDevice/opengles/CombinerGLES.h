#pragma once
// Decoding of the packed texture-combiner words (Runtime/Shaders/CombinerWords.h),
// shared by both devices: the OpenGL ES 1.1 device turns a word into
// GL_COMBINE texture-environment values, the OpenGL ES 2.0 shader generator
// into a statement of generated fragment code.

#include "Runtime/GfxDevice/GlesApi.h"
#include "Runtime/Shaders/CombinerWords.h"

#include <cstdint>

struct CombinerArgumentGLES
{
    int source; // bits 0-1 of the argument byte: CombinerSource
    int operand; // bits 2-7: CombinerOperand (values above 3 are never written)
};

struct DecodedCombinerGLES
{
    // Bit 15: arguments 0 and 1 combined by a function of argument 2.
    bool threeArguments;
    // Two-argument form: bits 8-15 as they stand (0..127; the parser writes
    // 0..7). Three-argument form: the operation the function stands for
    // (kCombinerInterpolate for lerp and for the unsupported function 2,
    // kCombinerOpMultiplyAdd, kCombinerOpMultiplySubtract).
    int operation;
    // Three-argument form: bits 13-14 (CombinerFunction); -1 otherwise.
    int function;
    // 0: argument A (bits 16-23), 1: argument B (bits 0-7), 2: argument C.
    // Argument C is read in its alpha form (operand bit 0 set). The
    // two-argument interpolate carries no argument C in its word; it then
    // interpolates by the constant colour's alpha, as an untouched GL_COMBINE
    // environment does.
    CombinerArgumentGLES args[3];
    int argumentCount; // 3 for the interpolations and the functions, else 2
    int scale; // bits 24-31
};

// Operations beyond the two-argument ones, for the functions of the
// three-argument form.
constexpr int kCombinerOpMultiplyAdd = 8;
constexpr int kCombinerOpMultiplySubtract = 9;

DecodedCombinerGLES DecodeCombinerWordGLES(uint32_t word);

// The OpenGL ES 1.1 device refuses a colour word with bit 15 set and a
// function other than lerp.
bool IsCombinerWordSupportedGLES11(uint32_t colorWord);

// A two-argument dot3 (6 or 7) colour word also produces the alpha result:
// the stage's alpha word is then ignored.
bool CombinerWordComputesAlpha(uint32_t colorWord);

// GL_COMBINE values of one word on the active texture unit. For the alpha
// word every operand takes its alpha form.
struct CombinerSetupGLES
{
    GLenum combine; // value of GL_COMBINE_RGB / GL_COMBINE_ALPHA
    int argumentCount; // how many of the source/operand pairs to send
    GLenum source[3]; // GL_SRCn_RGB / GL_SRCn_ALPHA
    GLenum operand[3]; // GL_OPERANDn_RGB / GL_OPERANDn_ALPHA
    GLfloat scale; // GL_RGB_SCALE / GL_ALPHA_SCALE
};
CombinerSetupGLES GetCombinerSetupGLES(uint32_t word, bool alphaWord);

// The GL enumerants of the word's fields: sources 0..3, operands 0..3,
// two-argument operations 0..7. Operands above 3 read their low two bits and
// operations above 7 are treated as replace (the parser writes neither).
GLenum CombinerSourceToGL(int source);
GLenum CombinerOperandToGL(int operand, bool alphaForm);
GLenum CombinerOperationToGL(int operation);
