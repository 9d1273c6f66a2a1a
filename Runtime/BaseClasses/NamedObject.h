#pragma once
// The base of every asset class that carries a name (materials, textures,
// meshes, clips, fonts, text assets and the rest).

#include "Runtime/BaseClasses/AllocatorString.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/Serialize/SerializeUtility.h"

class NamedObject : public EditorExtension
{
    VELTO_DECLARE_ABSTRACT_CLASS(NamedObject, EditorExtension)
    VELTO_DECLARE_TRANSFER(NamedObject)
public:
    NamedObject(BaseAllocator* allocator, int32_t mode);

    const char* GetName() const override;
    // Assigns only a name that differs from the current one.
    void SetName(const char* name) override;

    // The serialized name, for the transfer functions.
    AllocatorString& GetNameString() { return m_Name; }
    const AllocatorString& GetNameString() const { return m_Name; }

protected:
    AllocatorString m_Name;
};
