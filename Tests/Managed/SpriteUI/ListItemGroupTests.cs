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
        item.Group = outer;
        item.Start();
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
        Check.Equal(0, item.childTexts.Count, "dropped from the item");
        item.DeleteParts();
        Check.True(sprite.destroyed, "the sprites let their meshes go");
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

        // A disabled item still scrolls its list, by drag and by wheel.
        item.InputEnabled = false;
        list.ScrollToFraction(0.5f);
        finger.Press(new Vector3(160, 240, 0));
        finger.MoveBy(0, 20);
        finger.Lift(POINTER_INFO.EVENT.Tap);
        SpriteFixtures.Near(start + new Vector3(0, 20, 0), ListFixtures.Root(list), "a disabled item scrolls by drag");
        Check.True(list.LastClicked == null, "and reports nothing");
        list.wheelSpeed = 10;
        finger.Wheel(1);
        SpriteFixtures.Near(start + new Vector3(0, 10, 0), ListFixtures.Root(list), "and by wheel");
        finger.kind = POINTER_INFO.DEVICE.RAY;
        finger.Wheel(1);
        SpriteFixtures.Near(start + new Vector3(0, 10, 0), ListFixtures.Root(list), "but not from the ray pointer");
        ListFixtures.Destroy(list);
        ControlFixtures.Destroy(camera);
    }
}
