// The progress meter's fixed names and its log line.
public static partial class SpriteUIConstants
{
    // The meter's own two states: the filled look and the remainder's.
    public const string MeterFilledState = "Filled";
    public const string MeterRemainderState = "Remainder";

    // The states a layer sprite plays when it belongs to the filled part or
    // to the remainder.
    public const string MeterFilledLayerState = "Progress Filled";
    public const string MeterRemainderLayerState = "Progress Remainder";

    // Appended to the meter's name for the remainder's object.
    public const string MeterRemainderSuffix = " - Remainder";

    // A managed meter with no batcher: its remainder is left unbatched.
    public const string MeterWithoutBatcherError =
        "Progress meter \"{0}\" is managed but has no batcher; its remainder is drawn on its own.";
}
