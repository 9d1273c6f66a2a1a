using System;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// Managed styles and their native records, contents, and skins.
public class StyleTests
{
    private static Color NativeTextColor(GUIStyle style, int state)
    {
        Color color;
        GUIBindingTestCalls.NativeStyleTextColor(style, state, out color);
        return color;
    }

    private static void ApplyToCache(GUIStyle style)
    {
        GUIReach.CallInstance(style, "ApplyToCache");
    }

    [Test]
    public void ANewStyleHasEveryDefaultInItsNativeRecord()
    {
        GUIStyle style = new GUIStyle();
        Check.Equal(1, GUIBindingTestCalls.NativeStyleInt(style, 0), "clipping");
        for (int state = 0; state < 8; state++)
        {
            Check.Equal(new Color(0f, 0f, 0f, 1f), NativeTextColor(style, state), "text colour " + state);
            Check.Equal(0, GUIBindingTestCalls.NativeStyleInt(style, 200 + state), "background " + state);
        }
        for (int i = 0; i < 16; i++)
            Check.Equal(0, GUIBindingTestCalls.NativeStyleInt(style, 100 + i), "offset " + i);
        Check.True(style.stretchWidth, "stretchWidth");
        Check.False(style.stretchHeight, "stretchHeight");
        Check.Equal("", style.name, "name");
    }

    [Test]
    public void StateAndOffsetSettersReachTheNativeRecordAtOnce()
    {
        GUIStyle style = new GUIStyle();
        Color green = new Color(0f, 1f, 0f, 0.5f);
        style.onFocused.textColor = green;
        Check.Equal(green, NativeTextColor(style, 7), "onFocused");
        style.normal.textColor = Color.red;
        Check.Equal(Color.red, NativeTextColor(style, 0), "normal");
        // Native order: border, margin, padding, overflow.
        style.padding.left = 4;
        Check.Equal(4, GUIBindingTestCalls.NativeStyleInt(style, 108), "padding.left");
        style.border.bottom = 3;
        Check.Equal(3, GUIBindingTestCalls.NativeStyleInt(style, 103), "border.bottom");
        style.margin.right = 2;
        Check.Equal(2, GUIBindingTestCalls.NativeStyleInt(style, 105), "margin.right");
        style.overflow.top = 1;
        Check.Equal(1, GUIBindingTestCalls.NativeStyleInt(style, 114), "overflow.top");
    }

    [Test]
    public void ApplyToCacheCopiesEverySettingAndANullBackgroundAs0()
    {
        GUIStyle style = new GUIStyle();
        style.hover.background = GUIReach.TextureWithID(4242);
        ApplyToCache(style);
        Check.Equal(4242, GUIBindingTestCalls.NativeStyleInt(style, 201), "hover background");
        style.hover.background = null;
        ApplyToCache(style);
        Check.Equal(0, GUIBindingTestCalls.NativeStyleInt(style, 201), "null background");

        style.wordWrap = true;
        style.imagePosition = 2;
        style.alignment = 4;
        style.clipping = 0;
        style.fontSize = 13;
        style.fontStyle = 1;
        style.fixedWidth = 30f;
        style.fixedHeight = 40f;
        // Stored only until the next copy.
        Check.Equal(0, GUIBindingTestCalls.NativeStyleInt(style, 1), "word wrap before the copy");
        style.contentOffset = new Vector2(1f, 2f);
        style.clipOffset = new Vector2(3f, 4f);
        int[] expected = { 0, 1, 2, 4, 0, 13, 1 };
        for (int i = 0; i < expected.Length; i++)
            Check.Equal(expected[i], GUIBindingTestCalls.NativeStyleInt(style, i), "setting " + i);
        float[] floats = new float[6];
        GUIBindingTestCalls.NativeStyleFloats(style, floats);
        float[] expectedFloats = { 1f, 2f, 3f, 4f, 30f, 40f };
        for (int i = 0; i < 6; i++)
            Check.Equal(expectedFloats[i], floats[i], "float " + i);
    }

    [Test]
    public void HeightDependsOnWidthOnlyForWrappedTextWithoutAFixedHeight()
    {
        GUIStyle style = new GUIStyle();
        Check.False(style.isHeightDependantOnWidth, "no wrap");
        style.wordWrap = true;
        Check.True(style.isHeightDependantOnWidth, "wrapped");
        style.imagePosition = 2;
        Check.False(style.isHeightDependantOnWidth, "image only");
        style.imagePosition = 0;
        style.fixedHeight = 20f;
        Check.False(style.isHeightDependantOnWidth, "fixed height");
    }

    [Test]
    public void ReleasingAStyleTwiceDoesNothingTheSecondTime()
    {
        GUIStyle style = new GUIStyle();
        GUIReach.CallInstance(style, "Cleanup");
        Check.Equal(IntPtr.Zero, (IntPtr)GUIReach.GetField(style, "m_Ptr"), "pointer cleared");
        GUIReach.CallInstance(style, "Cleanup");
        GC.SuppressFinalize(style);
    }

