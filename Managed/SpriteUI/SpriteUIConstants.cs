// Every fixed text of the toolkit: message names sent to scripts, names of
// its objects and its log lines. The game's scripts and the data builder's
// scenes use the same texts, so a rename happens here once.
public static partial class SpriteUIConstants
{
    // The copy suffix the engine gives instantiated objects.
    public const string CloneSuffix = "(Clone)";

    // ---- Messages sent to scripts by name

    // To the scripts of an object a screen placement has just placed.
    public const string PlacementMovedMessage = "OnScreenPlacementMoved";

    // ---- Methods the engine calls by name

    // The sprite batcher's timed bounds recomputation.
    public const string MarkBoundsDirtyMethod = "MarkBoundsDirty";

    // ---- Log lines

    // A screen placement with no camera: the object's name.
    public const string PlacementWithoutCameraError = "Screen placement of \"{0}\" has no camera to place it by.";
    // Anchor objects that lead back to a placement: the object whose anchor
    // object is cleared, then that anchor object.
    public const string AnchorLoopError =
        "Screen placement of \"{0}\" is anchored to \"{1}\", whose anchors lead back to it; its anchor object is cleared.";

    // A state definition's frame list with a hole: the state's name, the index.
    public const string MissingFrameInfoError = "Sprite state \"{0}\" has no frame info at index {1}; its frames from there on stay empty.";

    // A sprite drawn by a batcher that has none: the object's name.
    public const string ManagedSpriteWithoutBatcherError = "Sprite \"{0}\" is managed but has no batcher to draw it.";
    // A sprite batcher whose object has no skinned mesh renderer: its name.
    public const string BatcherWithoutRendererError =
        "Sprite batcher \"{0}\" has no SkinnedMeshRenderer to draw into; its sprites are not drawn.";
}
