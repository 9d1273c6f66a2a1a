using VeltoEngine;

// What a dialog answer runs.
public delegate void DialogAction();

// The yes/no dialog of the menu, on the object of the menu's panel
// navigator: it shows its panel with a question and runs the action of the
// answer before going back.
public class ConfirmDialog : MonoBehaviour
{
    public SpriteText messageText;
    public UIPanelBase dialogPanel;
    public DialogAction onYes;
    public DialogAction onNo;

    UIPanelNavigator Navigator
    {
        get { return GetComponent<UIPanelNavigator>(); }
    }

    // The answer the keys' focus starts on: No, the button on the dialog's
    // panel that answers No. Both questions asked here (quit, erase every
    // record) have a Yes that cannot be undone, so a Return pressed without
    // looking keeps the player's game and records.
    public SpriteControlBase SafeAnswer
    {
        get
        {
            if (dialogPanel == null)
                return null;
            foreach (UIPushButton button in dialogPanel.GetComponentsInChildren<UIPushButton>())
                if (button.invokeTarget == this && button.invokeMethodName == "No")
                    return button;
            return null;
        }
    }

    public void ShowDialog(string text, DialogAction yes, DialogAction no)
    {
        messageText.Text = text;
        onYes = yes;
        onNo = no;
        Navigator.ShowPanel(dialogPanel);
    }

    public void Yes()
    {
        if (onYes != null)
            onYes();
        Navigator.GoBack();
    }

    public void No()
    {
        if (onNo != null)
            onNo();
        Navigator.GoBack();
    }

    public void ClearActions()
    {
        onYes = null;
        onNo = null;
    }
}
