using VeltoEngine;

// The look of what holds the keys' focus on a screen: red while it holds it,
// and its own colours again as soon as the focus moves on, so that one thing
// at a time looks focused. Its own colours are read as the focus arrives, so
// a button keeps whatever its screen gave it (a yellow level number stays
// yellow). The menus' navigator and the pause menu each keep one.
public sealed class FocusLook
{
    SpriteControlBase control;
    SpriteText label;
    Collider item;
    Color ownColour;
    Color ownLabelColour;

    public void Show(SpriteControlBase next)
    {
        if (next == null)
        {
            Clear();
            return;
        }
        if (!ReferenceEquals(next, control))
        {
            Clear();
            control = next;
            label = next.textObject;
            ownColour = next.Color;
            if (label != null)
                ownLabelColour = label.Color;
        }
        next.SetColor(Color.red);
        if (label != null)
            label.SetColor(Color.red);
    }

    public void Show(Collider next)
    {
        if (next == null || next.renderer == null)
        {
            Clear();
            return;
        }
        if (!ReferenceEquals(next, item))
        {
            Clear();
            item = next;
            ownColour = next.renderer.material.color;
        }
        next.renderer.material.color = Color.red;
    }

    // Gives what wore the look its own colours back.
    public void Clear()
    {
        if (control != null)
            control.SetColor(ownColour);
        if (label != null)
            label.SetColor(ownLabelColour);
        if (item != null && item.renderer != null)
            item.renderer.material.color = ownColour;
        control = null;
        label = null;
        item = null;
    }
}
