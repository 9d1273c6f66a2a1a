using System.Collections.Generic;

// An item that carries its own two links, so that lists of it never allocate.
// The next link points away from the head (towards older items), the previous
// link towards it. An item is in at most one list at a time.
public interface IKitListItem<T>
{
    T PrevLink { get; set; }
    T NextLink { get; set; }
}

// Wraps a value that cannot carry links (a game object, say) as a list item.
public class KitListNode<V> : IKitListItem<KitListNode<V>>
{
    public V value;
    public KitListNode<V> prevLink;
    public KitListNode<V> nextLink;

    public KitListNode(V value)
    {
        this.value = value;
    }

    public KitListNode<V> PrevLink
    {
        get { return prevLink; }
        set { prevLink = value; }
    }

    public KitListNode<V> NextLink
    {
        get { return nextLink; }
        set { nextLink = value; }
    }
}

// A walk over a KitLinkedList that the list keeps valid when the item under it
// is removed. Handed out by the list's Begin and given back by End or by Next
// running past the last item.
public class KitListCursor<T> where T : class, IKitListItem<T>
{
    internal T current;
    internal KitLinkedList<T> list;
    // Set when the list moved the cursor off its removed item onto the item
    // that followed it: that item has not been visited yet, so the next step
    // stays on it instead of passing over it.
    internal bool holdNextStep;

    public KitListCursor()
    {
    }

    // Aims the cursor at the list's first item without touching the list's
    // pool; true when there is none (the cursor is done at once).
    public bool Begin(KitLinkedList<T> l)
    {
        list = l;
        current = l.head;
        holdNextStep = false;
        return current == null;
    }

    public T Current
    {
        get { return current; }
        set
        {
            current = value;
            holdNextStep = false;
        }
    }

    public bool Done
    {
        get { return current == null; }
    }

    // Steps to the next item; past the last one the cursor goes back to its
    // list's pool and the answer is false.
    public bool Next()
    {
        Step();
        if (current == null)
        {
            list.End(this);
            return false;
        }
        return true;
    }

    // Steps like Next but keeps the cursor whatever happens, for owners that
    // reuse one cursor.
    public bool NextNoRelease()
    {
        Step();
        return current != null;
    }

    public void End()
    {
        list.End(this);
    }

    private void Step()
    {
        if (holdNextStep)
            holdNextStep = false;
        else if (current != null)
            current = current.NextLink;
    }

    // The list removes the cursor's item: the walk goes on with what followed it.
    internal void LeaveRemovedItem(T removed, bool wasHead)
    {
        if (wasHead || holdNextStep)
        {
            current = removed.NextLink;
            holdNextStep = true;
        }
        else
        {
            // The previous item was visited already; the next step lands on
            // the removed item's follower.
            current = removed.PrevLink;
        }
    }
}

// The toolkit's intrusive doubly linked list. Adding puts an item first. It
// walks two ways: its own walk (Rewind, MoveNext) with a look-ahead, so the
// current item may be removed, and pooled cursors that it repositions when
// the item under them is removed.
public class KitLinkedList<T> where T : class, IKitListItem<T>
{
    internal List<KitListCursor<T>> activeCursors;
    internal List<KitListCursor<T>> freeCursors;
    internal T head;
    internal T current;
    internal T lookAhead;
    internal int count;

    public KitLinkedList()
    {
        activeCursors = new List<KitListCursor<T>>();
        freeCursors = new List<KitListCursor<T>>();
    }

    public int Count
    {
        get { return count; }
    }

    public bool Empty
    {
        get { return head == null; }
    }

    public T Head
    {
        get { return head; }
    }

    public T Current
    {
        get { return current; }
        set { current = value; }
    }

    public void Add(T item)
    {
        if (head != null)
        {
            head.PrevLink = item;
            item.NextLink = head;
        }
        head = item;
        ++count;
    }

    public void Remove(T item)
    {
        if (head == null || item == null)
            return;
        bool isHead = item == head;
        // An item that is neither the head nor linked to anything is in no
        // list: removing it must not lower the count or move cursors.
        if (!isHead && item.PrevLink == null && item.NextLink == null)
            return;
        for (int i = 0; i < activeCursors.Count; ++i)
        {
            if (activeCursors[i].current == item)
                activeCursors[i].LeaveRemovedItem(item, isHead);
        }
        T next = item.NextLink;
        T prev = item.PrevLink;
        if (isHead)
        {
            head = next;
            if (next != null)
                next.PrevLink = null;
        }
        else
        {
            if (next != null)
                next.PrevLink = prev;
            if (prev != null)
                prev.NextLink = next;
        }
        item.PrevLink = null;
        item.NextLink = null;
        --count;
    }

    public void Clear()
    {
        if (head != null)
        {
            current = head;
            head = null;
            while (current != null)
            {
                T next = current.NextLink;
                current.PrevLink = null;
                current.NextLink = null;
                current = next;
            }
        }
        count = 0;
    }

    // A cursor on the first item, the last one given back if any.
    public KitListCursor<T> Begin()
    {
        KitListCursor<T> cursor;
        int last = freeCursors.Count - 1;
        if (last >= 0)
        {
            cursor = freeCursors[last];
            freeCursors.RemoveAt(last);
        }
        else
        {
            cursor = new KitListCursor<T>();
        }
        activeCursors.Add(cursor);
        cursor.Begin(this);
        return cursor;
    }

    public void End(KitListCursor<T> cursor)
    {
        if (activeCursors.Remove(cursor))
            freeCursors.Add(cursor);
    }

    public bool Rewind()
    {
        current = head;
        lookAhead = current != null ? current.NextLink : null;
        return current != null;
    }

    public bool MoveNext()
    {
        current = lookAhead;
        if (current != null)
            lookAhead = current.NextLink;
        return current != null;
    }
}
