// Every fixed text of the toolkit: message names sent to scripts, names of
// its objects and its log lines. The game's scripts and the data builder's
// scenes use the same texts, so a rename happens here once.
public static class SpriteUIConstants
{
    // The copy suffix the engine gives instantiated objects.
    public const string CloneSuffix = "(Clone)";

    // ---- Messages sent to scripts by name

    // To the scripts of an object a screen placement has just placed.
    public const string PlacementMovedMessage = "OnScreenPlacementMoved";

    // ---- Methods the engine calls by name

    // The sprite batcher's timed bounds recomputation.
    public const string MarkBoundsDirtyMethod = "MarkBoundsDirty";

    // ---- Log lines

    // A screen placement with no camera: the object's name.
    public const string PlacementWithoutCameraError = "Screen placement of \"{0}\" has no camera to place it by.";
    // Anchor objects that lead back to a placement: the object whose anchor
    // object is cleared, then that anchor object.
    public const string AnchorLoopError =
        "Screen placement of \"{0}\" is anchored to \"{1}\", whose anchors lead back to it; its anchor object is cleared.";

    // A state definition's frame list with a hole: the state's name, the index.
    public const string MissingFrameInfoError = "Sprite state \"{0}\" has no frame info at index {1}; its frames from there on stay empty.";

    // A sprite drawn by a batcher that has none: the object's name.
    public const string ManagedSpriteWithoutBatcherError = "Sprite \"{0}\" is managed but has no batcher to draw it.";
    // A sprite batcher whose object has no skinned mesh renderer: its name.
    public const string BatcherWithoutRendererError =
        "Sprite batcher \"{0}\" has no SkinnedMeshRenderer to draw into; its sprites are not drawn.";

    // ======== The tween framework's fixed texts: its object's name and what the
    // authoring tool shows of transitions and their elements.

    // The tween pump's own object, kept across level loads.
    public const string TweenPumpObjectName = "Tween Pump";

    // Between an element's index and its kind in a transition's element labels.
    public const string TransitionElementLabelSeparator = " - ";

    // ---- The element inspector: labels, then tooltips

    public const string TweenDelayLabel = "Delay";
    public const string TweenDurationLabel = "Duration";
    public const string TweenDelayEachRepeatLabel = "Delay each repeat";
    public const string TweenDelayEachRepeatTip = "Wait the delay again before every new pass.";
    public const string TweenReverseOnRepeatLabel = "Reverse on repeat";
    public const string TweenReverseOnRepeatTip = "Run back and forth instead of restarting each pass.";
    public const string TweenRepeatFromStartLabel = "Repeat from start";
    public const string TweenRepeatFromStartTip =
        "In Relative mode, start every pass from the first start value instead of where the last pass ended.";
    public const string TweenEasingLabel = "Easing";
    public const string TweenModeLabel = "Mode";
    public const string TweenColorLabel = "Color";
    public const string TweenStartColorLabel = "Start color";
    public const string TweenEndColorLabel = "End color";
    public const string TweenVectorLabel = "Value";
    public const string TweenChangeLabel = "Change";
    public const string TweenStartVectorLabel = "Start value";
    public const string TweenEndVectorLabel = "End value";
    public const string TweenCopyLabel = "Copy";
    public const string TweenCopyTip = "Take the subject's current value into the field.";
    public const string TweenApplyLabel = "Apply";
    public const string TweenApplyTip = "Give the subject the field's value.";
    public const string TweenMagnitudeLabel = "Magnitude";
    public const string TweenFrequencyLabel = "Frequency";
    public const string TweenClipLabel = "Clip";
    public const string TweenWeightLabel = "Weight";
    public const string TweenVolumeLabel = "Volume";
    public const string TweenEndVolumeLabel = "End volume";
    public const string TweenPitchLabel = "Pitch";
    public const string TweenEndPitchLabel = "End pitch";

    // A screen-placement element whose subject has none: the text around the
    // subject's name.
    public const string TweenNoPlacementErrorStart = "Screen placement tween: \"";
    public const string TweenNoPlacementErrorEnd = "\" has no ScreenPlacement component.";

    // ======== The fixed texts of frame animation: the pump's object and the log lines
    // of the animated sprites.

    // The sprite clip pump's own object, kept across level loads.
    public const string SpriteClipPumpObjectName = "Sprite Clip Pump";

    // The material texture whose size measures a packed frame.
    public const string AtlasTextureProperty = "_MainTex";

    // A play by an index no clip has: the sprite's name, the index.
    public const string NoClipAtIndexError = "Sprite \"{0}\" has no animation clip at index {1}.";
    // A play by a name no clip has: the sprite's name, the clip name.
    public const string NoClipNamedError = "Sprite \"{0}\" has no animation clip named \"{1}\".";
    // The default pixel size asked of a sprite without a default frame: its name.
    public const string NoDefaultFrameWarning = "Sprite \"{0}\" has no default frame; its default pixel size is (0, 0).";
    // What an atlas builder is told about the material it packs into: the
    // sprite's name.
    public const string PackedMaterialMessage = "Sprite \"{0}\" packs its frames into the texture of its material.";
    public const string PackedMaterialWithoutBatcherMessage =
        "Sprite \"{0}\" is managed but has no batcher, so it has no material to pack into.";

