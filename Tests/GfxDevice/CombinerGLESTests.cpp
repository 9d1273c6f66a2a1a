// Decoding of the packed combiner words: the fields of both forms, the
// GL_COMBINE values the OpenGL ES 1.1 device sends, and the words the
// shader language's forms encode to.
#include "Runtime/GfxDevice/opengles/CombinerGLES.h"
#include "Runtime/Shaders/CombinerLanguage.h"

#include <gtest/gtest.h>

#include <iterator>

namespace
{
// An argument packs its source into the low two bits and its operand into the next two. With the
// operand left out it reads colour, so these are previous 0, texture 1 and primary 3, and the
// alpha variants add 4: texture alpha is 5, constant alpha 6, primary alpha 7.
constexpr uint32_t kTexture = CombinerArgument(kCombinerSourceTexture);
constexpr uint32_t kTextureAlpha = CombinerArgument(kCombinerSourceTexture, kCombinerOperandAlpha);
constexpr uint32_t kPrevious = CombinerArgument(kCombinerSourcePrevious);
constexpr uint32_t kPrimary = CombinerArgument(kCombinerSourcePrimary);
constexpr uint32_t kPrimaryAlpha = CombinerArgument(kCombinerSourcePrimary, kCombinerOperandAlpha);
constexpr uint32_t kConstantAlpha = CombinerArgument(kCombinerSourceConstant, kCombinerOperandAlpha);
} // namespace

