/*
 * Casts a ray against a single collider's shape and turns the kit's answer into the engine's hit
 * record. Collider::Raycast checks the ray through KitRayDistance, queries the shape and converts
 * the result. CalculateTextureCoord works later, from the values a hit stored, so it checks the
 * collider, face and corners afresh.
 */
#include "Runtime/Dynamics/RaycastHit.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/PhysicsKit.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Geometry/Ray.h"

#include <cmath>
#include <limits>

void ConvertRaycastHit(const KitRaycastHit& kitHit, RaycastHit& hit)
{
    hit.point = kitHit.worldImpact;
    hit.normal = kitHit.worldNormal;
    hit.faceID = static_cast<int32_t>(kitHit.faceID);
    hit.distance = kitHit.distance;
    hit.barycentricCoordinate = Vector2f(kitHit.u, kitHit.v);
    hit.collider = kitHit.shape ? static_cast<Collider*>(kitHit.shape->userData) : nullptr;
    // The cooking hands a one-triangle list to the kit as two copies of it:
    // either copy is the mesh's triangle 0.
    if (hit.faceID == 1 && hit.collider && Object::IsDerivedFrom(hit.collider, CLASS_MeshCollider))
        if (const Mesh* mesh = static_cast<const MeshCollider*>(hit.collider)->GetSharedMesh().Get())
            if (mesh->GetCollisionTriangles().size() == 3)
                hit.faceID = 0;
}

Vector2f RaycastHit::CalculateTextureCoord(const Collider* collider, const Vector2f& barycentric,
                                           const Vector3f& /*point*/, int32_t faceIndex, int32_t uvSet)
{
    // The class test must precede the cast below, since any collider may be passed in.
    if (!collider || !Object::IsDerivedFrom(collider, CLASS_MeshCollider) || faceIndex < 0)
        return Vector2f(0, 0);
    const Mesh* mesh = static_cast<const MeshCollider*>(collider)->GetSharedMesh().Get();
    uint32_t corners[3];
    if (!mesh || !mesh->GetTriangleIndices(faceIndex, corners))
        return Vector2f(0, 0);
    // Only set 1 with a filled second channel reads UV1; any other set number reads the first
    // channel.
    const std::vector<Vector2f>& uv = uvSet == 1 && !mesh->GetUV1().empty() ? mesh->GetUV1() : mesh->GetUV();
    // A face index from an older hit may name corners this channel lacks.
    if (corners[0] >= uv.size() || corners[1] >= uv.size() || corners[2] >= uv.size())
        return Vector2f(0, 0);
    const float u = barycentric.x;
    const float v = barycentric.y;
    // The first corner takes what the other two leave. With barycentric (0.25, 0.5), corner 1
    // weighs 0.25, corner 2 weighs 0.5 and corner 0 the remaining 0.25.
    return uv[corners[1]] * u + uv[corners[2]] * v + uv[corners[0]] * (1 - u - v);
}

bool KitRayDistance(const Ray& ray, float& distance)
{
    const auto finite = [](const Vector3f& v) {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
    };
    // NaN needs its own test because NaN < 0 is false. Infinity passes here and is replaced below.
    if (!finite(ray.origin) || !finite(ray.direction) || std::isnan(distance) || distance < 0)
        return false;
    if (distance == std::numeric_limits<float>::infinity())
        distance = std::numeric_limits<float>::max();
    return true;
}

bool Collider::Raycast(const Ray& ray, float distance, RaycastHit& hit) const
{
    KitRaycastHit kitHit;
    // The order matters: KitRayDistance rewrites the local distance before the shape's query reads
    // it. On failure the caller's hit stays untouched.
    if (!m_Shape || !KitRayDistance(ray, distance) || !m_Shape->raycast(ray.origin, ray.direction, distance, kitHit))
        return false;
    ConvertRaycastHit(kitHit, hit);
    return true;
}
