using System;
using System.Collections;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// The two control bases: the fitted collider, the label made on demand, the
// drag defaults at "Start", the flag-driven copy, containers, trimming,
// clipping and what a disabled control lets go of.
public class ControlBaseTests
{
    private static Vector3 V(float x, float y, float z)
    {
        return new Vector3(x, y, z);
    }

    // A label whose stored corners, through its offset of (0.5, 0, 0), map
    // to (l, t, 0) and (r, b, 0) in the control's space.
    private static void PlaceLabel(SpriteText label, float l, float t, float r, float b)
    {
        label.transform.localPosition = V(0.5f, 0, 0);
        label.cornerTL = V(l - 0.5f, t, 0);
        label.cornerBR = V(r - 0.5f, b, 0);
    }

    [Test]
    public void TheColliderEnclosesQuadAndLabel()
    {
        UIManager manager = ControlFixtures.Manager();
        // include the label, the label's corners, the box then
        var table = new object[][] {
            new object[] { "label included", true, new[] { -1.5f, 0.2f, 1.5f, -0.2f }, V(3, 1, 0), V(0, 0, 0) },
            new object[] { "label left out", false, new[] { -1.5f, 0.2f, 1.5f, -0.2f }, V(2, 1, 0), V(0, 0, 0) },
            new object[] { "label of zero width", true, new[] { 3f, 0.2f, 3f, -0.2f }, V(2, 1, 0), V(0, 0, 0) },
            new object[] { "label of zero height", true, new[] { -3f, 0.7f, 3f, 0.7f }, V(2, 1, 0), V(0, 0, 0) },
            new object[] { "label above", true, new[] { -0.5f, 2.5f, 0.5f, 0.1f }, V(2, 3, 0), V(0, 1, 0) },
        };
        foreach (object[] row in table)
        {
            string what = (string)row[0];
            TestSpriteControl control = ControlFixtures.Sprite(what, 2, 1);
            control.includeCaptionInCollider = (bool)row[1];
            control.Caption = "AB";
            var c = (float[])row[2];
            PlaceLabel(control.textObject, c[0], c[1], c[2], c[3]);
            control.FitCollider();
            ControlFixtures.BoxIs((Vector3)row[3], (Vector3)row[4], control, what);
            Check.True(ControlFixtures.Box(control).isTrigger, what + ": a trigger");
            ControlFixtures.Destroy(control);
        }
        ControlFixtures.Destroy(manager);
    }

    [Test]
    public void TheColliderFollowsSizeLabelAndHiding()
    {
        UIManager manager = ControlFixtures.Manager();
        TestSpriteControl control = ControlFixtures.Sprite("refitted", 2, 1);
        control.SetSize(4, 2);
        ControlFixtures.BoxIs(V(4, 2, 0), Vector3.zero, control, "a new size refits");

        control.Caption = "AB";
        SpriteText label = control.textObject;
        label.SetGlyphHeight(1f);
        label.Text = "ABCABCABCABC";
        float labelWidth = label.cornerBR.x - label.cornerTL.x;
        Check.True(labelWidth > 4, "the label is wider than the quad");
        Check.Near(labelWidth, ControlFixtures.Box(control).size.x, 1e-4, "a new label text refits");

        control.SetHidden(true);
        ControlFixtures.BoxIs(Vector3.zero, ControlFixtures.Box(control).center, control, "hidden");
        Check.True(label.Hidden, "the label hidden with it");
        control.SetSize(6, 2);
        Check.Equal(Vector3.zero, ControlFixtures.Box(control).size, "no fitting while hidden");
        control.SetHidden(false);
        Check.False(label.Hidden, "the label shown with it");
        Check.Near(labelWidth, ControlFixtures.Box(control).size.x, 1e-4, "shown: restored and refitted");
        Check.Near(2, ControlFixtures.Box(control).size.y, 1e-4, "shown: the quad's height");

        // A collider that was there before the control woke is the designer's.
        var owned = new GameObject("own box");
        owned.active = false;
        var ownBox = (BoxCollider)owned.AddComponent(typeof(BoxCollider));
        ownBox.size = V(5, 5, 5);
        var keeper = (TestSpriteControl)owned.AddComponent(typeof(TestSpriteControl));
        keeper.width = 2;
        keeper.height = 1;
        owned.active = true;
        keeper.Start();
        keeper.SetSize(3, 3);
        keeper.FitCollider();
        keeper.CreateCollider();
        Check.Equal(1, owned.GetComponents(typeof(Collider)).Length, "no second collider");
        SpriteFixtures.Near(V(5, 5, 5), ownBox.size, "never fitted");
        Check.False(ownBox.isTrigger, "nor made a trigger");
        keeper.SetHidden(true);
        SpriteFixtures.Near(Vector3.zero, ownBox.size, "hiding zeroes it");
        keeper.SetHidden(false);
        SpriteFixtures.Near(V(5, 5, 5), ownBox.size, "showing restores it");

        TestSpriteControl round = ControlFixtures.Sprite("sphere", 2, 1, box: false);
        var sphere = (SphereCollider)round.gameObject.AddComponent(typeof(SphereCollider));
        sphere.radius = 7;
        round.SetSize(3, 3);
        round.FitCollider();
        Check.Near(7, sphere.radius, 1e-6, "a sphere is left alone");
        ControlFixtures.Destroy(control, keeper, round, manager);
    }

