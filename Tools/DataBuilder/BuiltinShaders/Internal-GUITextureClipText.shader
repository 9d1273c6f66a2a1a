// Clipped GUI text: the glyph's alpha x _Color, times the clip texture's alpha.
Shader "Hidden/Internal-GUITextureClipText" {
    Properties {
        _MainTex ("Texture", 2D) = "white" {}
        _Color ("Text Color", Color) = (1, 1, 1, 1)
    }
    SubShader {
        Tags { "RenderType" = "Overlay" }
        Lighting Off Cull Off ZWrite Off ZTest Always
        Blend SrcAlpha OneMinusSrcAlpha
        Pass {
            SetTexture [_MainTex] { constantColor [_Color] combine constant, constant * texture alpha }
            SetTexture [_GUIClipTexture] { Matrix [_GUIClipTextureMatrix] combine previous, previous * texture alpha }
        }
    }
}
