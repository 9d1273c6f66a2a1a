using System.Collections.Generic;
using System.Text;
using VeltoTesting;

// The toolkit's intrusive list: adding, removing under cursors, the cursor
// pool and the built-in walk.
public class ListTests
{
    private class Item : IKitListItem<Item>
    {
        public readonly string name;
        public Item prev;
        public Item next;

        public Item(string name)
        {
            this.name = name;
        }

        public Item PrevLink
        {
            get { return prev; }
            set { prev = value; }
        }

        public Item NextLink
        {
            get { return next; }
            set { next = value; }
        }
    }

    private static KitLinkedList<Item> Make(params Item[] items)
    {
        var list = new KitLinkedList<Item>();
        foreach (Item item in items)
            list.Add(item);
        return list;
    }

    // The names met following next links from the head, checking each
    // previous link on the way.
    private static string Walk(KitLinkedList<Item> list)
    {
        var names = new StringBuilder();
        Item before = null;
        for (Item item = list.Head; item != null; item = item.next)
        {
            if (before != null)
                Check.True(item.prev == before, item.name + "'s previous link");
            names.Append(item.name);
            before = item;
        }
        return names.ToString();
    }

    [Test]
    public void AddingPutsEachItemFirst()
    {
        var list = Make(new Item("A"), new Item("B"), new Item("C"));
        Check.Equal("CBA", Walk(list), "walk from the head");
        Check.Equal(3, list.Count, "count");
        Check.True(list.Head.prev == null, "the head has no previous link");
    }

    // (list, cursor's item, removed item) -> walk after, cursor's item after,
    // what the cursor's next steps yield.
    [Test]
    public void RemovingMovesCursorsOntoTheWalksNextItem()
    {
        string[][] table =
        {
            // removed, cursor on, walk after, cursor after, then yields
            new[] { "B", "B", "CA", "C", "A" },
            new[] { "A", "A", "CB", "B", "" },
            // The head under a cursor: the cursor stands on the follower and
            // yields it at its next step, so no item is passed over.
            new[] { "C", "C", "BA", "B", "BA" },
            new[] { "A", "C", "CB", "C", "B" },
        };
        foreach (string[] row in table)
        {
            string label = "remove " + row[0] + " under a cursor on " + row[1];
            var items = new Dictionary<string, Item>();
            foreach (string name in new[] { "A", "B", "C" })
                items[name] = new Item(name);
            var list = Make(items["A"], items["B"], items["C"]);
            KitListCursor<Item> cursor = list.Begin();
            while (cursor.Current != items[row[1]])
                cursor.Next();
            list.Remove(items[row[0]]);
            Check.Equal(row[2], Walk(list), label + ": walk");
            Check.Equal(2, list.Count, label + ": count");
            Check.True(items[row[0]].prev == null && items[row[0]].next == null, label + ": removed item unlinked");
            Check.Equal(row[3], cursor.Current == null ? "" : cursor.Current.name, label + ": cursor");
            var yielded = new StringBuilder();
            while (cursor.Next())
                yielded.Append(cursor.Current.name);
            Check.Equal(row[4], yielded.ToString(), label + ": cursor's next steps");
            Check.Equal(0, list.activeCursors.Count, label + ": the cursor went back");
        }
    }

    // The pump's pattern: a cursor walk that removes every item it visits
    // visits every item (before the mend the second item was skipped).
    [Test]
    public void ACursorWalkRemovingEachItemVisitsThemAll()
    {
        var list = Make(new Item("A"), new Item("B"), new Item("C"), new Item("D"));
        var visited = new StringBuilder();
        KitListCursor<Item> cursor = list.Begin();
        if (!cursor.Done)
        {
            do
            {
                visited.Append(cursor.Current.name);
                list.Remove(cursor.Current);
            } while (cursor.Next());
        }
        Check.Equal("DCBA", visited.ToString(), "visited");
        Check.True(list.Empty, "empty");
        Check.Equal(0, list.Count, "count");
    }

    // A cursor on the head, whose follower is removed too before it steps on.
    [Test]
    public void ACursorHeldOnANewHeadFollowsFurtherRemovals()
    {
        Item a = new Item("A"), b = new Item("B"), c = new Item("C");
        var list = Make(a, b, c);
        KitListCursor<Item> cursor = list.Begin();
        list.Remove(c);
        list.Remove(b);
        Check.True(cursor.Current == a, "on A");
        Check.True(cursor.Next(), "yields A");
        Check.True(cursor.Current == a, "A");
        Check.False(cursor.Next(), "then the end");
        // A new head added over the held item: removing the held item goes on
        // with its follower, not back to the new head.
        Item d = new Item("D"), e = new Item("E");
        list = Make(a = new Item("A"), b = new Item("B"));
        cursor = list.Begin();
        list.Remove(b);
        list.Add(d);
        list.Add(e);
        list.Remove(a);
        Check.True(cursor.Done, "nothing followed A");
        Check.False(cursor.Next(), "done");
    }

