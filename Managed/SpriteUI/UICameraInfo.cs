using System;
using VeltoEngine;

// One camera the UI manager casts pointer rays from; stored with the scene.
[Serializable]
public class UICameraInfo
{
    public Camera camera;
    public int mask = -1;
    public float rayLength = float.PositiveInfinity;
}
