using System.Collections;
using System.Text;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// Records the placement's moved message, in the order objects receive it.
public class PlacementMoveRecorder : MonoBehaviour
{
    public static StringBuilder order = new StringBuilder();
    public int moves;

    void OnScreenPlacementMoved()
    {
        moves++;
        order.Append(name);
    }
}

// Another camera user of an object, holding the camera it is seen through.
public class CameraUserStandIn : MonoBehaviour, IRenderCameraUser
{
    public Camera held;

    public void SetCamera()
    {
    }

    public void SetCamera(Camera camera)
    {
        held = camera;
    }

    public Camera RenderCamera
    {
        get { return held; }
        set { held = value; }
    }
}

// Screen placement through a camera of the runner's window: edges, the
// middle, other objects, chains of anchors and the camera's pixel size.
public class PlacementTests
{
    private const double Tolerance = 1e-3;

    // A camera at the origin looking along +z, tagged as the main one.
    private static Camera MainCamera()
    {
        var gameObject = new GameObject("placement camera");
        gameObject.tag = "MainCamera";
        return (Camera)gameObject.AddComponent(typeof(Camera));
    }

    private static ScreenPlacement Place(string name, ScreenPlacement.HORIZONTAL_ANCHOR h,
                                         ScreenPlacement.VERTICAL_ANCHOR v, Vector3 offset)
    {
        var placement = (ScreenPlacement)new GameObject(name).AddComponent(typeof(ScreenPlacement));
        placement.anchor.horizontalMode = h;
        placement.anchor.verticalMode = v;
        placement.screenOffset = offset;
        return placement;
    }

    private static void Near(Vector3 expected, Vector3 actual, string what)
    {
        Check.Near(expected.x, actual.x, Tolerance, what + ".x");
        Check.Near(expected.y, actual.y, Tolerance, what + ".y");
        Check.Near(expected.z, actual.z, Tolerance, what + ".z");
    }

    [Test]
    public void AnchorsMeasureFromEdgesTheMiddleOrWhereTheObjectIs()
    {
        Camera camera = MainCamera();
        float w = camera.pixelWidth, h = camera.pixelHeight;
        Check.True(w > 0f && h > 0f, "a camera with pixels");
        // horizontal, vertical, offset, expected screen point (x, y, distance)
        object[][] table =
        {
            new object[] { ScreenPlacement.HORIZONTAL_ANCHOR.RIGHT_EDGE, ScreenPlacement.VERTICAL_ANCHOR.TOP_EDGE,
                           new Vector3(-10f, -20f, 5f), new Vector3(w - 10f, h - 20f, 5f) },
            new object[] { ScreenPlacement.HORIZONTAL_ANCHOR.MIDDLE, ScreenPlacement.VERTICAL_ANCHOR.MIDDLE,
                           new Vector3(0f, 0f, 1f), new Vector3(w / 2f, h / 2f, 1f) },
            new object[] { ScreenPlacement.HORIZONTAL_ANCHOR.LEFT_EDGE, ScreenPlacement.VERTICAL_ANCHOR.BOTTOM_EDGE,
                           new Vector3(10f, 20f, 3f), new Vector3(10f, 20f, 3f) },
            new object[] { ScreenPlacement.HORIZONTAL_ANCHOR.MIDDLE, ScreenPlacement.VERTICAL_ANCHOR.BOTTOM_EDGE,
                           new Vector3(-5f, 7f, 2f), new Vector3(w / 2f - 5f, 7f, 2f) },
        };
        foreach (object[] row in table)
        {
            string label = row[0] + ", " + row[1];
            ScreenPlacement placement = Place(label, (ScreenPlacement.HORIZONTAL_ANCHOR)row[0],
                                              (ScreenPlacement.VERTICAL_ANCHOR)row[1], (Vector3)row[2]);
            placement.ApplyPlacement();
            Near(camera.ScreenToWorldPoint((Vector3)row[3]), placement.transform.position, label);
        }
        Near(new Vector3(0f, 0f, 1f), camera.ScreenToWorldPoint(new Vector3(w / 2f, h / 2f, 1f)),
             "the middle is one unit ahead");

        // KEEP on both axes, and OTHER_OBJECT without an anchor object, keep
        // the screen point and change only the distance.
        foreach (ScreenPlacement.HORIZONTAL_ANCHOR mode in new[] { ScreenPlacement.HORIZONTAL_ANCHOR.KEEP,
                                                                   ScreenPlacement.HORIZONTAL_ANCHOR.OTHER_OBJECT })
        {
            ScreenPlacement kept = Place("kept " + mode, mode, (ScreenPlacement.VERTICAL_ANCHOR)(int)mode,
                                         new Vector3(50f, 60f, 4f));
            kept.transform.position = new Vector3(1f, -2f, 10f);
            Vector3 before = camera.WorldToScreenPoint(kept.transform.position);
            kept.ApplyPlacement();
            Near(camera.ScreenToWorldPoint(new Vector3(before.x, before.y, 4f)), kept.transform.position,
                 "kept screen point with " + mode);
        }
    }

