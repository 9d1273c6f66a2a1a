// The buttons' fixed names: state definitions, the layers' state
// animations, transitions by the state they leave, and their log lines.
public static partial class SpriteUIConstants
{
    public static readonly string[] ButtonStateNames = { "Normal", "Over", "Active", "Disabled" };
    public static readonly string[] ButtonLayerStateNames = { "Normal", "Over", "Active", "Disabled" };

    // Per state entered, the names of the transitions by the state left.
    public static readonly string[][] ButtonTransitionNames = {
        new[] { "From Over", "From Active", "From Disabled" },
        new[] { "From Normal", "From Active" },
        new[] { "From Normal", "From Over" },
        new[] { "From Normal", "From Over", "From Active" },
    };

    // A hole in a button's layer list: the button's object and the index.
    public const string ButtonMissingLayerError = "Button \"{0}\" has no sprite at layer {1}; the layer is skipped.";
}
