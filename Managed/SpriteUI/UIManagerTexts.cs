// The UI manager's fixed texts: the input names it reads, the tablet model
// that gets the larger touch table, and its log lines.
public static partial class SpriteUIConstants
{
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
}
