using System;
using System.Collections;
using System.Collections.Generic;
using System.Reflection;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// The internal calls that produce a value type (a vector, a rotation, a
// matrix, a ray, a touch, ...), called through MethodInfo.Invoke: each gives
// the value its direct call gives, bit for bit, and the values worked out by
// hand where there is one. The runtime's reflection path once handed such a
// call's 12- and 16-byte results back in registers while the call's wrapper
// expected a result pointer: garbage, or a NullReferenceException.
public class ReflectionInvokeTests
{
    private const BindingFlags kAnyMember =
        BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Static | BindingFlags.Instance;
    // The engine's conversions (Quaternion's).
    private const float kDeg2Rad = 0.017453292f;
    private const float kRad2Deg = 57.29578f;
    private const int kBegan = 0;
    private const int kEnded = 3;

    // Calls the internal call through MethodInfo.Invoke in whichever form it
    // is declared: returning its value, or writing it through a last out
    // parameter (which the arguments leave out).
    private static object Reflected(Type type, string name, object self, params object[] arguments)
    {
        MethodInfo method = type.GetMethod(name, kAnyMember);
        Check.True(method != null, type.Name + "." + name + " exists");
        Check.True((method.GetMethodImplementationFlags() & MethodImplAttributes.InternalCall) != 0,
                   type.Name + "." + name + " is an internal call");
        ParameterInfo[] parameters = method.GetParameters();
        if (method.ReturnType == typeof(void) && parameters.Length == arguments.Length + 1 &&
            parameters[arguments.Length].IsOut)
        {
            object[] withResult = new object[arguments.Length + 1];
            Array.Copy(arguments, withResult, arguments.Length);
            method.Invoke(self, withResult);
            return withResult[arguments.Length];
        }
        return method.Invoke(self, arguments);
    }

    private static object Getter(Type type, string property, object self)
    {
        return type.GetProperty(property, kAnyMember).GetValue(self, null);
    }

    // Same type and the same bits in every field, private ones and those of
    // nested value types included.
    private static void SameBits(object expected, object actual, string what)
    {
        Check.True(actual != null, what + ": a value");
        Check.Equal(expected.GetType(), actual.GetType(), what + ": type");
        foreach (FieldInfo field in expected.GetType().GetFields(BindingFlags.Public | BindingFlags.NonPublic |
                                                                 BindingFlags.Instance))
        {
            object e = field.GetValue(expected);
            object a = field.GetValue(actual);
            string name = what + "." + field.Name;
            if (e is float)
                Check.BitsEqual((float)e, (float)a, name);
            else if (field.FieldType.IsValueType && !field.FieldType.IsPrimitive && !field.FieldType.IsEnum)
                SameBits(e, a, name);
            else
                Check.Equal(e, a, name);
        }
    }

    private struct Row
    {
        public string what;
        public object direct;
        public Func<object> reflected;

        public Row(string what, object direct, Func<object> reflected)
        {
            this.what = what;
            this.direct = direct;
            this.reflected = reflected;
        }
    }

    private static void CheckRows(IEnumerable<Row> rows)
    {
        foreach (Row row in rows)
            SameBits(row.direct, row.reflected(), row.what);
    }

    private static void Near(Vector3 expected, object actual, string what)
    {
        Vector3 v = (Vector3)actual;
        Check.Near(expected.x, v.x, 1e-5, what + " x");
        Check.Near(expected.y, v.y, 1e-5, what + " y");
        Check.Near(expected.z, v.z, 1e-5, what + " z");
    }

    // Every internal call of the engine API returns nothing, a primitive, an
    // enumeration or a reference: a value-type result goes through an out
    // parameter, which reflection passes as it passes any pointer.
    [Test]
    public void NoInternalCallReturnsAValueType()
    {
        List<string> found = new List<string>();
        foreach (Type type in typeof(GameObject).Assembly.GetTypes())
        {
            foreach (MethodInfo method in type.GetMethods(kAnyMember | BindingFlags.DeclaredOnly))
            {
                Type result = method.ReturnType;
                if ((method.GetMethodImplementationFlags() & MethodImplAttributes.InternalCall) != 0 &&
                    result != typeof(void) && result.IsValueType && !result.IsPrimitive && !result.IsEnum)
                    found.Add(type.Name + "." + method.Name);
            }
        }
        Check.Equal("", string.Join(", ", found.ToArray()), "internal calls returning a value type");
    }

