using System;
using System.Collections.Generic;
using VeltoEngine;

// Key focus for the menus on devices with keys: the arrows move a red
// highlight over the controls below this object in reading order, and Return
// or the brake key presses the highlighted one.
public class MenuKeyNavigator : MonoBehaviour
{
    const float RefreshDelay = 0.5f;
    static readonly Color UnfocusedColor = new Color(211.0f / 255.0f, 129.0f / 255.0f, 40.0f / 255.0f, 1.0f);

    public SpriteControlBase focused;
    public AudioClip focusClip;

    void Awake()
    {
        Debug.Log(GameLiterals.FocusWakeLog);
        Invoke("RefreshFocus", RefreshDelay);
    }

    void Start()
    {
        if (!KeyboardDevice.Current)
        {
            Destroy(this);
            return;
        }
        FocusNext(ByPosition);
    }

    void Update()
    {
        if (Input.GetKeyDown(KeyCode.RightArrow) || Input.GetKeyDown(KeyCode.DownArrow))
            FocusNext(ByPosition);
        if (Input.GetKeyDown(KeyCode.LeftArrow) || Input.GetKeyDown(KeyCode.UpArrow))
            FocusNext(ByPositionReversed);
        // A focused control destroyed meanwhile counts as none here.
        if (focused != null && (Input.GetKeyDown(KeyCode.Return) || Input.GetKeyDown(GameLiterals.BrakeKey)))
        {
            Debug.Log(string.Format(GameLiterals.FocusPressLog, focused.name));
            var press = new POINTER_INFO();
            press.eventKind = POINTER_INFO.EVENT.Press;
            ((IUIObject)focused).HandlePointer(press);
        }
    }

    // Reading order: higher first, then left first.
    public static int ByPosition(Transform a, Transform b)
    {
        Vector3 first = a.position;
        Vector3 second = b.position;
        int byHeight = second.y.CompareTo(first.y);
        return byHeight != 0 ? byHeight : first.x.CompareTo(second.x);
    }

    public static int ByPositionReversed(Transform a, Transform b)
    {
        return -ByPosition(a, b);
    }

    public void FocusNext(Comparison<Transform> comparison)
    {
        var order = new List<Transform>();
        foreach (SpriteControlBase control in GetComponentsInChildren<SpriteControlBase>())
            if (control.enabled && control.InputEnabled)
                order.Add(control.transform);
        // A screen without controls keeps what it has.
        if (order.Count == 0)
            return;
        order.Sort(comparison);
        int next = 0;
        if (focused != null)
        {
            int at = order.IndexOf(focused.transform);
            if (at >= 0 && at < order.Count - 1)
                next = at + 1;
        }
        SetFocus(order[next].GetComponent<SpriteControlBase>());
    }

    public void SetFocus(SpriteControlBase control)
    {
        bool hadFocus = focused != null;
        if (hadFocus)
            Paint(focused, UnfocusedColor);
        focused = control;
        if (focused == null)
            return;
        Debug.Log(string.Format(GameLiterals.FocusLog, focused.name));
        Paint(focused, Color.red);
        if (hadFocus)
            AudioPlayHelper.PlayClipAt(focusClip, Vector3.zero);
    }

    static void Paint(SpriteControlBase control, Color color)
    {
        control.SetColor(color);
        if (control.textObject != null)
            control.textObject.SetColor(color);
    }

    public void FocusFirst()
    {
        focused = null;
        FocusNext(ByPosition);
    }

    public void RefreshFocus()
    {
        SpriteControlBase control = focused;
        focused = null;
        SetFocus(control);
    }
}
