using VeltoEngine;

// Escape asks whether to quit, on screens that have the dialog.
public class QuitOnKey : MonoBehaviour
{
    static DialogAction quitAction;

    void Update()
    {
        if (Input.GetKeyDown(KeyCode.Escape))
            AskQuit();
    }

    public void AskQuit()
    {
        var dialog = (ConfirmDialog)FindObjectOfType(typeof(ConfirmDialog));
        if (dialog == null)
            return;
        if (quitAction == null)
            quitAction = Quit;
        dialog.ShowDialog(SettingsStore.Localize(GameLiterals.QuitQuestionKey), quitAction, null);
    }

    public static void Quit()
    {
        Application.Quit();
    }
}
