using System;
using System.Collections;
using System.Collections.Generic;
using System.Reflection;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// Counts the list's calls by name.
public class ListNotifyLog : MonoBehaviour
{
    public int hits;

    public void Picked()
    {
        ++hits;
    }
}

internal static class ListFixtures
{
    // A list at the origin set up by `setup` before it wakes: a column by
    // default, its viewport 100 x 100 local units, no gaps at its ends.
    public static UIScrollingList List(string name, Action<UIScrollingList> setup = null)
    {
        var owner = new GameObject(name);
        owner.active = false;
        var list = (UIScrollingList)owner.AddComponent(typeof(UIScrollingList));
        list.layoutAxis = UIScrollingList.LIST_AXIS.ALONG_Y;
        list.viewportSize = new Vector2(100, 100);
        list.gapAtEnds = false;
        if (setup != null)
            setup(list);
        owner.active = true;
        list.Start();
        return list;
    }

    public static TestListItem Item(string name, float w = 40, float h = 20)
    {
        var item = (TestListItem)new GameObject(name).AddComponent(typeof(TestListItem));
        item.size = new Vector2(w, h);
        return item;
    }

    public static TestListItem[] Fill(UIScrollingList list, int count, float w = 40, float h = 20)
    {
        var made = new TestListItem[count];
        for (int i = 0; i < count; ++i)
        {
            made[i] = Item(list.name + " item " + i, w, h);
            list.AttachItem(made[i]);
        }
        return made;
    }

    public static Vector3 At(Component c)
    {
        return c.transform.localPosition;
    }

    public static Vector3 Root(UIScrollingList list)
    {
        return list.contentRoot.transform.localPosition;
    }

    public static string Order(UIScrollingList list)
    {
        var names = new string[list.ItemCount];
        for (int i = 0; i < names.Length; ++i)
        {
            var item = (TestListItem)list.ItemAt(i);
            Check.Equal(i, item.ListIndex, item.name + ": its index");
            names[i] = item.name.Substring(item.name.LastIndexOf(' ') + 1);
        }
        return string.Join(",", names);
    }

    public static int LockCount(UIManager manager)
    {
        FieldInfo field = typeof(UIManager).GetField("lockCount", BindingFlags.NonPublic | BindingFlags.Instance);
        return (int)field.GetValue(manager);
    }

    public static void Destroy(UIScrollingList list)
    {
        if (list != null)
            Object.DestroyImmediate(list.gameObject);
    }
}

// The scrolling list: attaching, spawning and detaching, layout and gaps,
// culling and clipping, selection, the container, and the scroll position.
public class ScrollingListTests
{
    [Test]
    public void AttachingPlacesItemsInOrder()
    {
        UIScrollingList list = ListFixtures.List("attached");
        Check.True(list.contentRoot != null && list.contentRoot.transform.parent == list.transform, "a content root");
        TestListItem[] abc = ListFixtures.Fill(list, 3);
        for (int i = 0; i < 3; ++i)
        {
            Check.True(abc[i].transform.parent == list.contentRoot.transform, abc[i].name + ": under the content root");
            Check.True(abc[i].OwnerList == list, abc[i].name + ": told its list");
            SpriteFixtures.Near(new Vector3(0, 40 - 20 * i, 0), ListFixtures.At(abc[i]), abc[i].name + ": stacked");
        }
        Check.Equal("1 1 1", abc[0].measured + " " + abc[1].measured + " " + abc[2].measured,
                    "appending measures only the new item");

        // Index beyond the count: the end; negative: the front, with a full layout.
        TestListItem last = ListFixtures.Item("attached item z");
        list.AttachItemAt(last, 99);
        TestListItem front = ListFixtures.Item("attached item f");
        list.AttachItemAt(front, -4, "labelled");
        Check.Equal("f,0,1,2,z", ListFixtures.Order(list), "in order");
        Check.Equal("labelled", front.caption, "the label given");
        Check.Equal(2, abc[0].measured, "the insert measured every item again");
        SpriteFixtures.Near(new Vector3(0, 40, 0), ListFixtures.At(front), "the front item at the top");
        SpriteFixtures.Near(new Vector3(0, -40, 0), ListFixtures.At(last), "the others moved down");
        Check.Equal(100f, list.ContentLength, "five items of 20");
        Check.True(list.ItemAt(-1) == null && list.ItemAt(5) == null, "no item outside the list");
        ListFixtures.Destroy(list);
    }

