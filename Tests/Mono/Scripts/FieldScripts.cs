using System;
using System.Collections.Generic;
using VeltoEngine;

// Script classes whose fields the field-serialization tests transfer. The
// tests reach fields by name; constructor values differ from what the tests
// write, so a value that was not read stays recognisable.
#pragma warning disable 169, 414, 649

// An int 5, a bool true and "ab": 16 bytes after the native part.
public class FieldExample : MonoBehaviour
{
    public int number = 5;
    public bool flag = true;
    public string text = "ab";
}

public enum ByteKind : byte { First, Second = 7 }
public enum IntKind { First, Second = 70000 }
public enum ShortKind : short { First, Second }

public struct ScriptStruct
{
    public int a;
}

// One field of every kind the walk transfers, in this order.
public class FieldKinds : MonoBehaviour
{
    public bool boolField = true;
    public byte byteField = 200;
    public ByteKind byteEnum = ByteKind.Second;
    public IntKind intEnum = IntKind.Second;
    public int intField = -7;
    public float floatField = 1.5f;
    public double doubleField = 2.25;
    public string stringField = "text";
    public Vector2 vector2;
    public Vector3 vector3;
    public Vector4 vector4;
    public Rect rect;
    public Quaternion quaternion;
    public Matrix4x4 matrix;
    public Color color;
    public Color32 color32;
    public LayerMask mask;
    public GameObject target;
    public Transform[] transforms;
}

// What is selected: the attribute rules, and the kinds left out.
public class FieldSelection : MonoBehaviour
{
    [SerializeField] private int privateWithAttribute = 1;
    private int privateWithout = 2;
    protected int protectedWithout = 3;
    internal int internalWithout = 4;
    [SerializeField] protected int protectedWithAttribute = 5;
    [SerializeField] internal int internalWithAttribute = 6;
    public static int staticField = 7;
    public readonly int readonlyField = 8;
    public const int constField = 9;
    [NonSerialized] public int nonSerialized = 10;
    public long longField = 11;
    public short shortField = 12;
    public char charField = 'c';
    public sbyte sbyteField = 13;
    public uint uintField = 14;
    public ScriptStruct structField;
    public Dictionary<int, int> dictionary = new Dictionary<int, int>();
    public double[] doubles = { 1.0 };
    public long[] longs = { 1 };
    public ShortKind shortEnum = ShortKind.Second;
    public ShortKind[] shortEnums = { ShortKind.Second };
    public AnimationCurve curve;
    public GUIStyle style;
    public int last = 15;
}

// Private, protected and internal fields are serialized for the class that
// carries the attribute, not for a class deriving from it.
[SerializePrivateVariables]
public class PrivateFieldsBase : MonoBehaviour
{
    private int basePrivate = 1;
    protected int baseProtected = 2;
    internal int baseInternal = 3;
}

public class PrivateFieldsDerived : PrivateFieldsBase
{
    private int derivedPrivate = 4;
    public int derivedPublic = 5;
}

// The two classes alternate so that no field has its own declaring class.
[Serializable]
public class ChainA
{
    public int value = 1;
    public ChainA self;
    public ChainB next;
    public int after = 2;
}

// Its curve is stored before anything else, even at depth 8, where a
// class-typed field that reached the nesting step would end the walk.
[Serializable]
public class ChainB
{
    public AnimationCurve curve;
    public int value = 1;
    public ChainA next;
    public int after = 2;
}

// Depth 8 holds a nested-class array (skipped there) before an int.
[Serializable]
public class DeepItems
{
    public Item[] items = { new Item() };
    public int tail = 3;
}

[Serializable]
public class ChainWithItems
{
    public ChainWithItems2 next;
    public DeepItems deep;
}

[Serializable]
public class ChainWithItems2
{
    public ChainWithItems next;
    public DeepItems deep;
}

public class FieldNesting : MonoBehaviour
{
    public int own = 1;
    public FieldNesting ownType;
    public ChainA chain;
    public ChainWithItems chainWithItems;
}

// Curves: one the tests fill, one left null, and an int after them that
// shows where the curves end.
public class FieldCurves : MonoBehaviour
{
    public AnimationCurve curve;
    public AnimationCurve empty;
    public int after = 3;
}

public class FieldBase : MonoBehaviour
{
    public int baseValue = 1;
}

public class FieldDerived : FieldBase
{
    public int derivedValue = 2;
}

[Serializable]
public class Item
{
    public int value = 1;
    public string name = "item";
}

[Serializable]
public class EmptyItem
{
}

