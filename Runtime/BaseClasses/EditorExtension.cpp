#include "Runtime/BaseClasses/EditorExtension.h"

VELTO_IMPLEMENT_CLASS(EditorExtension)

EditorExtension::EditorExtension(BaseAllocator* allocator, int32_t mode) : Object(allocator, mode)
{
}

bool EditorExtension::IsPrefab() const
{
    return false;
}