    [Test]
    public IEnumerator AnInsertWithEaseShiftGlidesTheFollowingItems()
    {
        TestCalls.SetClockStep(0.02);
        Camera camera = UIScene.PixelCamera("shift camera");
        UIManager manager = ControlFixtures.Manager(camera);
        UIScrollingList list = ListFixtures.List("shifted", l => {
            l.shiftDelay = 0.1f;
            l.shiftDuration = 0.2f;
        });
        TestListItem[] items = ListFixtures.Fill(list, 2);
        TestListItem inserted = ListFixtures.Item("shifted item new");
        list.AttachItemAt(inserted, 0, true);
        SpriteFixtures.Near(new Vector3(0, 40, 0), ListFixtures.At(inserted), "the new item jumps to its place");
        SpriteFixtures.Near(new Vector3(0, 40, 0), ListFixtures.At(items[0]), "the next one has not moved yet");
        Check.Equal(1, ListFixtures.LockCount(manager), "input locked once");
        yield return 4;
        SpriteFixtures.Near(new Vector3(0, 40, 0), ListFixtures.At(items[0]), "still waiting for the delay");
        yield return 20;
        SpriteFixtures.Near(new Vector3(0, 20, 0), ListFixtures.At(items[0]), "glided to its place");
        SpriteFixtures.Near(new Vector3(0, 0, 0), ListFixtures.At(items[1]), "and the one after it");
        Check.Equal(0, ListFixtures.LockCount(manager), "unlocked once the last shift ended");
        Check.False(manager.inputLocked, "the manager takes input again");
        ListFixtures.Destroy(list);
        ControlFixtures.Destroy(manager, camera);
    }

    [Test]
    public IEnumerator WithoutLayOutOnAddTheNextUpdatePlacesTheNewItems()
    {
        UIScrollingList list = ListFixtures.List("later", l => l.layOutOnAdd = false);
        TestListItem[] items = ListFixtures.Fill(list, 2);
        SpriteFixtures.Near(Vector3.zero, ListFixtures.At(items[1]), "not placed yet");
        yield return 1;
        SpriteFixtures.Near(new Vector3(0, 40, 0), ListFixtures.At(items[0]), "the first placed");
        SpriteFixtures.Near(new Vector3(0, 20, 0), ListFixtures.At(items[1]), "the second after it");
        Check.Equal(0, list.pendingItems.Count, "nothing pending");
        ListFixtures.Destroy(list);
    }

    [Test]
    public void DetachingClearsTheChoiceAndTheLastClick()
    {
        int heard = 0;
        UIScrollingList list = ListFixtures.List("detached");
        list.AddChangeListener(o => ++heard);
        TestListItem[] items = ListFixtures.Fill(list, 3);
        list.ChosenItem = items[1];
        list.ReportItemChosen(items[2]);
        heard = 0;
        items[1].calls.Clear();
        list.DetachItem(1, false);
        Check.True(list.ChosenItem == null, "the choice cleared");
        Check.Equal("not chosen", items[1].CallText, "the item told, once");
        Check.Equal(0, heard, "no change report");
        Check.True(items[1].transform.parent == null && !items[1].gameObject.active, "unparented and switched off");
        Check.Equal("0,2", ListFixtures.Order(list), "the rest renumbered");
        SpriteFixtures.Near(new Vector3(0, 20, 0), ListFixtures.At(items[2]), "and laid out again");

        list.DetachItem(items[2], true);
        Check.True(list.LastClicked == null, "the last click cleared");
        Check.Equal("delete parts", items[2].calls[items[2].calls.Count - 1], "its parts let go before it goes");
        list.DetachItem(5, true);
        list.DetachItem(-1, true);
        list.DetachItem(items[1], true);
        Check.Equal("0", ListFixtures.Order(list), "indexes and items outside the list change nothing");
        list.DetachAllItems(false);
        Check.Equal(0, list.ItemCount, "all gone");
        Check.False(items[0].gameObject.active, "switched off");
        ControlFixtures.Destroy(items[0], items[1]);
        ListFixtures.Destroy(list);
    }

