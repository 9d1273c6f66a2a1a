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
