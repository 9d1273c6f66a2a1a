// The control bases' fixed texts: the label object's name, the message a
// drag sends to the objects involved, and their log lines.
public static partial class SpriteUIConstants
{
    // The child object a control makes for its label.
    public const string ControlLabelObjectName = "Control Label";

    // A state label that means "leave the label as it is".
    public const string NoStateLabel = "[NoLabel]";

    // Sent with the drag's parameters to the drop target and to the dragged
    // object at every drag-and-drop event.
    public const string DragDropMessage = "OnControlDragDrop";

    // A caption set before there is a UI manager or a default font: the
    // control's name.
    public const string LabelWithoutUIManagerWarning =
        "Control \"{0}\" cannot make its label: the scene has no UI manager.";
    public const string LabelWithoutDefaultFontWarning =
        "Control \"{0}\" cannot make its label: the UI manager has no default font.";

    // A hole in a control's layer array: the control's name, the group and
    // the entry.
    public const string MissingLayerError = "Control \"{0}\" has no layer sprite at group {1}, entry {2}; it is skipped.";
}
