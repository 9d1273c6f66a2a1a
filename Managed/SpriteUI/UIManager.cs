using System;
using VeltoEngine;

// One camera the UI manager casts pointer rays from.
[Serializable]
public class UICameraInfo
{
    public Camera camera;
    public int mask = -1;
    public float rayLength = float.PositiveInfinity;
}

// The scene's UI manager, as far as sprites read it: its cameras, the first
// being the default UI camera, and the default font. Pointer routing is
// built apart.
public class UIManager : MonoBehaviour
{
    public UICameraInfo[] uiCameraList = { new UICameraInfo() };
    public TextAsset fallbackFont;
    public Material fallbackFontMaterial;

    private static UIManager instance;

    // Found in the scene on first use (and again once it was destroyed).
    public static UIManager Instance
    {
        get
        {
            if (instance == null)
                instance = (UIManager)FindObjectOfType(typeof(UIManager));
            return instance;
        }
    }

    public static bool HasInstance
    {
        get { return Instance != null; }
    }
}
