#pragma once
// The data builder's textures: a Texture2D made in memory from pixels through
// the class's own initialisation (so its sizes, ETC1's whole blocks among
// them, are the ones the engine reads back), ready for a SerializedFileWriter
// to write with the class's write pass. The engine classes must be
// registered (InitializeDataBuilderEngine with RegisterShaderClasses or a
// registration above it).

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/TextureSettings.h"

#include <cstdint>
#include <string>
#include <vector>

class Texture2D;

struct Texture2DDescription
{
    std::string name;
    int width = 0;
    int height = 0;
    TextureFormat format = kTexFormatRGBA32;
    int imageCount = 1;
    // Each image carries a full mip chain.
    bool mipMap = false;
    // Keeps its pixels on the CPU after the upload.
    bool readable = true;
    TextureSettings settings;
    // The images one after another, rows bottom first. An uncompressed format
    // gives level 0 of each image (width x height x bytes per pixel) and the
    // builder filters the other levels from it; a compressed format gives
    // every level's blocks as the format stores them.
    std::vector<uint8_t> pixels;
};

// A new Texture2D holding the description's images, or null with the reason
// in `error` when the description does not make one (size, format, or a pixel
// count that is not what the images take). The caller destroys it once it is
// written.
Texture2D* BuildTexture2D(const Texture2DDescription& description, std::string* error);