    [Test]
    public void TheComposedControlDoublesTheLabelIntoItsBox()
    {
        UIManager manager = ControlFixtures.Manager();
        TestComposedControl control = ControlFixtures.Composed("composed");
        control.includeCaptionInCollider = true;
        control.CreateCollider();
        control.Caption = "AB";
        BoxCollider box = ControlFixtures.Box(control);
        box.size = V(1, 1, 1);
        box.center = Vector3.zero;
        PlaceLabel(control.textObject, -10, 2, 10, -2);
        control.FitCollider();
        ControlFixtures.BoxIs(V(20, 4, 0.5f), Vector3.zero, control, "first fit");
        control.FitCollider();
        ControlFixtures.BoxIs(V(20, 4, 0.25f), Vector3.zero, control, "second fit");

        control.includeCaptionInCollider = false;
        box.isTrigger = false;
        control.FitCollider();
        Check.True(box.isTrigger, "without the label: a trigger");
        ControlFixtures.BoxIs(V(20, 4, 0.25f), Vector3.zero, control, "without the label: unchanged");
        ControlFixtures.Destroy(control, manager);
    }

    [Test]
    public void TheLabelIsMadeOnDemand()
    {
        // Neither a manager nor a default font: warnings, the text kept.
        TestSpriteControl control = ControlFixtures.Sprite("captioned", 2, 1);
        TestComposedControl composed = ControlFixtures.Composed("composed captioned");
        control.Caption = "";
        Check.True(control.textObject == null, "no label for an empty text");
        foreach (IControlSetup c in new IControlSetup[] { control, composed })
        {
            string name = ((Component)c).name;
            ExpectLog.Entry(LogSeverity.Warning, string.Format(SpriteUIConstants.LabelWithoutUIManagerWarning, name));
            c.Caption = "AB";
            Check.Equal("AB", c.Caption, name + ": the text kept");
            Check.Equal(0, ControlFixtures.LabelCount((Component)c), name + ": no label without a manager");
        }
        UIManager manager = ControlFixtures.Manager();
        manager.fallbackFont = null;
        foreach (IControlSetup c in new IControlSetup[] { control, composed })
        {
            string name = ((Component)c).name;
            ExpectLog.Entry(LogSeverity.Warning, string.Format(SpriteUIConstants.LabelWithoutDefaultFontWarning, name));
            c.Caption = "BA";
            Check.Equal("BA", c.Caption, name + ": the text kept");
            Check.Equal(0, ControlFixtures.LabelCount((Component)c), name + ": no label without a font");
        }
        manager.fallbackFont = TextFixtures.BlockAsset();
        control.gameObject.layer = 9;
        composed.gameObject.layer = 9;
        foreach (IControlSetup c in new IControlSetup[] { control, composed })
        {
            var owner = (Component)c;
            c.Caption = "AB";
            SpriteText label = owner is ControlBase ? ((ControlBase)owner).textObject : ((SpriteControlBase)owner).textObject;
            Check.True(label != null, owner.name + ": a label now");
            Check.Equal(1, ControlFixtures.LabelCount(owner), owner.name + ": one label");
            Check.True(label.transform.parent == owner.transform, owner.name + ": under the control");
            Check.Equal(SpriteUIConstants.ControlLabelObjectName, label.name, owner.name + ": its name");
            Check.Equal(9, label.gameObject.layer, owner.name + ": the control's layer");
            Check.Near(-0.1, label.depthOffset, 1e-6, owner.name + ": depth offset");
            Check.Equal(SpriteText.AnchorPoint.Center, label.anchorPoint, owner.name + ": anchor 4");
            Check.Equal(SpriteText.LineAlignment.AlignCenter, label.lineAlignment, owner.name + ": alignment 1");
            Check.True(object.ReferenceEquals(owner, label.ownerControl), owner.name + ": its owner");
            Check.True(label.spareSetting, owner.name + ": marked as owned");
            Check.Equal("AB", label.ShownText, owner.name + ": showing the text");
            c.Caption = "";
            Check.Equal("", label.Text, owner.name + ": an empty text on the label");
            Check.Equal(1, ControlFixtures.LabelCount(owner), owner.name + ": still one label");
        }
        ControlFixtures.Destroy(control, composed, manager);
    }