    [Test]
    public IEnumerator ChoosingReportsOnlyChangesAndClicksAlways()
    {
        int heard = 0;
        UIScrollingList list = ListFixtures.List("chooser");
        var log = (ListNotifyLog)list.gameObject.AddComponent(typeof(ListNotifyLog));
        list.notifyTarget = log;
        list.notifyMethod = "Picked";
        list.AddChangeListener(o => ++heard);
        TestListItem[] items = ListFixtures.Fill(list, 3);

        // index, chosen afterwards (-1 none), reports, the item's calls
        var table = new[] {
            new object[] { 1, 1, 1, "chosen" },
            new object[] { 1, 1, 0, "not chosen chosen" },
            new object[] { 7, -1, 1, "not chosen" },
            new object[] { -1, -1, 0, "" },
        };
        foreach (object[] row in table)
        {
            heard = 0;
            items[1].calls.Clear();
            list.ChooseAt((int)row[0]);
            string what = "ChooseAt " + row[0];
            int chosen = (int)row[1];
            Check.True(chosen == -1 ? list.ChosenItem == null : ReferenceEquals(list.ChosenItem, items[chosen]), what + ": chosen");
            Check.Equal((int)row[2], heard, what + ": reports");
            Check.Equal((string)row[3], items[1].CallText, what + ": the item's calls");
        }
        Check.Equal(0, log.hits, "choosing calls no method");

        heard = 0;
        list.SelectAndReport(items[2]);
        list.SelectAndReport(items[2]);
        Check.Equal(2, heard, "a click reports every time");
        Check.True(ReferenceEquals(list.LastClicked, items[2]), "the last click");
        Check.Equal(0, log.hits, "the method runs after the report returned");
        yield return 1;
        Check.Equal(2, log.hits, "then once for each click");
        ListFixtures.Destroy(list);
    }

    [Test]
    public void GapsMarginsFlowAndCrossAlignment()
    {
        // gap at the ends, flow, the first item's y, the content length of 3 items of 20 with gap 5
        var table = new[] {
            new object[] { false, UIScrollingList.FLOW.FORWARD, 50f - 3 - 10, 70f },
            new object[] { true, UIScrollingList.FLOW.FORWARD, 50f - 5 - 3 - 10, 75f },
            new object[] { false, UIScrollingList.FLOW.BACKWARD, -50f + 3 + 10, 70f },
        };
        foreach (object[] row in table)
        {
            string what = "gap at ends " + row[0] + ", " + row[1];
            UIScrollingList list = ListFixtures.List("gaps", l => {
                l.gap = 5;
                l.endMargin = 3;
                l.gapAtEnds = (bool)row[0];
                l.flow = (UIScrollingList.FLOW)row[1];
            });
            TestListItem[] items = ListFixtures.Fill(list, 3);
            float placedOneByOne = list.ContentLength;
            list.LayOut();
            Check.Near((float)row[2], ListFixtures.At(items[0]).y, 1e-4, what + ": the first item");
            float step = (UIScrollingList.FLOW)row[1] == UIScrollingList.FLOW.FORWARD ? -25 : 25;
            Check.Near((float)row[2] + step, ListFixtures.At(items[1]).y, 1e-4, what + ": the second a gap on");
            Check.Equal((float)row[3], list.ContentLength, what + ": content length of a full layout");
            Check.Equal(70f, placedOneByOne, what + ": placed one by one, one gap fewer between");
            ListFixtures.Destroy(list);
        }

        // A backward list wakes at its end (its first layout, with nothing to
        // scroll, puts it at its start).
        var backward = new GameObject("backward");
        backward.active = false;
        var woken = (UIScrollingList)backward.AddComponent(typeof(UIScrollingList));
        woken.flow = UIScrollingList.FLOW.BACKWARD;
        woken.Awake();
        Check.Equal(1f, woken.ScrollFraction, "a backward list wakes at fraction 1");
        Object.DestroyImmediate(backward);

        // A row: NEAR puts every top on the viewport's top, MIDDLE origins on the centre line.
        foreach (UIScrollingList.CROSS_ALIGN align in new[] { UIScrollingList.CROSS_ALIGN.NEAR,
                                                              UIScrollingList.CROSS_ALIGN.MIDDLE,
                                                              UIScrollingList.CROSS_ALIGN.FAR })
        {
            UIScrollingList row = ListFixtures.List("row", l => {
                l.layoutAxis = UIScrollingList.LIST_AXIS.ALONG_X;
                l.crossAlign = align;
            });
            TestListItem tall = ListFixtures.Item("row item tall", 20, 60);
            TestListItem low = ListFixtures.Item("row item low", 20, 10);
            low.upperLeft = new Vector2(-10, 8);
            low.lowerRight = new Vector2(10, -2);
            row.AttachItem(tall);
            row.AttachItem(low);
            SpriteFixtures.Near(new Vector3(-50 + 10, 0, 0), new Vector3(ListFixtures.At(tall).x, 0, 0), align + ": x");
            SpriteFixtures.Near(new Vector3(-30 + 10, 0, 0), new Vector3(ListFixtures.At(low).x, 0, 0), align + ": x 2");
            foreach (TestListItem item in new[] { tall, low })
            {
                float y = ListFixtures.At(item).y;
                if (align == UIScrollingList.CROSS_ALIGN.NEAR)
                    Check.Near(50, y + item.UpperLeftBound.y, 1e-4, item.name + ": top on the viewport's top");
                else if (align == UIScrollingList.CROSS_ALIGN.FAR)
                    Check.Near(-50, y + item.LowerRightBound.y, 1e-4, item.name + ": bottom on the viewport's bottom");
                else
                    Check.Equal(0f, y, item.name + ": origin on the centre line");
            }
            ListFixtures.Destroy(row);
        }
    }

