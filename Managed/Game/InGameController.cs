using VeltoEngine;

// The level's controller, the one place the bike's and rider's events reach.
// Its clock, controls and screens come with the in-game display.
public class InGameController : MonoBehaviour
{
    static InGameController s_Instance;

    // The controller of the level being played; null outside a level.
    public static InGameController Instance
    {
        get { return s_Instance; }
    }

    void Awake()
    {
        s_Instance = this;
    }

    void OnDestroy()
    {
        if (s_Instance == this)
            s_Instance = null;
    }

    // The bike has been released as a wreck.
    public void OnBikeCrashed()
    {
    }
}
