/*
 * Gives particle tests a controlled world: SetUp builds the object model, a hand-stepped clock and
 * a time manager, and TearDown takes the objects, manager and clock away again. Two helper classes
 * watch the particles: one logs collision messages as text, the other answers raycasts with a flat
 * wall at a fixed x. Receivers share one static log, which SetUp empties so that entries don't
 * carry over between tests.
 */
#include "Tests/Filters/ParticleTestSupport.h"

#include <cmath>

namespace particle_tests
{
VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(CollisionReceiver, nullptr, &CollisionReceiver::PostInitializeClass, nullptr)
VELTO_IMPLEMENT_CLASS(WallPhysics)

void CollisionReceiver::PostInitializeClass()
{
    RegisterMessageHandler<CollisionReceiver, &CollisionReceiver::Hear>(kOnParticleCollision);
}

void CollisionReceiver::Hear(Velto::GameObject* other)
{
    Log().push_back(std::string(GetGameObject()->GetName()) + " hit by " + (other ? other->GetName() : "nothing"));
}

std::vector<std::string>& CollisionReceiver::Log()
{
    static std::vector<std::string> log;
    return log;
}

bool WallPhysics::Raycast(const Ray& ray, float distance, WorldRaycastHit& hit, int32_t layerMask)
{
    // Counted before the early returns, so rays that miss are included.
    ++rays;
    lastMask = layerMask;
    // Only rays heading towards +x can hit, which also keeps the division below away from zero.
    if (ray.direction.x <= 0.0f)
        return false;
    // Measured in multiples of the direction, so it matches distance only for unit vectors: wallX
    // 5, origin x 2 and direction x 1 give 3, a hit if distance is at least 3.
    const float along = (wallX - ray.origin.x) / ray.direction.x;
    if (along < 0.0f || along > distance)
        return false;
    hit.point = ray.GetPoint(along);
    hit.normal = Vector3f(-1.0f, 0.0f, 0.0f);
    hit.collider = collider;
    return true;
}

void DeclareParticleTestClasses()
{
    CollisionReceiver::DeclareClass();
    WallPhysics::DeclareClass();
}

void ParticleTest::SetUp()
{
    StartObjectModelForTests(&RegisterMeshClasses, &DeclareParticleTestClasses);
    CollisionReceiver::Log().clear();
    // Restarting each generator from its start seed keeps random results independent of which
    // tests ran earlier.
    for (int32_t generator = 0; generator < kEngineRandomCount; ++generator)
        SetEngineRandomSeed(generator, GetEngineRandomStartSeed(generator));
    SetClockSource(&m_Clock);
    m_Time = static_cast<TimeManager*>(Object::CreateByClassID(CLASS_TimeManager, 0, nullptr, kCreateObjectDefault));
    ManagerTable::Set(kTimeManager, m_Time);
    // The first update after a reset stands still and the second takes a
    // default step: from here on every frame is one clock step.
    m_Time->ResetTime();
    for (int i = 0; i < 2; ++i)
    {
        m_Clock.Step();
        m_Time->Update();
    }
}

void ParticleTest::TearDown()
{
    // Ids are kept instead of pointers, so an object the test already destroyed resolves to null
    // and is skipped.
    for (int32_t id : m_GameObjects)
    {
        if (Velto::GameObject* gameObject = PPtr<Velto::GameObject>(id).Get())
            DestroyGameObjectHierarchy(*gameObject);
    }
    // Cleared before the destroy so the table never holds a dangling manager.
    ManagerTable::Set(kTimeManager, nullptr);
    Object::Destroy(m_Time);
    SetClockSource(nullptr);
}

Velto::GameObject& ParticleTest::MakeGameObject(const char* name, const char* const* components)
{
    Velto::GameObject* gameObject = CreateGameObjectWithComponents(name, components);
    m_GameObjects.push_back(gameObject->GetInstanceID());
    return *gameObject;
}

EllipsoidParticleEmitter& ParticleTest::MakeEmitter(const char* name, bool withAnimator)
{
    static const char* const kWithAnimator[] = {"Transform", "EllipsoidParticleEmitter", "ParticleAnimator", nullptr};
    static const char* const kEmitterOnly[] = {"Transform", "EllipsoidParticleEmitter", nullptr};
    Velto::GameObject& gameObject = MakeGameObject(name, withAnimator ? kWithAnimator : kEmitterOnly);
    return *gameObject.QueryComponent<EllipsoidParticleEmitter>();
}

void ParticleTest::StepFrame()
{
    // The clock moves first, then the time manager reads it, so emitters update with this frame's
    // time.
    m_Clock.Step();
    m_Time->Update();
    ParticleEmitter::UpdateAllEmitters();
}
} // namespace particle_tests
