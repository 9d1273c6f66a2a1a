#pragma once
// The objects a scene needs before its own file is read. Stored at path
// identifier 1 of the scene's shared-assets file; the level load reads the
// objects it lists first.

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/SerializeUtility.h"

#include <vector>

class PreloadData : public NamedObject
{
    VELTO_DECLARE_CLASS(PreloadData, NamedObject)
    VELTO_DECLARE_TRANSFER(PreloadData)
public:
    PreloadData(BaseAllocator* allocator, int32_t mode);

    std::vector<PPtr<Object>> m_Assets;
};
