// A replacement shader for cameras rendering with the "RenderType" tag: each
// kind of the library's subshaders drawn unlit with the material's own
// texture and colour, blended where the kind blends.
Shader "Hidden/Unlit Replacement" {
    Properties {
        _MainTex ("Base (RGB) Trans (A)", 2D) = "white" {}
        _Color ("Main Color", Color) = (1, 1, 1, 1)
        _Cutoff ("Alpha cutoff", Range(0, 1)) = 0.5
        _Tint ("Tint Color", Color) = (0.5, 0.5, 0.5, 0.5)
    }
    SubShader {
        Tags { "RenderType" = "Opaque" }
        Pass {
            Lighting Off
            SetTexture [_MainTex] { constantColor [_Color] combine texture * constant }
        }
    }
    SubShader {
        Tags { "RenderType" = "TransparentCutout" }
        Pass {
            Lighting Off
            AlphaTest Greater [_Cutoff]
            SetTexture [_MainTex] { constantColor [_Color] combine texture * constant }
        }
    }
    SubShader {
        Tags { "RenderType" = "Transparent" }
        Pass {
            Lighting Off ZWrite Off
            Blend SrcAlpha OneMinusSrcAlpha
            SetTexture [_MainTex] { constantColor [_Color] combine texture * constant }
        }
    }
    SubShader {
        Tags { "RenderType" = "Background" }
        Pass {
            Lighting Off ZWrite Off
            Color [_Tint]
        }
    }
    SubShader {
        Tags { "RenderType" = "Overlay" }
        Pass {
            Lighting Off ZWrite Off ZTest Always Cull Off
            Blend SrcAlpha OneMinusSrcAlpha
            SetTexture [_MainTex] { constantColor [_Color] combine texture * constant }
        }
    }
}
