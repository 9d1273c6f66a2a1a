using System;
using System.Collections;
using System.Collections.Generic;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// A container that only writes down what joins and leaves it: "+m"/"-m" for
// members, "+a"/"-a" for animated objects, each with the object's name.
internal class GroupLog : IUIObjectGroup
{
    public readonly List<string> log = new List<string>();

    public void AddMember(GameObject obj)
    {
        log.Add("+m " + obj.name);
    }

    public void RemoveMember(GameObject obj)
    {
        log.Add("-m " + obj.name);
    }

    public void AddAnimated(GameObject obj)
    {
        log.Add("+a " + obj.name);
    }

    public void RemoveAnimated(GameObject obj)
    {
        log.Add("-a " + obj.name);
    }

    public string Text
    {
        get { return string.Join(", ", log.ToArray()); }
    }
}

internal static class ItemGroupFixtures
{
    // An item not started yet, at the origin.
    public static UIListItemGroup Item(string name)
    {
        return (UIListItemGroup)new GameObject(name).AddComponent(typeof(UIListItemGroup));
    }

    // A child of `parent` at that local position.
    public static T Under<T>(Component parent, T child, float x, float y) where T : Component
    {
        child.transform.parent = parent.transform;
        child.transform.localPosition = new Vector3(x, y, 0);
        return child;
    }
}

// The list item made of the sprites, controls and texts below it.
public class ListItemGroupTests
{
    [Test]
    public void ExtentsAlwaysHoldTheOriginAndFollowTheChildren()
    {
        // A sprite right of and below the origin: the upper left stays at the origin.
        UIListItemGroup item = ItemGroupFixtures.Item("lower right");
        ItemGroupFixtures.Under(item, SpriteFixtures.NewSprite("lower right sprite", 20, 10), 30, -20);
        item.ComputeOuterBounds();
        SpriteFixtures.Near(Vector2.zero, item.UpperLeftBound, "upper left at the origin");
        SpriteFixtures.Near(new Vector2(40, -25), item.LowerRightBound, "lower right at the sprite's corner");

        UIListItemGroup empty = ItemGroupFixtures.Item("empty");
        empty.ComputeOuterBounds();
        SpriteFixtures.Near(Vector2.zero, empty.UpperLeftBound, "no children: upper left");
        SpriteFixtures.Near(Vector2.zero, empty.LowerRightBound, "no children: lower right");

        // A child turned a quarter: its corners go through the matrices.
        UIListItemGroup turned = ItemGroupFixtures.Item("turned");
        PlainSprite quarter = ItemGroupFixtures.Under(turned, SpriteFixtures.NewSprite("turned sprite", 20, 10), 0, 0);
        quarter.transform.localRotation = Quaternion.Euler(0, 0, 90);
        turned.ComputeOuterBounds();
        SpriteFixtures.Near(new Vector2(-5, 0), turned.UpperLeftBound, "turned: upper left");
        SpriteFixtures.Near(new Vector2(5, 0), turned.LowerRightBound, "turned: lower right");
        ControlFixtures.Destroy(item, empty, turned);
    }

