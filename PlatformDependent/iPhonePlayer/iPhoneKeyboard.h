#pragma once
// The on-screen keyboard scripts open to let the user type a line or a block
// of text.
//
// One process-wide KeyboardDelegate owns a one-line text field and a
// multi-line text view, each with a toolbar carrying a Done button; it places
// them above the system keyboard when the system reports it, and records the
// edited text and whether editing is done. Each script keyboard object holds
// an OnScreenKeyboard record with the settings it was opened with; the text
// and the done state belong to the one delegate, so every keyboard object
// reports the state of the keyboard shown last.
//
// The phone's views do not exist here. The views below are plain records of
// what the phone's views would show, and a small stand-in for the system
// keyboard reports "shown" and "hidden" through the run loop (RunLoop.h), as
// the system does after the first responder changes. The host feeds the
// typing through the KeyboardInput* functions (the window shell from its text
// input, a headless run and tests through ApplyScriptedKeyboardInput).
// Main thread only.

#include "Runtime/Math/Rect.h"

#include <cstdint>
#include <string>

// ---- The views

// What a text field or text view holds. Keyboard type, autocorrection type,
// appearance and return key type carry the phone's numbers.
struct KeyboardTextInputView
{
    bool multiline = false;
    Rectf frame;
    std::string text;
    std::string placeholder;
    int32_t keyboardType = 0;
    int32_t autocorrectionType = 0;
    int32_t keyboardAppearance = 0;
    int32_t returnKeyType = 0;
    bool secureTextEntry = false;
    float fontSize = 0.0f;
    bool hidden = false;
    // Added to the root view (a one-line field is inside its toolbar instead).
    bool inSuperview = false;
    bool firstResponder = false;
};

struct KeyboardToolbar
{
    Rectf frame;
    bool hidden = false;
    bool inSuperview = false;
};

// The phone's return key types used here.
enum
{
    kReturnKeyDefault = 0,
    kReturnKeyDone = 9,
};

class KeyboardDelegate
{
public:
    std::string text;
    KeyboardTextInputView textView;
    KeyboardTextInputView textField;
    // The one of the two views in use; null before the first show.
    KeyboardTextInputView* inputView = nullptr;
    KeyboardToolbar viewToolbar;
    KeyboardToolbar fieldToolbar;
    // The toolbar in use; null before the first show.
    KeyboardToolbar* toolbar = nullptr;
    bool multiline = false;
    bool active = false;
    bool done = false;
    bool visible = false;
};

// Builds the delegate and its views once; later calls do nothing.
void InitKeyboard();
// The delegate, or null before InitKeyboard.
const KeyboardDelegate* GetKeyboardDelegate();
// Deletes the delegate and stops the system keyboard stand-in (shutdown, and
// tests between cases). Resets the hide-input flag and the autorotation
// permissions.
void ShutdownKeyboard();

// ---- The script side

// Settings a script opens a keyboard with. The type is the script's keyboard
// type index 0..9; other values count as 0.
struct KeyboardSettings
{
    int32_t type = 0;
    bool autocorrection = true;
    bool multiline = false;
    bool secure = false;
    bool alert = false;
    std::string placeholder;
};

class OnScreenKeyboard
{
public:
    // Stores the settings, sets the delegate's text and shows the keyboard.
    OnScreenKeyboard(const std::string& text, const KeyboardSettings& settings);
    // Nothing is hidden: the keyboard the object showed stays up.
    ~OnScreenKeyboard() = default;

    // true shows the keyboard again with this object's settings (the text is
    // the delegate's); false hides it, which counts as done.
    void SetActive(bool active);
    // The live text of the view of this object's kind, which also becomes the
    // delegate's text; after editing ends the last text stays readable.
    std::string GetText() const;
    // Sets the live view of this object's kind and the delegate's text.
    void SetText(const std::string& text);
    // The delegate's done state.
    bool IsDone() const;

    const KeyboardSettings& GetSettings() const { return m_Settings; }

    // Process-wide: in hide-input mode a one-line keyboard whose type allows
    // it shows only the system keyboard, with a Done return key.
    static void SetInputHidden(bool hidden);
    static bool IsInputHidden();
    // Stored only: nothing restricts rotation while the keyboard is up.
    // index 1 portrait, 2 portrait upside down, 3 landscape left, 4 landscape
    // right; other indices are ignored.
    static void SetAutorotateFlag(int32_t index, bool allowed);
    static bool GetAutorotateFlag(int32_t index);

private:
    KeyboardSettings m_Settings;
};

// The phone's keyboard type for a script type index (out of range: 0), and
// whether it gets a Done return key in hide-input mode (out of range: no).
int32_t MapKeyboardType(int32_t typeIndex);
bool KeyboardTypeHasDoneKey(int32_t typeIndex);

// The Done-key flag of the keyboard shown last.
bool IsKeyboardDoneKeyShown();

// ---- Showing and hiding

// Shows the keyboard with these settings and the delegate's text; an active
// keyboard is hidden first.
void ShowKeyboard(const KeyboardSettings& settings);
// Ends editing: the views leave the root view and the delegate is done.
void HideKeyboard();
// A replacing level load: hides the keyboard when the delegate exists.
void HideKeyboardIfOpen();

// Around a rotation the shell does itself: while the keyboard is visible its
// views are hidden, then shown again and laid out anew once the system has
// reported the keyboard in the new orientation.
void HideKeyboardViewsForRotation();
void RestoreKeyboardViewsAfterRotation();

// ---- What the system reports (the system keyboard stand-in calls these)

// The keyboard is on screen: its end centre and bounds size in the view's
// points, and the status-bar correction (0 here: the host shows no status bar).
void KeyboardDidShow(float centreX, float centreY, float width, float height, float statusBarCorrection);
void KeyboardWillHide();

// ---- The host side

// The view's size in points in its current orientation (320 x 480 at
// start). The system keyboard stand-in sizes the keyboard from it; the shell
// sets it at start and after each rotation.
void SetKeyboardHostViewSize(float width, float height);

// True while a view of the keyboard takes typing: the shell then routes its
// text input here (and starts its own text input, if it has one).
bool IsKeyboardTakingInput();

// Typed text (UTF-8) is appended to the view in use.
void KeyboardInputText(const std::string& utf8);
// Removes the last character (a whole UTF-8 sequence).
void KeyboardInputBackspace();
// The return key: ends editing of a one-line field; a line break in a
// multi-line view.
void KeyboardInputReturn();
// The toolbar's Done button (the Escape key of a desktop): ends editing.
void KeyboardInputDoneButton();

enum KeyboardScriptedInputKind
{
    kKeyboardScriptedText = 0,
    kKeyboardScriptedBackspace = 1,
    kKeyboardScriptedReturn = 2,
    kKeyboardScriptedDone = 3,
};
// The scripted driver of headless runs and tests: one of the inputs above.
// The text is used by kKeyboardScriptedText only. False when no view takes
// input, so nothing happened.
bool ApplyScriptedKeyboardInput(KeyboardScriptedInputKind kind, const std::string& text = std::string());
