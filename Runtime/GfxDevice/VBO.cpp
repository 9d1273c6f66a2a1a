#include "Runtime/GfxDevice/VBO.h"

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
    return indices && count > 0 && bytesPerIndex > 0 ? size_t(count) * size_t(bytesPerIndex) : 0;
}
