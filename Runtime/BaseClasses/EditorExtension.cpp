/*
 * Adds an empty transfer and a virtual prefab test to Object; the test answers false, which lets
 * GameObject::Activate go ahead unless a subclass overrides it.
 */
#include "Runtime/BaseClasses/EditorExtension.h"

#include "Runtime/Serialize/TransferFunctions.h"

VELTO_IMPLEMENT_CLASS(EditorExtension)
VELTO_IMPLEMENT_TRANSFER(EditorExtension)

// No fields of its own.
template <class TransferFunction>
void EditorExtension::Transfer(TransferFunction& /*transfer*/)
{
}

EditorExtension::EditorExtension(BaseAllocator* allocator, int32_t mode) : Object(allocator, mode)
{
}

bool EditorExtension::IsPrefab() const
{
    return false;
}
