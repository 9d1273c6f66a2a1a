using System;
using System.Collections;
using System.Reflection;
using System.Text;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// The managed engine object base: truth and equality of engine objects,
// creation and the generic accessors, the child searches and the recursive
// activation over the transform's child walk, and the script attribute queries.

public class Marker : MonoBehaviour
{
}

public class First : MonoBehaviour
{
}

public class Second : MonoBehaviour
{
}

// Never added to anything.
public class Absent : MonoBehaviour
{
}

// Notes the game object of each OnEnable and OnDisable, in order.
public class SwitchRecorder : MonoBehaviour
{
    public static StringBuilder switches = new StringBuilder();

    void OnEnable()
    {
        switches.Append("+" + gameObject.name + " ");
    }

    void OnDisable()
    {
        switches.Append("-" + gameObject.name + " ");
    }
}

[RequiredComponent(typeof(Rigidbody))]
public class NeedsBody : MonoBehaviour
{
}

[RequiredComponent(typeof(Rigidbody))]
[RequiredComponent(typeof(Camera))]
public class NeedsTwo : MonoBehaviour
{
}

public class InheritsNeed : NeedsBody
{
}

[RequiredComponent(typeof(Camera))]
public class AddsNeed : NeedsBody
{
}

public class NeedsNothing : MonoBehaviour
{
}

// One attribute, but not directly below MonoBehaviour.
[RequiredComponent(typeof(Camera))]
public class DeepNeed : NeedsNothing
{
}

[RunInEditMode]
public class EditModeScript : MonoBehaviour
{
}

public class DerivedEditModeScript : EditModeScript
{
}

static class Names
{
    // "a,b,c" of the components' game object names.
    public static string Of(Component[] components)
    {
        string[] names = new string[components.Length];
        for (int i = 0; i < components.Length; ++i)
            names[i] = components[i].gameObject.name;
        return string.Join(",", names);
    }

    public static string Of(Component component)
    {
        return component == null ? "(none)" : component.gameObject.name;
    }

    // "Transform,First" of the components' classes.
    public static string ClassesOf(Component[] components)
    {
        string[] names = new string[components.Length];
        for (int i = 0; i < components.Length; ++i)
            names[i] = components[i].GetType().Name;
        return string.Join(",", names);
    }

    public static string OfTypes(Type[] types)
    {
        if (types == null)
            return "(no array)";
        string[] names = new string[types.Length];
        for (int i = 0; i < types.Length; ++i)
            names[i] = types[i] == null ? "null" : types[i].Name;
        return string.Join(",", names);
    }

    public static GameObject Child(string name, GameObject parent, params Type[] components)
    {
        GameObject child = new GameObject(name, components);
        Check.True(ObjectBaseTestCalls.SetParent(child.transform, parent.transform), "attaching " + name);
        return child;
    }
}

public class Truth
{
    [Test]
    public void ADestroyedObjectIsNullEverywhereButKeepsItsIdentifier()
    {
        GameObject go = new GameObject("doomed");
        int id = go.GetInstanceID();
        Check.True(go, "a live object as bool");
        Check.False(go == null, "live == null");
        Check.False(go.Equals("text"), "a live object Equals an object of another class");
        // Another managed reference to the same native object, not yet linked.
        Object sameNative = TestCalls.MakeWrapper(1, id);
        Check.False(ReferenceEquals(sameNative, go), "the wrapper is a second reference");
        Check.True(sameNative == go, "two references to one native object");
        Check.True(go.Equals(sameNative), "Equals of two references to one native object");

        Object.DestroyImmediate(go);
        Check.False(ReferenceEquals(go, null), "the reference itself stays");
        Check.True(go == null, "dead == null");
        Check.True(null == go, "null == dead");
        Check.False(go != null, "dead != null");
        Check.False(go, "a dead object as bool");
        Check.True(go.Equals(null), "dead Equals null");
        Check.True(go.Equals("text"), "a dead object Equals an object of another class");
        Check.Equal(id, go.GetHashCode(), "hash code after destruction");
        Check.Equal(id, go.GetInstanceID(), "instance identifier after destruction");
    }

