/*
 * Gives each physics test a started object model and a physics manager, and clears the objects
 * away afterwards. SetUp publishes the manager in the ManagerTable, a test then builds objects
 * with Make and advances them with Step, and TearDown destroys game objects first, the other live
 * objects next and the manager last.
 */
#include "Tests/Dynamics/DynamicsTestSupport.h"

#include <vector>

namespace dynamics_tests
{
VELTO_IMPLEMENT_CLASS(ContactListener)

void DeclareTestClasses()
{
    ContactListener::DeclareClass();
    DeclareMessageTestClasses();
    DeclareControllerTestClasses();
}

void DynamicsTest::SetUp()
{
    StartObjectModelForTests(&RegisterPhysicsClasses, &DeclareTestClasses);
    ASSERT_NE(GetPhysicsSDK(), nullptr);
    m_Manager =
        static_cast<PhysicsManager*>(Object::CreateByClassID(CLASS_PhysicsManager, 0, nullptr, kCreateObjectDefault));
    ManagerTable::Set(kPhysicsManager, m_Manager);
}

void DynamicsTest::TearDown()
{
    std::vector<Object*> gameObjects;
    Object::FindAllDerivedObjectPointers(CLASS_GameObject, &gameObjects, false);
    // By identifier: destroying a parent's hierarchy frees its children, so
    // their pointers must not be read afterwards.
    std::vector<int32_t> ids;
    for (Object* object : gameObjects)
        ids.push_back(object->GetInstanceID());
    for (int32_t id : ids)
        if (Object* object = Object::LookupInstanceID(id))
            DestroyGameObjectHierarchy(*static_cast<Velto::GameObject*>(object));
    std::vector<Object*> live;
    Object::FindAllDerivedObjectPointers(0, &live, false);
    for (Object* object : live)
        if (object != m_Manager)
            Object::Destroy(object);
    // The table is emptied before the manager is destroyed, so no slot is left pointing at a freed
    // object.
    ManagerTable::Slots().fill(nullptr);
    Object::Destroy(m_Manager);
}

Velto::GameObject& DynamicsTest::Make(const char* name, std::initializer_list<const char*> components,
                                      Velto::GameObject* parent)
{
    // Transform goes first so that SetParent below has one to find, and the closing nullptr marks
    // the end, because only a pointer is passed on.
    std::vector<const char*> names{"Transform"};
    names.insert(names.end(), components.begin(), components.end());
    names.push_back(nullptr);
    Velto::GameObject* gameObject = CreateGameObjectWithComponents(name, names.data());
    if (parent)
        gameObject->QueryComponent<Transform>()->SetParent(parent->QueryComponent<Transform>(), kLocalValuesStay);
    return *gameObject;
}

void DynamicsTest::Step(int steps)
{
    // This drives the scene directly, without the manager's FixedUpdate.
    for (int i = 0; i < steps; ++i)
        GetPhysicsScene()->simulate(0.02f);
}
} // namespace dynamics_tests