    [Test]
    public void StartTakesTheManagersDragDefaultsAndCamera()
    {
        Camera ui = UIScene.PixelCamera("defaults camera");
        UIManager manager = ControlFixtures.Manager(ui);
        TestSpriteControl sentinels = ControlFixtures.Sprite("sentinels", 2, 1);
        Check.Equal(1f, sentinels.liftDistance, "lift distance");
        Check.Equal(22, sentinels.returnEasing, "return easing");
        Check.Equal(1f, sentinels.returnDuration, "return duration");
        Check.True(sentinels.RenderCamera == ui, "the first UI camera");

        var owner = new GameObject("set");
        owner.active = false;
        var set = (TestSpriteControl)owner.AddComponent(typeof(TestSpriteControl));
        set.liftDistance = 3;
        set.returnEasing = 5;
        set.returnDuration = 0.5f;
        owner.active = true;
        set.Start();
        Check.Equal(3f, set.liftDistance, "a set lift kept");
        Check.Equal(5, set.returnEasing, "a set easing kept");
        Check.Equal(0.5f, set.returnDuration, "a set duration kept");

        TestComposedControl composed = ControlFixtures.Composed("composed defaults");
        composed.returnEasing = 7;
        composed.Start();
        Check.Equal(1f, composed.liftDistance, "composed: lift distance");
        Check.Equal(7, composed.returnEasing, "composed: a set easing kept");
        Check.Equal(1f, composed.returnDuration, "composed: return duration");
        ControlFixtures.Destroy(sentinels, set, composed, manager, ui);
    }

    private static int copyCase;

    // A source and a target for one copy row; the source has a label, a
    // box of its own, settings differing from the defaults, and state 1.
    private static TestSpriteControl CopySource()
    {
        TestSpriteControl source = ControlFixtures.Sprite("source " + ++copyCase, 4, 3);
        source.Caption = "AB";
        source.canDrag = true;
        source.liftDistance = 4;
        source.returnEasing = 3;
        source.returnDuration = 2;
        source.dropLayers = 5;
        source.releasePointersWhenOff = true;
        source.acceptsInput = false;
        source.userObject = "data";
        source.SetPointerListener((ref POINTER_INFO p) => {});
        source.SetChangeListener(o => {});
        source.SetState(1);
        return source;
    }

