// Tints what lies behind the object: the frame is grabbed before the object
// draws and shown through it, multiplied by _Color. A grab needs render
// textures and non-power-of-two textures, which an OpenGL ES 1.1 driver need
// not offer: there the second subshader multiplies the frame by _Color
// through blending instead.
Shader "FX/Grab Tint" {
    Properties {
        _Color ("Tint Color", Color) = (1, 1, 1, 1)
    }
    SubShader {
        Tags { "Queue" = "Transparent" "IgnoreProjector" = "True" "RenderType" = "Transparent" }
        GrabPass { }
        Pass {
            Lighting Off ZWrite Off
            SetTexture [_GrabTexture] { constantColor [_Color] combine texture * constant, constant }
        }
    }
    SubShader {
        Tags { "Queue" = "Transparent" "IgnoreProjector" = "True" "RenderType" = "Transparent" }
        Pass {
            Lighting Off ZWrite Off
            Blend DstColor Zero
            Color [_Color]
        }
    }
}
