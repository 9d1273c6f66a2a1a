// Clipped GUI textures. The GUI sets _GUIClipTexture globally with eye-linear
// texgen and _GUIClipTextureMatrix; it is not a property here, so the stage
// samples it through that matrix.
Shader "Hidden/Internal-GUITextureClip" {
    Properties { _MainTex ("Texture", 2D) = "white" {} }
    SubShader {
        Tags { "RenderType" = "Overlay" }
        Lighting Off Cull Off ZWrite Off ZTest Always
        Blend SrcAlpha OneMinusSrcAlpha
        BindChannels { Bind "Vertex", vertex Bind "Color", color Bind "TexCoord", texcoord }
        Pass {
            SetTexture [_MainTex] { combine primary * texture }
            SetTexture [_GUIClipTexture] { Matrix [_GUIClipTextureMatrix] combine previous, previous * texture alpha }
        }
    }
}
