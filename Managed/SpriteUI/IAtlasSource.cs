using VeltoEngine;
using Object = VeltoEngine.Object;

// The services of an editing environment that an atlas builder hands to the
// sprites it packs: an asset path from an asset identifier, an asset of a
// type loaded from a path (none when there is none), an identifier from a path.
public delegate string AssetPathOfGuid(string guid);

public delegate Object LoadAssetAtPath(string path, System.Type type);

public delegate string GuidOfAssetPath(string path);

// What an atlas builder asks of a sprite: its source images and their frame
// objects, which it fills with the packed UV rectangles, and the material
// whose texture it packs into. Not used while the game runs.
public interface IAtlasSource
{
    void SetColor(Color c);

    Color TintColor { get; }

    SpriteRoot.AnchorMode AnchorMode { get; }

    GameObject SourceObject { get; }

    GameObject GameObject { get; }

    void SetUVRect(Rect r);

    void CollectFrameSources(AssetPathOfGuid guidToPath, LoadAssetAtPath loadAsset, GuidOfAssetPath pathToGuid);

    bool PackingFlag { get; set; }

    Material GetPackedMaterial(out string message);

    bool AtlasFlag { get; }

    void CopyAll(SpriteRoot source);

    SpriteStateDef DefaultState { get; }

    SpriteFrameInfo DefaultFrame { get; }

    SpriteStateDef[] StateDefs { get; set; }
}