    [Test]
    public void RemovingNothingOrAnItemNotInTheListChangesNothing()
    {
        Item a = new Item("A"), b = new Item("B"), stranger = new Item("X");
        var empty = new KitLinkedList<Item>();
        empty.Remove(a);
        Check.Equal(0, empty.Count, "empty list count");
        Check.True(empty.Empty, "empty list");

        var list = Make(a, b);
        list.Remove(null);
        list.Remove(stranger);
        Check.Equal(2, list.Count, "after none and a stranger");
        Check.Equal("BA", Walk(list), "walk");
        // A second removal of the same item is a stranger's removal.
        KitListCursor<Item> cursor = list.Begin();
        cursor.Next();
        list.Remove(a);
        list.Remove(a);
        Check.Equal(1, list.Count, "count after removing A twice");
        Check.Equal("B", Walk(list), "walk after removing A twice");
        Check.True(cursor.Current == b, "the cursor stays on B");
        Check.Equal(1, list.activeCursors.Count, "the cursor is still out");
    }

    [Test]
    public void ClearUnlinksEveryItem()
    {
        Item a = new Item("A"), b = new Item("B"), c = new Item("C");
        var list = Make(a, b, c);
        list.Clear();
        Check.True(list.Empty, "empty");
        Check.True(list.Head == null, "no head");
        Check.Equal(0, list.Count, "count");
        foreach (Item item in new[] { a, b, c })
            Check.True(item.prev == null && item.next == null, item.name + " unlinked");
        list.Add(b);
        Check.Equal("B", Walk(list), "usable again");
    }

    [Test]
    public void CursorsComeFromAPoolLastReturnedFirst()
    {
        var list = new KitLinkedList<Item>();
        KitListCursor<Item> onEmpty = list.Begin();
        Check.True(onEmpty.Done, "done at once on an empty list");
        Check.Equal(1, list.activeCursors.Count, "still active");
        onEmpty.End();
        Check.Equal(0, list.activeCursors.Count, "given back by End");
        Check.Equal(1, list.freeCursors.Count, "pooled");
        list.End(onEmpty);
        Check.Equal(1, list.freeCursors.Count, "a second End pools nothing more");

        list.Add(new Item("A"));
        KitListCursor<Item> first = list.Begin();
        Check.True(first == onEmpty, "the pooled cursor comes back");
        KitListCursor<Item> second = list.Begin();
        Check.True(second != first, "a second cursor is new");
        Check.False(second.Next(), "past the last item");
        Check.True(list.freeCursors.Contains(second) && !list.activeCursors.Contains(second), "given back by Next");
        first.End();
        Check.True(list.Begin() == first, "the last one given back comes first");
        Check.True(list.Begin() == second, "then the one before");
    }

    // The pumps keep one cursor and re-aim it; the pool never sees it.
    [Test]
    public void ACursorsOwnBeginAndNextNoReleaseLeaveThePoolAlone()
    {
        Item a = new Item("A"), b = new Item("B");
        var list = Make(a, b);
        var cursor = new KitListCursor<Item>();
        Check.False(cursor.Begin(list), "not done on a list with items");
        Check.True(cursor.Current == b, "on the head");
        Check.True(cursor.NextNoRelease(), "to A");
        Check.True(cursor.Current == a, "A");
        Check.False(cursor.NextNoRelease(), "past the end");
        Check.True(cursor.Done, "done");
        Check.Equal(0, list.activeCursors.Count + list.freeCursors.Count, "the pool untouched");
        Check.True(cursor.Begin(new KitLinkedList<Item>()), "done at once on an empty list");
    }

    [Test]
    public void TheBuiltInWalkSurvivesRemovingItsCurrentItem()
    {
        var empty = new KitLinkedList<Item>();
        Check.False(empty.Rewind(), "Rewind on an empty list");
        Check.True(empty.Current == null, "no current item");

        var list = Make(new Item("A"), new Item("B"), new Item("C"));
        var visited = new StringBuilder();
        for (bool more = list.Rewind(); more; more = list.MoveNext())
        {
            visited.Append(list.Current.name);
            list.Remove(list.Current);
        }
        Check.Equal("CBA", visited.ToString(), "visited");
        Check.Equal(0, list.Count, "all removed");
    }

    [Test]
    public void NodesCarryValuesThatCannotCarryLinks()
    {
        var list = new KitLinkedList<KitListNode<string>>();
        var first = new KitListNode<string>("first");
        var second = new KitListNode<string>("second");
        list.Add(first);
        list.Add(second);
        Check.True(list.Head == second && second.nextLink == first && first.prevLink == second, "linked");
        list.Remove(second);
        Check.Equal("first", list.Head.value, "value");
    }
}
