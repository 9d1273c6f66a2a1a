// Ray queries over a scene's shapes, and against one shape.

#include "Runtime/Dynamics/PhysicsKitImpl.h"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <algorithm>

// ---------------------------------------------------------------------------
// Ray queries

namespace
{
// One shape's nearest hit along a ray, in the units Bullet reports.
struct ShapeRayHit
{
    float fraction = 1;
    btVector3 normal = btVector3(0, 0, 0);
    int triangle = -1;
};

// Collects the nearest hit of one rayTestSingle call; a concave shape reports
// each closer triangle in turn.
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
        hit.triangle = result.m_localShapeInfo ? result.m_localShapeInfo->m_triangleIndex : -1;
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

// The point's weights (u, v) of the second and third corner of a triangle.
void TriangleWeights(const btVector3& p, const btVector3& a, const btVector3& b, const btVector3& c, float& u, float& v)
{
    const btVector3 e1 = b - a;
    const btVector3 e2 = c - a;
    const btVector3 q = p - a;
    const double d11 = e1.dot(e1);
    const double d12 = e1.dot(e2);
    const double d22 = e2.dot(e2);
    const double q1 = q.dot(e1);
    const double q2 = q.dot(e2);
    const double det = d11 * d22 - d12 * d12;
    if (det == 0)
    {
        u = v = 0;
        return;
    }
    u = static_cast<float>((d22 * q1 - d12 * q2) / det);
    v = static_cast<float>((d11 * q2 - d12 * q1) / det);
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
        if (shape.getType() == kKitTriangleMeshShape && shape.desc().triangleMesh && callback.hit.triangle >= 0)
        {
            const KitTriangleMesh& mesh = *shape.desc().triangleMesh;
            const uint32_t triangle = static_cast<uint32_t>(callback.hit.triangle);
            if (triangle < mesh.getNbTriangles())
            {
                hit.faceID = triangle;
                const std::vector<Vector3f>& points = mesh.getPoints();
                const uint32_t* corners = &mesh.getTriangles()[triangle * 3];
                TriangleWeights(point, pose * ToBt(points[corners[0]]), pose * ToBt(points[corners[1]]),
                                pose * ToBt(points[corners[2]]), hit.u, hit.v);
            }
        }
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
