// The tween framework's fixed texts: its object's name and what the
// authoring tool shows of transitions and their elements.
public static partial class SpriteUIConstants
{
    // The tween pump's own object, kept across level loads.
    public const string TweenPumpObjectName = "Tween Pump";

    // Between an element's index and its kind in a transition's element labels.
    public const string TransitionElementLabelSeparator = " - ";

    // ---- The element inspector: labels, then tooltips

    public const string TweenDelayLabel = "Delay";
    public const string TweenDurationLabel = "Duration";
    public const string TweenDelayEachRepeatLabel = "Delay each repeat";
    public const string TweenDelayEachRepeatTip = "Wait the delay again before every new pass.";
    public const string TweenReverseOnRepeatLabel = "Reverse on repeat";
    public const string TweenReverseOnRepeatTip = "Run back and forth instead of restarting each pass.";
    public const string TweenRepeatFromStartLabel = "Repeat from start";
    public const string TweenRepeatFromStartTip =
        "In Relative mode, start every pass from the first start value instead of where the last pass ended.";
    public const string TweenEasingLabel = "Easing";
    public const string TweenModeLabel = "Mode";
    public const string TweenColorLabel = "Color";
    public const string TweenStartColorLabel = "Start color";
    public const string TweenEndColorLabel = "End color";
    public const string TweenVectorLabel = "Value";
    public const string TweenChangeLabel = "Change";
    public const string TweenStartVectorLabel = "Start value";
    public const string TweenEndVectorLabel = "End value";
    public const string TweenCopyLabel = "Copy";
    public const string TweenCopyTip = "Take the subject's current value into the field.";
    public const string TweenApplyLabel = "Apply";
    public const string TweenApplyTip = "Give the subject the field's value.";
    public const string TweenMagnitudeLabel = "Magnitude";
    public const string TweenFrequencyLabel = "Frequency";
    public const string TweenClipLabel = "Clip";
    public const string TweenWeightLabel = "Weight";
    public const string TweenVolumeLabel = "Volume";
    public const string TweenEndVolumeLabel = "End volume";
    public const string TweenPitchLabel = "Pitch";
    public const string TweenEndPitchLabel = "End pitch";

    // A screen-placement element whose subject has none: the text around the
    // subject's name.
    public const string TweenNoPlacementErrorStart = "Screen placement tween: \"";
    public const string TweenNoPlacementErrorEnd = "\" has no ScreenPlacement component.";
}
