using System.Collections.Generic;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// A sprite control of two states ("up", "down") that records the pointers
// it is handed and passes them on as the base does.
public class TestSpriteControl : SpriteControlBase
{
    public SpriteStateDef[] states;
    public KitTransitionGroup[] transitions;
    public readonly List<POINTER_INFO> pointers = new List<POINTER_INFO>();

    public override SpriteStateDef[] StateDefs
    {
        get { return states; }
        set { states = value; }
    }

    public override KitTransitionGroup[] StateTransitions
    {
        get { return transitions; }
        set { transitions = value; }
    }

    public override KitTransitionGroup GetStateTransitions(int stateIndex)
    {
        return transitions == null ? null : transitions[stateIndex];
    }

    public override void Awake()
    {
        if (states == null)
            states = ControlFixtures.TwoStates();
        base.Awake();
    }

    public override void HandlePointer(ref POINTER_INFO pointer)
    {
        pointers.Add(pointer);
        if (pointerListenerList != null)
            pointerListenerList(ref pointer);
        base.HandlePointer(ref pointer);
    }
}

// The composed-control counterpart: two named states and their groups.
public class TestComposedControl : ControlBase
{
    public KitTransitionGroup[] transitions;

    public override KitTransitionGroup[] StateTransitions
    {
        get { return transitions; }
        set { transitions = value; }
    }

    public override KitTransitionGroup GetStateTransitions(int stateIndex)
    {
        return transitions == null ? null : transitions[stateIndex];
    }

    public override string[] StateNames
    {
        get { return new[] { "normal", "pressed" }; }
    }
}

// A container that records members coming and going ("+name", "-name") and
// the pointers handed to it.
public class TestGroup : UIRecorder, IUIObjectGroup
{
    public readonly List<string> log = new List<string>();
    // The objects its transitions are to animate, by name.
    public readonly List<string> animated = new List<string>();

    public void AddMember(GameObject obj)
    {
        log.Add("+" + obj.name);
    }

    public void RemoveMember(GameObject obj)
    {
        log.Add("-" + obj.name);
    }

    public void AddAnimated(GameObject obj)
    {
        animated.Add(obj.name);
    }

    public void RemoveAnimated(GameObject obj)
    {
        animated.Remove(obj.name);
    }

    public string LogText
    {
        get { return string.Join(" ", log.ToArray()); }
    }
}

// Writes every drag-and-drop message its object receives into one shared
// log as "object:event"; accepts a drop when told to.
public class DragMessageLog : MonoBehaviour
{
    public static readonly List<string> entries = new List<string>();
    public bool acceptDrop;

    public void OnControlDragDrop(KitDragDropParams parms)
    {
        entries.Add(name + ":" + parms.eventKind);
        if (acceptDrop && parms.eventKind == KitDragDropEvent.Released)
            ((IDragAndDrop)parms.draggedObject).DropAccepted = true;
    }

    public static string Text
    {
        get { return string.Join(" ", entries.ToArray()); }
    }
}

internal static class ControlFixtures
{
    public static SpriteStateDef[] TwoStates()
    {
        return new[] { AnimFixtures.State("up", 1, 0f), AnimFixtures.State("down", 1, 0f, first: 10) };
    }

    // A started sprite control of w x h at that position, with a box
    // collider when asked.
    public static TestSpriteControl Sprite(string name, float w, float h, bool box = true, float x = 0, float y = 0)
    {
        var owner = new GameObject(name);
        owner.active = false;
        owner.transform.position = new Vector3(x, y, 0);
        var control = (TestSpriteControl)owner.AddComponent(typeof(TestSpriteControl));
        control.width = w;
        control.height = h;
        owner.active = true;
        control.Start();
        if (box)
            control.CreateCollider();
        return control;
    }

    // A started sprite control whose box (w x h x 1) was there before it
    // woke. Ray casts pass through a box of no depth, the one a fitted
    // control box has, so controls under the pointer have their own.
    public static TestSpriteControl SpriteWithOwnBox(string name, float w, float h, float x = 0, float y = 0)
    {
        var owner = new GameObject(name);
        owner.active = false;
        owner.transform.position = new Vector3(x, y, 0);
        var box = (BoxCollider)owner.AddComponent(typeof(BoxCollider));
        box.size = new Vector3(w, h, 1);
        var control = (TestSpriteControl)owner.AddComponent(typeof(TestSpriteControl));
        control.width = w;
        control.height = h;
        owner.active = true;
        control.Start();
        return control;
    }

    public static TestComposedControl Composed(string name)
    {
        return (TestComposedControl)new GameObject(name).AddComponent(typeof(TestComposedControl));
    }

    // A manager whose default font is the block font; its first camera
    // `camera` (none: a fresh one of its own).
    public static UIManager Manager(Camera camera = null)
    {
        if (camera == null)
            camera = (Camera)new GameObject("control ui camera").AddComponent(typeof(Camera));
        UIManager manager = UIScene.Manager(UIManager.InputMode.Touch, camera);
        manager.fallbackFont = TextFixtures.BlockAsset();
        manager.fallbackFontMaterial = TextFixtures.BlockMaterial();
        return manager;
    }

    public static BoxCollider Box(Component c)
    {
        return (BoxCollider)c.GetComponent(typeof(BoxCollider));
    }

    public static void BoxIs(Vector3 size, Vector3 centre, Component c, string what)
    {
        BoxCollider box = Box(c);
        SpriteFixtures.Near(size, box.size, what + ": size");
        SpriteFixtures.Near(centre, box.center, what + ": centre");
    }

    public static int LabelCount(Component c)
    {
        return c.GetComponentsInChildren(typeof(SpriteText), true).Length;
    }

    public static void Destroy(params Component[] components)
    {
        foreach (Component c in components)
            if (c != null)
                Object.DestroyImmediate(c.gameObject);
    }
}
