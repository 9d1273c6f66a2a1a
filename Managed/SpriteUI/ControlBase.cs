using VeltoEngine;

// The base of the controls drawn by the sprites and texts they are made of,
// not by a sprite of their own. Only what a label (SpriteText) calls on its
// owning control is declared here; the control behaviour comes with the
// controls.
public abstract class ControlBase : MonoBehaviour
{
    // The collider also encloses the label.
    public bool includeCaptionInCollider;

    // Fits the control's box collider (and the label when
    // `includeCaptionInCollider` is set).
    public abstract void FitCollider();
}