    [Test]
    public void ChildrenJoinTheItemUnlessANearerContainerOwnsThem()
    {
        var outer = new GroupLog();
        UIListItemGroup item = ItemGroupFixtures.Item("finder");
        PlainSprite plain = ItemGroupFixtures.Under(item, SpriteFixtures.NewSprite("plain", 10, 10), 0, 0);
        TestSpriteControl own = ItemGroupFixtures.Under(item, ControlFixtures.Sprite("own button", 10, 10), 0, -20);
        var panel = (TestGroup)ItemGroupFixtures.Under(item, new GameObject("nearer").AddComponent(typeof(TestGroup)), 0, 0);
        TestSpriteControl far = ItemGroupFixtures.Under(panel, ControlFixtures.Sprite("far button", 10, 10), 0, -40);
        far.AskToJoinGroup(panel);
        SpriteText free = ItemGroupFixtures.Under(item, TextFixtures.Bare("free text"), 0, 0);
        TestComposedControl composed = ItemGroupFixtures.Under(item, ControlFixtures.Composed("composed"), 0, 0);
        item.Group = outer;
        item.Start();
        Check.True(composed.Group == (IUIObjectGroup)item && outer.log.Contains("+a composed"),
                   "a control without a sprite joins too, animated by the item's container");
        Check.True(item.childSprites.Contains(plain) && item.childSprites.Contains(own), "its own sprites listed");
        Check.False(item.childSprites.Contains(far), "a nearer container's button is not");
        Check.True(far.Group == (IUIObjectGroup)panel, "and keeps its container");
        Check.True(own.Group == (IUIObjectGroup)item, "the item contains its own button");
        Check.True(item.childTexts.Contains(free), "the free text listed");
        Check.True(outer.log.Contains("+a far button") && outer.log.Contains("+a own button") &&
                   outer.log.Contains("+a plain") && outer.log.Contains("+a free text") && outer.log.Contains("+a finder"),
                   "every object animated by the item's container: " + outer.Text);
        Check.True(ReferenceEquals(plain, item.GetChildSprite("plain")) && item.GetChildSprite("none") == null,
                   "sprites by name");
        Check.True(ReferenceEquals(free, item.GetChildText("free text")), "texts by name");

        // Members joining and leaving; a new container takes the children over.
        outer.log.Clear();
        TestSpriteControl later = ControlFixtures.Sprite("later button", 10, 10);
        item.MakeChild(later.gameObject);
        Check.True(later.transform.parent == item.transform && later.Group == (IUIObjectGroup)item, "made a child");
        Check.Equal("+a later button", outer.Text, "animated by the item's container");
        item.RemoveMember(later.gameObject);
        Check.True(later.Group == null && !item.childSprites.Contains(later), "and let go");
        Check.Equal("+a later button, -a later button", outer.Text, "no longer animated");
        var next = new GroupLog();
        outer.log.Clear();
        item.Group = next;
        Check.True(outer.log.Contains("-a plain") && outer.log.Contains("-a free text"), "the old container lets go");
        Check.True(next.log.Contains("+a plain") && next.log.Contains("+a free text"), "the new one takes over");
        ControlFixtures.Destroy(item, later);
    }

    [Test]
    public void ClippingHidingAndTheCameraReachEveryChild()
    {
        Camera camera = UIScene.PixelCamera("item camera");
        UIManager manager = ControlFixtures.Manager(camera);
        UIListItemGroup item = ItemGroupFixtures.Item("clipped item");
        PlainSprite sprite = ItemGroupFixtures.Under(item, SpriteFixtures.NewSprite("clipped sprite", 10, 10), 0, 0);
        SpriteText free = ItemGroupFixtures.Under(item, TextFixtures.Bare("clipped text"), 0, 0);
        SpriteText kept = ItemGroupFixtures.Under(item, TextFixtures.Bare("kept text"), 0, 0);
        item.Start();
        item.Caption = "label";
        SpriteText label = item.TextComponent;
        Check.True(label != null, "a label made");
        var rect = new Rect3D();
        rect.FromPoints(new Vector3(-2, 2, 0), new Vector3(2, 2, 0), new Vector3(-2, -2, 0));
        item.ClippingRect = rect;
        Check.True(item.Clipped && sprite.Clipped && free.Clipped && label.Clipped, "everything clipped");
        item.Clipped = true;
        Check.True(item.Clipped && sprite.Clipped && free.Clipped && label.Clipped, "clipping again changes nothing");
        item.Unclip();
        Check.False(item.Clipped || sprite.Clipped || free.Clipped || label.Clipped, "all unclipped");
        item.Clipped = true;
        Check.True(sprite.Clipped && free.Clipped, "clipped again to the stored rectangle");

        item.SetHidden(true);
        Check.True(sprite.Hidden && free.Hidden && label.Hidden, "all hidden");
        item.SetHidden(false);
        Check.False(sprite.Hidden || free.Hidden || label.Hidden, "all shown");
        Camera other = UIScene.PixelCamera("other item camera");
        item.RenderCamera = other;
        Check.True(sprite.renderCamera == other && free.renderCamera == other && label.renderCamera == other,
                   "the camera handed on");

        // A child destroyed without leaving is skipped.
        Object.DestroyImmediate(free.gameObject);
        item.SetHidden(true);
        Check.True(item.childTexts.Count == 1 && ReferenceEquals(kept, item.childTexts[0]), "dropped from the item");
        Check.True(kept.textMesh != null && label.textMesh != null, "the texts hold meshes");
        item.DeleteParts();
        Check.True(sprite.destroyed, "the sprites let their meshes go");
        Check.True(kept.textMesh == null, "so do the free texts");
        Check.True(label.textMesh != null, "the label keeps its mesh");
        ControlFixtures.Destroy(item, manager, camera, other);
    }

