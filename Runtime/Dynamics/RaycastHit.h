#pragma once
// The result of a ray query against the physics scene. Scripts see the same
// record as a value type (the collider as a managed reference in the last,
// pointer-sized slot), so the field order and size are fixed.

#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

#include <cstdint>

class Collider;
class Ray;
struct KitRaycastHit;

struct RaycastHit
{
    Vector3f point = Vector3f(0, 0, 0); // world position of the hit
    Vector3f normal = Vector3f(0, 0, 0); // world surface normal there
    // The hit triangle of a mesh collider's mesh (counted across submeshes); 0 for other shapes.
    int32_t faceID = 0;
    float distance = 0; // along the ray from its origin
    // Inside the hit triangle: the weights of its second and third corner.
    Vector2f barycentricCoordinate = Vector2f(0, 0);
    Collider* collider = nullptr;

    // The texture coordinate at a hit on a mesh collider: UV set 1 reads the
    // mesh's second channel when it has one, else the first. (0, 0) for any
    // other collider, a mesh without UVs, or a face (or its corners) the mesh
    // does not have: scripts may pass a hit from an older mesh.
    static Vector2f CalculateTextureCoord(const Collider* collider, const Vector2f& barycentric, const Vector3f& point,
                                          int32_t faceIndex, int32_t uvSet);
};
static_assert(sizeof(void*) != 8 || sizeof(RaycastHit) == 48, "scripts read RaycastHit as 48 bytes");

// The kit's answer as the engine's record.
void ConvertRaycastHit(const KitRaycastHit& kitHit, RaycastHit& hit);

// The distance as the kit takes it: +infinity becomes the largest finite
// float. False for a ray that is not finite or a negative (or NaN) distance,
// which would cast backwards: the scripts' entries test the direction's
// length, but native callers (particles, flares) pass rays unchecked.
bool KitRayDistance(const Ray& ray, float& distance);