    [Test]
    public void MathCalls()
    {
        Vector3 degrees = new Vector3(20f, -60f, 140f);
        Vector3 quarterTurnY = new Vector3(0f, 90f * kDeg2Rad, 0f);
        Quaternion q = new Quaternion(0.1f, 0.2f, 0.3f, 0.9f);
        Quaternion r = Quaternion.Euler(10f, 70f, -30f);
        Vector3 a = new Vector3(1f, 2f, 3f), b = new Vector3(-2f, 0.5f, 4f);
        Vector3 up = Vector3.up;
        Vector3 scale = new Vector3(2f, 3f, 0.5f);
        Matrix4x4 trs = Matrix4x4.TRS(a, r, scale);
        Type quaternion = typeof(Quaternion), vector = typeof(Vector3), matrix = typeof(Matrix4x4);
        CheckRows(new Row[] {
            new Row("Quaternion.Euler", Quaternion.Euler(degrees),
                    () => Reflected(quaternion, "INTERNAL_CALL_Internal_FromEulerRad", null, degrees * kDeg2Rad)),
            new Row("Quaternion.eulerAngles", r.eulerAngles,
                    () => (Vector3)Reflected(quaternion, "INTERNAL_CALL_Internal_ToEulerRad", null, r) * kRad2Deg),
            new Row("Quaternion.Inverse", Quaternion.Inverse(q),
                    () => Reflected(quaternion, "INTERNAL_CALL_Inverse", null, q)),
            new Row("Quaternion.Lerp", Quaternion.Lerp(q, r, 0.25f),
                    () => Reflected(quaternion, "INTERNAL_CALL_Lerp", null, q, r, 0.25f)),
            new Row("Quaternion.Slerp", Quaternion.Slerp(q, r, 0.75f),
                    () => Reflected(quaternion, "INTERNAL_CALL_Slerp", null, q, r, 0.75f)),
            new Row("Quaternion.LookRotation", Quaternion.LookRotation(b, up),
                    () => Reflected(quaternion, "INTERNAL_CALL_LookRotation", null, b, up)),
            new Row("Quaternion.FromToRotation", Quaternion.FromToRotation(a, b),
                    () => Reflected(quaternion, "INTERNAL_CALL_FromToRotation", null, a, b)),
            new Row("Quaternion.AngleAxis", Quaternion.AngleAxis(35f, b),
                    () => Reflected(quaternion, "INTERNAL_CALL_AngleAxis", null, 35f, b)),
            new Row("Vector3.Slerp", Vector3.Slerp(a, b, 0.5f),
                    () => Reflected(vector, "INTERNAL_CALL_Slerp", null, a, b, 0.5f)),
            new Row("Matrix4x4.TRS", trs, () => Reflected(matrix, "INTERNAL_CALL_TRS", null, a, r, scale)),
            new Row("Matrix4x4.Inverse", trs.inverse, () => Reflected(matrix, "INTERNAL_CALL_Inverse", null, trs)),
        });

        // Worked out: a quarter turn about y, and the conjugate.
        Quaternion turned = (Quaternion)Reflected(quaternion, "INTERNAL_CALL_Internal_FromEulerRad", null, quarterTurnY);
        Check.Near(0.0, turned.x, 1e-6, "quarter turn x");
        Check.Near(0.70710678, turned.y, 1e-6, "quarter turn y");
        Check.Near(0.0, turned.z, 1e-6, "quarter turn z");
        Check.Near(0.70710678, turned.w, 1e-6, "quarter turn w");
        Quaternion conjugate = (Quaternion)Reflected(quaternion, "INTERNAL_CALL_Inverse", null, q);
        SameBits(new Quaternion(-0.1f, -0.2f, -0.3f, 0.9f), conjugate, "the conjugate");
        Quaternion aboutY = (Quaternion)Reflected(quaternion, "INTERNAL_CALL_AngleAxis", null, 90f, up);
        Check.Near(0.70710678, aboutY.y, 1e-6, "90 degrees about y: y");
        Check.Near(0.70710678, aboutY.w, 1e-6, "90 degrees about y: w");
    }

