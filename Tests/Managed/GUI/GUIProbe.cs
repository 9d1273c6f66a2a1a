using System;
using VeltoEngine;

// A behaviour whose OnGUI and Update run what the test hands it.
public class GUIProbe : MonoBehaviour
{
    public Action onGUI;
    public Action onUpdate;

    void OnGUI()
    {
        if (onGUI != null)
            onGUI();
    }

    void Update()
    {
        if (onUpdate != null)
            onUpdate();
    }
}