    [Test]
    public void OffsetFromAWorldPositionPlacesTheObjectThere()
    {
        Camera camera = MainCamera();
        var modes = new[] {
            new[] { ScreenPlacement.HORIZONTAL_ANCHOR.RIGHT_EDGE, ScreenPlacement.HORIZONTAL_ANCHOR.MIDDLE },
            new[] { ScreenPlacement.HORIZONTAL_ANCHOR.LEFT_EDGE, ScreenPlacement.HORIZONTAL_ANCHOR.LEFT_EDGE },
        };
        var vertical = new[] { ScreenPlacement.VERTICAL_ANCHOR.TOP_EDGE, ScreenPlacement.VERTICAL_ANCHOR.MIDDLE };
        for (int i = 0; i < modes.Length; ++i)
        {
            ScreenPlacement placement = Place("from world " + i, modes[i][0], vertical[i], new Vector3(0f, 0f, 1f));
            Vector3 world = new Vector3(1f, -0.5f, 7f);
            placement.OffsetFromWorldPosition(world);
            Near(world, placement.transform.position, "placed at the world point " + i);
            placement.ApplyPlacement();
            Near(world, placement.transform.position, "left in place " + i);
        }
        Check.True(camera != null, "camera");
    }

    [Test]
    public void APlacementOfAnInactiveObjectDoesNothing()
    {
        MainCamera();
        var gameObject = new GameObject("inactive");
        gameObject.active = false;
        var placement = (ScreenPlacement)gameObject.AddComponent(typeof(ScreenPlacement));
        gameObject.transform.position = new Vector3(3f, 4f, 5f);
        placement.ApplyPlacement(new Vector3(0f, 0f, 1f));
        Check.False(placement.awoken, "not awoken");
        Check.Equal(new Vector3(3f, 4f, 5f), gameObject.transform.position, "not moved");
    }

    [Test]
    public IEnumerator AChainOfPlacementsPlacesTheFarthestFirst()
    {
        Camera camera = MainCamera();
        ScreenPlacement a = Place("A", ScreenPlacement.HORIZONTAL_ANCHOR.LEFT_EDGE,
                                  ScreenPlacement.VERTICAL_ANCHOR.BOTTOM_EDGE, new Vector3(100f, 80f, 5f));
        ScreenPlacement b = Place("B", ScreenPlacement.HORIZONTAL_ANCHOR.OTHER_OBJECT,
                                  ScreenPlacement.VERTICAL_ANCHOR.OTHER_OBJECT, new Vector3(20f, 10f, 5f));
        ScreenPlacement c = Place("C", ScreenPlacement.HORIZONTAL_ANCHOR.OTHER_OBJECT,
                                  ScreenPlacement.VERTICAL_ANCHOR.OTHER_OBJECT, new Vector3(-5f, 30f, 5f));
        b.anchorObject = a.transform;
        c.anchorObject = b.transform;
        foreach (ScreenPlacement p in new[] { a, b, c })
            p.gameObject.AddComponent(typeof(PlacementMoveRecorder));
        yield return 1;
        Check.True(a.measured && b.measured && c.measured, "all started");

        // A moves on the screen; placing C places A, then B, then C.
        a.screenOffset = new Vector3(200f, 150f, 5f);
        PlacementMoveRecorder.order.Length = 0;
        c.ApplyPlacementWithAnchors();
        Check.Equal("ABC", PlacementMoveRecorder.order.ToString(), "order of the moves");
        Near(new Vector3(200f, 150f, 5f), camera.WorldToScreenPoint(a.transform.position), "A");
        Near(new Vector3(220f, 160f, 5f), camera.WorldToScreenPoint(b.transform.position), "B after A");
        Near(new Vector3(215f, 190f, 5f), camera.WorldToScreenPoint(c.transform.position), "C after B");
        Check.True(c.AnchorChainIsAcyclic(), "a chain without a loop");

        // SetCamera places along the chain only with placeAnchorFirst.
        a.screenOffset = new Vector3(300f, 150f, 5f);
        b.placeAnchorFirst = false;
        PlacementMoveRecorder.order.Length = 0;
        b.SetCamera(camera);
        Check.Equal("B", PlacementMoveRecorder.order.ToString(), "without placeAnchorFirst");
        b.placeAnchorFirst = true;
        PlacementMoveRecorder.order.Length = 0;
        b.SetCamera();
        Check.Equal("AB", PlacementMoveRecorder.order.ToString(), "with placeAnchorFirst");
        PlacementMoveRecorder.order.Length = 0;
        b.SetCamera(null);
        Check.Equal("", PlacementMoveRecorder.order.ToString(), "a null camera changes nothing");
    }