    [Test]
    public IEnumerator InputCalls()
    {
        TestCalls.FeedAcceleration(0.25f, -0.5f, -0.75f);
        TestCalls.FeedTouch(0, kBegan, 40f, 100f, 1);
        try
        {
            yield return null;
            Gyroscope gyro = Input.gyro;
            FieldInfo index = typeof(Gyroscope).GetField("m_GyroIndex", BindingFlags.NonPublic | BindingFlags.Instance);
            Type input = typeof(Input);
            CheckRows(new Row[] {
                new Row("Input.mousePosition", Input.mousePosition, () => Getter(input, "mousePosition", null)),
                new Row("Input.acceleration", Input.acceleration, () => Getter(input, "acceleration", null)),
                new Row("Input.GetTouch", Input.GetTouch(0),
                        () => input.GetMethod("GetTouch").Invoke(null, new object[] { 0 })),
                new Row("Gyroscope.gravity", gyro.gravity, () => Getter(typeof(Gyroscope), "gravity", gyro)),
                new Row("Gyroscope.gravity_Internal", gyro.gravity,
                        () => Reflected(typeof(Gyroscope), "gravity_Internal", null, index.GetValue(gyro))),
            });
            // The screen is 480 high and touches count from its bottom; no
            // gyroscope here, so gravity reads zero.
            Near(new Vector3(40f, 380f, 0f), Getter(input, "mousePosition", null), "the mouse at the touch");
            Near(new Vector3(0.25f, -0.5f, -0.75f), Getter(input, "acceleration", null), "the fed sample");
            Near(Vector3.zero, Reflected(typeof(Gyroscope), "gravity_Internal", null, 0), "gravity");
            Touch touch = (Touch)input.GetMethod("GetTouch").Invoke(null, new object[] { 0 });
            Check.Equal(new Vector2(40f, 380f), touch.position, "the touch's position");
            Exception raised = null;
            try
            {
                input.GetMethod("GetTouch").Invoke(null, new object[] { 1 });
            }
            catch (TargetInvocationException outside)
            {
                raised = outside.InnerException;
            }
            Check.True(raised is VeltoException, "an index outside the touches raises");
            Check.Equal("Index out of bounds.", raised.Message, "its message");
        }
        finally
        {
            TestCalls.FeedTouch(0, kEnded, 0f, 0f, 1);
        }
        yield return null;
        yield return null;
    }

    [Test]
    public void SceneObjectCalls()
    {
        GameObject holder = new GameObject("reflected transform");
        Transform transform = holder.transform;
        transform.position = new Vector3(1f, 2f, 3f);
        transform.localScale = new Vector3(2f, 2f, 2f);
        Camera camera = (Camera)new GameObject("reflected camera").AddComponent(typeof(Camera));
        camera.transform.position = new Vector3(0f, 1f, -5f);
        Vector3 point = new Vector3(100f, 150f, 7f);
        Type transformType = typeof(Transform), cameraType = typeof(Camera);
        AnimationCurve curve = new AnimationCurve(new Keyframe(0f, 1f, 0.5f, -0.5f), new Keyframe(2f, 3f, 1.5f, 2.5f));
        CheckRows(new Row[] {
            new Row("Transform.TransformPoint", transform.TransformPoint(point),
                    () => Reflected(transformType, "INTERNAL_CALL_TransformPoint", null, transform, point)),
            new Row("Transform.InverseTransformPoint", transform.InverseTransformPoint(point),
                    () => Reflected(transformType, "INTERNAL_CALL_InverseTransformPoint", null, transform, point)),
            new Row("Transform.TransformDirection", transform.TransformDirection(point),
                    () => Reflected(transformType, "INTERNAL_CALL_TransformDirection", null, transform, point)),
            new Row("Transform.InverseTransformDirection", transform.InverseTransformDirection(point),
                    () => Reflected(transformType, "INTERNAL_CALL_InverseTransformDirection", null, transform, point)),
            new Row("Camera.ScreenPointToRay", camera.ScreenPointToRay(point),
                    () => Reflected(cameraType, "INTERNAL_CALL_ScreenPointToRay", null, camera, point)),
            new Row("Camera.ViewportPointToRay", camera.ViewportPointToRay(point),
                    () => Reflected(cameraType, "INTERNAL_CALL_ViewportPointToRay", null, camera, point)),
            new Row("Camera.ScreenToWorldPoint", camera.ScreenToWorldPoint(point),
                    () => Reflected(cameraType, "INTERNAL_CALL_ScreenToWorldPoint", null, camera, point)),
            new Row("Camera.WorldToScreenPoint", camera.WorldToScreenPoint(point),
                    () => Reflected(cameraType, "INTERNAL_CALL_WorldToScreenPoint", null, camera, point)),
            new Row("AnimationCurve[1]", curve[1], () => Reflected(typeof(AnimationCurve), "GetKey_Internal", curve, 1)),
            new Row("GUI.matrix", GUI.matrix,
                    () => Reflected(typeof(GUI).Assembly.GetType("VeltoEngine.GUIClip"), "GetMatrix", null)),
        });
        // Worked out: scaled by 2 and moved by (1, 2, 3).
        Near(new Vector3(3f, 4f, 5f), Reflected(transformType, "INTERNAL_CALL_TransformPoint", null, transform,
                                               Vector3.one), "a point out of the transform");
        Keyframe key = (Keyframe)Reflected(typeof(AnimationCurve), "GetKey_Internal", curve, 1);
        Check.Equal(2f, key.time, "key time");
        Check.Equal(3f, key.value, "key value");
        Check.Equal(1.5f, key.inTangent, "key in-tangent");
        Check.Equal(2.5f, key.outTangent, "key out-tangent");
        Object.DestroyImmediate(holder);
        Object.DestroyImmediate(camera.gameObject);
    }