    [Test]
    public void OnlyTheItemsInViewAreShownAndTheEdgesClipped()
    {
        // Items of 30 from y 50 down: 0 [50, 20], 1 [20, -10], 2 [-10, -40], 3 [-40, -70], 4 and 5 below.
        UIScrollingList list = ListFixtures.List("culled");
        TestListItem[] items = ListFixtures.Fill(list, 5, 40, 30);
        Array.Resize(ref items, 6);
        items[5] = ListFixtures.Item("culled item 5", 40, 30);
        items[5].batched = true;
        list.AttachItem(items[5]);
        foreach (TestListItem item in items)
            item.calls.Clear();
        list.UpdateItemVisibility();
        Check.Equal("show clip", items[0].CallText, "the first in view is clipped though wholly inside");
        Check.Equal("show unclip", items[1].CallText, "one wholly inside is unclipped");
        Check.Equal("show unclip", items[2].CallText, "and the next");
        Check.Equal("show clip", items[3].CallText, "the one on the far edge is clipped and ends the walk");
        Check.True(items[4].hidden && !items[4].gameObject.active, "beyond: hidden and switched off");
        Check.True(items[5].hidden && items[5].gameObject.active, "a batched item is only hidden");

        // Scrolled down by 65: items 2 to 5 in view, 0 and 1 hidden again.
        list.ScrollFraction = 65 / list.ScrollableLength;
        SpriteFixtures.Near(new Vector3(0, 65, 0), ListFixtures.Root(list), "the content moved up");
        Check.True(items[0].hidden && items[1].hidden && !items[1].gameObject.active, "the first two hidden");
        Check.True(!items[2].hidden && !items[5].hidden && items[4].gameObject.active, "the rest shown");
        Check.Equal(4, list.shownItems.Count, "four shown");

        // The content root gone: nothing happens.
        Object.DestroyImmediate(list.contentRoot);
        list.UpdateItemVisibility();
        list.ScrollToFraction(0);
        Check.Equal(4, list.shownItems.Count, "nothing changed");
        ListFixtures.Destroy(list);

        // Without culling nothing is shown, hidden or clipped.
        UIScrollingList plain = ListFixtures.List("not culled", l => l.cullAndClip = false);
        TestListItem[] all = ListFixtures.Fill(plain, 6, 40, 30);
        plain.ScrollFraction = 1;
        foreach (TestListItem item in all)
            Check.Equal("", item.CallText, item.name + ": left alone");
        ListFixtures.Destroy(plain);
    }

