using VeltoEngine;

// The look of what holds the keys' focus on a screen: red while it holds it,
// and its own colours again as soon as the focus moves on, so that one thing
// at a time looks focused. Its own colours are read as the focus arrives, so
// a button keeps whatever its screen gave it. The menus' navigator and the
// pause menu each keep one.
//
// The red never covers what a control says: a button's frame turns red and
// its label (a caption, a level's number, a page arrow) keeps its own colour,
// since red over the dark red the tint makes of the fill is hard to read and
// a thin sign such as an arrow all but vanishes; a yellow level number stays
// yellow. A control whose frames show its value (a toggle's track and knob)
// keeps its colours too, since red over a green track and a white knob reads
// as the other state: the focus shows on the text that names it, its own
// label or else the text beside it on its row, which stands on no fill.
public sealed class FocusLook
{
    SpriteControlBase control;
    bool keepsOwnLook;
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
            keepsOwnLook = ShowsItsValue(next);
            // Only a toggle's name wears the red; a tinted button's label
            // keeps its colour and is left alone.
            label = keepsOwnLook ? next.textObject ?? RowCaption(next) : null;
            ownColour = next.Color;
            if (label != null)
                ownLabelColour = label.Color;
        }
        if (!keepsOwnLook)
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
        if (control != null && !keepsOwnLook)
            control.SetColor(ownColour);
        if (label != null)
            label.SetColor(ownLabelColour);
        if (item != null && item.renderer != null)
            item.renderer.material.color = ownColour;
        control = null;
        keepsOwnLook = false;
        label = null;
        item = null;
    }

    static bool ShowsItsValue(SpriteControlBase control)
    {
        return control is UIMultiStateButton || control is UIRadioOption;
    }

    // The text beside a control that names it: of the texts under the same
    // parent whose place lies within the control's height, the nearest.
    static SpriteText RowCaption(SpriteControlBase control)
    {
        Transform own = control.transform;
        Transform parent = own.parent;
        if (parent == null)
            return null;
        Vector3 at = own.position;
        float reach = 0.5f * control.height * Mathf.Abs(own.lossyScale.y);
        SpriteText nearest = null;
        float nearestDistance = float.PositiveInfinity;
        foreach (Transform sibling in parent)
        {
            if (sibling == own || !sibling.gameObject.active)
                continue;
            var text = (SpriteText)sibling.GetComponent(typeof(SpriteText));
            if (text == null)
                continue;
            Vector3 place = sibling.position;
            float distance = Mathf.Abs(place.x - at.x);
            if (Mathf.Abs(place.y - at.y) <= reach && distance < nearestDistance)
            {
                nearest = text;
                nearestDistance = distance;
            }
        }
        return nearest;
    }
}