    [Test]
    public IEnumerator EdgesUseThePixelSizeReadAtStartOrTheLastSetCamera()
    {
        Camera camera = MainCamera();
        float w = camera.pixelWidth, h = camera.pixelHeight;
        ScreenPlacement placement = Place("edge", ScreenPlacement.HORIZONTAL_ANCHOR.RIGHT_EDGE,
                                          ScreenPlacement.VERTICAL_ANCHOR.TOP_EDGE, new Vector3(-10f, -20f, 5f));
        yield return 1;
        Check.Equal(new Vector2(w, h), placement.cameraPixelSize, "read at Start");
        CameraTestCalls.SetViewport(camera, 0f, 0f, 0.5f, 0.5f);
        Check.Equal(w / 2f, camera.pixelWidth, "the camera is smaller now");
        placement.ApplyPlacement();
        Near(camera.ScreenToWorldPoint(new Vector3(w - 10f, h - 20f, 5f)), placement.transform.position,
             "the size read at Start");
        placement.SetCamera(camera);
        Near(camera.ScreenToWorldPoint(new Vector3(w / 2f - 10f, h / 2f - 20f, 5f)), placement.transform.position,
             "the size read by SetCamera");
    }

    [Test]
    public void KeepDepthKeepsTheWorldZ()
    {
        Camera camera = MainCamera();
        camera.transform.rotation = Quaternion.Euler(new Vector3(0f, 30f, 0f));
        ScreenPlacement placement = Place("depth", ScreenPlacement.HORIZONTAL_ANCHOR.LEFT_EDGE,
                                          ScreenPlacement.VERTICAL_ANCHOR.BOTTOM_EDGE, new Vector3(40f, 30f, 2f));
        placement.keepDepth = true;
        placement.transform.position = new Vector3(1f, 0f, 8f);
        float distance = new Plane(camera.transform.forward, camera.transform.position).GetDistanceToPoint(
            placement.transform.position);
        placement.ApplyPlacement();
        Check.Near(distance, placement.screenOffset.z, Tolerance, "the distance measured from the object");
        Vector3 placed = camera.ScreenToWorldPoint(new Vector3(40f, 30f, distance));
        Check.Near(8.0, placement.transform.position.z, 1e-5, "world z kept");
        Check.Near(placed.x, placement.transform.position.x, Tolerance, "x");
        Check.Near(placed.y, placement.transform.position.y, Tolerance, "y");
        Check.True(System.Math.Abs(placed.z - 8f) > 0.1f, "a turned camera, where keeping z shows");
    }