    [Test]
    public void ItemTextsTakeTheViewportAtEveryRecomputation()
    {
        Camera camera = UIScene.PixelCamera("text list camera");
        TestListItem early = ListFixtures.Item("texts item early");
        early.label = TextFixtures.Bare("early label");
        UIScrollingList list = ListFixtures.List("texts", l => {
            l.transform.position = new Vector3(100, 200, 0);
            l.viewCamera = camera;
            l.initialItems = new[] { early.gameObject };
        });
        TestListItem later = ListFixtures.Item("texts item later");
        later.label = TextFixtures.Bare("later label");
        list.AttachItem(later);
        list.sizesInPixels = true;
        list.viewportSize = new Vector2(60, 80);
        list.RefreshAll();
        SpriteFixtures.Near(new Vector3(70, 240, 0), later.label.ClippingRect.topLeft, "after RefreshAll");
        list.SetViewportSizeInPixels(camera, 20, 40);
        SpriteFixtures.Near(new Vector3(90, 220, 0), early.label.ClippingRect.topLeft, "after a new pixel size");
        SpriteFixtures.Near(new Vector2(60, 80), list.viewportSize, "the configured size kept");
        list.RefreshAll();
        SpriteFixtures.Near(new Vector2(60, 80), list.viewportSizeWorld, "and taken again");

        // Without any camera the sizes stay as given.
        Check.True(Camera.main == null, "the runner has no main camera");
        ExpectLog.Entry(LogSeverity.Error, string.Format(SpriteUIConstants.ListWithoutCameraError, "blind"));
        UIScrollingList blind = ListFixtures.List("blind", l => {
            l.sizesInPixels = true;
            l.viewportSize = new Vector2(30, 40);
        });
        SpriteFixtures.Near(new Vector2(30, 40), blind.viewportSizeWorld, "the size as given");
        ListFixtures.Destroy(blind);
        ListFixtures.Destroy(list);
        ControlFixtures.Destroy(camera, early.label, later.label);
    }

    [Test]
    public void TheFractionMovesTheContentRootByTheScrollableLength()
    {
        // axis, flow, the content root at 0.5 (ten items of 20 on a viewport of 100: 100 to scroll)
        var table = new[] {
            new object[] { UIScrollingList.LIST_AXIS.ALONG_Y, UIScrollingList.FLOW.FORWARD, new Vector3(0, 50, 0) },
            new object[] { UIScrollingList.LIST_AXIS.ALONG_Y, UIScrollingList.FLOW.BACKWARD, new Vector3(0, -50, 0) },
            new object[] { UIScrollingList.LIST_AXIS.ALONG_X, UIScrollingList.FLOW.FORWARD, new Vector3(-50, 0, 0) },
            new object[] { UIScrollingList.LIST_AXIS.ALONG_X, UIScrollingList.FLOW.BACKWARD, new Vector3(50, 0, 0) },
        };
        foreach (object[] row in table)
        {
            string what = row[0] + " " + row[1];
            UIScrollingList list = ListFixtures.List("scrolled", l => {
                l.layoutAxis = (UIScrollingList.LIST_AXIS)row[0];
                l.flow = (UIScrollingList.FLOW)row[1];
            });
            ListFixtures.Fill(list, 10, 20, 20);
            Check.Equal(100f, list.ScrollableLength, what + ": scrollable length");
            list.ScrollToFraction(0);
            SpriteFixtures.Near(Vector3.zero, ListFixtures.Root(list), what + ": at 0 the list's origin");
            list.ScrollFraction = 0.5f;
            SpriteFixtures.Near((Vector3)row[2], ListFixtures.Root(list), what + ": at 0.5");
            list.ScrollFraction = float.NaN;
            Check.Equal(0.5f, list.ScrollFraction, what + ": NaN ignored");
            SpriteFixtures.Near((Vector3)row[2], ListFixtures.Root(list), what + ": not moved by NaN");
            ListFixtures.Destroy(list);
        }

        // More content keeps the offset in local units; content that fits stays at its start.
        UIScrollingList grown = ListFixtures.List("grown");
        ListFixtures.Fill(grown, 10);
        grown.ScrollFraction = 0.5f;
        ListFixtures.Fill(grown, 5);
        Check.Near(0.25, grown.ScrollFraction, 1e-6, "the fraction rescaled");
        SpriteFixtures.Near(new Vector3(0, 50, 0), ListFixtures.Root(grown), "the content where it was");
        ListFixtures.Destroy(grown);
        UIScrollingList shortList = ListFixtures.List("short");
        ListFixtures.Fill(shortList, 3);
        shortList.ScrollFraction = 0.7f;
        SpriteFixtures.Near(Vector3.zero, ListFixtures.Root(shortList), "content shorter than the view stays put");
        ListFixtures.Destroy(shortList);
    }

