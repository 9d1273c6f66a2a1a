#pragma once
// Colours: four floats, or four bytes in r, g, b, a memory order.

#include "Runtime/Math/FloatConversion.h"

#include <cstdint>

class ColorRGBA32;

// The one-line members below read as a table; the formatter would spread each
// over several lines.
// clang-format off
class ColorRGBAf
{
public:
    float r, g, b, a;

    ColorRGBAf() = default;
    constexpr ColorRGBAf(float inR, float inG, float inB, float inA = 1.0f) : r(inR), g(inG), b(inB), a(inA) {}
    explicit ColorRGBAf(const ColorRGBA32& c) { FromColorRGBA32(c); }

    void Set(float inR, float inG, float inB, float inA) { r = inR; g = inG; b = inB; a = inA; }
    // Each byte divided by 255.
    ColorRGBAf& FromColorRGBA32(const ColorRGBA32& c);

    float* GetPtr() { return &r; }
    const float* GetPtr() const { return &r; }
    float& operator[](int i) { return (&r)[i]; }
    const float& operator[](int i) const { return (&r)[i]; }

    bool operator==(const ColorRGBAf& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
    bool operator!=(const ColorRGBAf& c) const { return !(*this == c); }
};

inline ColorRGBAf operator+(const ColorRGBAf& x, const ColorRGBAf& y) { return ColorRGBAf(x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a); }
inline ColorRGBAf operator-(const ColorRGBAf& x, const ColorRGBAf& y) { return ColorRGBAf(x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a); }
inline ColorRGBAf operator*(const ColorRGBAf& x, const ColorRGBAf& y) { return ColorRGBAf(x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a); }
inline ColorRGBAf operator*(const ColorRGBAf& x, float s) { return ColorRGBAf(x.r * s, x.g * s, x.b * s, x.a * s); }
inline ColorRGBAf Lerp(const ColorRGBAf& x, const ColorRGBAf& y, float t) { return x + (y - x) * t; }

class ColorRGBA32
{
public:
    uint8_t r, g, b, a;

    ColorRGBA32() = default;
    constexpr ColorRGBA32(uint8_t inR, uint8_t inG, uint8_t inB, uint8_t inA) : r(inR), g(inG), b(inB), a(inA) {}
    explicit ColorRGBA32(const ColorRGBAf& c) { FromColorRGBAf(c); }

    void Set(uint8_t inR, uint8_t inG, uint8_t inB, uint8_t inA) { r = inR; g = inG; b = inB; a = inA; }
    // Each component clamped to [0, 1], stored as truncate(v * 255 + 0.5).
    ColorRGBA32& FromColorRGBAf(const ColorRGBAf& c);

    // The four bytes as one word in memory order (r in the lowest byte on little-endian machines).
    uint32_t GetUInt32() const;
    void SetUInt32(uint32_t rgba);

    uint8_t& operator[](int i) { return (&r)[i]; }
    const uint8_t& operator[](int i) const { return (&r)[i]; }

    bool operator==(const ColorRGBA32& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
    bool operator!=(const ColorRGBA32& c) const { return !(*this == c); }
};
// clang-format on
