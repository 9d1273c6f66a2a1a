using System;
using System.Collections;
using System.Collections.Generic;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// A behaviour whose OnGUI runs what the test hands it.
public class TweenGUIProbe : MonoBehaviour
{
    public Action onGUI;

    void OnGUI()
    {
        if (onGUI != null)
            onGUI();
    }
}

// The authoring tool's field editor as the test tree stands it in: it logs
// each field it is asked to draw, and answers the value set for its label,
// marking the pass changed when that differs, as an edited control does.
public class RecordingTweenEditor : ITweenFieldEditor
{
    public readonly List<string> calls = new List<string>();
    public readonly Dictionary<string, object> answers = new Dictionary<string, object>();
    // A number field edited in every pass: it answers its value plus 0.5.
    public string editedEveryPass;

    private T Answer<T>(string field, string label, T value)
    {
        calls.Add(field + " " + label);
        object answer;
        if (answers.TryGetValue(label, out answer) && !Equals(answer, value))
        {
            GUI.contentChanged = true;
            return (T)answer;
        }
        return value;
    }

    public float FloatField(string label, float value)
    {
        if (label == editedEveryPass)
        {
            calls.Add("float " + label);
            GUI.contentChanged = true;
            return value + 0.5f;
        }
        return Answer("float", label, value);
    }

    public Enum EnumField(string label, Enum value)
    {
        return Answer("enum", label, value);
    }

    public Color ColorField(string label, Color value)
    {
        return Answer("color", label, value);
    }

    public Vector3 Vector3Field(string label, Vector3 value)
    {
        return Answer("vector", label, value);
    }

    public string TextField(string label, string value)
    {
        return Answer("text", label, value);
    }

    public int Count(string field)
    {
        return calls.FindAll(c => c.StartsWith(field + " ", StringComparison.Ordinal)).Count;
    }
}

// The parameter record's inspector inside the GUI passes of a frame: which
// fields each kind shows, the repeat toggles, the blend weight's range, a
// screen-placement element without a placement, and the changed flag.
public class TweenParametersGUITests
{
    private const int Repaint = 7;

    // A behaviour running `draw` in each GUI pass of the next frame with a
    // fresh log; the editor's log then holds the frame's last pass.
    private static TweenGUIProbe Passes(RecordingTweenEditor editor, bool layout, Action draw)
    {
        TweenGUIProbe probe = new GameObject("inspector").AddComponent<TweenGUIProbe>();
        probe.useGUILayout = layout;
        probe.onGUI = () => {
            editor.calls.Clear();
            draw();
        };
        return probe;
    }

    private static bool IsPropertyKind(KitAnimation.ANIM_TYPE kind)
    {
        switch (kind)
        {
        case KitAnimation.ANIM_TYPE.TweenAnimationBlend:
        case KitAnimation.ANIM_TYPE.TweenKickPosition:
        case KitAnimation.ANIM_TYPE.TweenJitterPosition:
        case KitAnimation.ANIM_TYPE.TweenSmoothJitterPosition:
        case KitAnimation.ANIM_TYPE.TweenWobblePosition:
        case KitAnimation.ANIM_TYPE.TweenKickScale:
        case KitAnimation.ANIM_TYPE.TweenKickRotation:
        case KitAnimation.ANIM_TYPE.TweenWobbleRotation:
        case KitAnimation.ANIM_TYPE.TweenSmoothJitterRotation: return false;
        default: return true;
        }
    }

    [Test]
    public IEnumerator RepeatTogglesOnlyForRepeatingElementsAndEasingAndModeOnlyForPropertyKinds()
    {
        // Control ids taken between two probes: one per toggle drawn.
        var rows = new[] {
            new { kind = KitAnimation.ANIM_TYPE.TweenPosition, duration = 0f, toggles = 0 },
            new { kind = KitAnimation.ANIM_TYPE.TweenPosition, duration = 2f, toggles = 0 },
            new { kind = KitAnimation.ANIM_TYPE.TweenPosition, duration = -1f, toggles = 3 },
            new { kind = KitAnimation.ANIM_TYPE.TweenKickPosition, duration = -1f, toggles = 1 },
            new { kind = KitAnimation.ANIM_TYPE.TweenAnimationBlend, duration = 0f, toggles = 0 },
        };
        foreach (var row in rows)
        {
            var editor = new RecordingTweenEditor();
            var record = new TweenParameters(new KitTransition("t"));
            record.mode = KitAnimation.VALUE_MODE.Relative;
            record.duration = row.duration;
            record.reverseOnRepeat = true;
            record.delayEachRepeat = true;
            int taken = -1;
            TweenGUIProbe probe = Passes(editor, true, () => {
                int before = GUIUtility.GetControlID(11, FocusType.Passive);
                record.DrawGUI(row.kind, null, editor, true);
                taken = GUIUtility.GetControlID(11, FocusType.Passive) - before - 1;
            });
            yield return 1;
            Object.DestroyImmediate(probe.gameObject);
            string what = row.kind + " with duration " + row.duration + ": ";
            Check.Equal(row.toggles, taken, what + "toggles drawn");
            Check.True(record.reverseOnRepeat && record.delayEachRepeat && !record.repeatFromStart,
                       what + "the flags keep their values");
        }

        foreach (KitAnimation.ANIM_TYPE kind in Enum.GetValues(typeof(KitAnimation.ANIM_TYPE)))
        {
            if (kind == KitAnimation.ANIM_TYPE.TweenScreenPlacement)
                continue;
            var editor = new RecordingTweenEditor();
            var record = new TweenParameters(new KitTransition("t"));
            record.mode = KitAnimation.VALUE_MODE.Relative;
            TweenGUIProbe probe = Passes(editor, true, () => record.DrawGUI(kind, null, editor, true));
            yield return 1;
            Object.DestroyImmediate(probe.gameObject);
            bool shown = editor.calls.Contains("enum " + SpriteUIConstants.TweenEasingLabel) &&
                         editor.calls.Contains("enum " + SpriteUIConstants.TweenModeLabel);
            Check.Equal(IsPropertyKind(kind), shown, kind + ": easing and mode");
            Check.Equal(IsPropertyKind(kind) ? 2 : 0, editor.Count("enum"), kind + ": enum fields");
            Check.True(editor.Count("float") >= 2, kind + ": delay and duration are always drawn");
        }
    }

