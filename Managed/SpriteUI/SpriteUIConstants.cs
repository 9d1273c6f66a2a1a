// Every fixed text of the toolkit: message names sent to scripts, names of
// its objects and its log lines. The game's scripts and the data builder's
// scenes use the same texts, so a rename happens here once.
public static class SpriteUIConstants
{
    // The copy suffix the engine gives instantiated objects.
    public const string CloneSuffix = "(Clone)";

    // ---- Log lines

    // A state definition's frame list with a hole: the state's name, the index.
    public const string MissingFrameInfoError = "Sprite state \"{0}\" has no frame info at index {1}; its frames from there on stay empty.";
}