// Every form of a Combine expression, built as the parser builds it, gives the
// word the language defines and decodes back to its arguments, operation or
// function and scale.
TEST(CombinerWords, TheLanguageFormsEncodeToTheirWords)
{
    // Argument bytes: sources 0..3, "Alpha" adds 4, "One -" adds 8.
    EXPECT_EQ(CombinerArgument(kCombinerSourcePrimary, kCombinerOperandOneMinusAlpha), 3u + 4u + 8u);
    // texture * primary Double
    EXPECT_EQ(MakeCombinerWord(kTexture, kCombinerModulate, kPrimary, 2), 0x02010103u);
    // texture Lerp(texture alpha) previous
    EXPECT_EQ(MakeCombinerWord3(kTexture, kCombinerFunctionLerp, kTextureAlpha, kPrevious), 0x01018500u);
    // texture * primary + previous; texture * primary +- previous; texture * primary - previous Quad
    EXPECT_EQ(MakeCombinerWord3(kTexture, kCombinerFunctionMultiplyAdd, kPrimary, kPrevious), 0x0101A300u);
    // From the top, the bytes are scale, argument A, a middle byte and argument B. For three
    // arguments the middle byte is 0x80, plus the function times 0x20, plus argument C. Function 2
    // with primary gives 0x80 + 0x40 + 3 = 0xC3.
    EXPECT_EQ(MakeCombinerWord3(kTexture, kCombinerFunctionMultiplyAddSigned, kPrimary, kPrevious), 0x0101C300u);
    // Function 3 gives 0x80 + 0x60 + 3 = 0xE3, and the scale of 4 lands in the top byte.
    EXPECT_EQ(MakeCombinerWord3(kTexture, kCombinerFunctionMultiplySubtract, kPrimary, kPrevious, 4), 0x0401E300u);

    // The language's source tokens 0..7 with their "One -".
    EXPECT_EQ(CombinerSourceArgument(7, true), 3u + 4u + 8u);
    // A source token already has the layout of an argument: 5 is texture (1) plus the alpha bit
    // (4). The flag for "One -" adds 8 on top, so token 2 below becomes 2 + 8 = 10.
    EXPECT_EQ(CombinerSourceArgument(5), kTextureAlpha);
    EXPECT_EQ(CombinerSourceArgument(2, true),
              CombinerArgument(kCombinerSourceConstant, kCombinerOperandOneMinusColor));

    // a = texture, b = primary, c = the three-argument forms' third argument.
    struct Case
    {
        const char* text;
        // The form decides where a, b and c go. Two-argument forms put an operation in the middle
        // byte and ignore c; three-argument forms put c there along with the function, while b
        // stays in the low byte.
        CombinerForm form;
        uint32_t a, b, c;
        CombinerScale scale;
        uint32_t word;
        bool threeArguments;
        // The operation after decoding, which for three-argument words is derived from the
        // function and not stored in the word.
        int operation;
        // -1 for two-argument words, because 0 is a real function, Lerp.
        int function;
        CombinerArgumentGLES args[3]; // A, B, C as decoded (C always alpha)
    };
    // Token 6 is constant alpha, so the argument is 2 + 4 + 8 = 14, or 0x0E. It decodes to source
    // 2 and operand 3.
    constexpr uint32_t kOneMinusConstantAlpha = CombinerSourceArgument(6, true);
    // The first row passes primary as b although its form has a single argument: the low byte of
    // the expected word is 0, so b must be dropped. In the subtract row, 0x010E0407 reads as scale
    // 1, A = 0x0E, operation 4 and B = 7, which is primary alpha. The "+-" row with three
    // arguments decodes to interpolate while keeping its own function, 2.
    const Case cases[] = {
        {"texture",
         kCombineA,
         kTexture,
         kPrimary,
         0,
         kCombinerScaleOne,
         0x01010000u,
         false,
         kCombinerReplace,
         -1,
         {{1, 0}, {0, 0}, {0, 1}}},
        {"texture * primary Double",
         kCombineMultiply,
         kTexture,
         kPrimary,
         0,
         kCombinerScaleDouble,
         0x02010103u,
         false,
         kCombinerModulate,
         -1,
         {{1, 0}, {3, 0}, {0, 1}}},
        {"texture + primary",
         kCombineAdd,
         kTexture,
         kPrimary,
         0,
         kCombinerScaleOne,
         0x01010203u,
         false,
         kCombinerAdd,
         -1,
         {{1, 0}, {3, 0}, {0, 1}}},
        {"texture +- primary Quad",
         kCombineAddSigned,
         kTexture,
         kPrimary,
         0,
         kCombinerScaleQuad,
         0x04010303u,
         false,
         kCombinerAddSigned,
         -1,
         {{1, 0}, {3, 0}, {0, 1}}},
        {"One - constant alpha - primary alpha",
         kCombineSubtract,
         kOneMinusConstantAlpha,
         kPrimaryAlpha,
         0,
         kCombinerScaleOne,
         0x010E0407u,
         false,
         kCombinerSubtract,
         -1,
         {{2, 3}, {3, 1}, {0, 1}}},
        {"texture Dot3 previous",
         kCombineDot3,
         kTexture,
         kPrevious,
         0,
         kCombinerScaleOne,
         0x01010600u,
         false,
         kCombinerDot3,
         -1,
         {{1, 0}, {0, 0}, {0, 1}}},
        {"texture Dot3rgba primary Double",
         kCombineDot3RGBA,
         kTexture,
         kPrimary,
         0,
         kCombinerScaleDouble,
         0x02010703u,
         false,
         kCombinerDot3RGBA,
         -1,
         {{1, 0}, {3, 0}, {0, 1}}},
        {"texture Lerp(texture alpha) previous",
         kCombineLerp,
         kTexture,
         kPrevious,
         kTextureAlpha,
         kCombinerScaleOne,
         0x01018500u,
         true,
         kCombinerInterpolate,
         kCombinerFunctionLerp,
         {{1, 0}, {0, 0}, {1, 1}}},
        {"texture * primary + previous",
         kCombineMultiplyAdd,
         kTexture,
         kPrevious,
         kPrimary,
         kCombinerScaleOne,
         0x0101A300u,
         true,
         kCombinerOpMultiplyAdd,
         kCombinerFunctionMultiplyAdd,
         {{1, 0}, {0, 0}, {3, 1}}},
        {"texture * primary +- previous",
         kCombineMultiplyAddSigned,
         kTexture,
         kPrevious,
         kPrimary,
         kCombinerScaleOne,
         0x0101C300u,
         true,
         kCombinerInterpolate,
         kCombinerFunctionMultiplyAddSigned,
         {{1, 0}, {0, 0}, {3, 1}}},
        {"texture * constant alpha - previous Quad",
         kCombineMultiplySubtract,
         kTexture,
         kPrevious,
         kConstantAlpha,
         kCombinerScaleQuad,
         0x0401E600u,
         true,
         kCombinerOpMultiplySubtract,
         kCombinerFunctionMultiplySubtract,
         {{1, 0}, {0, 0}, {2, 1}}},
    };
    // Fails to compile when a form is added without a row here. It compares counts only, so a form
    // listed twice could hide one that is absent.
    static_assert(std::size(cases) == kCombineFormCount);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Goes both ways in one pass: the arguments must encode to the literal word, and that word
        // must decode back to the same arguments. An error made equally in encoder and decoder is
        // still caught by the literal.
        const uint32_t word = MakeCombinerExpression(c.form, c.a, c.b, c.c, c.scale);
        EXPECT_EQ(word, c.word) << std::hex << word;
        const DecodedCombinerGLES decoded = DecodeCombinerWordGLES(word);
        EXPECT_EQ(decoded.threeArguments, c.threeArguments);
        EXPECT_EQ(decoded.operation, c.operation);
        EXPECT_EQ(decoded.function, c.function);
        EXPECT_EQ(decoded.scale, int(c.scale));
        // Argument C is compared only when the word carries one; FieldsOfBothForms checks what the
        // decoder fills in otherwise.
        for (int i = 0; i < (c.threeArguments ? 3 : 2); ++i)
        {
            EXPECT_EQ(decoded.args[i].source, c.args[i].source) << "argument " << i;
            EXPECT_EQ(decoded.args[i].operand, c.args[i].operand) << "argument " << i;
        }
    }

    // One expression: the same word twice. Two: the second as the alpha word,
    // its A and B read as alpha.
    const uint32_t modulate = MakeCombinerExpression(kCombineMultiply, kTexture, kPrimary);
    const CombinerWordPair single = CombineClause(modulate);
    EXPECT_EQ(single.color, 0x01010103u);
    EXPECT_EQ(single.alpha, 0x01010103u);
    // The second expression, texture + primary, would be 0x01010203 as a colour word. As the alpha
    // word it gets the alpha bit in both arguments: A goes from 1 to 5 and B from 3 to 7, giving
    // 0x01050207. The colour word is left as it was.
    const CombinerWordPair pair = CombineClause(modulate, MakeCombinerExpression(kCombineAdd, kTexture, kPrimary));
    EXPECT_EQ(pair.color, 0x01010103u);
    EXPECT_EQ(pair.alpha, 0x01050207u);
    // Decoding confirms that only the operands changed: the operation is still add and the sources
    // are still texture and primary.
    const DecodedCombinerGLES alpha = DecodeCombinerWordGLES(pair.alpha);
    EXPECT_EQ(alpha.operation, kCombinerAdd);
    EXPECT_EQ(alpha.args[0].source, 1);
    EXPECT_EQ(alpha.args[0].operand, kCombinerOperandAlpha);
    EXPECT_EQ(alpha.args[1].source, 3);
    EXPECT_EQ(alpha.args[1].operand, kCombinerOperandAlpha);
}

