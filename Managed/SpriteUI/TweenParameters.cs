using System;
using VeltoEngine;

// Draws one labelled field of a tween element and returns the possibly edited
// value; the authoring tool supplies it.
public interface ITweenFieldEditor
{
    float FloatField(string label, float value);
    // The boxed value of the given enum's type.
    Enum EnumField(string label, Enum value);
    Color ColorField(string label, Color value);
    Vector3 Vector3Field(string label, Vector3 value);
    string TextField(string label, string value);
}

// Everything the tween of one transition element needs: timing, repetition
// flags, easing, value mode and the values in a few general-purpose slots
// (the first holds the destination, or the start in StartToEnd mode, where
// the second holds the destination).
[Serializable]
public class TweenParameters
{
    // The owner. Not stored: stored, it would nest the transition in its own
    // record; the pump sets it at every launch.
    [NonSerialized]
    public KitTransition transition;
    public string clipName = string.Empty;
    public KitAnimation.VALUE_MODE mode = KitAnimation.VALUE_MODE.Absolute;
    public float delay;
    // Negative: repeat forever.
    public float duration;
    public bool reverseOnRepeat;
    public bool repeatFromStart;
    public bool delayEachRepeat;
    public KitAnimation.EASE_CURVE easing = KitAnimation.EASE_CURVE.Linear;
    public Color color = new Color(1f, 1f, 1f, 1f);
    public Color color2 = new Color(1f, 1f, 1f, 1f);
    public Vector3 vec;
    public Vector3 vec2;
    public Vector3 vec3;
    public float floatVal;
    public float floatVal2;

    public TweenParameters(KitTransition transition)
    {
        this.transition = transition;
    }

    // For scenes that store records: the reader makes them empty first.
    public TweenParameters() : this(null)
    {
    }

    public KitTransition Transition
    {
        get { return transition; }
        set { transition = value; }
    }

    // Every field but the owner.
    public void CopyFrom(TweenParameters other)
    {
        clipName = other.clipName;
        mode = other.mode;
        delay = other.delay;
        duration = other.duration;
        reverseOnRepeat = other.reverseOnRepeat;
        repeatFromStart = other.repeatFromStart;
        delayEachRepeat = other.delayEachRepeat;
        easing = other.easing;
        color = other.color;
        color2 = other.color2;
        vec = other.vec;
        vec2 = other.vec2;
        vec3 = other.vec3;
        floatVal = other.floatVal;
        floatVal2 = other.floatVal2;
    }

    // The inspector of one element of kind `kind`, inside an "OnGUI" pass of
    // the authoring tool: every field drawn and stored back at once. The
    // subject is what the copy and apply buttons read and write. Outside the
    // inspector (inInspector false) the fields are laid out in rows. An edit
    // marks the owning transition as customised; a change an outer caller
    // saw before the call stays seen.
    public virtual void DrawGUI(KitAnimation.ANIM_TYPE kind, GameObject subject, ITweenFieldEditor editor,
                                bool inInspector)
    {
        bool changedBefore = GUI.contentChanged;
        GUI.contentChanged = false;
        bool property = IsPropertyKind(kind);

        delay = editor.FloatField(SpriteUIConstants.TweenDelayLabel, delay);
        if (!inInspector)
            GUILayout.Space(0f);
        duration = editor.FloatField(SpriteUIConstants.TweenDurationLabel, duration);
        if (duration < 0f)
        {
            delayEachRepeat = GUILayout.CheckBox(delayEachRepeat,
                                                 new GUIContent(SpriteUIConstants.TweenDelayEachRepeatLabel,
                                                                SpriteUIConstants.TweenDelayEachRepeatTip));
            if (property)
                reverseOnRepeat = GUILayout.CheckBox(reverseOnRepeat,
                                                     new GUIContent(SpriteUIConstants.TweenReverseOnRepeatLabel,
                                                                    SpriteUIConstants.TweenReverseOnRepeatTip));
        }
        if (!inInspector)
        {
            GUILayout.EndHorizontal();
            GUILayout.BeginHorizontal();
            GUILayout.Space(0f);
        }
        if (property)
            easing = (KitAnimation.EASE_CURVE)editor.EnumField(SpriteUIConstants.TweenEasingLabel, easing);
        if (!inInspector)
            GUILayout.Space(0f);
        if (property)
            mode = (KitAnimation.VALUE_MODE)editor.EnumField(SpriteUIConstants.TweenModeLabel, mode);
        if (duration < 0f && property)
            repeatFromStart = GUILayout.CheckBox(repeatFromStart,
                                                 new GUIContent(SpriteUIConstants.TweenRepeatFromStartLabel,
                                                                SpriteUIConstants.TweenRepeatFromStartTip));
        if (!inInspector)
            GUILayout.EndHorizontal();

        DrawValues(kind, subject, editor, inInspector);

        if (GUI.contentChanged && transition != null)
            transition.isCustomised = true;
        GUI.contentChanged = changedBefore || GUI.contentChanged;
    }

