#pragma once
// A half-line: where it starts and which way it goes (a unit vector wherever
// the engine makes one).

#include "Runtime/Math/Vector3.h"

class Ray
{
public:
    Vector3f origin;
    Vector3f direction;

    Ray() = default;
    constexpr Ray(const Vector3f& o, const Vector3f& d) : origin(o), direction(d) {}

    Vector3f GetPoint(float distance) const { return origin + direction * distance; }
};
