using VeltoEngine;

// What a scrolling list asks of its items. The member order is fixed:
// implementers' tables count on it.
public interface IUIListObject
{
    // True for an item made of several children, false for one control.
    bool IsComposite { get; }
    void ComputeOuterBounds();
    // The item's extents in its local space: x minimum and y maximum, then
    // x maximum and y minimum.
    Vector2 UpperLeftBound { get; }
    Vector2 LowerRightBound { get; }
    void SetHidden(bool hide);
    // Drawn by a sprite batcher: the list hides it but never deactivates it.
    bool IsBatched { get; }
    Rect3D ClippingRect { get; set; }
    bool Clipped { get; set; }
    void Unclip();
    void FitCollider();
    UIScrollingList OwnerList { set; get; }
    int ListIndex { get; set; }
    string Caption { get; set; }
    SpriteText TextComponent { get; }
    bool Chosen { get; set; }
    // Lets go of the item's meshes before the list destroys it.
    void DeleteParts();
    Camera RenderCamera { get; set; }
}
