using VeltoEngine;

// Translates the texts of a screen once, when the screen starts.
public class TextMeshToSpriteText : MonoBehaviour
{
    void Start()
    {
        foreach (SpriteControlBase control in GetComponentsInChildren<SpriteControlBase>())
            control.Caption = SettingsStore.Localize(control.Caption);
        foreach (SpriteText text in GetComponentsInChildren<SpriteText>())
            text.Text = SettingsStore.Localize(text.Text);
        foreach (TextMesh mesh in GetComponentsInChildren<TextMesh>())
            mesh.text = SettingsStore.Localize(mesh.text);
        Destroy(this);
    }
}
