#pragma once
// Axis-aligned rectangle: origin (x, y) and size.

#include <algorithm>

class Rectf
{
public:
    float x, y, width, height;

    constexpr Rectf() : x(0.0f), y(0.0f), width(0.0f), height(0.0f) {}
    constexpr Rectf(float inX, float inY, float inWidth, float inHeight)
        : x(inX), y(inY), width(inWidth), height(inHeight)
    {
    }

    void Set(float inX, float inY, float inWidth, float inHeight)
    {
        x = inX;
        y = inY;
        width = inWidth;
        height = inHeight;
    }

    float GetXMax() const { return x + width; }
    float GetYMax() const { return y + height; }

    // Inclusive at the origin, exclusive at the far edges.
    bool Contains(float px, float py) const { return px >= x && px < x + width && py >= y && py < y + height; }

    bool operator==(const Rectf& r) const { return x == r.x && y == r.y && width == r.width && height == r.height; }
    bool operator!=(const Rectf& r) const { return !(*this == r); }
};

// Clips r to clip in place; an empty result keeps the clipped origin with zero size.
inline void RectIntersection(Rectf& r, const Rectf& clip)
{
    float x = std::max(r.x, clip.x);
    float y = std::max(r.y, clip.y);
    float width = std::min(r.x + r.width, clip.x + clip.width) - x;
    float height = std::min(r.y + r.height, clip.y + clip.height) - y;
    r.x = x;
    r.y = y;
    r.width = width < 0.0f ? 0.0f : width;
    r.height = height < 0.0f ? 0.0f : height;
}
