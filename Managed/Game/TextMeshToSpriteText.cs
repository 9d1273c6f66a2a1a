using VeltoEngine;

// Translates the texts of a screen once, when the screen starts: those of
// panels still switched off too, which show only later.
public class TextMeshToSpriteText : MonoBehaviour
{
    void Start()
    {
        foreach (SpriteControlBase control in GetComponentsInChildren<SpriteControlBase>(true))
            control.Caption = SettingsStore.Localize(control.Caption);
        foreach (SpriteText text in GetComponentsInChildren<SpriteText>(true))
            text.Text = SettingsStore.Localize(text.Text);
        foreach (TextMesh mesh in GetComponentsInChildren<TextMesh>(true))
            mesh.text = SettingsStore.Localize(mesh.text);
        Destroy(this);
    }
}