    // ======== The messages the transform tweens send their subjects after every value
    // they write, so that scripts on the object and below it can follow the move
    // (a collider resized, a shadow placed); no receiver is needed.

    public const string TweenTranslatedMessage = "OnTweenTranslated";
    public const string TweenRotatedMessage = "OnTweenRotated";
    public const string TweenScaledMessage = "OnTweenScaled";

    // ======== The UI manager's fixed texts: the input names it reads, the tablet model
    // that gets the larger touch table, and its log lines.

    // The default axes' button that presses the ray pointer ("Fire1" would
    // also follow a touch through "mouse 0").
    public const string DefaultRayButton = "Jump";
    public const string MouseWheelAxis = "Mouse ScrollWheel";
    // The device model that gets eleven touch slots rather than five.
    public const string TabletDeviceModel = "iPad1,1";

    // A second manager in the scene: its name, then the kept one's.
    public const string SecondUIManagerError =
        "UI manager \"{0}\" is a second one in the scene; \"{1}\" stays the one in use.";
    public const string NoUIManagerError = "The scene has no UI manager.";
    // The input mode value.
    public const string UnknownInputModeError = "UI manager input mode {0} is unknown; no pointers are polled.";
    public const string NoRayCameraError = "UI manager has no camera for its ray pointer.";
    // A pointer ray that hit an object without a UI object: its name.
    public const string NonUIHitWarning = "A pointer ray hit \"{0}\", which holds no UI object.";

    // ======== The fixed texts of bitmap fonts and sprite text.

    // ---- Colour tags inside sprite text

    // Four decimal components, red, green, blue, alpha (0 to 1), separated by
    // commas: "RGBA(1,0.5,0,1)". Its letters and '(' are what a font keeps
    // after dropping the characters it cannot draw.
    public const string DecimalTagOpener = "RGBA(";
    public const char DecimalTagCloser = ')';
    public const char DecimalTagSeparator = ',';
    // Six or eight hexadecimal digits, red, green, blue, optional alpha: "[#FF8000]".
    public const string HexTagOpener = "[#";
    public const char HexTagCloser = ']';

    // Ends a single-line text that was cut.
    public const string OverflowMarker = "...";
    // Its one character stands for every character of masked text.
    public const string DefaultMaskGlyph = "*";
    // Replaces a tab until the text's own expansion is built.
    public const string DefaultTabExpansion = "    ";
    // What a sprite text shows until it is given a text: 11 characters.
    public const string DefaultSpriteText = "Sprite text";

    // ---- Sprite text set-up warnings
    // The text's object.
    public const string TextNoFontAssetWarning = "Sprite text \"{0}\" has no font description asset; it shows nothing.";
    // The text's object, the asset's name.
    public const string TextNoFontWarning =
        "Sprite text \"{0}\": the font description \"{1}\" gives no font; it shows nothing.";
    // The text's object.
    public const string TextNoTextureWarning =
        "Sprite text \"{0}\" has no font texture on its material; its glyphs have no size.";

    // ---- Font descriptors (the text form of the BMFont format)

    public const string FontInfoTag = "info";
    public const string FontCommonTag = "common";
    public const string FontGlyphCountTag = "chars count";
    public const string FontGlyphTag = "char ";
    public const string FontKerningCountTag = "kernings count";
    public const string FontKerningTag = "kerning ";
    // Our own key on the info line: a factor on every advance and kerning
    // amount (not a key of the published format).
    public const string FontPixelScaleKey = "veltoPixelScale";

    // A required key missing from a descriptor line: the key, the asset's name.
    public const string FontMissingKeyError = "Font description \"{1}\" lacks the key \"{0}\"; reading stops there.";
    // A font on more than one texture page: the face's name.
    public const string FontPagesError =
        "Font \"{0}\" is spread over more than one texture page; its glyphs are drawn from the first page only.";
    // A glyph-count line without a count, or with one below 0: the asset's name.
    public const string FontGlyphCountError = "Font description \"{0}\" has no usable glyph count; reading stops there.";

    // ======== The control bases' fixed texts: the label object's name, the message a
    // drag sends to the objects involved, and their log lines.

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

    // ======== The fixed texts of the panels and their navigator.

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

    // ======== The progress meter's fixed names and its log line.

    // The meter's own two states: the filled look and the remainder's.
    public const string MeterFilledState = "Filled";
    public const string MeterRemainderState = "Remainder";

    // The states a layer sprite plays when it belongs to the filled part or
    // to the remainder.
    public const string MeterFilledLayerState = "Progress Filled";
    public const string MeterRemainderLayerState = "Progress Remainder";

    // Appended to the meter's name for the remainder's object.
    public const string MeterRemainderSuffix = " - Remainder";

    // A managed meter with no batcher: its remainder is left unbatched.
    public const string MeterWithoutBatcherError =
        "Progress meter \"{0}\" is managed but has no batcher; its remainder is drawn on its own.";