    [Test]
    public void TwoDeadObjectsAreEqualAndTwoLiveOnesAreNot()
    {
        GameObject a = new GameObject("a");
        GameObject b = new GameObject("b");
        Check.False(a == b, "two live objects");
        Check.True(a != b, "two live objects, !=");
        Check.False(a.Equals(b), "two live objects, Equals");
        Object.DestroyImmediate(a);
        Check.False(a == b, "a dead and a live object");
        Object.DestroyImmediate(b);
        Check.True(a == b, "two dead objects");
        Check.False(a != b, "two dead objects, !=");
        Check.True(a.Equals(b), "two dead objects, Equals");
    }
}

public class Destruction
{
    [Test]
    public IEnumerator DestroyWithoutADelayTakesEffectAfterTheFrame()
    {
        GameObject go = new GameObject("next frame");
        Object.Destroy(go);
        Check.True(go != null, "right after Destroy");
        yield return null;
        Check.True(go == null, "after the frame");
    }
}

public class Creation
{
    [Test]
    public void ANewGameObjectHasTheDefaultNameAndATransform()
    {
        GameObject go = new GameObject();
        Check.Equal("New Game Object", go.name);
        Check.Equal("Transform", Names.ClassesOf(go.GetComponents(typeof(Component))));
        Check.True(go.transform != null, "transform");
        Check.True(ReferenceEquals(go, go.gameObject), "a game object's game object is itself");
    }

    [Test]
    public void TheConstructorAddsTheComponentsInArrayOrder()
    {
        Check.Equal("Transform,First,Second",
                    Names.ClassesOf(new GameObject("A", typeof(First), typeof(Second)).GetComponents(typeof(Component))));
        Check.Equal("Transform,Second,First",
                    Names.ClassesOf(new GameObject("B", typeof(Second), typeof(First)).GetComponents(typeof(Component))));
        GameObject none = new GameObject("C", new Type[0]);
        Check.Equal("C", none.name);
        Check.Equal("Transform", Names.ClassesOf(none.GetComponents(typeof(Component))));
    }

    [Test]
    public void InstantiateRefusesANullReferenceButNotADestroyedObject()
    {
        const string message = "The thing you want to instantiate is null.";
        Check.Throws<ArgumentException>(message, () => Object.Instantiate(null));
        Check.Throws<ArgumentException>(message, () => Object.Instantiate(null, default(Vector3), default(Quaternion)));

        // A destroyed object is no null reference: the clone itself refuses it.
        GameObject dead = new GameObject("dead");
        Object.DestroyImmediate(dead);
        Check.Throws<NullReferenceException>("", () => Object.Instantiate(dead));
        Check.Throws<NullReferenceException>("", () => Object.Instantiate(dead, default(Vector3), default(Quaternion)));
    }
}

public class GenericAccessors
{
    [Test]
    public void EachFormGivesItsTypeOrNull()
    {
        GameObject go = new GameObject("holder", typeof(Marker), typeof(First));
        Marker marker = go.GetComponent<Marker>();
        Check.True(marker != null, "GameObject.GetComponent<Marker>");
        Check.True(ReferenceEquals(marker, go.GetComponent(typeof(Marker))), "the same as by type");
        Check.True(go.GetComponent<Second>() == null, "GetComponent<T> of a missing type");
        Check.True(ReferenceEquals(marker, marker.GetComponent<Marker>()), "Component.GetComponent<Marker>");
        Check.True(ReferenceEquals(marker, go.GetComponent("Marker")), "GameObject.GetComponent by name");
        Check.True(ReferenceEquals(marker, go.transform.GetComponent("Marker")), "Component.GetComponent by name");

        Marker[] markers = go.GetComponents<Marker>();
        Check.Equal(1, markers.Length, "GetComponents<Marker>");
        Check.True(ReferenceEquals(marker, markers[0]), "GetComponents<Marker> element");

        Second added = go.AddComponent<Second>();
        Check.True(added != null && ReferenceEquals(added, go.GetComponent<Second>()), "AddComponent<Second>");
        Check.Equal("Transform,Marker,First,Second", Names.ClassesOf(go.GetComponents(typeof(Component))));
    }
}

