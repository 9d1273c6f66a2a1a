using System;
using System.Collections.Generic;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// Script fields through Object.Instantiate, which copies the game object and
// its components with the write and read passes and then points the copies'
// references at the copies with the reference pass.

[Serializable]
public class CopiedSettings
{
    public int level = 1;
    public string title = "initial";
    public Transform anchor;
}

public class FieldHolder : MonoBehaviour
{
    public int count = 1;
    public string label = "initial";
    public Vector3 offset;
    public List<int> numbers = new List<int>();
    public CopiedSettings settings = new CopiedSettings();
    public Transform own;
    public GameObject self;
    public GameObject outside;
    public Transform[] children;
    public List<FieldHolder> holders;
    public string[] names;
    [NonSerialized] public int notCopied = 1;
}

public class Instantiation
{
    [Test]
    public void ACopyHoldsItsOwnValuesAndReferencesIntoTheCopiedHierarchy()
    {
        GameObject original = new GameObject("original");
        GameObject outside = new GameObject("outside");
        FieldHolder holder = (FieldHolder)original.AddComponent(typeof(FieldHolder));
        holder.count = 7;
        holder.label = "copied";
        holder.offset = new Vector3();
        holder.offset.y = 2.5f;
        holder.numbers.Add(3);
        holder.numbers.Add(4);
        holder.settings.level = 9;
        holder.settings.anchor = original.transform;
        holder.own = original.transform;
        holder.self = original;
        holder.outside = outside;
        holder.children = new Transform[] { original.transform, outside.transform, null };
        holder.holders = new List<FieldHolder> { holder };
        holder.names = new string[] { "one", null };
        holder.notCopied = 5;

        GameObject copy = (GameObject)Object.Instantiate(original);
        FieldHolder copied = (FieldHolder)copy.GetComponent(typeof(FieldHolder));
        Check.False(ReferenceEquals(copied, holder), "the copy is another instance");
        Check.Equal(7, copied.count, "count");
        Check.Equal("copied", copied.label, "label");
        Check.Equal(2.5f, copied.offset.y, "offset.y");
        Check.False(ReferenceEquals(copied.numbers, holder.numbers), "the list is copied, not shared");
        Check.Equal(2, copied.numbers.Count, "numbers");
        Check.Equal(4, copied.numbers[1], "numbers[1]");
        Check.False(ReferenceEquals(copied.settings, holder.settings), "the nested object is copied");
        Check.Equal(9, copied.settings.level, "settings.level");
        Check.Equal("initial", copied.settings.title, "settings.title");
        // References into the copied objects name the copies; others stay.
        Check.True(copied.settings.anchor == copy.transform, "settings.anchor is the copy's transform");
        Check.True(copied.own == copy.transform, "own is the copy's transform");
        Check.True(copied.self == copy, "self is the copy");
        Check.True(copied.outside == outside, "outside is not copied");
        Check.Equal(3, copied.children.Length, "children");
        Check.True(copied.children[0] == copy.transform, "children[0] is the copy's transform");
        Check.True(copied.children[1] == outside.transform, "children[1] is not copied");
        Check.True(copied.children[2] == null, "children[2]");
        Check.True(ReferenceEquals(copied.holders[0], copied), "holders[0] is the copied script");
        Check.Equal("", copied.names[1], "a null string element is copied as \"\"");
        Check.Equal(1, copied.notCopied, "a non-serialized field keeps its initial value");
        // The original is untouched.
        Check.True(holder.own == original.transform, "the original's own");
        Check.True(ReferenceEquals(holder.holders[0], holder), "the original's holders[0]");
    }
}
