using System;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// The bodies of Object, Component, GameObject and Behaviour at their edges.
public class ObjectBindingTests
{
    private const string kLayerRange =
        "A game object can only be in one layer. The layer needs to be in the range [0...31]";

    [Test]
    public void EdgeCases()
    {
        Reach.RunCases(
            new Case("ToString names the object and its class, a script by its class, and a dead object null", () =>
            {
                GameObject player = Reach.NewGameObject("Player");
                Mover mover = Reach.AddComponent<Mover>(player);
                Check.Equal("Player (VeltoEngine.GameObject)", player.ToString());
                Check.Equal("Player (Mover)", mover.ToString());
                Reach.DestroyNow(player);
                Check.Equal("null", player.ToString());
                Check.Equal("null", mover.ToString());
            }),
            new Case("GetComponents gives Component[]; the typed call an array of the type", () =>
            {
                GameObject go = Reach.NewGameObject("Movers");
                Mover first = Reach.AddComponent<Mover>(go);
                Mover second = Reach.AddComponent<Mover>(go);
                Component[] untyped = go.GetComponents(typeof(Mover));
                Check.Equal(typeof(Component), untyped.GetType().GetElementType(), "untyped element class");
                Component[] typed = Reach.GetComponentsTyped(go, typeof(Mover));
                Check.Equal(typeof(Mover), typed.GetType().GetElementType(), "typed element class");
                Mover[] cast = (Mover[])(object)typed;
                Check.Equal(2, cast.Length, "movers");
                Check.True(ReferenceEquals(first, cast[0]) && ReferenceEquals(second, cast[1]), "in component order");
            }),
            new Case("CompareTag checks the tag name before self", () =>
            {
                GameObject dead = Reach.NewGameObject("Dead");
                Reach.DestroyNow(dead);
                Check.Throws<VeltoException>("Tag: nope is not defined!", () => dead.CompareTag("nope"));
                Check.Throws<NullReferenceException>("", () => dead.CompareTag("Player"));
                GameObject live = Reach.NewGameObject("Tagged");
                live.tag = "Player";
                Check.True(live.CompareTag("Player"), "its own tag");
                Check.False(live.CompareTag("Finish"), "another tag");
            }),
            new Case("FindGameObjectsWithTag: no match is an empty array, each call a new one", () =>
            {
                GameObject[] first = GameObject.FindGameObjectsWithTag("Finish");
                GameObject[] second = GameObject.FindGameObjectsWithTag("Finish");
                Check.True(first != null && first.Length == 0, "an empty array");
                Check.False(ReferenceEquals(first, second), "the same array twice");
                GameObject tagged = Reach.NewGameObject("Finisher");
                tagged.tag = "Finish";
                GameObject[] found = GameObject.FindGameObjectsWithTag("Finish");
                Check.Equal(1, found.Length, "tagged objects");
                Check.True(found[0] == tagged, "the tagged object");
                Check.True(GameObject.FindGameObjectWithTag("Finish") == tagged, "the first tagged object");
                Check.Throws<VeltoException>("Tag: nope is not defined!",
                                             () => GameObject.FindGameObjectsWithTag("nope"));
            }),
            new Case("Find: empty and lone-slash paths give null, an absolute path only roots", () =>
            {
                GameObject parent = Reach.NewGameObject("Parent");
                GameObject child = Reach.NewGameObject("Child");
                BindingTestCalls.AttachChild(child, parent);
                Check.True(GameObject.Find("") == null, "empty");
                Check.True(GameObject.Find("/") == null, "a lone slash");
                Check.True(GameObject.Find("/Child") == null, "an absolute path to a child");
                Check.True(GameObject.Find("Child") == child, "a relative path to the child");
                Check.True(GameObject.Find("/Parent/Child") == child, "the absolute path through the root");
            }),
            new Case("isStatic stays false", () =>
            {
                GameObject go = Reach.NewGameObject("Static");
                go.isStatic = true;
                Check.False(go.isStatic);
            }),
            new Case("A component without a game object: gameObject null, transform raises", () =>
            {
                Transform detached = BindingTestCalls.MakeDetachedTransform();
                Check.True((object)detached != null, "the detached component's twin");
                Check.True(detached.gameObject == null, "its game object");
                Check.Throws<VeltoException>("The component is not attached to any game object!",
                                             () => { Transform t = detached.transform; });
                Check.Throws<VeltoException>("The component is not attached to any game object!",
                                             () => detached.GetComponent(typeof(Transform)));
                Reach.DestroyNow(detached);
            }),
            new Case("Component accessors reach the game object's components", () =>
            {
                GameObject go = Reach.NewGameObject("Accessors");
                Mover mover = Reach.AddComponent<Mover>(go);
                Check.True(mover.gameObject == go, "gameObject");
                Check.True(mover.transform == go.transform, "transform");
                Check.True(mover.GetComponent(typeof(Mover)) == mover, "GetComponent");
                Check.True(go.rigidbody == null && mover.rigidbody == null, "no rigid body");
            }),
            new Case("A layer outside 0..31 is logged and the layer kept", () =>
            {
                GameObject go = Reach.NewGameObject("Layered");
                go.layer = 5;
                ExpectLog.Entry(LogSeverity.Error, kLayerRange);
                go.layer = 32;
                ExpectLog.Entry(LogSeverity.Error, kLayerRange);
                go.layer = -1;
                Check.Equal(5, go.layer);
            }),
            new Case("A tag number without a name raises on get_tag", () =>
            {
                GameObject go = Reach.NewGameObject("Unnamed tag");
                BindingTestCalls.SetTagNumber(go, 29999);
                Check.Throws<VeltoException>("GameObject has undefined tag!", () => { string tag = go.tag; });
                go.tag = "Respawn";
                Check.Equal("Respawn", go.tag);
            }),
            new Case("DontDestroyOnLoad of null or a dead object does nothing", () =>
            {
                Object.DontDestroyOnLoad(null);
                GameObject dead = Reach.NewGameObject("Dead");
                Reach.DestroyNow(dead);
                Object.DontDestroyOnLoad(dead);
                Check.Equal(0, TestCalls.CountDontDestroyOnLoadObjects(), "kept objects");
            }),
            new Case("PlayAnimation and StopAnimation only log, without looking at self", () =>
            {
                GameObject dead = Reach.NewGameObject("Dead");
                Reach.DestroyNow(dead);
                ExpectLog.Entry(LogSeverity.Error,
                                "gameObject.PlayAnimation(); is not supported anymore. Use animation.Stop();");
                dead.PlayAnimation(null);
                ExpectLog.Entry(LogSeverity.Error,
                                "gameObject.StopAnimation(); is not supported anymore. Use animation.Stop();");
                dead.StopAnimation();
            }),
            new Case("active switches the game object and its scripts", () =>
            {
                GameObject go = Reach.NewGameObject("Switched");
                EnableCounter counter = Reach.AddComponent<EnableCounter>(go);
                go.active = false;
                Check.False(go.active, "after false");
                Check.Equal(1, counter.Disables, "disables");
                go.active = true;
                Check.True(go.active, "after true");
                Check.Equal(2, counter.Enables, "enables");
            }));
    }