// root (Marker, SwitchRecorder)
//   mid (Marker, SwitchRecorder)
//     leaf (Marker, SwitchRecorder)
//   side (Marker)
// Pre-order is root, mid, leaf, side; breadth-first would put side before leaf.
public class ChildSearches
{
    private GameObject root;
    private GameObject mid;
    private GameObject leaf;
    private GameObject side;

    public ChildSearches()
    {
        root = new GameObject("root", typeof(Marker), typeof(SwitchRecorder));
        mid = Names.Child("mid", root, typeof(Marker), typeof(SwitchRecorder));
        leaf = Names.Child("leaf", mid, typeof(Marker), typeof(SwitchRecorder));
        side = Names.Child("side", root, typeof(Marker));
    }

    [Test]
    public void GetComponentsInChildrenIsPreOrderAndCountsEachObjectByItsOwnFlag()
    {
        mid.active = false;
        Check.Equal("root,leaf,side", Names.Of(root.GetComponentsInChildren(typeof(Marker))), "active only");
        Check.Equal("root,leaf,side", Names.Of(root.GetComponentsInChildren(typeof(Marker), false)), "flag false");
        Check.Equal("root,mid,leaf,side", Names.Of(root.GetComponentsInChildren(typeof(Marker), true)),
                    "with inactive");
        Check.Equal("leaf", Names.Of(mid.GetComponentsInChildren(typeof(Marker))), "from the inactive middle");
        Check.Equal(typeof(Component[]), root.GetComponentsInChildren(typeof(Marker)).GetType(), "array type");

        Marker[] typed = root.GetComponentsInChildren<Marker>(true);
        Check.Equal("root,mid,leaf,side", Names.Of(typed), "generic, with inactive");
        Check.Equal("root,leaf,side", Names.Of(root.GetComponentsInChildren<Marker>()), "generic");
        Check.Equal("root,leaf,side", Names.Of(root.transform.GetComponentsInChildren(typeof(Marker), false)),
                    "Component form");
        Check.Equal("root,mid,leaf,side", Names.Of(root.transform.GetComponentsInChildren<Marker>(true)),
                    "Component generic form");
        Check.Equal(0, leaf.GetComponentsInChildren(typeof(Absent), true).Length, "nothing found");
    }

    [Test]
    public void GetComponentInChildrenPrefersItselfAndSkipsOnlyInactiveObjects()
    {
        mid.active = false;
        Check.Equal("root", Names.Of(root.GetComponentInChildren(typeof(Marker))), "own component first");
        Check.Equal("leaf", Names.Of(mid.GetComponentInChildren(typeof(Marker))),
                    "an inactive object gives its active child's");
        Check.Equal("leaf", Names.Of(mid.GetComponentInChildren<Marker>()), "generic form");
        Check.Equal("leaf", Names.Of(mid.transform.GetComponentInChildren(typeof(Marker))), "Component form");
        Check.True(root.GetComponentInChildren(typeof(Absent)) == null, "nothing found");
        leaf.active = false;
        Check.True(mid.GetComponentInChildren(typeof(Marker)) == null, "both inactive");
    }

    [Test]
    public void AGameObjectWithoutTransformIsSearchedAlone()
    {
        GameObject bare = ObjectBaseTestCalls.MakeGameObjectWithoutTransform("bare");
        Check.True(bare.GetComponentInChildren(typeof(Component)) == null, "GetComponentInChildren");
        Check.Equal(0, bare.GetComponentsInChildren(typeof(Component), true).Length, "GetComponentsInChildren");
    }

