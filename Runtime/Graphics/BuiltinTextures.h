#pragma once
// The engine's generated textures: white, black, red, gray, the grayscale
// ramp, the flat bump map, the halo falloff, the light attenuation curve and
// the default texture of each dimension. They are made once, after the device
// exists, bound to the device's built-in texture slots (so shaders always find
// a texture for the built-in names) and entered in the default-texture table.
// Main thread.

#include "Runtime/Graphics/TextureFormat.h"

#include <cstdint>

class Cubemap;
class Texture2D;
class Texture3D;

// Called once per pixel of the top level, rows y = 0..height-1, columns
// x = 0..width-1.
using BuiltinPixelGenerator = void (*)(uint8_t* pixel, int x, int y, int width, int height);
using BuiltinVolumeGenerator = void (*)(uint8_t* pixel, int x, int y, int z, int width, int height, int depth);
// Gets the direction through the texel's centre on the face.
using BuiltinCubeGenerator = void (*)(uint8_t* pixel, float dirX, float dirY, float dirZ);

// A new texture filled by the generator and uploaded (with mip maps: the
// levels are built from the top one first).
Texture2D* CreateBuiltinTexture(int width, int height, TextureFormat format, BuiltinPixelGenerator generator,
                                bool withMipMaps);
Texture3D* CreateBuiltinTexture3D(int width, int height, int depth, TextureFormat format,
                                  BuiltinVolumeGenerator generator);
// Faces in the order +X, -X, +Y, -Y, +Z, -Z.
Cubemap* CreateBuiltinTextureCube(int size, TextureFormat format, BuiltinCubeGenerator generator);

// Makes every built-in texture; later calls do nothing, and so does a call
// without a device. The 3D and cube defaults only where the capabilities
// have them. The slots
// are bound where the shader library's built-in environments exist.
void InitializeBuiltinTextures();
// Destroys them and empties the default-texture table, so that a later
// InitializeBuiltinTextures makes them again (a new device).
void CleanupBuiltinTextures();

// Null before InitializeBuiltinTextures.
Texture2D* GetBuiltinWhiteTexture();
Texture2D* GetBuiltinHaloTexture();
Texture2D* GetBuiltinAttenuationTexture();
// The red texture (with mip maps) and the grayscale ramp, for the tests of
// their contents.
Texture2D* GetBuiltinRedTexture();
Texture2D* GetBuiltinGrayscaleRampTexture();

// The halo and attenuation sizes.
constexpr int kBuiltinHaloSize = 64;
constexpr int kBuiltinAttenuationSize = 1024;
