using System;
using System.Collections;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// Keeps what the camera hands its "OnRenderImage" and how often it was called.
public class RecordingImageFilter : MonoBehaviour
{
    public RenderTexture source;
    public RenderTexture destination;
    public int calls;

    void OnRenderImage(RenderTexture from, RenderTexture to)
    {
        source = from;
        destination = to;
        calls++;
    }
}

public class SecondImageFilter : RecordingImageFilter
{
}

// Scripts with "OnRenderImage" beside a camera are its image filters, run in
// component order: each reads what the one before wrote, the last writes the
// screen.
public class ImageFilterTests
{
    [Test]
    public IEnumerator TwoScriptsRunInComponentOrderAndADisabledOneLeavesTheChain()
    {
        GameObject gameObject = new GameObject("filtered camera");
        gameObject.AddComponent(typeof(Camera));
        RecordingImageFilter first = gameObject.AddComponent<RecordingImageFilter>();
        SecondImageFilter second = gameObject.AddComponent<SecondImageFilter>();
        yield return 1;

        Check.True(first.calls > 0 && second.calls > 0, "both ran");
        Check.True(first.source != null, "the first reads the camera's texture");
        Check.True(first.destination != null && first.destination != first.source, "and writes a spare");
        Check.True(second.source == first.destination, "the second reads that spare");
        Check.True(second.destination == null, "and writes the screen");
        RenderTexture cameraTexture = first.source;

        first.enabled = false;
        int firstCalls = first.calls;
        yield return 1;
        Check.Equal(firstCalls, first.calls, "a disabled filter is not called");
        Check.True(second.source == cameraTexture, "the other reads the camera's texture");
        Check.True(second.destination == null, "and writes the screen");
        Object.DestroyImmediate(gameObject);
    }
}