public class FieldCollections : MonoBehaviour
{
    public List<int> ints = new List<int>(8) { 1, 2, 3 };
    public List<float> floats;
    public int[] nullInts;
    public bool[] bools = { true, false, true, true, false };
    public byte[] bytes = { 1, 2 };
    public Item[] items = new Item[3];
    public List<Item> itemList;
    public EmptyItem[] empties;
    public string[] strings = { "a", null, "c" };
    public Transform[] transforms;
    public List<Transform> transformList;
    public FieldExample[] behaviours;
    public Vector3[] points;
    public Matrix4x4[] matrices;
}

// The same place holds a Transform in one class and a GameObject in the other.
public class TargetsTransform : MonoBehaviour
{
    public Transform target;
    public Transform[] targets;
}

public class TargetsGameObject : MonoBehaviour
{
    public GameObject target;
    public GameObject[] targets;
}

// Damaged data: the tests set the values to write, read into a fresh
// instance and ask, field by field, whether it holds what was written (R),
// what the constructor gave it (I) or something else (?).
public class MutationTarget : MonoBehaviour
{
    public int number = 1;
    public string text = "initial";
    public float[] floats = { 1f };
    public List<int> ints = new List<int> { 1 };
    public Item[] items = { new Item() };
    public string[] strings = { "initial" };
    public Vector3 point = new Vector3();
    public Item nested = new Item();
    public bool flag = false;
    public Transform[] transforms;
    public EmptyItem[] empties = new EmptyItem[0];
    public int last = 1;

    public void SetWrittenValues()
    {
        number = 42;
        text = "written text";
        floats = new float[] { 1f, 2f, 3f, 4f };
        ints = new List<int> { 5, 6, 7 };
        items = new Item[] { new Item(), new Item() };
        items[0].value = 8;
        items[1].name = "second";
        strings = new string[] { "x", "yy", "zzz" };
        point.x = 9f;
        point.y = 10f;
        point.z = 11f;
        nested.value = 12;
        nested.name = "nested";
        flag = true;
        transforms = new Transform[0];
        empties = new EmptyItem[] { new EmptyItem(), new EmptyItem() };
        last = 14;
    }

    public string FieldStates()
    {
        MutationTarget initial = new MutationTarget();
        MutationTarget written = new MutationTarget();
        written.SetWrittenValues();
        string states = "";
        states += State(number == written.number, number == initial.number);
        states += State(text == written.text, text == initial.text);
        states += State(Same(floats, written.floats), Same(floats, initial.floats));
        states += State(Same(ints.ToArray(), written.ints.ToArray()), Same(ints.ToArray(), initial.ints.ToArray()));
        states += State(SameItems(items, written.items), SameItems(items, initial.items));
        states += State(Same(strings, written.strings), Same(strings, initial.strings));
        states += State(point.x == written.point.x && point.z == written.point.z,
                        point.x == initial.point.x && point.z == initial.point.z);
        states += State(nested.value == written.nested.value && nested.name == written.nested.name,
                        nested.value == initial.nested.value && nested.name == initial.nested.name);
        states += State(flag == written.flag, flag == initial.flag);
        states += State(transforms != null && transforms.Length == 0, transforms == null);
        states += State(empties != null && empties.Length == 2, empties != null && empties.Length == 0);
        states += State(last == written.last, last == initial.last);
        return states;
    }

    // The largest length of any array or list the instance holds.
    public int LargestLength()
    {
        int largest = 0;
        largest = Math.Max(largest, floats == null ? 0 : floats.Length);
        largest = Math.Max(largest, ints == null ? 0 : ints.Count);
        largest = Math.Max(largest, items == null ? 0 : items.Length);
        largest = Math.Max(largest, strings == null ? 0 : strings.Length);
        largest = Math.Max(largest, transforms == null ? 0 : transforms.Length);
        largest = Math.Max(largest, empties == null ? 0 : empties.Length);
        largest = Math.Max(largest, text == null ? 0 : text.Length);
        return largest;
    }

    static string State(bool isWritten, bool isInitial)
    {
        return isWritten ? "R" : isInitial ? "I" : "?";
    }

    static bool Same<T>(T[] a, T[] b)
    {
        if (a == null || b == null)
            return a == b;
        if (a.Length != b.Length)
            return false;
        for (int i = 0; i < a.Length; ++i)
            if (!Equals(a[i], b[i]))
                return false;
        return true;
    }

    static bool SameItems(Item[] a, Item[] b)
    {
        if (a == null || b == null || a.Length != b.Length)
            return false;
        for (int i = 0; i < a.Length; ++i)
            if (a[i] == null || b[i] == null || a[i].value != b[i].value || a[i].name != b[i].name)
                return false;
        return true;
    }
}
#pragma warning restore 169, 414, 649
