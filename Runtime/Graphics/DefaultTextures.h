#pragma once
// The default-texture table: the device texture drawn for each texture
// dimension when a texture environment has nothing bound, and the black
// texture's identifier. Every entry is 0 until the built-in textures are
// made, which fill the table. Main thread.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

// Dimensions 1..5 (1 stays unused); 0 for any other dimension.
TextureID GetDefaultTextureForDimension(int dimension);
// Dimensions outside 1..5 are ignored.
void SetDefaultTextureForDimension(int dimension, TextureID texture);

TextureID GetBuiltinBlackTextureID();
void SetBuiltinBlackTextureID(TextureID texture);