    [Test]
    public void CopyControlCopiesByTheMasksBits()
    {
        UIManager manager = ControlFixtures.Manager();
        var group = (TestGroup)new GameObject("copied group").AddComponent(typeof(TestGroup));
        Action<TestSpriteControl, TestSpriteControl> unchanged = (source, target) => {
            Check.Equal(0, ControlFixtures.LabelCount(target), "mask 0: no label");
            Check.False(target.canDrag, "mask 0: no drag");
            Check.True(target.acceptsInput, "mask 0: input");
            Check.True(target.pointerListenerList == null, "mask 0: no listener");
            ControlFixtures.BoxIs(V(2, 1, 0), Vector3.zero, target, "mask 0: box");
        };
        Action<TestSpriteControl, TestSpriteControl> caption = (source, target) => {
            Check.Equal(1, ControlFixtures.LabelCount(target), "caption: one label");
            Check.True(target.textObject != null, "caption: the copy is the label");
            Check.True(object.ReferenceEquals(target, target.textObject.ownerControl), "caption: owned");
            Check.Equal("AB", target.Caption, "caption: the text");
            target.Caption = "BA";
            Check.Equal(1, ControlFixtures.LabelCount(target), "caption: still one label");
            Check.Equal("BA", target.textObject.ShownText, "caption: the label changed");
        };
        Action<TestSpriteControl, TestSpriteControl> drag = (source, target) => {
            Check.True(target.canDrag, "drag: can drag");
            Check.Equal(4f, target.liftDistance, "drag: lift");
            Check.Equal(3, target.returnEasing, "drag: easing");
            Check.Equal(2f, target.returnDuration, "drag: duration");
            Check.Equal(-1, target.dropLayers, "drag: not the drop layers");
            Check.False(target.releasePointersWhenOff, "drag: not the options");
        };
        Action<TestSpriteControl, TestSpriteControl> callback = (source, target) => {
            Check.True(target.pointerListenerList == source.pointerListenerList, "callback: pointer listeners");
            Check.True(target.changeListenerList == source.changeListenerList, "callback: change listeners");
            Check.False(target.canDrag, "callback: not the drag settings");
        };
        Action<TestSpriteControl, TestSpriteControl> options = (source, target) => {
            Check.True(target.releasePointersWhenOff, "options: release pointers");
            Check.True(target.userObject == null, "options: not the data");
        };
        Action<TestSpriteControl, TestSpriteControl> looks = (source, target) => {
            Check.Equal(4f, target.width, "looks: width");
            Check.Equal(3f, target.height, "looks: height");
            Check.True(target.CurrentClip == target.clips[0], "looks: state 0 shown again");
            Check.True(object.ReferenceEquals(group, target.Group), "looks: the container too");
        };
        Action<TestSpriteControl, TestSpriteControl> condition = (source, target) => {
            Check.True(object.ReferenceEquals(group, target.Group), "condition: the container");
            Check.False(target.acceptsInput, "condition: input");
            Check.True(target.Hidden, "condition: hidden");
            Check.True(target.CurrentClip == target.clips[0], "condition: state 0 shown again");
            Check.Equal(2f, target.width, "condition: not the looks");
        };
        var table = new object[][] {
            new object[] { (ControlCopyMask)0, unchanged },
            new object[] { ControlCopyMask.Caption, caption },
            new object[] { ControlCopyMask.DragAndDrop, drag },
            new object[] { ControlCopyMask.Callback, callback },
            new object[] { ControlCopyMask.Options, options },
            new object[] { ControlCopyMask.Looks, looks },
            new object[] { ControlCopyMask.Condition, condition },
        };
        foreach (object[] row in table)
        {
            TestSpriteControl source = CopySource();
            source.Group = group;
            if ((ControlCopyMask)row[0] == ControlCopyMask.Condition)
                source.SetHidden(true);
            TestSpriteControl target = ControlFixtures.Sprite("target " + copyCase, 2, 1);
            target.CopyControl(source, (ControlCopyMask)row[0]);
            ((Action<TestSpriteControl, TestSpriteControl>)row[1])(source, target);
            ControlFixtures.Destroy(source, target);
        }

        // The copied box, on targets whose own box is never refitted: the
        // source's box, or without one a thin box over the source's quad.
        TestSpriteControl boxSource = CopySource();
        ControlFixtures.Box(boxSource).center = V(0.25f, 0.5f, 0);
        ControlFixtures.Box(boxSource).size = V(6, 7, 8);
        TestSpriteControl takesBox = ControlFixtures.SpriteWithOwnBox("takes the box", 2, 1);
        takesBox.CopyControl(boxSource, ControlCopyMask.Looks);
        ControlFixtures.BoxIs(V(6, 7, 8), V(0.25f, 0.5f, 0), takesBox, "the source's box");
        TestSpriteControl bare = ControlFixtures.Sprite("no collider", 4, 2, box: false);
        bare.SetAnchor(0);
        TestSpriteControl boxed = ControlFixtures.SpriteWithOwnBox("gets a thin box", 2, 1);
        boxed.CopyControl(bare, ControlCopyMask.Looks);
        ControlFixtures.BoxIs(V(4, 2, 0.001f), V(2, -1, 0), boxed, "a box at the source's quad centre");
        TestSpriteControl fresh = ControlFixtures.Sprite("gets a box", 2, 1, box: false);
        fresh.CopyControl(bare, ControlCopyMask.Looks);
        Check.True(fresh.collider is BoxCollider, "a box added where there was none");
        ControlFixtures.Destroy(boxSource, takesBox, fresh);

        // A sprite that is no control: only its looks.
        PlainSprite plain = SpriteFixtures.NewSprite("plain", 5, 6);
        TestSpriteControl looksOnly = ControlFixtures.Sprite("looks only", 2, 1);
        looksOnly.CopyControl(plain, ControlCopyMask.Looks | ControlCopyMask.Caption);
        Check.Equal(5f, looksOnly.width, "the plain sprite's width");
        Check.Equal(6f, looksOnly.height, "the plain sprite's height");
        Check.Throws<InvalidCastException>("Specified cast is not valid.", () => looksOnly.CopyControl(plain, ControlCopyMask.Caption));
        ((IControlSetup)looksOnly).CopyControl(null, ControlCopyMask.Everything);
        ControlFixtures.Destroy(bare, boxed, plain, looksOnly, group, manager);
    }

