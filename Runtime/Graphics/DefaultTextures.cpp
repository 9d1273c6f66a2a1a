/*
 * Keeps the default-texture identifiers in globals that the setters write and the getters read,
 * with the dimension range-checked on both sides.
 */
#include "Runtime/Graphics/DefaultTextures.h"

namespace
{
constexpr int kFirstDimension = 1;
constexpr int kLastDimension = 5;

// Indexed directly by dimension, hence one entry more than the last dimension.
TextureID gDefaultTextures[kLastDimension + 1] = {};
TextureID gBlackTexture = 0;
} // namespace

TextureID GetDefaultTextureForDimension(int dimension)
{
    if (dimension < kFirstDimension || dimension > kLastDimension)
        return 0;
    return gDefaultTextures[dimension];
}

void SetDefaultTextureForDimension(int dimension, TextureID texture)
{
    if (dimension < kFirstDimension || dimension > kLastDimension)
        return;
    gDefaultTextures[dimension] = texture;
}

TextureID GetBuiltinBlackTextureID()
{
    return gBlackTexture;
}

void SetBuiltinBlackTextureID(TextureID texture)
{
    gBlackTexture = texture;
}
