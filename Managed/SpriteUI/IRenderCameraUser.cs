using VeltoEngine;

// A component that draws or places itself through a camera: sprites, sprite
// texts and screen placements.
public interface IRenderCameraUser
{
    // Applies the current render camera again (its pixel size may have changed).
    void SetCamera();

    void SetCamera(Camera camera);

    Camera RenderCamera { get; set; }
}