    [Test]
    public void CopyControlShowsTheStateAgain()
    {
        // the target's clip before the copy, the clip shown after
        TestSpriteControl source = ControlFixtures.Sprite("state source", 2, 1);
        source.SetState(1);
        TestSpriteControl own = ControlFixtures.Sprite("own state", 2, 1);
        own.SetState(1);
        own.CopyControl(source, ControlCopyMask.Condition);
        Check.Equal(1, own.CurrentClip.ListIndex, "its own clip: its state");
        Check.True(own.CurrentClip == own.clips[1], "its own clip object");

        TestSpriteControl none = ControlFixtures.Sprite("no state", 2, 1);
        none.currentClip = null;
        none.CopyControl(source, ControlCopyMask.Condition);
        Check.True(none.CurrentClip == none.clips[0], "no clip: state 0");

        TestSpriteControl foreign = ControlFixtures.Sprite("foreign state", 2, 1);
        foreign.currentClip = new SpriteAnimClip();
        foreign.CopyControl(source, ControlCopyMask.Condition);
        Check.Equal("down", foreign.CurrentClip.name, "a foreign clip: a copy of the source's");
        Check.False(foreign.CurrentClip == source.CurrentClip, "a copy, not the source's own");
        ControlFixtures.Destroy(source, own, none, foreign);
    }

    // Two groups of one transition each, the one at `customised` marked.
    private static KitTransitionGroup[] Groups(string name, int customised)
    {
        var made = new KitTransitionGroup[2];
        for (int i = 0; i < 2; ++i)
        {
            made[i] = new KitTransitionGroup(new[] { new KitTransition(name) });
            made[i].memberTransitions[0].isCustomised = i == customised;
        }
        return made;
    }