    [Test]
    public void SettingEnabledToItsValueRunsNeitherOnEnableNorOnDisable()
    {
        GameObject go = Reach.NewGameObject("Switch");
        EnableCounter counter = Reach.AddComponent<EnableCounter>(go);
        Check.Equal(1, counter.Enables, "enables on adding");
        counter.enabled = true;
        Check.Equal(1, counter.Enables, "enables after enabling an enabled script");
        Check.Equal(0, counter.Disables, "disables after enabling an enabled script");
        counter.enabled = false;
        Check.False(counter.enabled, "enabled after false");
        counter.enabled = false;
        Check.Equal(1, counter.Disables, "disables after disabling twice");
        counter.enabled = true;
        Check.Equal(2, counter.Enables, "enables after enabling again");
    }

    [Test]
    public void NamesAndCopies()
    {
        GameObject original = Reach.NewGameObject("Original");
        original.name = "Renamed";
        Check.Equal("Renamed", original.name);
        GameObject clone = (GameObject)Reach.Clone(original);
        Check.Equal("Renamed(Clone)", clone.name, "the clone");
        Check.True(clone != original, "a new object");
        Vector3 position;
        position.x = 1;
        position.y = 2;
        position.z = 3;
        Quaternion rotation;
        rotation.x = 0;
        rotation.y = 0;
        rotation.z = 0;
        rotation.w = 1;
        GameObject placed = (GameObject)Reach.Instantiate(original, position, rotation);
        Check.Equal("Renamed(Clone)", placed.name, "the instance");
        Check.Equal(typeof(Transform), placed.transform.GetType(), "its transform");
    }
}
