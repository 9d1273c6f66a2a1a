/*
 * Models the phone's on-screen keyboard with one KeyboardDelegate that every OnScreenKeyboard
 * shares. ShowKeyboard loads the settings and text into the one-line field or the multi-line view
 * and makes it first responder; when the run loop turns, SystemKeyboardStandIn calls
 * KeyboardDidShow, which lays out the views and marks the keyboard visible. Host input edits the
 * text of the first responder, and GetText copies it back to the delegate. HideKeyboard acts at
 * once and sets done. InitKeyboard has to run before a view can become first responder, and
 * ShowKeyboard sees to that itself.
 */
#include "PlatformDependent/iPhonePlayer/iPhoneKeyboard.h"

#include "PlatformDependent/Linux/RunLoop.h"

#include <memory>

namespace
{
struct KeyboardTypeEntry
{
    int32_t systemType;
    bool doneKey;
};

// Script type index -> the phone's keyboard type, and whether the return key
// becomes Done in hide-input mode. Number and phone pads have no return key.
constexpr KeyboardTypeEntry kKeyboardTypes[] = {
    {0, true}, {1, true}, {2, true}, {3, true}, {4, false}, {5, false}, {6, false}, {7, true}, {6, false}, {3, false},
};
// Taken from the table, so the range checks of both lookups follow when a row is added.
constexpr int32_t kKeyboardTypeCount = sizeof(kKeyboardTypes) / sizeof(kKeyboardTypes[0]);

// Heights of the phone's keyboard in points.
constexpr float kPortraitKeyboardHeight = 216.0f;
constexpr float kLandscapeKeyboardHeight = 162.0f;
constexpr float kToolbarHeight = 48.0f;
constexpr float kTextViewHeight = 100.0f;
// Room the field's toolbar keeps for its margins and the Done button.
constexpr float kFieldToolbarMargins = 36.0f;
constexpr float kDoneButtonWidth = 50.0f;

// The phone's autocorrection types and keyboard appearances.
enum
{
    kAutocorrectionDefault = 0,
    kAutocorrectionNo = 1,
    kAppearanceDefault = 0,
    kAppearanceAlert = 1,
};

// Null before InitKeyboard and after ShutdownKeyboard, which is why the entry points test it.
std::unique_ptr<KeyboardDelegate> gDelegate;
bool gInputHidden = false;
// Decided once per ShowKeyboard. Changing gInputHidden while a keyboard is open has no effect on
// it until the next show.
bool gDoneKeyFlag = false;
// Indexed directly by 1 to 4. Entry 0 is never set to true.
bool gAutorotate[5] = {false, false, false, false, false};
float gHostViewWidth = 320.0f;
float gHostViewHeight = 480.0f;

// Stands in for the system keyboard: once the run loop turns after a view
// became first responder it reports the keyboard shown (again, when the
// responder changed); when no view is first responder any more it reports it
// hidden.
class SystemKeyboardStandIn final : public RunLoopSource
{
public:
    // Only leaves a mark; the report itself waits for RunPending, so KeyboardDidShow does not run
    // inside ShowKeyboard.
    void ResponderBecame() { m_ShowPending = true; }