    // The kinds that move a property from a start value by a change.
    private static bool IsPropertyKind(KitAnimation.ANIM_TYPE kind)
    {
        switch (kind)
        {
        case KitAnimation.ANIM_TYPE.TweenSpriteColor:
        case KitAnimation.ANIM_TYPE.TweenMaterialColor:
        case KitAnimation.ANIM_TYPE.TweenTextColor:
        case KitAnimation.ANIM_TYPE.TweenPosition:
        case KitAnimation.ANIM_TYPE.TweenScale:
        case KitAnimation.ANIM_TYPE.TweenRotation:
        case KitAnimation.ANIM_TYPE.TweenAudioVolume:
        case KitAnimation.ANIM_TYPE.TweenAudioPitch:
        case KitAnimation.ANIM_TYPE.TweenScreenPlacement:
        case KitAnimation.ANIM_TYPE.TweenSpriteAlpha:
        case KitAnimation.ANIM_TYPE.TweenTextAlpha: return true;
        default: return false;
        }
    }

    private void DrawValues(KitAnimation.ANIM_TYPE kind, GameObject subject, ITweenFieldEditor editor,
                            bool inInspector)
    {
        bool startToEnd = mode == KitAnimation.VALUE_MODE.StartToEnd;
        switch (kind)
        {
        case KitAnimation.ANIM_TYPE.TweenSpriteColor:
        case KitAnimation.ANIM_TYPE.TweenMaterialColor:
        case KitAnimation.ANIM_TYPE.TweenTextColor:
        case KitAnimation.ANIM_TYPE.TweenSpriteAlpha:
        case KitAnimation.ANIM_TYPE.TweenTextAlpha:
            if (startToEnd)
            {
                color = editor.ColorField(SpriteUIConstants.TweenStartColorLabel, color);
                color2 = editor.ColorField(SpriteUIConstants.TweenEndColorLabel, color2);
            }
            else
            {
                color = editor.ColorField(SpriteUIConstants.TweenColorLabel, color);
            }
            break;
        case KitAnimation.ANIM_TYPE.TweenRotation:
        case KitAnimation.ANIM_TYPE.TweenScale:
        case KitAnimation.ANIM_TYPE.TweenPosition:
            DrawVectorValues(kind, subject, null, editor);
            break;
        case KitAnimation.ANIM_TYPE.TweenScreenPlacement:
        {
            ScreenPlacement placement = subject != null ? subject.GetComponent<ScreenPlacement>() : null;
            if (placement == null)
            {
                Debug.LogError(SpriteUIConstants.TweenNoPlacementErrorStart + (subject != null ? subject.name : "") +
                               SpriteUIConstants.TweenNoPlacementErrorEnd);
                break;
            }
            DrawVectorValues(kind, subject, placement, editor);
            break;
        }
        case KitAnimation.ANIM_TYPE.TweenKickPosition:
        case KitAnimation.ANIM_TYPE.TweenJitterPosition:
        case KitAnimation.ANIM_TYPE.TweenKickScale:
        case KitAnimation.ANIM_TYPE.TweenKickRotation:
            vec = editor.Vector3Field(SpriteUIConstants.TweenMagnitudeLabel, vec);
            break;
        case KitAnimation.ANIM_TYPE.TweenWobblePosition:
        case KitAnimation.ANIM_TYPE.TweenWobbleRotation:
            vec = editor.Vector3Field(SpriteUIConstants.TweenMagnitudeLabel, vec);
            floatVal = editor.FloatField(SpriteUIConstants.TweenFrequencyLabel, floatVal);
            break;
        case KitAnimation.ANIM_TYPE.TweenSmoothJitterPosition:
        case KitAnimation.ANIM_TYPE.TweenSmoothJitterRotation:
            vec = editor.Vector3Field(SpriteUIConstants.TweenMagnitudeLabel, vec);
            vec2 = editor.Vector3Field(SpriteUIConstants.TweenFrequencyLabel, vec2);
            break;
        case KitAnimation.ANIM_TYPE.TweenAnimationBlend:
            clipName = editor.TextField(SpriteUIConstants.TweenClipLabel, clipName);
            if (!inInspector)
            {
                GUILayout.BeginHorizontal();
                floatVal = Mathf.Clamp01(editor.FloatField(SpriteUIConstants.TweenWeightLabel, floatVal));
                GUILayout.Space(15f);
                floatVal = GUILayout.SliderBar(floatVal, 0f, 1f, GUILayout.Width(200f));
                GUILayout.EndHorizontal();
            }
            else
            {
                floatVal = Mathf.Clamp01(editor.FloatField(SpriteUIConstants.TweenWeightLabel, floatVal));
            }
            break;
        case KitAnimation.ANIM_TYPE.TweenAudioVolume:
            DrawNumbers(editor, SpriteUIConstants.TweenVolumeLabel, SpriteUIConstants.TweenEndVolumeLabel, startToEnd);
            break;
        case KitAnimation.ANIM_TYPE.TweenAudioPitch:
            DrawNumbers(editor, SpriteUIConstants.TweenPitchLabel, SpriteUIConstants.TweenEndPitchLabel, startToEnd);
            break;
        }
    }