    [Test]
    public void AWrappingLabelLaysTheListOutAgain()
    {
        Camera camera = UIScene.PixelCamera("wrap camera");
        UIManager manager = ControlFixtures.Manager(camera);
        UIScrollingList list = ListFixtures.List("wrapping list");
        TestListItem[] others = ListFixtures.Fill(list, 2);
        UIListItemGroup item = ItemGroupFixtures.Item("wrapping item");
        ItemGroupFixtures.Under(item, SpriteFixtures.NewSprite("wrapping sprite", 40, 20), 0, 0);
        list.AttachItem(item);
        item.Caption = "one";
        others[1].transform.localPosition = new Vector3(0, 500, 0);
        item.Caption = "two";
        Check.Equal(500f, ListFixtures.At(others[1]).y, "a label that does not wrap: no new layout");
        item.TextComponent.wrapWidth = 100;
        item.Caption = "three";
        Check.Equal(20f, ListFixtures.At(others[1]).y, "a wrapping one: laid out again");
        ListFixtures.Destroy(list);
        ControlFixtures.Destroy(manager, camera);
    }

    [Test]
    public void DragsOnTheItemScrollTheListAndTapsOnAChildAreReported()
    {
        Camera camera = UIScene.PixelCamera("item pointer camera");
        UIScrollingList list = MotionFixtures.Column("item list");
        UIListItemGroup item = ItemGroupFixtures.Item("pointed item");
        TestSpriteControl button = ItemGroupFixtures.Under(item, ControlFixtures.Sprite("item button", 10, 10), 0, 0);
        list.AttachItem(item);
        list.ScrollToFraction(0.5f);
        Vector3 start = ListFixtures.Root(list);
        var finger = new ListFinger(camera, list);
        finger.receiver = item;
        finger.fromControl = true;
        finger.target = button;

        // Within the slop a tap on the child control is reported.
        finger.Press(new Vector3(160, 240, 0));
        finger.MoveBy(0, 5);
        finger.Lift(POINTER_INFO.EVENT.Tap);
        Check.True(ReferenceEquals(list.LastClicked, button), "the child control reported chosen");
        SpriteFixtures.Near(start, ListFixtures.Root(list), "not scrolled within the slop");

        // Beyond it the tap becomes a release: the list scrolls, nothing is chosen.
        list.ReportItemChosen(null);
        finger.Press(new Vector3(160, 240, 0));
        finger.MoveBy(0, 20);
        finger.Lift(POINTER_INFO.EVENT.Tap);
        Check.True(list.LastClicked == null, "nothing chosen");
        SpriteFixtures.Near(start + new Vector3(0, 20, 0), ListFixtures.Root(list), "scrolled by the drag");

        // A disabled item still scrolls its list, by drag and by wheel, and
        // passes the events on to its container.
        var holder = (TestGroup)new GameObject("item holder").AddComponent(typeof(TestGroup));
        item.Group = holder;
        item.InputEnabled = false;
        list.ScrollToFraction(0.5f);
        finger.Press(new Vector3(160, 240, 0));
        finger.MoveBy(0, 20);
        finger.Lift(POINTER_INFO.EVENT.Tap);
        SpriteFixtures.Near(start + new Vector3(0, 20, 0), ListFixtures.Root(list), "a disabled item scrolls by drag");
        Check.True(list.LastClicked == null, "and reports nothing");
        Check.Equal("Press Drag Tap", holder.EventText, "its container hears the events as they came");
        Check.True(holder.pointers.TrueForAll(p => p.fromControl), "marked as passed on");
        list.wheelSpeed = 10;
        finger.Wheel(1);
        SpriteFixtures.Near(start + new Vector3(0, 10, 0), ListFixtures.Root(list), "and by wheel");
        finger.kind = POINTER_INFO.DEVICE.RAY;
        finger.Wheel(1);
        SpriteFixtures.Near(start + new Vector3(0, 10, 0), ListFixtures.Root(list), "but not from the ray pointer");
        ListFixtures.Destroy(list);
        ControlFixtures.Destroy(holder, camera);
    }
}