    private static int ContentHash(GUIContent content)
    {
        return (int)typeof(GUIContent)
            .GetProperty("hash", System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Instance)
            .GetValue(content, null);
    }

    [Test]
    public void ContentHashesAndScratchContents()
    {
        Check.Equal(0, ContentHash(new GUIContent("")), "empty");
        Check.Equal(0, ContentHash(new GUIContent((string)null)), "null");
        Check.Equal("abc".GetHashCode() * 37, ContentHash(new GUIContent("abc")), "text");
        Type content = typeof(GUIContent);
        GUIContent first = (GUIContent)GUIReach.CallStatic(content, "Temp", "one");
        GUIContent second = (GUIContent)GUIReach.CallStatic(content, "Temp", "two");
        Check.True(ReferenceEquals(first, second), "the text scratch again");
        Check.Equal("two", first.text, "overwritten");
        Check.Equal("", GUIContent.none.text, "none");
    }

    private static GUISkin NewSkin()
    {
        GUIBindingTestCalls.EnsureScriptFor(typeof(GUISkin));
        return new GUISkin();
    }

    [Test]
    public void LookupsIgnoreCaseAndCustomStylesWinTheirNames()
    {
        GUISkin skin = NewSkin();
        GUIStyle label = skin.label = new GUIStyle();
        GUIStyle custom = new GUIStyle();
        custom.name = "label";
        GUIStyle mine = new GUIStyle();
        mine.name = "Mine";
        skin.customStyles = new GUIStyle[] { custom, null, mine };
        Check.True(ReferenceEquals(skin.button, null), "button empty before the table");
        Check.True(ReferenceEquals(skin.GetStyle("BUTTON"), skin.button), "button in capitals");
        Check.True(ReferenceEquals(skin.FindStyle("label"), custom), "custom label wins");
        Check.True(ReferenceEquals(skin.label, label), "the label slot keeps its own");
        Check.Equal("label", label.name, "built-in named by its key");
        Check.True(ReferenceEquals(skin.FindStyle("mine"), mine), "custom by name");
        Check.True(ReferenceEquals(skin.FindStyle("horizontalscrollbarrightbutton"),
                                   skin.horizontalScrollbarRightButton),
                   "longest key");
        Object.DestroyImmediate(skin);
    }

    [Test]
    public void AnEmptySlotIsFilledWithADefaultStyle()
    {
        GUISkin skin = NewSkin();
        Check.True(ReferenceEquals(skin.window, null), "empty");
        GUIStyle window = skin.FindStyle("window");
        Check.True(window != null, "found");
        Check.True(ReferenceEquals(window, skin.window), "slot filled");
        Object.DestroyImmediate(skin);
    }

    [Test]
    public void AMissingNameWarnsAndGivesTheRedErrorStyle()
    {
        GUISkin skin = NewSkin();
        skin.name = "Plain";
        ExpectLog.Entry(LogSeverity.Warning, "No GUIStyle named 'nothing' in skin 'Plain' (event none)");
        GUIStyle style = skin.GetStyle("nothing");
        Check.True(ReferenceEquals(style, GUIReach.GetStatic(typeof(GUISkin), "error")), "error style");
        Check.Equal(Color.red, style.normal.textColor, "red");
        Check.Equal(Color.red, NativeTextColor(style, 0), "red natively");
        Check.True(style.stretchHeight, "stretches");
        Object.DestroyImmediate(skin);
    }

    [Test]
    public void ADestroyedSkinFindsNothing()
    {
        GUISkin skin = NewSkin();
        Object.DestroyImmediate(skin);
        ExpectLog.Entry(LogSeverity.Error, "GUISkin is destroyed: cannot find a style in it");
        Check.True(skin.FindStyle("button") == null, "nothing");
    }

    [Test]
    public void TheFlashSpeedDefersToThePlatformOnlyBelow0()
    {
        GUISettings settings = new GUISettings();
        Check.Equal(2f, settings.cursorFlashSpeed, "-1");
        settings.cursorFlashSpeed = 0f;
        Check.Equal(0f, settings.cursorFlashSpeed, "0");
        settings.cursorFlashSpeed = 0.75f;
        Check.Equal(0.75f, settings.cursorFlashSpeed, "0.75");
    }

    [Test]
    public void MakeCurrentMakesNamedStylesResolveInTheSkin()
    {
        GUISkin skin = NewSkin();
        GUIReach.CallInstance(skin, "MakeCurrent");
        try
        {
            GUIStyle box = "Box";
            Check.True(ReferenceEquals(box, skin.box), "by name");
        }
        finally
        {
            GUIReach.SetStatic(typeof(GUISkin), "current", null);
            Object.DestroyImmediate(skin);
        }
    }
}
