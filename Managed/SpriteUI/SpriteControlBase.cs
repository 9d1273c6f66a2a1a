using VeltoEngine;

// The base of every control that is itself a sprite. Only what a label
// (SpriteText) calls on its owning control is declared here; the control
// behaviour comes with the controls.
public abstract class SpriteControlBase : AnimatedSprite
{
    // The collider also encloses the label.
    public bool includeCaptionInCollider = true;

    // Fits the control's box collider to the sprite (and the label when
    // `includeCaptionInCollider` is set).
    public abstract void FitCollider();

    // Recomputes the control's outer extents from the sprite's and the
    // label's corners.
    public abstract void ComputeOuterBounds();
}
