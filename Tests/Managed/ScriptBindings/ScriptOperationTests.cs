using System;
using System.Collections;
using System.Collections.Generic;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// Creating, adding, finding and destroying by managed type.
public class ScriptOperationTests
{
    [Test]
    public void AddingAScriptTypeNoScriptNamesMakesTheScript()
    {
        GameObject go = Reach.NewGameObject("Host");
        Unnamed added = Reach.AddComponent<Unnamed>(go);
        Check.True(added != null, "the component");
        Check.Equal(typeof(Unnamed), added.GetType(), "its instance's class");
        Check.True(added.Awoken, "Awake ran");
        Check.True(added.gameObject == go, "its game object");
        Check.Equal("Host (Unnamed)", added.ToString(), "bound to its script");
        Check.True(go.GetComponent(typeof(Unnamed)) == added, "found by type");
        Check.True(Reach.GetComponentByName(go, "Unnamed") == added, "found by class name");
        Unnamed second = Reach.AddComponent<Unnamed>(Reach.NewGameObject("Second host"));
        Check.True(second != null && second.Awoken, "a second one, with the same script");
    }

    [Test]
    public void NativeComponentsByTypeAndByName()
    {
        GameObject go = Reach.NewGameObject("Host");
        Component byName = go.AddComponent("AudioSource");
        Check.Equal(typeof(AudioSource), byName.GetType(), "added by name");
        Check.True(go.AddComponent("VeltoEngine.AudioSource") != null, "by the engine's full name");
        Check.True(go.GetComponent(typeof(AudioSource)) == byName, "the first by type");
        Check.True(Reach.GetComponentByName(go, "AudioSource") == byName, "the first by name");
        Check.Equal(2, go.GetComponents(typeof(Behaviour)).Length, "behaviours: the two audio sources");
        Check.Equal(3, go.GetComponents(typeof(Component)).Length, "all components");
        Check.True(go.GetComponent(typeof(Mover)) == null, "no script of the type");
    }

    [Test]
    public void AComponentThatCannotBeAddedIsLoggedAndNull()
    {
        GameObject go = Reach.NewGameObject("Holder");
        ExpectLog.Entry(LogSeverity.Log,
                        "Can't add component 'Transform' to Holder because such a component is already added to the " +
                        "game object!");
        Check.True((object)Reach.AddComponent(go, typeof(Transform)) == null, "a second Transform");
        ExpectLog.Entry(LogSeverity.Log,
                        "Cannot add component of type 'Collider' because it is abstract. Add component of type that " +
                        "is derived from 'Collider' instead.");
        Check.True((object)Reach.AddComponent(go, typeof(Collider)) == null, "the abstract Collider");
        ExpectLog.Entry(LogSeverity.Log, "Can't add component because class 'NoSuchClass' doesn't exist!");
        Check.True((object)go.AddComponent("NoSuchClass") == null, "an unknown class name");
        Check.Equal(1, go.GetComponents(typeof(Component)).Length, "components left");
    }

    [Test]
    public void GetComponentOfAnInterfaceFindsTheScriptImplementingIt()
    {
        GameObject go = Reach.NewGameObject("Host");
        Reach.AddComponent<Mover>(go);
        ProbeImplementer implementer = Reach.AddComponent<ProbeImplementer>(go);
        Component found = go.GetComponent(typeof(IProbe));
        Check.True(ReferenceEquals(implementer, found), "the implementing script");
        Check.Equal(42, ((IProbe)found).Answer(), "through the interface");
        Component[] all = Reach.GetComponentsTyped(go, typeof(IProbe));
        Check.Equal(1, all.Length, "typed components of the interface");
    }

    [Test]
    public void FindObjectsOfTypeTakesTheScriptsOfActiveGameObjectsInIdentifierOrder()
    {
        var made = new List<Finder>();
        for (int i = 0; i < 4; i++)
            made.Add(Reach.AddComponent<Finder>(Reach.NewGameObject("Finder " + i)));
        Reach.AddComponent<Mover>(made[0].gameObject);
        made[2].gameObject.active = false;
        made.RemoveAt(2);
        made.Sort((a, b) => a.GetInstanceID().CompareTo(b.GetInstanceID()));

        Object[] found = Object.FindObjectsOfType(typeof(Finder));
        Check.Equal(typeof(Finder), found.GetType().GetElementType(), "element class");
        Check.Equal(made.Count, found.Length, "finders on active game objects");
        for (int i = 0; i < found.Length; i++)
            Check.True(ReferenceEquals(made[i], found[i]), "finder " + i + " in ascending identifier order");
        Check.Equal(1, Object.FindObjectsOfType(typeof(Mover)).Length, "movers");
    }