    [Test]
    public IEnumerator ContentThatShrankPastItsEndEasesBack()
    {
        TestCalls.SetClockStep(0.02);
        Camera camera = UIScene.PixelCamera("ease camera");
        UIManager manager = ControlFixtures.Manager(camera);
        UIScrollingList list = ListFixtures.List("eased", l => {
            l.shiftDuration = 0.2f;
            l.transform.rotation = Quaternion.Euler(0, 0, 30);
        });
        ListFixtures.Fill(list, 10);
        list.ScrollFraction = 1;
        list.DetachItem(9, true, true);
        Check.True(list.endEaseAnim != null, "an end ease runs");
        Check.Equal(1, ListFixtures.LockCount(manager), "input locked while it runs");
        yield return 5;
        float midway = list.ScrollFraction;
        Check.True(midway > 1f && midway < 100f / 80f, "on its way back from 1.25: " + midway);
        yield return 10;
        Check.Equal(1f, list.ScrollFraction, "back at the end");
        SpriteFixtures.Near(new Vector3(0, 80, 0), ListFixtures.Root(list), "the content's end at the viewport's");
        Check.True(list.endEaseAnim == null && list.shiftAnims.Count == 0, "the ease over");
        Check.Equal(0, ListFixtures.LockCount(manager), "input unlocked");
        Check.Near(1, Math.Abs(Quaternion.Dot(Quaternion.Euler(0, 0, 30), list.transform.rotation)), 1e-5,
                   "the list's rotation unchanged");

        // A full layout during the ease completes it.
        list.DetachItem(8, true, true);
        Check.True(list.endEaseAnim != null, "another ease");
        list.LayOut();
        Check.True(list.endEaseAnim == null && list.shiftAnims.Count == 0, "completed by the layout");
        Check.Equal(1f, list.ScrollFraction, "at the end at once");
        Check.Equal(0, ListFixtures.LockCount(manager), "its lock given back");

        // Down to exactly the viewport's length: nothing to scroll, no ease.
        list.DetachItem(7, true, true);
        list.DetachItem(6, true, true);
        list.DetachItem(5, true, true);
        Check.Equal(0f, list.ScrollableLength, "the content as long as the view");
        Check.True(list.endEaseAnim == null, "no ease");
        Check.Equal(0f, list.ScrollFraction, "at the start");
        SpriteFixtures.Near(Vector3.zero, ListFixtures.Root(list), "the content root at the origin");
        ListFixtures.Destroy(list);
        ControlFixtures.Destroy(manager, camera);
    }