    [Test]
    public void TheComposedControlCopiesLess()
    {
        TestComposedControl source = ControlFixtures.Composed("composed source");
        TestComposedControl target = ControlFixtures.Composed("composed target");
        source.transitions = Groups("source", 1);
        target.transitions = Groups("target", 0);
        KitTransitionGroup[] kept = target.transitions;
        KitTransition first = kept[0].memberTransitions[0];
        target.CopyControl(source, ControlCopyMask.StateTransitions);
        Check.True(target.transitions == kept, "the array is never replaced");
        Check.True(kept[0].memberTransitions[0] == first, "nor the transitions");
        Check.True(kept[0].memberTransitions[0].isCustomised == false && kept[1].memberTransitions[0].isCustomised,
                   "settings copied index by index");

        var sphere = (SphereCollider)source.gameObject.AddComponent(typeof(SphereCollider));
        sphere.radius = 3;
        target.CopyControl(source, ControlCopyMask.Looks);
        Check.True(target.collider == null, "no collider added");
        var targetSphere = (SphereCollider)target.gameObject.AddComponent(typeof(SphereCollider));
        target.CopyControl(source, ControlCopyMask.Looks);
        Check.Near(3, targetSphere.radius, 1e-6, "the same class: the shape copied");
        target.CopyControl(SpriteFixtures.NewSprite("not composed", 1, 1) as IControlSetup, ControlCopyMask.Everything);
        ControlFixtures.Destroy(source, target);
    }

    [Test]
    public void ContainersTakeLayersAndLabelAndGetPointers()
    {
        UIManager manager = ControlFixtures.Manager();
        var outer = (TestGroup)new GameObject("outer").AddComponent(typeof(TestGroup));
        var inner = (TestGroup)new GameObject("inner").AddComponent(typeof(TestGroup));
        var stranger = (TestGroup)new GameObject("stranger").AddComponent(typeof(TestGroup));
        inner.transform.parent = outer.transform;
        TestSpriteControl control = ControlFixtures.Sprite("member", 2, 1);
        control.transform.parent = inner.transform;
        control.Caption = "AB";
        PlainSprite layerA = SpriteFixtures.NewSprite("layer a", 1, 1);
        PlainSprite layerB = SpriteFixtures.NewSprite("layer b", 1, 1);
        control.layers = new[] { new SpriteRoot[] { layerA, null }, null, new SpriteRoot[] { layerB } };

        Check.False(control.AskToJoinGroup(stranger), "not an ancestor");
        Check.False(control.AskToJoinGroup(outer), "a nearer container between");
        Check.True(control.Group == null, "no container yet");
        Check.True(control.AskToJoinGroup(inner), "its parent");
        Check.Equal("+layer a +layer b +" + SpriteUIConstants.ControlLabelObjectName, inner.LogText, "added in order");
        Check.False(control.AskToJoinGroup(stranger), "not an ancestor, with a container");
        Check.True(object.ReferenceEquals(inner, control.Group), "the container kept");
        control.Group = outer;
        Check.Equal("+layer a +layer b +" + SpriteUIConstants.ControlLabelObjectName + " -layer a -layer b -" +
                    SpriteUIConstants.ControlLabelObjectName, inner.LogText, "removed from the old one");
        Check.Equal("+layer a +layer b +" + SpriteUIConstants.ControlLabelObjectName, outer.LogText, "added to the new");

        TestComposedControl composed = ControlFixtures.Composed("composed member");
        composed.Caption = "AB";
        composed.Group = inner;
        composed.Group = stranger;
        Check.Equal("+" + SpriteUIConstants.ControlLabelObjectName, stranger.LogText, "composed: only the label");

        var pointer = new POINTER_INFO();
        pointer.eventKind = POINTER_INFO.EVENT.Press;
        control.HandlePointer(pointer);
        Check.Equal(1, outer.pointers.Count, "the container got the pointer");
        Check.True(outer.pointers[0].fromControl, "marked as passed on");
        Check.Equal(POINTER_INFO.EVENT.Press, outer.pointers[0].eventKind, "the event");
        Check.False(control.pointers[0].fromControl, "the caller's record untouched");
        composed.HandlePointer(pointer);
        Check.True(stranger.pointers.Count == 1 && stranger.pointers[0].fromControl, "composed: passed on");

        // Trims reach the layers, not the label; clipping reaches all.
        control.TrimLeft(0.5f);
        Check.Near(0.5, control.trimTopLeft.x, 1e-6, "the control trimmed");
        Check.Near(0.5, layerA.trimTopLeft.x, 1e-6, "layer a trimmed");
        Check.Near(0.5, layerB.trimTopLeft.x, 1e-6, "layer b trimmed");
        control.ClearTrim();
        Check.False(layerB.trimmed, "the layers cleared");
        control.SetHidden(true);
        Check.True(layerA.Hidden && layerB.Hidden, "the layers hidden with it");
        control.SetHidden(false);
        Check.False(layerA.Hidden || layerB.Hidden, "and shown again");
        var clip = new Rect3D(V(-0.5f, 0.5f, 0), V(0.5f, 0.5f, 0), V(-0.5f, -0.5f, 0));
        control.ClippingRect = clip;
        Check.True(control.Clipped && layerA.clipped && layerB.clipped, "control and layers clipped");
        Check.True(control.textObject.Clipped, "the label clipped");
        ControlFixtures.BoxIs(V(1, 1, 0), Vector3.zero, control, "refitted to the clipped quad");
        control.Unclip();
        Check.False(control.textObject.Clipped || layerA.clipped, "all unclipped");
        control.clipExempt = true;
        control.ClippingRect = clip;
        Check.False(control.Clipped || layerA.clipped || control.textObject.Clipped, "nothing while exempt");
        ControlFixtures.Destroy(control, composed, layerA, layerB, inner, outer, stranger, manager);
    }