// The push buttons that are list items.
public class ListButtonTests
{
    private const int Idle = (int)UIPushButton.BUTTON_STATE.IDLE;
    private const int Hover = (int)UIPushButton.BUTTON_STATE.HOVER;
    private const int Pressed = (int)UIPushButton.BUTTON_STATE.PRESSED;

    // A choice button at the end of a column of ten test items, and a
    // finger that hands its records to the button.
    private static UIListChoiceButton InList<T>(Camera camera, string name, out UIScrollingList list,
                                                out ListFinger finger, Action<T> setup = null) where T : UIListChoiceButton
    {
        list = MotionFixtures.Column(name + " list");
        T button = ButtonFixtures.Button<T>(name, setup);
        list.AttachItem(button);
        list.ScrollToFraction(0.5f);
        finger = new ListFinger(camera, list);
        finger.receiver = button;
        return button;
    }

    [Test]
    public void TheSelectionShowsAsPressed()
    {
        Camera camera = UIScene.PixelCamera("choice camera");
        UIScrollingList list;
        ListFinger finger;
        UIListChoiceButton button = InList<UIListChoiceButton>(camera, "choice", out list, out finger);
        Check.False(button.IsComposite, "a single control");
        finger.Press(new Vector3(160, 240, 0));
        Check.Equal(Idle, button.CurrentState, "a press shows nothing yet");
        finger.MoveBy(0, 3);
        Check.Equal(Idle, button.CurrentState, "nor a drag within the slop");
        finger.Lift(POINTER_INFO.EVENT.Tap);
        Check.True(ReferenceEquals(list.ChosenItem, button) && button.Chosen, "chosen through the list");
        Check.True(ReferenceEquals(list.LastClicked, button), "and reported");
        Check.Equal(Pressed, button.CurrentState, "the selection shows pressed");

        // A selected item ignores hovering and leaving; a release or a drag keeps it pressed.
        Vector3 root = ListFixtures.Root(list);
        foreach (POINTER_INFO.EVENT kind in new[] { POINTER_INFO.EVENT.Move, POINTER_INFO.EVENT.MoveOutside })
        {
            POINTER_INFO p = finger.Record(kind, new Vector3(160, 240, 0), false);
            button.HandlePointer(p);
            Check.Equal(Pressed, button.CurrentState, kind + ": still pressed");
        }
        finger.Press(new Vector3(160, 240, 0));
        finger.MoveBy(0, 20);
        finger.Lift();
        Check.Equal(Pressed, button.CurrentState, "a drag and a release keep it pressed");
        SpriteFixtures.Near(root + new Vector3(0, 20, 0), ListFixtures.Root(list), "the drag scrolled the list");

        // Not chosen any more: the list's choice elsewhere.
        list.ChooseAt(0);
        Check.Equal(Idle, button.CurrentState, "let go");

        // A release beyond the slop is no tap even when reported as one; back within it, it is again.
        finger.Press(new Vector3(160, 240, 0));
        finger.MoveBy(0, 20);
        finger.Lift(POINTER_INFO.EVENT.Tap);
        Check.False(button.Chosen, "not chosen after a drag");
        finger.Press(new Vector3(160, 240, 0));
        finger.MoveBy(0, 20);
        finger.MoveBy(0, -18);
        finger.Lift(POINTER_INFO.EVENT.Tap);
        Check.True(button.Chosen, "chosen after coming back within the slop");
        ListFixtures.Destroy(list);

        // Without suppressPressedLook a press shows at once.
        UIListChoiceButton shown = InList<UIListChoiceButton>(camera, "shown", out list, out finger,
                                                              b => b.suppressPressedLook = false);
        finger.Press(new Vector3(160, 240, 0));
        Check.Equal(Pressed, shown.CurrentState, "pressed at once");
        ListFixtures.Destroy(list);
        ControlFixtures.Destroy(camera);
    }