    [Test]
    public void FindObjectsOfTypeRefusesATypeThatIsNoEngineObject()
    {
        ExpectLog.Entry(LogSeverity.Error,
                        "FindAllObjectsOfType: The type has to be derived from VeltoEngine.Object. Type is String.");
        Check.True(Object.FindObjectsOfType(typeof(string)) == null, "the result");
    }

    [Test]
    public IEnumerator DestroyWithoutDelayStopsTwoLevelsAtOnceAndDestroysAtTheEndOfTheFrame()
    {
        GameObject root = Reach.NewGameObject("Root");
        GameObject child = Reach.NewGameObject("Child");
        GameObject grandchild = Reach.NewGameObject("Grandchild");
        BindingTestCalls.AttachChild(child, root);
        BindingTestCalls.AttachChild(grandchild, child);
        EnableCounter rootScript = Reach.AddComponent<EnableCounter>(root);
        EnableCounter childScript = Reach.AddComponent<EnableCounter>(child);
        EnableCounter grandchildScript = Reach.AddComponent<EnableCounter>(grandchild);

        Object.Destroy(root, 0f);
        Check.False(rootScript.enabled, "the root's script");
        Check.False(childScript.enabled, "the child's script");
        Check.True(grandchildScript.enabled, "the grandchild's script");
        Check.True(root != null, "the root before the frame ends");

        yield return null;
        Check.True(root == null && child == null && grandchild == null, "the game objects");
        Check.True(rootScript == null && childScript == null && grandchildScript == null, "the scripts");
    }

    [Test]
    public IEnumerator DestroyingABehaviourDisablesItAtOnceAndADeadObjectIsNoError()
    {
        GameObject go = Reach.NewGameObject("Host");
        EnableCounter script = Reach.AddComponent<EnableCounter>(go);
        Object.Destroy(script, 0f);
        Check.Equal(1, script.Disables, "disabled at once");
        Object.Destroy(null, 0f);
        GameObject dead = Reach.NewGameObject("Dead");
        Reach.DestroyNow(dead);
        Object.Destroy(dead, 0f);
        yield return null;
        Check.True(script == null, "the script after the frame");
        Check.True(go != null, "its game object");
    }
}

// Arrays of twins the call itself makes, large enough to be allocated in the
// old generation, still hold their own twins after a young collection.
public class TwinArrayTests
{
    private const int kCount = 1500;

    private static void CheckTwins(IList<int> made, Object[] found, Func<Object, string> expectedName)
    {
        var wanted = new HashSet<int>(made);
        GC.Collect(0);
        int seen = 0;
        foreach (Object twin in found)
        {
            if (twin == null || !wanted.Contains(twin.GetInstanceID()))
                continue;
            seen++;
            Check.Equal(expectedName(twin), twin.name, "name of " + twin.GetInstanceID());
        }
        Check.Equal(made.Count, seen, "made objects found");
    }

    [Test]
    public void FindObjectsOfType()
    {
        int[] made = BindingTestCalls.MakeGameObjects("Twin ", kCount, "");
        Object[] found = Object.FindObjectsOfType(typeof(GameObject));
        CheckTwins(made, found, twin => "Twin " + twin.GetInstanceID());
    }

    [Test]
    public void GetComponents()
    {
        GameObject holder = Reach.NewGameObject("Holder");
        int[] made = BindingTestCalls.AddComponents(holder, "AudioSource", kCount);
        Check.Equal(kCount, made.Length, "components made");
        Component[] found = holder.GetComponents(typeof(AudioSource));
        Check.Equal(kCount, found.Length, "components found");
        CheckTwins(made, found, twin => "Holder");
    }

    [Test]
    public void FindGameObjectsWithTag()
    {
        int[] made = BindingTestCalls.MakeGameObjects("Tagged ", kCount, "Respawn");
        GameObject[] found = GameObject.FindGameObjectsWithTag("Respawn");
        Check.Equal(kCount, found.Length, "tagged objects");
        CheckTwins(made, found, twin => "Tagged " + twin.GetInstanceID());
    }
}
