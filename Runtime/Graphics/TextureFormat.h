#pragma once
// What a pixel-format number means: how a pixel or block is stored, how many
// bytes an image of a given size takes, and which family a format belongs to.
// Format numbers come straight from texture assets, so every helper takes any
// value: a number outside a table's range answers 0 (or false) instead of
// reading past the table. The graphics device and the texture and image code
// above it share these answers.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <cstddef>

// 1..20 and 30..36.
bool IsValidTextureFormat(TextureFormat format);
// The block-compressed formats: DXT, the tiled formats, PVRTC, ETC1 and ATC
// (10..20 and 30..36).
bool IsCompressedTextureFormat(TextureFormat format);

// Bytes of one pixel of an uncompressed format (1..9); 0 for every other
// number, compressed formats included.
int GetTextureFormatBytesPerPixel(TextureFormat format);
// width x bytes per pixel (uncompressed formats; 0 for the others).
int GetTextureFormatRowBytes(int width, TextureFormat format);

// The tile table of the tiled formats 13..20; 0 for every other number.
int GetTextureFormatBitsPerPixel(TextureFormat format);
int GetTextureFormatTileWidth(TextureFormat format);
int GetTextureFormatTileHeight(TextureFormat format);

struct TextureFormatBlockSize
{
    int width;
    int height;
};
// A tiled format's image size rounded up to whole tiles; other formats have
// no tiles and keep the size they are given.
TextureFormatBlockSize RoundToTextureFormatBlock(TextureFormat format, int width, int height);

// Bytes of one ETC1 image: whole 4 x 4 blocks of 8 bytes. The decoder reads
// and writes whole blocks and the padded copies count them, so a size with a
// side above 4 that is not a multiple of 4 (6 x 6: 2 x 2 blocks, 32 bytes)
// needs every byte of its last blocks. For every power of two this equals the
// older rule (max(w, 4) x max(h, 4) x 4 + 7) / 8, so stored images keep their
// sizes. The data builder sizes ETC1 data through this too.
size_t GetETC1ImageSize(int width, int height);

// Bytes of one image of width x height in `format` (no mip levels, depth 1):
//   1..9: width x bytes per pixel x height;
//   DXT1, ATC_RGB: 8 per 4 x 4 block; DXT3, DXT5, ATC_RGBA: 16 per block;
//   tiled: the size rounded up to whole tiles x bits per pixel / 8;
//   PVRTC: never less than one 8 x 8 (4 bpp) or 16 x 8 (2 bpp) area, so at
//   least 32 bytes; ETC1: GetETC1ImageSize.
// 0 for an invalid format or a negative side. Sizes too large for size_t
// answer SIZE_MAX, so that no caller can allocate a wrapped-around size.
size_t GetTextureFormatImageSize(int width, int height, TextureFormat format);

// Render-texture formats whose render texture has no colour buffer (Depth and
// ShadowMap).
bool IsDepthRenderTextureFormat(int renderTextureFormat);
