/*
 * Transfers a scene's preload list as the field "m_Assets", which PreloadLevelOperation::Perform
 * reads to load those objects first.
 */
#include "Runtime/Misc/PreloadData.h"

#include "Runtime/Serialize/TransferFunctions.h"

VELTO_IMPLEMENT_CLASS(PreloadData)
VELTO_IMPLEMENT_TRANSFER(PreloadData)

PreloadData::PreloadData(BaseAllocator* allocator, int32_t mode) : NamedObject(allocator, mode)
{
}

template <class TransferFunction>
void PreloadData::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Assets, "m_Assets");
}