    // Makes at most one report per call, and returns true when it made one.
    bool RunPending() override
    {
        const bool hasResponder = gDelegate && gDelegate->inputView && gDelegate->inputView->firstResponder;
        if (hasResponder && m_ShowPending)
        {
            m_ShowPending = false;
            m_Shown = true;
            const float width = gHostViewWidth;
            // A view of 320 by 480 gets the portrait height of 216, one of 480 by 320 the
            // landscape height of 162. A square view counts as landscape.
            const float height = width < gHostViewHeight ? kPortraitKeyboardHeight : kLandscapeKeyboardHeight;
            // The keyboard sits at the bottom edge: in a view 480 high with a height of 216, its
            // centre is at 372 and it covers 264 to 480.
            KeyboardDidShow(width * 0.5f, gHostViewHeight - height * 0.5f, width, height, 0.0f);
            return true;
        }
        // After HideKeyboard this second KeyboardWillHide only sets the same values again.
        if (!hasResponder && m_Shown)
        {
            m_ShowPending = false;
            m_Shown = false;
            KeyboardWillHide();
            return true;
        }
        return false;
    }

private:
    bool m_ShowPending = false;
    bool m_Shown = false;
};

std::unique_ptr<SystemKeyboardStandIn> gSystemKeyboard;

// Needs both gDelegate and gSystemKeyboard to exist. Clearing both views first keeps at most one
// of them first responder. Passing the view that already was first responder still asks for a new
// show report.
void BecomeFirstResponder(KeyboardTextInputView& view)
{
    KeyboardDelegate& delegate = *gDelegate;
    delegate.textField.firstResponder = false;
    delegate.textView.firstResponder = false;
    view.firstResponder = true;
    gSystemKeyboard->ResponderBecame();
}

void ResignFirstResponder(KeyboardTextInputView& view)
{
    view.firstResponder = false;
}

KeyboardTextInputView* ViewTakingInput()
{
    // inputView stays set after the keyboard is hidden, so the firstResponder flag is what decides
    // whether typing goes anywhere.
    if (!gDelegate || !gDelegate->inputView || !gDelegate->inputView->firstResponder)
        return nullptr;
    return gDelegate->inputView;
}

// The Done buttons and the return key of a one-line field: the text is kept
// and editing ends.
void FinishEditing(const KeyboardTextInputView& view)
{
    gDelegate->text = view.text;
    HideKeyboard();
}

KeyboardTextInputView* LiveView(bool multiline)
{
    if (!gDelegate)
        return nullptr;
    // Chosen by the caller's own setting and not by inputView. Keyboards of the same kind share
    // one view and therefore one text.
    return multiline ? &gDelegate->textView : &gDelegate->textField;
}

void RemoveLastCharacter(std::string& text)
{
    // Without this test, size() - 1 would wrap around on an empty string.
    if (text.empty())
        return;
    size_t end = text.size() - 1;
    // Step back over continuation bytes to the sequence's lead byte.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    // Removes one UTF-8 sequence. For the bytes 61 C3 A9, end starts at 2, steps back to the lead
    // byte at 1, and the erase leaves 61. The end > 0 test stops the walk at the start of the
    // text.
    text.erase(end);
}
} // namespace

void InitKeyboard()
{
    // A repeated call changes nothing, so an open keyboard and its text survive it.
    if (gDelegate)
        return;
    gDelegate = std::make_unique<KeyboardDelegate>();
    KeyboardDelegate& delegate = *gDelegate;

    delegate.textView.multiline = true;
    delegate.textView.frame = Rectf(0.0f, 480.0f, 480.0f, 30.0f);
    delegate.textView.fontSize = 18.0f;
    delegate.textView.hidden = true;
    delegate.viewToolbar.frame = Rectf(0.0f, 160.0f, 320.0f, 64.0f);
    delegate.viewToolbar.hidden = true;

    delegate.textField.multiline = false;
    delegate.textField.frame = Rectf(0.0f, 0.0f, 480.0f, 30.0f);
    delegate.textField.fontSize = 20.0f;
    delegate.fieldToolbar.frame = Rectf(0.0f, 160.0f, 320.0f, 64.0f);
    delegate.fieldToolbar.hidden = true;

    gSystemKeyboard = std::make_unique<SystemKeyboardStandIn>();
    // The run loop is handed a raw pointer while gSystemKeyboard keeps ownership, so the source
    // has to be removed before it is destroyed.
    AddRunLoopSource(gSystemKeyboard.get());
}

const KeyboardDelegate* GetKeyboardDelegate()
{
    return gDelegate.get();
}

void ShutdownKeyboard()
{
    // Taken out of the run loop before the reset, so the loop does not call a destroyed source.
    if (gSystemKeyboard)
        RemoveRunLoopSource(gSystemKeyboard.get());
    gSystemKeyboard.reset();
    gDelegate.reset();
    gInputHidden = false;
    gDoneKeyFlag = false;
    for (bool& allowed : gAutorotate)
        allowed = false;
}

int32_t MapKeyboardType(int32_t typeIndex)
{
    // Index 8 gives system type 6, while an index of -1 or 10 lies outside the table and gives 0.
    return typeIndex >= 0 && typeIndex < kKeyboardTypeCount ? kKeyboardTypes[typeIndex].systemType : 0;
}

bool KeyboardTypeHasDoneKey(int32_t typeIndex)
{
    return typeIndex >= 0 && typeIndex < kKeyboardTypeCount && kKeyboardTypes[typeIndex].doneKey;
}

bool IsKeyboardDoneKeyShown()
{
    return gDoneKeyFlag;
}

