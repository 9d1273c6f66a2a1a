// The fixed texts of frame animation: the pump's object and the log lines
// of the animated sprites.
public static partial class SpriteUIConstants
{
    // The sprite clip pump's own object, kept across level loads.
    public const string SpriteClipPumpObjectName = "Sprite Clip Pump";

    // The material texture whose size measures a packed frame.
    public const string AtlasTextureProperty = "_MainTex";

    // A play by an index no clip has: the sprite's name, the index.
    public const string NoClipAtIndexError = "Sprite \"{0}\" has no animation clip at index {1}.";
    // A play by a name no clip has: the sprite's name, the clip name.
    public const string NoClipNamedError = "Sprite \"{0}\" has no animation clip named \"{1}\".";
    // The default pixel size asked of a sprite without a default frame: its name.
    public const string NoDefaultFrameWarning = "Sprite \"{0}\" has no default frame; its default pixel size is (0, 0).";
    // What an atlas builder is told about the material it packs into: the
    // sprite's name.
    public const string PackedMaterialMessage = "Sprite \"{0}\" packs its frames into the texture of its material.";
    public const string PackedMaterialWithoutBatcherMessage =
        "Sprite \"{0}\" is managed but has no batcher, so it has no material to pack into.";
}
