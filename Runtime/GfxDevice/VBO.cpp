/*
 * Links live vertex buffers into a process-wide list that a device reset walks, and decides
 * whether an index width can be drawn.
 */
#include "Runtime/GfxDevice/VBO.h"

#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Made on first use, so a buffer constructed by another static initialiser
// finds it.
List<VBO>& GetVBOList()
{
    static List<VBO> list;
    return list;
}
} // namespace

VBO::VBO() : m_ListNode(this)
{
    GetVBOList().PushBack(m_ListNode);
}

VBO::~VBO()
{
    m_ListNode.RemoveFromList();
}

void ResetAllVBOs()
{
    List<VBO>& list = GetVBOList();
    for (ListNode<VBO>* node = list.begin(); node != list.end(); node = node->GetNext())
        node->GetData()->RecreateBuffers();
}

size_t IndexBufferData::GetSize() const
{
    // Both factors are widened before multiplying, so a large count does not overflow int; 300
    // indices of 2 bytes give 600.
    return indices && count > 0 && bytesPerIndex > 0 ? size_t(count) * size_t(bytesPerIndex) : 0;
}

bool CanDrawIndexWidth(int bytesPerIndex)
{
    return bytesPerIndex != 4 || GetGraphicsCaps().has32BitIndices;
}

bool ReportIndexWidth(const IndexBufferData& indices)
{
    if (CanDrawIndexWidth(indices.bytesPerIndex))
        return true;
    // Empty index data is refused as well, but without a log entry.
    if (indices.GetSize() != 0)
        ErrorString("Mesh with 32-bit indices can not be drawn: the device lacks GL_OES_element_index_uint");
    return false;
}
