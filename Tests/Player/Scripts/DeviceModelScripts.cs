using VeltoEngine;

// The model the player was told to be, and whether the game takes it for a
// device with a keyboard.
public class DeviceModelProbe : MonoBehaviour
{
    void Start()
    {
        Debug.Log("[probe] device model " + SystemInfo.deviceModel + ", keyboard " + KeyboardDevice.Current);
    }
}
