using System.Collections;
using VeltoEngine;
using VeltoTesting;

// Holds sprite state definitions as a scene stores them.
public class StateDefHolder : MonoBehaviour
{
    public SpriteStateDef[] states;
}

// The builder's "sprite-ui-fields" scene (Tools/velto-data/RunnerScenes.cpp)
// loaded as a level: the toolkit's stored fields, nested records and arrays
// read back as the builder set them, none of them the constructors' values;
// an object placed under a parent, the orthographic main camera, and the
// placement taking the camera of the camera user that follows it.
public class SpriteUISceneLevel
{
    private const double Tolerance = 1e-4;

    private static T ComponentOf<T>(string objectName) where T : class
    {
        GameObject found = GameObject.Find(objectName);
        Check.True(found != null, objectName + " is in the scene");
        T component = found.GetComponent<T>();
        Check.True(component != null, objectName + " holds its component");
        return component;
    }

    private static void CheckVector(Vector2 expected, Vector2 actual, string what)
    {
        Check.Near(expected.x, actual.x, Tolerance, what + ".x");
        Check.Near(expected.y, actual.y, Tolerance, what + ".y");
    }

    private static void CheckFrame(SpriteFrameInfo frame, float u, float size, float offset, string what)
    {
        Check.Near(u, frame.uvRect.x, Tolerance, what + " uvRect.x");
        Check.Near(u + 0.125f, frame.uvRect.y, Tolerance, what + " uvRect.y");
        Check.Near(size, frame.uvRect.width, Tolerance, what + " uvRect.width");
        Check.Near(size, frame.uvRect.height, Tolerance, what + " uvRect.height");
        CheckVector(new Vector2(size, 2 * size), frame.sizeFactor, what + " sizeFactor");
        CheckVector(new Vector2(-offset, offset), frame.upperLeftOffset, what + " upperLeftOffset");
        CheckVector(new Vector2(offset, -offset), frame.lowerRightOffset, what + " lowerRightOffset");
    }

    [Test]
    public IEnumerator TheBuiltSceneReadsBackAsTheBuilderWroteIt()
    {
        Application.LoadLevel("sprite-ui-fields");
        yield return 1;

        ScreenPlacement placement = ComponentOf<ScreenPlacement>("Placed");
        Check.Equal(ScreenPlacement.HORIZONTAL_ANCHOR.RIGHT_EDGE, placement.anchor.horizontalMode, "horizontal mode");
        Check.Equal(ScreenPlacement.VERTICAL_ANCHOR.TOP_EDGE, placement.anchor.verticalMode, "vertical mode");
        Check.Near(-10, placement.screenOffset.x, Tolerance, "screenOffset.x");
        Check.Near(-20, placement.screenOffset.y, Tolerance, "screenOffset.y");
        Check.Near(5, placement.screenOffset.z, Tolerance, "screenOffset.z");
        Check.True(placement.keepDepth, "keepDepth");
        Check.False(placement.placeAnchorFirst, "placeAnchorFirst");

        // The placement's "Awake" ran before its neighbour's and still took the
        // camera that neighbour holds, not the main camera.
        CameraUserStandIn user = ComponentOf<CameraUserStandIn>("Placed");
        Check.True(user.held != null && user.held.name == "Other Camera", "the stand-in holds the other camera");
        Check.True(placement.RenderCamera == user.held, "the placement took the stand-in's camera");

        SpriteStateDef[] states = ComponentOf<StateDefHolder>("States").states;
        Check.Equal(2, states.Length, "state count");
        SpriteStateDef walk = states[0];
        Check.Equal("walk", walk.name);
        Check.Equal(2, walk.framePaths.Length, "walk frame paths");
        Check.Equal("b.png", walk.framePaths[1]);
        Check.Equal(1, walk.frameGuids.Length, "walk frame guids");
        Check.Equal("g1", walk.frameGuids[0]);
        Check.Equal(2, walk.frameInfos.Length, "walk frame infos");
        CheckFrame(walk.frameInfos[0], 0.25f, 0.125f, 2f, "walk 0");
        CheckFrame(walk.frameInfos[1], 0.5f, 0.25f, 3f, "walk 1");
        Check.Equal(3, walk.repeatCount, "walk repeat");
        Check.True(walk.pingPong, "walk ping-pong");
        Check.Near(24, walk.framesPerSecond, Tolerance, "walk rate");
        Check.Equal(CLIP_END_ACTION.HideSprite, walk.endAction, "walk end action");
        SpriteStateDef jump = states[1];
        Check.Equal("jump", jump.name);
        Check.Equal(1, jump.frameInfos.Length, "jump frame infos");
        CheckFrame(jump.frameInfos[0], 0.75f, 0.5f, 4f, "jump 0");
        Check.Equal(-1, jump.repeatCount, "jump repeat");
        Check.False(jump.pingPong, "jump ping-pong");
        Check.Near(7.5, jump.framesPerSecond, Tolerance, "jump rate");
        Check.Equal(CLIP_END_ACTION.DestroyObject, jump.endAction, "jump end action");

        Transform child = ComponentOf<Transform>("Child");
        Check.True(child.parent != null && child.parent.name == "Parent", "the child's parent");
        Check.Near(3, child.position.y, Tolerance, "the child's world height");

        Camera main = Camera.main;
        Check.True(main != null && main.name == "Main Camera", "the builder's camera is the main camera");
        foreach (float distance in new float[] { 1f, 7f, 40f })
        {
            float bottom = main.ScreenToWorldPoint(new Vector3(0, 0, distance)).y;
            float top = main.ScreenToWorldPoint(new Vector3(0, main.pixelHeight, distance)).y;
            Check.Near(7.0, top - bottom, Tolerance, "world height at distance " + distance);
        }
    }
}