// Checks every decoded field, including those a word does not set, so callers can rely on the
// values the decoder fills in.
TEST(CombinerDecoding, FieldsOfBothForms)
{
    struct Case
    {
        const char* name;
        uint32_t word;
        bool threeArguments;
        int operation;
        int function;
        // How many arguments the operation reads, which can differ from the form of the word: a
        // two-argument word whose operation is interpolate still reads three.
        int argumentCount;
        CombinerArgumentGLES args[3];
        int scale;
    };
    // Two-argument words other than interpolate report C as source 0 with operand 1. In 0x01017F00
    // the middle byte is 0x7F: its top bit is clear, so the word counts as two-argument and the
    // operation comes through unchanged, although the encoder's own operations end at 7. One minus
    // constant alpha is 2 + 3 * 4 = 14, hence source 2 and operand 3.
    const Case cases[] = {
        {"modulate x2",
         MakeCombinerWord(kTexture, kCombinerModulate, kPrimary, 2),
         false,
         kCombinerModulate,
         -1,
         2,
         {{1, 0}, {3, 0}, {0, 1}},
         2},
        {"replace one minus constant alpha, quad",
         MakeCombinerWord(CombinerArgument(kCombinerSourceConstant, kCombinerOperandOneMinusAlpha), kCombinerReplace, 0,
                          4),
         false,
         kCombinerReplace,
         -1,
         2,
         {{2, 3}, {0, 0}, {0, 1}},
         4},
        {"dot3 rgba",
         MakeCombinerWord(kTexture, kCombinerDot3RGBA, kPrevious),
         false,
         kCombinerDot3RGBA,
         -1,
         2,
         {{1, 0}, {0, 0}, {0, 1}},
         1},
        // No argument C in the word: the constant colour's alpha, as GL_COMBINE
        // starts out.
        {"two-argument interpolate",
         MakeCombinerWord(kTexture, kCombinerInterpolate, kPrevious),
         false,
         kCombinerInterpolate,
         -1,
         3,
         {{1, 0}, {0, 0}, {2, 1}},
         1},
        {"operation beyond the encoder's", 0x01017F00u, false, 0x7F, -1, 2, {{1, 0}, {0, 0}, {0, 1}}, 1},
        {"lerp by texture alpha",
         MakeCombinerWord3(kTexture, kCombinerFunctionLerp, kTextureAlpha, kPrevious),
         true,
         kCombinerInterpolate,
         0,
         3,
         {{1, 0}, {0, 0}, {1, 1}},
         1},
        // Argument C always reads alpha: colour becomes alpha, one minus colour
        // one minus alpha.
        {"multiply-add, C colour",
         MakeCombinerWord3(kTexture, kCombinerFunctionMultiplyAdd, kPrimary, kPrevious),
         true,
         kCombinerOpMultiplyAdd,
         1,
         3,
         {{1, 0}, {0, 0}, {3, 1}},
         1},
        {"multiply-subtract, C one minus colour",
         MakeCombinerWord3(kTexture, kCombinerFunctionMultiplySubtract,
                           CombinerArgument(kCombinerSourceConstant, kCombinerOperandOneMinusColor), kPrevious, 4),
         true,
         kCombinerOpMultiplySubtract,
         3,
         3,
         {{1, 0}, {0, 0}, {2, 3}},
         4},
        {"unsupported function 2 reads as lerp",
         MakeCombinerWord3(kPrimary, kCombinerFunctionMultiplyAddSigned, kTexture, kPrevious),
         true,
         kCombinerInterpolate,
         2,
         3,
         {{3, 0}, {0, 0}, {1, 1}},
         1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const DecodedCombinerGLES decoded = DecodeCombinerWordGLES(c.word);
        EXPECT_EQ(decoded.threeArguments, c.threeArguments);
        EXPECT_EQ(decoded.operation, c.operation);
        EXPECT_EQ(decoded.function, c.function);
        EXPECT_EQ(decoded.argumentCount, c.argumentCount);
        EXPECT_EQ(decoded.scale, c.scale);
        // All three arguments are compared whatever the count, which pins down the default for C
        // as well.
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(decoded.args[i].source, c.args[i].source) << "argument " << i;
            EXPECT_EQ(decoded.args[i].operand, c.args[i].operand) << "argument " << i;
        }
    }
}

