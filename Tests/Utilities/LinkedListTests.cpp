/*
 * Checks an intrusive doubly linked list and an iterator that tolerates changes to the list during
 * its walk. Each test links the nodes embedded in a few stack items, changes the list, then
 * compares the values read forward with the expected order. Where links could break unseen by a
 * forward walk, a second helper checks them in both directions. Items are declared before the
 * lists that link them, so they are destroyed after those lists.
 */
#include "Runtime/Utilities/LinkedList.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct Item
{
    explicit Item(int v) : value(v), node(this) {}
    int value;
    // Built with the item's own address, so GetData() leads from a node back to its value.
    ListNode<Item> node;
};

std::vector<int> Values(List<Item>& list)
{
    std::vector<int> out;
    for (ListNode<Item>* n = list.begin(); n != list.end(); n = n->GetNext())
        out.push_back(n->GetData()->value);
    return out;
}

// Every node's neighbours point back at it, and the walk back matches the walk forward.
bool Consistent(List<Item>& list)
{
    int forward = 0;
    // For the first node GetPrev() is the list's end node, so the links through the end are
    // checked too. An empty list skips both loops and passes only if Size() is 0.
    for (ListNode<Item>* n = list.begin(); n != list.end(); n = n->GetNext(), ++forward)
        if (n->GetNext()->GetPrev() != n || n->GetPrev()->GetNext() != n)
            return false;
    int backward = 0;
    for (ListNode<Item>* n = list.end()->GetPrev(); n != list.end(); n = n->GetPrev())
        ++backward;
    return forward == backward && forward == list.Size();
}
} // namespace

TEST(List, PushInsertRemove)
{
    Item a(1), b(2), c(3);
    List<Item> list;
    list.PushBack(a.node);
    list.PushBack(b.node);
    list.PushBack(b.node); // already last: unchanged
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2}));
    // Insert places the second node before the first: 3 goes in front of 2, turning 1, 2 into 1,
    // 3, 2.
    List<Item>::Insert(&b.node, c.node);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 3, 2}));
    List<Item>::Insert(&c.node, c.node); // onto itself: nothing
    EXPECT_EQ(Values(list), (std::vector<int>{1, 3, 2}));
    c.node.RemoveFromList();
    c.node.RemoveFromList(); // unlinked: left alone
    EXPECT_FALSE(c.node.IsInList());
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2}));
    EXPECT_TRUE(Consistent(list));
    list.Clear();
    EXPECT_TRUE(list.empty());
    // Clear must unlink the nodes themselves, not just empty the list.
    EXPECT_FALSE(a.node.IsInList());
}

TEST(List, AppendAndSwap)
{
    Item a(1), b(2), c(3);
    List<Item> x, y, empty;
    x.PushBack(a.node);
    y.PushBack(b.node);
    y.PushBack(c.node);
    x.Append(empty);
    EXPECT_EQ(Values(x), (std::vector<int>{1}));
    // Append moves the nodes rather than copying them: y's 2 and 3 follow 1 in order, and y is
    // left empty.
    x.Append(y);
    EXPECT_EQ(Values(x), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(y.empty());
    EXPECT_TRUE(Consistent(x));

    x.Swap(empty);
    EXPECT_TRUE(x.empty());
    EXPECT_EQ(x.begin(), x.end()); // self-linked head
    EXPECT_EQ(Values(empty), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(Consistent(empty));
    EXPECT_TRUE(Consistent(x));
}

TEST(SafeListIterator, MembersLeavingAndJoining)
{
    struct Case
    {
        const char* name;
        int removeOnFirst; // index of the node the work on the first node removes, -1 none
        // An item removed before its turn is not visited, while one that removes itself must not
        // cut the walk short.
        std::vector<int> visited;
        std::vector<int> after;
    } cases[] = {
        {"removes the third", 2, {1, 2}, {1, 2}},
        {"removes itself", 0, {1, 2, 3}, {2, 3}},
        {"removes nothing", -1, {1, 2, 3}, {1, 2, 3}},
    };
    for (const Case& c : cases)
    {
        Item items[3] = {Item(1), Item(2), Item(3)};
        List<Item> list;
        for (Item& i : items)
            list.PushBack(i.node);
        std::vector<int> visited;
        {
            // The inner block destroys the iterator before the list is compared.
            SafeListIterator<Item> it(list);
            while (it.Next())
            {
                visited.push_back(it->value);
                if (it->value == 1 && c.removeOnFirst >= 0)
                    items[c.removeOnFirst].node.RemoveFromList();
            }
        }
        EXPECT_EQ(visited, c.visited) << c.name;
        EXPECT_EQ(Values(list), c.after) << c.name;
    }

    // A node joining during the walk lands behind the visited ones and waits for the next walk.
    Item a(1), b(2), late(9);
    List<Item> list;
    list.PushBack(a.node);
    list.PushBack(b.node);
    std::vector<int> visited;
    {
        SafeListIterator<Item> it(list);
        while (it.Next())
        {
            visited.push_back(it->value);
            if (it->value == 1)
                list.PushBack(late.node);
        }
    }
    EXPECT_EQ(visited, (std::vector<int>{1, 2}));
    // 9 precedes 2 because it was pushed while the walk stood at 1, before 2 had its turn.
    EXPECT_EQ(Values(list), (std::vector<int>{1, 9, 2}));
}

TEST(SafeListIterator, StoppingEarlyKeepsUnvisitedMembers)
{
    Item a(1), b(2), c(3);
    List<Item> list;
    list.PushBack(a.node);
    list.PushBack(b.node);
    list.PushBack(c.node);
    {
        SafeListIterator<Item> it(list);
        ASSERT_TRUE(it.Next());
        EXPECT_EQ(it->value, 1);
    }
    // Though only 1 was visited, 2 and 3 must be in the list, in order, once the iterator is gone.
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(Consistent(list));
}