    private void DrawNumbers(ITweenFieldEditor editor, string first, string second, bool startToEnd)
    {
        floatVal = editor.FloatField(first, floatVal);
        if (startToEnd)
            floatVal2 = editor.FloatField(second, floatVal2);
    }

    // The vector kinds: in StartToEnd mode both vectors, in Absolute mode
    // the first, each with its copy and apply buttons; in Relative mode the
    // first alone, without buttons (a change has nothing to copy).
    private void DrawVectorValues(KitAnimation.ANIM_TYPE kind, GameObject subject, ScreenPlacement placement,
                                  ITweenFieldEditor editor)
    {
        switch (mode)
        {
        case KitAnimation.VALUE_MODE.StartToEnd:
            vec = editor.Vector3Field(SpriteUIConstants.TweenStartVectorLabel, vec);
            vec = DrawCopyApplyRow(kind, subject, placement, vec);
            vec2 = editor.Vector3Field(SpriteUIConstants.TweenEndVectorLabel, vec2);
            vec2 = DrawCopyApplyRow(kind, subject, placement, vec2);
            break;
        case KitAnimation.VALUE_MODE.Absolute:
            vec = editor.Vector3Field(SpriteUIConstants.TweenVectorLabel, vec);
            vec = DrawCopyApplyRow(kind, subject, placement, vec);
            break;
        default:
            vec = editor.Vector3Field(SpriteUIConstants.TweenChangeLabel, vec);
            break;
        }
    }

    // Copy takes the subject's current value into the field, apply writes
    // the field to the subject.
    private static Vector3 DrawCopyApplyRow(KitAnimation.ANIM_TYPE kind, GameObject subject, ScreenPlacement placement,
                                            Vector3 field)
    {
        GUILayout.BeginHorizontal();
        bool copy = GUILayout.Button(new GUIContent(SpriteUIConstants.TweenCopyLabel, SpriteUIConstants.TweenCopyTip));
        bool apply = GUILayout.Button(new GUIContent(SpriteUIConstants.TweenApplyLabel, SpriteUIConstants.TweenApplyTip));
        GUILayout.EndHorizontal();
        if (copy && subject != null)
        {
            field = ReadSubject(kind, subject, placement);
            GUI.contentChanged = true;
        }
        if (apply && subject != null)
            WriteSubject(kind, subject, placement, field);
        return field;
    }

    private static Vector3 ReadSubject(KitAnimation.ANIM_TYPE kind, GameObject subject, ScreenPlacement placement)
    {
        switch (kind)
        {
        case KitAnimation.ANIM_TYPE.TweenRotation: return subject.transform.localEulerAngles;
        case KitAnimation.ANIM_TYPE.TweenScale: return subject.transform.localScale;
        case KitAnimation.ANIM_TYPE.TweenScreenPlacement: return placement.screenOffset;
        default: return subject.transform.localPosition;
        }
    }

    private static void WriteSubject(KitAnimation.ANIM_TYPE kind, GameObject subject, ScreenPlacement placement,
                                     Vector3 value)
    {
        switch (kind)
        {
        case KitAnimation.ANIM_TYPE.TweenRotation: subject.transform.localEulerAngles = value; break;
        case KitAnimation.ANIM_TYPE.TweenScale: subject.transform.localScale = value; break;
        case KitAnimation.ANIM_TYPE.TweenScreenPlacement:
            placement.screenOffset = value;
            placement.ApplyPlacement();
            break;
        default: subject.transform.localPosition = value; break;
        }
    }
}
