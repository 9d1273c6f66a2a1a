// The value slider's fixed names and its log line.
public static partial class SpriteUIConstants
{
    // The slider's five looks: the bar, the empty bar, and the knob at rest,
    // under the pointer and pressed.
    public static readonly string[] SliderStateNames = { "Bar", "Empty Bar", "Knob Normal", "Knob Over", "Knob Active" };

    // The states a layer sprite plays when it is cut with the bar or with
    // the empty bar.
    public const string SliderFillLayerState = "Slider Fill";
    public const string SliderEmptyLayerState = "Slider Empty";

    // Appended to the slider's name for the objects it makes at "Start".
    public const string SliderKnobSuffix = " - Knob";
    public const string SliderEmptyBarSuffix = " - Empty Bar";

    // A managed slider with no batcher, once for each part it makes: the
    // slider's name.
    public const string SliderPartWithoutBatcherError =
        "Slider \"{0}\" is managed but has no batcher; a part it makes is drawn on its own.";
}
