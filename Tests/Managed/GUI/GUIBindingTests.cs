using System;
using VeltoEngine;
using VeltoTesting;

// The GUI's internal calls that do not draw or measure: the clip stack, the
// GUI utility's state, the copy buffer, control-id lists and the skin table.
public class GUIBindingTests
{
    private static Type Clip
    {
        get { return GUIReach.EngineType("GUIClip"); }
    }

    [Test]
    public void TheConstantAnswersHoldOnEveryDevice()
    {
        Check.True((bool)GUIReach.GetStatic(typeof(GUI), "usePageScrollbars"), "usePageScrollbars");
        Check.Equal(2f, (float)GUIReach.CallStatic(typeof(GUISettings), "Internal_GetCursorFlashSpeed"),
                    "flash speed");
        Check.Equal(2f, new GUISettings().cursorFlashSpeed, "settings default");
    }

    [Test]
    public void TheClipCallsOverwriteTheirArgument()
    {
        Event evt = GUIBindingTestCalls.MakeScriptingEvent(8, 0, 0, 0f, 0f);
        GUIReach.BeginClip(evt, new Rect(10f, 20f, 100f, 100f));
        try
        {
            Check.Equal(new Vector2(5f, 5f), (Vector2)GUIReach.CallStatic(Clip, "Clip", new Vector2(15f, 25f)), "Clip");
            Check.Equal(new Vector2(15f, 25f), (Vector2)GUIReach.CallStatic(Clip, "Unclip", new Vector2(5f, 5f)),
                        "Unclip point");
            Rect unclipped = (Rect)GUIReach.CallStatic(Clip, "Unclip", new Rect(1f, 2f, 3f, 4f));
            Check.Equal(new Rect(11f, 22f, 3f, 4f), unclipped, "Unclip rect");
        }
        finally
        {
            GUIReach.EndClip(evt);
        }
    }

    [Test]
    public void TheClipStackRewritesTheManagedEventInPlace()
    {
        // The event's field area is the clip stack's event: the mouse position
        // comes back in the pushed rectangle's coordinates.
        Event evt = GUIBindingTestCalls.MakeScriptingEvent(0, 0, 0, 30f, 50f);
        GUIReach.BeginClip(evt, new Rect(10f, 20f, 100f, 100f));
        try
        {
            Check.Equal(new Vector2(20f, 30f), evt.mousePosition, "mouse position");
            Check.True(GUIReach.ClipEnabled, "inside");
        }
        finally
        {
            GUIReach.EndClip(evt);
        }
        Check.Equal(new Vector2(30f, 50f), evt.mousePosition, "after the pop");
    }

    [Test]
    public void TheCopyBufferRoundTripsTextOutsideTheBasicPlane()
    {
        string saved = GUIUtility.systemCopyBuffer;
        GUIUtility.systemCopyBuffer = "é€𝄞";
        Check.Equal("é€𝄞", GUIUtility.systemCopyBuffer, "copy buffer");
        GUIUtility.systemCopyBuffer = saved;
    }

    [Test]
    public void TheTextFieldFlagAndTheGUIStateRoundTrip()
    {
        Type utility = typeof(GUIUtility);
        GUIReach.SetStatic(utility, "textFieldInput", true);
        Check.True((bool)GUIReach.GetStatic(utility, "textFieldInput"), "text field on");
        GUIReach.SetStatic(utility, "textFieldInput", false);
        Check.False((bool)GUIReach.GetStatic(utility, "textFieldInput"), "text field off");

        int savedDepth = GUI.depth;
        GUI.depth = 7;
        Check.Equal(7, GUI.depth, "depth");
        GUI.depth = savedDepth;

        GUIReach.CallStatic(utility, "SetKeyboardDirection", -1);
        Check.Equal(-1, (int)GUIReach.CallStatic(utility, "GetKeyboardDirection"), "keyboard direction");
        GUIReach.CallStatic(utility, "SetKeyboardDirection", 0);
    }

    [Test]
    public void MouseUsedIsStoredOnlyWhileAnEventIsDispatched()
    {
        bool before = GUIUtility.mouseUsed;
        GUIUtility.mouseUsed = !before;
        Check.Equal(before, GUIUtility.mouseUsed, "outside a pass");
    }

    [Test]
    public void EveryListCallOnANullListNamesItself()
    {
        Type list = GUIReach.EngineType("IDList");
        Check.Throws<NullReferenceException>("ResetIDx accessing GUI state from destroyed monobehaviour",
                                             () => GUIReach.CallStatic(list, "ResetIdx", IntPtr.Zero));
        Check.Throws<NullReferenceException>(
            "CalculateNextFromHintList accessing GUI state from destroyed monobehaviour",
            () => GUIReach.CallStatic(list, "CalculateNextFromHintList", IntPtr.Zero, 3));
        Check.Throws<NullReferenceException>("SkipToControlID accessing GUI state from destroyed monobehaviour",
                                             () => GUIReach.CallStatic(list, "Internal_SkipToControlID",
                                                                       IntPtr.Zero, 3));
    }

    [Test]
    public void AListHandsTheSameIdsToTheSameHintsPassAfterPass()
    {
        Type list = GUIReach.EngineType("IDList");
        IntPtr native = GUIBindingTestCalls.TestIDList();
        GUIReach.CallStatic(list, "ResetIdx", native);
        int first = (int)GUIReach.CallStatic(list, "CalculateNextFromHintList", native, 11);
        int second = (int)GUIReach.CallStatic(list, "CalculateNextFromHintList", native, 12);
        Check.NotEqual(first, second, "two controls");
        GUIReach.CallStatic(list, "ResetIdx", native);
        Check.Equal(first, (int)GUIReach.CallStatic(list, "CalculateNextFromHintList", native, 11), "first again");
        GUIReach.CallStatic(list, "ResetIdx", native);
        GUIReach.CallStatic(list, "Internal_SkipToControlID", native, second);
        Check.Equal(second, (int)GUIReach.CallStatic(list, "CalculateNextFromHintList", native, 12), "skipped to");
    }

    [Test]
    public void SkinIndicesOutsideTheGameSkinGiveNull()
    {
        Type utility = typeof(GUIUtility);
        foreach (int index in new[] { 1, 2, 3, -1, int.MaxValue, int.MinValue })
            Check.True(GUIReach.CallStatic(utility, "Internal_LoadSkin", index) == null, "skin " + index);
    }

    [Test]
    public void TheGameSkinLoadsOnceWithTheBuildersStylesAndImages()
    {
        GUISkin skin = (GUISkin)GUIReach.CallStatic(typeof(GUIUtility), "Internal_LoadSkin", 0);
        Check.True(skin != null, "skin 0");
        Check.True(ReferenceEquals(skin, GUIReach.CallStatic(typeof(GUIUtility), "Internal_LoadSkin", 0)), "again");
        Check.Equal("", GUIBindingTestCalls.GameSkinMismatch(skin), "against the builder's table");
        Check.Equal("GameSkin/GameSkin.guiskin", skin.name, "name");
        Check.True(ReferenceEquals(skin.button, skin.FindStyle("button")), "lookup");
    }

    [Test]
    public void AStyleCallBorrowsTheManagedCharacters()
    {
        Check.True(GUIBindingTestCalls.BorrowsTheManagedCharacters("a text of some length"), "borrowed");
    }
}
