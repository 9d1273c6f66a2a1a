/*
 * Unpacks 32-bit combiner words into arguments, operation and scale, and maps those fields to GL
 * enumerants. DecodeCombinerWordGLES does the bit work; GetCombinerSetupGLES builds on it and on
 * the small table lookups to give values ready for glTexEnv. The functions keep no state, so they
 * can be called in any order.
 */
#include "Runtime/GfxDevice/opengles/CombinerGLES.h"

namespace
{
CombinerArgumentGLES DecodeArgument(uint32_t byte)
{
    // The masks drop the higher bits, so callers may pass a shifted word. Byte 0x05 gives source 1
    // and operand 1.
    return CombinerArgumentGLES{int(byte & 3u), int((byte >> 2) & 0x3Fu)};
}
} // namespace

DecodedCombinerGLES DecodeCombinerWordGLES(uint32_t word)
{
    DecodedCombinerGLES decoded;
    decoded.threeArguments = (word & kCombinerThreeArgumentBit) != 0;
    decoded.args[0] = DecodeArgument(word >> 16);
    decoded.args[1] = DecodeArgument(word);
    decoded.scale = int(word >> 24);
    if (decoded.threeArguments)
    {
        decoded.function = int((word >> 13) & 3u);
        // Argument C has only three operand bits; setting the lowest turns operand 0 into 1 and 2
        // into 3, the alpha forms.
        decoded.args[2] = CombinerArgumentGLES{int((word >> 8) & 3u), int(((word >> 10) & 7u) | 1u)};
        decoded.argumentCount = 3;
        switch (decoded.function)
        {
        case kCombinerFunctionMultiplyAdd: decoded.operation = kCombinerOpMultiplyAdd; break;
        case kCombinerFunctionMultiplySubtract: decoded.operation = kCombinerOpMultiplySubtract; break;
        default: decoded.operation = kCombinerInterpolate; break;
        }
    }
    else
    {
        decoded.function = -1;
        decoded.operation = int((word >> 8) & 0x7Fu);
        if (decoded.operation == kCombinerInterpolate)
        {
            decoded.args[2] = CombinerArgumentGLES{kCombinerSourceConstant, kCombinerOperandAlpha};
            decoded.argumentCount = 3;
        }
        else
        {
            decoded.args[2] = CombinerArgumentGLES{kCombinerSourcePrevious, kCombinerOperandAlpha};
            decoded.argumentCount = 2;
        }
    }
    return decoded;
}

bool IsCombinerWordSupportedGLES11(uint32_t colorWord)
{
    return !(colorWord & kCombinerThreeArgumentBit) || ((colorWord >> 13) & 3u) == kCombinerFunctionLerp;
}

bool CombinerWordComputesAlpha(uint32_t colorWord)
{
    // Only the two-argument form has an operation; in the three-argument form
    // the same bits hold argument C, where "constant alpha" and "primary
    // alpha" read 6 and 7 too.
    if (colorWord & kCombinerThreeArgumentBit)
        return false;
    const uint32_t operation = (colorWord >> 8) & 0x7Fu;
    return operation == kCombinerDot3 || operation == kCombinerDot3RGBA;
}

GLenum CombinerSourceToGL(int source)
{
    static const GLenum kSources[4] = {GL_PREVIOUS, GL_TEXTURE, GL_CONSTANT, GL_PRIMARY_COLOR};
    return kSources[source & 3];
}

GLenum CombinerOperandToGL(int operand, bool alphaForm)
{
    static const GLenum kOperands[4] = {GL_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR, GL_ONE_MINUS_SRC_ALPHA};
    // Alpha forms sit at the odd indices, so setting bit 0 turns GL_SRC_COLOR into GL_SRC_ALPHA
    // and keeps the inversion.
    return kOperands[(alphaForm ? (operand | 1) : operand) & 3];
}

GLenum CombinerOperationToGL(int operation)
{
    static const GLenum kOperations[8] = {GL_REPLACE,  GL_MODULATE,    GL_ADD,      GL_ADD_SIGNED,
                                          GL_SUBTRACT, GL_INTERPOLATE, GL_DOT3_RGB, GL_DOT3_RGBA};
    return operation >= 0 && operation < 8 ? kOperations[operation] : GL_REPLACE;
}

// Example: colour word 0x02010103 has scale 2, argument 0 from byte 0x01 (GL_TEXTURE), operation 1
// (GL_MODULATE) and argument 1 from byte 0x03 (GL_PRIMARY_COLOR), which is texture times primary
// colour, doubled.
CombinerSetupGLES GetCombinerSetupGLES(uint32_t word, bool alphaWord)
{
    const DecodedCombinerGLES decoded = DecodeCombinerWordGLES(word);
    CombinerSetupGLES setup;
    // GL_COMBINE offers only interpolation of three arguments.
    setup.combine = decoded.threeArguments ? GL_INTERPOLATE : CombinerOperationToGL(decoded.operation);
    setup.argumentCount = decoded.argumentCount;
    for (int i = 0; i < 3; ++i)
    {
        // All three pairs are filled in; argumentCount tells the caller how many of them the
        // operation reads.
        setup.source[i] = CombinerSourceToGL(decoded.args[i].source);
        setup.operand[i] = CombinerOperandToGL(decoded.args[i].operand, alphaWord || i == 2);
    }
    setup.scale = GLfloat(decoded.scale);
    return setup;
}
