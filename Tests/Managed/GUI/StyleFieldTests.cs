using System.Collections;
using System.Reflection;
using VeltoEngine;
using VeltoTesting;

// The script of the built level "StyleHolder": a style field whose padding
// its constructor sets on the managed offset alone, past the setters, so the
// style's native record keeps padding 0 until a read of script data applies it.
public class StyleHolderScript : MonoBehaviour
{
    public GUIStyle style = new GUIStyle();

    public StyleHolderScript()
    {
        RectOffset padding = style.padding;
        string[] fields = { "m_Left", "m_Right", "m_Top", "m_Bottom" };
        int[] values = { 4, 4, 2, 2 };
        for (int i = 0; i < fields.Length; i++)
            typeof(RectOffset).GetField(fields[i], BindingFlags.NonPublic | BindingFlags.Instance)
                .SetValue(padding, values[i]);
    }
}

public class StyleFields
{
    [Test]
    public IEnumerator AStyleReadFromScriptDataReachesItsNativeRecord()
    {
        // Made here, the constructor alone leaves the native padding at 0.
        GameObject probe = new GameObject("probe");
        StyleHolderScript made = probe.AddComponent<StyleHolderScript>();
        Check.Equal(4, made.style.padding.left, "managed");
        Check.Equal(0, GUIBindingTestCalls.NativeStyleInt(made.style, 108), "native before a read");

        Application.LoadLevelAdditive("StyleHolder");
        yield return 2;
        GameObject holder = GameObject.Find("StyleHolder");
        Check.True(holder != null, "the level's object");
        GUIStyle style = holder.GetComponent<StyleHolderScript>().style;
        // Native order: border, margin, padding, overflow.
        int[] expected = { 4, 4, 2, 2 };
        for (int side = 0; side < 4; side++)
            Check.Equal(expected[side], GUIBindingTestCalls.NativeStyleInt(style, 108 + side), "padding " + side);
        Check.Equal(0, GUIBindingTestCalls.NativeStyleInt(style, 104), "margin");
    }
}
