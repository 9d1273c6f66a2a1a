using VeltoEngine;

// The settings screen: three toggles showing the saved settings, and the
// reset of all saved progress behind a question.
public class SettingsScreen : MonoBehaviour
{
    // The toggles show the new setting a little after the tap.
    const float RefreshDelay = 0.2f;

    public UIMultiStateButton musicToggle;
    public UIMultiStateButton soundToggle;
    public UIMultiStateButton steeringToggle;

    void Start()
    {
        Debug.Log(GameLiterals.SettingsScreenLog);
        Refresh();
    }

    public void Refresh()
    {
        soundToggle.SelectState(SettingsStore.SoundEnabled ? 1 : 0);
        musicToggle.SelectState(SettingsStore.MusicEnabled ? 1 : 0);
        steeringToggle.SelectState(SettingsStore.ButtonControls ? 1 : 0);
    }

    public void ToggleSteering()
    {
        SettingsStore.SetButtonControls(!SettingsStore.ButtonControls);
        Invoke("Refresh", RefreshDelay);
    }

    public void ToggleSound()
    {
        SettingsStore.SetSoundEnabled(!SettingsStore.SoundEnabled);
        Invoke("Refresh", RefreshDelay);
        AudioPlayHelper.soundDirty = true;
    }

    public void ToggleMusic()
    {
        SettingsStore.SetMusicEnabled(!SettingsStore.MusicEnabled);
        Invoke("Refresh", RefreshDelay);
        SettingsStore.RefreshMusic();
    }

    public void AskResetProgress()
    {
        var dialog = (ConfirmDialog)FindObjectOfType(typeof(ConfirmDialog));
        if (dialog != null)
            dialog.ShowDialog(GameLiterals.ResetQuestionKey, ResetProgress, null);
    }

    public void ResetProgress()
    {
        foreach (LevelRecord level in LevelRecord.Levels)
            level.ResetProgress();
        PlayerPrefs.SetInt(GameLiterals.HighestLevelKey, 0);
        PlayerPrefs.Save();
    }
}
