#include "Runtime/Math/Color.h"

#include <cstring>

ColorRGBAf& ColorRGBAf::FromColorRGBA32(const ColorRGBA32& c)
{
    r = c.r / 255.0f;
    g = c.g / 255.0f;
    b = c.b / 255.0f;
    a = c.a / 255.0f;
    return *this;
}

namespace
{
uint8_t FloatToByte(float v)
{
    // Written so that NaN clamps to 0 instead of reaching the integer conversion.
    if (!(v > 0.0f))
        v = 0.0f;
    else if (v > 1.0f)
        v = 1.0f;
    // v is in [0, 1] here, so truncating v * 255 + 0.5 rounds to nearest.
    return static_cast<uint8_t>(v * 255.0f + 0.5f); // NOLINT(bugprone-incorrect-roundings)
}
} // namespace

ColorRGBA32& ColorRGBA32::FromColorRGBAf(const ColorRGBAf& c)
{
    r = FloatToByte(c.r);
    g = FloatToByte(c.g);
    b = FloatToByte(c.b);
    a = FloatToByte(c.a);
    return *this;
}

uint32_t ColorRGBA32::GetUInt32() const
{
    uint32_t word;
    std::memcpy(&word, this, sizeof(word));
    return word;
}

void ColorRGBA32::SetUInt32(uint32_t rgba)
{
    std::memcpy(this, &rgba, sizeof(rgba));
}