    [Test]
    public IEnumerator TheContainerEnablingAndDisabling()
    {
        TestGroup outer = new GameObject("outer").AddComponent(typeof(TestGroup)) as TestGroup;
        TestGroup middle = new GameObject("middle").AddComponent(typeof(TestGroup)) as TestGroup;
        middle.transform.parent = outer.transform;
        UIScrollingList list = ListFixtures.List("contained");
        list.transform.parent = middle.transform;
        TestListItem[] items = ListFixtures.Fill(list, 2);
        Check.False(list.AskToJoinGroup(outer), "a nearer container owns the list");
        Check.True(list.AskToJoinGroup(middle), "the nearest one takes it");
        Check.True(list.Group == (IUIObjectGroup)middle, "its container");
        Check.Equal("+contained item 0 +contained item 1", middle.LogText, "the items registered with it");
        list.Group = outer;
        Check.Equal("+contained item 0 +contained item 1 -contained item 0 -contained item 1", middle.LogText,
                    "the old container lets them go");
        Check.Equal("+contained item 0 +contained item 1", outer.LogText, "the new one takes them");
        TestListItem third = ListFixtures.Item("contained item 2");
        list.AttachItem(third);
        Check.Equal("+contained item 2", outer.log[outer.log.Count - 1], "a new item joins it");

        // Enabling lays the list out again; disabling stops its tweens.
        list.gameObject.active = false;
        list.gameObject.active = true;
        Check.Equal(2, items[0].measured, "measured again when enabled");
        TweenPosition.Do(list.gameObject, KitAnimation.VALUE_MODE.Absolute, new Vector3(500, 0, 0),
                         KitAnimation.GetEasingFunction(KitAnimation.EASE_CURVE.Linear), 10f, 0f, null, null);
        yield return 2;
        list.gameObject.active = false;
        Vector3 at = list.transform.position;
        list.gameObject.active = true;
        yield return 2;
        SpriteFixtures.Near(at, list.transform.position, "the tween stopped");
        ListFixtures.Destroy(list);
        ControlFixtures.Destroy(outer);
    }

    [Test]
    public IEnumerator ADisabledListIsForgottenByTheManager()
    {
        Camera camera = UIScene.PixelCamera("forget camera");
        UIManager manager = ControlFixtures.Manager(camera);
        UIScrollingList list = ListFixtures.List("forgotten", l => {
            l.transform.position = new Vector3(160, 240, 0);
            l.releasePointersOnDisable = true;
        });
        var box = (BoxCollider)list.collider;
        SpriteFixtures.Near(new Vector3(100, 100, 0.001f), box.size, "the list's own box");
        SpriteFixtures.Near(new Vector3(0, 0, 0.01f), box.center, "just behind it");
        Check.True(box.isTrigger, "a trigger");
        Check.Equal(manager.tapMoveLimit, list.tapSlop, "the manager's tap limit");
        Check.True(list.viewCamera == camera, "the manager's camera");
        var heard = new List<string>();
        list.AddPointerListener((ref POINTER_INFO p) => heard.Add(p.eventKind.ToString()));
        yield return 1;
        UIScene.Touch(0, TouchPhase.Began, 160, 240);
        yield return 1;
        POINTER_INFO held;
        Check.True(manager.FindPointerOf(list, out held), "the finger holds the list");
        Check.Equal("Press", string.Join(" ", heard.ToArray()), "its listener heard the press");
        list.gameObject.active = false;
        Check.False(manager.FindPointerOf(list, out held), "let go when it is disabled");
        UIScene.Touch(0, TouchPhase.Ended, 160, 240);
        yield return 1;
        ListFixtures.Destroy(list);
        ControlFixtures.Destroy(manager, camera);

        UIScrollingList alone = ListFixtures.List("without a manager");
        Check.True(float.IsNaN(alone.tapSlop), "without a manager every release may be a tap");
        ListFixtures.Destroy(alone);
    }

