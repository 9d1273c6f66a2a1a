#pragma once
// Adding a new component to a game object the way the game-object utility
// does it (create through the class registry, reset, attach, wake). The object
// model calls it when a loaded game object lacks its Transform. The default is
// the game-object utility's CreateAndAddComponent; SetComponentCreator puts
// another in its place (tests).

#include <cstdint>
#include <string>

class Object;
namespace Velto
{
class Component;
class GameObject;
} // namespace Velto

class ComponentCreator
{
public:
    virtual ~ComponentCreator() = default;

    // The new component, or null with the reason in `error` (when given).
    virtual Velto::Component* CreateAndAddComponent(Velto::GameObject& gameObject, int32_t classID, Object* script,
                                                    std::string* error) = 0;
};

// Null restores the default. Main thread.
void SetComponentCreator(ComponentCreator* creator);
ComponentCreator& GetComponentCreator();
// The game-object utility's creator (GameObjectUtility.cpp).
ComponentCreator& GetDefaultComponentCreator();