    [Test]
    public IEnumerator TheMovedMessageGoesToTheObjectsScripts()
    {
        MainCamera();
        ScreenPlacement quiet = Place("no receiver", ScreenPlacement.HORIZONTAL_ANCHOR.MIDDLE,
                                      ScreenPlacement.VERTICAL_ANCHOR.MIDDLE, new Vector3(0f, 0f, 2f));
        quiet.ApplyPlacement();
        Check.Near(2.0, quiet.transform.position.z, Tolerance, "placed without a receiver");

        ScreenPlacement heard = Place("receiver", ScreenPlacement.HORIZONTAL_ANCHOR.MIDDLE,
                                      ScreenPlacement.VERTICAL_ANCHOR.MIDDLE, new Vector3(0f, 0f, 2f));
        var recorder = (PlacementMoveRecorder)heard.gameObject.AddComponent(typeof(PlacementMoveRecorder));
        yield return 1;
        Check.True(recorder.moves >= 1, "told at Start");
        int before = recorder.moves;
        heard.ApplyPlacement(10, 20, 3f);
        Check.Equal(before + 1, recorder.moves, "told once per placement");
        Check.Equal(new Vector3(10f, 20f, 3f), heard.screenOffset, "the offset given");
    }

    [Test]
    public IEnumerator WithoutACameraThePlacementLogsAndLeavesTheObject()
    {
        Check.True(Camera.main == null, "no main camera in the runner's scene");
        ScreenPlacement placement = Place("camera-less", ScreenPlacement.HORIZONTAL_ANCHOR.MIDDLE,
                                          ScreenPlacement.VERTICAL_ANCHOR.MIDDLE, new Vector3(0f, 0f, 2f));
        placement.transform.position = new Vector3(1f, 2f, 3f);
        string error = "Screen placement of \"camera-less\" has no camera to place it by.";
        // Once when "Start" places it, once for the call below.
        ExpectLog.Entry(LogSeverity.Error, error);
        ExpectLog.Entry(LogSeverity.Error, error);
        yield return 1;
        Check.True(placement.renderCamera == null, "no camera");
        Check.Equal(new Vector3(1f, 2f, 3f), placement.PlacementToWorld(new Vector3(5f, 5f, 5f)), "where it is");
        Check.Equal(new Vector3(1f, 2f, 3f), placement.transform.position, "not moved");
        placement.OffsetFromWorldPosition(Vector3.zero);
        Check.Equal(new Vector3(0f, 0f, 2f), placement.screenOffset, "no offset from the world without a camera");
    }

    [Test]
    public void AwakeTakesTheCameraOfAnotherCameraUser()
    {
        Camera main = MainCamera();
        var otherObject = new GameObject("other camera");
        var other = (Camera)otherObject.AddComponent(typeof(Camera));
        var gameObject = new GameObject("seen through the other camera");
        var user = (CameraUserStandIn)gameObject.AddComponent(typeof(CameraUserStandIn));
        user.held = other;
        var placement = (ScreenPlacement)gameObject.AddComponent(typeof(ScreenPlacement));
        Check.True(placement.renderCamera == other, "the other user's camera");

        var alone = (ScreenPlacement)new GameObject("alone").AddComponent(typeof(ScreenPlacement));
        Check.True(alone.renderCamera == main, "the main camera for a placement alone");
        Check.True(alone.anchor != null && alone.anchor.Owner == alone, "its own anchor");
        Check.Equal(ScreenPlacement.HORIZONTAL_ANCHOR.LEFT_EDGE, alone.anchor.horizontalMode, "horizontal default");
        Check.Equal(ScreenPlacement.VERTICAL_ANCHOR.TOP_EDGE, alone.anchor.verticalMode, "vertical default");
        alone.RenderCamera = other;
        Check.True(alone.renderCamera == other, "set through the interface");
    }

    // A copy reads the stored modes into an anchor that is not its own, and
    // makes its own from it.
    [Test]
    public void ACopiedPlacementMakesItsOwnAnchor()
    {
        MainCamera();
        ScreenPlacement original = Place("original", ScreenPlacement.HORIZONTAL_ANCHOR.RIGHT_EDGE,
                                         ScreenPlacement.VERTICAL_ANCHOR.MIDDLE, new Vector3(-10f, -20f, 5f));
        original.keepDepth = true;
        var copy = (ScreenPlacement)((GameObject)Object.Instantiate(original.gameObject)).GetComponent(
            typeof(ScreenPlacement));
        Check.True(copy.anchor != original.anchor, "another anchor");
        Check.True(copy.anchor.Owner == copy, "owned by the copy");
        Check.True(copy.anchor.Equals(original.anchor), "the same modes");
        Check.Equal(new Vector3(-10f, -20f, 5f), copy.screenOffset, "offset");
        Check.True(copy.keepDepth, "keepDepth");

        var anchor = new ScreenAnchor(null);
        Check.False(anchor.Equals(null), "not equal to none");
        anchor.CopyFrom(null);
        anchor.CopyFrom(original.anchor);
        Check.True(anchor.Equals(original.anchor), "copied modes");
        anchor.verticalMode = ScreenPlacement.VERTICAL_ANCHOR.KEEP;
        Check.False(anchor.Equals(original.anchor), "one mode differs");
    }

