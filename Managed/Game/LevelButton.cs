using VeltoEngine;

// On each button of the level grid: its press goes up to the grid.
public class LevelButton : MonoBehaviour
{
    public int levelIndex;

    public void Pressed()
    {
        SendMessageUpwards(GameLiterals.LevelButtonMessage, this, SendMessageOptions.DontRequireReceiver);
    }
}
