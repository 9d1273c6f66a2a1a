using VeltoEngine;

// Asks the game-center binding whether the service exists: on this player
// the call goes through platform invoke to the program's own bridge.
public class GameCenterProbe : MonoBehaviour
{
    void Start()
    {
        Debug.Log("[probe] game center available: " + GameCenterBinding.IsGameCenterAvailable());
    }
}
