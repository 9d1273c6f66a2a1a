using VeltoEngine;

// Keyboard focus and text entry: one UI object at a time holds the focus;
// one that takes typed text gets the on-screen keyboard with its settings,
// every change of the keyboard's text with a caret index, and the commit
// when the keyboard reports done.
public partial class UIManager
{
    public IUIObject KeyFocusObject
    {
        get { return focusHolder; }
        set
        {
            IUIObject candidate = UIObjects.Exists(value) && value.TakeKeyFocus() ? value : null;
            IKeyFocusable previous = focusHolder as IKeyFocusable;
            if (previous != null && UIObjects.Exists(focusHolder))
                previous.DropKeyFocus();
            focusHolder = candidate;
            IKeyFocusable typed = candidate as IKeyFocusable;
            if (typed == null)
            {
                CloseKeyboard();
                return;
            }
            keyboardInfo = new KEYBOARD_INFO();
            editedText = typed.GetTextForKeyboard(ref keyboardInfo);
            if (editedText == null)
                editedText = "";
            if (!Application.isEditor)
            {
                keyboard = iPhoneKeyboard.Open(editedText, (OnScreenKeyboardType)keyboardInfo.keyboardType,
                                               keyboardInfo.autocorrection, keyboardInfo.multiline,
                                               keyboardInfo.maskInput, keyboardInfo.alertStyle, editedText);
                iPhoneKeyboard.hideInput = keyboardInfo.hideInput;
                keyboard.text = editedText;
            }
            keyboardCaretIndex = keyboardInfo.insertAt;
            textBuffer.Length = 0;
            textBuffer.Append(editedText);
        }
    }

    public int KeyboardCaretIndex
    {
        get { return keyboardCaretIndex; }
        set { keyboardCaretIndex = value; }
    }

    // The on-screen keyboard opened for the focus object, or none.
    public iPhoneKeyboard OnScreenKeyboard
    {
        get { return keyboard; }
    }

    private void CloseKeyboard()
    {
        if (keyboard == null)
            return;
        keyboard.active = false;
        keyboard = null;
    }

    // Follows the on-screen keyboard while an object has the focus.
    public void PollKeyboard()
    {
        if (Application.isEditor)
        {
            PollHardwareKeys();
            return;
        }
        if (keyboard == null)
            return;
        IKeyFocusable typed = focusHolder as IKeyFocusable;
        if (typed == null || !UIObjects.Exists(focusHolder))
        {
            // The focus object went away: its keyboard goes with it.
            KeyFocusObject = null;
            return;
        }
        if (keyboard.done)
        {
            editedText = keyboard.text;
            editedText = typed.AcceptTypedText(editedText, ref keyboardCaretIndex);
            typed.FinishEntry();
            KeyFocusObject = null;
            return;
        }
        string shown = keyboard.text;
        if (shown == editedText)
            return;
        keyboardCaretIndex = FindInsertionPoint(editedText, shown);
        editedText = shown;
        typed.AcceptTypedText(editedText, ref keyboardCaretIndex);
    }

    // Editing with the desktop's keys is edit-time only: the player types
    // through the on-screen keyboard, so this does nothing here.
    public void PollHardwareKeys()
    {
    }

    // The caret after a change of text: at the end of what changed, so right
    // after a typed, pasted or replacing text and at the place of a removed
    // one. The first difference plus one would put the caret past the next
    // character after a backspace, and inside a pasted text.
    public static int FindInsertionPoint(string before, string after)
    {
        if (before == null || after == null)
            return 0;
        int shorter = Mathf.Min(before.Length, after.Length);
        int head = 0;
        while (head < shorter && before[head] == after[head])
            ++head;
        if (head == shorter)
            return after.Length;
        // The unchanged tail, never reaching back into the unchanged head.
        int tail = 0;
        while (tail < shorter - head && before[before.Length - 1 - tail] == after[after.Length - 1 - tail])
            ++tail;
        return after.Length - tail;
    }
}
