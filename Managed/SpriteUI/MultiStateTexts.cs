// The multi-state buttons' fixed names: the first state of a new button,
// its disabled state (the push button's), the two transitions a new button
// has, and the log line of a state list too short to step through.
public static partial class SpriteUIConstants
{
    public const string MultiStateFirstState = "State 0";
    public static readonly string MultiStateDisabledState = ButtonStateNames[3];
    public const string MultiStateFirstTransition = "Enter State";
    public const string MultiStateDisabledTransition = "Enter Disabled";

    // A button whose state list lacks a selectable state or the disabled
    // one: the button's name.
    public const string MultiStateTooFewStatesError =
        "Multi-state button \"{0}\" needs at least two states (the last one disabled); it stays on its first state.";
}
