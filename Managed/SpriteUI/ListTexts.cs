// The scrolling list's fixed names and its log lines.
public static partial class SpriteUIConstants
{
    // The child object a list hangs its items under.
    public const string ListContentRootName = "List Content";

    // An object attached to a list that is no list item: the opening, the
    // object's name, the middle, the list's name and the ending.
    public const string ListNotAnItemOpening = "Object \"";
    public const string ListNotAnItemMiddle = "\" has no list item component and cannot join list \"";
    public const string ListNotAnItemEnding = "\".";

    // Pixel sizes with no camera on the list, the UI manager or the scene:
    // the list's name.
    public const string ListWithoutCameraError =
        "List \"{0}\" has no camera to measure screen pixels with; its sizes are taken as given.";
}
