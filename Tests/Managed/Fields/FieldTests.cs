using System;
using System.Collections;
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

// The builder's "script-cycle" scene (Tools/velto-data/RunnerScenes.cpp):
// script components of one tree holding each other, so that loading one
// reads the other inside its own read.
public class CycleScreen : MonoBehaviour
{
    public CycleButton button;
    public CycleScreen self;
}

public class CycleButton : MonoBehaviour
{
    public MonoBehaviour target;
}

public class CyclePrefabHolder : MonoBehaviour
{
    public GameObject prefab;
}

public class ScriptCycleLevel
{
    private static CycleScreen ScreenOf(GameObject root, string what)
    {
        Check.True(root != null, what + " exists");
        return (CycleScreen)root.GetComponent(typeof(CycleScreen));
    }

    // Both ends of the pair, and the self reference, within the same tree.
    private static void CheckCycle(CycleScreen screen, string what)
    {
        Check.True(screen != null, what + ": the screen");
        Check.True(screen.button != null, what + ": the screen holds its button");
        Check.True(screen.button.transform.parent == screen.transform, what + ": the button is on the screen's child");
        Check.True(ReferenceEquals(screen.button.target, screen), what + ": the button holds the screen");
        Check.True(ReferenceEquals(screen.self, screen), what + ": the screen holds itself");
    }

    [Test]
    public IEnumerator ReferencesBetweenTheScriptsOfATreeSurviveLoadingAndCopying()
    {
        Application.LoadLevel("script-cycle");
        yield return 2;
        CycleScreen scene = ScreenOf(GameObject.Find("Cycle Screen"), "the scene's screen");
        CheckCycle(scene, "the scene");
        var holder = (CyclePrefabHolder)GameObject.Find("Prefab Holder").GetComponent(typeof(CyclePrefabHolder));
        CycleScreen prefab = ScreenOf(holder.prefab, "the prefab");
        CheckCycle(prefab, "the prefab");

        CycleScreen prefabCopy = ScreenOf((GameObject)Object.Instantiate(holder.prefab), "the prefab's copy");
        CheckCycle(prefabCopy, "the prefab's copy");
        Check.False(ReferenceEquals(prefabCopy.button, prefab.button), "the prefab's copy holds its own button");
        CycleScreen sceneCopy = ScreenOf((GameObject)Object.Instantiate(scene.gameObject), "the scene screen's copy");
        CheckCycle(sceneCopy, "the scene screen's copy");
        Check.False(ReferenceEquals(sceneCopy.button, scene.button), "the scene screen's copy holds its own button");
    }
}
