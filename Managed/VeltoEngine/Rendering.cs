using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VeltoEngine
{
    public abstract class Texture : Object
    {
        // Virtual, so that a reference of any texture type asks the native
        // class that holds the size: a render texture answers through its own
        // calls. Height is declared before width: the slot order is fixed.
        public virtual int height
        {
            get { return Internal_GetHeight(this); }
        }

        public virtual int width
        {
            get { return Internal_GetWidth(this); }
        }

        // The size of any texture class, asked of the texture itself.
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern int Internal_GetWidth(Texture t);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern int Internal_GetHeight(Texture t);
    }

    public sealed class Texture2D : Texture
    {
    }

    public sealed class RenderTexture : Texture
    {
        public override int height
        {
            get { return Internal_GetHeight(this); }
        }

        public override int width
        {
            get { return Internal_GetWidth(this); }
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern int Internal_GetWidth(RenderTexture rt);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern int Internal_GetHeight(RenderTexture rt);
    }

    public sealed class Shader : TextAsset
    {
        public static extern int globalMaximumLOD
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
    }

    public class Material : Object
    {
        // The main colour and texture are the shader properties of these names.
        public Color color
        {
            get { return GetColor("_Color"); }
            set { SetColor("_Color", value); }
        }

        public Texture mainTexture
        {
            get { return GetTexture("_MainTex"); }
            set { SetTexture("_MainTex", value); }
        }

        public void SetColor(string propertyName, Color color)
        {
            INTERNAL_CALL_SetColor(this, propertyName, ref color);
        }

        // Property names are interned on every call.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern Texture GetTexture(string propertyName);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void SetTexture(string propertyName, Texture value);

        // (0, 0, 0, 0) when the material has no such colour.
        public Color GetColor(string propertyName)
        {
            Color value;
            INTERNAL_CALL_GetColor(this, propertyName, out value);
            return value;
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_CALL_GetColor(Material self, string propertyName, out Color value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_CALL_SetColor(Material self, string propertyName, ref Color value);
    }

    public abstract class Renderer : Component
    {
        public extern bool enabled
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern bool isVisible
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        // The world-space box of the renderer's game object.
        public Bounds bounds
        {
            get
            {
                Bounds value;
                INTERNAL_get_bounds(out value);
                return value;
            }
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void INTERNAL_get_bounds(out Bounds value);

        public extern Material sharedMaterial
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        // Reading makes the renderer's own copy of its first material once.
        public extern Material material
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
    }

    // Draws the mesh of its object's mesh filter; everything it does is the
    // renderer's.
    public sealed class MeshRenderer : Renderer
    {
    }

    public sealed class SkinnedMeshRenderer : Renderer
    {
        public extern Mesh sharedMesh
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern Transform[] bones
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
    }

    public sealed class TextMesh : Component
    {
        public extern string text
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
    }

    public abstract class ParticleEmitter : Component
    {
        // Negative rates are stored as 0.
        public extern float minEmission
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern float maxEmission
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public Vector3 localVelocity
        {
            set { INTERNAL_set_localVelocity(ref value); }
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void INTERNAL_set_localVelocity(ref Vector3 value);

        public extern bool emit
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        // A random count between the two rates, truncated toward zero.
        public void Emit()
        {
            Emit2((int)Random.Range(minEmission, maxEmission));
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void Emit2(int count);
    }

    public sealed class Light : Behaviour
    {
    }

    public sealed class Font : Object
    {
    }

    // What Graphics.DrawTexture hands to native code in one block.
    [StructLayout(LayoutKind.Sequential)]
    internal struct DrawTextureRequest
    {
        public Rect screenRect;
        public Texture texture;
        public Rect sourceRect;
        public int leftBorder;
        public int rightBorder;
        public int topBorder;
        public int bottomBorder;
        public Color32 color;
        public Material material;
    }

    public sealed class Graphics
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void DrawTexture(ref DrawTextureRequest args);
    }

    public static class Screen
    {
        public static extern int width
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public static extern int height
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        // 1 to 4 a fixed orientation, 5 rotate to any allowed one.
        public static extern int orientation
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public static extern bool autorotateToPortrait
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public static extern bool autorotateToPortraitUpsideDown
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public static extern bool autorotateToLandscapeLeft
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public static extern bool autorotateToLandscapeRight
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        // 0 keeps the screen from dimming.
        public static extern float sleepTimeout
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
    }
}
