using VeltoEngine;

// Writes the level caption into its sprite text when the level starts.
public class TriggerHudText : MonoBehaviour
{
    void Start()
    {
        SpriteText text = GetComponent<SpriteText>();
        text.SetColor(Color.white);
        text.Text = string.Format(GameLiterals.CaptionFormat, SettingsStore.Localize(GameLiterals.LevelWordKey),
                                  GameBootstrap.CurrentLevelIndex + 1);
        Destroy(this);
    }
}
