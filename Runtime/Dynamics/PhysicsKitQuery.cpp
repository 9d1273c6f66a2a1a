// Ray queries over a scene's shapes, and against one shape.

#include "Runtime/Dynamics/PhysicsKitImpl.h"
#include "Runtime/Dynamics/PhysicsKitMeshImpl.h"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------
// Ray queries

namespace
{
// One shape's nearest hit along a ray, in the units Bullet reports.
struct ShapeRayHit
{
    float fraction = 1;
    btVector3 normal = btVector3(0, 0, 0);
};

// Collects the nearest hit of one rayTestSingle call.
struct SingleShapeRayCallback final : btCollisionWorld::RayResultCallback
{
    ShapeRayHit hit;
    btTransform shapePose;
    bool found = false;

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override
    {
        if (result.m_hitFraction > m_closestHitFraction)
            return m_closestHitFraction;
        m_closestHitFraction = result.m_hitFraction;
        found = true;
        hit.fraction = result.m_hitFraction;
        hit.normal = normalInWorldSpace ? result.m_hitNormalLocal : shapePose.getBasis() * result.m_hitNormalLocal;
        return m_closestHitFraction;
    }
};

// The ray as Bullet takes it: the end point clipped to the bounds of
// everything in the broadphase, so a huge or unbounded distance never
// reaches Bullet as an end that overflows.
struct ClippedRay
{
    btVector3 from;
    btVector3 to;
    btVector3 direction;
    float length = 0;
};

// The stretch [t0, t1] of the ray inside the box, within [tMin, tMax];
// false when the ray misses it there.
bool ClipToBox(const btVector3& lo, const btVector3& hi, const btVector3& origin, const btVector3& direction,
               double tMin, double tMax, double& t0, double& t1)
{
    for (int axis = 0; axis < 3; ++axis)
    {
        if (direction[axis] == 0)
        {
            if (origin[axis] < lo[axis] || origin[axis] > hi[axis])
                return false;
            continue;
        }
        double enter = (double(lo[axis]) - origin[axis]) / direction[axis];
        double exit = (double(hi[axis]) - origin[axis]) / direction[axis];
        if (enter > exit)
            std::swap(enter, exit);
        tMin = std::max(tMin, enter);
        tMax = std::min(tMax, exit);
        if (tMin > tMax)
            return false;
    }
    t0 = tMin;
    t1 = tMax;
    return true;
}

bool IsFiniteVector(const Vector3f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool ClipRay(const btVector3& boundsMin, const btVector3& boundsMax, const Vector3f& origin, const Vector3f& direction,
             float maxDistance, ClippedRay& out)
{
    if (!IsFiniteVector(origin) || !IsFiniteVector(direction) || std::isnan(maxDistance) || maxDistance < 0)
        return false;
    // Widened by a little so a shape on the boundary is not lost to rounding.
    const btVector3 slack(1, 1, 1);
    double tEnter = 0;
    double tExit = 0;
    if (!ClipToBox(boundsMin - slack, boundsMax + slack, ToBt(origin), ToBt(direction), 0, maxDistance, tEnter, tExit))
        return false;
    out.length = static_cast<float>(tExit);
    out.from = ToBt(origin);
    out.to = ToBt(origin) + ToBt(direction) * out.length;
    out.direction = ToBt(direction);
    return true;
}

// A point or a direction in doubles.
struct Vec3d
{
    double x = 0;
    double y = 0;
    double z = 0;

    double operator[](int axis) const { return axis == 0 ? x : axis == 1 ? y : z; }
    Vec3d operator+(const Vec3d& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3d operator-(const Vec3d& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3d operator*(double s) const { return {x * s, y * s, z * s}; }
};

double Dot(const Vec3d& a, const Vec3d& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3d Cross(const Vec3d& a, const Vec3d& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vec3d ToVec3d(const Vector3f& v)
{
    return {v.x, v.y, v.z};
}

Vec3d ToVec3d(const btVector3& v)
{
    return {v.x(), v.y(), v.z()};
}

// A ray in a triangle mesh's own frame, in doubles, so that a ray along an
// edge two triangles share stays on it: far from the origin the point
// Bullet's triangle test interpolates in single precision strays off the
// edge by more than the test allows.
struct MeshRay
{
    Vec3d origin;
    Vec3d direction;
    Vec3d inverse; // 0 along an axis the ray does not move along

    MeshRay(const btTransform& pose, const btVector3& from, const btVector3& along)
    {
        const btMatrix3x3& basis = pose.getBasis();
        const btVector3& at = pose.getOrigin();
        double o[3] = {0, 0, 0};
        double d[3] = {0, 0, 0};
        double inv[3] = {0, 0, 0};
        for (int i = 0; i < 3; ++i)
        {
            for (int j = 0; j < 3; ++j)
            {
                o[i] += double(basis[j][i]) * (double(from[j]) - double(at[j]));
                d[i] += double(basis[j][i]) * double(along[j]);
            }
            inv[i] = d[i] != 0 ? 1 / d[i] : 0;
        }
        origin = {o[0], o[1], o[2]};
        direction = {d[0], d[1], d[2]};
        inverse = {inv[0], inv[1], inv[2]};
    }

    // Whether the ray within [tMin, tMax] meets the box widened by `pad`,
    // its faces included. Bullet's walk of the mesh's tree throws out a box
    // whose face the ray lies on, and everything under it.
    bool MeetsBox(const btVector3& lo, const btVector3& hi, double pad, double tMin, double tMax) const
    {
        for (int axis = 0; axis < 3; ++axis)
        {
            const double o = origin[axis];
            const double low = double(lo[axis]) - pad;
            const double high = double(hi[axis]) + pad;
            if (direction[axis] == 0)
            {
                if (o < low || o > high)
                    return false;
                continue;
            }
            double enter = (low - o) * inverse[axis];
            double exit = (high - o) * inverse[axis];
            if (enter > exit)
                std::swap(enter, exit);
            tMin = std::max(tMin, enter);
            tMax = std::min(tMax, exit);
            if (tMin > tMax)
                return false;
        }
        return true;
    }
};

struct MeshRayHit
{
    double t = 0;
    Vec3d normal; // unit, facing the ray's origin
    uint32_t triangle = 0;
    double u = 0; // weights of the second and third corner
    double v = 0;
};

// The ray against one triangle, as Bullet's triangle test takes it: the
// plane crossed after tMin (a ray from the plane does not see it) and by
// tMax, at a point inside the triangle or on its edges, with a ten-
// thousandth of the triangle's size to spare.
bool HitTriangle(const MeshRay& ray, const Vec3d& a, const Vec3d& b, const Vec3d& c, double tMin, double tMax,
                 MeshRayHit& hit)
{
    const Vec3d n = Cross(b - a, c - a);
    const double area2 = Dot(n, n);
    const double along = Dot(n, ray.direction);
    if (area2 == 0 || along == 0)
        return false;
    const double t = Dot(n, a - ray.origin) / along;
    if (!(t > tMin && t <= tMax))
        return false;
    const Vec3d p = ray.origin + ray.direction * t;
    const Vec3d pa = a - p;
    const Vec3d pb = b - p;
    const Vec3d pc = c - p;
    const double tolerance = -1e-4 * area2;
    const double weightA = Dot(Cross(pb, pc), n);
    const double weightB = Dot(Cross(pc, pa), n);
    const double weightC = Dot(Cross(pa, pb), n);
    if (weightA < tolerance || weightB < tolerance || weightC < tolerance)
        return false;
    hit.t = t;
    hit.normal = n * ((along < 0 ? 1.0 : -1.0) / std::sqrt(area2));
    hit.u = weightB / area2;
    hit.v = weightC / area2;
    return true;
}

// The nearest triangle of the mesh the ray meets within (tMin, tMax], found
// by a walk of the mesh's tree in the order Bullet lays it out: a node's
// subtree follows it, and an inner node tells how far to skip past its own.
bool NearestTriangle(const KitTriangleMesh& mesh, const MeshRay& ray, double tMin, double tMax, MeshRayHit& nearest)
{
    const KitTriangleMesh::Impl& impl = mesh.impl();
    btQuantizedBvh* tree = impl.tree;
    if (!tree || !impl.shape)
        return false;
    // The tree's boxes are rounded outwards to a grid, but in single
    // precision: one may fall short of its triangles by some millionths of
    // the mesh's reach from its origin.
    const btVector3 low = impl.shape->getLocalAabbMin().absolute();
    const btVector3 high = impl.shape->getLocalAabbMax().absolute();
    const double pad = 1e-6 * (double(std::max(low[low.maxAxis()], high[high.maxAxis()])) + 1);
    const std::vector<Vector3f>& points = mesh.getPoints();
    const std::vector<uint32_t>& corners = mesh.getTriangles();
    // The ray's box on the tree's grid first, as Bullet's walk does: rounded
    // outwards the same way as the tree's boxes, it meets every box the ray
    // does, and most others are passed over without the slab test.
    btVector3 rayLow;
    btVector3 rayHigh;
    for (int axis = 0; axis < 3; ++axis)
    {
        const double a = ray.origin[axis] + ray.direction[axis] * tMin;
        const double b = ray.origin[axis] + ray.direction[axis] * tMax;
        rayLow[axis] = btScalar(std::min(a, b) - pad);
        rayHigh[axis] = btScalar(std::max(a, b) + pad);
    }
    unsigned short gridLow[3];
    unsigned short gridHigh[3];
    tree->quantizeWithClamp(gridLow, rayLow, 0);
    tree->quantizeWithClamp(gridHigh, rayHigh, 1);
    const QuantizedNodeArray& nodes = tree->getQuantizedNodeArray();
    bool found = false;
    for (int index = 0; index < nodes.size();)
    {
        const btQuantizedBvhNode& node = nodes[index];
        const bool meets = testQuantizedAabbAgainstQuantizedAabb(gridLow, gridHigh, node.m_quantizedAabbMin,
                                                                 node.m_quantizedAabbMax) &&
                           ray.MeetsBox(tree->unQuantize(node.m_quantizedAabbMin),
                                        tree->unQuantize(node.m_quantizedAabbMax), pad, tMin, tMax);
        if (!node.isLeafNode())
        {
            index += meets ? 1 : node.getEscapeIndex();
            continue;
        }
        ++index;
        if (!meets)
            continue;
        // Leaves name stored triangles: the mesh was refused otherwise.
        const uint32_t triangle = uint32_t(node.getTriangleIndex());
        const uint32_t* corner = &corners[size_t(triangle) * 3];
        MeshRayHit hit;
        if (HitTriangle(ray, ToVec3d(points[corner[0]]), ToVec3d(points[corner[1]]), ToVec3d(points[corner[2]]), tMin,
                        tMax, hit) &&
            (!found || hit.t < nearest.t))
        {
            hit.triangle = triangle;
            nearest = hit;
            found = true;
            tMax = hit.t;
        }
    }
    return found;
}
} // namespace

struct KitRayQuery
{
    // Tests one shape at its world pose; fills `hit` from the shape's nearest
    // hit closer than `maxFraction`.
    // Boxes are hit exactly, in their own frame. Bullet's convex casts miss a
    // box with no extent along an axis (a flat UI control's box, a rectangle),
    // and miss stretches of a long thin box's face (a ground strip).
    static bool TestBox(const ClippedRay& ray, KitShape& shape, const btTransform& pose, const btVector3& half,
                        float maxFraction, KitRaycastHit& hit, float& fraction)
    {
        const btTransform toLocal = pose.inverse();
        const btVector3 origin = toLocal * ray.from;
        const btVector3 direction = pose.getBasis().transpose() * ray.direction;
        double t0 = 0;
        double t1 = 0;
        if (!ClipToBox(-half, half, origin, direction, 0, double(maxFraction) * ray.length, t0, t1))
            return false;
        // The face entered last is the one the ray meets.
        int faceAxis = -1;
        double latestEntry = -1;
        for (int axis = 0; axis < 3; ++axis)
        {
            if (direction[axis] == 0)
                continue;
            const double face = direction[axis] > 0 ? -double(half[axis]) : double(half[axis]);
            const double entry = (face - origin[axis]) / direction[axis];
            if (entry > latestEntry)
            {
                latestEntry = entry;
                faceAxis = axis;
            }
        }
        // A ray that starts inside a solid box sees none of its faces; one
        // that starts on a face (within rounding) hits it at once.
        const bool solid = half.x() > 0 && half.y() > 0 && half.z() > 0;
        if (solid && latestEntry < -1e-3)
            return false;
        btVector3 normal(0, 0, 0);
        if (faceAxis >= 0)
            normal[faceAxis] = direction[faceAxis] > 0 ? -1 : 1;
        fraction = ray.length > 0 ? static_cast<float>(t0 / ray.length) : 0;
        hit.shape = &shape;
        hit.worldImpact = FromBt(ray.from + ray.direction * btScalar(t0));
        hit.worldNormal = FromBt(pose.getBasis() * normal);
        hit.distance = static_cast<float>(t0);
        hit.faceID = 0;
        hit.u = hit.v = 0;
        return true;
    }

    static bool TestShape(const ClippedRay& ray, const btCollisionObject* object, KitShape& shape,
                          const btTransform& pose, float maxFraction, KitRaycastHit& hit, float& fraction)
    {
        if (shape.getType() == kKitBoxShape)
            return TestBox(ray, shape, pose, ToBt(shape.desc().dimensions), maxFraction, hit, fraction);
        // Only the stretch of the ray inside the shape's box goes to Bullet:
        // its convex casts lose precision over long rays.
        btVector3 boundsMin, boundsMax;
        shape.m_Impl->shape->getAabb(pose, boundsMin, boundsMax);
        const btVector3 slack(0.01f, 0.01f, 0.01f);
        double t0 = 0;
        double t1 = 0;
        if (!ClipToBox(boundsMin - slack, boundsMax + slack, ray.from, ray.direction, 0,
                       double(maxFraction) * ray.length, t0, t1))
            return false;
        if (shape.getType() == kKitTriangleMeshShape)
            return TestMesh(ray, shape, pose, t0, t1, maxFraction, hit, fraction);
        SingleShapeRayCallback callback;
        callback.shapePose = pose;
        // The GJK cast lands on round surfaces; Bullet's default one stops
        // short of them by millimetres.
        callback.m_flags = btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
        btTransform from = btTransform::getIdentity();
        btTransform to = btTransform::getIdentity();
        from.setOrigin(ray.from + ray.direction * btScalar(t0));
        to.setOrigin(ray.from + ray.direction * btScalar(t1));
        btCollisionWorld::rayTestSingle(from, to, const_cast<btCollisionObject*>(object), shape.m_Impl->shape.get(),
                                        pose, callback);
        if (!callback.found)
            return false;
        const double distance = t0 + double(callback.hit.fraction) * (t1 - t0);
        fraction = ray.length > 0 ? static_cast<float>(distance / ray.length) : 0;
        if (fraction > maxFraction)
            return false;
        const btVector3 point = from.getOrigin().lerp(to.getOrigin(), callback.hit.fraction);
        hit.shape = &shape;
        hit.worldImpact = FromBt(point);
        hit.worldNormal =
            FromBt(callback.hit.normal.fuzzyZero() ? callback.hit.normal : callback.hit.normal.normalized());
        hit.distance = static_cast<float>(distance);
        hit.faceID = 0;
        hit.u = hit.v = 0;
        return true;
    }

    // A triangle mesh is tested by a walk of its own tree in its own frame,
    // over the stretch [t0, t1] of the ray inside its box; the hit names the
    // triangle and the point's place in it.
    static bool TestMesh(const ClippedRay& ray, KitShape& shape, const btTransform& pose, double t0, double t1,
                         float maxFraction, KitRaycastHit& hit, float& fraction)
    {
        const KitTriangleMesh* mesh = shape.desc().triangleMesh;
        MeshRayHit nearest;
        if (!mesh || !NearestTriangle(*mesh, MeshRay(pose, ray.from, ray.direction), t0, t1, nearest))
            return false;
        fraction = ray.length > 0 ? static_cast<float>(nearest.t / ray.length) : 0;
        if (fraction > maxFraction)
            return false;
        const Vec3d point = ToVec3d(ray.from) + ToVec3d(ray.direction) * nearest.t;
        const btVector3 normal = pose.getBasis() * btVector3(btScalar(nearest.normal.x), btScalar(nearest.normal.y),
                                                             btScalar(nearest.normal.z));
        hit.shape = &shape;
        hit.worldImpact = Vector3f(float(point.x), float(point.y), float(point.z));
        hit.worldNormal = FromBt(normal.normalized());
        hit.distance = static_cast<float>(nearest.t);
        hit.faceID = nearest.triangle;
        hit.u = static_cast<float>(nearest.u);
        hit.v = static_cast<float>(nearest.v);
        return true;
    }

    // Visits every shape a Bullet object stands for, with its world pose.
    template <typename Visit>
    static void ForEachShape(const btCollisionObject& object, const Visit& visit)
    {
        const KitObjectRef* ref = KitWorld::RefOf(&object);
        if (!ref)
            return;
        if (ref->trigger)
        {
            visit(*ref->trigger, object.getWorldTransform());
            return;
        }
        const btCollisionShape* shape = object.getCollisionShape();
        if (shape->isCompound())
        {
            const btCompoundShape* compound = static_cast<const btCompoundShape*>(shape);
            for (int i = 0; i < compound->getNumChildShapes(); ++i)
                if (KitShape* child = static_cast<KitShape*>(compound->getChildShape(i)->getUserPointer()))
                    visit(*child, object.getWorldTransform() * compound->getChildTransform(i));
            return;
        }
        if (KitShape* single = static_cast<KitShape*>(shape->getUserPointer()))
            visit(*single, object.getWorldTransform());
    }

    enum Mode
    {
        kClosest,
        kAll,
        kAny,
    };

    // Bullet's broadphase walk hands each candidate object here; the object's
    // shapes are tested one by one and Bullet itself tests nothing.
    struct Candidates final : btCollisionWorld::RayResultCallback
    {
        const ClippedRay* ray = nullptr;
        Mode mode = kClosest;
        uint32_t groups = 0;
        KitRaycastHit closest;
        std::vector<KitRaycastHit>* all = nullptr;
        uint32_t count = 0;

        bool needsCollision(btBroadphaseProxy* proxy) const override
        {
            const btCollisionObject& object = *static_cast<const btCollisionObject*>(proxy->m_clientObject);
            Candidates& self = const_cast<Candidates&>(*this);
            ForEachShape(object, [&](KitShape& shape, const btTransform& pose) {
                if (self.m_closestHitFraction == 0 && self.mode == kAny)
                    return;
                if ((groups & (1u << shape.getGroup())) == 0 || shape.getFlag(kKitShapeDisableRaycasting))
                    return;
                KitRaycastHit hit;
                float fraction = 1;
                const float limit = self.mode == kClosest ? self.m_closestHitFraction : 1.0f;
                if (!TestShape(*ray, &object, shape, pose, limit, hit, fraction))
                    return;
                ++self.count;
                if (self.mode == kClosest)
                {
                    self.m_closestHitFraction = fraction;
                    self.closest = hit;
                }
                else if (self.mode == kAll)
                {
                    self.all->push_back(hit);
                }
                else
                {
                    // Ends the broadphase walk.
                    self.m_closestHitFraction = 0;
                }
            });
            return false;
        }
        btScalar addSingleResult(btCollisionWorld::LocalRayResult&, bool) override { return m_closestHitFraction; }
    };

    static uint32_t Run(const KitScene& scene, const Vector3f& origin, const Vector3f& direction, float maxDistance,
                        uint32_t groups, Mode mode, KitRaycastHit* closest, std::vector<KitRaycastHit>* all)
    {
        if (!scene.m_World || groups == 0)
            return 0;
        btDiscreteDynamicsWorld& world = scene.m_World->world;
        btVector3 boundsMin, boundsMax;
        world.getBroadphase()->getBroadphaseAabb(boundsMin, boundsMax);
        ClippedRay ray;
        if (!ClipRay(boundsMin, boundsMax, origin, direction, maxDistance, ray))
            return 0;
        Candidates candidates;
        candidates.ray = &ray;
        candidates.mode = mode;
        candidates.groups = groups;
        candidates.all = all;
        world.rayTest(ray.from, ray.to, candidates);
        if (closest && candidates.count)
            *closest = candidates.closest;
        return candidates.count;
    }
};

bool KitScene::raycastClosestShape(const Vector3f& origin, const Vector3f& direction, float maxDistance,
                                   uint32_t groups, KitRaycastHit& hit) const
{
    return KitRayQuery::Run(*this, origin, direction, maxDistance, groups, KitRayQuery::kClosest, &hit, nullptr) != 0;
}

uint32_t KitScene::raycastAllShapes(const Vector3f& origin, const Vector3f& direction, float maxDistance,
                                    uint32_t groups, std::vector<KitRaycastHit>& hits) const
{
    return KitRayQuery::Run(*this, origin, direction, maxDistance, groups, KitRayQuery::kAll, nullptr, &hits);
}

bool KitScene::raycastAnyShape(const Vector3f& origin, const Vector3f& direction, float maxDistance,
                               uint32_t groups) const
{
    return KitRayQuery::Run(*this, origin, direction, maxDistance, groups, KitRayQuery::kAny, nullptr, nullptr) != 0;
}

bool KitShape::raycast(const Vector3f& origin, const Vector3f& direction, float maxDistance, KitRaycastHit& hit) const
{
    const btCollisionObject* object = isTrigger() ? m_Impl->triggerObject.get() : m_Actor->m_Impl->object.get();
    Vector3f position;
    Quaternionf rotation;
    getGlobalPose(position, rotation);
    const btTransform pose = ToBt(position, rotation);
    // The shape's own bounds stand in for the scene's when clipping.
    btVector3 boundsMin, boundsMax;
    m_Impl->shape->getAabb(pose, boundsMin, boundsMax);
    ClippedRay ray;
    if (!object || !ClipRay(boundsMin, boundsMax, origin, direction, maxDistance, ray))
        return false;
    float fraction = 1;
    return KitRayQuery::TestShape(ray, object, const_cast<KitShape&>(*this), pose, 1.0f, hit, fraction);
}
