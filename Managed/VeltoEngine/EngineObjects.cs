using System;

namespace VeltoEngine
{
    // The managed side of engine classes: each mirrors its native namesake and
    // adds no fields (all state is native). Their members arrive with their
    // internal calls.
    public class Component : Object
    {
    }

    public class Behaviour : Component
    {
    }

    public class Collider : Component
    {
    }

    public class MonoBehaviour : Behaviour
    {
    }

    public class ScriptableObject : Object
    {
    }

    public sealed class GameObject : Object
    {
    }

    public class Transform : Component
    {
    }

    public class TextAsset : Object
    {
    }

    public sealed class Camera : Behaviour
    {
    }

    public class Texture : Object
    {
    }

    public sealed class RenderTexture : Texture
    {
    }
}