    [Test]
    public void ADisabledItemStillScrollsItsList()
    {
        Camera camera = UIScene.PixelCamera("disabled choice camera");
        UIScrollingList list;
        ListFinger finger;
        UIListChoiceButton button = InList<UIListChoiceButton>(camera, "disabled choice", out list, out finger);
        button.InputEnabled = false;
        int state = button.CurrentState;
        Vector3 root = ListFixtures.Root(list);
        finger.Press(new Vector3(160, 240, 0));
        POINTER_INFO drag = finger.Record(POINTER_INFO.EVENT.Drag, new Vector3(160, 260, 0), true);
        drag.stillTap = false;
        button.HandlePointer(drag);
        finger.Lift(POINTER_INFO.EVENT.Tap);
        SpriteFixtures.Near(root + new Vector3(0, 20, 0), ListFixtures.Root(list), "scrolled by the drag");
        Check.False(button.Chosen, "nothing chosen");
        Check.Equal(state, button.CurrentState, "no state change");
        list.wheelSpeed = 10;
        root = ListFixtures.Root(list);
        finger.Wheel(1);
        SpriteFixtures.Near(root + new Vector3(0, -10, 0), ListFixtures.Root(list), "scrolled by the wheel");
        finger.kind = POINTER_INFO.DEVICE.RAY;
        finger.Wheel(1);
        SpriteFixtures.Near(root + new Vector3(0, -10, 0), ListFixtures.Root(list), "not by the ray pointer's wheel");
        button.InputEnabled = true;
        finger.Wheel(1);
        SpriteFixtures.Near(root + new Vector3(0, -10, 0), ListFixtures.Root(list), "nor when enabled");
        ListFixtures.Destroy(list);
        ControlFixtures.Destroy(camera);
    }

    [Test]
    public void TheBoxIsCutWithTheSprite()
    {
        // A designer's box of 2 x 2: cut to the visible quarter, then restored thin.
        UIListChoiceButton button = ButtonFixtures.Button<UIListChoiceButton>("trimmed choice");
        var box = (BoxCollider)button.collider;
        // side, size, centre
        var table = new[] {
            new object[] { "right", new Vector3(0.5f, 2, 1), new Vector3(-0.75f, 0, 0) },
            new object[] { "left", new Vector3(0.5f, 2, 1), new Vector3(0.75f, 0, 0) },
            new object[] { "top", new Vector3(2, 0.5f, 1), new Vector3(0, -0.75f, 0) },
            new object[] { "bottom", new Vector3(2, 0.5f, 1), new Vector3(0, 0.75f, 0) },
        };
        foreach (object[] row in table)
        {
            string side = (string)row[0];
            if (side == "right")
                button.TrimRight(0.25f);
            else if (side == "left")
                button.TrimLeft(0.25f);
            else if (side == "top")
                button.TrimTop(0.25f);
            else
                button.TrimBottom(0.25f);
            // The depth stays as it was (the designer's 1, then 0.001).
            SpriteFixtures.Near((Vector3)row[1], new Vector3(box.size.x, box.size.y, 1), side + ": size");
            SpriteFixtures.Near((Vector3)row[2], box.center, side + ": centre");
            button.ClearTrim();
            SpriteFixtures.Near(new Vector3(2, 2, 0.001f), box.size, side + ": restored, thin");
            SpriteFixtures.Near(Vector3.zero, box.center, side + ": the recorded centre");
        }

        // Without a designer's box the box follows the trimmed sprite.
        var owner = new GameObject("fitted choice");
        owner.active = false;
        var fitted = (UIListChoiceButton)owner.AddComponent(typeof(UIListChoiceButton));
        fitted.width = 2f;
        fitted.height = 2f;
        owner.active = true;
        fitted.Start();
        var fittedBox = (BoxCollider)fitted.collider;
        fitted.TrimRight(0.5f);
        Check.Near(1, fittedBox.size.x, 1e-5, "half as wide");
        fitted.ClearTrim();
        Check.Near(2, fittedBox.size.x, 1e-5, "whole again");
        ControlFixtures.Destroy(button, fitted);
    }

    [Test]
    public void AnActionButtonReportsAndNeverStaysPressed()
    {
        Camera camera = UIScene.PixelCamera("action camera");
        UIScrollingList list;
        ListFinger finger;
        UIListChoiceButton action = InList<UIListActionButton>(camera, "action", out list, out finger);
        finger.Press(new Vector3(160, 240, 0));
        Check.Equal(Pressed, action.CurrentState, "pressed while down");
        finger.Lift(POINTER_INFO.EVENT.Tap);
        Check.True(ReferenceEquals(list.LastClicked, action), "reported chosen");
        Check.True(list.ChosenItem == null && !action.Chosen, "not selected");
        Check.Equal(Idle, action.CurrentState, "back to idle under a finger");
        ListFixtures.Destroy(list);

        UIListActionButton alone = ButtonFixtures.Button<UIListActionButton>("action alone");
        alone.HandlePointer(ButtonFixtures.Pointer(POINTER_INFO.EVENT.Press, POINTER_INFO.DEVICE.MOUSE, true));
        alone.HandlePointer(ButtonFixtures.Pointer(POINTER_INFO.EVENT.Tap, POINTER_INFO.DEVICE.MOUSE, true));
        Check.Equal(Hover, alone.CurrentState, "hovering under a mouse over it");
        ControlFixtures.Destroy(alone, camera);
    }

