using System.Collections.Generic;
using VeltoEngine;

// A list item of the tests: extents set by the test (a box of `size`
// around its origin unless set), every call the list makes recorded as a
// word, and the item's flags kept for the checks.
public class TestListItem : MonoBehaviour, IUIListObject, IUIObject
{
    public Vector2 size = new Vector2(40, 20);
    public Vector2 upperLeft = new Vector2(float.NaN, float.NaN);
    public Vector2 lowerRight;
    public bool composite;
    public bool batched;
    public bool hidden;
    public bool clipped;
    public Rect3D clip;
    public bool chosen;
    public string caption;
    public SpriteText label;
    public Camera viewCamera;
    public bool enabledFlag = true;
    public int measured;
    public readonly List<string> calls = new List<string>();
    private UIScrollingList owner;
    private int index = -1;

    public string CallText
    {
        get { return string.Join(" ", calls.ToArray()); }
    }

    public bool IsComposite
    {
        get { return composite; }
    }

    public void ComputeOuterBounds()
    {
        ++measured;
    }

    public Vector2 UpperLeftBound
    {
        get { return float.IsNaN(upperLeft.x) ? new Vector2(-size.x / 2, size.y / 2) : upperLeft; }
    }

    public Vector2 LowerRightBound
    {
        get { return float.IsNaN(upperLeft.x) ? new Vector2(size.x / 2, -size.y / 2) : lowerRight; }
    }

    public void SetHidden(bool hide)
    {
        hidden = hide;
        calls.Add(hide ? "hide" : "show");
    }

    public bool IsBatched
    {
        get { return batched; }
    }

    public Rect3D ClippingRect
    {
        get { return clip; }
        set
        {
            clip = value;
            clipped = true;
            calls.Add("clip");
        }
    }

    public bool Clipped
    {
        get { return clipped; }
        set
        {
            clipped = value;
            calls.Add(value ? "clip on" : "unclip");
        }
    }

    public void Unclip()
    {
        clipped = false;
        calls.Add("unclip");
    }

    public void FitCollider()
    {
    }

    public UIScrollingList OwnerList
    {
        set { owner = value; }
        get { return owner; }
    }

    public int ListIndex
    {
        get { return index; }
        set { index = value; }
    }

    public string Caption
    {
        get { return caption; }
        set { caption = value; }
    }

    public SpriteText TextComponent
    {
        get { return label; }
    }

    public bool Chosen
    {
        get { return chosen; }
        set
        {
            chosen = value;
            calls.Add(value ? "chosen" : "not chosen");
        }
    }

    public void DeleteParts()
    {
        calls.Add("delete parts");
    }

    public Camera RenderCamera
    {
        get { return viewCamera; }
        set { viewCamera = value; }
    }

    // ---- As a UI object

    public bool InputEnabled
    {
        get { return enabledFlag; }
        set { enabledFlag = value; }
    }

    public bool ReleasePointersWhenOff
    {
        get { return false; }
        set { }
    }

    public IUIObject ResolveReceiver(ref POINTER_INFO pointer)
    {
        return this;
    }

    public IUIObjectGroup Group
    {
        get { return null; }
        set { }
    }

    public bool AskToJoinGroup(IUIObjectGroup cont)
    {
        return false;
    }

    public bool TakeKeyFocus()
    {
        return false;
    }

    public void HandlePointer(POINTER_INFO pointer)
    {
    }

    public void SetPointerListener(UIInputDelegate listener) {}
    public void AddPointerListener(UIInputDelegate listener) {}
    public void RemovePointerListener(UIInputDelegate listener) {}
    public void SetChangeListener(UIValueChangedDelegate listener) {}
    public void AddChangeListener(UIValueChangedDelegate listener) {}
    public void RemoveChangeListener(UIValueChangedDelegate listener) {}
}
