using System.Collections;
using VeltoEngine;

// The leaderboard button: far off screen and switched off while no player
// is signed in, checked every two seconds.
public class GameCenterButton : MonoBehaviour
{
    const float CheckInterval = 2.0f;
    static readonly Vector3 AwayPosition = new Vector3(1000.0f, -1000.0f, 1000.0f);

    public MonoBehaviour control;

    void Start()
    {
        control = GetComponent<SpriteControlBase>();
        if (control == null)
            control = GetComponent<ControlBase>();
        StartCoroutine(ToggleMoveRoutine());
    }

    IEnumerator ToggleMoveRoutine()
    {
        Vector3 home = transform.localPosition;
        while (true)
        {
            bool signedIn = GameCenterClient.IsAuthenticated;
            transform.localPosition = signedIn ? home : AwayPosition;
            control.enabled = signedIn;
            yield return new WaitForSeconds(CheckInterval);
        }
    }

    public void ShowLeaderboard()
    {
        if (GameCenterClient.Instance != null)
            GameCenterClient.Instance.ShowLeaderboard();
    }
}