    [Test]
    public void SetActiveRecursivelySwitchesDescendantsBeforeAncestors()
    {
        mid.active = true;
        SwitchRecorder.switches.Length = 0;
        root.SetActiveRecursively(false);
        Check.Equal("-leaf -mid -root ", SwitchRecorder.switches.ToString(), "deactivation");
        Check.False(root.active || mid.active || leaf.active || side.active, "any still active");

        SwitchRecorder.switches.Length = 0;
        root.SetActiveRecursively(true);
        Check.Equal("+leaf +mid +root ", SwitchRecorder.switches.ToString(), "activation");
        Check.True(root.active && mid.active && leaf.active && side.active, "all active");
    }
}

public class Finding
{
    [Test]
    public void FindObjectOfTypeGivesNullForNothingAndForARefusedType()
    {
        Check.True(Object.FindObjectOfType(typeof(Absent)) == null, "no object of the type");
        GameObject go = new GameObject("found", typeof(Marker));
        Check.True(ReferenceEquals(go.GetComponent(typeof(Marker)), Object.FindObjectOfType(typeof(Marker))),
                   "the one object of the type");

        ExpectLog.Entry(LogSeverity.Error,
                        "FindAllObjectsOfType: The type has to be derived from VeltoEngine.Object. Type is String.");
        Check.True(Object.FindObjectOfType(typeof(string)) == null, "a type the search refuses");
    }
}

public class TransformChildren
{
    private const string kOutOfBounds = "Transform child out of bounds";

    [Test]
    public void ChildrenByIndexInChildOrder()
    {
        GameObject parent = new GameObject("parent");
        GameObject a = Names.Child("a", parent);
        GameObject b = Names.Child("b", parent);
        Transform t = parent.transform;
        Check.Equal(2, t.childCount, "childCount");
        Check.Equal(2, t.GetChildCount(), "GetChildCount");
        Check.True(ReferenceEquals(a.transform, t.GetChild(0)), "child 0");
        Check.True(ReferenceEquals(b.transform, t.GetChild(1)), "child 1");
        Check.Equal(0, a.transform.childCount, "a leaf's count");

        Check.Throws<VeltoException>(kOutOfBounds, () => t.GetChild(2));
        Check.Throws<VeltoException>(kOutOfBounds, () => t.GetChild(-1));
        Check.Throws<VeltoException>(kOutOfBounds, () => a.transform.GetChild(0));

        Transform dead = b.transform;
        Object.DestroyImmediate(b);
        Check.Equal(1, t.childCount, "after a child is destroyed");
        Check.Throws<NullReferenceException>("", () => { int unused = dead.childCount; });
        Check.Throws<NullReferenceException>("", () => dead.GetChildCount());
        Check.Throws<NullReferenceException>("", () => dead.GetChild(0));
    }

    [Test]
    public void TheWalkSeesAChildAttachedDuringIt()
    {
        GameObject parent = new GameObject("parent");
        Names.Child("a", parent);
        Names.Child("b", parent);
        StringBuilder visited = new StringBuilder();
        foreach (Transform child in parent.transform)
        {
            visited.Append(child.gameObject.name);
            if (child.gameObject.name == "a")
                Names.Child("late", parent);
        }
        Check.Equal("ablate", visited.ToString());
    }

