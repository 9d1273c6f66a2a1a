/*
 * Turns a description's pixels into a Texture2D. The object is created and initialised first,
 * because its own image size gives the distance between images in its buffer. The pixel count is
 * checked against that layout before anything is copied, and mip levels are rebuilt after the
 * copy. Failures all leave through one helper, which also destroys a texture already created.
 */
#include "Tools/DataBuilder/TextureData.h"

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstring>

namespace
{
// Returns null so that a caller can clean up, report and leave in one statement; made is null when
// nothing was created yet.
Texture2D* Fail(std::string* error, const std::string& message, Texture2D* made)
{
    if (made)
        Object::Destroy(made);
    if (error)
        *error = message;
    return nullptr;
}
} // namespace

Texture2D* BuildTexture2D(const Texture2DDescription& description, std::string* error)
{
    const char* name = description.name.c_str();
    if (description.imageCount < 1)
        return Fail(error, FormatString("Texture '%s': it has no image", name), nullptr);
    auto* texture = static_cast<Texture2D*>(Object::CreateByClassID(CLASS_Texture2D, 0, nullptr, kCreateObjectDefault));
    if (!texture)
        return Fail(error, FormatString("Texture '%s': the Texture2D class is not registered", name), nullptr);
    if (!texture->InitTexture(description.width, description.height, description.format,
                              description.mipMap ? Texture2D::kMipMapFlag : 0, description.imageCount))
    {
        return Fail(error,
                    FormatString("Texture '%s': a %d x %d texture of format %d cannot be made", name, description.width,
                                 description.height, description.format),
                    texture);
    }

    // Uncompressed images give their top level; the builder makes the rest.
    const bool compressed = IsCompressedTextureFormat(description.format);
    const size_t stride = size_t(texture->GetCompleteImageSize());
    // Source and destination steps differ once there are mips: a 4 x 4 RGBA32 image gives 64 bytes
    // but takes 64 + 16 + 4 = 84 in the texture, so a second image is read from byte 64 and
    // written at byte 84.
    const size_t given = compressed ? stride
                                    : size_t(GetTextureFormatRowBytes(description.width, description.format)) *
                                          size_t(description.height);
    const size_t expected = given * size_t(description.imageCount);
    // The match must be exact, since the copy below reads this many bytes without further checks.
    if (description.pixels.size() != expected)
    {
        return Fail(error,
                    FormatString("Texture '%s': %zu bytes of pixels given, its images take %zu", name,
                                 description.pixels.size(), expected),
                    texture);
    }
    for (int image = 0; image < description.imageCount; ++image)
        std::memcpy(texture->GetImageData() + size_t(image) * stride, description.pixels.data() + size_t(image) * given,
                    given);
    if (!compressed)
        texture->RebuildMipMaps();

    texture->SetName(name);
    texture->SetIsReadable(description.readable);
    texture->GetSettings() = description.settings;
    return texture;
}
