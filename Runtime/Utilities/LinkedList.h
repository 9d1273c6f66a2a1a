#pragma once
// Intrusive doubly-linked list: a member embeds its ListNode, so joining and
// leaving never allocates, and a node can leave without knowing its list.

#include "Runtime/Utilities/NonCopyable.h"

template <typename T>
class List;

template <typename T>
class ListNode : private NonCopyable
{
public:
    explicit ListNode(T* data = nullptr) : m_Data(data) {}
    ~ListNode() { RemoveFromList(); }

    bool IsInList() const { return m_Prev != nullptr; }
    void RemoveFromList()
    {
        if (!IsInList())
            return;
        m_Prev->m_Next = m_Next;
        m_Next->m_Prev = m_Prev;
        m_Prev = nullptr;
        m_Next = nullptr;
    }

    T* GetData() const { return m_Data; }
    void SetData(T* data) { m_Data = data; }
    ListNode* GetNext() const { return m_Next; }
    ListNode* GetPrev() const { return m_Prev; }

private:
    friend class List<T>;
    void InsertBefore(ListNode* position)
    {
        m_Prev = position->m_Prev;
        m_Next = position;
        m_Prev->m_Next = this;
        position->m_Prev = this;
    }

    ListNode* m_Prev = nullptr;
    ListNode* m_Next = nullptr;
    T* m_Data;
};

template <typename T>
class List
{
public:
    typedef ListNode<T> Node;

    List() { MakeEmpty(); }
    ~List() { Clear(); }
    // Spelled out, not a NonCopyable base: the base could not share an address
    // with the first member's own and would grow the class.
    List(const List&) = delete;
    List& operator=(const List&) = delete;

    bool empty() const { return m_Root.m_Next == &m_Root; }
    Node* begin() { return m_Root.m_Next; }
    Node* end() { return &m_Root; }
    Node* first() { return empty() ? nullptr : m_Root.m_Next; }
    Node* last() { return empty() ? nullptr : m_Root.m_Prev; }

    void PushBack(Node& node)
    {
        node.RemoveFromList();
        node.InsertBefore(&m_Root);
    }
    void PushFront(Node& node)
    {
        node.RemoveFromList();
        node.InsertBefore(m_Root.m_Next);
    }
    // Links node just before position (which must be linked in this list or be end()).
    static void Insert(Node* position, Node& node)
    {
        if (position == &node)
            return;
        node.RemoveFromList();
        node.InsertBefore(position);
    }
    // Moves every node of other, in order, to the end of this list; other ends empty.
    void Append(List& other)
    {
        if (&other == this || other.empty())
            return;
        Node* first = other.m_Root.m_Next;
        Node* last = other.m_Root.m_Prev;
        first->m_Prev = m_Root.m_Prev;
        m_Root.m_Prev->m_Next = first;
        last->m_Next = &m_Root;
        m_Root.m_Prev = last;
        other.MakeEmpty();
    }
    void Clear()
    {
        Node* node = m_Root.m_Next;
        while (node != &m_Root)
        {
            Node* next = node->m_Next;
            node->m_Prev = nullptr;
            node->m_Next = nullptr;
            node = next;
        }
        MakeEmpty();
    }
    int Size() const
    {
        int n = 0;
        for (const Node* node = m_Root.m_Next; node != &m_Root; node = node->m_Next)
            ++n;
        return n;
    }
    void Swap(List& other)
    {
        if (&other == this)
            return;
        Node* myFirst = m_Root.m_Next;
        Node* myLast = m_Root.m_Prev;
        bool myEmpty = empty();
        Node* otherFirst = other.m_Root.m_Next;
        Node* otherLast = other.m_Root.m_Prev;
        bool otherEmpty = other.empty();
        Relink(otherEmpty, otherFirst, otherLast);
        other.Relink(myEmpty, myFirst, myLast);
    }

private:
    void MakeEmpty()
    {
        m_Root.m_Next = &m_Root;
        m_Root.m_Prev = &m_Root;
    }
    void Relink(bool isEmpty, Node* first, Node* last)
    {
        if (isEmpty)
        {
            MakeEmpty();
            return;
        }
        m_Root.m_Next = first;
        m_Root.m_Prev = last;
        first->m_Prev = &m_Root;
        last->m_Next = &m_Root;
    }

    Node m_Root;
};

// Walks a list whose members may leave (they are skipped) or join (they wait for
// the next walk) during the walk. The current node is back in the source before
// the caller works on it, so removing it is safe.
template <typename T>
class SafeListIterator
{
public:
    typedef ListNode<T> Node;

    explicit SafeListIterator(List<T>& source) : m_Source(source) { m_Pending.Swap(source); }
    // A walk that stops early hands the nodes it did not reach back to the
    // source, behind the visited ones, instead of dropping them from it.
    ~SafeListIterator() { m_Source.Append(m_Pending); }
    // Spelled out, not a NonCopyable base: the base could not share an address
    // with the first member's own and would grow the iterator.
    SafeListIterator(const SafeListIterator&) = delete;
    SafeListIterator& operator=(const SafeListIterator&) = delete;

    bool Next()
    {
        if (m_Pending.empty())
        {
            m_Current = nullptr;
            return false;
        }
        m_Current = m_Pending.begin();
        m_Source.PushBack(*m_Current);
        return true;
    }
    Node* GetCurrentNode() const { return m_Current; }
    T& operator*() const { return *m_Current->GetData(); }
    T* operator->() const { return m_Current->GetData(); }

private:
    List<T> m_Pending;
    List<T>& m_Source;
    Node* m_Current = nullptr;
};