    // ======== The text field's fixed texts: its two state names, its caret transition,
    // the placeholder that makes its label and the caret object's suffix.

    public const string TextFieldBoxState = "Field";
    public const string TextFieldCaretState = "Caret";
    public const string TextFieldCaretTransition = "Caret flash";
    public const string TextFieldLabelPlaceholder = "X";
    public const string TextFieldCaretSuffix = " - caret";
    // A managed field without a batcher: the field's name.
    public const string TextFieldWithoutBatcherError =
        "Text field \"{0}\" is managed but has no batcher; its caret is drawn on its own.";

    // ======== The buttons' fixed names: state definitions, the layers' state
    // animations, transitions by the state they leave, and their log lines.

    public static readonly string[] ButtonStateNames = { "Normal", "Over", "Active", "Disabled" };
    public static readonly string[] ButtonLayerStateNames = { "Normal", "Over", "Active", "Disabled" };

    // Per state entered, the names of the transitions by the state left.
    public static readonly string[][] ButtonTransitionNames = {
        new[] { "From Over", "From Active", "From Disabled" },
        new[] { "From Normal", "From Active" },
        new[] { "From Normal", "From Over" },
        new[] { "From Normal", "From Over", "From Active" },
    };

    // A hole in a button's layer list: the button's object and the index.
    public const string ButtonMissingLayerError = "Button \"{0}\" has no sprite at layer {1}; the layer is skipped.";

    // ======== The render-surface relay's log lines.

    // A relay whose object has no MeshCollider: the object's name. The
    // manager's rays cannot find the surface, so nothing is relayed.
    public const string RelayWithoutMeshColliderError =
        "Render-surface relay \"{0}\" has no MeshCollider; pointers cannot reach its surface.";
    // Neither a surface camera nor a main camera: the object's name.
    public const string RelayWithoutCameraError =
        "Render-surface relay \"{0}\" has no surface camera and the scene has no main camera; it relays nothing.";

    // ======== The radio options' fixed names: their three states, the layers' two
    // further state animations and the transitions by the state left.

    // The control's own states, by state: on, off, disabled.
    public static readonly string[] RadioStateNames = { "On", "Off", "Disabled" };

    // The layers' state animations by column: on, off, then the push
    // button's disabled, pointer-over and pressed looks.
    public static readonly string[] RadioLayerStateNames = {
        "Selected", "Unselected", ButtonLayerStateNames[3], ButtonLayerStateNames[1], ButtonLayerStateNames[2]
    };

    public const string RadioFromOn = "From On";
    public const string RadioFromOff = "From Off";
    public const string RadioFromDisabled = "From Disabled";

    // Per state entered, the names of its two transitions by the state left.
    public static readonly string[][] RadioTransitionNames = {
        new[] { RadioFromOff, RadioFromDisabled },
        new[] { RadioFromOn, RadioFromDisabled },
        new[] { RadioFromOn, RadioFromOff },
    };

    // ======== The multi-state buttons' fixed names: the first state of a new button,
    // its disabled state (the push button's), the two transitions a new button
    // has, and the log line of a state list too short to step through.

    public const string MultiStateFirstState = "State 0";
    public static readonly string MultiStateDisabledState = ButtonStateNames[3];
    public const string MultiStateFirstTransition = "Enter State";
    public const string MultiStateDisabledTransition = "Enter Disabled";

    // A button whose state list lacks a selectable state or the disabled
    // one: the button's name.
    public const string MultiStateTooFewStatesError =
        "Multi-state button \"{0}\" needs at least two states (the last one disabled); it stays on its first state.";

    // ======== The value slider's fixed names and its log line.

    // The slider's five looks: the bar, the empty bar, and the knob at rest,
    // under the pointer and pressed.
    public static readonly string[] SliderStateNames = { "Bar", "Empty Bar", "Knob Normal", "Knob Over", "Knob Active" };

    // The states a layer sprite plays when it is cut with the bar or with
    // the empty bar.
    public const string SliderFillLayerState = "Slider Fill";
    public const string SliderEmptyLayerState = "Slider Empty";

    // Appended to the slider's name for the objects it makes at "Start".
    public const string SliderKnobSuffix = " - Knob";
    public const string SliderEmptyBarSuffix = " - Empty Bar";

    // A managed slider with no batcher, once for each part it makes: the
    // slider's name.
    public const string SliderPartWithoutBatcherError =
        "Slider \"{0}\" is managed but has no batcher; a part it makes is drawn on its own.";

    // ======== The scrolling list's fixed names and its log lines.

    // The child object a list hangs its items under.
    public const string ListContentRootName = "List Content";

    // An object attached to a list that is no list item: the opening, the
    // object's name, the middle, the list's name and the ending.
    public const string ListNotAnItemOpening = "Object \"";
    public const string ListNotAnItemMiddle = "\" has no list item component and cannot join list \"";
    public const string ListNotAnItemEnding = "\".";

    // Pixel sizes with no camera on the list, the UI manager or the scene:
    // the list's name.
    public const string ListWithoutCameraError =
        "List \"{0}\" has no camera to measure screen pixels with; its sizes are taken as given.";
}