// Follows words one step further, from decoded fields to the enumerants and the float scale that
// GL_COMBINE takes. The flag passed to GetCombinerSetupGLES says whether the word is meant for the
// alpha channel.
TEST(CombinerDecoding, CombineValuesOfTheOpenGLES11Device)
{
    // texture * primary Double on the colour channels.
    const CombinerSetupGLES modulate =
        GetCombinerSetupGLES(MakeCombinerWord(kTexture, kCombinerModulate, kPrimary, 2), false);
    // Source and operand arrays follow the order of the word's arguments: index 0 is A, the
    // texture, and index 1 is B, the primary colour.
    EXPECT_EQ(modulate.combine, GLenum(GL_MODULATE));
    EXPECT_EQ(modulate.argumentCount, 2);
    EXPECT_EQ(modulate.source[0], GLenum(GL_TEXTURE));
    EXPECT_EQ(modulate.source[1], GLenum(GL_PRIMARY_COLOR));
    EXPECT_EQ(modulate.operand[0], GLenum(GL_SRC_COLOR));
    EXPECT_EQ(modulate.operand[1], GLenum(GL_SRC_COLOR));
    EXPECT_EQ(modulate.scale, 2.0f);

    // The same word as an alpha word: every operand in its alpha form.
    const CombinerSetupGLES alpha =
        GetCombinerSetupGLES(MakeCombinerWord(CombinerArgument(kCombinerSourceTexture, kCombinerOperandOneMinusColor),
                                              kCombinerSubtract, kPrimary),
                             true);
    EXPECT_EQ(alpha.combine, GLenum(GL_SUBTRACT));
    // "One minus" survives the change from colour to alpha: one minus colour becomes one minus
    // alpha, and plain colour becomes plain alpha.
    EXPECT_EQ(alpha.operand[0], GLenum(GL_ONE_MINUS_SRC_ALPHA));
    EXPECT_EQ(alpha.operand[1], GLenum(GL_SRC_ALPHA));

    // Lerp sets GL_INTERPOLATE and argument 2 (always an alpha operand).
    const CombinerSetupGLES lerp =
        GetCombinerSetupGLES(MakeCombinerWord3(kTexture, kCombinerFunctionLerp, kConstantAlpha, kPrevious), false);
    EXPECT_EQ(lerp.combine, GLenum(GL_INTERPOLATE));
    EXPECT_EQ(lerp.argumentCount, 3);
    // GL_INTERPOLATE computes arg0 * arg2 + arg1 * (1 - arg2), so the factor has to sit in slot 2.
    // For this word that puts texture and previous in slots 0 and 1 and constant alpha in slot 2;
    // another order would blend the wrong inputs.
    EXPECT_EQ(lerp.source[0], GLenum(GL_TEXTURE));
    EXPECT_EQ(lerp.source[1], GLenum(GL_PREVIOUS));
    EXPECT_EQ(lerp.source[2], GLenum(GL_CONSTANT));
    EXPECT_EQ(lerp.operand[2], GLenum(GL_SRC_ALPHA));
    EXPECT_EQ(lerp.scale, 1.0f);

    // Every operation and operand value maps to its enumerant.
    const GLenum operations[] = {GL_REPLACE,  GL_MODULATE,    GL_ADD,      GL_ADD_SIGNED,
                                 GL_SUBTRACT, GL_INTERPOLATE, GL_DOT3_RGB, GL_DOT3_RGBA};
    for (int op = 0; op < 8; ++op)
        EXPECT_EQ(CombinerOperationToGL(op), operations[op]) << op;
    // A number outside 0 to 7 falls back to GL_REPLACE, so an odd word still yields a valid
    // enumerant.
    EXPECT_EQ(CombinerOperationToGL(12), GLenum(GL_REPLACE));
    const GLenum operands[] = {GL_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR, GL_ONE_MINUS_SRC_ALPHA};
    // For the alpha channel the four operands collapse to two: 0 and 1 both read alpha, 2 and 3
    // both read one minus alpha.
    const GLenum alphaOperands[] = {GL_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
    for (int operand = 0; operand < 4; ++operand)
    {
        EXPECT_EQ(CombinerOperandToGL(operand, false), operands[operand]) << operand;
        EXPECT_EQ(CombinerOperandToGL(operand, true), alphaOperands[operand]) << operand;
    }
}

TEST(CombinerDecoding, SupportAndDot3AlphaOfColourWords)
{
    EXPECT_TRUE(IsCombinerWordSupportedGLES11(MakeCombinerWord(kTexture, kCombinerDot3, kPrevious)));
    // Lerp is the one three-argument function that passes, since it maps directly to
    // GL_INTERPOLATE.
    EXPECT_TRUE(IsCombinerWordSupportedGLES11(MakeCombinerWord3(kTexture, kCombinerFunctionLerp, kTexture, kPrevious)));
    // These functions are refused even though the decoder gives each an operation.
    // MultiplyAddSigned in particular decodes to interpolate, so support has to be judged by the
    // function and not by the decoded operation.
    for (CombinerFunction function :
         {kCombinerFunctionMultiplyAdd, kCombinerFunctionMultiplyAddSigned, kCombinerFunctionMultiplySubtract})
        EXPECT_FALSE(IsCombinerWordSupportedGLES11(MakeCombinerWord3(kTexture, function, kTexture, kPrevious)))
            << function;

    // Dot products are operations 6 and 7, and both count as computing alpha. The scale of 4 in
    // the next check must make no difference.
    EXPECT_TRUE(CombinerWordComputesAlpha(MakeCombinerWord(kTexture, kCombinerDot3, kPrevious)));
    EXPECT_TRUE(CombinerWordComputesAlpha(MakeCombinerWord(kTexture, kCombinerDot3RGBA, kPrevious, 4)));
    EXPECT_FALSE(CombinerWordComputesAlpha(MakeCombinerWord(kTexture, kCombinerModulate, kPrevious)));
    // Lerp by constant alpha or primary alpha puts 6 or 7 in bits 8-10; it is
    // no dot product and keeps its own alpha word.
    EXPECT_FALSE(
        CombinerWordComputesAlpha(MakeCombinerWord3(kTexture, kCombinerFunctionLerp, kConstantAlpha, kPrevious)));
    // This word is 0x01018700. The low three bits of its middle byte are 7, the same as the
    // Dot3rgba operation, and only the three-argument bit, 0x8000, tells the two apart.
    EXPECT_FALSE(
        CombinerWordComputesAlpha(MakeCombinerWord3(kTexture, kCombinerFunctionLerp, kPrimaryAlpha, kPrevious)));
}
