using System;
using System.Collections.Generic;
using VeltoEngine;

// Key focus for the menus on devices with keys: the arrows move a red
// highlight over the controls below this object in reading order, and Return
// or the brake key presses the highlighted one. The focus stays on what is
// shown: when its control's screen goes away, the first control of the
// screen shown now takes it, save on the yes/no dialog, where No does.
public class MenuKeyNavigator : MonoBehaviour
{
    const float RefreshDelay = 0.5f;

    public SpriteControlBase focused;
    public AudioClip focusClip;

    readonly FocusLook look = new FocusLook();
    // The control a key pressed, until that press ends.
    SpriteControlBase pressedByKey;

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
        // Ahead of the input lock: a press that opened a panel still ends
        // while the panel moves.
        if (pressedByKey != null && !PressKeyHeld())
            EndKeyPress(POINTER_INFO.EVENT.Tap);
        // While a panel moves the toolkit takes no input, and the keys wait
        // with it: the panel going away still shows the focused control.
        if (UIManager.HasInstance && UIManager.Instance.inputLocked)
            return;
        // Before any key is read, so Return never reaches a control that is
        // not shown (a destroyed one reads as null).
        if (focused == null || !Shown(focused))
            FocusFirst();
        if (Input.GetKeyDown(KeyCode.RightArrow) || Input.GetKeyDown(KeyCode.DownArrow))
            FocusNext(ByPosition);
        if (Input.GetKeyDown(KeyCode.LeftArrow) || Input.GetKeyDown(KeyCode.UpArrow))
            FocusNext(ByPositionReversed);
        if (focused != null && (Input.GetKeyDown(KeyCode.Return) || Input.GetKeyDown(GameLiterals.BrakeKey)))
        {
            Debug.Log(string.Format(GameLiterals.FocusPressLog, focused.name));
            EndKeyPress(POINTER_INFO.EVENT.ReleaseOutside);
            var press = new POINTER_INFO();
            press.eventKind = POINTER_INFO.EVENT.Press;
            pressedByKey = focused;
            ((IUIObject)focused).HandlePointer(press);
        }
    }

    static bool PressKeyHeld()
    {
        return Input.GetKey(KeyCode.Return) || Input.GetKey(GameLiterals.BrakeKey);
    }

    // A key press ends as a finger's does: let go, as a finger lifted where
    // it came down (a tap: a control that acts on a tap acts now, one that
    // acted on the press does not again); the focus gone elsewhere first, as
    // a finger slid off (nothing acts). Either way the control rests again:
    // a button left pressed keeps the look of its pressed state, which reads
    // as a second focus.
    void EndKeyPress(POINTER_INFO.EVENT how)
    {
        SpriteControlBase pressed = pressedByKey;
        pressedByKey = null;
        if (pressed == null)
            return;
        var end = new POINTER_INFO();
        end.eventKind = how;
        ((IUIObject)pressed).HandlePointer(end);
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

    // What the arrows walk: the controls below this object that are active,
    // enabled and take input.
    static bool Shown(SpriteControlBase control)
    {
        return control.gameObject.active && control.enabled && control.InputEnabled;
    }

    public void FocusNext(Comparison<Transform> comparison)
    {
        var order = new List<Transform>();
        foreach (SpriteControlBase control in GetComponentsInChildren<SpriteControlBase>())
            if (Shown(control))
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
        // A control the focus leaves rests, the key still held or not.
        if (pressedByKey != null && !ReferenceEquals(control, pressedByKey))
            EndKeyPress(POINTER_INFO.EVENT.ReleaseOutside);
        bool hadFocus = focused != null;
        focused = control;
        if (focused == null)
        {
            look.Clear();
            return;
        }
        Debug.Log(string.Format(GameLiterals.FocusLog, focused.name));
        look.Show(focused);
        if (hadFocus)
            AudioPlayHelper.PlayClipAt(focusClip, Vector3.zero);
    }

    // With nothing shown to take it, nobody has the focus.
    public void FocusFirst()
    {
        SetFocus(null);
        SpriteControlBase safe = ShownSafeAnswer();
        if (safe != null)
            SetFocus(safe);
        else
            FocusNext(ByPosition);
    }

    // The dialog's No while the dialog below this object is shown.
    SpriteControlBase ShownSafeAnswer()
    {
        foreach (ConfirmDialog dialog in GetComponentsInChildren<ConfirmDialog>())
        {
            SpriteControlBase answer = dialog.SafeAnswer;
            if (answer != null && Shown(answer) && answer.transform.IsChildOf(transform))
                return answer;
        }
        return null;
    }

    public void RefreshFocus()
    {
        SpriteControlBase control = focused;
        focused = null;
        SetFocus(control);
    }
}