    [Test]
    public void TheEnumeratorHasNoCurrentOutsideTheWalkAndStartsOverOnReset()
    {
        GameObject parent = new GameObject("parent");
        GameObject only = Names.Child("only", parent);
        IEnumerator walk = parent.transform.GetEnumerator();
        Check.Throws<VeltoException>(kOutOfBounds, () => { object unused = walk.Current; });
        Check.True(walk.MoveNext(), "first step");
        Check.True(ReferenceEquals(only.transform, walk.Current), "current");
        Check.False(walk.MoveNext(), "past the end");
        Check.Throws<VeltoException>(kOutOfBounds, () => { object unused = walk.Current; });
        walk.Reset();
        Check.True(walk.MoveNext(), "first step after Reset");
        Check.True(ReferenceEquals(only.transform, walk.Current), "current after Reset");
    }
}

public class AttributeQueries
{
    [Test]
    public void RequiredComponents()
    {
        object[,] cases = {
            // A single attribute right below MonoBehaviour: its three slots as they are.
            { typeof(NeedsBody), "Rigidbody,null,null" },
            // Two attributes: the named types only, in attribute order.
            { typeof(NeedsTwo), "Rigidbody,Camera" },
            // Nothing collected before the base, which has the single attribute.
            { typeof(InheritsNeed), "Rigidbody,null,null" },
            // The class's own types, then its base's, without nulls.
            { typeof(AddsNeed), "Camera,Rigidbody" },
            // One attribute, but its base is not MonoBehaviour.
            { typeof(DeepNeed), "Camera" },
            { typeof(NeedsNothing), "(no array)" },
            { typeof(MonoBehaviour), "(no array)" },
            { typeof(Marker), "(no array)" },
        };
        for (int i = 0; i < cases.GetLength(0); ++i)
        {
            Type klass = (Type)cases[i, 0];
            Check.Equal((string)cases[i, 1], Names.OfTypes(AttributeHelperEngine.GetRequiredComponents(klass)),
                        klass.Name);
        }
        Check.True(AttributeHelperEngine.GetRequiredComponents(null) == null, "null class");
    }

    [Test]
    public void EditModeScripts()
    {
        Check.False(AttributeHelperEngine.CheckIsEditorScript(typeof(MonoBehaviour)), "MonoBehaviour");
        Check.False(AttributeHelperEngine.CheckIsEditorScript(typeof(Marker)), "a plain script");
        Check.True(AttributeHelperEngine.CheckIsEditorScript(typeof(EditModeScript)), "carrying the attribute");
        Check.True(AttributeHelperEngine.CheckIsEditorScript(typeof(DerivedEditModeScript)), "its base carries it");
        Check.False(AttributeHelperEngine.CheckIsEditorScript(null), "null class");
    }

    [Test]
    public void AScriptGetsItsRequiredComponentFirstAndKeepsIt()
    {
        GameObject go = new GameObject("body");
        NeedsBody script = go.AddComponent<NeedsBody>();
        Check.True(script != null, "the script");
        Check.Equal("Transform,Rigidbody,NeedsBody", Names.ClassesOf(go.GetComponents(typeof(Component))));

        Component body = go.GetComponent(typeof(Rigidbody));
        ExpectLog.Entry(LogSeverity.Error, "Can't remove Rigidbody because NeedsBody (Script) depends on it");
        Object.DestroyImmediate(body);
        Check.True(body != null, "the rigid body after the refused destruction");
        Check.Equal("Transform,Rigidbody,NeedsBody", Names.ClassesOf(go.GetComponents(typeof(Component))));
    }
}

public class ScriptRuntime
{
    [Test]
    public void TheConsoleWritesToTheEngineLogFromStartUp()
    {
        Check.True(IsOrWrapsEngineWriter(Console.Out), "Console.Out is, or wraps, a VeltoLogWriter");
    }

    // The class library wraps the writer it is given in a synchronizing one.
    private static bool IsOrWrapsEngineWriter(object writer)
    {
        if (writer is VeltoLogWriter)
            return true;
        foreach (FieldInfo field in writer.GetType().GetFields(BindingFlags.Instance | BindingFlags.NonPublic))
        {
            if (field.GetValue(writer) is VeltoLogWriter)
                return true;
        }
        return false;
    }
}