    [Test]
    public void LocalAndParentAnswers()
    {
        Camera camera = MainCamera();
        var parent = new GameObject("parent");
        parent.transform.position = new Vector3(1f, 2f, 3f);
        parent.transform.localScale = new Vector3(2f, 2f, 2f);
        ScreenPlacement placement = Place("child", ScreenPlacement.HORIZONTAL_ANCHOR.LEFT_EDGE,
                                          ScreenPlacement.VERTICAL_ANCHOR.BOTTOM_EDGE, new Vector3(0f, 0f, 1f));
        placement.transform.parent = parent.transform;
        placement.transform.localPosition = new Vector3(0.5f, 0f, 0f);
        Vector3 offset = new Vector3(30f, 40f, 6f);
        Vector3 world = camera.ScreenToWorldPoint(new Vector3(30f, 40f, 6f));
        Near(world, placement.PlacementToWorld(offset), "world");
        Vector3 local = placement.PlacementToLocal(offset);
        Near(world, placement.transform.TransformPoint(local), "the local answer is in the object's own space");
        // The first answer measured the camera and placed the object once.
        Check.True(placement.measured, "measured");
        Near(local + placement.transform.localPosition, placement.PlacementToParent(offset), "plus the local position");
        Near(camera.WorldToScreenPoint(placement.transform.position), placement.GetScreenPoint(), "screen point");
    }

    // Two placements anchored on each other: the first to be placed finds the
    // loop, logs it naming both, drops its anchor object, and both are placed.
    [Test]
    public IEnumerator ALoopOfAnchorsIsBrokenWhilePlaying()
    {
        Camera camera = MainCamera();
        ScreenPlacement p = Place("P", ScreenPlacement.HORIZONTAL_ANCHOR.OTHER_OBJECT,
                                  ScreenPlacement.VERTICAL_ANCHOR.OTHER_OBJECT, new Vector3(10f, 0f, 5f));
        ScreenPlacement q = Place("Q", ScreenPlacement.HORIZONTAL_ANCHOR.OTHER_OBJECT,
                                  ScreenPlacement.VERTICAL_ANCHOR.OTHER_OBJECT, new Vector3(0f, 10f, 5f));
        p.anchorObject = q.transform;
        q.anchorObject = p.transform;
        Check.False(p.AnchorChainIsAcyclic(), "P's chain loops");
        Check.False(q.AnchorChainIsAcyclic(), "Q's chain loops");
        p.gameObject.AddComponent(typeof(PlacementMoveRecorder));
        q.gameObject.AddComponent(typeof(PlacementMoveRecorder));
        PlacementMoveRecorder.order.Length = 0;
        ExpectLog.Entry(LogSeverity.Error, "Screen placement of \"P\" is anchored to \"Q\", whose anchors lead back " +
                                               "to it; its anchor object is cleared.");
        p.ApplyPlacementWithAnchors();
        yield return 1;
        Check.True(p.anchorObject == null, "P's anchor object cleared");
        Check.True(q.anchorObject == p.transform, "Q keeps P");
        Check.True(p.AnchorChainIsAcyclic() && q.AnchorChainIsAcyclic(), "no loop now");
        string order = PlacementMoveRecorder.order.ToString();
        Check.True(order.Contains("P") && order.Contains("Q"), "both placed: " + order);
        Vector3 ps = camera.WorldToScreenPoint(p.transform.position);
        Near(ps + new Vector3(0f, 10f, 0f), camera.WorldToScreenPoint(q.transform.position), "Q placed from P");
    }
}
