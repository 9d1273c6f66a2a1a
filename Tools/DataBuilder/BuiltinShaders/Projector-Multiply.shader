// Darkens what a projector covers by its texture (a blob shadow): the
// texture is placed on each receiver through the projector's matrix, and the
// frame is multiplied by it. White leaves the receiver as it is. The texture
// should be clamped with a white border, so only the frustum's square darkens.
Shader "Projector/Multiply" {
    Properties {
        _ShadowTex ("Cookie", 2D) = "white" { TexGen ObjectLinear }
    }
    SubShader {
        Tags { "Queue" = "Transparent" "IgnoreProjector" = "True" "RenderType" = "Transparent" }
        Pass {
            Lighting Off ZWrite Off
            Fog { Color (1, 1, 1) }
            ColorMask RGB
            Blend DstColor Zero
            Offset -1, -1
            SetTexture [_ShadowTex] { Matrix [_Projector] combine texture, texture }
        }
    }
}