    [Test]
    public void OuterBoundsTakeLabelAndShownLayers()
    {
        UIManager manager = ControlFixtures.Manager();
        TestSpriteControl control = ControlFixtures.Sprite("bounded", 2, 1);
        control.Caption = "AB";
        PlaceLabel(control.textObject, -1.5f, 0.2f, 1.5f, -0.2f);
        control.textObject.unclippedTL = control.textObject.cornerTL;
        control.textObject.unclippedBR = control.textObject.cornerBR;
        PlainSprite shown = SpriteFixtures.NewSprite("shown", 1, 4);
        PlainSprite hidden = SpriteFixtures.NewSprite("hidden", 10, 10);
        hidden.SetHidden(true);
        PlainSprite inactive = SpriteFixtures.NewSprite("inactive", 10, 10);
        control.layers = new[] { new SpriteRoot[] { shown, hidden, inactive } };
        inactive.gameObject.active = false;
        control.ComputeOuterBounds();
        SpriteFixtures.Near(new Vector2(-1.5f, 2), control.UpperLeftBound, "upper left");
        SpriteFixtures.Near(new Vector2(1.5f, -2), control.LowerRightBound, "lower right");
        ControlFixtures.Destroy(control, shown, hidden, inactive, manager);
    }

    [Test]
    public IEnumerator ADisabledControlLetsGoOfPointersAndTweens()
    {
        Camera camera = UIScene.PixelCamera("disable camera");
        UIManager manager = ControlFixtures.Manager(camera);
        TestSpriteControl control = ControlFixtures.SpriteWithOwnBox("disabled", 40, 40, 100, 200);
        control.gameObject.layer = UIScene.UILayer;
        control.releasePointersWhenOff = true;
        yield return 1;
        UIScene.Touch(0, TouchPhase.Began, 100, 200);
        yield return 1;
        POINTER_INFO held;
        Check.True(manager.FindPointerOf(control, out held), "the finger holds the control");
        TweenPosition.Do(control.gameObject, KitAnimation.VALUE_MODE.Absolute, V(300, 200, 0),
                         KitAnimation.GetEasingFunction(KitAnimation.EASE_CURVE.Linear), 10f, 0f, null, null);
        yield return 1;
        control.gameObject.active = false;
        Check.False(manager.FindPointerOf(control, out held), "let go");
        float x = control.transform.position.x;
        Check.True(x > 100 && x < 300, "stopped on the way, not put at its end");
        yield return 1;
        Check.Equal(x, control.transform.position.x, "no longer moving");
        UIScene.Touch(0, TouchPhase.Ended, 100, 200);
        yield return 1;
        ControlFixtures.Destroy(control, manager, camera);
    }
}