void ShowKeyboard(const KeyboardSettings& settings)
{
    InitKeyboard();
    KeyboardDelegate& delegate = *gDelegate;
    // Closing the open keyboard first takes its toolbar, and a multi-line view, out of the
    // superview, as the new settings may choose the other pair.
    if (delegate.active)
        HideKeyboard();

    delegate.multiline = settings.multiline;
    // With input hidden, a one-line field of type 0 gets the Done key and KeyboardDidShow hides
    // its toolbar. Type 4 has no such key, so the toolbar with its button stays.
    gDoneKeyFlag = gInputHidden && !settings.multiline && KeyboardTypeHasDoneKey(settings.type);

    KeyboardTextInputView& view = settings.multiline ? delegate.textView : delegate.textField;
    // A multi-line view has no placeholder.
    if (!settings.multiline)
        view.placeholder = settings.placeholder;
    // The view starts from the delegate's text, which the constructor sets just before it calls
    // this function.
    view.text = delegate.text;
    view.keyboardType = MapKeyboardType(settings.type);
    view.autocorrectionType = settings.autocorrection ? kAutocorrectionDefault : kAutocorrectionNo;
    view.secureTextEntry = settings.secure;
    view.keyboardAppearance = settings.alert ? kAppearanceAlert : kAppearanceDefault;
    delegate.inputView = &view;
    if (settings.multiline)
    {
        delegate.toolbar = &delegate.viewToolbar;
        view.inSuperview = true;
    }
    else
    {
        view.returnKeyType = gDoneKeyFlag ? kReturnKeyDone : kReturnKeyDefault;
        delegate.toolbar = &delegate.fieldToolbar;
    }
    delegate.toolbar->inSuperview = true;

    BecomeFirstResponder(view);
    // Cleared only now, because the HideKeyboard call above may have set it.
    delegate.done = false;
    // Set at once, while visible waits for KeyboardDidShow. A second ShowKeyboard before the run
    // loop turns therefore still closes this one first.
    delegate.active = true;
}

void HideKeyboard()
{
    if (!gDelegate)
        return;
    KeyboardDelegate& delegate = *gDelegate;
    // Called directly and not left to the run loop, so active and visible are already false when
    // this function returns.
    KeyboardWillHide();
    if (delegate.inputView)
    {
        ResignFirstResponder(*delegate.inputView);
        if (delegate.inputView->multiline)
            delegate.inputView->inSuperview = false;
    }
    if (delegate.toolbar)
        delegate.toolbar->inSuperview = false;
    delegate.done = true;
}

void HideKeyboardIfOpen()
{
    if (gDelegate)
        HideKeyboard();
}

void HideKeyboardViewsForRotation()
{
    // Hides the views but leaves visible true, since RestoreKeyboardViewsAfterRotation tests it to
    // know whether there is something to bring back.
    if (!gDelegate || !gDelegate->visible)
        return;
    KeyboardDelegate& delegate = *gDelegate;
    if (delegate.multiline)
        delegate.textView.hidden = true;
    if (delegate.toolbar)
        delegate.toolbar->hidden = true;
}

void RestoreKeyboardViewsAfterRotation()
{
    if (!gDelegate || !gDelegate->visible)
        return;
    KeyboardDelegate& delegate = *gDelegate;
    if (delegate.multiline)
        delegate.textView.hidden = false;
    if (delegate.toolbar)
        delegate.toolbar->hidden = false;
    // Giving up and taking the keyboard again makes the system report it anew,
    // so the views are laid out for the new orientation.
    if (delegate.inputView)
    {
        ResignFirstResponder(*delegate.inputView);
        BecomeFirstResponder(*delegate.inputView);
    }
}

void KeyboardDidShow(float centreX, float centreY, float width, float height, float statusBarCorrection)
{
    (void)centreX;
    if (!gDelegate || !gDelegate->inputView || !gDelegate->toolbar)
        return;
    KeyboardDelegate& delegate = *gDelegate;
    // With a centre of 372 and a height of 216 the top is 264. The toolbar then starts at 216, and
    // a multi-line text view covers 116 to 216.
    const float top = centreY - height * 0.5f;
    if (delegate.multiline)
    {
        delegate.toolbar->frame = Rectf(0.0f, top - kToolbarHeight, width, kToolbarHeight);
        delegate.textView.frame = Rectf(0.0f, top - kToolbarHeight - kTextViewHeight, width, kTextViewHeight);
        delegate.textView.hidden = false;
    }
    else
    {
        delegate.toolbar->frame = Rectf(0.0f, top - kToolbarHeight - statusBarCorrection, width, kToolbarHeight);
        // A keyboard 320 wide leaves the field 320 - 36 - 50 = 234 points.
        delegate.textField.frame.width = width - kFieldToolbarMargins - kDoneButtonWidth;
    }
    // Hide-input mode shows only the keyboard.
    delegate.toolbar->hidden = gDoneKeyFlag;
    delegate.active = true;
    delegate.visible = true;
}

