#pragma once
// CPU decoders for the compressed formats a device may lack: PVRTC at 2 and 4
// bits per pixel and ETC1, decoded to RGBA32 pixels (red, green, blue, alpha
// bytes). The devices decode what they cannot upload as it is, and textures
// decode to read their pixels back. Plain functions without state.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <cstddef>
#include <cstdint>

// Decodes `width` x `height` pixels of `format` from `source` (`sourceSize`
// bytes) into `destination`, a buffer of destWidth x destHeight RGBA32 pixels.
//   PVRTC (30..33): writes height rows of width pixels, tightly packed (row
//   stride = width), at the start of the destination. Reads
//   GetTextureFormatImageSize(width, height, format) bytes: never less than
//   2 x 2 blocks (32 bytes), as a PVRTC pixel blends its four nearest blocks.
//   ETC1 (34): decodes ((width + 3) / 4) x ((height + 3) / 4) whole blocks
//   (GetETC1ImageSize bytes) and writes all 16 pixels of each, pixel (x, y) at
//   index y x destWidth + x: the destination must cover the rounded-up area.
// False, without reading or writing anything, for any other format, a side
// below 1, a PVRTC side that is not a power of two (its block addressing
// needs one), a source shorter than the format reads, or a destination
// narrower or lower than the image (PVRTC) or its whole blocks (ETC1).
bool DecompressPVRTCAndETC1(TextureFormat format, int width, int height, const uint8_t* source, size_t sourceSize,
                            int destWidth, int destHeight, uint8_t* destination);