    [Test]
    public void RenderingPhysicsAndRandomCalls()
    {
        Material material = RenderingTestCalls.NewMaterial("reflected", "Diffuse");
        Color colour = new Color(0.1f, 0.2f, 0.3f, 0.7f);
        material.SetColor("_Color", colour);

        Mesh mesh = new Mesh();
        mesh.vertices = new Vector3[] { new Vector3(0, 0, 0), new Vector3(1, 0, 0), new Vector3(0, 0, 1),
                                        new Vector3(1, 0, 1) };
        mesh.uv = new Vector2[] { new Vector2(0, 0), new Vector2(1, 0), new Vector2(0, 1), new Vector2(1, 1) };
        mesh.triangles = new int[] { 0, 2, 1, 2, 3, 1 };
        GameObject floor = new GameObject("reflected floor");
        ((MeshFilter)floor.AddComponent(typeof(MeshFilter))).sharedMesh = mesh;
        Renderer renderer = RenderingTestCalls.AddMeshRenderer(floor);
        floor.transform.position = new Vector3(50, 0, 50);
        floor.AddComponent<MeshCollider>().sharedMesh = mesh;
        RaycastHit hit;
        Check.True(Physics.Raycast(new Vector3(50.25f, 5, 50.75f), Vector3.down, out hit, 10, -1), "hit");
        object boxedHit = hit;
        Type hitType = typeof(RaycastHit);
        object[] hitFields = new object[4];
        string[] names = { "m_Collider", "m_UV", "m_Point", "m_FaceID" };
        for (int i = 0; i < names.Length; i++)
            hitFields[i] = hitType.GetField(names[i], BindingFlags.NonPublic | BindingFlags.Instance).GetValue(boxedHit);

        CheckRows(new Row[] {
            new Row("Material.GetColor", material.GetColor("_Color"),
                    () => typeof(Material).GetMethod("GetColor").Invoke(material, new object[] { "_Color" })),
            new Row("Renderer.bounds", renderer.bounds, () => Getter(typeof(Renderer), "bounds", renderer)),
            new Row("RaycastHit.textureCoord", hit.textureCoord, () => Getter(hitType, "textureCoord", boxedHit)),
            new Row("RaycastHit's internal call", hit.textureCoord,
                    () => Reflected(hitType, "INTERNAL_CALL_CalculateRaycastTexCoord", null, hitFields[0], hitFields[1],
                                    hitFields[2], hitFields[3], 0)),
        });
        SameBits(colour, typeof(Material).GetMethod("GetColor").Invoke(material, new object[] { "_Color" }),
                 "the colour set");
        Vector2 uv = (Vector2)Getter(hitType, "textureCoord", boxedHit);
        Check.Near(0.25, uv.x, 1e-5, "u");
        Check.Near(0.75, uv.y, 1e-5, "v");
        Bounds bounds = (Bounds)Getter(typeof(Renderer), "bounds", renderer);
        Near(new Vector3(50.5f, 0f, 50.5f), bounds.center, "the floor's centre");
        Near(new Vector3(0.5f, 0f, 0.5f), bounds.extents, "the floor's extents");

        // Random draws cannot be compared with a direct call: each lies in the unit ball.
        for (int i = 0; i < 20; i++)
        {
            Vector3 inside = (Vector3)Getter(typeof(VeltoEngine.Random), "insideUnitSphere", null);
            Check.True(inside.sqrMagnitude <= 1.0001f, "inside the unit sphere: " + inside);
        }
        Object.DestroyImmediate(floor);
    }
}