    [Test]
    public void HidingTheLabelAndALabelThatWraps()
    {
        Camera camera = UIScene.PixelCamera("label choice camera");
        UIManager manager = ControlFixtures.Manager(camera);
        PlainSprite layer = SpriteFixtures.NewSprite("choice layer", 2, 2);
        UIScrollingList list = ListFixtures.List("label list");
        TestListItem[] others = ListFixtures.Fill(list, 2);
        UIListChoiceButton button = ButtonFixtures.Button<UIListChoiceButton>("labelled choice",
                                                                              b => b.layerSprites = new SpriteRoot[] { layer });
        list.AttachItem(button);
        button.Caption = "one";
        SpriteText label = button.TextComponent;
        button.SetHidden(true);
        Check.True(button.Hidden && layer.Hidden, "the button and its layer hidden");
        Check.False(label.gameObject.active, "the label switched off");
        button.SetHidden(false);
        Check.True(!button.Hidden && label.gameObject.active, "shown again");

        // A wrapping label lays the list out again.
        others[1].transform.localPosition = new Vector3(0, 500, 0);
        button.Caption = "two";
        Check.Equal(500f, ListFixtures.At(others[1]).y, "a label that does not wrap: no new layout");
        label.wrapWidth = 50;
        button.Caption = "three";
        Check.Equal(20f, ListFixtures.At(others[1]).y, "a wrapping one: laid out again");

        // A text below an item without a label becomes its label.
        UIListChoiceButton bare = ButtonFixtures.Button<UIListChoiceButton>("bare choice");
        bare.gameObject.layer = 5;
        SpriteText below = ItemGroupFixtures.Under(bare, TextFixtures.Bare("found text"), 0, 0);
        bare.FindTextObject();
        Check.True(ReferenceEquals(below, bare.TextComponent), "found");
        Check.True(ReferenceEquals(bare, below.OwnerControl) && below.gameObject.layer == 5, "owned, on the item's layer");
        ListFixtures.Destroy(list);
        ControlFixtures.Destroy(bare, layer, manager, camera);
    }

    [Test]
    public void CopyingTakesTheListAndTheBox()
    {
        UIScrollingList list = ListFixtures.List("copy list");
        UIListChoiceButton from = ButtonFixtures.Button<UIListChoiceButton>("copy source");
        list.AttachItem(from);
        var owner = new GameObject("copy target");
        owner.active = false;
        var to = (UIListChoiceButton)owner.AddComponent(typeof(UIListChoiceButton));
        to.width = 4f;
        to.height = 4f;
        owner.active = true;
        to.Start();
        to.ComputeOuterBounds();
        SpriteFixtures.Near(new Vector2(-2, 2), to.fullColliderUpperLeft, "an automatic box follows the extents");
        to.CopyControl(from, ControlCopyMask.Options);
        Check.True(to.OwnerList == list, "the list copied with the settings");
        SpriteFixtures.Near(new Vector2(-2, 2), to.fullColliderUpperLeft, "the box not yet");
        to.CopyControl(from, ControlCopyMask.Looks);
        Check.True(to.keepOwnCollider, "the designer's box flag copied with the looks");
        SpriteFixtures.Near(new Vector2(-1, 1), to.fullColliderUpperLeft, "and its extent");
        SpriteFixtures.Near(new Vector2(1, -1), to.fullColliderLowerRight, "both corners");
        ListFixtures.Destroy(list);
        ControlFixtures.Destroy(to);
    }

