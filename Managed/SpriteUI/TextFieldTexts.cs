// The text field's fixed texts: its two state names, its caret transition,
// the placeholder that makes its label and the caret object's suffix.
public static partial class SpriteUIConstants
{
    public const string TextFieldBoxState = "Field";
    public const string TextFieldCaretState = "Caret";
    public const string TextFieldCaretTransition = "Caret flash";
    public const string TextFieldLabelPlaceholder = "X";
    public const string TextFieldCaretSuffix = " - caret";
    // A managed field without a batcher: the field's name.
    public const string TextFieldWithoutBatcherError =
        "Text field \"{0}\" is managed but has no batcher; its caret is drawn on its own.";
}
