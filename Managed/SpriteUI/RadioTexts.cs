// The radio options' fixed names: their three states, the layers' two
// further state animations and the transitions by the state left.
public static partial class SpriteUIConstants
{
    // The control's own states, by state: on, off, disabled.
    public static readonly string[] RadioStateNames = { "On", "Off", "Disabled" };

    // The layers' state animations by column: on, off, then the push
    // button's disabled, pointer-over and pressed looks.
    public static readonly string[] RadioLayerStateNames = {
        "Selected", "Unselected", ButtonLayerStateNames[3], ButtonLayerStateNames[1], ButtonLayerStateNames[2]
    };

    public const string RadioFromOn = "From On";
    public const string RadioFromOff = "From Off";
    public const string RadioFromDisabled = "From Disabled";

    // Per state entered, the names of its two transitions by the state left.
    public static readonly string[][] RadioTransitionNames = {
        new[] { RadioFromOff, RadioFromDisabled },
        new[] { RadioFromOn, RadioFromDisabled },
        new[] { RadioFromOn, RadioFromOff },
    };
}
