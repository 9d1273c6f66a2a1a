using VeltoEngine;

// The device models whose keys steer the menus and the pause menu; on every
// other device key navigation stays off.
public static class KeyboardDevice
{
    public static bool IsKeyboardModel(string model)
    {
        foreach (string known in GameLiterals.KeyboardModels)
            if (string.Equals(known, model, System.StringComparison.Ordinal))
                return true;
        return false;
    }

    public static bool Current
    {
        get { return IsKeyboardModel(SystemInfo.deviceModel); }
    }
}