    [Test]
    public void SpawningAndWhatIsNoItem()
    {
        Camera camera = UIScene.PixelCamera("spawn camera");
        UIScrollingList list = ListFixtures.List("spawner", l => l.viewCamera = camera);
        var plain = new GameObject("plain object");
        ExpectLog.Entry(LogSeverity.Warning, SpriteUIConstants.ListNotAnItemOpening + "plain object" +
                                                 SpriteUIConstants.ListNotAnItemMiddle + "spawner" +
                                                 SpriteUIConstants.ListNotAnItemEnding);
        list.AttachItem(plain);
        Check.Equal(0, list.ItemCount, "nothing attached");
        Check.True(list.SpawnItemAt(plain, 0) == null, "no item from a plain prefab");

        TestListItem prefab = ListFixtures.Item("prefab item");
        var spawned = (TestListItem)list.SpawnItem(prefab.gameObject, "made");
        Check.True(spawned != null && spawned != prefab, "a clone");
        Check.True(spawned.viewCamera == camera, "the clone starts with the list's camera");
        Check.Equal("made", spawned.caption, "with its label");

        // A batcher takes the sprites of a composite item, which is then only hidden.
        SpriteBatcher batcher = BatcherFixtures.NewBatcher("list batcher", Vector3.zero,
                                                           BatcherFixtures.NewMaterial("list atlas"));
        UIScrollingList batched = ListFixtures.List("batched list", l => l.spriteBatcher = batcher);
        TestListItem composite = ListFixtures.Item("composite item");
        composite.composite = true;
        composite.batched = true;
        PlainSprite part = SpriteFixtures.NewSprite("composite part", 4, 4);
        part.transform.parent = composite.transform;
        // Six items of 30 fill the viewport; the spawned one lands below it.
        TestListItem[] above = ListFixtures.Fill(batched, 6, 40, 30);
        var copy = (TestListItem)batched.SpawnItem(composite.gameObject);
        var copiedPart = (PlainSprite)copy.gameObject.GetComponentsInChildren(typeof(PlainSprite))[0];
        Check.True(copiedPart.batcher == batcher && copiedPart.RegisteredWithBatcher, "the clone's sprite in the batcher");
        Check.True(copy.hidden && copy.gameObject.active, "out of view: hidden, not switched off");
        Check.True(above[5].hidden && !above[5].gameObject.active, "an item not batched is switched off");

        // Initial prefabs: an entry without one takes the first entry's.
        UIScrollingList initial = ListFixtures.List("initial", l => {
            l.initialPrefabs = new[] {
                new ListPrefabEntry { prefab = prefab.gameObject, label = "one" },
                new ListPrefabEntry { prefab = null, label = "two" },
                new ListPrefabEntry { prefab = prefab.gameObject, label = "" },
            };
        });
        Check.Equal(3, initial.ItemCount, "three spawned");
        Check.Equal("one|two|", ((TestListItem)initial.ItemAt(0)).caption + "|" +
                                     ((TestListItem)initial.ItemAt(1)).caption + "|" +
                                     ((TestListItem)initial.ItemAt(2)).caption, "their labels (an empty one: none)");

        // An item attached to an inactive list goes inactive with it.
        list.gameObject.active = false;
        TestListItem asleep = ListFixtures.Item("asleep item");
        list.AttachItem(asleep);
        Check.False(asleep.gameObject.active, "switched off with its list");
        ListFixtures.Destroy(list);
        ListFixtures.Destroy(batched);
        ListFixtures.Destroy(initial);
        ControlFixtures.Destroy(camera, prefab, composite, batcher);
        Object.DestroyImmediate(plain);
    }

    [Test]
    public void AsAUIObjectTheListIsEnabledButNeverDragged()
    {
        UIScrollingList list = ListFixtures.List("ui object");
        TestListItem[] items = ListFixtures.Fill(list, 2);
        list.InputEnabled = false;
        Check.False(items[0].enabledFlag || items[1].enabledFlag, "the items disabled with it");
        list.InputEnabled = true;
        Check.True(items[0].enabledFlag && items[1].enabledFlag, "and enabled");
        var pointer = new POINTER_INFO();
        Check.True(ReferenceEquals(list.ResolveReceiver(ref pointer), list), "it receives its own pointers");
        Check.False(list.TakeKeyFocus(), "no key focus");
        list.ReleasePointersWhenOff = true;
        list.CanDrag = true;
        list.ReturnEasing = 3;
        Check.False(list.ReleasePointersWhenOff || list.CanDrag || list.DragActive, "setters ignored");
        Check.Equal(-1, list.ReturnEasing, "no cancel easing");
        int drops = 0;
        UIDragDropDelegate counter = p => ++drops;
        list.AddDragListener(counter);
        list.HandleDragEvent(new KitDragDropParams());
        list.RemoveDragListener(counter);
        list.HandleDragEvent(new KitDragDropParams());
        Check.Equal(1, drops, "the drag entry tells its listeners only");
        UIScrollingList made = UIScrollingList.Create("made list", new Vector3(1, 2, 3));
        SpriteFixtures.Near(new Vector3(1, 2, 3), made.transform.position, "made where asked");
        Check.True(made.contentRoot != null, "awake at once");
        ListFixtures.Destroy(list);
        ListFixtures.Destroy(made);
    }
}
