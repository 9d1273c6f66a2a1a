using System;
using System.Collections;
using VeltoEngine;

// Script components the script-component tests bind to. Each callback writes
// its name (and the behaviour's label) to the console, which lands in the
// engine log, one entry per write.
public class ScriptProbeLog
{
    public static void Write(string label, string what)
    {
        Console.Write("[probe] " + label + " " + what + "\n");
    }

    public static void Install()
    {
        ScriptRuntimeInitializer.Init();
    }
}

public class LifecycleProbe : MonoBehaviour
{
    public string label = "probe";
    void Awake() { ScriptProbeLog.Write(label, "Awake"); }
    void OnEnable() { ScriptProbeLog.Write(label, "OnEnable"); }
    void Start() { ScriptProbeLog.Write(label, "Start"); }
    void FixedUpdate() { ScriptProbeLog.Write(label, "FixedUpdate"); }
    void Update() { ScriptProbeLog.Write(label, "Update"); }
    void LateUpdate() { ScriptProbeLog.Write(label, "LateUpdate"); }
    void OnDisable() { ScriptProbeLog.Write(label, "OnDisable"); }
    void OnDestroy() { ScriptProbeLog.Write(label, "OnDestroy"); }
}

// No OnEnable: a scene behaviour gets Awake from the delayed call.
public class NoEnableProbe : MonoBehaviour
{
    public string label = "quiet";
    void Awake() { ScriptProbeLog.Write(label, "Awake"); }
    void Start() { ScriptProbeLog.Write(label, "Start"); }
    void Update() { ScriptProbeLog.Write(label, "Update"); }
    void OnDestroy() { ScriptProbeLog.Write(label, "OnDestroy"); }
}

public class ExecutionOrderProbe : MonoBehaviour
{
    void Update() { ScriptProbeLog.Write("order", "Update"); }
}

public class ThrowingUpdate : MonoBehaviour
{
    void Update() { throw new InvalidOperationException("thrown by Update"); }
}

public class CollisionStayOnly : MonoBehaviour
{
    void OnCollisionStay(Collision collision) { }
}

public class RenderAndCollisionProbe : MonoBehaviour
{
    void OnCollisionEnter() { }
    void OnWillRenderObject() { ScriptProbeLog.Write("render", "OnWillRenderObject"); }
    void OnBecameVisible() { ScriptProbeLog.Write("render", "OnBecameVisible"); }
}

// One message of each argument kind, so each thunk signature is used.
public class MessageArgumentProbe : MonoBehaviour
{
    void OnLevelWasLoaded(int level) { ScriptProbeLog.Write("message", "level " + level); }
    void OnApplicationPause(bool paused) { ScriptProbeLog.Write("message", "pause " + paused); }
    void OnJointBreak(float force) { ScriptProbeLog.Write("message", "break " + force.ToString("R")); }
    void OnParticleCollision(GameObject other) { ScriptProbeLog.Write("message", "particle " + (other != null)); }
    void SetLightmapIndex(object index) { ScriptProbeLog.Write("message", "boxed " + index); }
}

public class BadSignatures : MonoBehaviour
{
    void Update(int x) { }
    IEnumerator LateUpdate() { yield return null; }
    IEnumerator Start() { yield return null; }
    void OnCollisionEnter(Collider other) { }
    void OnLevelWasLoaded(float level) { }
    void OnTriggerEnter(Collider a, Collider b) { }
    void OnBecameVisible(int x) { }
    void OnRenderImage(RenderTexture source) { }
    void OnNetworkInstantiate(string info) { }
}

public class GoodSignatures : MonoBehaviour
{
    void OnCollisionExit() { }
    void OnLevelWasLoaded(int level) { }
    void OnTriggerEnter(Collider other) { }
    void OnParticleCollision(object other) { }
    void OnRenderImage(Texture source, object destination) { }
}

public class BaseScript : MonoBehaviour
{
    public void Awake() { ScriptProbeLog.Write("base", "Awake"); }
    public void Update() { ScriptProbeLog.Write("base", "Update"); }
}

public class DerivedScript : BaseScript
{
    public new void Awake() { ScriptProbeLog.Write("derived", "Awake"); }
}

public abstract class AbstractScript : MonoBehaviour
{
}

public class NotAScript
{
}

public class DataScript : ScriptableObject
{
    void OnEnable() { ScriptProbeLog.Write("data", "OnEnable"); }
    void Awake() { ScriptProbeLog.Write("data", "Awake"); }
}


// Asks for a screenshot in its first Update and a refused one (outside Documents) in its second.
public class ScreenshotProbe : MonoBehaviour
{
    int updates;
    void Update()
    {
        ++updates;
        if (updates == 1)
            Application.CaptureScreenshot("shots/shot.png");
        else if (updates == 2)
            Application.CaptureScreenshot("../escape.png");
    }
}

// Counts the frames that ran its Update and prints the count when the
// application quits.
public class FrameCountProbe : MonoBehaviour
{
    int updates;
    void Update() { ++updates; }
    void OnApplicationQuit() { ScriptProbeLog.Write("quit", "after " + updates + " updates"); }
}
