// The fixed texts of the panels and their navigator.
public static partial class SpriteUIConstants
{
    // The four transitions of every panel, by mode: show forward, show back,
    // hide forward, hide back.
    public const string PanelShowForward = "Show Forward";
    public const string PanelShowBack = "Show Back";
    public const string PanelHideForward = "Hide Forward";
    public const string PanelHideBack = "Hide Back";

    // The drag panel's further five, at indexes 4 to 8.
    public const string DragPanelIdleFromHover = "Idle From Hover";
    public const string DragPanelIdleFromDrag = "Idle From Drag";
    public const string DragPanelHoverFromIdle = "Hover From Idle";
    public const string DragPanelHoverFromDrag = "Hover From Drag";
    public const string DragPanelDragging = "Dragging";

    // A show by sort order that names no panel; the number follows.
    public const string NoPanelOfSortOrderWarning = "Panel navigator: no panel has the sort order ";
    // A show of no panel at all: the operation's name.
    public const string NullPanelError = "Panel navigator: {0} was given no panel; nothing changes.";

    public static KitTransition[] StandardPanelTransitions()
    {
        return new[] {
            new KitTransition(PanelShowForward), new KitTransition(PanelShowBack),
            new KitTransition(PanelHideForward), new KitTransition(PanelHideBack),
        };
    }
}
