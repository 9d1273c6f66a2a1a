// The render-surface relay's log lines.
public static partial class SpriteUIConstants
{
    // A relay whose object has no MeshCollider: the object's name. The
    // manager's rays cannot find the surface, so nothing is relayed.
    public const string RelayWithoutMeshColliderError =
        "Render-surface relay \"{0}\" has no MeshCollider; pointers cannot reach its surface.";
    // Neither a surface camera nor a main camera: the object's name.
    public const string RelayWithoutCameraError =
        "Render-surface relay \"{0}\" has no surface camera and the scene has no main camera; it relays nothing.";
}
