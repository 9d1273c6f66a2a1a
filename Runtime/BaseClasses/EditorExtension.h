#pragma once
// The thin class between Object and every serializable scene and asset class.

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Serialize/SerializeUtility.h"

class EditorExtension : public Object
{
    VELTO_DECLARE_CLASS(EditorExtension, Object)
    VELTO_DECLARE_TRANSFER(EditorExtension)
public:
    EditorExtension(BaseAllocator* allocator, int32_t mode);

    // Game-object activation refuses prefabs; no object of the player is one.
    virtual bool IsPrefab() const;
};