void KeyboardWillHide()
{
    // Before the first ShowKeyboard no view is set, and there is nothing to hide.
    if (!gDelegate || !gDelegate->inputView)
        return;
    KeyboardDelegate& delegate = *gDelegate;
    if (delegate.toolbar)
        delegate.toolbar->hidden = true;
    delegate.active = false;
    delegate.visible = false;
}

// ---- OnScreenKeyboard

OnScreenKeyboard::OnScreenKeyboard(const std::string& text, const KeyboardSettings& settings) : m_Settings(settings)
{
    InitKeyboard();
    // The delegate has to exist before its text is set, and the text has to be set before
    // ShowKeyboard copies it into the view. Constructing the object thus opens the keyboard at
    // once.
    gDelegate->text = text;
    ShowKeyboard(m_Settings);
}

void OnScreenKeyboard::SetActive(bool active)
{
    if (active)
        ShowKeyboard(m_Settings);
    else
        HideKeyboard();
}

// Although const, this also stores the view's text in the delegate, so a later ShowKeyboard starts
// from what was typed. After ShutdownKeyboard the result is empty.
std::string OnScreenKeyboard::GetText() const
{
    if (!gDelegate)
        return std::string();
    // The views always hold a text (possibly empty): a field the user cleared reads empty.
    if (const KeyboardTextInputView* view = LiveView(m_Settings.multiline))
        gDelegate->text = view->text;
    return gDelegate->text;
}

void OnScreenKeyboard::SetText(const std::string& text)
{
    if (!gDelegate)
        return;
    // Both copies are written: the view's is the one GetText reads, and the delegate's is the one
    // the next ShowKeyboard loads.
    if (KeyboardTextInputView* view = LiveView(m_Settings.multiline))
        view->text = text;
    gDelegate->text = text;
}

bool OnScreenKeyboard::IsDone() const
{
    return gDelegate && gDelegate->done;
}

void OnScreenKeyboard::SetInputHidden(bool hidden)
{
    gInputHidden = hidden;
}

bool OnScreenKeyboard::IsInputHidden()
{
    return gInputHidden;
}

void OnScreenKeyboard::SetAutorotateFlag(int32_t index, bool allowed)
{
    if (index >= 1 && index <= 4)
        gAutorotate[index] = allowed;
}

bool OnScreenKeyboard::GetAutorotateFlag(int32_t index)
{
    return index >= 1 && index <= 4 && gAutorotate[index];
}

// ---- Host input

void SetKeyboardHostViewSize(float width, float height)
{
    // Only stored here; an open keyboard is laid out for the new size when it is next reported as
    // shown.
    gHostViewWidth = width;
    gHostViewHeight = height;
}

bool IsKeyboardTakingInput()
{
    return ViewTakingInput() != nullptr;
}

void KeyboardInputText(const std::string& utf8)
{
    // Text is added at the end, as no cursor position is kept. Without a first responder it is
    // dropped.
    if (KeyboardTextInputView* view = ViewTakingInput())
        view->text += utf8;
}

void KeyboardInputBackspace()
{
    if (KeyboardTextInputView* view = ViewTakingInput())
        RemoveLastCharacter(view->text);
}

void KeyboardInputReturn()
{
    KeyboardTextInputView* view = ViewTakingInput();
    if (!view)
        return;
    // Return adds a line break in a multi-line view, but ends editing in a one-line field.
    if (view->multiline)
        view->text += '\n';
    else
        FinishEditing(*view);
}

void KeyboardInputDoneButton()
{
    if (KeyboardTextInputView* view = ViewTakingInput())
        FinishEditing(*view);
}

bool ApplyScriptedKeyboardInput(KeyboardScriptedInputKind kind, const std::string& text)
{
    // Tested first, so true means a view was there to take the input, not that its text changed: a
    // backspace on an empty text still returns true.
    if (!IsKeyboardTakingInput())
        return false;
    switch (kind)
    {
    case kKeyboardScriptedText: KeyboardInputText(text); return true;
    case kKeyboardScriptedBackspace: KeyboardInputBackspace(); return true;
    case kKeyboardScriptedReturn: KeyboardInputReturn(); return true;
    case kKeyboardScriptedDone: KeyboardInputDoneButton(); return true;
    }
    return false;
}