    [Test]
    public void EnablingShowsTheSelection()
    {
        Camera camera = UIScene.PixelCamera("enable camera");
        UIScrollingList list;
        ListFinger finger;
        UIListChoiceButton button = InList<UIListChoiceButton>(camera, "enabled choice", out list, out finger);
        // In view: the list switches off the items it hides.
        list.ScrollToFraction(1f);
        Check.True(button.gameObject.active, "shown by the list");
        // Every way into pressed or idle has a transition to play.
        foreach (int s in new[] { Pressed, Idle })
            foreach (KitTransition t in button.stateTransitions[s].memberTransitions)
                ButtonFixtures.Timed(t);
        button.Chosen = true;
        button.gameObject.active = false;
        Check.Equal(Pressed, button.CurrentState, "kept while disabled");
        Check.True(button.lastTransition == null, "the selection's transition ended by the disable");
        button.gameObject.active = true;
        Check.Equal(Pressed, button.CurrentState, "a selected item shows pressed");
        Check.True(button.lastTransition != null && button.lastTransition.IsRunning &&
                   Array.IndexOf(button.stateTransitions[Pressed].memberTransitions, button.lastTransition) >= 0,
                   "with its transition");
        button.Chosen = false;
        button.gameObject.active = false;
        button.gameObject.active = true;
        Check.Equal(Idle, button.CurrentState, "an unselected one idle");
        Check.True(button.lastTransition == null &&
                   Array.TrueForAll(button.stateTransitions[Idle].memberTransitions, t => !t.IsRunning),
                   "without one");
        ListFixtures.Destroy(list);

        // A change waiting on the press transition takes effect when the
        // disable stops it; the item keeps the state it had.
        UIListChoiceButton waiting = ButtonFixtures.Button<UIListChoiceButton>("waiting choice",
                                                                               b => b.awaitPressTransition = true);
        ButtonFixtures.Timed(waiting.stateTransitions[Pressed].memberTransitions[0]);
        waiting.EnterState(Pressed);
        waiting.EnterState(Idle);
        Check.True(waiting.stateChangeQueued, "the change waits");
        waiting.gameObject.active = false;
        Check.Equal(Pressed, waiting.CurrentState, "still pressed after the disable");
        ControlFixtures.Destroy(waiting);
        ControlFixtures.Destroy(camera);
    }
}

// The builder's "ui-list-items" scene (Tools/velto-data/RunnerScenes.cpp)
// loaded as a level: five choice buttons and three item groups read back,
// laid out, and a finger's tap on the fourth item reported through the UI
// manager.
public class ListItemsSceneLevel
{
    [Test]
    public IEnumerator TheBuiltListLaysOutItsItemsAndReportsATap()
    {
        TestCalls.SetClockStep(0.02);
        Application.LoadLevel("ui-list-items");
        yield return 2;
        var list = (UIScrollingList)GameObject.Find("List").GetComponent(typeof(UIScrollingList));
        Check.Equal(8, list.ItemCount, "eight items");
        for (int i = 0; i < 8; ++i)
        {
            var item = (Component)list.ItemAt(i);
            string expected = i < 5 ? "Choice " + i : "Group " + (i - 5);
            Check.Equal(expected, item.name, "item " + i);
            Check.Near(200 - 20 - 40 * i, item.transform.localPosition.y, 1e-3, expected + ": stacked");
        }
        var group = (UIListItemGroup)list.ItemAt(5);
        Check.Equal(2, group.childSprites.Count, "a group's sprite and button");
        Check.Equal(1, group.childTexts.Count, "and its text");
        var button = group.GetChildSprite("Group 0 Button") as UIPushButton;
        Check.True(button != null && button.Group == (IUIObjectGroup)group, "the group contains its button");

        int heard = 0;
        list.AddChangeListener(o => ++heard);
        var log = (ListNotifyLog)GameObject.Find("List Notify").GetComponent(typeof(ListNotifyLog));
        // The fourth item's centre: y 240 + 60.
        UIScene.Touch(0, TouchPhase.Began, 160, 300);
        yield return 1;
        UIScene.Touch(0, TouchPhase.Ended, 160, 300);
        yield return 1;
        Check.True(ReferenceEquals(list.LastClicked, list.ItemAt(3)), "the fourth item reported");
        Check.True(ReferenceEquals(list.ChosenItem, list.ItemAt(3)), "and chosen");
        Check.Equal(1, heard, "the change listener told once");
        Check.Equal((int)UIPushButton.BUTTON_STATE.PRESSED, ((UIListChoiceButton)list.ItemAt(3)).CurrentState,
                    "shown pressed");
        yield return 1;
        Check.Equal(1, log.hits, "the notify method called");
    }
}
