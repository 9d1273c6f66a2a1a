using VeltoEngine;

// Escape goes one panel back in the navigator on the same object.
public class BackKeyHandler : MonoBehaviour
{
    void Update()
    {
        if (!Input.GetKeyDown(KeyCode.Escape))
            return;
        Debug.Log(GameLiterals.BackKeyLog);
        UIPanelNavigator navigator = GetComponent<UIPanelNavigator>();
        if (navigator != null)
            navigator.GoBack();
    }
}
