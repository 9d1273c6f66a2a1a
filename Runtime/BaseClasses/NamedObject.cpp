/*
 * Stores an asset's name in a string that uses the object's own allocator, and serializes, returns
 * and replaces it.
 */
#include "Runtime/BaseClasses/NamedObject.h"

#include "Runtime/Serialize/TransferFunctions.h"

VELTO_IMPLEMENT_CLASS(NamedObject)
VELTO_IMPLEMENT_TRANSFER(NamedObject)

// Every asset class transfers its name first.
template <class TransferFunction>
void NamedObject::Transfer(TransferFunction& transfer)
{
    TRANSFER_WITH_FLAGS(m_Name, kHideInEditorFlag);
    // The name's length varies, so this realigns the stream for the fields that derived classes
    // transfer next.
    transfer.Align();
}

NamedObject::NamedObject(BaseAllocator* allocator, int32_t mode)
    : EditorExtension(allocator, mode), m_Name(VeltoAllocatorAdapter<char>(allocator))
{
}

const char* NamedObject::GetName() const
{
    return m_Name.c_str();
}

void NamedObject::SetName(const char* name)
{
    if (!name)
        name = "";
    if (m_Name.compare(name) != 0)
        m_Name.assign(name);
}