    [Test]
    public IEnumerator TheBlendWeightIsClampedOnEveryDraw()
    {
        var rows = new[] {
            new { inInspector = true, typed = 1.7f, kept = 1f },
            new { inInspector = true, typed = -0.5f, kept = 0f },
            new { inInspector = false, typed = 1.7f, kept = 1f },
            new { inInspector = false, typed = 0.25f, kept = 0.25f },
        };
        foreach (var row in rows)
        {
            var editor = new RecordingTweenEditor();
            editor.answers[SpriteUIConstants.TweenWeightLabel] = row.typed;
            editor.answers[SpriteUIConstants.TweenClipLabel] = "run";
            var record = new TweenParameters(new KitTransition("t"));
            TweenGUIProbe probe = Passes(editor, true, () => {
                if (!row.inInspector)
                    GUILayout.BeginHorizontal();
                record.DrawGUI(KitAnimation.ANIM_TYPE.TweenAnimationBlend, null, editor, row.inInspector);
            });
            yield return 1;
            Object.DestroyImmediate(probe.gameObject);
            string what = (row.inInspector ? "inspector" : "rows") + ", typed " + row.typed + ": ";
            Check.Equal(row.kept, record.floatVal, what + "the weight");
            Check.Equal("run", record.clipName, what + "the clip");
        }
    }

    [Test]
    public IEnumerator AScreenPlacementElementWithoutAPlacementLogsAndDrawsNoValue()
    {
        GameObject subject = new GameObject("No Placement");
        var editor = new RecordingTweenEditor();
        var record = new TweenParameters(new KitTransition("t"));
        ExpectLog.Entry(LogSeverity.Error, SpriteUIConstants.TweenNoPlacementErrorStart + "No Placement" +
                                               SpriteUIConstants.TweenNoPlacementErrorEnd);
        TweenGUIProbe probe = Passes(editor, false, () => {
            if (Event.current.type == Repaint)
                record.DrawGUI(KitAnimation.ANIM_TYPE.TweenScreenPlacement, subject, editor, true);
        });
        yield return 1;
        Object.DestroyImmediate(probe.gameObject);
        Check.Equal(0, editor.Count("vector"), "no value field");
        Check.Equal(2, editor.Count("enum"), "the common fields are drawn");
    }

    [Test]
    public IEnumerator AnEditMarksTheTransitionAndTheChangedFlagKeepsAnEarlierChange()
    {
        // (changed before the call, an edit) -> changed after it.
        var rows = new[] {
            new { before = false, edit = false },
            new { before = true, edit = false },
            new { before = false, edit = true },
            new { before = true, edit = true },
        };
        foreach (var row in rows)
        {
            var editor = new RecordingTweenEditor();
            if (row.edit)
                editor.editedEveryPass = SpriteUIConstants.TweenDelayLabel;
            var transition = new KitTransition("t");
            var record = new TweenParameters(transition);
            bool after = false;
            TweenGUIProbe probe = Passes(editor, true, () => {
                GUI.contentChanged = row.before;
                record.DrawGUI(KitAnimation.ANIM_TYPE.TweenSpriteColor, null, editor, true);
                after = GUI.contentChanged;
            });
            yield return 1;
            Object.DestroyImmediate(probe.gameObject);
            string what = "before " + row.before + ", edit " + row.edit + ": ";
            Check.Equal(row.before || row.edit, after, what + "changed after the call");
            Check.Equal(row.edit, transition.isCustomised, what + "the transition is customised");
            Check.Equal(row.edit, record.delay > 0f, what + "the delay edited");
        }
    }
}
